// Tests for private data under allowed names: keys that are not field names, and kept values that
// look like positions, contact details or image data. All tests read ASCII; other characters only
// end a run.

#include "warning/warning_trace_lookalikes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace orn::warning {
namespace {

constexpr std::size_t kLongestFieldName = 96;
constexpr std::size_t kLongestDigitRunInName = 3;
constexpr int kCoordinateDecimals = 5;
constexpr double kLargestCoordinate = 180.0;
constexpr std::size_t kLongestCoordinateWhole = 3;  // digits before the point of a value up to 180
constexpr int kPhoneDigits = 7;
constexpr std::size_t kImageDataRun = 64;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlphanumeric(char c) noexcept { return isDigit(c) || isLetter(c); }

// The shortest decimal text that reads back as the same number (of the same precision).
struct ShortestText {
  std::array<char, 32> characters{};
  std::size_t length = 0;

  std::string_view view() const noexcept { return {characters.data(), length}; }
};

ShortestText shortestTextOf(double value, bool singlePrecision) noexcept {
  ShortestText text;
  char* const first = text.characters.data();
  char* const last = first + text.characters.size();
  const auto written = singlePrecision ? std::to_chars(first, last, static_cast<float>(value))
                                       : std::to_chars(first, last, value);
  text.length = static_cast<std::size_t>(written.ptr - first);
  return text;
}

// Decimals of a shortest text such as "21.0285", "1e-05" or "2.5e+20": the digits after the point
// less the exponent, never below 0.
int decimalsOf(std::string_view text) noexcept {
  int exponent = 0;
  if (const auto e = text.find('e'); e != std::string_view::npos) {
    const std::string_view written = text.substr(e + 1);
    const std::string_view digits = written.starts_with('+') ? written.substr(1) : written;
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    text = text.substr(0, e);
  }
  const auto point = text.find('.');
  const int fraction = point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
  return std::max(0, fraction - exponent);
}

// A decimal number of coordinate precision written in the text: up to three whole digits, a point,
// five or more decimals, at most 180.
bool holdsCoordinate(std::string_view text) noexcept {
  std::size_t index = 0;
  while (index < text.size()) {
    const bool startsNumber = isDigit(text[index]) && (index == 0 || (!isDigit(text[index - 1]) && text[index - 1] != '.'));
    if (!startsNumber) {
      ++index;
      continue;
    }
    const std::size_t start = index;
    while (index < text.size() && isDigit(text[index])) ++index;
    const std::size_t whole = index - start;
    if (index >= text.size() || text[index] != '.') continue;
    const std::size_t point = index++;
    while (index < text.size() && isDigit(text[index])) ++index;
    const auto decimals = static_cast<int>(index - point - 1);
    double value = 0;
    std::from_chars(text.data() + start, text.data() + index, value);
    if (decimals >= kCoordinateDecimals && whole <= kLongestCoordinateWhole && value <= kLargestCoordinate) return true;
  }
  return false;
}

bool isLocalPartCharacter(char c) noexcept {
  return isAlphanumeric(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

// local@domain.tld: a local-part character before the at sign, and after it a domain of letters,
// digits, "-" and "." whose last label is two or more letters.
bool holdsEmailAddress(std::string_view text) noexcept {
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (at == 0 || !isLocalPartCharacter(text[at - 1])) continue;
    std::size_t end = at + 1;
    while (end < text.size() && (isAlphanumeric(text[end]) || text[end] == '-' || text[end] == '.')) ++end;
    std::string_view domain = text.substr(at + 1, end - at - 1);
    while (domain.ends_with('.')) domain.remove_suffix(1);
    const auto lastDot = domain.rfind('.');
    if (lastDot == std::string_view::npos || lastDot == 0) continue;
    const std::string_view topLevel = domain.substr(lastDot + 1);
    if (topLevel.size() >= 2 && std::ranges::all_of(topLevel, isLetter)) return true;
  }
  return false;
}

bool isPhoneSeparator(char c) noexcept {
  return c == ' ' || c == '-' || c == '.' || c == '(' || c == ')' || c == '+';
}

// Seven or more digits with nothing but phone separators between them.
bool holdsPhoneNumber(std::string_view text) noexcept {
  int digits = 0;
  for (const char c : text) {
    if (isDigit(c)) {
      if (++digits >= kPhoneDigits) return true;
    } else if (!isPhoneSeparator(c)) {
      digits = 0;
    }
  }
  return false;
}

bool isBase64Character(char c) noexcept {
  return isAlphanumeric(c) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_';
}

bool holdsImageData(std::string_view text) noexcept {
  std::string_view start = text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
  if (start.size() >= 5 && std::ranges::equal(start.substr(0, 5), std::string_view("data:"),
                                              [](char a, char b) { return (isLetter(a) ? (a | 0x20) : a) == b; })) {
    return true;
  }
  std::size_t run = 0;
  for (const char c : text) {
    run = isBase64Character(c) ? run + 1 : 0;
    if (run >= kImageDataRun) return true;
  }
  return false;
}

}  // namespace

bool isFieldName(std::string_view key) noexcept {
  if (key.empty() || key.size() > kLongestFieldName) return false;
  if (!isLetter(key.front()) && key.front() != '_') return false;
  std::size_t digitRun = 0;
  for (const char c : key) {
    if (!isAlphanumeric(c) && c != '_' && c != '-' && c != '.') return false;
    digitRun = isDigit(c) ? digitRun + 1 : 0;
    if (digitRun > kLongestDigitRunInName) return false;
  }
  return true;
}

Lookalike lookalikeOfNumber(double value, bool singlePrecision) noexcept {
  if (!std::isfinite(value) || std::fabs(value) > kLargestCoordinate) return Lookalike::None;
  const ShortestText text = shortestTextOf(value, singlePrecision);
  return decimalsOf(text.view()) >= kCoordinateDecimals ? Lookalike::Coordinate : Lookalike::None;
}

Lookalike lookalikeOfText(std::string_view text) noexcept {
  if (holdsCoordinate(text)) return Lookalike::Coordinate;
  if (holdsEmailAddress(text) || holdsPhoneNumber(text)) return Lookalike::Contact;
  if (holdsImageData(text)) return Lookalike::ImageData;
  return Lookalike::None;
}

std::size_t shortestDecimalLength(double value, bool singlePrecision) noexcept {
  return shortestTextOf(value, singlePrecision).length;
}

}  // namespace orn::warning
