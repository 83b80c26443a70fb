#pragma once
// The classes of host values that may reach the report. Privacy is by allow-list: a key or a value
// under a kept field is kept only when its class cannot carry personal data, and anything else is
// withheld with its length, whatever it looks like. What cannot be told apart by class is the one
// residual: a plain word (a name written as an identifier, "nguyen_van_a") reads like a field name
// or a code word and is kept.
//
// Withheld values that could be a position are still counted, by field and length, so that the
// report says how many it kept out; that count is a figure, never a filter.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orn::warning {

// A key kept with its value: 1 to 40 ASCII letters, digits, "_", "-" and ".", starting with a
// letter or "_", with at most two digits in all. Any other key is left out with its value: a key
// made of data (a phone number, a plate, a position) would carry it.
bool isFieldName(std::string_view key) noexcept;

// A text kept under a kept field: 1 to 32 ASCII letters, digits, "_", "-", ".", ":" and "/", with at
// most two digits in all ("camera", "speed-limit", "ic_camera_60", "assets/icons/camera.png").
bool isCodeWord(std::string_view text) noexcept;

// What a number under a kept field becomes: an integer (or a number equal to one) below 100 000 in
// magnitude is kept; another number is rounded to one decimal below 1000, to an integer below
// 100 000, and withheld above. A 4-decimal coordinate becomes an 11 km one.
struct KeptNumber {
  enum class Verdict { Kept, RoundedToTenths, RoundedToInteger, Withheld };
  Verdict verdict = Verdict::Withheld;
  double rounded = 0;  // the value to keep when rounded (-0 written as 0)
};
KeptNumber classifyNumber(double value) noexcept;
bool isKeptInteger(std::int64_t value) noexcept;
bool isKeptInteger(std::uint64_t value) noexcept;

// Whether a number withheld, or changed by rounding, could have been a position: it, or it divided
// by 1e5, 1e6 or 1e7 (the scaled integer forms of positions), is at most 180 in magnitude.
bool couldBePosition(double value) noexcept;

// Whether a withheld text could hold a position: digits with a degree sign ("10°47'25.3\"N"), two
// decimal numbers in a row ("21,016589;105,816407", "21.0285 105.8541"), a map tile path
// ("tiles/19/417504/246354.png"), or a number of five or more decimals. Width forms are folded first,
// so full-width digits count as digits.
bool couldHoldPosition(std::string_view utf8);

// The length of the number's shortest decimal text, written out without an exponent, as a withheld
// number is counted. A single-precision number is measured by its own shortest text (33.3, not
// 33.29999923706055).
std::size_t shortestDecimalLength(double value, bool singlePrecision) noexcept;
std::size_t decimalLength(std::int64_t value) noexcept;
std::size_t decimalLength(std::uint64_t value) noexcept;

}  // namespace orn::warning
