/*
 * Turns the JSON lines a drive puts out into English sentences with a time stamp, and keeps the
 * facts that show how the drive went. take passes a line to tell, which picks the wording by the
 * line's "event", updates the members and leaves the stamp to take. A step inside a line is parsed
 * back into its action, and the describe overload for that action words it. Lines must come in the
 * order they were put out, because a changed button is compared with the place told before it.
 * Missing or mistyped fields mostly become neutral values instead of errors, so an incomplete line
 * can still be told.
 */
#include "drive/drive_transcript.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "drive/drive_json.h"
#include "drive/host_output.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;

// Width of the time stamp that begins each sentence ("%7.1f s  ").
constexpr std::size_t kTimeColumn = 11;

// The text goes in as it is: quotes and line breaks inside it are not escaped, so the result is
// for reading and not for parsing.
std::string inQuotes(std::string_view text) { return '"' + std::string(text) + '"'; }

// The stream's default format keeps six significant digits and drops trailing zeros: 30.0 becomes
// "30" and 0.5 stays "0.5", where std::to_string would give "30.000000". From a million on it
// turns to exponents, so 1234567 becomes "1.23457e+06".
std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The field as text, "" when it is missing or not a text.
std::string textField(const ordered_json& line, const char* key) {
  const auto value = line.find(key);
  return value != line.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// A missing field and a true zero look the same to the caller; a line without "t" is therefore
// stamped 0.0 s.
double numberField(const ordered_json& value, const char* key) {
  const auto field = value.find(key);
  return field != value.end() && field->is_number() ? field->get<double>() : 0.0;
}

// A whole number as it is, "?" when it is missing or not one.
std::string countField(const ordered_json& value, const char* key) {
  const auto field = value.find(key);
  // Only the library's unsigned type passes, which is what it gives a whole number without a minus
  // sign when parsing. Both -1 and 3.0 become "?".
  return field != value.end() && field->is_number_unsigned() ? std::to_string(field->get<std::uint64_t>()) : "?";
}

// Begins with a space so that callers can append it directly, and is empty when the line has no
// frame object. tell also compares these texts to find out whether a button moved.
std::string frameText(const ordered_json& line) {
  const auto frame = line.find("frame");
  if (frame == line.end() || !frame->is_object()) return "";
  return " at (" + number(numberField(*frame, "x")) + ", " + number(numberField(*frame, "y")) + "), " +
         number(numberField(*frame, "width")) + " × " + number(numberField(*frame, "height"));
}

std::string titlesText(const std::vector<std::string>& titles) {
  std::string text;
  for (const std::string& title : titles) text += (text.empty() ? "" : " or ") + inQuotes(title);
  return text;
}

// What a step did, in words.
std::string describe(const BecomeActive&) { return "host becomes active"; }
std::string describe(const ResignActive&) { return "host resigns active"; }
std::string describe(const EnterBackground&) { return "host enters the background"; }
std::string describe(const SetProtectedData& step) {
  return step.available ? "protected data becomes available" : "protected data becomes unavailable";
}
std::string describe(const SetNetwork& step) {
  return step.available ? "the device's network is back" : "the device loses its network";
}
std::string describe(const TurnHostile&) { return "host turns hostile"; }
std::string describe(const SleepDevice& step) { return "device sleeps for " + number(step.seconds) + " s"; }
std::string describe(const StartPictureInPicture&) { return "host starts picture in picture"; }
std::string describe(const StopPictureInPicture&) { return "host stops picture in picture"; }
std::string describe(const StartFrames& step) {
  return "host starts frames at " + number(step.framesPerSecond) + " per second";
}
std::string describe(const ChangeFrameRate& step) {
  return "host changes the frame rate to " + number(step.framesPerSecond) + " per second";
}
std::string describe(const StopFrames&) { return "host stops frames"; }
std::string describe(const PushFrameBurst& step) {
  // One frame from one thread reads "a burst of 1 frame"; threads are named only when there are
  // more than one.
  return "host pushes a burst of " + std::to_string(step.count) + (step.count == 1 ? " frame" : " frames") +
         (step.threads > 1 ? " from " + std::to_string(step.threads) + " threads" : "");
}
std::string describe(const ReplaceManager&) { return "host replaces its floating-view manager"; }
std::string describe(const ReplaceLayer&) { return "host moves the floating view to a new layer"; }
std::string describe(const StartPreviewFrames& step) {
  return "host starts the map preview's frames at " + number(step.framesPerSecond) + " per second";
}
std::string describe(const StopPreviewFrames&) { return "host stops the map preview's frames"; }
// The optional parts follow in a fixed order. A method "ping" sent from Dart on "nav", repeated 2
// times a second for 5 seconds with a cycle of 3, reads: Dart sends method call "ping" on "nav", 2
// per second for 5 s, numbered 1 to 3.
std::string describe(const SendOnChannel& step) {
  std::string text = step.fromDart ? "Dart sends " : "host sends ";
  text += step.method ? "method call " + inQuotes(*step.method) : std::string("a message");
  text += " on " + inQuotes(step.channel);
  if (step.fromWorkerThread) text += " from its worker thread";
  if (step.repeat) {
    text += ", " + number(step.repeat->perSecond) + " per second for " + number(step.repeat->seconds) + " s";
  }
  if (step.cycle) text += ", numbered 1 to " + std::to_string(*step.cycle);
  return text;
}
std::string describe(const SetChannelHandler& step) {
  return std::string(step.installed ? "host installs its handler on " : "host removes its handler from ") +
         inQuotes(step.channel);
}
// Begins with its own separator, so an absent sleep adds nothing to the sentence. A sleep of 0 is
// present and is still told.
std::string thenSleeps(const std::optional<double>& seconds) {
  return seconds ? "; then the device sleeps for " + number(*seconds) + " s" : "";
}
std::string describe(const LockPhone& step) { return "the phone locks" + thenSleeps(step.sleepSeconds); }
std::string describe(const UnlockPhone&) { return "the phone unlocks"; }
std::string describe(const BlankScreen& step) {
  return "the screen goes dark without a lock" + thenSleeps(step.sleepSeconds);
}
std::string describe(const WakeScreen&) { return "the screen lights up"; }
std::string describe(const StartLocation& step) {
  std::string text = "host starts location updates, " + std::to_string(step.fixesPerDelivery) +
                     (step.fixesPerDelivery == 1 ? " fix" : " fixes") + " at a time, " +
                     number(step.deliveriesPerSecond) + " per second";
  // Both settings have three states: unset says nothing, while true and false each have their
  // wording. Testing the optional alone tells only that the drive set it, so the value has to be
  // read as well.
  if (step.backgroundAllowed) text += *step.backgroundAllowed ? ", in the background too" : ", not in the background";
  if (step.pausesAutomatically) text += *step.pausesAutomatically ? ", pausing by itself" : ", never pausing by itself";
  return text;
}
std::string describe(const StopLocation&) { return "host stops location updates"; }
std::string describe(const ChangeLocationDelegate& step) {
  switch (step.delegate) {
    case ChangeLocationDelegate::Delegate::Engine: return "host gives its location manager a new location engine";
    case ChangeLocationDelegate::Delegate::Subclass: return "host gives its location manager a route location engine";
    case ChangeLocationDelegate::Delegate::Released: return "host releases its location manager's delegate";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new enumerator has no case.
  return "";
}
std::string describe(const SetDisplaySleep& step) {
  const std::string value = step.value ? "true" : "false";
  switch (step.target) {
    case SetDisplaySleep::Target::Application: return "host sets the idle timer disabled to " + value;
    case SetDisplaySleep::Target::Player:
      return "host sets the junction video's player to keep the display awake: " + value;
    case SetDisplaySleep::Target::Layer:
      return "host sets the floating view's layer to keep the display awake: " + value;
  }
  return "";
}
std::string describe(const MakeImages& step) {
  std::string text = "host makes " + std::to_string(step.count) + (step.count == 1 ? " image" : " images");
  switch (step.source) {
    case MakeImages::Source::Asset: text += " from named assets"; break;
    case MakeImages::Source::BundleAsset: text += " from named assets of its bundle"; break;
    case MakeImages::Source::File: text += " from files"; break;
  }
  if (step.perSecond) text += ", " + number(*step.perSecond) + " per second";
  return text;
}
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + ' ' + (count == 1 ? one : many);
}
// The number appears only in the plural: one view reads warning view "Lane", three read 3 warning
// views "Lane".
std::string warningViews(std::size_t count, const std::string& name) {
  return (count == 1 ? std::string("warning view ") : std::to_string(count) + " warning views ") + inQuotes(name);
}
std::string contentText(const WarningViewContent& content) {
  return counted(content.labels.size(), "label", "labels") + " and " + counted(content.icons.size(), "icon", "icons");
}
// The wording for 0 suits an update that stops the layouts. When a view is first shown, the caller
// leaves out a rate of 0, since nothing was running that could stop.
std::string layoutText(double perSecond) {
  return perSecond == 0 ? "no longer laying out by itself" : "laying out " + number(perSecond) + " times a second";
}
// The count, name and content are told each time; the rest is added only where the step departs
// from a plain view that is visible, in its window and without layouts of its own.
std::string describe(const ShowWarningView& step) {
  std::string text = "host shows " + warningViews(step.count, step.view) + " with " + contentText(step.content);
  if (step.hiddenPart) text += ", a hidden part of " + contentText(*step.hiddenPart);
  if (step.fadedPart) text += ", a part of " + contentText(*step.fadedPart) + " at alpha " + number(step.fadedAlpha);
  if (step.extraViews != 0) text += ", " + counted(step.extraViews, "more view", "more views");
  if (!step.inWindow) text += ", out of its window";
  if (step.hidden) text += ", hidden";
  if (step.layoutsPerSecond != 0) text += ", " + layoutText(step.layoutsPerSecond);
  if (step.slow) text += ", slow to read";
  return text;
}
// Only fields that the step sets are told, so an unset field means unchanged and not empty or
// false. Two labels with hidden set to false read: now 2 labels, no longer hidden.
std::string describe(const UpdateWarningView& step) {
  std::vector<std::string> changes;
  if (step.labels) changes.push_back("now " + counted(step.labels->size(), "label", "labels"));
  if (step.icons) changes.push_back("now " + counted(step.icons->size(), "icon", "icons"));
  if (step.inWindow) changes.emplace_back(*step.inWindow ? "back in its window" : "out of its window");
  if (step.hidden) changes.emplace_back(*step.hidden ? "hidden" : "no longer hidden");
  if (step.layoutsPerSecond) changes.push_back(layoutText(*step.layoutsPerSecond));
  std::string text = "host updates warning view " + inQuotes(step.view) + ":";
  // Collecting the changes first lets the first one follow the colon with a space and the others a
  // comma, whichever fields are set.
  for (std::size_t index = 0; index < changes.size(); ++index) text += (index == 0 ? " " : ", ") + changes[index];
  return text;
}
std::string describe(const HideWarningView& step) { return "host takes warning view " + inQuotes(step.view) + " away"; }
std::string describe(const TapButton& step) { return "tester taps " + titlesText(step.titles); }
std::string describe(const ChooseAlertAction& step) { return "tester chooses " + inQuotes(step.title); }
std::string describe(const WaitForButton& step) { return "tester waits for " + titlesText(step.titles); }

// Names which parts of the alert are checked, not the expected texts.
std::string describe(const ExpectAlert& step) {
  std::vector<std::string> checked;
  if (step.title) checked.emplace_back("title");
  if (step.message) checked.emplace_back("message");
  if (step.messagePrefix) checked.emplace_back("beginning of the message");
  if (step.actions) checked.emplace_back("actions");
  std::string text = "tester checks the alert's ";
  for (std::size_t index = 0; index < checked.size(); ++index) {
    // The first part has no separator, even when it is also the last. Three parts read "title,
    // message and actions", and two read "title and actions".
    text += (index == 0 ? "" : index + 1 == checked.size() ? " and " : ", ") + checked[index];
  }
  return text;
}

// Used for steps that ran and for steps that failed, so both read alike.
std::string describeStep(const ordered_json& line) {
  const auto step = line.find("step");
  if (step == line.end()) return "a step";
  try {
    // The index 0 is only a filler: it serves to name the step in an InvalidDrive, and that
    // exception is caught below without its text being used. The lambda is compiled for each kind
    // of action, so a new kind needs a describe overload above this function before the code
    // builds.
    return std::visit([](const auto& action) { return describe(action); }, stepFromJson(*step, 0).action);
  } catch (const InvalidDrive&) {
    // A step that cannot be parsed costs only its wording; the line is still told and the
    // transcript goes on.
    return "a step the host knows and this tool does not";
  }
}

// The result can span several lines, and only the first gets the time stamp in take.
std::string alertText(const ordered_json& line) {
  std::string text = "alert " + inQuotes(textField(line, "title"));
  const auto actions = line.find("actions");
  if (actions != line.end() && actions->is_array()) {
    std::string titles;
    for (const ordered_json& action : *actions) titles += (titles.empty() ? "" : ", ") + inQuotes(textField(action, "title"));
    text += " with " + titles;
  }
  // The message as the tester reads it, each of its lines indented under the time column.
  std::istringstream message(textField(line, "message"));
  // An empty message yields no lines, so nothing is added. "A", an empty line and "B" give three
  // lines, of which the empty one stays without the indent and so has no trailing spaces.
  for (std::string messageLine; std::getline(message, messageLine);) {
    text += '\n' + (messageLine.empty() ? "" : std::string(kTimeColumn, ' ') + messageLine);
  }
  return text;
}

// A full line reads like: launched app.id 1.2 (34) on the virtual clock, window 390 × 844. A
// missing identifier is said in words, and the window is left out when it is not an object.
std::string launchText(const ordered_json& line) {
  const auto identifier = line.find("bundleIdentifier");
  const std::string name = identifier != line.end() && identifier->is_string() ? identifier->get<std::string>()
                                                                               : "an app without a bundle identifier";
  std::string text = "launched " + name + ' ' + textField(line, "appVersion") + " (" + textField(line, "appBuild") +
                     ") on the " + textField(line, "clock") + " clock";
  const auto window = line.find("window");
  if (window != line.end() && window->is_object()) {
    text += ", window " + number(numberField(*window, "width")) + " × " + number(numberField(*window, "height"));
  }
  return text;
}

// The number fills seven places and " s  " four more, which makes the 11 of kTimeColumn; change
// the two together, or the lines of an alert's message no longer stand under its text. 12.3 gets
// three spaces in front. From 100000.0 on the number needs more than seven places and pushes the
// text to the right.
std::string stamped(double seconds, const std::string& text) {
  char time[32];
  std::snprintf(time, sizeof time, "%7.1f s  ", seconds);
  return time + text;
}

}  // namespace

