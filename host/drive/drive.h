#pragma once
// A drive: what happens to the simulated host over time, and what the tester does on its screen.
// The Runner executes drives; the orrindel command writes them.
//
// File format: one UTF-8 JSON object of at most kLargestDriveFile bytes.
//   {
//     "format": "orrindel-drive/1",
//     "clock": "virtual" | "real",   optional, "virtual" by default
//     "steps": [step, ...]           at most kMostSteps
//   }
// A step is an object with "at" (seconds of device time since launch, sleep included, 0 to
// kLatestStep, never earlier than the step before it) and exactly one of "host" or "tester", which
// names the action; the action's own fields sit beside it:
//   "host": "become-active" | "resign-active" | "enter-background"
//   "host": "protected-data"    "available": boolean
//   "host": "sleep"             "seconds": 0 < number <= kLongestWait (virtual clock only)
//   "host": "network"           "available": boolean: the device loses its network, or gets it back
//   "host": "hostile"           the host turns hostile for the rest of the drive (app/hostile_host.h)
//   "host": "pip-start" | "pip-stop"   the floating-view manager asks its picture-in-picture
//                               controller to start or stop
//   "host": "frames-start"      "fps": 0 < number <= kHighestFrameRate, optional, 30 by default:
//                               the manager's render thread pushes frames into its layer
//   "host": "frames-rate"       "fps" as above, required: the running frames change pace
//   "host": "frames-stop"
//   "host": "frame-burst"       "count": whole number from 1 to kLargestFrameBurst: frames pushed
//                               into the manager's layer at once, from a thread of their own;
//                               "threads": 1 to kMostBurstThreads, optional: from that many threads
//                               at once, sharing the count
//   "host": "replace-manager"   a new manager (new layer, content source and controller) takes
//                               over, with the old one's frames and picture in picture
//   "host": "replace-layer"     the manager moves to a new layer through a new content source
//   "host": "preview-frames-start"   "fps" as for "frames-start": frames into the map preview's
//                               layer, which belongs to no manager
//   "host": "preview-frames-stop"
//   "host": "channel-send"      a message or method call on one of the host's Flutter channels
//                               (host_channels.h), answered by the other side:
//       "channel"   the channel's name, 1 to kLongestChannelName bytes; a name the host has no
//                   channel for gets one
//       "method"    optional: a method call of that name (1 to kLongestText bytes); without it, a
//                   basic message
//       "from"      optional, "native" (the default) or "dart": the side that sends
//       "thread"    optional, "main" (the default) or "worker": a native send made on the host's
//                   worker thread
//       "payload"   optional, null by default: a JSON value, in which these objects stand for what
//                   JSON cannot say (at most kDeepestPayload levels deep):
//                     {"$bytes": base64 text}                               bytes
//                     {"$uint8" | "$int32" | "$int64" | "$float32" | "$float64": [numbers]}
//                                                                           a typed list
//                     {"$model": class name, "fields": {getter name: payload}}   a host model
//                                     (a field whose getter is not an object's has the getter's
//                                     type: drive/model_fields.h)
//                   or, as the whole payload of a basic message from the native side, the bytes
//                   the host puts on the channel's binary messenger as they are, past the codec:
//                     {"$raw": base64 text, "size": whole number, optional}
//                   with "size" (the bytes' own length to kLargestRawMessage), the message is
//                   that many bytes long: the given bytes, then zero bytes
//       "rate", "seconds"   optional, together: sends per second (0 < rate <= kHighestMessageRate)
//                   for that long (0 < seconds <= kLongestWait), the first one interval after the
//                   step, rate × seconds of them (at least one); without them, one send at once
//       "cycle"     optional, 1 to kLongestCycle: "{n}" in the channel name and in the payload's
//                   texts (keys too) becomes the number of the send, counting 1 to "cycle" and
//                   starting over; without "cycle", "{n}" stays as it is
//   "host": "channel-handler"   "channel": a name as above, "installed": boolean: the native side
//                               installs a new handler on the host's channel, or removes it
//   "host": "lock"              "sleep": 0 < number <= kLongestWait, optional (virtual clock only):
//                               the phone locks and its screen goes dark a moment later; with
//                               "sleep", the device then sleeps that long
//   "host": "unlock"            the screen lights up, and the phone unlocks a moment later
//   "host": "screen-blank"      "sleep" as for "lock": the screen goes dark without a lock
//   "host": "screen-wake"       the screen lights up without an unlock
//   "host": "location-start"    the host's location engine (app/host_location.h) asks its location
//                               manager for updates, and the device's fixes reach the manager's
//                               delegate on the location service's thread until "location-stop":
//       "position"    [latitude, longitude]: where the first fix is (-90 to 90, -180 to 180)
//       "speed"       optional, metres per second (0 to kHighestSpeed, 0 by default), and
//       "course"      optional, degrees from north (0 to < 360, 0 by default): how the fixes move
//       "rate"        optional, deliveries per second (0 < rate <= kHighestLocationRate, 1 by default)
//       "fixes"       optional, locations per delivery (1 to kMostFixesPerDelivery, 1 by default)
//       "background"  optional boolean: background updates allowed, set before the start
//       "pauses"      optional boolean: automatic pauses, set before the start
//   "host": "location-stop"     the engine asks its manager to stop updating; the fixes stop
//   "host": "location-delegate" "delegate": "engine" | "subclass" | "released": the manager gets a
//                               new delegate (a location engine, or one of its subclass), or the
//                               host releases the delegate it has, which the manager held weakly
//   "host": "display-sleep"     "target": "application" | "player" | "layer", "value": boolean: the
//                               application's idle timer disabled, or whether the junction video's
//                               player, or the floating-view manager's layer, keeps the display
//                               awake during video playback
//   "host": "images"            the host makes images through the image factories:
//       "names"       an asset name or file path, or a list of 1 to kMostImageNames of them
//                     (1 to kLongestText bytes each)
//       "source"      optional: "asset" (the default, imageNamed:), "bundle-asset"
//                     (imageNamed:inBundle:compatibleWithTraitCollection:) or "file"
//                     (imageWithContentsOfFile:, the names being paths inside the host's bundle)
//       "count"       optional, 1 to kLargestImageBatch, as many as there are names by default:
//                     the names are taken in turn, and "{n}" in a name becomes the number of the
//                     image (1 to "count")
//       "rate"        optional, images per second (0 < rate <= kHighestImageRate): one an interval
//                     apart, the first one interval after the step; without it, all at once
//   "host": "warning-view-show" the host puts up warning views (app/warning_views.h), laid out by
//                               the display pass while they are in its window:
//       "view"        the name the later steps call them by, 1 to kLongestWarningViewName bytes; no
//                     views of that name may be up already
//       "count"       optional, 1 to kMostWarningViewsAlike, 1 by default: that many views alike
//       "labels"      optional: a label text, or a list of 0 to kMostWarningLabels of them
//       "icons"       optional: an icon (asset name or file path), or a list of 0 to
//                     kMostWarningIcons of them, each asked of UIImage's factories
//       "source"      optional, as for "images": where every icon of the step comes from ("asset"
//                     by default); only in a step that names an icon
//       "hiddenPart"  optional, {"labels", "icons"} as above: more content in a hidden subview
//       "fadedPart"   optional, {"labels", "icons", "alpha": 0 to 1, kFadedPartAlpha by default}:
//                     more content in a subview of that alpha
//       "extraViews"  optional, 0 to kMostExtraViews plain views in a strip (lane arrows), 0 by
//                     default: trees larger than a reader may walk
//       "inWindow"    optional boolean, true by default: the views are in the host's window; out
//                     of it, the host lays them out itself after every change
//       "hidden"      optional boolean, false by default: the views' own hidden flag
//       "layoutRate"  optional, 0 to kHighestLayoutRate layouts per second (0, the default, for
//                     none): the views ask for layout that often, as an animation does
//       "slow"        optional boolean: their labels are slow to give their text (2.5 ms of the main
//                     thread each, app/warning_alert_view.h)
//   "host": "warning-view-update"   "view": a name as above, and at least one of "labels",
//                               "icons" (with "source"), "inWindow", "hidden" and "layoutRate" (0
//                               stops it): the views of that name change, and ask for layout when
//                               their labels, icons or window change
//   "host": "warning-view-hide" "view": a name as above: the host takes those views off screen and
//                               lets them go
//   "tester": "tap"             "button": title or [titles]  (the first of them found on screen)
//   "tester": "choose"          "action": title of an action of the presented alert
//   "tester": "expect-alert"    at least one of "title", "message", "messagePrefix" (strings) and
//                               "actions" ([titles], all of them, in order)
//   "tester": "wait-for-button" "button": title or [titles], "within": 0 < seconds <= kLongestWait
// Steps run in order, each no earlier than its "at", later when the step before it took longer.
// Anything else (an unknown key or action, a wrong type, a value out of range, a text longer than
// kLongestText bytes) makes the whole drive invalid.
//
// A new kind of action (picture-in-picture, channel traffic, warnings, lock signals, views) is a
// struct below with its actor and name and a member of Action; the compiler then asks for its
// field reader and writer (drive_actions.cpp), what the Runner does for it (DriveRunner::perform)
// and how a transcript tells it (drive_transcript.cpp).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orn::host {

