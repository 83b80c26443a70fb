#pragma once
// The data folder of a report server: where its SQLite store and throwaway certificate live.

#include <optional>
#include <string>

namespace orn::tools {

// Makes the folder (owner-only) when it is missing. Gives, in one line with the system's reason,
// why it cannot serve otherwise: it cannot be made, is not a folder, or cannot be entered (nor,
// when the server keeps files in it, `written`, read and written). Symbolic links on the way to
// it are followed.
std::optional<std::string> prepareDataFolder(const std::string& path, bool written);

}  // namespace orn::tools
