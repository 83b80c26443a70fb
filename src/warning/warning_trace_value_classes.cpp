// The value classes that may reach the report, and the count of withheld values that could have
// been positions. The classes read ASCII only: any other character puts a text or key outside them.

#include "warning/warning_trace_value_classes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/foundation/case_mapping.h"

namespace orn::warning {
namespace {

constexpr std::size_t kLongestFieldName = 40;
constexpr std::size_t kLongestCodeWord = 32;
constexpr int kMostDigits = 2;
constexpr double kLargestKeptNumber = 100000;
constexpr double kLargestTenths = 1000;
constexpr double kLargestCoordinate = 180;
constexpr std::array<double, 4> kPositionScales{1, 1e5, 1e6, 1e7};
constexpr std::size_t kPositionDecimals = 5;
constexpr std::size_t kTilePathNumbers = 3;
constexpr std::string_view kDegreeSign = "\u00B0";

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every character allowed by `allowed`, and at most two digits in all.
template <class Allowed>
bool fewDigitsOf(std::string_view text, Allowed allowed) noexcept {
  int digits = 0;
  for (const char c : text) {
    if (!allowed(c)) return false;
    if (isDigit(c) && ++digits > kMostDigits) return false;
  }
  return true;
}

std::size_t digitsFrom(std::string_view text, std::size_t at) noexcept {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

// Where a decimal number that starts at `at` ends (digits, "." or ",", digits), with the count of
// its decimals; npos when none starts there.
struct DecimalNumber {
  std::size_t end = std::string_view::npos;
  std::size_t decimals = 0;
};

DecimalNumber decimalNumberAt(std::string_view text, std::size_t at) noexcept {
  const std::size_t whole = digitsFrom(text, at);
  if (whole == at || whole + 1 >= text.size() || (text[whole] != '.' && text[whole] != ',') ||
      !isDigit(text[whole + 1])) {
    return {};
  }
  const std::size_t end = digitsFrom(text, whole + 1);
  return {end, end - whole - 1};
}

bool isPairSeparator(char c) noexcept { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '/' || c == '|'; }

// Two decimal numbers in a row, or one of five or more decimals.
bool holdsDecimalPosition(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!isDigit(text[at]) || (at > 0 && (isDigit(text[at - 1]) || text[at - 1] == '.' || text[at - 1] == ','))) continue;
    const DecimalNumber first = decimalNumberAt(text, at);
    if (first.end == std::string_view::npos) continue;
    if (first.decimals >= kPositionDecimals) return true;
    std::size_t next = first.end;
    while (next < text.size() && isPairSeparator(text[next])) ++next;
    if (next < text.size() && (text[next] == '-' || text[next] == '+')) ++next;
    if (next > first.end && decimalNumberAt(text, next).end != std::string_view::npos) return true;
  }
  return false;
}

// Three path segments in a row that are numbers (the last may carry an extension): z/x/y of a tile.
bool holdsTilePath(std::string_view text) noexcept {
  std::size_t numbers = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const std::string_view segment = text.substr(start, slash - start);
    const std::size_t digits = digitsFrom(segment, 0);
    const bool number = digits > 0 && (digits == segment.size() || segment[digits] == '.');
    numbers = number ? numbers + 1 : 0;
    if (numbers >= kTilePathNumbers) return true;
    start = slash + 1;
  }
  return false;
}

bool holdsDegrees(std::string_view text) noexcept {
  return text.find(kDegreeSign) != std::string_view::npos && std::ranges::any_of(text, isDigit);
}

bool allAscii(std::string_view text) noexcept {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <class Integer>
std::size_t decimalLengthOf(Integer value) noexcept {
  std::array<char, 24> written{};
  return static_cast<std::size_t>(std::to_chars(written.data(), written.data() + written.size(), value).ptr -
                                  written.data());
}

}  // namespace

bool isFieldName(std::string_view key) noexcept {
  if (key.empty() || key.size() > kLongestFieldName) return false;
  if (!isLetter(key.front()) && key.front() != '_') return false;
  return fewDigitsOf(key, [](char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.'; });
}

bool isCodeWord(std::string_view text) noexcept {
  if (text.empty() || text.size() > kLongestCodeWord) return false;
  return fewDigitsOf(text, [](char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.' || c == ':' || c == '/';
  });
}

KeptNumber classifyNumber(double value) noexcept {
  const double magnitude = std::fabs(value);
  if (!(magnitude < kLargestKeptNumber)) return {};
  if (std::trunc(value) == value) return {KeptNumber::Verdict::Kept, value};
  // Adding 0 turns a negative zero into 0, so that -0.04 is written as 0.
  if (magnitude < kLargestTenths) return {KeptNumber::Verdict::RoundedToTenths, std::round(value * 10) / 10 + 0.0};
  return {KeptNumber::Verdict::RoundedToInteger, std::round(value) + 0.0};
}

bool isKeptInteger(std::int64_t value) noexcept {
  return value > -static_cast<std::int64_t>(kLargestKeptNumber) && value < static_cast<std::int64_t>(kLargestKeptNumber);
}

bool isKeptInteger(std::uint64_t value) noexcept { return value < static_cast<std::uint64_t>(kLargestKeptNumber); }

bool couldBePosition(double value) noexcept {
  return std::ranges::any_of(kPositionScales,
                             [value](double scale) { return std::fabs(value / scale) <= kLargestCoordinate; });
}

bool couldHoldPosition(std::string_view utf8) {
  // Full-width digits and other compatibility forms read as their plain characters.
  const std::string folded = allAscii(utf8) ? std::string() : foundation::foldedForComparison(utf8);
  const std::string_view text = allAscii(utf8) ? utf8 : std::string_view(folded);
  return holdsDegrees(text) || holdsDecimalPosition(text) || holdsTilePath(text);
}

std::size_t shortestDecimalLength(double value, bool singlePrecision) noexcept {
  // Room for the largest double written out in full: 309 digits, a sign and a point.
  std::array<char, 320> written{};
  char* const first = written.data();
  char* const last = first + written.size();
  const auto result = singlePrecision ? std::to_chars(first, last, static_cast<float>(value), std::chars_format::fixed)
                                      : std::to_chars(first, last, value, std::chars_format::fixed);
  return static_cast<std::size_t>(result.ptr - first);
}

std::size_t decimalLength(std::int64_t value) noexcept { return decimalLengthOf(value); }
std::size_t decimalLength(std::uint64_t value) noexcept { return decimalLengthOf(value); }

}  // namespace orn::warning
