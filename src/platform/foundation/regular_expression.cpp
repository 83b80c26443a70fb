/*
 * Compiles a pattern with ICU and reports the first match in a text. Pattern and text are both
 * converted from UTF-8 to an ICU string, whose indices count UTF-16 units, so match positions pass
 * through unchanged and substringWithRange can cut by them. Copies of an expression share one
 * constant pattern.
 */
#include "platform/foundation/regular_expression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/foundation/utf16.h"

namespace orn::foundation {
namespace {

icu::UnicodeString unicodeOf(std::string_view text) {
  const std::u16string units = utf8ToUtf16(text);
  return icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size()));
}

}  // namespace

class RegularExpression::Compiled {
 public:
  explicit Compiled(std::unique_ptr<icu::RegexPattern> pattern) noexcept : pattern(std::move(pattern)) {}
  const std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<RegularExpression> RegularExpression::compile(std::string_view pattern, Options options) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError error{};
  const std::uint32_t flags = options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicodeOf(pattern), flags, error, status));
  if (U_FAILURE(status) || compiled == nullptr) return std::nullopt;
  return RegularExpression(std::make_shared<const Compiled>(std::move(compiled)));
}

std::optional<TextMatch> RegularExpression::firstMatch(std::string_view text) const {
  const icu::UnicodeString subject = unicodeOf(text);
  UErrorCode status = U_ZERO_ERROR;
  // The search state lives in the matcher, so each call makes its own. It refers to subject
  // without copying it, so subject must outlive it.
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
  if (U_FAILURE(status) || matcher == nullptr || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  TextMatch match;
  // groupCount leaves out group 0, the whole match, hence the inclusive bound.
  for (std::int32_t group = 0; group <= matcher->groupCount(); ++group) {
    const std::int32_t start = matcher->start(group, status);
    const std::int32_t end = matcher->end(group, status);
    if (U_FAILURE(status) || start < 0) {
      // The empty entry keeps each index equal to its group number.
      match.ranges.emplace_back(std::nullopt);
      status = U_ZERO_ERROR;
      continue;
    }
    match.ranges.emplace_back(TextRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
  }
  return match;
}

std::string substringWithRange(std::string_view text, TextRange range) {
  const std::u16string units = utf8ToUtf16(text);
  // substr throws for a start past the end, but clamps an overlong length.
  if (range.location > units.size()) return {};
  return utf16ToUtf8(std::u16string_view(units).substr(range.location, range.length));
}

}  // namespace orn::foundation