inline constexpr std::string_view kDriveFormat = "orrindel-drive/1";
inline constexpr std::size_t kLargestDriveFile = 1 << 20;
inline constexpr std::size_t kMostSteps = 4096;
inline constexpr std::size_t kLongestText = 4096;
inline constexpr std::size_t kMostTitles = 16;
inline constexpr double kLatestStep = 86'400;
inline constexpr double kLongestWait = 86'400;
inline constexpr double kHighestFrameRate = 240;
inline constexpr double kDefaultFrameRate = 30;
inline constexpr std::size_t kLargestFrameBurst = 10'000;
inline constexpr std::size_t kMostBurstThreads = 16;
inline constexpr std::size_t kLongestChannelName = 1024;
inline constexpr std::size_t kDeepestPayload = 32;
inline constexpr double kHighestMessageRate = 100'000;
inline constexpr std::uint64_t kLongestCycle = 1'000'000;
inline constexpr std::size_t kLargestRawMessage = 1 << 20;
inline constexpr double kHighestSpeed = 100;
inline constexpr double kHighestLocationRate = 100;
inline constexpr std::size_t kMostFixesPerDelivery = 100;
inline constexpr std::size_t kMostImageNames = 256;
inline constexpr std::size_t kLargestImageBatch = 10'000;
inline constexpr double kHighestImageRate = 1'000;
inline constexpr std::size_t kLongestWarningViewName = 64;
inline constexpr std::size_t kMostWarningViewsAlike = 16;
inline constexpr std::size_t kMostWarningLabels = 8;
inline constexpr std::size_t kMostWarningIcons = 8;
inline constexpr std::size_t kMostExtraViews = 1'000;
inline constexpr double kHighestLayoutRate = 240;
inline constexpr double kFadedPartAlpha = 0.005;

