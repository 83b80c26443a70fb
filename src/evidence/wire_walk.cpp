// The walk of a message as a standard-codec value: tags and sizes are read, payloads are skipped
// unread, and lists and maps are entered one level deeper.

#include <cstddef>
#include <cstdint>
#include <span>

#include "evidence/wire_shape.h"

namespace orn::evidence {

namespace {

// The standard codec's type bytes.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
  kFirstCustom = 128,
};

// A size byte below kSize16 is the size itself; these two announce 2 or 4 little-endian bytes.
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;

class Walker {
 public:
  Walker(std::span<const std::uint8_t> message, WireWalk& walk) noexcept : message_(message), walk_(walk) {}

  std::size_t position() const noexcept { return position_; }

  // One value at `depth`, its node recorded before its children.
  bool walkValue(std::uint32_t depth) {
    if (depth > kWireDepthLimit || walk_.nodes.size() >= kWireNodeLimit) return fail(WireStatus::BudgetEnded);
    if (remaining() == 0) return fail(WireStatus::Truncated);
    const std::size_t index = walk_.nodes.size();
    const std::uint8_t tag = message_[position_];
    walk_.nodes.push_back(WireNode{.offset = static_cast<std::uint32_t>(position_), .tag = tag, .depth = depth});
    ++position_;
    std::uint32_t size = 0;
    const bool walked = walkPayload(tag, depth, size);
    // Found again by index, which stays right whatever the children appended.
    WireNode& node = walk_.nodes[index];
    node.prefixBytesConsumed = static_cast<std::uint32_t>(position_ - node.offset);
    node.countOrLength = size;
    node.complete = walked;
    return walked;
  }

 private:
  // What follows the tag byte; `size` receives the size read after the tag, if any.
  bool walkPayload(std::uint8_t tag, std::uint32_t depth, std::uint32_t& size) {
    switch (tag) {
      case kNull:
      case kTrue:
      case kFalse: return true;
      case kInt32: return skip(4);
      case kInt64: return skip(8);
      case kLargeInt:
      case kString:
      case kUint8List: return readSize(size) && skip(size);
      case kFloat64: return skipPadding(8) && skip(8);
      case kInt32List:
      case kFloat32List: return readSize(size) && skipElements(size, 4);
      case kInt64List:
      case kFloat64List: return readSize(size) && skipElements(size, 8);
      case kList: return readSize(size) && walkEntries(size, 1, depth);
      case kMap: return readSize(size) && walkEntries(size, 2, depth);
      default:
        walk_.opaqueTail = remaining();
        return fail(tag >= kFirstCustom ? WireStatus::OpaqueCustomTag : WireStatus::ReservedTag);
    }
  }

  bool readSize(std::uint32_t& size) {
    if (remaining() == 0) return fail(WireStatus::Truncated);
    const std::uint8_t first = message_[position_++];
    if (first < kSize16) {
      size = first;
      return true;
    }
    const std::size_t width = first == kSize32 ? 4 : 2;
    if (remaining() < width) return fail(WireStatus::Truncated);
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
      value |= static_cast<std::uint32_t>(message_[position_ + index]) << (8 * index);
    }
    position_ += width;
    size = value;
    return true;
  }

  // Padding to a multiple of `alignment`, counted from the message's first byte as the codec writes it.
  bool skipPadding(std::size_t alignment) { return skip((alignment - position_ % alignment) % alignment); }

  // A typed list's padding and `count` elements of `elementSize` bytes. The count is compared
  // with the elements that fit in what remains, so that count × elementSize never overflows.
  bool skipElements(std::uint32_t count, std::size_t elementSize) {
    if (!skipPadding(elementSize)) return false;
    if (count > remaining() / elementSize) return fail(WireStatus::Truncated);
    position_ += count * elementSize;
    return true;
  }

  // `entries` list elements (one value each) or map entries (a key and a value each), one level deeper.
  bool walkEntries(std::uint32_t entries, std::uint32_t valuesPerEntry, std::uint32_t depth) {
    if (entries > kWireEntryLimit) return fail(WireStatus::BudgetEnded);
    for (std::uint32_t value = 0; value < entries * valuesPerEntry; ++value) {
      if (!walkValue(depth + 1)) return false;
    }
    return true;
  }

  bool skip(std::size_t count) {
    if (remaining() < count) return fail(WireStatus::Truncated);
    position_ += count;
    return true;
  }

  std::size_t remaining() const noexcept { return message_.size() - position_; }

  // Only the failing step sets the status; the levels above it just pass the failure on.
  bool fail(WireStatus status) noexcept {
    walk_.status = status;
    return false;
  }

  const std::span<const std::uint8_t> message_;
  WireWalk& walk_;
  std::size_t position_ = 0;
};

}  // namespace

WireWalk walkStandardMessage(std::span<const std::uint8_t> bytes, std::size_t length) {
  WireWalk walk;
  walk.length = length;
  if (length > kWireMessageLimit) {
    walk.status = WireStatus::SizeLimit;
  } else if (length == 0) {
    walk.status = WireStatus::EmptyMessage;
  } else if (bytes.size() < length) {
    walk.status = WireStatus::MissingBytes;
  } else {
    walk.nodes.reserve(kWireNodeLimit);
    Walker walker(bytes.first(length), walk);
    if (walker.walkValue(0) && walker.position() != length) walk.status = WireStatus::TrailingData;
    walk.consumed = walker.position();
  }
  return walk;
}

}  // namespace orn::evidence
