// Text operations of the data set: case-insensitive comparison (Cyrillic and Latin) through the
// system's text helpers, and the like-pattern matcher.
#pragma once

#include <string>
#include <string_view>

namespace Datatext {

//! Next code point of a UTF-8 text (invalid bytes read as themselves).
char32_t NextCodePoint(std::string_view s, size_t& pos);
//! Compares two texts ignoring case: -1, 0, 1.
int CompareFolded(std::string_view a, std::string_view b);
//! Whether two texts are equal ignoring case.
bool SameFolded(std::string_view a, std::string_view b);
//! Compares two texts by bytes (code-point order): -1, 0, 1.
int CompareExact(std::string_view a, std::string_view b);
//! Compares texts case-insensitively or exactly.
inline int CompareText(std::string_view a, std::string_view b, bool caseSensitive) {
  return caseSensitive ? CompareExact(a, b) : CompareFolded(a, b);
}
//! Whether a text holds another (case per flag).
bool Contains(std::string_view text, std::string_view part, bool caseSensitive);
//! Whether a text starts with another (case per flag).
bool StartsWith(std::string_view text, std::string_view prefix, bool caseSensitive);
//! Whole-text match of a pattern: "*" and "%" any run, "?" and "_" one character; a character
//! after the escape character (0: none) matches only itself.
bool Like(std::string_view text, std::string_view pattern, bool caseSensitive, char32_t escape = 0);
//! Upper-case of Latin and Cyrillic letters.
std::string Upper(std::string_view s);
//! Lower-case of Latin and Cyrillic letters.
std::string Lower(std::string_view s);
//! Number of characters of a UTF-8 text.
size_t CharCount(std::string_view s);

}  // namespace Datatext
