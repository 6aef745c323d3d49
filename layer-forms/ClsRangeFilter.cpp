#include "layer-forms/ClsRangeFilter.h"

#include <limits>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"

namespace Uclsrangefilter {
namespace {
[[noreturn]] void Invalid() {
  throw EBaseException("Неверное значение классификатора");
}

using TChars = std::vector<std::string>;

// A digit, an ASCII character from "A" to "z", or any letter beyond ASCII.
bool Significant(const std::string& c) {
  const auto first = static_cast<unsigned char>(c[0]);
  return (first >= '0' && first <= '9') || (first >= 'A' && first <= 'z') || first >= 0x80;
}

bool Digit(const std::string& c) {
  return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
}

// The characters that end a string code's typed part: a blank, "," to "/", ":", "\" and "|".
bool Separator(const std::string& c) {
  if (c.size() != 1) return false;
  const char s = c[0];
  return s == ' ' || (s >= ',' && s <= '/') || s == ':' || s == '\\' || s == '|';
}

std::string Joined(const TChars& chars) {
  std::string out;
  for (const std::string& c : chars) out += c;
  return out;
}

// From the first character that `counts` on, the number of those characters and blanks.
template <class Counts>
int CountFromFirst(const std::string& Text, Counts counts) {
  int count = 0;
  bool started = false;
  for (const std::string& c : Text::Characters(Text)) {
    started = started || counts(c);
    if (started && (counts(c) || c == " ")) ++count;
  }
  return count;
}

int64_t Push(int64_t value, int digit) {
  if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) Invalid();
  return value * 10 + digit;
}

// The last `n` characters of a text.
std::string Last(const std::string& text, int n) {
  const TChars chars = Text::Characters(text);
  if (static_cast<int>(chars.size()) <= n) return text;
  return Joined(TChars(chars.end() - n, chars.end()));
}

// The highest string code under a typed group: its open tail filled with the highest character
// each mask position takes ("Я" for letters, "9" otherwise), mask literals kept, then unformatted.
std::string ClsHighText(const std::string& group, const std::string& Mask) {
  if (Mask.empty()) return Uclsprocs::UpLastNullsCls(group, '9');
  TChars chars = Text::Characters(group);
  const std::vector<Clsmasks::TMaskPosition> mask = Clsmasks::ParseMask(Mask);
  auto c = chars.rbegin();
  for (auto m = mask.rbegin(); c != chars.rend() && m != mask.rend() && Separator(*c); ++c, ++m) {
    if (m->Data && (m->Kind == 'A' || m->Kind == 'a'))
      *c = "Я";
    else if (m->Data || !Separator(m->Literal))
      *c = "9";
  }
  return Clsmasks::UnFormatClsStr(Joined(chars), Mask);
}

std::string IntegerCondition(const std::string& text, const std::string& FieldName) {
  const int digits = CountClsDigits(text);
  int64_t modulus = 1;
  for (int i = 0; i < digits; ++i) {
    if (modulus > std::numeric_limits<int64_t>::max() / 10) Invalid();
    modulus *= 10;
  }
  return "(" + FieldName + " mod " + std::to_string(modulus) + ") between " +
         std::to_string(ClsLowValue(text)) + " and " + std::to_string(ClsHighValue(text));
}

std::string StringCondition(const std::string& text, const std::string& Mask,
                            const std::string& FieldName) {
  const int chars = CountClsChars(text);
  // The typed text is quoted as a literal of the filter language (quotes doubled), so that a
  // quote typed into the box cannot end the literal and change the filter.
  return "(" + FieldName + " mod " + std::to_string(chars) + ") between " +
         Text::QuotedStr(Last(Clsmasks::UnFormatClsStr(text, Mask), chars), '"') + " and " +
         Text::QuotedStr(Last(ClsHighText(text, Mask), chars), '"');
}
}  // namespace

int CountClsDigits(const std::string& Text) {
  return CountFromFirst(Text, Digit);
}

int CountClsChars(const std::string& Text) {
  return CountFromFirst(Text, Significant);
}

int64_t ClsLowValue(const std::string& Text) {
  if (Text.empty()) Invalid();
  int64_t value = 0;
  for (char c : Text) {
    if (c == '.') continue;
    value = Push(value, c >= '0' && c <= '9' ? c - '0' : 0);
  }
  return value;
}

int64_t ClsHighValue(const std::string& Text) {
  int64_t value = ClsLowValue(Text);
  int64_t place = 1;
  for (auto it = Text.rbegin(); it != Text.rend(); ++it) {
    if (*it == '.') continue;
    if (*it != ' ') break;
    if (value > std::numeric_limits<int64_t>::max() - 9 * place) Invalid();
    value += 9 * place;
    if (place > std::numeric_limits<int64_t>::max() / 10) Invalid();
    place *= 10;
  }
  return value;
}

std::string ClsRangeFilter(const std::string& Text, const std::string& Mask,
                           const std::string& FieldName, int FieldType) {
  const TChars chars = Text::Characters(Text);
  // The groups: runs that begin at a significant character after a non-significant one and end
  // at the next blank.
  std::vector<std::pair<size_t, size_t>> groups;
  bool inGroup = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (!inGroup && Significant(chars[i]) && (i == 0 || !Significant(chars[i - 1]))) {
      groups.push_back({i, chars.size()});
      inGroup = true;
    } else if (inGroup && chars[i] == " ") {
      groups.back().second = i;
      inGroup = false;
    }
  }
  std::string result;
  for (size_t g = 0; g < groups.size(); ++g) {
    TChars group = chars;
    for (size_t i = 0; i < group.size(); ++i)
      if ((i < groups[g].first || i >= groups[g].second) && Significant(group[i])) group[i] = " ";
    const std::string text = Joined(group);
    std::string condition = "true";
    if (FieldType == 6) condition = IntegerCondition(text, FieldName);
    if (FieldType == 22) condition = StringCondition(text, Mask, FieldName);
    if (g == 1) result = "(" + result + ")";
    result += g == 0 ? condition : " AND (" + condition + ")";
  }
  return result;
}
}  // namespace Uclsrangefilter
