/*
 * Plays a drive's steps against the launched host in order and stops at the first that fails. For
 * each step the main loop runs until the step's time, the perform overload for its type acts on
 * the host, and a line of output gives the outcome; a returned string is the reason for failure
 * and an empty optional means success. All timed waiting goes through runLoop, which also has the
 * screen watched. After the last step, pending work is run before the host's counters are read for
 * the closing line, which is written after a failure too.
 */
#include "app/drive_runner.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>
#include <vector>

#include "app/payload_objects.h"
#include "drive/channel_payload.h"
#include "drive/drive_json.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/net/network.h"
#include "platform/ui/application.h"
#include "platform/ui/tester.h"

namespace orn::host {
namespace {

// Real time the loop may take beyond what the drive asks for: on the virtual clock only work on
// other threads takes real time (an upload gives up after 90 s).
constexpr double kRealTimeSlackSeconds = 300;

std::string inQuotes(std::string_view text) { return '"' + std::string(text) + '"'; }

// A size above 1 means a title already follows the bracket, so a comma is due: two titles give
// ["A", "B"], none give [].
std::string listOf(const std::vector<std::string>& titles) {
  std::string list = "[";
  for (const std::string& title : titles) list += (list.size() > 1 ? ", " : "") + inQuotes(title);
  return list + "]";
}

// Default stream formatting drops trailing zeros: 3.0 reads "3 s" and 2.5 reads "2.5 s".
std::string secondsText(double seconds) {
  std::ostringstream text;
  text << seconds << " s";
  return text.str();
}

// Keeps the alert's own order, which matters because ExpectAlert compares the whole list.
std::vector<std::string> actionTitles(const ui::tester::AlertOnScreen& alert) {
  std::vector<std::string> titles;
  for (const auto& action : alert.actions) titles.push_back(action.title);
  return titles;
}

// An empty list of titles gives false.
bool anyButtonShown(const std::vector<std::string>& titles) {
  return std::ranges::any_of(titles, [](const std::string& title) { return ui::tester::findButton(title).has_value(); });
}

const std::string kLoopStalled = "the main loop stalled: it did not get there in real time";
const std::string kNoAlert = "no alert is shown";
const std::string kNotRendering = "the floating-view manager is not rendering frames";

}  // namespace

// Keeps references to all five arguments, so they must outlive the runner.
DriveRunner::DriveRunner(const Drive& drive, LaunchedHost& host, const LaunchClock& clock, ScreenWatch& watch,
                         HostOutput& output)
    : drive_(drive), host_(host), clock_(clock), watch_(watch), output_(output) {}

bool DriveRunner::run() {
  const auto never = [] { return false; };
  std::size_t ran = 0;
  bool ok = true;
  // Both counters advance after a failed step as well, so the closing line's steps include it: if
  // the third of five fails, it says 3.
  for (std::size_t index = 0; index < drive_.steps.size() && ok; ++index, ++ran) {
    const Step& step = drive_.steps[index];
    std::optional<std::string> failure;
    // With a condition that never holds, the loop runs right up to the step's time. A time already
    // past gives a wait of 0, so late steps follow one another without being skipped.
    if (!runLoop(step.at, never)) {
      failure = kLoopStalled;
    } else {
      // The variant's alternative picks the perform overload, so a new kind of step needs an
      // overload of its own to compile.
      failure = std::visit([this](const auto& action) { return perform(action); }, step.action);
    }
    nlohmann::ordered_json fields{{"index", index}, {"step", stepToJson(step)}};
    if (failure) fields["reason"] = *failure;
    output_.emit(failure ? events::kStepFailed : events::kStep, fields);
    ok = !failure;
  }
  // What the last step set off runs now, so that its effects are on screen before the end, and
  // the frames already due are in before they are counted.
  runLoop(clock_.secondsSinceLaunch(), never);
  dispatch::runUntilIdle(kRealTimeSlackSeconds);
  // The current manager's count leaves out those it replaced: 40 frames from an earlier one and 10
  // from this one are reported as 50.
  const std::uint64_t managerFrames = framesOfReplacedManagers_ + host_.pipManager->framesPushed();
  const HostChannels::Counts traffic = host_.channels->counts();
  const LocationEngine::Counts& location = host_.location->counts();
  output_.emit(events::kFinished,
               {{"ok", ok},
                {"steps", ran},
                {"framesPushed", {{"floatingView", managerFrames}, {"mapPreview", host_.mapPreview->framesPushed()}}},
                {"channelTraffic", {{"sent", traffic.sent}, {"handled", traffic.handled}, {"answered", traffic.answered}}},
                {"locationUpdates", {{"deliveries", location.deliveries.load()}, {"locations", location.locations.load()}}},
                {"images", {{"made", host_.images->made()}, {"missing", host_.images->missing()}}},
                {"warningViews", {{"shown", host_.warningViews->shown()}, {"layouts", host_.warningViews->layouts()}}}});
  return ok;
}

// A true result means either that done held or that the time came, so a caller that cares which
// must test its condition again, as WaitForButton does.
bool DriveRunner::runLoop(double secondsSinceLaunch, const std::function<bool()>& done) {
  // The target counts from launch, not from now: at 3 s a target of 5 waits 2 s, and at 7 s it
  // waits 0.
  const double wait = std::max(0.0, secondsSinceLaunch - clock_.secondsSinceLaunch());
  // A marker at that time: items already due then run before it, and the virtual clock jumps to
  // it when nothing else is due.
  auto reached = std::make_shared<bool>(false);
  // The flag is shared because done may end the loop early, leaving this marker to run after
  // runLoop has returned; a reference to a local would dangle by then.
  dispatch::mainAfter(wait, [reached] { *reached = true; });
  // Virtual waiting takes no real time, so there only the slack counts. On a real clock a wait of
  // 20 s allows 320 s.
  const double realTimeout = kRealTimeSlackSeconds + (dispatch::isVirtualClock() ? 0 : wait);
  return dispatch::runUntil(
      [&] {
        // Looks before testing the condition, so the screen on which the wait ends has been seen
        // as well.
        watch_.look();
        return done() || *reached;
      },
      realTimeout);
}

std::optional<std::string> DriveRunner::perform(const BecomeActive&) {
  ui::Application::shared().becomeActive();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const ResignActive&) {
  ui::Application::shared().resignActive();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const EnterBackground&) {
  ui::Application::shared().enterBackground();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const SetProtectedData& step) {
  ui::Application::shared().setProtectedDataAvailable(step.available);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const SleepDevice& step) {
  dispatch::sleepDevice(step.seconds);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const StartPictureInPicture&) {
  host_.pipManager->startPictureInPicture();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const StopPictureInPicture&) {
  host_.pipManager->stopPictureInPicture();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const StartFrames& step) {
  host_.pipManager->startFrames(step.framesPerSecond);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const ChangeFrameRate& step) {
  // Makes the same call as StartFrames, but only while frames are being rendered, so a change of
  // rate cannot start rendering by itself.
  if (!host_.pipManager->isRendering()) return kNotRendering;
  host_.pipManager->startFrames(step.framesPerSecond);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const StopFrames&) {
  host_.pipManager->stopFrames();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const PushFrameBurst& step) {
  host_.pipManager->pushBurst(step.count, step.threads);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const ReplaceManager&) {
  // The order matters: the successor is made from the old manager while the host still holds it,
  // and the old count is added before the assignment, after which host_.pipManager would give the
  // successor's count.
  auto successor = PiPFloatingManager::replacing(*host_.pipManager);
  framesOfReplacedManagers_ += host_.pipManager->framesPushed();
  host_.pipManager = std::move(successor);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const ReplaceLayer&) {
  host_.pipManager->replaceLayer();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const StartPreviewFrames& step) {
  host_.mapPreview->startFrames(step.framesPerSecond);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const StopPreviewFrames&) {
  host_.mapPreview->stopFrames();
  return std::nullopt;
}

// Sends one message or a repeated series. Number marks are filled in only when the step has a
// cycle; without one, the channel and payload go out as written.
std::optional<std::string> DriveRunner::perform(const SendOnChannel& step) {
  const ChannelSide side = step.fromDart ? ChannelSide::Dart : ChannelSide::Native;
  const bool channelNumbered = step.cycle && payload::textHasNumberMark(step.channel);
  const bool payloadNumbered = step.cycle && payload::hasNumberMark(step.payload);
  runtime::Id fixedPayload;
  try {
    // A payload without a number to fill in is built once and shared by all the sends.
    if (!payloadNumbered) fixedPayload = payloadObject(step.payload);
  } catch (const UnknownModelClass& unknown) {
    return unknown.what();
  }
  // The message of the n-th send; only what holds the number mark is made anew.
  const bool raw = payload::isRaw(step.payload);
  // Captures by value, so the function stays usable after this call has returned.
  const auto message = [step, side, channelNumbered, payloadNumbered, fixedPayload, raw](std::uint64_t number) {
    // Sends are numbered from 1 and wrap within the cycle: with a cycle of 3, sends 1, 2, 3, 4
    // carry 1, 2, 3, 1.
    const std::uint64_t inCycle = step.cycle ? (number - 1) % *step.cycle + 1 : number;
    return ChannelSend{channelNumbered ? payload::numberedText(step.channel, inCycle) : step.channel, step.method,
                       payloadNumbered ? payloadObject(payload::numbered(step.payload, inCycle)) : fixedPayload, side,
                       step.fromWorkerThread, raw};
  };
  ChannelSend first;
  try {
    // Building the first message here turns an unknown model class in a numbered payload into this
    // step's failure before anything is sent.
    first = message(1);
  } catch (const UnknownModelClass& unknown) {
    return unknown.what();
  }
  // A single send gives its own result as the step's outcome; a series is checked with its first
  // message before it starts.
  if (!step.repeat) return host_.channels->send(first);
  if (auto problem = host_.channels->problemWith(first)) return problem;
  // At least one send, however short the time.
  const auto count = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(step.repeat->perSecond * step.repeat->seconds));
  host_.channels->sendRepeatedly(message, step.repeat->perSecond, count);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const TurnHostile&) {
  // A drive can do this once: the object is kept for the rest of the runner's life, and a second
  // such step fails.
  if (hostile_) return std::string("the host is hostile already");
  hostile_ = std::make_unique<HostileHost>(host_.mainViewController->view());
  host_.channels->setHostile();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const SetNetwork& step) {
  net::setNetworkReachable(step.available);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const SetChannelHandler& step) {
  return host_.channels->setNativeHandler(step.channel, step.installed);
}

