#pragma once
// Where reports go and with which code: the build settings, unless the environment of the process
// the probe is injected into, or a tool, points uploads elsewhere.

#include <cstddef>
#include <optional>
#include <string>

namespace orn::upload {

// No upload code comes near this; a longer code file is not read further.
inline constexpr std::size_t kLargestUploadCodeFile = 4096;

}  // namespace orn::upload

struct ORNUploadSettings {
  std::string endpoint;     // an https URL; anything else makes send() show the configuration text
  std::string uploadCode;   // a secret: never printed, logged or put in a report
  std::string extraCaFile;  // PEM trusted besides the system store; empty for none
};

// The settings an attempt starts with, read afresh for every attempt: the override, when a tool or
// test has set one; otherwise the build settings, changed by the environment:
// - ORRINDEL_UPLOAD_CODE_FILE, the path of a file holding the code (the code itself never travels
//   in the environment or on a command line, where other processes can read it), replaces the
//   build's code. A code file that cannot be read, or is larger than kLargestUploadCodeFile,
//   gives an empty, invalid code.
// - ORRINDEL_REPORT_ENDPOINT replaces the build's endpoint only together with a code file: the
//   build's code is never sent to another host. Alone it is ignored.
// - ORRINDEL_CA_FILE is trusted only for an endpoint that replaces the build's: trust is never
//   widened for the build's endpoint. An endpoint from the environment brings its own trust, this
//   CA file or the system store alone, never the build's extra CA. Without such an endpoint it is
//   ignored.
// A variable that is set counts even when empty (an empty ORRINDEL_CA_FILE is the system store
// alone).
ORNUploadSettings ORNUploadSettingsInEffect();

// Sets the override (std::nullopt removes it). Main thread, like every upload operation.
void ORNOverrideUploadSettings(std::optional<ORNUploadSettings> settings);

// The code held in a code file: its contents without the line break that ends the file; nullopt
// when the file cannot be read or holds more than kLargestUploadCodeFile bytes, of which no more
// than one past the limit are read.
std::optional<std::string> ORNReadUploadCodeFile(const std::string& path);
