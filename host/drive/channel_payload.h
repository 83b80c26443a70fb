#pragma once
// Channel payloads as a drive file writes them (drive.h, "channel-send"): a JSON value in which a
// few one-key objects stand for bytes, typed lists and host models, or a raw message: bytes put on
// the binary messenger as they are.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orn::host::payload {

inline constexpr std::string_view kBytes = "$bytes";
inline constexpr std::string_view kModel = "$model";
inline constexpr std::string_view kModelFields = "fields";
inline constexpr std::string_view kRaw = "$raw";
inline constexpr std::string_view kRawSize = "size";

enum class TypedList { UInt8, Int32, Int64, Float32, Float64 };

// The typed list that a key such as "$int32" names, or nothing.
std::optional<TypedList> typedListNamed(std::string_view key);

// The bytes of a base64 text (RFC 4648, padded), or nothing when it is not one.
std::optional<std::vector<std::byte>> decodeBase64(std::string_view text);

// The mark that numbered sends replace by the number of the send.
inline constexpr std::string_view kNumberMark = "{n}";

// Whether a text, or any text or key of a payload, holds the number mark.
bool textHasNumberMark(std::string_view text);
bool hasNumberMark(const nlohmann::ordered_json& payload);

// The text, or the payload with every text and key, with each number mark replaced by `number`.
std::string numberedText(std::string_view text, std::uint64_t number);
nlohmann::ordered_json numbered(const nlohmann::ordered_json& payload, std::uint64_t number);

// What is wrong with a payload, saying where ("payload.alerts[2]: ..."), or nothing. A raw message
// may be `largest` bytes long at most, and stands only for a whole payload.
std::optional<std::string> problemWith(const nlohmann::ordered_json& payload, std::size_t deepest, std::size_t largest);

// Whether the payload is a raw message ({"$raw": ...}).
bool isRaw(const nlohmann::ordered_json& payload);
// The bytes of a raw message that passed problemWith: the given ones, zero bytes up to its size.
std::vector<std::byte> rawBytes(const nlohmann::ordered_json& payload);

}  // namespace orn::host::payload