enum class DriveClock { Virtual, Real };

inline constexpr std::string_view kHostActor = "host";
inline constexpr std::string_view kTesterActor = "tester";

struct BecomeActive {
  static constexpr std::string_view kActor = kHostActor, kName = "become-active";
  friend bool operator==(const BecomeActive&, const BecomeActive&) = default;
};

struct ResignActive {
  static constexpr std::string_view kActor = kHostActor, kName = "resign-active";
  friend bool operator==(const ResignActive&, const ResignActive&) = default;
};

struct EnterBackground {
  static constexpr std::string_view kActor = kHostActor, kName = "enter-background";
  friend bool operator==(const EnterBackground&, const EnterBackground&) = default;
};

struct SetProtectedData {
  static constexpr std::string_view kActor = kHostActor, kName = "protected-data";
  bool available = true;
  friend bool operator==(const SetProtectedData&, const SetProtectedData&) = default;
};

struct SleepDevice {
  static constexpr std::string_view kActor = kHostActor, kName = "sleep";
  double seconds = 0;
  friend bool operator==(const SleepDevice&, const SleepDevice&) = default;
};

struct SetNetwork {
  static constexpr std::string_view kActor = kHostActor, kName = "network";
  bool available = true;
  friend bool operator==(const SetNetwork&, const SetNetwork&) = default;
};

struct TurnHostile {
  static constexpr std::string_view kActor = kHostActor, kName = "hostile";
  friend bool operator==(const TurnHostile&, const TurnHostile&) = default;
};

struct StartPictureInPicture {
  static constexpr std::string_view kActor = kHostActor, kName = "pip-start";
  friend bool operator==(const StartPictureInPicture&, const StartPictureInPicture&) = default;
};

struct StopPictureInPicture {
  static constexpr std::string_view kActor = kHostActor, kName = "pip-stop";
  friend bool operator==(const StopPictureInPicture&, const StopPictureInPicture&) = default;
};

struct StartFrames {
  static constexpr std::string_view kActor = kHostActor, kName = "frames-start";
  double framesPerSecond = kDefaultFrameRate;
  friend bool operator==(const StartFrames&, const StartFrames&) = default;
};

struct ChangeFrameRate {
  static constexpr std::string_view kActor = kHostActor, kName = "frames-rate";
  double framesPerSecond = kDefaultFrameRate;
  friend bool operator==(const ChangeFrameRate&, const ChangeFrameRate&) = default;
};