// tell runs before the stamp is made, so the members are up to date even for a caller that ignores
// the returned text.
std::optional<std::string> DriveTranscript::take(const ordered_json& line) {
  std::optional<std::string> text = tell(line);
  if (!text) return std::nullopt;
  return stamped(numberField(line, "t"), *text);
}

// The one place that changes the members. The facts it sets stay set: a button that goes away does
// not clear buttonAppeared_, and a failure stays after the drive has finished.
std::optional<std::string> DriveTranscript::tell(const ordered_json& line) {
  const std::string event = textField(line, "event");
  if (event == events::kLaunched) return launchText(line);
  if (event == events::kButtonAppeared) {
    buttonAppeared_ = true;
    buttonFrame_ = frameText(line);
    return "button " + inQuotes(textField(line, "title")) + " appeared" + buttonFrame_;
  }
  if (event == events::kButtonChanged) {
    // Its place only when it moved.
    const std::string frame = frameText(line);
    // The places are compared as worded, so a shift too small for the six digits of number()
    // counts as no move. A change of title in the same place gives just the button with its new
    // title.
    const std::string told = "button " + inQuotes(textField(line, "title")) + (frame == buttonFrame_ ? "" : " moved" + frame);
    // Remembered even when nothing moved, so the next change is measured from this line and not
    // from where the button first appeared.
    buttonFrame_ = frame;
    return told;
  }
  if (event == events::kButtonGone) return "button " + inQuotes(textField(line, "title")) + " gone";
  if (event == events::kAlertShown) {
    // Keeps the raw title and message, without the quotes and indents that alertText adds, and
    // replaces the alert before it.
    lastAlert_ = ShownAlert{textField(line, "title"), textField(line, "message")};
    return alertText(line);
  }
  if (event == events::kPictureInPicture) {
    const auto active = line.find("active");
    // Without a boolean there is no telling whether it was shown or gone, so the line is skipped
    // instead of guessed at.
    if (active == line.end() || !active->is_boolean()) return std::nullopt;
    return active->get<bool>() ? "picture in picture shown" : "picture in picture gone";
  }
  if (event == events::kStep) return describeStep(line);
  if (event == events::kStepFailed) {
    // Stored without a time stamp, since take adds that only to the returned copy. A later failure
    // would replace this one.
    failure_ = describeStep(line) + " failed: " + textField(line, "reason");
    return failure_;
  }
  if (event == events::kFinished) {
    finished_ = true;
    const auto ok = line.find("ok");
    // The type is tested before get, which throws on a value that is not a boolean. A missing "ok"
    // counts as a drive that did not run all its steps, while finished_ is true either way.
    allStepsRan_ = ok != line.end() && ok->is_boolean() && ok->get<bool>();
    std::string text = allStepsRan_ ? "drive finished" : "drive stopped at the failed step";
    const auto frames = line.find("framesPushed");
    // Each group of totals is told only when its object is in the line. Inside a group, a missing
    // count shows as "?", so an absent total is not mistaken for zero.
    if (frames != line.end() && frames->is_object()) {
      text += "; the host pushed " + countField(*frames, "floatingView") + " frames to its floating view and " +
              countField(*frames, "mapPreview") + " to its map preview";
    }
    const auto traffic = line.find("channelTraffic");
    if (traffic != line.end() && traffic->is_object()) {
      text += ", and sent " + countField(*traffic, "sent") + " channel messages, of which " +
              countField(*traffic, "answered") + " were answered";
    }
    const auto location = line.find("locationUpdates");
    if (location != line.end() && location->is_object()) {
      text += "; its location engine received " + countField(*location, "deliveries") + " deliveries of " +
              countField(*location, "locations") + " locations";
    }
    const auto warnings = line.find("warningViews");
    if (warnings != line.end() && warnings->is_object()) {
      text += "; it put up " + countField(*warnings, "shown") + " warning views, laid out " +
              countField(*warnings, "layouts") + " times";
    }
    return text;
  }
  // Events that no branch above knows are left untold and change nothing, so new kinds of line do
  // not disturb the transcript.
  return std::nullopt;
}

}  // namespace orn::host
