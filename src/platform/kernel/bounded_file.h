#pragma once
// Reading a small file whole without trusting its size: a path can name a device that never ends
// (/dev/zero), a pipe, or a file that grows while it is read, so the limit is on the bytes read.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orn::kernel {

// The contents of `path` when it holds at most `limit` bytes; nullopt when it cannot be opened or
// read, or holds more. Never reads more than limit + 1 bytes.
std::optional<std::string> readFileAtMost(const std::filesystem::path& path, std::size_t limit);

// The same, and when there are no contents `whyNot` says why: the system's reason ("No such file
// or directory", "Is a directory", "Permission denied", ...) or "larger than LIMIT bytes".
std::optional<std::string> readFileAtMost(const std::filesystem::path& path, std::size_t limit, std::string& whyNot);

}  // namespace orn::kernel
