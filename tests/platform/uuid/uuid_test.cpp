#include "platform/uuid/uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using orn::uuid::Uuid;

TEST(Uuid, ParsesEitherCaseAndWritesBothCanonicalForms) {
  const auto fromLower = Uuid::parse("0123abcd-4567-89ef-abcd-ef0123456789");
  const auto fromUpper = Uuid::parse("0123ABCD-4567-89EF-ABCD-EF0123456789");
  ASSERT_TRUE(fromLower.has_value());
  ASSERT_TRUE(fromUpper.has_value());
  EXPECT_EQ(*fromLower, *fromUpper);
  EXPECT_EQ(fromLower->upper(), "0123ABCD-4567-89EF-ABCD-EF0123456789");
  EXPECT_EQ(fromLower->lower(), "0123abcd-4567-89ef-abcd-ef0123456789");
  EXPECT_EQ(fromLower->bytes()[0], 0x01);
  EXPECT_EQ(fromLower->bytes()[15], 0x89);
}

TEST(Uuid, RefusesAnythingButCanonicalText) {
  const std::vector<std::string> refused = {
      "",
      "0123abcd456789efabcdef0123456789",          // no hyphens
      "{0123abcd-4567-89ef-abcd-ef0123456789}",    // braces
      "urn:uuid:0123abcd-4567-89ef-abcd-ef0123456789",
      " 0123abcd-4567-89ef-abcd-ef0123456789",     // leading space
      "0123abcd-4567-89ef-abcd-ef0123456789 ",     // trailing space
      "0123abcd-4567-89ef-abcd-ef012345678",       // one digit short
      "0123abcd-4567-89ef-abcd-ef01234567890",     // one digit long
      "0123abcd-4567-89ef-abcdef-0123456789",      // hyphen misplaced
      "0123abcd-4567-89ef-abcd+ef0123456789",      // wrong separator
      "0123abcg-4567-89ef-abcd-ef0123456789",      // not a hex digit
      "0123abc\xC3\xA9-4567-89ef-abcd-ef01234567", // non-ASCII byte pair, still 36 bytes
      std::string("0123abcd-4567-89ef-abcd-ef012345678\0", 36),
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(Uuid::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(Uuid, RandomIdentifiersAreVersionFourAndRoundTrip) {
  std::set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const Uuid id = Uuid::random();
    EXPECT_EQ(id.bytes()[6] >> 4, 4) << id.lower();            // version 4
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80) << id.lower();       // RFC 4122 variant
    EXPECT_EQ(Uuid::parse(id.upper()), id);
    EXPECT_EQ(Uuid::parse(id.lower()), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64U);
}

TEST(Uuid, FromBytesKeepsByteOrder) {
  const std::array<std::uint8_t, 20> buildIdentifier = {
      0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
      0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF};
  const Uuid id = Uuid::fromBytes(std::span(buildIdentifier).first<16>());
  EXPECT_EQ(id.upper(), "DEADBEEF-0001-0203-0405-060708090A0B");
  EXPECT_NE(id, Uuid::parse("DEADBEEF-0001-0203-0405-060708090A0C"));
}

}  // namespace
