#pragma once
// What a payload's keys and kept alert values may look like when they are private data in
// disguise. The sanitizer keeps keys and values by name; these tests stop data that travels under
// an allowed name (a phone number as a key, a position under "id", an image under "icon").

#include <cstddef>
#include <string_view>

namespace orn::warning {

// Whether a dictionary key may reach the report under its own text: 1 to 96 ASCII letters, digits,
// "_", "-" and ".", starting with a letter or "_", without a run of four or more digits. Any other
// key is left out with its value, as a sensitive key is: a key made of data (a phone number, an
// address, a position, an e-mail address) would carry that data. Every word of the sanitizer's
// lists is a field name.
bool isFieldName(std::string_view key) noexcept;

// The private data a kept scalar can resemble.
enum class Lookalike {
  None,
  Coordinate,  // a number of coordinate precision, or a text holding one
  Contact,     // an e-mail address or a phone number
  ImageData,   // a "data:" URI, or a run of 64 or more characters of the base64 alphabets
};

// A number has coordinate precision with five or more decimals in its shortest decimal text and a
// magnitude of at most 180. A single-precision number is judged by its own shortest text, so that
// a float 33.3 is not taken for 33.29999923706055.
Lookalike lookalikeOfNumber(double value, bool singlePrecision) noexcept;

// Coordinates (a number of coordinate precision anywhere in the text, as in "21.0285,105.8541"),
// e-mail addresses, phone numbers (seven or more digits among spaces, "-", ".", "(", ")" and "+"),
// and image data, tested in that order.
Lookalike lookalikeOfText(std::string_view text) noexcept;

// The length of the number's shortest decimal text, as the report counts a withheld number.
std::size_t shortestDecimalLength(double value, bool singlePrecision) noexcept;

}  // namespace orn::warning
