#pragma once
// Regular expressions (NSRegularExpression) over UTF-8 text, on ICU's engine, as the phone's are:
// ICU's syntax; "\s" matches every Unicode space (U+00A0 and U+202F among them, as in "350\u00a0m");
// case-insensitive matching folds case by Unicode's rules; match ranges are in UTF-16 units, as
// the phone reports them. A compiled expression may be used from several threads at once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orn::foundation {

// A range of UTF-16 units in the searched text.
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;

  bool operator==(const TextRange&) const = default;
};

struct TextMatch {
  // The whole match first, then each capture group; nothing for a group that took no part.
  std::vector<std::optional<TextRange>> ranges;
};

class RegularExpression {
 public:
  struct Options {
    bool caseInsensitive = false;
  };

  // Nothing for a malformed pattern.
  static std::optional<RegularExpression> compile(std::string_view pattern, Options options);

  // The first match anywhere in `text` (invalid UTF-8 reads as U+FFFD), or nothing.
  std::optional<TextMatch> firstMatch(std::string_view text) const;

 private:
  class Compiled;  // the engine's pattern
  explicit RegularExpression(std::shared_ptr<const Compiled> compiled) noexcept : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// The part of `text` that a UTF-16 range covers, as UTF-8 (substringWithRange:).
std::string substringWithRange(std::string_view text, TextRange range);

}  // namespace orn::foundation
