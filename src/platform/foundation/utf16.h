#pragma once
// Text measured the way the phone measures it: in UTF-16 code units, over UTF-8 storage.
//
// A character outside the Basic Multilingual Plane (an emoji) is two units; every other character
// is one. Invalid UTF-8 is never an error: each maximal ill-formed subsequence counts, and is
// written, as one U+FFFD, so a cut, a length and a conversion agree on every input.

#include <cstddef>
#include <string>
#include <string_view>

namespace orn::foundation {

struct Utf8Scan {
  std::size_t utf16Length = 0;
  bool ascii = true;  // every byte is below 0x80
  bool valid = true;  // well-formed UTF-8
};

// One pass over the bytes: their length in UTF-16 units and whether they are plain ASCII.
Utf8Scan scanUtf8(std::string_view bytes) noexcept;

// The bytes with every ill-formed subsequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view units);

// UTF-8 to UTF-16; an ill-formed subsequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view bytes);

// The length of the text in UTF-16 units.
std::size_t utf16Length(std::string_view bytes) noexcept;

// Whether the text is at most `units` UTF-16 units long. Every unit takes at least one byte, so a
// text of at most that many bytes is answered without being read.
inline bool fitsUtf16Units(std::string_view bytes, std::size_t units) noexcept {
  return bytes.size() <= units || utf16Length(bytes) <= units;
}

// The longest prefix of the text that is at most `units` UTF-16 units long and ends on a character
// boundary: a character of two units that would straddle the limit is left out whole.
std::string_view utf16Prefix(std::string_view bytes, std::size_t units) noexcept;

}  // namespace orn::foundation
