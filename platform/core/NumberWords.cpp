/*
 * Spells whole numbers and money sums in Russian words. An integer is split into groups of three
 * digits; each nonzero group is written from the word tables, with the scale noun in the form
 * PluralForm picks. The floating-point MoneyInWords only turns its value into whole kopecks, and
 * the integer one then joins the ruble words, the two kopeck digits and their nouns. The tables
 * are constant, so nothing is carried from one call to the next.
 */
#include "platform/core/NumberWords.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/core/Text.h"

namespace NumberWords {
namespace {

const char* const kUnits[] = {"",     "один",  "два",  "три",    "четыре",
                              "пять", "шесть", "семь", "восемь", "девять"};
const char* const kTeens[] = {"десять",       "одиннадцать", "двенадцать",  "тринадцать",
                              "четырнадцать", "пятнадцать",  "шестнадцать", "семнадцать",
                              "восемнадцать", "девятнадцать"};
// The entries for 0 and 1 are empty: no tens word is due below 10, and 10 to 19 come from kTeens.
const char* const kTens[] = {"",          "",           "двадцать",  "тридцать",    "сорок",
                             "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
const char* const kHundreds[] = {"",        "сто",      "двести",  "триста",    "четыреста",
                                 "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};

struct TScale {
  // In the order of PluralForm's answers, which index it directly.
  const char* Forms[3];
  TGender Gender;
};
// Groups of three digits from the thousands up; 2^64 stays below a thousand quintillions.
const TScale kScales[] = {
    {{"тысяча", "тысячи", "тысяч"}, TGender::Feminine},
    {{"миллион", "миллиона", "миллионов"}, TGender::Masculine},
    {{"миллиард", "миллиарда", "миллиардов"}, TGender::Masculine},
    {{"триллион", "триллиона", "триллионов"}, TGender::Masculine},
    {{"квадриллион", "квадриллиона", "квадриллионов"}, TGender::Masculine},
    {{"квинтиллион", "квинтиллиона", "квинтиллионов"}, TGender::Masculine},
};

void Append(std::string& out, const char* word) {
  // The empty table entries stand for zero digits; skipping them here also keeps a double space
  // out of the text.
  if (!*word) return;
  if (!out.empty()) out += ' ';
  out += word;
}

//! A group of three digits (1 to 999) in words.
void AppendGroup(std::string& out, unsigned group, TGender gender) {
  Append(out, kHundreds[group / 100]);
  const unsigned rest = group % 100;
  // One word covers both digits, so the group ends here: 112 gives kHundreds[1], then kTeens[2].
  if (rest >= 10 && rest < 20) {
    Append(out, kTeens[rest - 10]);
    return;
  }
  Append(out, kTens[rest / 10]);
  const unsigned unit = rest % 10;
  if (gender == TGender::Feminine && unit == 1)
    Append(out, "одна");
  else if (gender == TGender::Feminine && unit == 2)
    Append(out, "две");
  else
    Append(out, kUnits[unit]);
}

std::string CapitalFirst(const std::string& text) {
  // The text is UTF-8 and a Cyrillic letter takes two bytes, so the first character is decoded
  // whole and the rest is copied from the byte after it.
  size_t pos = 0;
  const char32_t first = Text::NextChar(text, pos);
  std::string head;
  Text::AppendChar(head, first);
  return Text::UpperCase(head) + text.substr(pos);
}

}  // namespace

int PluralForm(uint64_t n) {
  const uint64_t lastTwo = n % 100;
  // Tested before the last digit, which would mislead: 112 has 12 here and gives 2, while 22
  // passes on and gives 1 by its last digit.
  if (lastTwo >= 11 && lastTwo <= 14) return 2;
  const uint64_t last = n % 10;
  if (last == 1) return 0;
  if (last >= 2 && last <= 4) return 1;
  return 2;
}

std::string IntegerInWords(uint64_t n, TGender gender) {
  if (n == 0) return "ноль";
  // The largest 64-bit value has 20 digits, hence seven groups; group i takes kScales[i - 1], so
  // the six scales just suffice.
  unsigned groups[7] = {};
  int count = 0;
  for (uint64_t rest = n; rest > 0; rest /= 1000)
    groups[count++] = static_cast<unsigned>(rest % 1000);
  std::string out;
  for (int i = count - 1; i >= 1; --i) {
    // An empty group gets no scale word either: 1000005 reads as one million and five, without
    // thousands.
    if (groups[i] == 0) continue;
    const TScale& scale = kScales[i - 1];
    AppendGroup(out, groups[i], scale.Gender);
    Append(out, scale.Forms[PluralForm(groups[i])]);
  }
  if (groups[0] != 0) AppendGroup(out, groups[0], gender);
  return out;
}

std::string MoneyInWords(int64_t kopecks) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const uint64_t magnitude =
      kopecks < 0 ? uint64_t(0) - static_cast<uint64_t>(kopecks) : static_cast<uint64_t>(kopecks);
  const uint64_t rubles = magnitude / 100;
  const unsigned cents = static_cast<unsigned>(magnitude % 100);
  static const char* const kRubles[] = {"рубль", "рубля", "рублей"};
  static const char* const kKopecks[] = {"копейка", "копейки", "копеек"};
  std::string out = kopecks < 0 ? "минус " : "";
  out += IntegerInWords(rubles, TGender::Masculine);
  out += ' ';
  out += kRubles[PluralForm(rubles)];
  out += ' ';
  out += char('0' + cents / 10);
  out += char('0' + cents % 10);
  out += ' ';
  out += kKopecks[PluralForm(cents)];
  return CapitalFirst(out);
}

std::string MoneyInWords(double value) {
  if (!std::isfinite(value)) throw std::out_of_range("MoneyInWords: не число");
  // Rounded on the shortest decimal text of the value, the digits a user typed: 0.285 is
  // 29 kopecks, though its binary value lies just below.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  if (error != std::errc()) throw std::out_of_range("MoneyInWords: слишком большое число");
  const std::string text(buffer, end);
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  // Padded so that the three digits read below exist: "5" becomes "500".
  fraction.resize(std::max<size_t>(fraction.size(), 3), '0');
  // Seventeen digits times 100 stay below 10^19, which fits in 64 unsigned bits, so the sum cannot
  // wrap before it is compared with INT64_MAX.
  if (whole.size() > 17) throw std::out_of_range("MoneyInWords: слишком большое число");
  uint64_t kopecks = 0;
  for (char c : whole) kopecks = kopecks * 10 + uint64_t(c - '0');
  kopecks = kopecks * 100 + uint64_t(fraction[0] - '0') * 10 + uint64_t(fraction[1] - '0');
  // The third decimal alone decides: 0.285 gives 28, then 29. The sign returns afterwards, so
  // -0.285 becomes -29.
  if (fraction[2] >= '5') ++kopecks;
  if (kopecks > uint64_t(INT64_MAX)) throw std::out_of_range("MoneyInWords: слишком большое число");
  const int64_t signedKopecks = static_cast<int64_t>(kopecks);
  return MoneyInWords(value < 0 && kopecks != 0 ? -signedKopecks : signedKopecks);
}

}  // namespace NumberWords
