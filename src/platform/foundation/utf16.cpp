/*
 * Converts between UTF-8 and UTF-16 and measures or cuts UTF-8 text in UTF-16 units. Functions
 * that read UTF-8 step through it with decodeAt, which returns a code point and the bytes to
 * advance by. Ill-formed input is settled there, so scanning, sanitizing, converting and cutting
 * agree on where a bad sequence ends and count it as one unit. appendUtf8 is the matching encoder
 * for single code points.
 */
#include "platform/foundation/utf16.h"

namespace orn::foundation {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// When valid is false, codePoint is already U+FFFD, so callers that count or convert need not test
// the flag.
struct Decoded {
  char32_t codePoint;
  std::size_t length;  // bytes consumed: the whole character, or the maximal ill-formed subpart
  bool valid;
};

// Decodes the character at `index` (which must be in range). On an ill-formed sequence it consumes
// the maximal subpart, as the Unicode standard recommends, so that one U+FFFD stands for it and
// decoding resumes at the first byte that could start a character.
Decoded decodeAt(std::string_view bytes, std::size_t index) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[index]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t continuation = 0;
  char32_t codePoint = 0;
  // Bounds for the next continuation byte. Some leads narrow them for the first one only, and the
  // loop then restores the full range.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte, 0xC0, 0xC1 or anything from 0xF5 up cannot start a character, so
    // it is consumed alone.
    return {kReplacement, 1, false};
  }
  for (std::size_t offset = 1; offset <= continuation; ++offset) {
    // offset equals the number of bytes accepted so far, lead included: E2 82 at the end of the
    // text consumes 2.
    if (index + offset >= bytes.size()) return {kReplacement, offset, false};
    const auto next = static_cast<unsigned char>(bytes[index + offset]);
    // The offending byte is not consumed, so it is decoded afresh: ED A0 80 gives three
    // replacements, one per byte.
    if (next < low || next > high) return {kReplacement, offset, false};
    low = 0x80;
    high = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return {codePoint, continuation + 1, true};
}

std::size_t unitsOf(char32_t codePoint) noexcept { return codePoint >= 0x10000 ? 2 : 1; }

// Does not filter surrogate values; utf16ToUtf8 replaces lone ones before calling.
void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

bool isHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Utf8Scan scanUtf8(std::string_view bytes) noexcept {
  Utf8Scan scan;
  std::size_t index = 0;
  while (index < bytes.size() && static_cast<unsigned char>(bytes[index]) < 0x80) ++index;
  scan.utf16Length = index;
  // Empty and pure ASCII text return here, with the flags still at their true defaults.
  if (index == bytes.size()) return scan;
  scan.ascii = false;
  while (index < bytes.size()) {
    const Decoded decoded = decodeAt(bytes, index);
    scan.utf16Length += unitsOf(decoded.codePoint);
    scan.valid = scan.valid && decoded.valid;
    index += decoded.length;
  }
  return scan;
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  // Only a first estimate: a single bad byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t index = 0; index < bytes.size();) {
    const Decoded decoded = decodeAt(bytes, index);
    if (decoded.valid) {
      out.append(bytes.substr(index, decoded.length));
    } else {
      appendUtf8(out, kReplacement);
    }
    index += decoded.length;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t index = 0; index < units.size(); ++index) {
    const char16_t unit = units[index];
    // The bounds test comes before the look at the next unit, so a high surrogate at the end
    // counts as lone. D83D DE00 combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (isHighSurrogate(unit) && index + 1 < units.size() && isLowSurrogate(units[index + 1])) {
      const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                 (static_cast<char32_t>(units[index + 1]) - 0xDC00);
      appendUtf8(out, codePoint);
      // Steps over the low surrogate, which would otherwise be replaced as a lone one.
      ++index;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  // Enough for the whole result, since no unit comes from less than one byte.
  out.reserve(bytes.size());
  for (std::size_t index = 0; index < bytes.size();) {
    const Decoded decoded = decodeAt(bytes, index);
    if (decoded.codePoint >= 0x10000) {
      // Splits the 20-bit offset into two halves: 0x1F600 leaves 0xF600, giving D83D and DE00.
      const char32_t offset = decoded.codePoint - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(decoded.codePoint));
    }
    index += decoded.length;
  }
  return out;
}

std::size_t utf16Length(std::string_view bytes) noexcept { return scanUtf8(bytes).utf16Length; }

std::string_view utf16Prefix(std::string_view bytes, std::size_t units) noexcept {
  // Every UTF-16 unit takes at least one byte, so a text of at most `units` bytes fits whole.
  if (bytes.size() <= units) return bytes;
  std::size_t index = 0;
  std::size_t used = 0;
  while (index < bytes.size()) {
    if (static_cast<unsigned char>(bytes[index]) < 0x80) {
      if (used == units) break;
      ++used;
      ++index;
      continue;
    }
    const Decoded decoded = decodeAt(bytes, index);
    const std::size_t width = unitsOf(decoded.codePoint);
    // A two-unit character with one unit left ends the prefix, so the result can be one unit short
    // of the limit.
    if (used + width > units) break;
    used += width;
    index += decoded.length;
  }
  // The result is a view into the caller's bytes and must not outlive them. Ill-formed sequences
  // stay in it as they are.
  return bytes.substr(0, index);
}

}  // namespace orn::foundation
