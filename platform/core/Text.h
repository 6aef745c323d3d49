// Text helpers of the system: UTF-8 text counted in characters, the Cyrillic-aware case fold,
// Windows-1251 at the boundaries that speak it, comma text, quoting, number text and the
// locale (Russian) comparisons. One set of helpers, used everywhere text is compared.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Variant.h"

namespace Text {

// ---- Characters ------------------------------------------------------------------------------

//! Code point at byte `pos` of UTF-8 text; advances `pos`. An invalid byte is one character of
//! its own (returned as 0x110000 + byte, outside Unicode) so that nothing is silently lost.
char32_t NextChar(std::string_view s, size_t& pos);
//! Appends the UTF-8 form of a code point (a marker of an invalid byte appends that byte).
void AppendChar(std::string& out, char32_t c);
//! The characters of a UTF-8 text, one string each (an invalid byte is a character of its own).
std::vector<std::string> Characters(std::string_view text);
//! Whether the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);
//! Number of characters of the text.
size_t Length(std::string_view s);
//! Byte offset of the character with 0-based index `charIndex` (the size when past the end).
size_t ByteOffset(std::string_view s, size_t charIndex);
//! `count` characters from the 1-based character `index`, clamped to the text like the class
//! library's Copy (index < 1 counts from 1, a negative count gives "").
std::string Copy(std::string_view s, long long index, long long count);
//! Characters from the 1-based character `index` to the end.
std::string CopyFrom(std::string_view s, long long index);
//! 1-based character position of `sub` in `s` at or after character `offset`; 0 when absent
//! (an empty `sub` is never found).
long long Pos(std::string_view sub, std::string_view s, long long offset = 1);
//! As Pos, ignoring case (Cyrillic and Latin).
long long PosText(std::string_view sub, std::string_view s, long long offset = 1);

// ---- Case ------------------------------------------------------------------------------------

//! Upper case of every letter (Cyrillic with Ё, Latin, and the rest of Unicode's simple case).
std::string UpperCase(std::string_view s);
//! Lower case of every letter.
std::string LowerCase(std::string_view s);
//! Comparison key of a text ignoring case (one character per character), for ci hash maps.
std::string FoldCase(std::string_view s);
//! A hash of FoldCase(s), worked out without writing the folded text: texts with one folded key
//! have one hash.
size_t FoldedHash(std::string_view s);
//! Whether two texts are equal ignoring case; ASCII runs are compared without decoding.
bool SameText(std::string_view a, std::string_view b);
//! Ordering ignoring case by folded code points: -1, 0, 1.
int CompareText(std::string_view a, std::string_view b);
//! The class library's CompareText: only the ASCII letters are folded: -1, 0, 1.
int CompareTextAscii(std::string_view a, std::string_view b);
//! Ordinal (code point) ordering: -1, 0, 1.
int CompareStr(std::string_view a, std::string_view b);
//! Whether `s` starts with `prefix` ignoring case.
bool StartsText(std::string_view prefix, std::string_view s);
//! Whether `s` ends with `suffix` ignoring case.
bool EndsText(std::string_view suffix, std::string_view s);
//! Index of the first item equal to `s` ignoring case, -1 when none.
int IndexOfText(std::string_view s, const std::vector<std::string>& items);

// ---- Locale (Russian collation) --------------------------------------------------------------

//! Flags < 0: bit 0 set → CompareTextAscii, else CompareStr. Flags ≥ 0: the Russian collation,
//! bit 0 = ignore case. Result -1, 0, 1.
int CompareTextLocale(std::string_view a, std::string_view b, int flags);
//! Equal character counts and equal by the Russian collation ignoring case.
bool SameTextLocale(std::string_view a, std::string_view b);
//! The Russian collation, case-sensitive: -1, 0, 1.
int CompareStrLocale(std::string_view a, std::string_view b);
//! Index of the first item equal to `s` by SameTextLocale, -1 when none.
int IndexOfTextLocale(std::string_view s, const std::vector<std::string>& items);
//! Ordinal ordering of the Windows-1251 codes of two texts (Ё/ё sort apart from code points):
//! -1, 0, 1. Characters outside Windows-1251 order as '?'.
int CompareStrCp1251(std::string_view a, std::string_view b);

// ---- Windows-1251 ----------------------------------------------------------------------------

//! UTF-8 → Windows-1251. A character Windows-1251 cannot hold (or malformed UTF-8) raises
//! EEncodingError unless `replace`, which writes '?' for it.
std::string Utf8ToCp1251(std::string_view s, bool replace = false);
//! Windows-1251 → UTF-8. The one undefined code (0x98) raises EEncodingError unless `replace`,
//! which writes U+FFFD for it.
std::string Cp1251ToUtf8(std::string_view s, bool replace = false);

// ---- Trimming and replacing ------------------------------------------------------------------

//! Text without leading and trailing blanks and control characters (codes 0..32).
std::string Trim(std::string_view s);
//! Text without leading blanks and control characters.
std::string TrimLeft(std::string_view s);
//! Text without trailing blanks and control characters.
std::string TrimRight(std::string_view s);
//! Replaces the first (or every, `all`) occurrence of `from` by `to`, optionally ignoring case.
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          bool all = true, bool ignoreCase = false);

