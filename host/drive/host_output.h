#pragma once
// What the Runner tells whoever launched it: one compact JSON object per line on its standard
// output, written as things happen. Every line has "t" (device seconds since launch, sleep
// included) and "event", one of:
//   "launched"         "bundleIdentifier" (text or null), "appVersion", "appBuild",
//                      "clock" ("virtual" or "real"), "window" {"width", "height",
//                      "safeAreaInsets" {"top", "left", "bottom", "right"}}
//   "button-appeared"  "title", "frame" {"x", "y", "width", "height"} (in its window)
//   "button-changed"   "title", "frame": the same button retitled or moved
//   "button-gone"      "title": it left the screen
//   "alert-shown"      "title", "message", "actions" [{"title", "style"}] (style "default",
//                      "cancel" or "destructive"), in the order the alert lists them
//   "alert-gone"       "title"
//   "picture-in-picture"  "active": the floating window was shown (true) or went (false)
//   "step"             "index", "step" (as written in the drive): the step ran as asked
//   "step-failed"      "index", "step", "reason": the drive stops here
//   "finished"         "ok" (every step ran as asked), "steps" (how many ran), "framesPushed"
//                      {"floatingView", "mapPreview"}: frames the host sent to its floating-view
//                      managers' layers (those it replaced included) and to its map preview;
//                      "channelTraffic" {"sent", "handled", "answered"}: channel messages and
//                      calls; "locationUpdates" {"deliveries", "locations"}: what reached the
//                      location engines' own delivery; "images" {"made", "missing"}: what the
//                      image factories answered with an image, and with nil; "warningViews"
//                      {"shown", "layouts"}: the warning banners the host put up, and how often
//                      they were laid out
// Readers skip the events they do not know, so that later hosts can say more.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

namespace orn::host {

namespace events {
inline constexpr std::string_view kLaunched = "launched";
inline constexpr std::string_view kButtonAppeared = "button-appeared";
inline constexpr std::string_view kButtonChanged = "button-changed";
inline constexpr std::string_view kButtonGone = "button-gone";
inline constexpr std::string_view kAlertShown = "alert-shown";
inline constexpr std::string_view kAlertGone = "alert-gone";
inline constexpr std::string_view kPictureInPicture = "picture-in-picture";
inline constexpr std::string_view kStep = "step";
inline constexpr std::string_view kStepFailed = "step-failed";
inline constexpr std::string_view kFinished = "finished";
}  // namespace events

// The writing side, for the Runner.
class HostOutput {
 public:
  // `secondsSinceLaunch` stamps each line.
  HostOutput(std::ostream& stream, std::function<double()> secondsSinceLaunch);

  // One line: "t", "event", then `fields` (an object) in their order. Flushed at once, so that a
  // reader sees each event when it happens.
  void emit(std::string_view event, const nlohmann::ordered_json& fields);

 private:
  std::ostream& stream_;
  std::function<double()> secondsSinceLaunch_;
};

// The reading side: a line as its JSON object, or nullopt when it is not a host output line (not
// a strict JSON object, or without a numeric "t" and a text "event").
std::optional<nlohmann::ordered_json> parseHostLine(std::string_view line);

}  // namespace orn::host
