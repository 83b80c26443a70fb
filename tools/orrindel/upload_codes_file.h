#pragma once
// The upload codes a receiver takes, read from a file: one code a line, each 24 to 96 characters
// of URL-safe Base64 (the probe's own rule); blank lines and lines starting with "#" are passed
// over, and a line may end in "\r\n".

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "receiver/upload_codes.h"

namespace orn::tools {

// No list of codes comes near this.
inline constexpr std::size_t kLargestCodesFile = 1 << 20;

// The codes, or why the file will not serve: it cannot be read or is too large, holds no code,
// or a line is not a code (named by its number; the problem never repeats a code, nor any
// character of one).
struct UploadCodesRead {
  std::optional<std::vector<std::string>> codes;
  std::string problem;
};
UploadCodesRead readUploadCodesFile(const std::string& path);

// What stands against putting `codes` in force (never a code), or nullopt.
using CodesObjection = std::function<std::optional<std::string>(const std::vector<std::string>& codes)>;

// Reads the codes file at `path` again and puts its codes in force in `codes`; a file that will
// not serve, or whose codes `objection` (when given) objects to, leaves the codes in force as they
// were. Gives what happened, in one line fit for the log: how many codes are in force, or why the
// file was not taken (never a code).
std::string reloadUploadCodesFile(const std::string& path, receiver::CurrentUploadCodes& codes,
                                  const CodesObjection& objection = {});

}  // namespace orn::tools
