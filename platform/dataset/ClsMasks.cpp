#include "platform/dataset/ClsMasks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>

#include "platform/core/Text.h"

namespace Clsmasks {

namespace {

// Mask characters that stand for one character of the text. The kind is stored in the position,
// but the functions here only ask whether it is a data position, so "A" and "9" behave alike.
bool IsDataKind(char c) {
  switch (c) {
    case '9':
    case '0':
    case '#':
    case 'A':
    case 'a':
    case 'L':
    case 'l':
    case 'C':
    case 'c':
      return true;
    default:
      return false;
  }
}

bool IsBlank(const std::string& c) {
  return c == " " || c == "_";
}

// The length test excludes multi-byte characters, since texts are split into whole characters held
// as strings.
bool IsDigit(const std::string& c) {
  return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
}

std::string Quote(std::string_view t) {
  return "\"" + std::string(t) + "\"";
}

// Walks a text against the mask's positions: a literal position consumes the text's character
// when it is that literal (a text may be written with or without the literals), a data position
// consumes the next character. `onData(position, character or nullptr past the end)`.
// Answers the characters left over after the last position.
template <class OnData>
std::vector<std::string> Walk(const std::vector<TMaskPosition>& mask,
                              const std::vector<std::string>& text, OnData onData) {
  size_t i = 0;
  for (const TMaskPosition& p : mask) {
    if (!p.Data) {
      // A literal missing from the text consumes nothing: under "99.99" both "12.34" and "1234"
      // give 1, 2, 3, 4. In "12-34" the "-" is not skipped and reaches the next data position.
      if (i < text.size() && text[i] == p.Literal) ++i;
      continue;
    }
    onData(p, i < text.size() ? &text[i] : nullptr);
    if (i < text.size()) ++i;
  }
  return std::vector<std::string>(text.begin() + static_cast<std::ptrdiff_t>(i), text.end());
}

}  // namespace

std::vector<TMaskPosition> ParseMask(std::string_view Mask) {
  std::vector<TMaskPosition> out;
  // An edit mask's fields after the first unescaped ";" (save-literals, blank) are not positions.
  size_t i = 0;
  // "!" is skipped only as the first character; further on it is an ordinary literal.
  if (!Mask.empty() && Mask[0] == '!') i = 1;
  while (i < Mask.size()) {
    const char c = Mask[i];
    if (c == ';') break;
    if (c == '>' || c == '<') {  // case markers of an edit mask
      ++i;
      continue;
    }
    // The character after a backslash becomes a literal even if it is a data kind or ";". A
    // backslash that ends the mask has nothing to escape and falls through to become a literal
    // itself.
    if (c == '\\' && i + 1 < Mask.size()) {
      size_t next = i + 1;
      Text::NextChar(Mask, next);
      out.push_back({false, 0, std::string(Mask.substr(i + 1, next - i - 1))});
      i = next;
      continue;
    }
    if (IsDataKind(c)) {
      out.push_back({true, c, {}});
      ++i;
      continue;
    }
    // Takes a whole character, not a byte, so that a non-ASCII literal can equal a character of
    // the split text.
    const size_t start = i;
    Text::NextChar(Mask, i);
    out.push_back({false, 0, std::string(Mask.substr(start, i - start))});
  }
  return out;
}

int DataCount(std::string_view Mask) {
  int n = 0;
  for (const TMaskPosition& p : ParseMask(Mask))
    if (p.Data) ++n;
  return n;
}

std::string FormatCLS(int64_t Value, std::string_view Mask, bool /*Flag*/) {
  if (Value < 0)
    throw EClsMaskError(
        {}, "Отрицательный код " + std::to_string(Value) + " не соответствует маске " + Quote(Mask),
        "FormatCLS");
  const std::vector<TMaskPosition> mask = ParseMask(Mask);
  std::string digits = std::to_string(Value);
  const size_t count = static_cast<size_t>(DataCount(Mask));
  if (count == 0) return digits;
  // Raises instead of cutting digits off; it also keeps the unsigned subtraction below from
  // wrapping.
  if (digits.size() > count)
    throw EClsMaskError({}, "Код " + digits + " длиннее маски " + Quote(Mask), "FormatCLS");
  digits.insert(0, count - digits.size(), '0');
  std::string out;
  size_t k = 0;
  // `digits` now has exactly one digit for each data position, so `k` cannot run past its end.
  for (const TMaskPosition& p : mask) out += p.Data ? std::string(1, digits[k++]) : p.Literal;
  return out;
}

int64_t UnFormatCLS(std::string_view Text, std::string_view Mask) {
  // Trimming only decides whether the text is blank, which means 0. Otherwise the leading spaces
  // stay, because each fills a position: " 1" under "99" reads as "01". The parameter does not
  // hide the namespace Text, as a name before "::" is not looked up among variables.
  const std::vector<std::string> text =
      Text::Characters(Text::Trim(Text).empty() ? std::string_view() : Text);
  if (text.empty()) return 0;
  const std::vector<TMaskPosition> mask = ParseMask(Mask);
  auto fail = [&](const std::string& why) -> void {
    throw EClsMaskError(
        {}, "Код " + Quote(Text) + " не соответствует маске " + Quote(Mask) + ": " + why,
        "UnFormatCLS");
  };
  std::string digits;
  if (mask.empty()) {
    for (const std::string& c : text) {
      if (!IsDigit(c)) fail("\"" + c + "\" не цифра");
      digits += c;
    }
  } else {
    const std::vector<std::string> rest =
        Walk(mask, text, [&](const TMaskPosition&, const std::string* c) {
          if (c == nullptr || IsBlank(*c))
            digits += '0';
          else if (IsDigit(*c))
            digits += *c;
          else
            fail("\"" + *c + "\" не цифра");
        });
    for (const std::string& c : rest)
      if (!IsBlank(c)) fail("текст длиннее маски");
  }
  const size_t first = digits.find_first_not_of('0');
  // Covers a code of zeros only and also an empty `digits`, left by a mask without data positions,
  // which from_chars would reject.
  if (first == std::string::npos) return 0;
  int64_t value = 0;
  auto [p, ec] = std::from_chars(digits.data() + first, digits.data() + digits.size(), value);
  // Only digits get this far, so the one possible failure is a value that does not fit int64_t.
  if (ec != std::errc()) fail("код слишком велик");
  return value;
}

// Reads the text as a plain number, unlike UnFormatCLS: "12" stays 12 under any mask with at least
// two data positions. The mask only limits the length, and one without data positions sets no
// limit.
int64_t UnFormatPlainCLS(std::string_view Text, std::string_view Mask) {
  const std::string text = Text::Trim(Text);
  if (text.empty()) return 0;
  auto fail = [&](const std::string& why) -> void {
    throw EClsMaskError(
        {}, "Код " + Quote(Text) + " не соответствует маске " + Quote(Mask) + ": " + why,
        "UnFormatPlainCLS");
  };
  for (const std::string& c : Text::Characters(text))
    if (!IsDigit(c)) fail("\"" + c + "\" не цифра");
  const size_t positions = static_cast<size_t>(DataCount(Mask));
  // All characters are known to be digits here, so the size in bytes equals their number.
  if (positions > 0 && text.size() > positions) fail("текст длиннее маски");
  int64_t value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) fail("код слишком велик");
  return value;
}

