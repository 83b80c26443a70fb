// Messages written by the device's own standard codec walk completely: one node per encoded value,
// in the order the codec writes them, the top node spanning the whole message.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "evidence/wire_shape.h"
#include "platform/flutter/standard_codec.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

namespace orn::evidence {
namespace {

using foundation::Number;
using runtime::Id;

Id text(const std::string& value) { return runtime::make<foundation::String>(value); }
Id list(std::vector<Id> elements) { return runtime::make<foundation::Array>(std::move(elements)); }
// Takes pairs in a vector, not a sorted map, because the expected tags follow the order in which
// the entries are written here.
Id map(std::vector<std::pair<std::string, Id>> entries) {
  std::vector<foundation::Dictionary::Entry> made;
  for (auto& [key, value] : entries) made.emplace_back(text(key), std::move(value));
  return runtime::make<foundation::Dictionary>(std::move(made));
}
Id null() { return foundation::Null::shared(); }

// The data is sized in bytes, so three Int32 elements need 12. The fill value is irrelevant, as
// the walk reports tags and lengths but no values.
Id typed(flutter::TypedDataType type, std::size_t elements) {
  const std::size_t size = elements * flutter::elementSize(type);
  return flutter::TypedData::create(type, runtime::make<foundation::Data>(std::vector<std::byte>(size, std::byte{0x5A})));
}

// A car display's common data as its Pigeon API sends it: the arguments in a list, one record.
Id commonDataArguments() {
  // The two integers differ in width on purpose of coverage: 50 fits 32 bits and is written with
  // tag 3, while 1 << 40 needs 64 bits and tag 4.
  return list({map({
      {"speedLimit", Number::of(50)},
      {"distance", Number::of(120.5)},
      {"upcomingAlerts", list({map({{"type", text("camera")}, {"distance", Number::of(300.0)}})})},
      {"imageId", null()},
      {"code", Number::of(1LL << 40)},
  })});
}

// Wraps a null in the given number of lists: nested(8) has lists at depths 0 to 7 and the null at
// depth 8, the deepest the walk accepts, hence nine tags.
Id nested(int lists) { return lists == 0 ? null() : list({nested(lists - 1)}); }

struct RoundTripCase {
  const char* name;
  Id value;
  std::vector<std::uint8_t> tags;  // of the nodes, in walk order
};

TEST(WireWalkRoundTrip, EveryValueTheCodecWritesIsWalkedCompletely) {
  using flutter::TypedDataType;
  // Containers come before their contents, and map keys are nodes like the values. In the padded
  // list, the int32 list starts at offset 3, its tag and count end at 5, and its data is padded to
  // 8 and ends at 12. The later elements start at 12, 15, 40, 56 and 72, and the message ends at
  // 88, so several different paddings are met in one walk.
  const RoundTripCase cases[] = {
      {"null", null(), {0}},
      {"true", Number::boolean(true), {1}},
      {"false", Number::boolean(false), {2}},
      {"int32", Number::of(-7), {3}},
      {"int64", Number::of(1LL << 40), {4}},
      {"double", Number::of(0.1), {6}},
      {"string", text("Hà Nội 🚗"), {7}},
      {"string with a 16-bit size", text(std::string(300, 'x')), {7}},
      {"string with a 32-bit size", text(std::string(65530, 'x')), {7}},
      {"bytes", runtime::make<foundation::Data>(std::vector<std::byte>(1000)), {8}},
      {"int32 list", typed(TypedDataType::Int32, 3), {9}},
      {"int64 list", typed(TypedDataType::Int64, 2), {10}},
      {"float64 list", typed(TypedDataType::Float64, 5), {11}},
      {"float32 list", typed(TypedDataType::Float32, 1), {14}},
      {"typed lists padded inside a list",
       list({Number::boolean(true), typed(TypedDataType::Int32, 1), text("x"), typed(TypedDataType::Float64, 2),
             Number::of(2.5), typed(TypedDataType::Float32, 3), typed(TypedDataType::Int64, 1)}),
       {12, 1, 9, 7, 11, 6, 14, 10}},
      {"Pigeon arguments", commonDataArguments(), {12, 13, 7, 3, 7, 6, 7, 12, 13, 7, 7, 7, 6, 7, 0, 7, 4}},
      {"Pigeon error reply", list({text("channel-error"), text("Unable to establish connection"), null()}), {12, 7, 7, 0}},
      {"empty list and map", list({list({}), map({})}), {12, 12, 13}},
      {"values at the deepest depth", nested(8), {12, 12, 12, 12, 12, 12, 12, 12, 0}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const flutter::Bytes encoded = flutter::encodeStandardMessage(c.value.get());
    // The span only views the encoded bytes, which stay alive until the end of this round.
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    const WireWalk walk = walkStandardMessage(message, message.size());
    EXPECT_EQ(walk.status, WireStatus::Complete);
    EXPECT_EQ(walk.consumed, encoded.size());
    std::vector<std::uint8_t> tags;
    for (const WireNode& node : walk.nodes) {
      tags.push_back(node.tag);
      // A container is recorded before its children and can be marked complete only after the last
      // of them, so this also checks that the mark is set on the way back.
      EXPECT_TRUE(node.complete) << "node at " << node.offset;
    }
    EXPECT_EQ(tags, c.tags);
    // Stops here on an empty walk, since the next line indexes the first node.
    ASSERT_FALSE(walk.nodes.empty());
    // For a container the figure includes all its children and their padding, so for the top node
    // it has to equal the message's size.
    EXPECT_EQ(walk.nodes[0].prefixBytesConsumed, encoded.size());
  }
}

}  // namespace
}  // namespace orn::evidence
