#include "upload/upload_settings.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "build_settings.h"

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
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return std::nullopt;
  std::string code = std::move(contents).str();
  if (code.ends_with('\n')) code.pop_back();
  if (code.ends_with('\r')) code.pop_back();
  return code;
}

ORNUploadSettings ORNUploadSettingsInEffect() {
  {
    Override& state = uploadOverride();
    const std::lock_guard lock(state.mutex);
    if (state.settings) return *state.settings;
  }
  ORNUploadSettings settings{orn::settings::kReportEndpoint, orn::settings::kUploadCode, orn::settings::kExtraCaFile};
  if (auto endpoint = environmentValue("ORRINDEL_REPORT_ENDPOINT")) settings.endpoint = std::move(*endpoint);
  if (auto caFile = environmentValue("ORRINDEL_CA_FILE")) settings.extraCaFile = std::move(*caFile);
  if (auto codeFile = environmentValue("ORRINDEL_UPLOAD_CODE_FILE")) {
    settings.uploadCode = ORNReadUploadCodeFile(*codeFile).value_or(std::string());
  }
  return settings;
}

void ORNOverrideUploadSettings(std::optional<ORNUploadSettings> settings) {
  Override& state = uploadOverride();
  const std::lock_guard lock(state.mutex);
  state.settings = std::move(settings);
}