struct StopFrames {
  static constexpr std::string_view kActor = kHostActor, kName = "frames-stop";
  friend bool operator==(const StopFrames&, const StopFrames&) = default;
};

struct PushFrameBurst {
  static constexpr std::string_view kActor = kHostActor, kName = "frame-burst";
  std::size_t count = 1;
  std::size_t threads = 1;
  friend bool operator==(const PushFrameBurst&, const PushFrameBurst&) = default;
};

struct ReplaceManager {
  static constexpr std::string_view kActor = kHostActor, kName = "replace-manager";
  friend bool operator==(const ReplaceManager&, const ReplaceManager&) = default;
};

struct ReplaceLayer {
  static constexpr std::string_view kActor = kHostActor, kName = "replace-layer";
  friend bool operator==(const ReplaceLayer&, const ReplaceLayer&) = default;
};

struct StartPreviewFrames {
  static constexpr std::string_view kActor = kHostActor, kName = "preview-frames-start";
  double framesPerSecond = kDefaultFrameRate;
  friend bool operator==(const StartPreviewFrames&, const StartPreviewFrames&) = default;
};

struct StopPreviewFrames {
  static constexpr std::string_view kActor = kHostActor, kName = "preview-frames-stop";
  friend bool operator==(const StopPreviewFrames&, const StopPreviewFrames&) = default;
};

struct SendOnChannel {
  static constexpr std::string_view kActor = kHostActor, kName = "channel-send";
  std::string channel;
  std::optional<std::string> method;
  bool fromDart = false;
  bool fromWorkerThread = false;
  nlohmann::ordered_json payload;  // in the drive file's form, checked
  struct Repeat {
    double perSecond = 0;
    double seconds = 0;
    friend bool operator==(const Repeat&, const Repeat&) = default;
  };
  std::optional<Repeat> repeat;
  std::optional<std::uint64_t> cycle;  // numbered sends
  friend bool operator==(const SendOnChannel&, const SendOnChannel&) = default;
};

struct SetChannelHandler {
  static constexpr std::string_view kActor = kHostActor, kName = "channel-handler";
  std::string channel;
  bool installed = true;
  friend bool operator==(const SetChannelHandler&, const SetChannelHandler&) = default;
};

// The phone's lock and screen (app/lock_screen.h).
struct LockPhone {
  static constexpr std::string_view kActor = kHostActor, kName = "lock";
  std::optional<double> sleepSeconds;  // the device sleeps once the screen is dark
  friend bool operator==(const LockPhone&, const LockPhone&) = default;
};

struct UnlockPhone {
  static constexpr std::string_view kActor = kHostActor, kName = "unlock";
  friend bool operator==(const UnlockPhone&, const UnlockPhone&) = default;
};

struct BlankScreen {
  static constexpr std::string_view kActor = kHostActor, kName = "screen-blank";
  std::optional<double> sleepSeconds;  // as for LockPhone
  friend bool operator==(const BlankScreen&, const BlankScreen&) = default;
};

struct WakeScreen {
  static constexpr std::string_view kActor = kHostActor, kName = "screen-wake";
  friend bool operator==(const WakeScreen&, const WakeScreen&) = default;
};

// The host's location engine (app/host_location.h).
struct StartLocation {
  static constexpr std::string_view kActor = kHostActor, kName = "location-start";
  double latitude = 0;
  double longitude = 0;
  double metresPerSecond = 0;
  double courseDegrees = 0;
  double deliveriesPerSecond = 1;
  std::size_t fixesPerDelivery = 1;
  std::optional<bool> backgroundAllowed;
  std::optional<bool> pausesAutomatically;
  friend bool operator==(const StartLocation&, const StartLocation&) = default;
};

struct StopLocation {
  static constexpr std::string_view kActor = kHostActor, kName = "location-stop";
  friend bool operator==(const StopLocation&, const StopLocation&) = default;
};

struct ChangeLocationDelegate {
  static constexpr std::string_view kActor = kHostActor, kName = "location-delegate";
  enum class Delegate { Engine, Subclass, Released };
  Delegate delegate = Delegate::Engine;
  friend bool operator==(const ChangeLocationDelegate&, const ChangeLocationDelegate&) = default;
};

struct SetDisplaySleep {
  static constexpr std::string_view kActor = kHostActor, kName = "display-sleep";
  enum class Target { Application, Player, Layer };
  Target target = Target::Application;
  bool value = false;
  friend bool operator==(const SetDisplaySleep&, const SetDisplaySleep&) = default;
};

