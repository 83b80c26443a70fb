/*
 * Checks the parser for method type strings: a return type first, then the arguments, each
 * followed by a frame offset. A table of valid strings is compared part by part, then malformed
 * ones must give an empty result. The last tests set limits on array size and nesting, so that a
 * short string cannot demand unbounded work.
 */
#include <gtest/gtest.h>

#include "platform/runtime/type_encoding.h"

namespace orn::runtime {
namespace {

// The argument count includes the receiver and the selector, so a plain getter has 2. Encodings
// are expected without offsets and with qualifiers split off: "r*" gives the encoding "*" and the
// qualifier "r".
struct SignatureCase {
  const char* types;
  std::size_t arguments;
  const char* returnEncoding;
  const char* returnQualifiers;
  std::size_t returnLength;
  std::vector<const char*> argumentEncodings;
};

TEST(TypeEncoding, ParsesRealMethodSignatures) {
  // Lengths follow C layout. In "{Mixed=cdi}" the char is at 0, the double is aligned to 8 and the
  // int is at 16, so 20 bytes are padded to 24. The union "(Value=iqc)" takes its largest member,
  // 8 bytes, and "[4i]" takes 4 times 4, or 16.
  const SignatureCase cases[] = {
      {"v16@0:8", 2, "v", "", 0, {"@", ":"}},
      {"B16@0:8", 2, "B", "", 1, {"@", ":"}},
      {"c16@0:8", 2, "c", "", 1, {"@", ":"}},
      {"@24@0:8@16", 3, "@", "", 8, {"@", ":", "@"}},
      {"q40@0:8@16@?24@32", 5, "q", "", 8, {"@", ":", "@", "@?", "@"}},
      {"v32@0:8@16@?24", 4, "v", "", 0, {"@", ":", "@", "@?"}},
      {"r*16@0:8", 2, "*", "r", 8, {"@", ":"}},
      {"{CGRect={CGPoint=dd}{CGSize=dd}}16@0:8", 2, "{CGRect={CGPoint=dd}{CGSize=dd}}", "", 32, {"@", ":"}},
      {"Vv16@0:8", 2, "v", "V", 0, {"@", ":"}},
      {"v20@0:8B16", 3, "v", "", 0, {"@", ":", "B"}},
      {"@48@0:8@16@24@32@40", 6, "@", "", 8, {"@", ":", "@", "@", "@", "@"}},
      {"^{__CVBuffer=}16@0:8", 2, "^{__CVBuffer=}", "", 8, {"@", ":"}},
      {"[4i]16@0:8", 2, "[4i]", "", 16, {"@", ":"}},
      {"(Value=iqc)16@0:8", 2, "(Value=iqc)", "", 8, {"@", ":"}},
      {"{Flags=b1b3b4}16@0:8", 2, "{Flags=b1b3b4}", "", 4, {"@", ":"}},
      {"{Mixed=cdi}16@0:8", 2, "{Mixed=cdi}", "", 24, {"@", ":"}},
      {"no@24@0:8^v16", 3, "@", "no", 8, {"@", ":", "^v"}},
      {"Q16@0:8", 2, "Q", "", 8, {"@", ":"}},
      {"l16@0:8", 2, "l", "", 8, {"@", ":"}},
      {"L16@0:8", 2, "L", "", 8, {"@", ":"}},
      {"@\"NSString\"16@0:8", 2, "@\"NSString\"", "", 8, {"@", ":"}},
      {"v24@0:8#16", 3, "v", "", 0, {"@", ":", "#"}},
      {"v-8@0:8", 2, "v", "", 0, {"@", ":"}},
  };
  for (const SignatureCase& expected : cases) {
    SCOPED_TRACE(expected.types);
    auto signature = parseMethodSignature(expected.types);
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(signature->numberOfArguments(), expected.arguments);
    EXPECT_EQ(signature->returnType.encoding, expected.returnEncoding);
    EXPECT_EQ(signature->returnType.qualifiers, expected.returnQualifiers);
    EXPECT_EQ(signature->methodReturnLength(), expected.returnLength);
    // Stops here on a mismatch, because the loop below indexes both lists.
    ASSERT_EQ(signature->arguments.size(), expected.argumentEncodings.size());
    for (std::size_t i = 0; i < expected.argumentEncodings.size(); ++i) {
      EXPECT_EQ(signature->arguments[i].encoding, expected.argumentEncodings[i]);
    }
  }
}

TEST(TypeEncoding, ClassifiesArgumentKinds) {
  auto signature = parseMethodSignature("q40@0:8@16@?24:32");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->returnType.kind, TypeKind::LongLong);
  // Indices 0 and 1 are the receiver and selector, so the first declared argument is number 2.
  EXPECT_EQ(signature->arguments[2].kind, TypeKind::Object);
  EXPECT_EQ(signature->arguments[3].kind, TypeKind::Block);
  // A block has its own kind but still counts as an object.
  EXPECT_TRUE(signature->arguments[3].isObject());
  EXPECT_EQ(signature->arguments[4].kind, TypeKind::Selector);
}

TEST(TypeEncoding, RejectsMalformedText) {
  // Among these are strings that end before the selector, unclosed brackets and quotes, unknown
  // type codes, a bit field outside a struct and a void argument.
  for (const char* types : {"", "v", "v16@0", "{CGRect=dd", "[4", "[x]16@0:8", "Z16@0:8", "b3@0:8", "v16@0:8v",
                            "(U=i", "@\"Unterminated16@0:8"}) {
    SCOPED_TRACE(types);
    EXPECT_FALSE(parseMethodSignature(types).has_value());
  }
}

// Counts up to 2^32 are read; an array of empty elements takes no time however long it is, and a
// type whose size would pass 2^32 bytes (or overflow) is malformed.
TEST(TypeEncoding, BoundsArraySizes) {
  const auto empty = parseMethodSignature("{E=[4294967296[0c]]}16@0:8");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->returnType.size, 0u);
  EXPECT_TRUE(empty->returnType.fields.empty());

  // Exactly 2^32 bytes is still accepted. The field list stops at 1024 entries, so the parser does
  // not store one per element.
  const auto large = parseMethodSignature("[4294967296c]16@0:8");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->returnType.size, std::size_t{1} << 32);
  EXPECT_EQ(large->returnType.fields.size(), 1024u);

  // The first is 2^32 times 2 bytes and the second 2^48 bytes. In the third each member is within
  // the limit, but their sum, 2^33, is not.
  for (const char* types : {"[4294967296s]16@0:8", "[65536[65536[65536c]]]16@0:8",
                            "{Two=[4294967296c][4294967296c]}16@0:8"}) {
    SCOPED_TRACE(types);
    EXPECT_FALSE(parseMethodSignature(types).has_value());
  }
}

TEST(TypeEncoding, BoundsNestingDepth) {
  // A thousand pointer levels around an int; the rest of the string is well formed, so the depth
  // alone causes the refusal.
  std::string deep(1000, '^');
  deep += "i16@0:8";
  EXPECT_FALSE(parseMethodSignature(deep).has_value());
}

}  // namespace
}  // namespace orn::runtime