// Lays the text out without checking that it holds digits. `Flag` decides what happens when the
// text ends early: under "99.99" the text "123" gives "12.3" without it and "12.30" with it.
std::string FormatClsStr(std::string_view Text, std::string_view Mask, bool Flag) {
  const std::vector<TMaskPosition> mask = ParseMask(Mask);
  if (mask.empty()) return std::string(Text);
  const std::vector<std::string> text = Text::Characters(Text);
  std::string out;
  size_t i = 0;
  for (const TMaskPosition& p : mask) {
    const bool more = i < text.size();
    // Stops before a literal too, so "12" under "99.99" stays "12" without a trailing point.
    if (!more && !Flag) break;
    if (!p.Data) {
      out += p.Literal;
      // Skips a literal the text already has, so a formatted text does not get its separators
      // twice.
      if (more && text[i] == p.Literal) ++i;
      continue;
    }
    out += more ? text[i++] : std::string("0");
  }
  // Characters beyond the mask are appended, not refused.
  for (; i < text.size(); ++i) out += text[i];
  return out;
}

// Drops the literals and keeps the rest: "12.34" under "99.99" gives "1234". A short text is not
// padded, and characters beyond the mask are kept.
std::string UnFormatClsStr(std::string_view Text, std::string_view Mask) {
  const std::vector<TMaskPosition> mask = ParseMask(Mask);
  if (mask.empty()) return std::string(Text);
  std::string out;
  const std::vector<std::string> rest =
      Walk(mask, Text::Characters(Text), [&](const TMaskPosition&, const std::string* c) {
        if (c != nullptr) out += *c;
      });
  for (const std::string& c : rest) out += c;
  return out;
}

namespace {

// A static inside a function is built on first use, so masks can be set or read even while other
// files' globals are being initialised.
std::mutex& MasksLock() {
  static std::mutex lock;
  return lock;
}

// Built-in masks: those the system names itself; the rest come from the schema's table.
std::map<int, std::string> BuiltInMasks() {
  return {{41, "999.99.999.9"}};
}

// Callers must hold MasksLock while they use the returned reference.
std::map<int, std::string>& Masks() {
  static std::map<int, std::string> masks = BuiltInMasks();
  return masks;
}

}  // namespace