// ---- Format ----------------------------------------------------------------------------------

//! The class library's Format: "%" ["index:"] ["-"] [width] ["." precision] type, with
//! types d u x s f e g n m and "%%"; "*" takes width or precision from the arguments.
//! Numbers use the decimal comma of the system's profile. A missing or unfit argument raises
//! EBaseException.
std::string Format(std::string_view format, const std::vector<Variant>& args);
//! Format with an argument list written in place.
inline std::string Format(std::string_view format, std::initializer_list<Variant> args) {
  return Format(format, std::vector<Variant>(args));
}

// ---- Comma text and quoting ------------------------------------------------------------------

//! Splits delimited text by the class library's rules: leading blanks skipped, a quoted item
//! runs to its closing quote (doubled quotes inside), others to the next blank, control
//! character or delimiter; two delimiters give an empty item, a trailing delimiter one more.
std::vector<std::string> DelimitedTextSplit(std::string_view s, char delimiter = ',',
                                            char quote = '"');
//! Joins items, quoting those with a blank, control character, quote or delimiter; a single
//! empty item is written as two quotes.
std::string DelimitedTextJoin(const std::vector<std::string>& items, char delimiter = ',',
                              char quote = '"');
//! Comma text split (delimiter ',', quote '"').
std::vector<std::string> CommaTextSplit(std::string_view s);
//! Comma text join (delimiter ',', quote '"').
std::string CommaTextJoin(const std::vector<std::string>& items);
//! Splits "Name=Value" at the first "="; false (name = the item, value "") without one.
bool SplitNameValue(std::string_view item, std::string& name, std::string& value);
//! Value of the first item named `name` (ignoring case) in a list of "Name=Value" items.
std::string ValueOfName(const std::vector<std::string>& items, std::string_view name);

//! Text in `quote`s with inner quotes doubled.
std::string QuotedStr(std::string_view s, char quote = '\'');
//! Reads a quoted text at the start of `s`, moving `s` past its closing quote (to the end when
//! it is unterminated); "" and `s` unchanged when `s` does not start with `quote`.
std::string ExtractQuotedStr(std::string_view& s, char quote = '\'');
//! The class library's dequoting: the quoted text when `s` is quoted, else `s` itself
//! (unterminated quotes leave `s` as it is).
std::string DequotedStr(std::string_view s, char quote = '\'');

// ---- Numbers ---------------------------------------------------------------------------------

//! Decimal text of an integer.
std::string IntToStr(int64_t v);
//! Integer of a text; raises EVariantConversion for malformed text.
int64_t StrToInt(std::string_view s);
//! Integer of a text, `def` for malformed text.
int64_t StrToIntDef(std::string_view s, int64_t def);
//! Number of a text with a comma or a point; raises EVariantConversion for malformed text.
double StrToFloat(std::string_view s);
//! Number of a text with a comma or a point, `def` for malformed text.
double StrToFloatDef(std::string_view s, double def);
//! Number text with a decimal point (SQL, XML, exchange files); otherwise as FloatToStr.
std::string FloatToStrPoint(double v);

}  // namespace Text
