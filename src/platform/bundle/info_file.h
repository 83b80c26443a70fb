#pragma once
// Reading a bundle's Info.json: the information dictionary of the folder, or nothing.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "platform/foundation/dictionary.h"

namespace orn::bundle {

inline constexpr const char* kInfoFileName = "Info.json";
// Anything larger is not an information file, and is not read.
inline constexpr std::size_t kMaxInfoFileBytes = 64 * 1024;

// The dictionary of `folder`/Info.json, or null when the file is missing, larger than
// kMaxInfoFileBytes, not strict JSON, not an object, nested too deeply, or when a key that the
// bundle interprets is present with a value of the wrong shape: "CFBundleIdentifier" must be a
// reverse-DNS identifier (letters, digits, "." and "-", 1 to 255 characters),
// "CFBundleShortVersionString" and "CFBundleVersion" strings of at most 64 characters.
std::shared_ptr<foundation::Dictionary> readInfoFile(const std::filesystem::path& folder);

}  // namespace orn::bundle
