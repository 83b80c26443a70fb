#pragma once
// The shape of one binary-messenger message as a candidate of Flutter's standard message codec:
// the encoded items the walk passes (offset, tag, size, depth), where and why it stopped, and the
// wire event's details built from it. No value is decoded or copied; the walk reads only the
// message's own bytes, allocates nothing but its node list and recurses at most
// kWireDepthLimit + 1 levels, so it is safe on any thread and on any bytes.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orn::evidence {

// A longer message is not walked.
inline constexpr std::size_t kWireMessageLimit = 65536;
// The deepest value walked (the top value is at depth 0, each enclosing list or map adds one).
inline constexpr std::uint32_t kWireDepthLimit = 8;
// The most nodes a walk records.
inline constexpr std::size_t kWireNodeLimit = 64;
// The most entries of one list or map (a map's entry is a key and a value).
inline constexpr std::uint32_t kWireEntryLimit = 64;

enum class WireStatus : std::uint8_t {
  Complete,         // one value, ending exactly at the message's end
  SizeLimit,        // longer than kWireMessageLimit: not walked
  EmptyMessage,     // no bytes
  MissingBytes,     // a length is claimed but its bytes are not available
  TrailingData,     // the top value ended before the message did
  BudgetEnded,      // deeper than kWireDepthLimit, a node beyond kWireNodeLimit, or too many entries
  OpaqueCustomTag,  // a tag from 128 up: a custom type the standard codec does not define
  ReservedTag,      // a tag from 15 to 127
  Truncated,        // the message ended where a tag, a size or a payload was still expected
};

// The status as the report writes it.
constexpr std::string_view wireStatusText(WireStatus status) noexcept {
  switch (status) {
    case WireStatus::Complete: return "complete";
    case WireStatus::SizeLimit: return "size-limit";
    case WireStatus::EmptyMessage: return "empty-message";
    case WireStatus::MissingBytes: return "missing-bytes";
    case WireStatus::TrailingData: return "trailing-data";
    case WireStatus::BudgetEnded: return "budget-ended";
    case WireStatus::OpaqueCustomTag: return "opaque-custom-tag";
    case WireStatus::ReservedTag: return "reserved-tag";
    case WireStatus::Truncated: return "truncated";
  }
  return "truncated";
}

// One encoded item the walk met, recorded before its children.
struct WireNode {
  std::uint32_t offset = 0;  // of the tag byte, from the message's first byte
  std::uint8_t tag = 0;
  // From the tag byte to where this node's walk ended, children and padding included.
  std::uint32_t prefixBytesConsumed = 1;
  // The size read after the tag: byte length (tags 5, 7, 8), element count (9, 10, 11, 14) or
  // entry count (12, 13); 0 for other tags and when no size could be read.
  std::uint32_t countOrLength = 0;
  std::uint32_t depth = 0;
  bool complete = false;  // the node and all its children were walked to their end

  bool operator==(const WireNode&) const = default;
};

struct WireWalk {
  std::size_t length = 0;  // the message's length
  WireStatus status = WireStatus::Complete;
  // Where the walk ended; 0 when the message was not walked (size limit, empty, missing bytes).
  std::size_t consumed = 0;
  // The bytes after a custom or reserved tag byte; 0 otherwise.
  std::size_t opaqueTail = 0;
  std::vector<WireNode> nodes;  // in walk order, at most kWireNodeLimit
};

// Walks a message of `length` bytes whose available bytes are `bytes` (empty when the buffer
// offers none). Only the first `length` bytes are read, and only when `length` is at most
// kWireMessageLimit; fewer available bytes than `length` count as missing bytes. When a step
// fails, the status names that step's cause, so the deepest cause stands.
WireWalk walkStandardMessage(std::span<const std::uint8_t> bytes, std::size_t length);

// The details of a "pigeon-wire-shape" event: "channel", "direction", "bytes", "status", "nodes",
// "consumedBytes", "opaqueTailBytes", "valuesRecorded" (false) and "basis", in this order.
// `channel` must be a known Pigeon channel (known_pigeon_channel.h) and `direction` one of the
// messenger's fixed direction labels.
nlohmann::ordered_json wireEventDetails(std::string_view channel, std::string_view direction, const WireWalk& walk);

}  // namespace orn::evidence
