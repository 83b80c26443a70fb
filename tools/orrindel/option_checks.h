#pragma once
// Checks of option values that CLI11 does not make itself, as validators: each returns an empty
// text for a good value, else what is wrong with it (CLI11 puts the option's name in front).

#include <string>

namespace orn::tools {

// A finite number of seconds greater than 0 ("nan", "inf", "0" and "-5" are not).
std::string checkSecondsAboveZero(const std::string& text);

// A finite number greater than 0, written plainly ("nan", "inf", "0", "-5" and "0x10" are not).
std::string checkNumberAboveZero(const std::string& text);

// A size in bytes above 0: a whole decimal number, optionally followed by a unit (B, K/KB/KiB,
// M/MB/MiB, G/GB/GiB or T/TB/TiB, any case; powers of 1024) that keeps the total within 64 bits.
// Rewrites `text` as the number of bytes; for CLI11's transform, as it both checks and converts.
std::string convertByteSize(std::string& text);

// An absolute https URL with a host.
std::string checkHttpsUrl(const std::string& text);

// A file that can be opened for reading; otherwise the path and the system's reason ("No such
// file or directory", "Permission denied", "Is a directory").
std::string checkReadableFile(const std::string& path);

// A PostgreSQL connection URL (postgresql://… or postgres://…) that libpq can read; the message
// shows the URL without its password.
std::string checkDatabaseUrl(const std::string& url);

// A bundle identifier as the phone's bundles have them: 1 to 255 letters, digits, "." and "-".
std::string checkBundleIdentifier(const std::string& text);

}  // namespace orn::tools
