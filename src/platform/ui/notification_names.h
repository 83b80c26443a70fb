#pragma once
// Names of the notifications that the UI framework posts on the default notification centre.

#include <string_view>

namespace orn::ui {

// Object: the application.
inline constexpr std::string_view kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view kApplicationProtectedDataWillBecomeUnavailable =
    "UIApplicationProtectedDataWillBecomeUnavailable";
inline constexpr std::string_view kApplicationProtectedDataDidBecomeAvailable =
    "UIApplicationProtectedDataDidBecomeAvailable";
// Object: the window.
inline constexpr std::string_view kWindowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
inline constexpr std::string_view kWindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";

}  // namespace orn::ui
