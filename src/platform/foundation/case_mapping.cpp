/*
 * Lower-cases UTF-8 text, or folds it into a form for comparison. Both entry points scan the text
 * first: pure ASCII takes a simple byte loop, and other text goes to ICU, after sanitizing if it
 * is not valid UTF-8. Folding drops more than case, since compatibility forms and diacritics go
 * too.
 */
#include "platform/foundation/case_mapping.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/foundation/utf16.h"

namespace orn::foundation {
namespace {

std::string lowercasedAscii(std::string_view ascii) {
  std::string lower(ascii);
  // The explicit range keeps the result independent of the C locale, which tolower would consult.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

std::string lowercasedUnicode(std::string_view validUtf8) {
  // ICU takes 32-bit signed lengths, so a larger size would not survive the casts below.
  if (validUtf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("text too long to change its case");
  }
  std::string lower;
  // The size is only a capacity hint, as the result can grow: "İ" takes two bytes, its lower case
  // "i" with a combining dot three.
  icu::StringByteSink<std::string> sink(&lower, static_cast<std::int32_t>(validUtf8.size()));
  UErrorCode status = U_ZERO_ERROR;
  // "" is ICU's root locale: no Turkish, Lithuanian or Greek tailoring, as the phone's
  // locale-independent mapping.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(validUtf8.data(), static_cast<std::int32_t>(validUtf8.size())),
                            sink, nullptr, status);
  // Tested before U_FAILURE, which is true for this code as well and would hide it in a general
  // error.
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) throw std::runtime_error(std::string("lower-casing failed: ") + u_errorName(status));
  return lower;
}

// NFKC_Casefold (compatibility forms, full case folding, default-ignorable characters removed),
// then the canonical decomposition without its non-spacing marks, so that diacritics fold away.
std::string foldedUnicode(std::string_view validUtf8) {
  if (validUtf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("text too long to fold");
  }
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns both instances, so they are not deleted here. Its calls do nothing once status holds
  // a failure, so one check after both is enough.
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("case folding unavailable: ") + u_errorName(status));
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(validUtf8.data(), static_cast<std::int32_t>(validUtf8.size())));
  // Decomposing last makes accents separate characters that the loop can drop: "É" folds to "é",
  // splits into "e" and U+0301, and ends as "e".
  const icu::UnicodeString decomposed = decomposition->normalize(folding->normalize(source, status), status);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) throw std::runtime_error(std::string("case folding failed: ") + u_errorName(status));
  icu::UnicodeString bare;
  for (std::int32_t index = 0; index < decomposed.length();) {
    const UChar32 character = decomposed.char32At(index);
    if (u_charType(character) != U_NON_SPACING_MARK) bare.append(character);
    // Advances by whole code points, two units for one outside the basic plane, so a surrogate
    // pair is not split.
    index += U16_LENGTH(character);
  }
  std::string folded;
  bare.toUTF8String(folded);
  return folded;
}

}  // namespace

std::string foldedForComparison(std::string_view utf8) {
  const Utf8Scan scan = scanUtf8(utf8);
  // ASCII has no marks or compatibility forms, so lower-casing gives the same result as the full
  // fold.
  if (scan.ascii) return lowercasedAscii(utf8);
  return scan.valid ? foldedUnicode(utf8) : foldedUnicode(sanitizeUtf8(utf8));
}

std::string lowercased(std::string_view utf8) {
  const Utf8Scan scan = scanUtf8(utf8);
  if (scan.ascii) return lowercasedAscii(utf8);
  return scan.valid ? lowercasedUnicode(utf8) : lowercasedUnicode(sanitizeUtf8(utf8));
}

}  // namespace orn::foundation
