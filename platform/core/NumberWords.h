// Numbers and money sums written out in Russian words, as the hints and printed forms show them.
#pragma once

#include <cstdint>
#include <string>

namespace NumberWords {

//! The grammatical gender a counted noun asks of "один"/"два": "один рубль", "одна копейка".
enum class TGender { Masculine, Feminine };

//! The form of a counted noun after `n`: 0 for one ("рубль"), 1 for a few ("рубля"), 2 for many
//! ("рублей"); 11 to 14 take the many form whatever their last digit.
int PluralForm(uint64_t n);

//! `n` in lower-case words, "ноль" for 0; `gender` is the gender of the units' noun
//! (thousands are always counted as feminine: "две тысячи").
std::string IntegerInWords(uint64_t n, TGender gender = TGender::Masculine);

//! A sum of kopecks as rubles in words and kopecks in two digits, the first letter capital:
//! "Сто двенадцать рублей 05 копеек"; a negative sum starts with "Минус".
std::string MoneyInWords(int64_t kopecks);

//! A money value, rounded half away from zero to whole kopecks, as MoneyInWords above.
//! Values beyond the range of 64-bit kopecks raise std::out_of_range.
std::string MoneyInWords(double value);

}  // namespace NumberWords
