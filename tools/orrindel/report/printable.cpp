/*
 * Walks UTF-8 text one character at a time, copying what is harmless to display and writing the
 * rest as visible escapes. The loop decodes the front of the remaining text, emits it, then drops
 * the bytes it used, until the text or the character limit runs out.
 */
#include "orrindel/report/printable.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace orn::tools::report {
namespace {

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// The character at the start of `text`, or nullopt when its bytes are not valid UTF-8 (overlong
// forms and surrogates included).
std::optional<Decoded> decode(std::string_view text) {
  // The text must not be empty, since byte 0 is read without a check. The cast keeps bytes from
  // 0x80 up positive where char is signed.
  const auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t codePoint = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t index = 1; index < length; ++index) {
    if ((byte(index) & 0xC0) != 0x80) return std::nullopt;
    codePoint = (codePoint << 6) | (byte(index) & 0x3F);
  }
  // The smallest value for each length catches overlong forms: C1 81 decodes to 0x41, below 0x80,
  // and is refused.
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return std::nullopt;
  return Decoded{codePoint, length};
}

bool mustEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200E || c == 0x200F || c == 0x061C;
}

// "\u{XXXX}" for a character, "\x{XX}" for a stray byte.
std::string escaped(char kind, unsigned value) {
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), kind == 'u' ? "\\u{%04X}" : "\\x{%02X}", value);
  return buffer.data();
}

}  // namespace

std::string printable(std::string_view text, std::size_t characters) {
  std::string out;
  std::size_t shown = 0;
  while (!text.empty()) {
    // Tested only while text remains, so a text of exactly the limit gets no dots. An escape
    // counts as one character, however long it is.
    if (shown == characters) return out + "...";
    const std::optional<Decoded> next = decode(text);
    if (!next) {
      out += escaped('x', static_cast<std::uint8_t>(text.front()));
      // Only one byte is dropped, so a valid character right after a stray byte is still shown as
      // itself.
      text.remove_prefix(1);
    } else {
      if (mustEscape(next->codePoint)) out += escaped('u', static_cast<unsigned>(next->codePoint));
      else out.append(text.substr(0, next->length));
      text.remove_prefix(next->length);
    }
    ++shown;
  }
  return out;
}

}  // namespace orn::tools::report
