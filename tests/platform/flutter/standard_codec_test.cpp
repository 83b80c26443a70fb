/*
 * Pins down the standard message format from both ends: values are encoded and compared with exact
 * bytes, sent through a round trip, or decoded from damaged input that has to raise. Exact bytes
 * matter because a round trip alone would also pass if encoder and decoder shared the same
 * mistake. The nesting tests build their input with nestedLists on both sides of kMaxNestingDepth,
 * and the damage tests start from one sample message that mixes sizes, alignments and nested
 * collections.
 */
#include "platform/flutter/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec_values.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/equality.h"
#include "platform/foundation/null.h"
#include "platform/runtime/runtime.h"

namespace orn::flutter {
namespace {

using foundation::Null;
using foundation::Number;
using runtime::Id;
using testing::bytes;
using testing::data;
using testing::list;
using testing::map;
using testing::number;
using testing::text;

// Equality alone is too weak for numbers: a short -7 comes back as an int32 and still counts as
// equal. The type code shows which width was chosen on the wire.
struct RoundTripCase {
  const char* name;
  Id value;
  char decodedTypeCode;  // for numbers; 0 otherwise
};

TEST(StandardCodec, ValuesSurviveARoundTrip) {
  // Integers take the smallest of the two widths that holds them: 3,000,000,000 is above the int32
  // maximum of 2,147,483,647 and comes back as 'q'. Floats are widened to double. The case that is
  // not a number needs isEqual to treat two such values as equal, unlike the == operator.
  const RoundTripCase cases[] = {
      {"true", Number::boolean(true), 'B'},
      {"false", Number::boolean(false), 'B'},
      {"int32 min", number(std::numeric_limits<std::int32_t>::min()), 'i'},
      {"int32 max", number(std::numeric_limits<std::int32_t>::max()), 'i'},
      {"int64 beyond int32", number(-(1LL << 40)), 'q'},
      {"int64 max", number(std::numeric_limits<long long>::max()), 'q'},
      {"unsigned within int64", number(3'000'000'000U), 'q'},
      {"short", number(static_cast<short>(-7)), 'i'},
      {"double", number(0.1), 'd'},
      {"float", number(2.5F), 'd'},
      {"infinity", number(std::numeric_limits<double>::infinity()), 'd'},
      {"not a number", number(std::numeric_limits<double>::quiet_NaN()), 'd'},
      {"empty string", text(""), 0},
      {"non-ASCII string", text("Hà Nội 🚗 80 km/h"), 0},
      {"string needing a 16-bit size", text(std::string(300, 'x')), 0},
      {"empty list", list({}), 0},
      {"list with null", list({number(1), Null::shared(), text("x"), list({Number::boolean(true)})}), 0},
      {"map", map({{text("speed"), number(50)}, {number(7), list({number(1.5)})}, {Null::shared(), text("none")}}), 0},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes encoded = encodeStandardMessage(c.value.get());
    const Id decoded = decodeStandardMessage(encoded);
    EXPECT_TRUE(foundation::isEqual(decoded.get(), c.value.get()));
    if (c.decodedTypeCode != 0) {
      const auto* decodedNumber = foundation::valueAs<Number>(decoded.get());
      ASSERT_NE(decodedNumber, nullptr);
      EXPECT_EQ(decodedNumber->typeCode(), c.decodedTypeCode);
    }
  }
}

TEST(StandardCodec, NullIsNullAtTheTopAndNSNullInsideCollections) {
  // A null pointer and the null object share one encoding, so the difference is lost on the wire
  // and the decoder chooses by position.
  EXPECT_EQ(encodeStandardMessage(nullptr), bytes({0x00}));
  EXPECT_EQ(encodeStandardMessage(Null::shared().get()), bytes({0x00}));
  EXPECT_EQ(decodeStandardMessage(bytes({0x00})), nullptr);
  const Id decoded = decodeStandardMessage(bytes({0x0C, 0x01, 0x00}));
  const auto* array = foundation::valueAs<foundation::Array>(decoded.get());
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->count(), 1U);
  // Compares handles, so the element has to be the shared null object itself.
  EXPECT_EQ(array->at(0), Null::shared());
}

struct WireCase {
  const char* name;
  Id value;
  Bytes wire;
};

// Appends length copies of fill to a tag and size. The prefix is taken by value, so the caller's
// bytes stay as they were.
Bytes withPayload(Bytes prefix, std::size_t length, std::byte fill) {
  prefix.insert(prefix.end(), length, fill);
  return prefix;
}

TEST(StandardCodec, WritesThePublishedBytes) {
  const Id int32List = TypedData::create(TypedDataType::Int32, data(bytes({1, 0, 0, 0})));
  // Sizes up to 253 take one byte. 254 is written as 0xFE and two bytes, FE 00, and 70000, which
  // is 0x11170, as 0xFF and four bytes, 70 11 01 00. Padding counts from the start of the message:
  // a lone double has its tag at 0 and seven zeros before offset 8, but in a list its tag is at 2
  // and five zeros are enough.
  const WireCase cases[] = {
      {"true", Number::boolean(true), bytes({0x01})},
      {"false", Number::boolean(false), bytes({0x02})},
      {"int32", number(1), bytes({0x03, 0x01, 0x00, 0x00, 0x00})},
      {"negative int32", number(-2), bytes({0x03, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"int64", number(1LL << 32), bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})},
      {"float64 aligned to 8", number(1.5),
       bytes({0x06, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F})},
      {"list of two strings", list({text("ab"), text("c")}),
       bytes({0x0C, 0x02, 0x07, 0x02, 0x61, 0x62, 0x07, 0x01, 0x63})},
      {"float64 in a list, aligned from the message start", list({number(1.5)}),
       bytes({0x0C, 0x01, 0x06, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F})},
      {"map", map({{text("a"), Null::shared()}}), bytes({0x0D, 0x01, 0x07, 0x01, 0x61, 0x00})},
      {"NSData as Uint8List", data(bytes({1, 2})), bytes({0x08, 0x02, 0x01, 0x02})},
      {"Int32List aligned to 4", int32List, bytes({0x09, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})},
      {"size 253 in one byte", text(std::string(253, 'a')), withPayload(bytes({0x07, 0xFD}), 253, std::byte{'a'})},
      {"size 254 in three bytes", text(std::string(254, 'a')),
       withPayload(bytes({0x07, 0xFE, 0xFE, 0x00}), 254, std::byte{'a'})},
      {"size 70000 in five bytes", data(Bytes(70000, std::byte{7})),
       withPayload(bytes({0x08, 0xFF, 0x70, 0x11, 0x01, 0x00}), 70000, std::byte{7})},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeStandardMessage(c.value.get()), c.wire);
  }
}

TEST(StandardCodec, TypedListsDecodeAsTypedDataWithTheirBytes) {
  struct Case {
    TypedDataType type;
    Bytes content;
  };
  // The content lengths are whole multiples of the element size, such as 12 bytes for three
  // Float32 values.
  const Case cases[] = {
      {TypedDataType::UInt8, bytes({9, 8, 7})},
      {TypedDataType::Int32, bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {TypedDataType::Int64, Bytes(16, std::byte{3})},
      {TypedDataType::Float32, Bytes(12, std::byte{0x40})},
      {TypedDataType::Float64, Bytes(8, std::byte{0x3F})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Behind a string of odd length, so that the alignment padding is not empty.
    const Id value = list({text("x"), TypedData::create(c.type, data(c.content))});
    // List header, string and the typed list's tag and count fill offsets 0 to 6, so the data
    // would begin at 7. Elements of four or eight bytes need one zero to reach 8; single bytes
    // need none.
    const Id decoded = decodeStandardMessage(encodeStandardMessage(value.get()));
    const auto* array = foundation::valueAs<foundation::Array>(decoded.get());
    ASSERT_NE(array, nullptr);
    const auto* typed = dynamic_cast<const TypedData*>(array->at(1).get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->type(), c.type);
    EXPECT_EQ(typed->elementCount(), c.content.size() / elementSize(c.type));
    EXPECT_EQ(Bytes(typed->data()->bytes().begin(), typed->data()->bytes().end()), c.content);
  }
}

// Builds lists of one element around a null: depth 2 gives 0C 01 0C 01 00. Writing the bytes
// directly allows depths that the encoder refuses.
Bytes nestedLists(int depth) {
  Bytes wire;
  for (int i = 0; i < depth; ++i) {
    wire.push_back(std::byte{0x0C});
    wire.push_back(std::byte{0x01});
  }
  wire.push_back(std::byte{0x00});
  return wire;
}

TEST(StandardCodec, MalformedInputRaisesTheRuntimeException) {
  // The cases cover tags, sizes and counts that promise more than the message holds. The map of
  // two entries needs four values and has three. The Float64List claims 0xFFFFFFFF elements, and
  // eight times that does not fit 32 bits, so a product wrapped to that width would look smaller
  // than it is.
  const struct {
    const char* name;
    Bytes wire;
  } cases[] = {
      {"no bytes", {}},
      {"reserved tag", bytes({0x0F})},
      {"custom tag", bytes({0x80, 0x01})},
      {"int32 cut short", bytes({0x03, 0x01, 0x02})},
      {"int64 cut short", bytes({0x04, 1, 2, 3, 4, 5, 6, 7})},
      {"float64 without its padding", bytes({0x06, 0x00, 0x00, 0x00})},
      {"string shorter than its size", bytes({0x07, 0x05, 0x61})},
      {"16-bit size cut short", bytes({0x07, 0xFE, 0x01})},
      {"32-bit size cut short", bytes({0x07, 0xFF, 0x01, 0x00, 0x00})},
      {"size of four gigabytes", bytes({0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x61})},
      {"list longer than the message", bytes({0x0C, 0x05, 0x00})},
      {"list of four billion entries", bytes({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
      {"map longer than the message", bytes({0x0D, 0x02, 0x00, 0x00, 0x00})},
      {"Int32List longer than the message", bytes({0x09, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})},
      {"Float64List of four billion entries",
       bytes({0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"bytes after the value", bytes({0x00, 0x00})},
      {"nested deeper than the limit", nestedLists(kMaxNestingDepth + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decodeStandardMessage(c.wire), runtime::Exception);
  }
  // Fixes the boundary: exactly kMaxNestingDepth lists decode, and one more raises.
  EXPECT_NE(decodeStandardMessage(nestedLists(kMaxNestingDepth)), nullptr) << "the limit itself is allowed";
}

// Covers int32, int64 and double, since 80 shifted by 33 is beyond int32, together with aligned
// typed data, booleans and a null inside a list.
Id sampleMessage() {
  return map({{text("type"), text("speed-camera")},
              {text("limits"), list({number(60), number(80LL << 33), number(1.25)})},
              {text("raw"), TypedData::create(TypedDataType::Float64, data(Bytes(16, std::byte{1})))},
              {text("flags"), list({Number::boolean(true), Null::shared()})}});
}

TEST(StandardCodec, EveryCutOfAValidMessageIsRefused) {
  const Bytes wire = encodeStandardMessage(sampleMessage().get());
  // Runs from the empty prefix to one byte short of the whole. No prefix can pass as a shorter
  // valid message, because the outer map states its four entries at the start.
  for (std::size_t length = 0; length < wire.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_THROW(decodeStandardMessage(std::span(wire).first(length)), runtime::Exception);
  }
}

TEST(StandardCodec, CorruptedMessagesDecodeOrRaiseButNeverCrash) {
  const Bytes wire = encodeStandardMessage(sampleMessage().get());
  // The fixed seed repeats the same damage on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> position(0, wire.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes corrupted = wire;
    // Overwrites one to four bytes, depending on the round. A position can be drawn twice and a
    // new byte can equal the old one, so some rounds may leave the message valid.
    for (int flips = 0; flips < 1 + round % 4; ++flips)
      corrupted[position(random)] = static_cast<std::byte>(byte(random));
    try {
      // The decoded value is dropped, since either outcome is accepted. An exception of another
      // type is not caught here and fails the test.
      decodeStandardMessage(corrupted);
    } catch (const runtime::Exception&) {
      ++refused;
    }
  }
  // Makes sure that the damage reached the refusing paths at least once.
  EXPECT_GT(refused, 0);
}

TEST(StandardCodec, EncodingRefusesWhatTheFormatCannotCarry) {
  // The unsigned case is 2 to the power of 64 minus 1, above the int64 maximum. In the nesting
  // case the inner value is decoded at exactly the permitted depth, and the list around it adds
  // the one level too many.
  const struct {
    const char* name;
    Id value;
  } cases[] = {
      {"an object of another class", runtime::make<runtime::Object>(runtime::rootClass())},
      {"an unsigned integer above int64", number(std::numeric_limits<unsigned long long>::max())},
      {"lists nested deeper than the limit", list({decodeStandardMessage(nestedLists(kMaxNestingDepth))})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(encodeStandardMessage(c.value.get()), runtime::Exception);
  }
}

}  // namespace
}  // namespace orn::flutter
