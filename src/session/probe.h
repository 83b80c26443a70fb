#pragma once
// ORNProbe: the probe's single session object. It owns one measurement at a time: its clock, its
// bounded event log, its samples and view snapshots, and the floating control. Every operation
// runs on the main thread.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/timer.h"
#include "platform/runtime/object.h"
#include "session/capture_window.h"

class ORNProbe final : public orn::runtime::Object {
 public:
  // The singleton, made on first use (thread-safe) and never released.
  static ORNProbe& shared();

  // Floating control and menu.
  void install();
  void ensureButton();
  orn::runtime::Object* phoneWindow() const;
  orn::runtime::Object* presenter() const;
  void message(std::string_view text);
  void menu();

  // Lifecycle.
  void start();
  void startForDuration(double duration);
  void scheduleTimer(double interval);
  void stop(std::string_view reason);
  nlohmann::ordered_json optionalWarningTrace() const;

  // Event log.
  void recordEvent(std::string_view event, const nlohmann::ordered_json* details, bool allowExpired);
  void event(std::string_view event, const nlohmann::ordered_json& details);
  void logObservationGap();
  void lockSignal(std::string_view name, const nlohmann::ordered_json& details);
  void stateChanged(std::string_view notificationName);

  // Sampler.
  void sample();

  // Controllers and view trees.
  nlohmann::ordered_json controllersWithViews(bool includeViews) const;
  void recordController(orn::runtime::Object* controller, std::string_view event);

  // State read by the floating control and by tests.
  bool running() const noexcept { return running_; }
  bool saving() const noexcept { return saving_; }
  std::uint64_t run() const noexcept { return run_; }
  const std::optional<std::string>& session() const noexcept { return session_; }
  double duration() const noexcept { return duration_; }
  const orn::session::Window& captureWindow() const noexcept { return window_; }
  const nlohmann::ordered_json& events() const noexcept;
  const nlohmann::ordered_json& samples() const noexcept;
  const nlohmann::ordered_json& trees() const noexcept;
  const nlohmann::ordered_json& inventory() const noexcept;
  orn::runtime::Object* button() const noexcept { return button_.get(); }
  const std::shared_ptr<orn::dispatch::Timer>& timer() const noexcept { return timer_; }

  struct Token;
  explicit ORNProbe(const Token&);
  ~ORNProbe() override;

 private:
  struct Lists;
  void takeSample(double now);
  void buildInventory();
  void scheduleDeferredTasks();
  void buildReport(std::string_view reason);
  void handEncodedReport(bool success, std::string bytes, std::string session);

  orn::runtime::Id button_;
  std::shared_ptr<orn::dispatch::Timer> timer_;
  orn::session::Window window_;
  bool running_ = false;
  bool saving_ = false;
  std::uint64_t run_ = 0;
  std::uint64_t treeCount_ = 0;
  std::optional<std::string> session_;
  std::optional<std::string> phaseKey_;
  std::unique_ptr<Lists> lists_;  // _events, _samples, _trees and _inventory
  double started_ = 0;
  double wallStarted_ = 0;
  double previousCPU_ = 0;
  double previousTime_ = 0;
  double previousCadence_ = 0;
  double duration_ = 0;
  std::int32_t previousPhase_ = 0;
  std::uint64_t phaseRevision_ = 0;
  std::uint64_t previousPhaseRevision_ = 0;
  std::uint64_t previousLockRevision_ = 0;
  std::optional<bool> previousProtectedData_;
  double gapSampleAt_ = 0;
};

// Starts the probe in the host: makes the singleton and installs it. Queued on the main queue by
// the load-time initializer.
void ORNInstall();

// Reports a picture-in-picture controller call; callable from any thread.
void ORNRegisterController(orn::runtime::Object* controller, std::string_view event);
