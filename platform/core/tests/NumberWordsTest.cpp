/*
 * Checks how numbers are written out in Russian: integers in a given gender, sums held in kopecks,
 * and sums held as double. Each test is a table of inputs and full texts, chosen around the places
 * where word forms change. The double form has to agree with the kopeck form once the value is
 * rounded, and it alone can refuse its input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/core/NumberWords.h"

namespace {

using NumberWords::TGender;

TEST(NumberWords, IntegersTakeTheFormsAndGendersOfTheirGroups) {
  struct Case {
    uint64_t n;
    // The gender reaches the last group of three digits only. Thousands are feminine and millions
    // masculine by themselves: 1000 with Masculine gives "одна тысяча", and 1000000002 with
    // Feminine gives "один миллиард две".
    TGender gender;
    const char* words;
  } cases[] = {
      {0, TGender::Masculine, "ноль"},
      {1, TGender::Masculine, "один"},
      {1, TGender::Feminine, "одна"},
      {2, TGender::Feminine, "две"},
      {12, TGender::Feminine, "двенадцать"},
      {21, TGender::Masculine, "двадцать один"},
      {40, TGender::Masculine, "сорок"},
      {112, TGender::Masculine, "сто двенадцать"},
      {999, TGender::Masculine, "девятьсот девяносто девять"},
      {1000, TGender::Masculine, "одна тысяча"},
      {1012, TGender::Masculine, "одна тысяча двенадцать"},
      {2000, TGender::Masculine, "две тысячи"},
      {5000, TGender::Masculine, "пять тысяч"},
      {11000, TGender::Masculine, "одиннадцать тысяч"},
      {21000, TGender::Masculine, "двадцать одна тысяча"},
      {114000, TGender::Masculine, "сто четырнадцать тысяч"},
      {2000000, TGender::Masculine, "два миллиона"},
      {1001001, TGender::Masculine, "один миллион одна тысяча один"},
      {1000000002, TGender::Feminine, "один миллиард две"},
      {UINT64_MAX, TGender::Masculine,
       "восемнадцать квинтиллионов четыреста сорок шесть квадриллионов семьсот сорок четыре "
       "триллиона семьдесят три миллиарда семьсот девять миллионов пятьсот пятьдесят одна "
       "тысяча шестьсот пятнадцать"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberWords::IntegerInWords(c.n, c.gender), c.words) << c.n;
}

// The noun follows the last two digits: 1 and 21 take "рубль", 2 takes "рубля", and 11 and 112
// take "рублей" despite their last digit. Kopecks keep two digits, so 1405 ends in "05 копеек".
TEST(NumberWords, MoneyWritesRublesInWordsAndKopecksInDigits) {
  struct Case {
    // Signed, down to INT64_MIN, whose magnitude does not fit into int64_t, so a plain negation
    // would overflow.
    int64_t kopecks;
    const char* words;
  } cases[] = {
      {0, "Ноль рублей 00 копеек"},
      {100, "Один рубль 00 копеек"},
      {200, "Два рубля 00 копеек"},
      {500, "Пять рублей 00 копеек"},
      {1100, "Одиннадцать рублей 00 копеек"},
      {2100, "Двадцать один рубль 00 копеек"},
      {11200, "Сто двенадцать рублей 00 копеек"},
      {100000, "Одна тысяча рублей 00 копеек"},
      {200000000, "Два миллиона рублей 00 копеек"},
      {1, "Ноль рублей 01 копейка"},
      {2, "Ноль рублей 02 копейки"},
      {11, "Ноль рублей 11 копеек"},
      {21, "Ноль рублей 21 копейка"},
      {1405, "Четырнадцать рублей 05 копеек"},
      {-500, "Минус пять рублей 00 копеек"},
      {-1, "Минус ноль рублей 01 копейка"},
      {INT64_MIN,
       "Минус девяносто два квадриллиона двести тридцать три триллиона семьсот двадцать "
       "миллиардов триста шестьдесят восемь миллионов пятьсот сорок семь тысяч семьсот "
       "пятьдесят восемь рублей 08 копеек"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberWords::MoneyInWords(c.kopecks), c.words) << c.kopecks;
}

TEST(NumberWords, ValuesAreRoundedToKopecksOnTheirDecimalDigits) {
  struct Case {
    // Rounding can carry into the rubles: 2.995 becomes 300 kopecks, that is "Три рубля 00
    // копеек".
    double value;
    const char* words;
  } cases[] = {
      {112.0, "Сто двенадцать рублей 00 копеек"},
      {0.285, "Ноль рублей 29 копеек"},  // binary 0.28499999...
      {1.005, "Один рубль 01 копейка"},
      {2.994, "Два рубля 99 копеек"},
      {2.995, "Три рубля 00 копеек"},
      {-1234.5, "Минус одна тысяча двести тридцать четыре рубля 50 копеек"},
      {-0.004, "Ноль рублей 00 копеек"},  // no sign for what rounds to nothing
      {1e15, "Один квадриллион рублей 00 копеек"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberWords::MoneyInWords(c.value), c.words) << c.value;
  // 1e17 rubles are 1e19 kopecks, beyond the int64_t limit of about 9.22e18. Infinity and NaN have
  // no kopeck value, so they raise the same exception.
  for (double bad : {1e17, -1e30, 1.0 / 0.0, 0.0 / 0.0})
    EXPECT_THROW(NumberWords::MoneyInWords(bad), std::out_of_range) << bad;
}

}  // namespace
