/*
 * Works out the endpoint, code and extra CA for an attempt. An override wins outright; otherwise
 * the build's values are the base, and each early return below leaves the remaining ones as they
 * are. The caller gets a copy, so later changes do not reach an attempt under way.
 */
#include "upload/upload_settings.h"

#include <cstdlib>
#include <mutex>

#include "build_settings.h"
#include "platform/kernel/bounded_file.h"

namespace {

struct Override {
  std::mutex mutex;
  std::optional<ORNUploadSettings> settings;
};

Override& uploadOverride() {
  static Override state;
  return state;
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> ORNReadUploadCodeFile(const std::string& path) {
  std::optional<std::string> code = orn::kernel::readFileAtMost(path, orn::upload::kLargestUploadCodeFile);
  if (!code) return std::nullopt;
  // One line break goes, LF before CR, so a CRLF ending leaves nothing behind. A second LF would
  // stay and fail the alphabet check.
  if (code->ends_with('\n')) code->pop_back();
  if (code->ends_with('\r')) code->pop_back();
  return code;
}

ORNUploadSettings ORNUploadSettingsInEffect() {
  {
    // The inner block releases the lock before the environment and the code file are read.
    Override& state = uploadOverride();
    const std::lock_guard lock(state.mutex);
    if (state.settings) return *state.settings;
  }
  ORNUploadSettings settings{orn::settings::kReportEndpoint, orn::settings::kUploadCode, orn::settings::kExtraCaFile};
  const std::optional<std::string> codeFile = environmentValue("ORRINDEL_UPLOAD_CODE_FILE");
  if (!codeFile) return settings;
  settings.uploadCode = ORNReadUploadCodeFile(*codeFile).value_or(std::string());

  std::optional<std::string> endpoint = environmentValue("ORRINDEL_REPORT_ENDPOINT");
  if (!endpoint) return settings;
  settings.endpoint = std::move(*endpoint);
  settings.extraCaFile = environmentValue("ORRINDEL_CA_FILE").value_or(std::string());
  return settings;
}

void ORNOverrideUploadSettings(std::optional<ORNUploadSettings> settings) {
  Override& state = uploadOverride();
  const std::lock_guard lock(state.mutex);
  state.settings = std::move(settings);
}
