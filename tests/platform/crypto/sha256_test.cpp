#include "platform/crypto/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using orn::crypto::sha256Hex;

struct KnownDigest {
  std::string input;
  std::string hex;
};

// Published test vectors (FIPS 180-2 examples and the common empty-input digest).
TEST(Sha256Hex, MatchesKnownVectors) {
  const std::vector<KnownDigest> vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& vector : vectors) {
    EXPECT_EQ(sha256Hex(vector.input), vector.hex) << "input length " << vector.input.size();
  }
}

TEST(Sha256Hex, ByteSpanAndTextAgreeIncludingEmbeddedZeroBytes) {
  const std::vector<std::uint8_t> bytes = {'a', 0, 'b', 0xFF, 0x80};
  const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(sha256Hex(bytes), sha256Hex(text));
  EXPECT_NE(sha256Hex(text), sha256Hex(std::string("a")));
}

TEST(Sha256Hex, IsSixtyFourLowerCaseHexCharacters) {
  const std::string hex = sha256Hex(std::string_view("orrindel"));
  ASSERT_EQ(hex.size(), 64U);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
}

}  // namespace
