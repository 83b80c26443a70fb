#pragma once
// What a drive tells about the report it delivered, read from the report itself.

#include <optional>
#include <string>

namespace orn::tools {

// Three lines, each ending in a line break: "Summary: " (samples, events, stop reason, top-level
// keys, the frames the probe counted and sampled), "Channels: " (the channel coverage) and
// "Timeline: " (runtime evidence by kind, and the warning-view scanner's work). A count the report
// does not hold shows as "?". Nullopt when the report is not a JSON object.
std::optional<std::string> reportSummaryLines(const std::string& report);

}  // namespace orn::tools