std::string GetEditMask(int Code) {
  std::lock_guard<std::mutex> guard(MasksLock());
  auto it = Masks().find(Code);
  // An unknown code gives an empty mask, which ParseMask turns into no positions. The result is a
  // copy made under the lock, so later changes do not touch it.
  return it == Masks().end() ? std::string() : it->second;
}

void SetEditMask(int Code, const std::string& Mask) {
  std::lock_guard<std::mutex> guard(MasksLock());
  // Replaces an existing mask, a built-in one included, until ResetEditMasks.
  Masks()[Code] = Mask;
}

void ResetEditMasks() {
  std::lock_guard<std::mutex> guard(MasksLock());
  Masks() = BuiltInMasks();
}

}  // namespace Clsmasks

namespace Uclsprocs {

namespace {

// Group number of each data position of a mask (groups are runs of data positions).
std::vector<int> GroupsOf(const std::vector<Clsmasks::TMaskPosition>& mask) {
  std::vector<int> groups;
  int group = -1;
  bool inGroup = false;
  for (const auto& p : mask) {
    if (p.Data) {
      // The number grows only at the first data position of a run, so leading or adjacent literals
      // make no empty groups: "999.99" gives 0, 0, 0, 1, 1.
      if (!inGroup) ++group;
      inGroup = true;
      groups.push_back(group);
    } else {
      inGroup = false;
    }
  }
  return groups;
}

// Fills with `fill` every position of the groups after the last group holding a non-null
// character (not "0", blank or "_").
void FillAfterLastGroup(std::vector<std::string>& chars, const std::vector<int>& groups,
                        const std::string& fill) {
  int last = -1;
  for (size_t k = 0; k < chars.size(); ++k)
    if (chars[k] != "0" && chars[k] != " " && chars[k] != "_") last = std::max(last, groups[k]);
  for (size_t k = 0; k < chars.size(); ++k)
    if (groups[k] > last) chars[k] = fill;
}

}  // namespace

int64_t UpLastNullsClsVal(int64_t Value, std::string_view Mask) {
  const std::string formatted = Clsmasks::FormatCLS(Value, Mask);
  return Clsmasks::UnFormatCLS(UpLastNullsClsStr(formatted, Mask), Mask);
}

std::string UpLastNullsClsStr(std::string_view Text, std::string_view Mask) {
  const auto mask = Clsmasks::ParseMask(Mask);
  const std::vector<int> groups = GroupsOf(mask);
  std::vector<std::string> chars = Text::Characters(Clsmasks::UnFormatClsStr(Text, Mask));
  // Gives `chars` the length of `groups`, which the filling relies on for its indexes: a short
  // text gets zeros and an excess is cut.
  chars.resize(groups.size(), "0");
  FillAfterLastGroup(chars, groups, "9");
  std::string out;
  for (const std::string& c : chars) out += c;
  return out;
}

std::string UpLastNullsCls(std::string_view Text, char Char) {
  std::vector<std::string> chars;
  std::vector<int> groups;
  std::vector<bool> separator;
  int group = 0;
  bool anySeparator = false;
  size_t i = 0;
  while (i < Text.size()) {
    const size_t start = i;
    const char32_t c = Text::NextChar(Text, i);
    // The range test comes first because isalnum is defined only for small values; non-ASCII
    // characters therefore count as data. Space and "_" are blanks, not separators.
    const bool sep = c < 0x80 && !std::isalnum(static_cast<int>(c)) && c != ' ' && c != '_';
    if (sep) {
      anySeparator = true;
      ++group;
    }
    chars.emplace_back(Text.substr(start, i - start));
    // Separators get a placeholder so that the three vectors keep the same indexes.
    groups.push_back(sep ? -1 : group);
    separator.push_back(sep);
  }
  const std::string fill(1, Char);
  if (anySeparator) {
    int last = -1;
    for (size_t k = 0; k < chars.size(); ++k)
      if (!separator[k] && chars[k] != "0" && chars[k] != " " && chars[k] != "_")
        last = std::max(last, groups[k]);
    for (size_t k = 0; k < chars.size(); ++k)
      if (!separator[k] && groups[k] > last) chars[k] = fill;
  } else {
    // Without separators there are no groups, so single characters are replaced from the end up to
    // the first non-null one: "1200" becomes "1299". Counting from size down to 1 keeps the
    // unsigned index from wrapping.
    for (size_t k = chars.size(); k > 0; --k) {
      std::string& c = chars[k - 1];
      if (c != "0" && c != " " && c != "_") break;
      c = fill;
    }
  }
  std::string out;
  for (const std::string& c : chars) out += c;
  return out;
}

int64_t UnFormatUpCLS(std::string_view Text, std::string_view Mask) {
  return UpLastNullsClsVal(Clsmasks::UnFormatCLS(Text, Mask), Mask);
}

}  // namespace Uclsprocs
