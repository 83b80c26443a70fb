#pragma once
// Channel payloads as a drive file writes them (drive.h, "channel-send"): a JSON value in which a
// few one-key objects stand for bytes, typed lists and host models.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orn::host::payload {

inline constexpr std::string_view kBytes = "$bytes";
inline constexpr std::string_view kModel = "$model";
inline constexpr std::string_view kModelFields = "fields";

enum class TypedList { UInt8, Int32, Int64, Float32, Float64 };

// The typed list that a key such as "$int32" names, or nothing.
std::optional<TypedList> typedListNamed(std::string_view key);

// The bytes of a base64 text (RFC 4648, padded), or nothing when it is not one.
std::optional<std::vector<std::byte>> decodeBase64(std::string_view text);

// What is wrong with a payload, saying where ("payload.alerts[2]: ..."), or nothing.
std::optional<std::string> problemWith(const nlohmann::ordered_json& payload, std::size_t deepest);

}  // namespace orn::host::payload
