#pragma once
// The lock observation's chief class and its process-wide state, shared by the files of this
// folder. Everything here runs on the main thread, so the state needs no lock: the generation and
// the tokens keep deliveries queued before a stop or a restart from being taken for new ones.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/notify/notify_service.h"

namespace orn::lock {

// The watched notifications in their fixed order; the index names a notification throughout.
inline constexpr std::array<std::string_view, 3> kWatchedNotifications = {
    "com.apple.springboard.lockstate",
    "com.apple.springboard.hasBlankedScreen",
    "com.apple.iokit.hid.displayStatus",
};

using LockHandler = std::function<void(std::string_view name, const nlohmann::ordered_json& record)>;

class LockProbe {
 public:
  // The process's one observation; it lives for the whole process.
  static LockProbe& shared();

  // Re-registers the three notifications from a clean state; `handler` gets each accepted delivery.
  void start(LockHandler handler);
  // Cancels the registrations and raises the generation; the records stay readable.
  void stop();
  // Polls the three states while active, then describes the observation.
  nlohmann::ordered_json snapshot();

 private:
  static void assertMainThread();

  // Registers the notification at `index`, writing its placeholder, then its record, then a poll.
  void watch(std::size_t index);
  // A delivery from the service, accepted only from the current registration of its index.
  void deliver(std::size_t index, notify::NotifyToken token, std::uint64_t generation);
  // Reads the state at `index` into a new record, stores it and returns it. A poll that finds a
  // state different from the last one read counts as a signal.
  nlohmann::ordered_json read(std::size_t index, bool delivered);

  bool active_ = false;
  std::uint64_t generation_ = 0;  // raised by every stop
  std::uint64_t signals_ = 0;     // deliveries plus polled changes since the last start
  std::array<notify::NotifyToken, kWatchedNotifications.size()> tokens_{-1, -1, -1};
  LockHandler handler_;
  nlohmann::ordered_json records_ = nlohmann::ordered_json::array();  // the latest record by index
};

}  // namespace orn::lock
