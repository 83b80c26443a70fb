#pragma once
// The car display's Pigeon channels, the only channels whose messages and samples the evidence
// store records.

#include <array>
#include <cstddef>
#include <string_view>

namespace orn::evidence {

inline constexpr std::array<std::string_view, 3> kKnownPigeonChannels{
    "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapFlutterOverlayAPI.sendHVLCommonData",
    "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer.getCommonData",
    "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapFlutterOverlayCallback.allowRenderRequest",
};

// A longer channel name is never a known one.
inline constexpr std::size_t kPigeonChannelNameLimit = 192;

// Whether the UTF-8 channel name is a known Pigeon channel: at most kPigeonChannelNameLimit bytes,
// one of kKnownPigeonChannels, alone or followed by "." and an instance suffix (a longer name
// that merely shares the beginning is not).
bool isKnownPigeonChannel(std::string_view name) noexcept;

}  // namespace orn::evidence
