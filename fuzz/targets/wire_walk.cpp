// The standard-codec wire walk over any bytes as a Pigeon message: it never reads outside them
// (AddressSanitizer watches the input's exact allocation), keeps its bounds, and its nodes and
// status agree with each other and with the bytes. The same bytes offered one short of their
// claimed length are missing bytes, never walked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "evidence/wire_shape.h"
#include "fuzz_support.h"

namespace {

using orn::evidence::kWireDepthLimit;
using orn::evidence::kWireNodeLimit;
using orn::evidence::WireNode;
using orn::evidence::WireStatus;
using orn::evidence::WireWalk;
using orn::fuzz::require;

// Tells a walk that began from one refused before its first node. Failed walks count as walked,
// since they keep the nodes read so far; for the three refusals checkStatus demands no nodes and
// nothing consumed.
bool walked(WireStatus status) {
  return status != WireStatus::SizeLimit && status != WireStatus::EmptyMessage && status != WireStatus::MissingBytes;
}

// Needs the bytes the walk was made from, and runs after checkStatus, which has held consumed to
// the message's length: a node that ends within consumed therefore ends within the message too.
void checkNodes(const WireWalk& walk, std::span<const std::uint8_t> message) {
  require(walk.nodes.size() <= kWireNodeLimit, "at most 64 nodes");
  require(!walk.nodes.empty(), "a walked message has its top node");
  require(walk.nodes.front().offset == 0 && walk.nodes.front().depth == 0, "the top node is the first byte at depth 0");
  require(walk.nodes.front().prefixBytesConsumed == walk.consumed, "the top node ends where the walk ended");
  const WireNode* previous = nullptr;
  for (const WireNode& node : walk.nodes) {
    require(node.depth <= kWireDepthLimit, "no node deeper than 8");
    require(node.offset < message.size() && message[node.offset] == node.tag, "a node's tag is the byte at its offset");
    // A node at offset 3 that took 2 bytes needs consumed to be at least 5.
    require(node.prefixBytesConsumed >= 1 && node.offset + node.prefixBytesConsumed <= walk.consumed,
            "a node lies within what the walk consumed");
    if (previous != nullptr) {
      // Strictly greater, so no two nodes share an offset.
      require(node.offset > previous->offset, "nodes in the order of their offsets");
      // Depth may fall by several levels at once but rise by only one: 0, 1, 2, 1 passes and 0, 2
      // does not. The lower bound of 1 leaves the first node as the only one at the top.
      require(node.depth >= 1 && node.depth <= previous->depth + 1, "a node is at most one level below the one before");
    }
    // This holds one way only: a walk that failed may still list complete nodes.
    require(node.complete || walk.status != WireStatus::Complete, "a complete walk has only complete nodes");
    previous = &node;
  }
}

void checkStatus(const WireWalk& walk, std::size_t length) {
  require(walk.length == length, "the walk names the message's length");
  require(walk.consumed <= length, "consumed within the message");
  const bool opaque = walk.status == WireStatus::OpaqueCustomTag || walk.status == WireStatus::ReservedTag;
  // With 10 bytes and a stop at a custom tag after 4, the opaque tail must be 6. For the other
  // statuses it must be 0, even where bytes are left over.
  require(opaque ? walk.consumed + walk.opaqueTail == length : walk.opaqueTail == 0,
          "an opaque tail only after a custom or reserved tag, reaching the message's end");
  switch (walk.status) {
    case WireStatus::Complete: require(walk.consumed == length, "a complete walk consumed the whole message"); break;
    case WireStatus::TrailingData: require(walk.consumed < length, "trailing data follows what was consumed"); break;
    case WireStatus::EmptyMessage: require(length == 0, "only an empty message is empty"); break;
    case WireStatus::SizeLimit:
    case WireStatus::MissingBytes: require(length > 0, "a message refused for its bytes has some"); break;
    // The custom and reserved tags come here as well, so stopping at one must leave the top node
    // incomplete.
    default:
      require(!walk.nodes.empty() && !walk.nodes.front().complete, "a failed walk leaves its top node incomplete");
  }
  if (!walked(walk.status)) require(walk.nodes.empty() && walk.consumed == 0, "a message not walked has no shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that a read past the end is a heap overflow here too.
  const std::vector<std::uint8_t> message(data, data + size);
  const WireWalk walk = orn::evidence::walkStandardMessage(message, message.size());
  checkStatus(walk, message.size());
  // A refused message has no top node, which checkNodes requires.
  if (walked(walk.status)) checkNodes(walk, message);
  const nlohmann::ordered_json details = orn::evidence::wireEventDetails("channel", "wire-in", walk);
  require(details["nodes"].size() == walk.nodes.size(), "the details list every node");

  // At size 0 the subtraction below would wrap round, and above the limit the size itself may be
  // the reason for refusal instead of the missing byte.
  if (size > 0 && size <= orn::evidence::kWireMessageLimit) {
    const WireWalk cut = orn::evidence::walkStandardMessage(std::span(message).first(size - 1), size);
    require(cut.status == WireStatus::MissingBytes, "bytes short of the claimed length are missing bytes");
    require(cut.nodes.empty() && cut.consumed == 0, "missing bytes are not walked");
  }
  return 0;
}
