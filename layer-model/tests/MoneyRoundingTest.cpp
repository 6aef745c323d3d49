#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "layer-model/MoneyRounding.h"

namespace {

using Umoney::IsZeroMoney;
using Umoney::RoundMoney;

TEST(MoneyRounding, HalfKopeckOfTypedAmountsRoundsAwayFromZero) {
  struct Case {
    double amount, expected;
  };
  const Case cases[] = {
      {1.005, 1.01},
      {-1.005, -1.01},
      {2.345, 2.35},
      {-2.345, -2.35},
      {0.005, 0.01},
      {-0.005, -0.01},
      {0.004999, 0},
      {-0.004999, 0},
      {-1.234, -1.23},
      {1.234, 1.23},
      {1.235, 1.24},
      {1.015, 1.02},
      {1.025, 1.03},
      {8.675, 8.68},
      {1.0049, 1.0},
      {0, 0},
      {100, 100},
      {12345.675, 12345.68},
      {0.015, 0.02},
      {1.999, 2.0},
      {-0.994, -0.99},
      {-0.995, -1.0},
      {123456789.125, 123456789.13},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundMoney(c.amount), c.expected) << c.amount;
}

TEST(MoneyRounding, ToleranceOfOneHundredMillionthOnTheHundredths) {
  // The fraction of the hundredths counts as one half from 0.49999999 (exclusive) on.
  EXPECT_EQ(RoundMoney(1.00499999999), 1.01);  // fraction 0.499999999 lies within 1e-8 of .5
  EXPECT_EQ(RoundMoney(1.004999999), 1.0);     // fraction 0.4999999: outside the tolerance
  EXPECT_EQ(RoundMoney(1.0049999999), 1.0);    // exactly 0.49999999: not within (strict)
  EXPECT_EQ(RoundMoney(-1.00499999999), -1.01);
}

TEST(MoneyRounding, LargeHalfKopecksRoundByTheirDigits) {
  // Amounts of 8 to 11 digits whose binary value lies below the half: the digits decide, as
  // they do for small amounts, and the tolerance edge holds there as well.
  struct Case {
    double amount, expected;
  };
  const Case cases[] = {
      {123456789.005, 123456789.01}, {-123456789.005, -123456789.01}, {-5814932.675, -5814932.68},
      {5814932.675, 5814932.68},     {99999999999.995, 1e11},         {-5814932.6749, -5814932.67},
      {12345678.004, 12345678.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundMoney(c.amount), c.expected) << std::to_string(c.amount);
}

TEST(MoneyRounding, ResultIsTheNearestDoubleOfTheKopecks) {
  // 0.1 + 0.2 is 0.30000000000000004 in binary: the result must be the double of 0.30 itself.
  EXPECT_EQ(RoundMoney(0.1 + 0.2), 0.3);
  EXPECT_EQ(RoundMoney(1.1 * 3), 3.3);
}

TEST(MoneyRounding, LargeAndSpecialValues) {
  EXPECT_EQ(RoundMoney(1e15), 1e15);
  EXPECT_EQ(RoundMoney(-2.5e14 - 0.25), -2.5e14 - 0.25);
  EXPECT_TRUE(std::isnan(RoundMoney(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(RoundMoney(INFINITY), INFINITY);
  EXPECT_EQ(RoundMoney(1e-300), 0.0);
}

TEST(MoneyRounding, IsZeroMoneyIsStrictAtHalfAKopeck) {
  EXPECT_FALSE(IsZeroMoney(0.005));
  EXPECT_FALSE(IsZeroMoney(-0.005));
  EXPECT_TRUE(IsZeroMoney(-0.00499));
  EXPECT_TRUE(IsZeroMoney(0));
  EXPECT_FALSE(IsZeroMoney(0.01));
}

}  // namespace
