// Each kind of drive step: how its fields are read from JSON and written back.

#include <cmath>
#include <nlohmann/json.hpp>
#include <array>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "drive/channel_payload.h"
#include "drive/drive_json.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;

// Nothing is escaped: a key that itself holds a quote shows up in the message as it stands.
std::string inQuotes(std::string_view text) { return '"' + std::string(text) + '"'; }

// The fields of one step object, read with checks; every complaint names the step.
class StepFields {
 public:
  // The object is kept by reference and `where` is taken over, so the JSON must outlive this
  // reader. `where` becomes the prefix of each message.
  StepFields(const ordered_json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // Being [[noreturn]] matters to the callers: `either` and `choice` end in a call to it without a
  // return, and a null check followed by `fail` makes the dereference after it sound.
  [[noreturn]] void fail(std::string_view problem) const { throw InvalidDrive(where_ + ": " + std::string(problem)); }

  // Records a key as known to `refuseUnknownKeys`. The set ignores repeats, so a key may be looked
  // up several times. `stepFromJson` calls this directly for the keys it reads without this class.
  void markRead(std::string_view key) { read_.emplace(key); }

  bool boolean(std::string_view key) {
    const ordered_json& value = required(key);
    // There is no conversion: 1, 0 and "true" are refused like any other value that is not a JSON
    // boolean.
    if (!value.is_boolean()) fail(inQuotes(key) + " must be true or false");
    return value.get<bool>();
  }

  // A number of seconds in (0, largest].
  double seconds(std::string_view key, double largest) { return positive(required(key), key, largest, " seconds"); }

  // A number of seconds in (0, largest], or nothing when the key is absent.
  std::optional<double> optionalSeconds(std::string_view key, double largest) {
    const ordered_json* value = optional(key);
    // Only a missing key gives nullopt. A key that is present with the value null gets past this
    // test and is refused by `positive` as not a number.
    if (value == nullptr) return std::nullopt;
    return positive(*value, key, largest, " seconds");
  }

  // Frames per second in (0, kHighestFrameRate]; `fallback` when the key is absent.
  double framesPerSecond(std::string_view key, std::optional<double> fallback = std::nullopt) {
    const ordered_json* value = optional(key);
    // The fallback is returned without a range check, so the caller must pass one that is already
    // valid. Without a fallback the key is compulsory.
    if (value == nullptr && fallback) return *fallback;
    if (value == nullptr) fail("needs " + inQuotes(key));
    return positive(*value, key, kHighestFrameRate, " frames per second");
  }

  // A whole number in [1, largest].
  std::size_t count(std::string_view key, std::size_t largest) { return wholeNumber(key, 1, largest); }

  // A whole number in [lowest, largest]; `fallback` when the key is absent.
  std::size_t wholeNumber(std::string_view key, std::size_t lowest, std::size_t largest,
                          std::optional<std::size_t> fallback = std::nullopt) {
    const ordered_json* value = optional(key);
    if (value == nullptr && fallback) return *fallback;
    if (value == nullptr) fail("needs " + inQuotes(key));
    // Anything but a JSON integer becomes -1, which is below every possible `lowest`, so one range
    // check covers the wrong type too. 3.0 is stored as a floating-point number and is therefore
    // refused, while 3 is accepted.
    const double number = value->is_number_integer() ? value->get<double>() : -1;
    // The comparison is made in double, before any cast to an unsigned type. With a range of 1 to
    // 10, -2 stays -2 and is refused; cast first, it would wrap round to a huge count.
    if (!(number >= static_cast<double>(lowest) && number <= static_cast<double>(largest))) {
      fail(inQuotes(key) + " must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(largest));
    }
    return static_cast<std::size_t>(number);
  }

  // The limit counts bytes and not characters, so a text with multi-byte UTF-8 characters reaches
  // it sooner than its visible length suggests.
  std::string title(std::string_view key) {
    const ordered_json& value = required(key);
    if (!isTitle(value)) fail(inQuotes(key) + " must be a non-empty text of at most " + std::to_string(kLongestText) + " bytes");
    return value.get<std::string>();
  }

  // Unlike `title`, this accepts the empty text and returns it as a value, so "" and an absent key
  // stay different results.
  std::optional<std::string> optionalText(std::string_view key) {
    const ordered_json* value = optional(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string() || value->get_ref<const std::string&>().size() > kLongestText) {
      fail(inQuotes(key) + " must be a text of at most " + std::to_string(kLongestText) + " bytes");
    }
    return value->get<std::string>();
  }

  // One title, or a list of them.
  std::vector<std::string> titles(std::string_view key) {
    const ordered_json& value = required(key);
    // A bare text becomes a list of one. An empty or overlong text fails `isTitle`, goes on to
    // `titleList` and is refused there with the message about lists.
    if (isTitle(value)) return {value.get<std::string>()};
    return titleList(value, key);
  }

  // A bare text is refused here, in contrast to `titles`: the value has to be an array even for a
  // single entry.
  std::optional<std::vector<std::string>> optionalTitleList(std::string_view key) {
    const ordered_json* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return titleList(*value, key);
  }

  // A name of 1 to `longest` bytes.
  std::string name(std::string_view key, std::size_t longest) {
    const ordered_json& value = required(key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
        value.get_ref<const std::string&>().size() > longest) {
      fail(inQuotes(key) + " must be a non-empty text of at most " + std::to_string(longest) + " bytes");
    }
    return value.get<std::string>();
  }

  std::optional<std::string> optionalName(std::string_view key, std::size_t longest) {
    // The lookup only decides between absent and present; `name` then looks the key up again and
    // does all the checking.
    if (optional(key) == nullptr) return std::nullopt;
    return name(key, longest);
  }

  // Whether the key holds `second` rather than `first` (the default).
  bool either(std::string_view key, std::string_view first, std::string_view second) {
    const ordered_json* value = optional(key);
    // JSON values of another type compare unequal to a text, so a number or null falls through
    // both comparisons to the complaint. An absent key and an explicit `first` give the same
    // false, which lets the writers leave the default out.
    if (value == nullptr || *value == first) return false;
    if (*value == second) return true;
    fail(inQuotes(key) + " must be " + inQuotes(first) + " or " + inQuotes(second));
  }

  // The index of the key's text among `options`; `fallback` when the key is absent.
  std::size_t choice(std::string_view key, std::span<const std::string_view> options,
                     std::optional<std::size_t> fallback = std::nullopt) {
    const ordered_json* value = optional(key);
    if (value == nullptr && fallback) return *fallback;
    if (value == nullptr) fail("needs " + inQuotes(key));
    std::string listed;
    std::size_t index = 0;
    for (const std::string_view option : options) {
      // The type test has to come first, because `get_ref` throws the JSON library's own exception
      // when the value is not a string.
      if (value->is_string() && value->get_ref<const std::string&>() == option) return index;
      // The list of options grows while the search runs, so it is complete exactly when nothing
      // matched. For three options the separators are nothing, a comma and " or ", giving:
      // "application", "player" or "layer".
      listed += (index == 0 ? "" : index + 1 == options.size() ? " or " : ", ") + inQuotes(option);
      ++index;
    }
    fail(inQuotes(key) + " must be " + listed);
  }

  std::optional<bool> optionalBoolean(std::string_view key) {
    // `has` does not mark the key, but `boolean` does as soon as the key is present, and an absent
    // key needs no mark.
    if (!has(key)) return std::nullopt;
    return boolean(key);
  }

  // A number in [lowest, highest] of `unit`s; `fallback` when the key is absent.
  double numberWithin(std::string_view key, double lowest, double highest, std::string_view unit,
                      std::optional<double> fallback = std::nullopt) {
    const ordered_json* value = optional(key);
    // As in the other readers with a fallback, the fallback itself is not compared with the
    // bounds.
    if (value == nullptr && fallback) return *fallback;
    if (value == nullptr) fail("needs " + inQuotes(key));
    const double result = number(*value, key);
    // Both ends belong to the range. A caller that needs an open end has to add its own test, as
    // the reader of StartLocation does for 360 degrees.
    if (!(result >= lowest && result <= highest)) {
      // The bounds are printed as whole numbers, since `std::to_string` would show a double with
      // six decimals. A fractional bound would lose its fraction in the message, though not in the
      // check.
      fail(inQuotes(key) + " must be from " + std::to_string(static_cast<long>(lowest)) + " to " +
           std::to_string(static_cast<long>(highest)) + std::string(unit));
    }
    return result;
  }

  // A number in (0, largest] of `unit`s, or nothing when the key is absent.
  std::optional<double> optionalPositiveNumber(std::string_view key, double largest, std::string_view unit) {
    if (!has(key)) return std::nullopt;
    return positiveNumber(key, largest, unit);
  }

  // A place on Earth: [latitude, longitude] in degrees.
  std::pair<double, double> position(std::string_view key) {
    const ordered_json& value = required(key);
    // The type test guards the conversions after it. Both limits are included, so a longitude of
    // 180 passes and a latitude of 90.5 does not.
    const auto degrees = [](const ordered_json& part, double bound) {
      return part.is_number() && std::isfinite(part.get<double>()) && std::fabs(part.get<double>()) <= bound;
    };
    // The order of the tests matters: the elements are touched only once the value is known to be
    // an array of exactly two. Latitude comes first, so [100, 20] is refused although [20, 100] is
    // fine.
    if (!value.is_array() || value.size() != 2 || !degrees(value[0], 90) || !degrees(value[1], 180)) {
      fail(inQuotes(key) + " must be [latitude, longitude]: from -90 to 90 and from -180 to 180 degrees");
    }
    return {value[0].get<double>(), value[1].get<double>()};
  }

  // One text, or a list of 1 to `most` of them, each of 1 to kLongestText bytes.
  std::vector<std::string> texts(std::string_view key, std::size_t most) {
    const ordered_json& value = required(key);
    if (isTitle(value)) return {value.get<std::string>()};
    // One message serves both the list as a whole and a bad element in it, so the complaint does
    // not say which element was wrong.
    const std::string expected = inQuotes(key) + " must be a non-empty text, or a list of 1 to " + std::to_string(most) +
                                 " of them, of at most " + std::to_string(kLongestText) + " bytes each";
    if (!value.is_array() || value.empty() || value.size() > most) fail(expected);
    std::vector<std::string> found;
    for (const ordered_json& element : value) {
      if (!isTitle(element)) fail(expected);
      found.push_back(element.get<std::string>());
    }
    return found;
  }

  // One text, or a list of 0 to `most` of them, each of 1 to kLongestText bytes; nothing when the
  // key is absent.
  std::optional<std::vector<std::string>> optionalTextList(std::string_view key, std::size_t most) {
    // An empty list is a valid result here and differs from nullopt. The reader of
    // UpdateWarningView depends on that to tell an emptied list from one that is not mentioned.
    const ordered_json* value = optional(key);
    if (value == nullptr) return std::nullopt;
    if (isTitle(*value)) return std::vector<std::string>{value->get<std::string>()};
    const std::string expected = inQuotes(key) + " must be a non-empty text, or a list of 0 to " + std::to_string(most) +
                                 " of them, of at most " + std::to_string(kLongestText) + " bytes each";
    if (!value->is_array() || value->size() > most) fail(expected);
    std::vector<std::string> found;
    for (const ordered_json& element : *value) {
      if (!isTitle(element)) fail(expected);
      found.push_back(element.get<std::string>());
    }
    return found;
  }

  // The fields of the object under `key`, read with the same checks; every complaint names the
  // step and the key. Nothing when the key is absent.
  std::optional<StepFields> optionalObject(std::string_view key) {
    const ordered_json* value = optional(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_object()) fail(inQuotes(key) + " must be an object");
    // The nested reader starts with an empty set of read keys. The outer `refuseUnknownKeys` sees
    // only that `key` was read and not what is inside, so the caller must also call
    // `refuseUnknownKeys` on the returned reader.
    return StepFields(*value, where_ + ": " + inQuotes(key));
  }

  // The value as it stands, null when absent.
  ordered_json any(std::string_view key) {
    const ordered_json* value = optional(key);
    // An explicit null and an absent key cannot be told apart in the result, although both count
    // as read.
    return value == nullptr ? ordered_json() : *value;
  }

  // A pure test that leaves the key unmarked. A reader that only asks `has` and never reads the
  // value would see the key refused later as unknown.
  bool has(std::string_view key) const { return object_.contains(key); }

  // A number in (0, largest] of `unit`s.
  double positiveNumber(std::string_view key, double largest, std::string_view unit) {
    return positive(required(key), key, largest, unit);
  }

  // Refuses the keys that no reader asked for.
  void refuseUnknownKeys() const {
    // Useful only after the reader of the kind has run, since the set of read keys is complete
    // only then. The keys are visited in the order they stand in the object, and the first unknown
    // one ends the step with an exception.
    for (const auto& [key, value] : object_.items()) {
      if (!read_.contains(key)) fail("unknown key " + inQuotes(key));
    }
  }

 private:
  // Never complains itself, so that callers can try a bare text first and a list afterwards.
  static bool isTitle(const ordered_json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return !text.empty() && text.size() <= kLongestText;
  }

  // The one place where fields are looked up and marked together. Marking an absent key does no
  // harm, because `refuseUnknownKeys` walks the keys of the object and not the set. The pointer
  // leads into the caller's JSON and lives no longer than it does.
  const ordered_json* optional(std::string_view key) {
    markRead(key);
    const auto found = object_.find(key);
    return found == object_.end() ? nullptr : &*found;
  }

  const ordered_json& required(std::string_view key) {
    const ordered_json* value = optional(key);
    if (value == nullptr) fail("needs " + inQuotes(key));
    return *value;
  }

  // Works on a value already looked up and does not mark the key. Zero is refused and `largest` is
  // accepted: with a largest of 60, 60 passes and 60.5 fails.
  double positive(const ordered_json& value, std::string_view key, double largest, std::string_view unit) const {
    const double result = number(value, key);
    if (!(result > 0 && result <= largest)) {
      fail(inQuotes(key) + " must be more than 0 and at most " + std::to_string(static_cast<long>(largest)) +
           std::string(unit));
    }
    return result;
  }

  // Accepts integers and floating-point numbers alike, but not numbers written as text. The
  // finiteness test matters for JSON built in code, where a number can hold infinity or NaN.
  double number(const ordered_json& value, std::string_view key) const {
    if (!value.is_number()) fail(inQuotes(key) + " must be a number");
    const double number = value.get<double>();
    if (!std::isfinite(number)) fail(inQuotes(key) + " must be finite");
    return number;
  }

  // Shared by `titles` and `optionalTitleList`, which have marked the key by the time they call
  // it. An empty list is refused.
  std::vector<std::string> titleList(const ordered_json& value, std::string_view key) const {
    const std::string expected = inQuotes(key) + " must be a list of 1 to " + std::to_string(kMostTitles) +
                                 " non-empty texts of at most " + std::to_string(kLongestText) + " bytes";
    if (!value.is_array() || value.empty() || value.size() > kMostTitles) fail(expected);
    std::vector<std::string> titles;
    for (const ordered_json& element : value) {
      if (!isTitle(element)) fail(expected);
      titles.push_back(element.get<std::string>());
    }
    return titles;
  }

  // Not owned. For a nested reader it refers to a part of the same JSON tree, so it stays valid as
  // long as the whole step does.
  const ordered_json& object_;
  std::string where_;
  // Holds copies of the keys, so the views passed to the readers need not outlive the call.
  std::set<std::string, std::less<>> read_;
};

// Readers, one per kind.
BecomeActive read(StepFields&, std::type_identity<BecomeActive>) { return {}; }
// The second parameter carries no data; it only lets `readKind` select the overload for a kind. A
// reader with an empty body marks no keys, so a step of such a kind is refused if it has fields
// beyond "at" and the actor.
ResignActive read(StepFields&, std::type_identity<ResignActive>) { return {}; }
EnterBackground read(StepFields&, std::type_identity<EnterBackground>) { return {}; }
SetProtectedData read(StepFields& fields, std::type_identity<SetProtectedData>) { return {fields.boolean("available")}; }
SleepDevice read(StepFields& fields, std::type_identity<SleepDevice>) { return {fields.seconds("seconds", kLongestWait)}; }
SetNetwork read(StepFields& fields, std::type_identity<SetNetwork>) { return {fields.boolean("available")}; }
TurnHostile read(StepFields&, std::type_identity<TurnHostile>) { return {}; }
StartPictureInPicture read(StepFields&, std::type_identity<StartPictureInPicture>) { return {}; }
StopPictureInPicture read(StepFields&, std::type_identity<StopPictureInPicture>) { return {}; }
// Starting has a default rate, whereas ChangeFrameRate below passes no fallback and so requires
// "fps".
StartFrames read(StepFields& fields, std::type_identity<StartFrames>) {
  return {fields.framesPerSecond("fps", kDefaultFrameRate)};
}
ChangeFrameRate read(StepFields& fields, std::type_identity<ChangeFrameRate>) { return {fields.framesPerSecond("fps")}; }
StopFrames read(StepFields&, std::type_identity<StopFrames>) { return {}; }
PushFrameBurst read(StepFields& fields, std::type_identity<PushFrameBurst>) {
  const std::size_t count = fields.count("count", kLargestFrameBurst);
  // `count` would refuse an absent key, hence the test with `has` first. The default of 1 must
  // match the value that the writer leaves out.
  return {count, fields.has("threads") ? fields.count("threads", kMostBurstThreads) : 1};
}
ReplaceManager read(StepFields&, std::type_identity<ReplaceManager>) { return {}; }
ReplaceLayer read(StepFields&, std::type_identity<ReplaceLayer>) { return {}; }
StartPreviewFrames read(StepFields& fields, std::type_identity<StartPreviewFrames>) {
  return {fields.framesPerSecond("fps", kDefaultFrameRate)};
}
StopPreviewFrames read(StepFields&, std::type_identity<StopPreviewFrames>) { return {}; }
SendOnChannel read(StepFields& fields, std::type_identity<SendOnChannel>) {
  SendOnChannel send;
  send.channel = fields.name("channel", kLongestChannelName);
  send.method = fields.optionalName("method", kLongestText);
  send.fromDart = fields.either("from", "native", "dart");
  send.fromWorkerThread = fields.either("thread", "main", "worker");
  // Each of the two fields is valid by itself; only the combination is refused, so the test has to
  // wait until both have been read.
  if (send.fromDart && send.fromWorkerThread) fields.fail("Dart sends on the main thread only");
  send.payload = fields.any("payload");
  // The payload has been accepted as any JSON up to here. This check comes before the raw test
  // below, which therefore only sees payloads that passed it.
  if (auto problem = payload::problemWith(send.payload, kDeepestPayload, kLargestRawMessage)) fields.fail(*problem);
  if (payload::isRaw(send.payload) && (send.method || send.fromDart)) {
    fields.fail("a raw message is a basic message from the native side: no \"method\", not from \"dart\"");
  }
  // Either key on its own is enough to enter, and then both readers demand their key. A step with
  // "rate" but no "seconds" is therefore refused instead of being sent once.
  if (fields.has("rate") || fields.has("seconds")) {
    send.repeat = SendOnChannel::Repeat{fields.positiveNumber("rate", kHighestMessageRate, " per second"),
                                        fields.seconds("seconds", kLongestWait)};
  }
  // Without the key, `cycle` stays as SendOnChannel initialises it, and the writer leaves out an
  // empty one.
  if (fields.has("cycle")) send.cycle = fields.count("cycle", kLongestCycle);
  return send;
}

SetChannelHandler read(StepFields& fields, std::type_identity<SetChannelHandler>) {
  auto channel = fields.name("channel", kLongestChannelName);
  return {std::move(channel), fields.boolean("installed")};
}

LockPhone read(StepFields& fields, std::type_identity<LockPhone>) { return {fields.optionalSeconds("sleep", kLongestWait)}; }
UnlockPhone read(StepFields&, std::type_identity<UnlockPhone>) { return {}; }
BlankScreen read(StepFields& fields, std::type_identity<BlankScreen>) {
  return {fields.optionalSeconds("sleep", kLongestWait)};
}
WakeScreen read(StepFields&, std::type_identity<WakeScreen>) { return {}; }
StartLocation read(StepFields& fields, std::type_identity<StartLocation>) {
  StartLocation start;
  // `position` returns latitude first, so the order inside the tie must be the same.
  std::tie(start.latitude, start.longitude) = fields.position("position");
  start.metresPerSecond = fields.numberWithin("speed", 0, kHighestSpeed, " metres per second", 0.0);
  start.courseDegrees = fields.numberWithin("course", 0, 360, " degrees", 0.0);
  // `numberWithin` includes its upper end, so the full turn is excluded here: 359.5 passes, and
  // 360 has to be written as 0.
  if (start.courseDegrees == 360) fields.fail("\"course\" must be less than 360 degrees");
  // The fallbacks for speed, course, rate and fixes are repeated in the writer as the values it
  // omits. Changing one of them here alone would change what a written step means when it is read
  // again.
  start.deliveriesPerSecond = fields.optionalPositiveNumber("rate", kHighestLocationRate, " per second").value_or(1.0);
  start.fixesPerDelivery = fields.has("fixes") ? fields.count("fixes", kMostFixesPerDelivery) : 1;
  // Kept as optionals so that an explicit false stays distinct from no setting at all.
  start.backgroundAllowed = fields.optionalBoolean("background");
  start.pausesAutomatically = fields.optionalBoolean("pauses");
  return start;
}

StopLocation read(StepFields&, std::type_identity<StopLocation>) { return {}; }

// The names of an action's choices, in the order of its enumeration.
constexpr std::array<std::string_view, 3> kLocationDelegates = {"engine", "subclass", "released"};
// The position in the array is cast to the enumeration when reading and back when writing.
// Reordering the names, or adding an enumerator in the middle without its name, would silently
// swap meanings.
constexpr std::array<std::string_view, 3> kSleepTargets = {"application", "player", "layer"};
constexpr std::array<std::string_view, 3> kImageSources = {"asset", "bundle-asset", "file"};

// The reverse of `choice`. The index is not checked, so the value must be an enumerator that has a
// name in the array.
template <class Enum>
std::string_view nameOf(Enum value, std::span<const std::string_view> names) {
  return names[static_cast<std::size_t>(value)];
}

ChangeLocationDelegate read(StepFields& fields, std::type_identity<ChangeLocationDelegate>) {
  return {static_cast<ChangeLocationDelegate::Delegate>(fields.choice("delegate", kLocationDelegates))};
}

SetDisplaySleep read(StepFields& fields, std::type_identity<SetDisplaySleep>) {
  const auto target = static_cast<SetDisplaySleep::Target>(fields.choice("target", kSleepTargets));
  return {target, fields.boolean("value")};
}

MakeImages read(StepFields& fields, std::type_identity<MakeImages>) {
  MakeImages images;
  images.names = fields.texts("names", kMostImageNames);
  images.source = static_cast<MakeImages::Source>(fields.choice("source", kImageSources, 0));
  // The names must be read before this line because their number is the default count: three names
  // without "count" make 3. An explicit count may be lower or higher than the number of names.
  images.count = fields.has("count") ? fields.count("count", kLargestImageBatch) : images.names.size();
  images.perSecond = fields.optionalPositiveNumber("rate", kHighestImageRate, " per second");
  return images;
}

// The content of a warning view or of one of its parts; true when it names an icon.
bool readWarningContent(StepFields& fields, WarningViewContent& content) {
  // An absent key and an empty list end up as the same empty vector, which the writer then omits.
  content.labels = fields.optionalTextList("labels", kMostWarningLabels).value_or(std::vector<std::string>{});
  content.icons = fields.optionalTextList("icons", kMostWarningIcons).value_or(std::vector<std::string>{});
  return !content.icons.empty();
}

// Reads a nested part with a StepFields of its own. `alpha` is written only when the part is
// present; otherwise the caller's value stays untouched.
std::optional<WarningViewContent> readWarningPart(StepFields& fields, std::string_view key, double* alpha = nullptr) {
  std::optional<StepFields> part = fields.optionalObject(key);
  if (!part) return std::nullopt;
  WarningViewContent content;
  readWarningContent(*part, content);
  // With a null pointer the key is never read, so "alpha" inside "hiddenPart" is refused as
  // unknown.
  if (alpha != nullptr) *alpha = part->numberWithin("alpha", 0, 1, "", kFadedPartAlpha);
  // Needed here because the nested reader ends with this function, and the check in `stepFromJson`
  // covers only the keys of the step itself.
  part->refuseUnknownKeys();
  return content;
}

bool namesAnIcon(const std::optional<WarningViewContent>& part) { return part && !part->icons.empty(); }

// Has to be called after the icons have been read, since the caller passes in whether there are
// any. A source without icons is refused rather than ignored; an absent one selects index 0,
// "asset".
MakeImages::Source readIconSource(StepFields& fields, bool hasIcons) {
  if (fields.has("source") && !hasIcons) fields.fail("\"source\" says where icons come from: the step names none");
  return static_cast<MakeImages::Source>(fields.choice("source", kImageSources, 0));
}

// Zero is allowed and is also the result for an absent key, so a caller that must tell the two
// apart has to ask `has` first.
double readLayoutRate(StepFields& fields) {
  return fields.numberWithin("layoutRate", 0, kHighestLayoutRate, " layouts per second", 0.0);
}

ShowWarningView read(StepFields& fields, std::type_identity<ShowWarningView>) {
  ShowWarningView show;
  show.view = fields.name("view", kLongestWarningViewName);
  show.count = fields.wholeNumber("count", 1, kMostWarningViewsAlike, 1);
  const bool shownIcons = readWarningContent(fields, show.content);
  show.hiddenPart = readWarningPart(fields, "hiddenPart");
  show.fadedPart = readWarningPart(fields, "fadedPart", &show.fadedAlpha);
  // One source applies to the whole step, so an icon in the view itself or in either part is
  // enough to justify "source".
  show.iconSource = readIconSource(fields, shownIcons || namesAnIcon(show.hiddenPart) || namesAnIcon(show.fadedPart));
  show.extraViews = fields.wholeNumber("extraViews", 0, kMostExtraViews, 0);
  show.inWindow = fields.optionalBoolean("inWindow").value_or(true);
  show.hidden = fields.optionalBoolean("hidden").value_or(false);
  show.layoutsPerSecond = readLayoutRate(fields);
  show.slow = fields.optionalBoolean("slow").value_or(false);
  return show;
}

UpdateWarningView read(StepFields& fields, std::type_identity<UpdateWarningView>) {
  UpdateWarningView update;
  update.view = fields.name("view", kLongestWarningViewName);
  update.labels = fields.optionalTextList("labels", kMostWarningLabels);
  update.icons = fields.optionalTextList("icons", kMostWarningIcons);
  // An empty list of icons counts as none, so "source" beside "icons": [] is refused.
  update.iconSource = readIconSource(fields, update.icons && !update.icons->empty());
  update.inWindow = fields.optionalBoolean("inWindow");
  update.hidden = fields.optionalBoolean("hidden");
  // Guarded because `readLayoutRate` turns an absent key into 0, which would read as a request to
  // set the rate to zero.
  if (fields.has("layoutRate")) update.layoutsPerSecond = readLayoutRate(fields);
  // Refuses an update that changes nothing. Lists that are present but empty count as changes, and
  // so does an explicit false. "source" needs no mention, since it cannot stand without icons.
  if (!update.labels && !update.icons && !update.inWindow && !update.hidden && !update.layoutsPerSecond) {
    fields.fail("needs at least one of \"labels\", \"icons\", \"inWindow\", \"hidden\" and \"layoutRate\"");
  }
  return update;
}

HideWarningView read(StepFields& fields, std::type_identity<HideWarningView>) {
  return {fields.name("view", kLongestWarningViewName)};
}

TapButton read(StepFields& fields, std::type_identity<TapButton>) { return {fields.titles("button")}; }
ChooseAlertAction read(StepFields& fields, std::type_identity<ChooseAlertAction>) { return {fields.title("action")}; }

ExpectAlert read(StepFields& fields, std::type_identity<ExpectAlert>) {
  ExpectAlert expect{fields.optionalText("title"), fields.optionalText("message"), fields.optionalText("messagePrefix"),
                     fields.optionalTitleList("actions")};
  // An empty text is still an expectation: "message": "" passes this test, while leaving out all
  // four fields does not.
  if (!expect.title && !expect.message && !expect.messagePrefix && !expect.actions) {
    fields.fail("needs at least one of \"title\", \"message\", \"messagePrefix\" and \"actions\"");
  }
  return expect;
}

WaitForButton read(StepFields& fields, std::type_identity<WaitForButton>) {
  auto titles = fields.titles("button");
  return {std::move(titles), fields.seconds("within", kLongestWait)};
}

// Writers, one per kind: the fields beside "at" and the actor.
void write(const BecomeActive&, ordered_json&) {}
// Writers mirror the readers: a field equal to the reader's fallback is generally left out, so
// that it comes back unchanged on the next read. Kinds without fields write nothing.
void write(const ResignActive&, ordered_json&) {}
void write(const EnterBackground&, ordered_json&) {}
void write(const SetProtectedData& action, ordered_json& step) { step["available"] = action.available; }
void write(const SleepDevice& action, ordered_json& step) { step["seconds"] = action.seconds; }
void write(const SetNetwork& action, ordered_json& step) { step["available"] = action.available; }
void write(const TurnHostile&, ordered_json&) {}
void write(const StartPictureInPicture&, ordered_json&) {}
void write(const StopPictureInPicture&, ordered_json&) {}
void write(const StartFrames& action, ordered_json& step) { step["fps"] = action.framesPerSecond; }
void write(const ChangeFrameRate& action, ordered_json& step) { step["fps"] = action.framesPerSecond; }
void write(const StopFrames&, ordered_json&) {}
void write(const PushFrameBurst& action, ordered_json& step) {
  step["count"] = action.count;
  if (action.threads != 1) step["threads"] = action.threads;
}
void write(const ReplaceManager&, ordered_json&) {}
void write(const ReplaceLayer&, ordered_json&) {}
void write(const StartPreviewFrames& action, ordered_json& step) { step["fps"] = action.framesPerSecond; }
void write(const StopPreviewFrames&, ordered_json&) {}

void write(const SendOnChannel& action, ordered_json& step) {
  step["channel"] = action.channel;
  if (action.method) step["method"] = *action.method;
  if (action.fromDart) step["from"] = "dart";
  if (action.fromWorkerThread) step["thread"] = "worker";
  // A null payload is omitted because `any` gives null for an absent key, so nothing is lost.
  if (!action.payload.is_null()) step["payload"] = action.payload;
  if (action.repeat) {
    // Both halves are written together, as the reader refuses one without the other.
    step["rate"] = action.repeat->perSecond;
    step["seconds"] = action.repeat->seconds;
  }
  if (action.cycle) step["cycle"] = *action.cycle;
}

void write(const SetChannelHandler& action, ordered_json& step) {
  step["channel"] = action.channel;
  step["installed"] = action.installed;
}
// No value means no key: writing a number here for an empty optional would turn an unspecified
// sleep into a specified one.
void writeSleep(const std::optional<double>& seconds, ordered_json& step) {
  if (seconds) step["sleep"] = *seconds;
}
void write(const LockPhone& action, ordered_json& step) { writeSleep(action.sleepSeconds, step); }
void write(const UnlockPhone&, ordered_json&) {}
void write(const BlankScreen& action, ordered_json& step) { writeSleep(action.sleepSeconds, step); }
void write(const WakeScreen&, ordered_json&) {}

void write(const StartLocation& action, ordered_json& step) {
  // Two numbers in braces become a JSON array, in the order latitude, longitude that `position`
  // expects.
  step["position"] = {action.latitude, action.longitude};
  if (action.metresPerSecond != 0) step["speed"] = action.metresPerSecond;
  if (action.courseDegrees != 0) step["course"] = action.courseDegrees;
  if (action.deliveriesPerSecond != 1) step["rate"] = action.deliveriesPerSecond;
  if (action.fixesPerDelivery != 1) step["fixes"] = action.fixesPerDelivery;
  // Tests whether a value is set and not whether it is true, so an explicit false is written as
  // well.
  if (action.backgroundAllowed) step["background"] = *action.backgroundAllowed;
  if (action.pausesAutomatically) step["pauses"] = *action.pausesAutomatically;
}
void write(const StopLocation&, ordered_json&) {}
void write(const ChangeLocationDelegate& action, ordered_json& step) {
  step["delegate"] = nameOf(action.delegate, kLocationDelegates);
}
void write(const SetDisplaySleep& action, ordered_json& step) {
  step["target"] = nameOf(action.target, kSleepTargets);
  step["value"] = action.value;
}

// A single entry is written as a bare text and several as a list. The readers of these fields
// accept both forms and give the same vector.
ordered_json titlesJson(const std::vector<std::string>& titles) {
  return titles.size() == 1 ? ordered_json(titles.front()) : ordered_json(titles);
}

void write(const MakeImages& action, ordered_json& step) {
  step["names"] = titlesJson(action.names);
  if (action.source != MakeImages::Source::Asset) step["source"] = nameOf(action.source, kImageSources);
  // Omitted when it equals the number of names, which is the reader's default: two names with a
  // count of 2 need no "count", a count of 5 does.
  if (action.count != action.names.size()) step["count"] = action.count;
  if (action.perSecond) step["rate"] = *action.perSecond;
}

// Labels and icons are written as lists even when there is only one, a form the reader accepts
// too.
void writeWarningContent(const WarningViewContent& content, ordered_json& object) {
  if (!content.labels.empty()) object["labels"] = content.labels;
  if (!content.icons.empty()) object["icons"] = content.icons;
}

void writeIconSource(MakeImages::Source source, ordered_json& step) {
  if (source != MakeImages::Source::Asset) step["source"] = nameOf(source, kImageSources);
}

void write(const ShowWarningView& action, ordered_json& step) {
  step["view"] = action.view;
  if (action.count != 1) step["count"] = action.count;
  writeWarningContent(action.content, step);
  writeIconSource(action.iconSource, step);
  // The empty object is assigned first, so a part without labels or icons is still written as {}
  // and is present again when read. The assignment returns a reference to the new member, which is
  // then filled in place.
  if (action.hiddenPart) writeWarningContent(*action.hiddenPart, step["hiddenPart"] = ordered_json::object());
  if (action.fadedPart) {
    // This reference points into `step`, whose ordered members are kept in a vector. Adding
    // another key to `step` could move them, so the part must be finished before the next field is
    // written.
    ordered_json& part = step["fadedPart"] = ordered_json::object();
    writeWarningContent(*action.fadedPart, part);
    // The default alpha is omitted, and the reader puts the same constant back.
    if (action.fadedAlpha != kFadedPartAlpha) part["alpha"] = action.fadedAlpha;
  }
  if (action.extraViews != 0) step["extraViews"] = action.extraViews;
  if (!action.inWindow) step["inWindow"] = false;
  if (action.hidden) step["hidden"] = true;
  if (action.layoutsPerSecond != 0) step["layoutRate"] = action.layoutsPerSecond;
  if (action.slow) step["slow"] = true;
}

void write(const UpdateWarningView& action, ordered_json& step) {
  step["view"] = action.view;
  // Empty lists are written here, unlike in `writeWarningContent`: in an update they mean
  // something other than an absent key.
  if (action.labels) step["labels"] = *action.labels;
  if (action.icons) step["icons"] = *action.icons;
  writeIconSource(action.iconSource, step);
  if (action.inWindow) step["inWindow"] = *action.inWindow;
  if (action.hidden) step["hidden"] = *action.hidden;
  if (action.layoutsPerSecond) step["layoutRate"] = *action.layoutsPerSecond;
}

void write(const HideWarningView& action, ordered_json& step) { step["view"] = action.view; }

void write(const TapButton& action, ordered_json& step) { step["button"] = titlesJson(action.titles); }
void write(const ChooseAlertAction& action, ordered_json& step) { step["action"] = action.title; }

void write(const ExpectAlert& action, ordered_json& step) {
  if (action.title) step["title"] = *action.title;
  if (action.message) step["message"] = *action.message;
  if (action.messagePrefix) step["messagePrefix"] = *action.messagePrefix;
  if (action.actions) step["actions"] = *action.actions;
}

void write(const WaitForButton& action, ordered_json& step) {
  step["button"] = titlesJson(action.titles);
  step["within"] = action.withinSeconds;
}

// The kind of action that `actor` and `name` select, read from the fields; nullopt for none.
template <std::size_t... Kinds>
std::optional<Action> readKind(std::string_view actor, std::string_view name, StepFields& fields,
                               std::index_sequence<Kinds...>) {
  // Stays empty until a kind matches, and is returned empty when none does. `stepFromJson` turns
  // that into the complaint about an unknown action.
  std::optional<Action> action;
  const auto tryKind = [&]<class Kind>(std::type_identity<Kind> kind) {
    // The lambda is called for each alternative of Action in turn. Once one has matched, the first
    // test makes the remaining calls return at once, so at most one reader runs.
    if (action || Kind::kActor != actor || Kind::kName != name) return;
    // The tag picks the overload of `read` at compile time, so an alternative added to Action
    // without a reader does not compile.
    action.emplace(read(fields, kind));
  };
  (tryKind(std::type_identity<std::variant_alternative_t<Kinds, Action>>{}), ...);
  return action;
}

// Takes the step directly instead of a StepFields, because the time is checked before the actor
// and the action are known. The caller therefore marks "at" as read itself.
double stepTime(const ordered_json& step, const std::string& where) {
  const auto at = step.find("at");
  if (at == step.end() || !at->is_number()) throw InvalidDrive(where + ": needs \"at\", a number of seconds");
  const double seconds = at->get<double>();
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // Zero and kLatestStep themselves are allowed.
  if (!(seconds >= 0 && seconds <= kLatestStep)) {
    throw InvalidDrive(where + ": \"at\" must be from 0 to " + std::to_string(static_cast<long>(kLatestStep)) + " seconds");
  }
  return seconds;
}

}  // namespace

Step stepFromJson(const ordered_json& value, std::size_t index) {
  const std::string where = "steps[" + std::to_string(index) + "]";
  if (!value.is_object()) throw InvalidDrive(where + ": a step must be an object");
  const double at = stepTime(value, where);

  const bool byHost = value.contains(kHostActor);
  const bool byTester = value.contains(kTesterActor);
  // The two flags are equal both when neither key is present and when both are, so one comparison
  // refuses both cases.
  if (byHost == byTester) throw InvalidDrive(where + ": needs exactly one of \"host\" and \"tester\"");
  const std::string_view actor = byHost ? kHostActor : kTesterActor;
  const ordered_json& name = value.at(actor);
  if (!name.is_string()) throw InvalidDrive(where + ": " + inQuotes(actor) + " must name an action");

  // From here on messages carry the actor and the action's name as well as the index, which is why
  // the name is checked to be a string beforehand.
  StepFields fields(value, where + " (" + std::string(actor) + ' ' + inQuotes(name.get<std::string>()) + ')');
  // These two keys were read without `fields`. Left unmarked, they would make `refuseUnknownKeys`
  // reject every step.
  fields.markRead("at");
  fields.markRead(actor);
  std::optional<Action> action =
      readKind(actor, name.get<std::string>(), fields, std::make_index_sequence<std::variant_size_v<Action>>{});
  // Must come before the check for unknown keys: with no reader run, a misspelt action would
  // otherwise be reported as an unknown key among its fields.
  if (!action) fields.fail("no such " + std::string(actor) + " action");
  fields.refuseUnknownKeys();
  return Step{at, std::move(*action)};
}

ordered_json stepToJson(const Step& step) {
  // The inner pair starts with a text, so the library builds an object with one member, not an
  // array. The keys keep the order in which they are added: "at", the actor, then the fields of
  // the kind.
  ordered_json json{{"at", step.at}};
  std::visit(
      [&json]<class Kind>(const Kind& action) {
        // The actor is the key and the action's name its value, the same pair that `stepFromJson`
        // looks up and `readKind` compares.
        json[Kind::kActor] = Kind::kName;
        write(action, json);
      },
      step.action);
  return json;
}

}  // namespace orn::host
