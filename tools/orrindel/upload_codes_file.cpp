/*
 * Turns a text file into a list of upload codes and swaps that list into a running receiver.
 * readUploadCodesFile takes all of the file or none of it: one bad line rejects the rest.
 * reloadUploadCodesFile builds on this and replaces the codes in force only after the read and the
 * optional objection have both passed.
 */
#include "orrindel/upload_codes_file.h"

#include <algorithm>
#include <string_view>

#include "platform/kernel/bounded_file.h"
#include "upload/upload_protocol.h"

namespace orn::tools {
namespace {

bool isUploadCode(std::string_view line) {
  return line.size() >= upload::kShortestUploadCode && line.size() <= upload::kLongestUploadCode &&
         std::ranges::all_of(line, [](char c) { return upload::kUploadCodeAlphabet.find(c) != std::string_view::npos; });
}

}  // namespace

UploadCodesRead readUploadCodesFile(const std::string& path) {
  const std::optional<std::string> contents = kernel::readFileAtMost(path, kLargestCodesFile);
  if (!contents) {
    return {std::nullopt, "cannot read " + path + " (unreadable, or larger than " +
                              std::to_string(kLargestCodesFile) + " bytes)"};
  }
  std::vector<std::string> codes;
  std::string_view rest = *contents;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    // Without a line break `end` is npos and substr takes all that remains, so an unterminated
    // last line still counts.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Done before the empty test, so that a blank line ending in "\r\n" is passed over.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (!isUploadCode(line)) {
      return {std::nullopt, "line " + std::to_string(number) + " of " + path + " is not an upload code (" +
                                std::to_string(upload::kShortestUploadCode) + " to " +
                                std::to_string(upload::kLongestUploadCode) +
                                " characters of URL-safe Base64: A-Z, a-z, 0-9, \"-\" and \"_\")"};
    }
    // Copies the line, which is only a view into `contents` and would dangle after the return.
    codes.emplace_back(line);
  }
  if (codes.empty()) return {std::nullopt, path + " holds no upload code"};
  return {std::move(codes), {}};
}

std::string reloadUploadCodesFile(const std::string& path, receiver::CurrentUploadCodes& codes,
                                  const CodesObjection& objection) {
  const UploadCodesRead read = readUploadCodesFile(path);
  if (!read.codes) return "upload codes kept as they were: " + read.problem;
  if (objection) {
    if (const std::optional<std::string> problem = objection(*read.codes)) {
      return "upload codes kept as they were: " + path + ": " + *problem;
    }
  }
  codes.replace(*read.codes);
  return "upload codes in force: " + std::to_string(codes.get()->size()) + ", from " + path;
}

}  // namespace orn::tools
