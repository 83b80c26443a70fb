/*
 * Writes events as single-line JSON texts stamped with a time, and checks such lines when they are
 * read back.
 */
#include "drive/host_output.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/json/parse.h"
#include "platform/json/serialize.h"

namespace orn::host {

HostOutput::HostOutput(std::ostream& stream, std::function<double()> secondsSinceLaunch)
    : stream_(stream), secondsSinceLaunch_(std::move(secondsSinceLaunch)) {}

void HostOutput::emit(std::string_view event, const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json line{{"t", secondsSinceLaunch_()}, {"event", event}};
  // Assigned by key, so a field named "t" or "event" replaces the value set above and keeps its
  // place.
  for (const auto& [key, value] : fields.items()) line[key] = value;
  stream_ << json::dumpCompact(line) << '\n' << std::flush;
}

std::optional<nlohmann::ordered_json> parseHostLine(std::string_view line) {
  std::optional<nlohmann::ordered_json> parsed = json::parseStrict(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto time = parsed->find("t");
  const auto event = parsed->find("event");
  // The comparison with end() comes before each dereference, as a missing key has no value to
  // test.
  if (time == parsed->end() || !time->is_number() || event == parsed->end() || !event->is_string()) return std::nullopt;
  return parsed;
}

}  // namespace orn::host
