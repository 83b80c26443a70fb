// The standard-codec walk of a message's bytes: the node records, the status that names the
// deepest cause, the bounds (size, depth, nodes, entries) and the wire event's details.

#include "evidence/wire_shape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace orn::evidence {

// Node records name their fields when a comparison fails.
void PrintTo(const WireNode& node, std::ostream* out) {
  *out << "{offset " << node.offset << ", tag " << int{node.tag} << ", prefix " << node.prefixBytesConsumed
       << ", count " << node.countOrLength << ", depth " << node.depth << (node.complete ? ", complete}" : ", incomplete}");
}

// GoogleTest finds PrintTo through the argument's namespace, so both overloads have to stay in
// orn::evidence itself; inside the unnamed namespace they would not be found and failures would
// print raw bytes or numbers.
void PrintTo(WireStatus status, std::ostream* out) { *out << wireStatusText(status); }

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that values such as 0xFE and character literals can be mixed without narrowing
// errors; the cast keeps the low eight bits.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int value : values) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

Bytes operator+(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Stands for payload the walk must skip without reading it as tags. With value 0 the same bytes
// serve as padding or as null values, since null is tag 0.
Bytes filler(std::size_t count, std::uint8_t value = 0xAB) { return Bytes(count, value); }

// Every available byte is the message.
WireWalk walk(const Bytes& message) { return walkStandardMessage(message, message.size()); }

// The third argument counts every byte the node used, from its tag through size, padding, payload
// and children. The fourth is the count or length the message declares, even if fewer elements
// follow.
WireNode node(std::uint32_t offset, std::uint8_t tag, std::uint32_t prefix, std::uint32_t count, std::uint32_t depth,
              bool complete) {
  return WireNode{offset, tag, prefix, count, depth, complete};
}

// --- The worked messages ---------------------------------------------------------------------

TEST(WireWalk, OneNullByteIsOneCompleteNode) {
  const WireWalk result = walk(bytes({0x00}));
  EXPECT_EQ(result.status, WireStatus::Complete);
  EXPECT_EQ(result.nodes, std::vector{node(0, 0, 1, 0, 0, true)});
  EXPECT_EQ(result.consumed, 1U);
  EXPECT_EQ(result.opaqueTail, 0U);
}

TEST(WireWalk, AListOfTwoStringsRecordsTheListBeforeItsChildren) {
  // The strings take 2 + 2 = 4 bytes at offset 2 and 2 + 1 = 3 at offset 6; with its own tag and
  // count the list spans 2 + 4 + 3 = 9.
  const WireWalk result = walk(bytes({0x0C, 0x02, 0x07, 0x02, 0x61, 0x62, 0x07, 0x01, 0x63}));
  EXPECT_EQ(result.status, WireStatus::Complete);
  EXPECT_EQ(result.nodes, (std::vector{node(0, 12, 9, 2, 0, true), node(2, 7, 4, 2, 1, true), node(6, 7, 3, 1, 1, true)}));
  EXPECT_EQ(result.consumed, 9U);
}

TEST(WireWalk, AStringCutShortLeavesItAndItsListIncomplete) {
  // The string declares two bytes and only one is left. A payload that does not fit is not counted
  // at all, so the string stands at 2, its list at 2 + 2 = 4, and the fifth byte remains
  // unconsumed.
  const WireWalk result = walk(bytes({0x0C, 0x02, 0x07, 0x02, 0x61}));
  EXPECT_EQ(result.status, WireStatus::Truncated);
  EXPECT_EQ(result.nodes, (std::vector{node(0, 12, 4, 2, 0, false), node(2, 7, 2, 2, 1, false)}));
  EXPECT_EQ(result.consumed, 4U);
}

TEST(WireWalk, ACustomTagStopsTheWalkWithTheRestAsOpaqueTail) {
  // A custom tag gives no length to skip by, so only the tag itself is consumed and the other 10
  // of the 11 bytes are reported as the tail.
  const WireWalk result = walk(bytes({0x80}) + filler(10));
  EXPECT_EQ(result.status, WireStatus::OpaqueCustomTag);
  EXPECT_EQ(result.opaqueTail, 10U);
  EXPECT_EQ(result.nodes, std::vector{node(0, 128, 1, 0, 0, false)});
  EXPECT_EQ(result.consumed, 1U);
}

TEST(WireWalk, AFloatIsPaddedToEightCountedFromTheMessagesFirstByte) {
  // The float's tag is at offset 2, so 5 bytes of padding lead from 3 to 8 and the value ends at
  // 16: 1 + 5 + 8 = 14 for the node. Counted from the float's own tag, the padding would be 7 and
  // the message too short.
  const WireWalk result = walk(bytes({0x0C, 0x01, 0x06}) + filler(5, 0) + filler(8));
  EXPECT_EQ(result.status, WireStatus::Complete);
  EXPECT_EQ(result.nodes, (std::vector{node(0, 12, 16, 1, 0, true), node(2, 6, 14, 0, 1, true)}));
  EXPECT_EQ(result.consumed, 16U);
}

TEST(WireWalk, AListOfSixtyFiveEntriesEndsTheBudgetWithItsCountRecorded) {
  // The limit is 64 entries, and it is tested on the declared count before any child is walked.
  // That is why all 65 nulls are present and yet no child node appears.
  const WireWalk result = walk(bytes({0x0C, 65}) + filler(65, 0));
  EXPECT_EQ(result.status, WireStatus::BudgetEnded);
  EXPECT_EQ(result.nodes, std::vector{node(0, 12, 2, 65, 0, false)});
  EXPECT_EQ(result.consumed, 2U);
}

TEST(WireWalk, ElevenNestedListsEndTheBudgetAtDepthNineWithNineNodes) {
  Bytes message;
  // Each level adds a list tag and a count of 1, so the list at depth d starts at offset 2d.
  for (int level = 0; level < 11; ++level) message = message + bytes({0x0C, 0x01});
  const WireWalk result = walk(message + bytes({0x00}));
  EXPECT_EQ(result.status, WireStatus::BudgetEnded);
  // Lists at depths 0 to 8 are recorded and the one at depth 9 is refused. Every recorded list
  // spans from its own start to where the walk stopped, at 18: the one at depth 3 starts at 6 and
  // has 12 bytes. The assertion guards the indexing below.
  ASSERT_EQ(result.nodes.size(), 9U);
  for (std::uint32_t depth = 0; depth < 9; ++depth) {
    EXPECT_EQ(result.nodes[depth], node(2 * depth, 12, 18 - 2 * depth, 1, depth, false));
  }
  EXPECT_EQ(result.consumed, 18U);
}

TEST(WireWalk, BytesAfterACompleteValueAreTrailingData) {
  // The value itself stays complete and only the status tells of the rest, which is not counted as
  // an opaque tail either, since that belongs to unreadable tags.
  const WireWalk result = walk(bytes({0x01, 0x00, 0x00}));
  EXPECT_EQ(result.status, WireStatus::TrailingData);
  EXPECT_EQ(result.nodes, std::vector{node(0, 1, 1, 0, 0, true)});
  EXPECT_EQ(result.consumed, 1U);
}

TEST(WireWalk, AMessageOfTheLimitIsWalkedAndOneByteMoreIsNot) {
  // A byte list with a 16-bit size filling exactly 65536 bytes.
  const Bytes atLimit = bytes({0x08, 0xFE, 0xFC, 0xFF}) + filler(65532);
  // The marker 0xFE announces a 16-bit size, low byte first: FC FF is 65532. With the 4 bytes of
  // tag, marker and size that makes 65536.
  ASSERT_EQ(atLimit.size(), kWireMessageLimit);
  const WireWalk walked = walk(atLimit);
  EXPECT_EQ(walked.status, WireStatus::Complete);
  EXPECT_EQ(walked.nodes, std::vector{node(0, 8, 65536, 65532, 0, true)});
  EXPECT_EQ(walked.consumed, 65536U);

  const Bytes overLimit = bytes({0x08, 0xFE, 0xFD, 0xFF}) + filler(65533);
  // The second call offers no bytes at all and still reports the size limit, so the claimed length
  // is tested before the bytes are looked for. The length is kept in the result although nothing
  // was walked.
  for (const WireWalk& refused : {walk(overLimit), walkStandardMessage({}, overLimit.size())}) {
    EXPECT_EQ(refused.status, WireStatus::SizeLimit);
    EXPECT_EQ(refused.length, 65537U);
    EXPECT_TRUE(refused.nodes.empty());
    EXPECT_EQ(refused.consumed, 0U);
  }
}

TEST(WireWalk, AMessageWithoutBytesIsEmptyOrMissingThem) {
  // A claimed length of zero is a status of its own and must not be reported as missing bytes.
  const WireWalk empty = walk({});
  EXPECT_EQ(empty.status, WireStatus::EmptyMessage);
  EXPECT_TRUE(empty.nodes.empty());

  const Bytes claimed = bytes({0x07, 0x02, 0x61, 0x62});
  // Three of the four claimed bytes would be enough to read the tag and the size, but the walk
  // does not begin on a partial buffer, so no node is recorded; a cut inside the message itself is
  // Truncated instead.
  for (const WireWalk& missing :
       {walkStandardMessage({}, claimed.size()), walkStandardMessage(std::span(claimed).first(3), claimed.size())}) {
    EXPECT_EQ(missing.status, WireStatus::MissingBytes);
    EXPECT_EQ(missing.length, 4U);
    EXPECT_TRUE(missing.nodes.empty());
    EXPECT_EQ(missing.consumed, 0U);
  }
}

TEST(WireWalk, OnlyTheClaimedLengthOfTheAvailableBytesIsWalked) {
  // The int32 takes 1 + 4 bytes, exactly the claimed length. The two bytes behind it are outside
  // the message and must not turn the status into trailing data.
  const Bytes buffer = bytes({0x03, 1, 2, 3, 4, 0xFF, 0xFF});
  const WireWalk result = walkStandardMessage(buffer, 5);
  EXPECT_EQ(result.status, WireStatus::Complete);
  EXPECT_EQ(result.consumed, 5U);
}

// --- Every tag and size rule -----------------------------------------------------------------

struct RuleCase {
  const char* name;
  Bytes message;
  WireStatus status;
  std::size_t consumed;
  std::vector<WireNode> nodes;
  std::size_t opaqueTail = 0;
};

Bytes nulls(std::size_t count) { return filler(count, 0x00); }

// Expects a list whose count fits in one byte, so the children start at offset 2 and take one byte
// each. Declared and walked differ when the walk stops early: listOfNulls(64, 63, false) spans 65
// bytes but records a count of 64.
std::vector<WireNode> listOfNulls(std::uint32_t declared, std::uint32_t walked, bool complete) {
  std::vector<WireNode> nodes{node(0, 12, 2 + walked, declared, 0, complete)};
  for (std::uint32_t index = 0; index < walked; ++index) nodes.push_back(node(2 + index, 0, 1, 0, 1, true));
  return nodes;
}

// Sizes up to 253 take one byte; 0xFE is followed by 16 bits and 0xFF by 32, low byte first, so FE
// 2C 01 is 300. On a truncated message the consumed figure stops after the last part read in full:
// 1 when an int32 lacks a byte, 2 when the size after a marker is cut, 8 when a float's padding is
// there but its value is not.
const std::vector<RuleCase>& ruleCases() {
  // The budgets differ in what they count. A list of 63 nulls makes 1 + 63 = 64 nodes and passes.
  // One of 64 passes the entry limit but its last null would be the 65th node, so the walk ends
  // after 2 + 63 = 65 bytes, even if that null is absent. For maps the entry limit counts pairs,
  // while each pair adds two nodes.
  static const std::vector<RuleCase> cases = {
      {"true", bytes({0x01}), WireStatus::Complete, 1, {node(0, 1, 1, 0, 0, true)}},
      {"false", bytes({0x02}), WireStatus::Complete, 1, {node(0, 2, 1, 0, 0, true)}},
      {"int32", bytes({0x03}) + filler(4), WireStatus::Complete, 5, {node(0, 3, 5, 0, 0, true)}},
      {"int32 short of a byte", bytes({0x03}) + filler(3), WireStatus::Truncated, 1, {node(0, 3, 1, 0, 0, false)}},
      {"int64", bytes({0x04}) + filler(8), WireStatus::Complete, 9, {node(0, 4, 9, 0, 0, true)}},
      {"int64 short of a byte", bytes({0x04}) + filler(7), WireStatus::Truncated, 1, {node(0, 4, 1, 0, 0, false)}},
      {"large integer as text", bytes({0x05, 0x03, '1', '2', '3'}), WireStatus::Complete, 5, {node(0, 5, 5, 3, 0, true)}},
      {"empty string", bytes({0x07, 0x00}), WireStatus::Complete, 2, {node(0, 7, 2, 0, 0, true)}},
      {"largest one-byte size", bytes({0x07, 253}) + filler(253), WireStatus::Complete, 255, {node(0, 7, 255, 253, 0, true)}},
      {"string with a 16-bit size", bytes({0x07, 0xFE, 0x2C, 0x01}) + filler(300), WireStatus::Complete, 304,
       {node(0, 7, 304, 300, 0, true)}},
      {"string with a 32-bit size", bytes({0x07, 0xFF, 0x05, 0x00, 0x00, 0x00}) + filler(5), WireStatus::Complete, 11,
       {node(0, 7, 11, 5, 0, true)}},
      {"size byte missing", bytes({0x07}), WireStatus::Truncated, 1, {node(0, 7, 1, 0, 0, false)}},
      {"16-bit size cut short", bytes({0x07, 0xFE, 0x2C}), WireStatus::Truncated, 2, {node(0, 7, 2, 0, 0, false)}},
      {"32-bit size cut short", bytes({0x08, 0xFF, 0x01, 0x02, 0x03}), WireStatus::Truncated, 2,
       {node(0, 8, 2, 0, 0, false)}},
      {"byte list payload short", bytes({0x08, 0x05}) + filler(4), WireStatus::Truncated, 2, {node(0, 8, 2, 5, 0, false)}},
      {"32-bit size beyond any message", bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + filler(16), WireStatus::Truncated, 6,
       {node(0, 8, 6, 0xFFFFFFFF, 0, false)}},
      {"float64 at the top", bytes({0x06}) + nulls(7) + filler(8), WireStatus::Complete, 16, {node(0, 6, 16, 0, 0, true)}},
      {"float64 padding cut short", bytes({0x06}) + nulls(3), WireStatus::Truncated, 1, {node(0, 6, 1, 0, 0, false)}},
      {"float64 value cut short", bytes({0x06}) + nulls(7) + filler(7), WireStatus::Truncated, 8,
       {node(0, 6, 8, 0, 0, false)}},
      {"float64 already aligned", bytes({0x0C, 0x02, 0x03}) + filler(4) + bytes({0x06}) + filler(8), WireStatus::Complete,
       16, {node(0, 12, 16, 2, 0, true), node(2, 3, 5, 0, 1, true), node(7, 6, 9, 0, 1, true)}},
      {"int32 list", bytes({0x09, 0x02, 0x00, 0x00}) + filler(8), WireStatus::Complete, 12, {node(0, 9, 12, 2, 0, true)}},
      {"float32 list", bytes({0x0E, 0x01, 0x00, 0x00}) + filler(4), WireStatus::Complete, 8, {node(0, 14, 8, 1, 0, true)}},
      {"int64 list", bytes({0x0A, 0x01}) + nulls(6) + filler(8), WireStatus::Complete, 16, {node(0, 10, 16, 1, 0, true)}},
      {"empty float64 list", bytes({0x0B, 0x00}) + nulls(6), WireStatus::Complete, 8, {node(0, 11, 8, 0, 0, true)}},
      {"empty float64 list without its padding", bytes({0x0B, 0x00}), WireStatus::Truncated, 2,
       {node(0, 11, 2, 0, 0, false)}},
      {"int32 list padded from the message's start", bytes({0x0C, 0x02, 0x00, 0x09, 0x01}) + nulls(3) + filler(4),
       WireStatus::Complete, 12, {node(0, 12, 12, 2, 0, true), node(2, 0, 1, 0, 1, true), node(3, 9, 9, 1, 1, true)}},
      {"typed list padding cut short", bytes({0x09, 0x02, 0x00}), WireStatus::Truncated, 2, {node(0, 9, 2, 2, 0, false)}},
      {"typed list one element short", bytes({0x09, 0x03, 0x00, 0x00}) + filler(8), WireStatus::Truncated, 4,
       {node(0, 9, 4, 3, 0, false)}},
      {"int64 list of 0xFFFFFFFF elements", bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + nulls(2) + filler(64),
       WireStatus::Truncated, 8, {node(0, 10, 8, 0xFFFFFFFF, 0, false)}},
      // 0x40000001 × 4 and 0x20000001 × 8 wrap to 4 and 8 in 32 bits: exactly what remains.
      {"int32 list whose byte count wraps", bytes({0x09, 0xFF, 0x01, 0x00, 0x00, 0x40}) + nulls(2) + filler(4),
       WireStatus::Truncated, 8, {node(0, 9, 8, 0x40000001, 0, false)}},
      {"float64 list whose byte count wraps", bytes({0x0B, 0xFF, 0x01, 0x00, 0x00, 0x20}) + nulls(2) + filler(8),
       WireStatus::Truncated, 8, {node(0, 11, 8, 0x20000001, 0, false)}},
      {"reserved tag 15", bytes({0x0F}) + filler(3), WireStatus::ReservedTag, 1, {node(0, 15, 1, 0, 0, false)}, 3},
      {"reserved tag 127", bytes({0x7F}), WireStatus::ReservedTag, 1, {node(0, 127, 1, 0, 0, false)}, 0},
      {"custom tag 255 at the end", bytes({0xFF}), WireStatus::OpaqueCustomTag, 1, {node(0, 255, 1, 0, 0, false)}, 0},
      {"reserved tag inside a list stands over the list's failure", bytes({0x0C, 0x03, 0x00, 0x10, 0xAA, 0xBB}),
       WireStatus::ReservedTag, 4,
       {node(0, 12, 4, 3, 0, false), node(2, 0, 1, 0, 1, true), node(3, 16, 1, 0, 1, false)}, 2},
      {"empty list", bytes({0x0C, 0x00}), WireStatus::Complete, 2, {node(0, 12, 2, 0, 0, true)}},
      {"list without its entries", bytes({0x0C, 0x01}), WireStatus::Truncated, 2, {node(0, 12, 2, 1, 0, false)}},
      {"map of key and value pairs", bytes({0x0D, 0x02, 0x07, 0x01, 'a', 0x03, 1, 0, 0, 0, 0x07, 0x01, 'b', 0x00}),
       WireStatus::Complete, 14,
       {node(0, 13, 14, 2, 0, true), node(2, 7, 3, 1, 1, true), node(5, 3, 5, 0, 1, true), node(10, 7, 3, 1, 1, true),
        node(13, 0, 1, 0, 1, true)}},
      {"map missing its last value", bytes({0x0D, 0x01, 0x00}), WireStatus::Truncated, 3,
       {node(0, 13, 3, 1, 0, false), node(2, 0, 1, 0, 1, true)}},
      {"map of 65 entries", bytes({0x0D, 65}) + nulls(130), WireStatus::BudgetEnded, 2, {node(0, 13, 2, 65, 0, false)}},
      {"64 entries in a 16-bit size are entered", bytes({0x0C, 0xFE, 0x40, 0x00}) + nulls(1), WireStatus::Truncated, 5,
       {node(0, 12, 5, 64, 0, false), node(4, 0, 1, 0, 1, true)}},
      {"63 entries fill the 64 nodes", bytes({0x0C, 63}) + nulls(63), WireStatus::Complete, 65, listOfNulls(63, 63, true)},
      {"a 65th node is refused", bytes({0x0C, 64}) + nulls(64), WireStatus::BudgetEnded, 65, listOfNulls(64, 63, false)},
      {"the node budget is tested before the message's end", bytes({0x0C, 64}) + nulls(63), WireStatus::BudgetEnded, 65,
       listOfNulls(64, 63, false)},
  };
  // The table is static, so the returned reference stays valid after the call.
  return cases;
}

TEST(WireWalk, EveryTagAndSizeRule) {
  for (const RuleCase& c : ruleCases()) {
    // Names the failing row, as all of them share the expectations below.
    SCOPED_TRACE(c.name);
    const WireWalk result = walk(c.message);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.consumed, c.consumed);
    EXPECT_EQ(result.opaqueTail, c.opaqueTail);
    EXPECT_EQ(result.nodes, c.nodes);
    // The length is the claimed one whatever the outcome, so it may exceed consumed without a tail
    // being reported.
    EXPECT_EQ(result.length, c.message.size());
  }
}

