/*
 * Builds immutable text from three fields that must agree: the UTF-8 bytes, the UTF-16 length and
 * the ASCII flag. The public constructors derive them by scanning or converting, while the Trusted
 * constructor takes them as given. When the flag is set, one byte is one unit, so cutting and
 * widening work on bytes directly.
 */
#include "platform/foundation/string.h"

#include <functional>

#include "platform/foundation/case_mapping.h"
#include "platform/foundation/classes.h"
#include "platform/foundation/utf16.h"
#include "platform/runtime/object.h"

namespace orn::foundation {

String::String(std::string_view utf8) : Value(stringClass(), kKind) {
  const Utf8Scan scan = scanUtf8(utf8);
  utf8_ = scan.valid ? std::string(utf8) : sanitizeUtf8(utf8);
  length_ = scan.utf16Length;  // a replacement counts one unit, as the subsequence it replaces did
  ascii_ = scan.ascii;
}

String::String(std::u16string_view utf16)
    : Value(stringClass(), kKind), utf8_(utf16ToUtf8(utf16)), length_(utf16.size()) {
  ascii_ = utf8_.size() == length_;  // only ASCII takes one byte per unit
}

String::String(Trusted, std::string validUtf8, std::size_t length, bool ascii)
    : Value(stringClass(), kKind), utf8_(std::move(validUtf8)), length_(length), ascii_(ascii) {}

std::u16string String::utf16() const {
  if (ascii_) return std::u16string(utf8_.begin(), utf8_.end());
  return utf8ToUtf16(utf8_);
}

std::shared_ptr<String> String::substringTo(std::size_t units) const {
  if (units >= length_) return runtime::make<String>(Trusted{}, utf8_, length_, ascii_);
  if (ascii_) return runtime::make<String>(Trusted{}, utf8_.substr(0, units), units, true);
  const std::string_view prefix = utf16Prefix(utf8_, units);
  const Utf8Scan scan = scanUtf8(prefix);
  // The length is measured again because it can be below `units`: "a" plus an emoji, cut to 2,
  // keeps 1 unit.
  return runtime::make<String>(Trusted{}, std::string(prefix), scan.utf16Length, scan.ascii);
}

std::shared_ptr<String> String::lowercaseString() const {
  // ASCII keeps one unit per byte, so its length is already known.
  if (ascii_) return runtime::make<String>(Trusted{}, lowercased(utf8_), length_, true);
  // Goes through the scanning constructor, since the mapping may change the length.
  return runtime::make<String>(lowercased(utf8_));
}

std::size_t String::hashValue() const noexcept { return std::hash<std::string_view>{}(utf8_); }

}  // namespace orn::foundation
