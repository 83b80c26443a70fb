#pragma once
// What the session's files share: the probe's lists, its constants and the host reads they all make.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

#include "platform/runtime/object.h"
#include "session/probe.h"

struct ORNProbe::Lists {
  nlohmann::ordered_json events;     // null until the first start
  nlohmann::ordered_json samples;    // null until the first start
  nlohmann::ordered_json trees;      // null until the first start
  nlohmann::ordered_json inventory;  // null until the first start
};

namespace orn::session {

inline constexpr double kDefaultDuration = 1800.0;
inline constexpr std::size_t kMaximumEvents = 256;
inline constexpr std::size_t kMaximumSamples = 160;
inline constexpr std::uint64_t kMaximumViewSnapshots = 8;
inline constexpr double kGapAllowanceSeconds = 2.0;
inline constexpr std::size_t kMaximumExportBytes = 6 * 1024 * 1024;

// 0 active, 1 inactive, 2 background.
long long applicationState();
bool protectedDataAvailable();

// A duration the menu offers, or the default.
double validatedDuration(double duration) noexcept;

// A weak handle on the probe, for timers, blocks and deferred tasks that must not keep it alive.
inline std::weak_ptr<ORNProbe> weakProbe(ORNProbe& probe) {
  return std::static_pointer_cast<ORNProbe>(probe.strong());
}

// The keyword test on class names (picture-in-picture, floating, overlay and warning views).
bool passesKeywordTest(std::string_view className);

}  // namespace orn::session
