#pragma once
// Case mapping as the phone's strings apply it: the full Unicode mapping of the root locale,
// whatever the device's language. A character may map to several ("İ" becomes "i̇"), the mapping
// depends on context (a capital sigma at the end of a word becomes "ς") and new capitals map too
// ("ẞ" becomes "ß"). Characters without a lower-case form, emoji among them, stay as they are.

#include <string>
#include <string_view>

namespace orn::foundation {

// The text lower-cased; bytes that are not UTF-8 become U+FFFD first. Plain ASCII text is
// lower-cased without leaving this library.
std::string lowercased(std::string_view utf8);

// The text folded for comparison, as the phone folds with case-, diacritic- and width-insensitive
// options: compatibility forms become their plain letters ("ＴＯＫＥＮ" becomes "token", "ﬁ" becomes
// "fi"), case is folded ("ß" becomes "ss"), diacritics are removed in composed and decomposed form
// alike ("é" and "e" + U+0301 become "e"), and characters that are never shown (soft hyphen,
// zero-width joiners and spaces) are removed. Bytes that are not UTF-8 become U+FFFD first. Plain
// ASCII text is lower-cased without leaving this library.
std::string foldedForComparison(std::string_view utf8);

}  // namespace orn::foundation