std::optional<std::string> DriveRunner::perform(const TapButton& step) {
  // The first title on screen decides. If A is absent, B is tried; if A is shown but cannot be
  // tapped, the step fails even when B could be.
  for (const std::string& title : step.titles) {
    if (!ui::tester::findButton(title)) continue;
    if (ui::tester::tapButton(title)) return std::nullopt;
    return "the button " + inQuotes(title) + " is covered or disabled";
  }
  return "no button " + listOf(step.titles) + " is shown; the buttons shown are " + listOf(watch_.buttonTitles());
}

std::optional<std::string> DriveRunner::perform(const ChooseAlertAction& step) {
  // Taken before the choice, because the failure text needs the alert's title and actions.
  const auto alert = ui::tester::presentedAlert();
  if (!alert) return kNoAlert;
  if (ui::tester::chooseAlertAction(step.title)) return std::nullopt;
  return "the alert " + inQuotes(alert->title) + " has no enabled action " + inQuotes(step.title) + "; it offers " +
         listOf(actionTitles(*alert));
}

// Compares only the parts the step names, and gathers every difference so that one failure reports
// them all.
std::optional<std::string> DriveRunner::perform(const ExpectAlert& step) {
  const auto alert = ui::tester::presentedAlert();
  if (!alert) return kNoAlert;
  std::vector<std::string> differences;
  if (step.title && alert->title != *step.title) {
    differences.push_back("the title is " + inQuotes(alert->title) + ", not " + inQuotes(*step.title));
  }
  if (step.message && alert->message != *step.message) {
    differences.push_back("the message is " + inQuotes(alert->message) + ", not " + inQuotes(*step.message));
  }
  if (step.messagePrefix && !alert->message.starts_with(*step.messagePrefix)) {
    differences.push_back("the message " + inQuotes(alert->message) + " does not begin with " + inQuotes(*step.messagePrefix));
  }
  // The lists must match in full and in order; an extra action is a difference too.
  if (step.actions && actionTitles(*alert) != *step.actions) {
    differences.push_back("the actions are " + listOf(actionTitles(*alert)) + ", not " + listOf(*step.actions));
  }
  if (differences.empty()) return std::nullopt;
  std::string reason = differences.front();
  for (std::size_t index = 1; index < differences.size(); ++index) reason += "; " + differences[index];
  return reason;
}

std::optional<std::string> DriveRunner::perform(const WaitForButton& step) {
  const auto shown = [&step] { return anyButtonShown(step.titles); };
  // The time allowed is turned into a time since launch: 3 s asked for at 12 s waits until 15 s,
  // or less if a button appears sooner. False means that real time ran out, which is reported
  // apart from a missing button.
  if (!runLoop(clock_.secondsSinceLaunch() + step.withinSeconds, shown)) return kLoopStalled;
  // The loop also returns true when the time is up, so only a fresh look tells whether a button
  // came.
  if (shown()) return std::nullopt;
  return "no button " + listOf(step.titles) + " within " + secondsText(step.withinSeconds) +
         "; the buttons shown are " + listOf(watch_.buttonTitles());
}

}  // namespace orn::host
