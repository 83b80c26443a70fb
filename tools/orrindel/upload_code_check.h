#pragma once
// Whether an upload code file will serve the probe, checked before anything runs: the probe
// itself only shows "Bản cài thiếu cấu hình gửi log. Hãy cập nhật tool." once a report is ready.

#include <optional>
#include <string>

namespace orn::tools {

// The code held in `codeFile`, read as the probe reads it, or why it will not serve: the file
// cannot be read or is too large, or the code is not 24 to 96 characters of the URL-safe Base64
// alphabet. The reason never repeats the code, nor any character of it.
struct UploadCodeCheck {
  std::optional<std::string> code;  // present exactly when it serves
  std::string problem;
};
UploadCodeCheck checkUploadCodeFile(const std::string& codeFile);

}  // namespace orn::tools
