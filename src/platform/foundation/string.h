#pragma once
// String (runtime class NSString): immutable text, stored as valid UTF-8 and measured in UTF-16
// code units as on the phone. Plain ASCII text, the common case, is measured and cut without
// decoding.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace orn::foundation {

class String final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::String;

  // From UTF-8; every ill-formed subsequence becomes U+FFFD (never a throw).
  explicit String(std::string_view utf8);
  // From UTF-16; a lone surrogate becomes U+FFFD.
  explicit String(std::u16string_view utf16);

  const std::string& utf8() const noexcept { return utf8_; }
  std::u16string utf16() const;
  // The length in UTF-16 code units (an emoji counts 2).
  std::size_t length() const noexcept { return length_; }
  bool isAscii() const noexcept { return ascii_; }

  // The first `units` UTF-16 units, without splitting a surrogate pair: a pair that straddles the
  // cut is left out whole. The whole text when it is not longer than `units`.
  std::shared_ptr<String> substringTo(std::size_t units) const;

  // The text lower-cased with the full Unicode mapping, as the phone's lowercaseString gives it
  // (see case_mapping.h); the length may change ("İ" becomes two units).
  std::shared_ptr<String> lowercaseString() const;

  bool isEqualToString(const String& other) const noexcept { return utf8_ == other.utf8_; }
  std::size_t hashValue() const noexcept;

  // Only String itself can vouch that text is already valid UTF-8 of a known length.
  class Trusted {
    explicit Trusted() = default;
    friend class String;
  };
  String(Trusted, std::string validUtf8, std::size_t length, bool ascii);

 private:
  std::string utf8_;
  std::size_t length_ = 0;
  bool ascii_ = true;
};

}  // namespace orn::foundation