// --- Details ---------------------------------------------------------------------------------

TEST(WireEventDetails, CarryTheShapeInTheirFixedKeyOrderAndNoValue) {
  const std::string channel = "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer.getCommonData";
  // Holds the strings "ab" and "c", neither of which may appear in the text below; only their
  // lengths do.
  const WireWalk result = walk(bytes({0x0C, 0x02, 0x07, 0x02, 0x61, 0x62, 0x07, 0x01, 0x63}));
  const nlohmann::ordered_json details = wireEventDetails(channel, "wire-out", result);
  // Comparing the dumped text fixes the order of the keys as well as their values, which a
  // comparison of parsed objects would state less plainly.
  EXPECT_EQ(details.dump(),
            R"({"channel":")" + channel + R"(","direction":"wire-out","bytes":9,"status":"complete","nodes":[)"
            R"({"offset":0,"tag":12,"prefixBytesConsumed":9,"countOrLength":2,"depth":0,"nodeComplete":true},)"
            R"({"offset":2,"tag":7,"prefixBytesConsumed":4,"countOrLength":2,"depth":1,"nodeComplete":true},)"
            R"({"offset":6,"tag":7,"prefixBytesConsumed":3,"countOrLength":1,"depth":1,"nodeComplete":true}],)"
            R"("consumedBytes":9,"opaqueTailBytes":0,"valuesRecorded":false,)"
            R"("basis":"standard-codec candidate on known Pigeon channel; no custom codec interpretation"})");
  // The dumped text looks the same for signed and unsigned numbers, so the stored type is checked
  // separately.
  EXPECT_TRUE(details["bytes"].is_number_unsigned());
  EXPECT_TRUE(details["nodes"][0]["offset"].is_number_unsigned());
}

TEST(WireEventDetails, AWalkThatNeverStartedHasNoNodesAndItsStatus) {
  // No bytes are supplied, but 70000 is over the 65536 limit and that status wins. The nodes key
  // is still present as an empty array, so readers need no special case for a walk that did not
  // start.
  const nlohmann::ordered_json details = wireEventDetails("n", "wire-in-reply", walkStandardMessage({}, 70000));
  EXPECT_EQ(details["bytes"], 70000U);
  EXPECT_EQ(details["status"], "size-limit");
  EXPECT_EQ(details["nodes"], nlohmann::ordered_json::array());
  EXPECT_EQ(details["consumedBytes"], 0U);

  // 0x81 is 129, in the custom range from 128 up, so the walk stops after one byte and the other
  // two become the tail.
  const nlohmann::ordered_json custom = wireEventDetails("n", "wire-in", walk(bytes({0x81, 0x01, 0x02})));
  EXPECT_EQ(custom["status"], "opaque-custom-tag");
  EXPECT_EQ(custom["opaqueTailBytes"], 2U);
}

}  // namespace
}  // namespace orn::evidence
