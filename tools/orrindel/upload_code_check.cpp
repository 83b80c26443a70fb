/*
 * Reads an upload code file and tests the code's length and then its alphabet, giving back either
 * the code or a message that names the file and the rule.
 */
#include "orrindel/upload_code_check.h"

#include <algorithm>

#include "upload/upload_protocol.h"
#include "upload/upload_settings.h"

namespace orn::tools {

UploadCodeCheck checkUploadCodeFile(const std::string& codeFile) {
  std::optional<std::string> code = ORNReadUploadCodeFile(codeFile);
  if (!code) {
    return {std::nullopt, "cannot read an upload code from " + codeFile + " (unreadable, or larger than " +
                              std::to_string(upload::kLargestUploadCodeFile) + " bytes)"};
  }
  const std::string rule = "an upload code is " + std::to_string(upload::kShortestUploadCode) + " to " +
                           std::to_string(upload::kLongestUploadCode) +
                           " characters of URL-safe Base64 (A-Z, a-z, 0-9, \"-\" and \"_\")";
  // Every allowed character is one byte, so a valid code's bytes are its characters.
  if (code->size() < upload::kShortestUploadCode || code->size() > upload::kLongestUploadCode) {
    return {std::nullopt, "the upload code in " + codeFile + " has " + std::to_string(code->size()) +
                              " bytes, but " + rule};
  }
  // The length test has to come first: all_of is true for an empty code. Bytes are compared one by
  // one, so a space or part of a multi-byte character is refused.
  if (!std::ranges::all_of(*code, [](char c) { return upload::kUploadCodeAlphabet.find(c) != std::string_view::npos; })) {
    return {std::nullopt, "the upload code in " + codeFile + " holds other characters, but " + rule};
  }
  // `problem` stays empty exactly when the code is present.
  return {std::move(code), {}};
}

}  // namespace orn::tools
