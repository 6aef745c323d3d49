/*
 * Checks that number texts compare by value, and that INN formatting returns ten digits or an
 * empty text unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dataset/NumberText.h"

namespace {

TEST(NumberText, CompareNumberStr) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // By value "10" exceeds "9", though as text it sorts lower; comma and point both mark decimals,
  // and an empty text is no number.
  const Case cases[] = {
      {"10", "9", 1},
      {"9", "10", -1},
      {"1,5", "1.5", 0},
      {" 2 ", "2", 0},
      {"-3", "2", -1},
      {"1e3", "999", 1},
      {"abc", "1", NumberText::kNotNumbers},
      {"1", "", NumberText::kNotNumbers},
      {"1,2,3", "1", NumberText::kNotNumbers},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberText::CompareNumberStr(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(NumberText, FormatINNKeepsTheDigits) {
  EXPECT_EQ(Formatfields::FormatINN("7707083893"), "7707083893");
  EXPECT_EQ(Formatfields::FormatINN(""), "");
}

}  // namespace
