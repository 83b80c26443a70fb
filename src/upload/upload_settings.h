#pragma once
// Where reports go and with which code: the build settings, unless the environment of the process
// the probe is injected into, or a tool, points uploads elsewhere.

#include <optional>
#include <string>

struct ORNUploadSettings {
  std::string endpoint;     // an https URL; anything else makes send() show the configuration text
  std::string uploadCode;   // a secret: never printed, logged or put in a report
  std::string extraCaFile;  // PEM trusted besides the system store; empty for none
};

// The settings an attempt starts with, read afresh for every attempt:
// - the override, when a tool or test has set one;
// - otherwise the build settings, each replaced by its environment variable when that is set:
//   ORRINDEL_REPORT_ENDPOINT, ORRINDEL_CA_FILE, and ORRINDEL_UPLOAD_CODE_FILE, the path of a file
//   holding the code (the code itself never travels in the environment or on a command line, where
//   other processes can read it). A code file that cannot be read gives an empty, invalid code.
ORNUploadSettings ORNUploadSettingsInEffect();

// Sets the override (std::nullopt removes it). Main thread, like every upload operation.
void ORNOverrideUploadSettings(std::optional<ORNUploadSettings> settings);

// The code held in a code file: its contents without the line break that ends the file.
std::optional<std::string> ORNReadUploadCodeFile(const std::string& path);
