// A drive file as a whole: its envelope around the steps.

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "drive/drive.h"
#include "drive/drive_json.h"
#include "platform/json/parse.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;

// clockOf reads and writeDrive writes these same two texts, so a written drive reads back with its
// clock unchanged.
constexpr std::string_view kVirtualClock = "virtual";
constexpr std::string_view kRealClock = "real";

// The type test has to come first: get_ref throws the JSON library's own exception on a value that
// is not a string, and that is not an InvalidDrive. A number or null simply counts as unequal.
bool isText(const ordered_json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// A missing clock means the virtual one, but a clock that is present with another text or type,
// null included, is refused.
DriveClock clockOf(const ordered_json& file) {
  const auto clock = file.find("clock");
  if (clock == file.end() || isText(*clock, kVirtualClock)) return DriveClock::Virtual;
  if (isText(*clock, kRealClock)) return DriveClock::Real;
  throw InvalidDrive("\"clock\" must be \"virtual\" or \"real\"");
}

// Refusing unknown keys keeps a misspelt "clock" from passing as a missing one and silently
// choosing the virtual clock. The caller must have checked that the file is an object.
void checkEnvelope(const ordered_json& file) {
  for (const auto& [key, value] : file.items()) {
    if (key != "format" && key != "clock" && key != "steps") throw InvalidDrive("unknown key \"" + key + '"');
  }
  const auto format = file.find("format");
  if (format == file.end() || !isText(*format, kDriveFormat)) {
    throw InvalidDrive("\"format\" must be \"" + std::string(kDriveFormat) + '"');
  }
  const auto steps = file.find("steps");
  if (steps == file.end() || !steps->is_array()) throw InvalidDrive("\"steps\" must be a list");
  if (steps->size() > kMostSteps) throw InvalidDrive("more than " + std::to_string(kMostSteps) + " steps");
}

// A sleepSeconds of 0 still counts as a sleep, because only its presence is tested.
bool sleepsTheDevice(const Action& action) {
  if (const auto* lock = std::get_if<LockPhone>(&action)) return lock->sleepSeconds.has_value();
  if (const auto* blank = std::get_if<BlankScreen>(&action)) return blank->sleepSeconds.has_value();
  return std::holds_alternative<SleepDevice>(action);
}

// What the steps may not do on the drive's clock, or in their order.
void checkTimeline(const Drive& drive) {
  for (std::size_t index = 0; index < drive.steps.size(); ++index) {
    const Step& step = drive.steps[index];
    const std::string where = "steps[" + std::to_string(index) + "]";
    // Equal times are allowed: 1, 1, 2 passes, while 2, 1 fails at steps[1].
    if (index > 0 && step.at < drive.steps[index - 1].at) {
      throw InvalidDrive(where + ": \"at\" is earlier than the step before it");
    }
    if (drive.clock == DriveClock::Real && sleepsTheDevice(step.action)) {
      throw InvalidDrive(where + ": only a drive on the virtual clock can put the device to sleep");
    }
  }
}

}  // namespace

Drive parseDrive(std::string_view text) {
  if (text.size() > kLargestDriveFile) {
    throw InvalidDrive("larger than " + std::to_string(kLargestDriveFile) + " bytes");
  }
  const std::optional<ordered_json> file = json::parseStrict(text);
  if (!file) throw InvalidDrive(json::whyNotStrictJson(text));
  if (!file->is_object()) throw InvalidDrive("a drive must be a JSON object");
  checkEnvelope(*file);

  Drive drive{clockOf(*file), {}};
  // Cannot throw for a missing key, because checkEnvelope has already found the list.
  const ordered_json& steps = file->at("steps");
  for (std::size_t index = 0; index < steps.size(); ++index) drive.steps.push_back(stepFromJson(steps[index], index));
  checkTimeline(drive);
  return drive;
}

Drive loadDrive(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InvalidDrive("cannot open " + path.string());
  // One byte more than the limit is enough for parseDrive to see that a file is too large, without
  // reading the rest of it.
  std::string text(kLargestDriveFile + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the fail and end-of-file bits, which is the normal case,
  // so only bad() counts as an error.
  if (file.bad()) throw InvalidDrive("cannot read " + path.string());
  // Cuts off the unused zero bytes, which would otherwise be parsed as part of the JSON.
  text.resize(static_cast<std::size_t>(file.gcount()));
  return parseDrive(text);
}

std::string writeDrive(const Drive& drive) {
  ordered_json steps = ordered_json::array();
  for (const Step& step : drive.steps) steps.push_back(stepToJson(step));
  const ordered_json file{{"format", kDriveFormat},
                          {"clock", drive.clock == DriveClock::Real ? kRealClock : kVirtualClock},
                          {"steps", std::move(steps)}};
  // The replace handler puts a replacement character where a text is not valid UTF-8; the default
  // handler would make dump throw.
  return file.dump(2, ' ', false, ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace orn::host