struct MakeImages {
  static constexpr std::string_view kActor = kHostActor, kName = "images";
  enum class Source { Asset, BundleAsset, File };
  std::vector<std::string> names;
  Source source = Source::Asset;
  std::size_t count = 1;
  std::optional<double> perSecond;  // all at once without
  friend bool operator==(const MakeImages&, const MakeImages&) = default;
};

// The host's warning views (app/warning_views.h), by the name a drive gives them.
struct WarningViewContent {
  std::vector<std::string> labels;  // label texts, in order
  std::vector<std::string> icons;   // asset names or file paths, in order
  friend bool operator==(const WarningViewContent&, const WarningViewContent&) = default;
};

struct ShowWarningView {
  static constexpr std::string_view kActor = kHostActor, kName = "warning-view-show";
  std::string view;
  std::size_t count = 1;
  WarningViewContent content;
  MakeImages::Source iconSource = MakeImages::Source::Asset;  // for every icon of the step
  std::optional<WarningViewContent> hiddenPart;
  std::optional<WarningViewContent> fadedPart;
  double fadedAlpha = kFadedPartAlpha;
  std::size_t extraViews = 0;
  bool inWindow = true;
  bool hidden = false;
  double layoutsPerSecond = 0;  // none
  bool slow = false;
  friend bool operator==(const ShowWarningView&, const ShowWarningView&) = default;
};

struct UpdateWarningView {
  static constexpr std::string_view kActor = kHostActor, kName = "warning-view-update";
  std::string view;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::vector<std::string>> icons;
  MakeImages::Source iconSource = MakeImages::Source::Asset;
  std::optional<bool> inWindow;
  std::optional<bool> hidden;
  std::optional<double> layoutsPerSecond;  // 0 stops them
  friend bool operator==(const UpdateWarningView&, const UpdateWarningView&) = default;
};

struct HideWarningView {
  static constexpr std::string_view kActor = kHostActor, kName = "warning-view-hide";
  std::string view;
  friend bool operator==(const HideWarningView&, const HideWarningView&) = default;
};

struct TapButton {
  static constexpr std::string_view kActor = kTesterActor, kName = "tap";
  std::vector<std::string> titles;  // the first of these found on screen is tapped
  friend bool operator==(const TapButton&, const TapButton&) = default;
};

struct ChooseAlertAction {
  static constexpr std::string_view kActor = kTesterActor, kName = "choose";
  std::string title;
  friend bool operator==(const ChooseAlertAction&, const ChooseAlertAction&) = default;
};

struct ExpectAlert {
  static constexpr std::string_view kActor = kTesterActor, kName = "expect-alert";
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::optional<std::string> messagePrefix;
  std::optional<std::vector<std::string>> actions;
  friend bool operator==(const ExpectAlert&, const ExpectAlert&) = default;
};

struct WaitForButton {
  static constexpr std::string_view kActor = kTesterActor, kName = "wait-for-button";
  std::vector<std::string> titles;  // any of these
  double withinSeconds = 0;
  friend bool operator==(const WaitForButton&, const WaitForButton&) = default;
};

using Action = std::variant<BecomeActive, ResignActive, EnterBackground, SetProtectedData, SleepDevice, SetNetwork, TurnHostile,
                            StartPictureInPicture, StopPictureInPicture, StartFrames, ChangeFrameRate, StopFrames,
                            PushFrameBurst, ReplaceManager, ReplaceLayer, StartPreviewFrames, StopPreviewFrames,
                            SendOnChannel, SetChannelHandler, LockPhone, UnlockPhone, BlankScreen, WakeScreen,
                            StartLocation, StopLocation, ChangeLocationDelegate, SetDisplaySleep, MakeImages,
                            ShowWarningView, UpdateWarningView, HideWarningView, TapButton, ChooseAlertAction, ExpectAlert, WaitForButton>;

struct Step {
  double at = 0;
  Action action;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Drive {
  DriveClock clock = DriveClock::Virtual;
  std::vector<Step> steps;
  friend bool operator==(const Drive&, const Drive&) = default;
};

// Why a drive file was refused, saying where ("steps[3] (tester \"tap\"): ...", the steps
// counted from 0 as in the file's list).
class InvalidDrive : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a drive file's text; throws InvalidDrive when it is anything but a drive as described above.
Drive parseDrive(std::string_view text);

// Reads the drive file at `path` (at most kLargestDriveFile bytes); throws InvalidDrive.
Drive loadDrive(const std::filesystem::path& path);

// The drive file's text; parseDrive reads it back equal.
std::string writeDrive(const Drive& drive);

}  // namespace orn::host
