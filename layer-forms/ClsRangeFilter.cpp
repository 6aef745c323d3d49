#include "layer-forms/ClsRangeFilter.h"

#include <limits>
#include <vector>

#include "platform/core/Exceptions.h"

namespace Uclsrangefilter {
namespace {
[[noreturn]] void Invalid() {
  throw EBaseException("Неверное значение классификатора");
}

// A digit, an ASCII character from "A" to "z", or any byte of a multibyte letter.
bool Significant(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'z') || c >= 0x80;
}

int64_t Push(int64_t value, int digit) {
  if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) Invalid();
  return value * 10 + digit;
}
}  // namespace

int CountClsDigits(const std::string& Text) {
  int count = 0;
  bool started = false;
  for (char c : Text) {
    const bool digit = c >= '0' && c <= '9';
    started = started || digit;
    if (started && (digit || c == ' ')) ++count;
  }
  return count;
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

std::string ClsRangeFilter(const std::string& Text, const std::string&,
                           const std::string& FieldName, int FieldType) {
  // The groups: runs that begin at a significant character after a non-significant one and end
  // at the next blank.
  std::vector<std::pair<size_t, size_t>> groups;
  bool inGroup = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    if (!inGroup && Significant(c) && (i == 0 || !Significant(Text[i - 1]))) {
      groups.push_back({i, Text.size()});
      inGroup = true;
    } else if (inGroup && c == ' ') {
      groups.back().second = i;
      inGroup = false;
    }
  }
  std::string result;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::string text = Text;
    for (size_t i = 0; i < text.size(); ++i)
      if ((i < groups[g].first || i >= groups[g].second) &&
          Significant(static_cast<unsigned char>(text[i])))
        text[i] = ' ';
    std::string condition = "true";
    if (FieldType == 6) {
      const int digits = CountClsDigits(text);
      int64_t modulus = 1;
      for (int i = 0; i < digits; ++i) {
        if (modulus > std::numeric_limits<int64_t>::max() / 10) Invalid();
        modulus *= 10;
      }
      condition = "(" + FieldName + " mod " + std::to_string(modulus) + ") between " +
                  std::to_string(ClsLowValue(text)) + " and " + std::to_string(ClsHighValue(text));
    }
    if (g == 1) result = "(" + result + ")";
    result += g == 0 ? condition : " AND (" + condition + ")";
  }
  return result;
}
}  // namespace Uclsrangefilter
