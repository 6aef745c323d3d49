/*
 * Exercises the Variant value type and the text, number and date conversions around it. The larger
 * tests are tables: a row pairs an input with the expected results, and the loop streams the row's
 * text so that a failure names its row. The tests share no state and can run in any order. The
 * expected texts fix a decimal comma and day-first dates, while the parsing tests also accept a
 * decimal point and year-first dates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"

namespace {

class TThing : public TInterfacedObject {};

TEST(VariantTest, PointerSizedIntegerRoundTrips) {
  int local = 0;
  auto p = reinterpret_cast<intptr_t>(&local);
  Variant v = Variant::FromPointer(p);
  EXPECT_EQ(v.AsPointer(), p);
  EXPECT_EQ(reinterpret_cast<int*>(v.AsPointer()), &local);
  // On a 64-bit platform this value would change if it were cut to a narrower integer or passed
  // through a double on the way.
  EXPECT_EQ(Variant::FromPointer(INTPTR_MAX).AsPointer(), INTPTR_MAX);
}

TEST(VariantTest, NullEmptyAndNilInterfaceAreDistinct) {
  Variant empty, null = Variant::Null(), nil = Variant::NilInterface();
  EXPECT_EQ(empty.VarType(), varEmpty);
  EXPECT_EQ(null.VarType(), varNull);
  EXPECT_EQ(nil.VarType(), varUnknown);
  EXPECT_FALSE(empty == null);
  EXPECT_FALSE(null == nil);
  EXPECT_FALSE(empty == nil);
  // A nil interface holds no object but still counts as a value, so IsClear covers only the empty
  // and the Null variant.
  EXPECT_TRUE(empty.IsClear() && null.IsClear() && !nil.IsClear());
  EXPECT_FALSE(nil.AsInterface());
  Ref<IInterface> obj = MakeRef<TThing>();
  Variant holding(obj);
  EXPECT_TRUE(holding.AsInterface() == obj);
}

TEST(VariantTest, ArrayWithBoundsOneToThree) {
  Variant a = Variant::CreateArray(1, 3);
  // Both bounds are inclusive: 3 - 1 + 1 = 3 elements.
  EXPECT_EQ(a.ArrayCount(), 3);
  EXPECT_EQ(a.ArrayLowBound(), 1);
  EXPECT_EQ(a.ArrayHighBound(), 3);
  EXPECT_EQ(a.VarType(), varArray | varVariant);
  a[3] = "три";
  EXPECT_EQ(a[3].AsString(), "три");
  // Indexes follow the array's own bounds and not a zero base, so 0 lies just below the range and
  // 4 just above it.
  EXPECT_THROW(a[0], EIndexOutOfBoundsException);
  EXPECT_THROW(a[4], EIndexOutOfBoundsException);
  Variant copy = a;  // arrays copy by value
  copy[1] = 1;
  EXPECT_TRUE(a[1].IsEmpty());
}

struct TextCase {
  Variant value;
  const char* text;
};

TEST(VariantTest, ToTextTable) {
  // Currency is held in ten-thousandths, so 123456 prints as 12,3456. A date at midnight prints
  // without a time, and exponents carry neither a plus sign nor padding.
  const TextCase cases[] = {
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(-42), "-42"},
      {Variant(9000000000LL), "9000000000"},
      {Variant(1.5), "1,5"},
      {Variant(0.1), "0,1"},
      {Variant(1e20), "1E20"},
      {Variant(1e-5), "1E-5"},
      {Variant(TCurrency{123456}), "12,3456"},
      {Variant(EncodeDate(2024, 12, 31)), "31.12.2024"},
      {Variant(EncodeDateTime(2024, 1, 2, 13, 4, 5)), "02.01.2024 13:04:05"},
      {Variant("текст"), "текст"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.AsString(), c.text) << c.text;
  // Null has no text of its own: AsString throws, VarToStr gives "" and VarToStrDef the caller's
  // default.
  EXPECT_THROW(Variant::Null().AsString(), EVariantConversion);
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStrDef(Variant::Null(), "нет"), "нет");
}

struct NumberCase {
  Variant value;
  int64_t asInt;
  double asDouble;
  bool asBool;
};

TEST(VariantTest, ToNumberAndBooleanTable) {
  // True converts to -1, not 1. Rounding to an integer takes a half to the even neighbour, so 2.5
  // gives 2 and 3.5 gives 4; the currency row follows suit, 25000 being 2.5. Number texts may have
  // blanks around them and either decimal separator.
  const NumberCase cases[] = {
      {Variant(), 0, 0, false},           {Variant(true), -1, -1, true},
      {Variant(2.5), 2, 2.5, true},  // half to even
      {Variant(3.5), 4, 3.5, true},       {Variant("12"), 12, 12, true},
      {Variant(" 1,25 "), 1, 1.25, true}, {Variant("1.75"), 2, 1.75, true},
      {Variant("0"), 0, 0, false},        {Variant(TCurrency{25000}), 2, 2.5, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.AsInt64(), c.asInt) << VarToStr(c.value);
    EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.asDouble) << VarToStr(c.value);
    EXPECT_EQ(c.value.AsBoolean(), c.asBool) << VarToStr(c.value);
  }
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("false").AsBoolean());
  // Empty text and Null both count as false here, although a Null read through AsInteger throws.
  EXPECT_FALSE(VariantToBool(Variant("")));
  EXPECT_FALSE(VariantToBool(Variant::Null()));
  // "да" and "нет" in any letter case.
  for (const char* yes : {"да", "Да", "ДА", "дА", " дА "}) EXPECT_TRUE(VariantToBool(Variant(yes)));
  for (const char* no : {"нет", "НЕТ", "нЕт", "НеТ"}) EXPECT_FALSE(VariantToBool(Variant(no)));
}

TEST(VariantTest, NegationIsLogicalForBooleansAndBitwiseForIntegers) {
  struct Case {
    Variant value;
    Variant negated;
    TVarType type;
  };
  // Integers flip every bit, so 5 gives -6. Other inputs are converted first: 2.6 rounds to 3 and
  // gives -4, an empty variant counts as 0 and gives -1, and the text "7" gives -8. Texts naming a
  // boolean are negated as booleans. An int64 keeps its type even when the value is as small as 3.
  const Case cases[] = {
      {Variant(true), Variant(false), varBoolean},
      {Variant(false), Variant(true), varBoolean},
      {Variant(0), Variant(-1), varInteger},
      {Variant(5), Variant(-6), varInteger},
      {Variant(-1), Variant(0), varInteger},
      {Variant(static_cast<long long>(1) << 40), Variant(~(static_cast<long long>(1) << 40)),
       varInt64},
      {Variant(static_cast<long long>(3)), Variant(static_cast<long long>(-4)), varInt64},
      {Variant::Null(), Variant::Null(), varNull},
      {Variant(), Variant(-1), varInteger},
      {Variant(2.6), Variant(-4), varInteger},
      {Variant("7"), Variant(-8), varInteger},
      {Variant(" True "), Variant(false), varBoolean},
      {Variant("false"), Variant(true), varBoolean},
  };
  for (const auto& c : cases) {
    const Variant result = VarNot(c.value);
    EXPECT_EQ(result.VarType(), c.type) << VarToStr(c.value);
    // For Null the type check above settles the row, since Null carries no value to compare.
    if (!c.negated.IsNull()) {
      EXPECT_EQ(result, c.negated) << VarToStr(c.value);
    }
  }
  EXPECT_THROW(VarNot(Variant("нет числа")), EVariantConversion);
}

TEST(VariantTest, SignsOfNumberTexts) {
  struct Case {
    const char* text;
    bool isNumber;
    double value;
  };
  // One sign at most is allowed, and it must touch the number: " +2,5" passes with its leading
  // blank, but "- 5" is refused.
  const Case cases[] = {
      {"+5", true, 5},     {"-5", true, -5},  {" +2,5", true, 2.5}, {"+-5", false, 0},
      {"-+5", false, 0},   {"++5", false, 0}, {"--5", false, 0},    {"+", false, 0},
      {"+-2,5", false, 0}, {"- 5", false, 0},
  };
  for (const Case& c : cases) {
    double d = 0;
    EXPECT_EQ(TryStrToFloat(c.text, d), c.isNumber) << c.text;
    if (c.isNumber) {
      EXPECT_DOUBLE_EQ(d, c.value) << c.text;
    }
    int64_t i = 0;
    // A row is an integer text only if truncation changes nothing: 5 stays 5, but 2.5 becomes 2.
    // TryStrToInt64 must therefore refuse " +2,5" and not round it, unlike AsInt64 on a variant.
    const bool integer = c.isNumber && c.value == static_cast<int64_t>(c.value);
    EXPECT_EQ(TryStrToInt64(c.text, i), integer) << c.text;
    if (!c.isNumber) {
      EXPECT_THROW(Variant(c.text).AsDouble(), EVariantConversion) << c.text;
    }
  }
}

TEST(VariantTest, CurrencyOfLargeIntegersRaisesBeyondItsRange) {
  // The scaled value must fit an int64. The limit times 10000 is 9223372036854770000, which fits;
  // one unit more gives 9223372036854780000, past the maximum of 9223372036854775807.
  const int64_t limit = std::numeric_limits<int64_t>::max() / 10000;  // 922337203685477
  EXPECT_EQ(Variant(static_cast<long long>(limit)).AsCurrency().Scaled, limit * 10000);
  EXPECT_EQ(Variant(static_cast<long long>(-limit)).AsCurrency().Scaled, -limit * 10000);
  for (int64_t v : {limit + 1, -limit - 1, std::numeric_limits<int64_t>::max(),
                    std::numeric_limits<int64_t>::min()})
    EXPECT_THROW(Variant(static_cast<long long>(v)).AsCurrency(), EVariantConversion) << v;
}

TEST(VariantTest, ConversionErrors) {
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantConversion);
  EXPECT_THROW(Variant("1x").AsDouble(), EVariantConversion);
  EXPECT_THROW(Variant("может быть").AsBoolean(), EVariantConversion);
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantConversion);
  // Five billion fits an int64 but not 32 bits, so AsInteger throws and does not wrap.
  EXPECT_THROW(Variant(5000000000LL).AsInteger(), EVariantConversion);
  EXPECT_THROW(Variant(1).AsInterface(), EInvalidCast);
  // EXPECT_THROW cannot look at the message, so it is caught by hand; that the call throws at all
  // is asserted at the top of this test.
  try {
    Variant("abc").AsInteger();
  } catch (const EVariantConversion& e) {
    EXPECT_STREQ(e.what(), "Невозможно преобразовать значение \"abc\"");
  }
}

TEST(VariantTest, DatesFromAndToText) {
  // Day 0 is 30.12.1899, which makes 31.12.1899 day 1 and 01.01.1900 day 2.
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30).Value, 0);
  EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1).Value, 2);
  TDateTime d;
  ASSERT_TRUE(TryStrToDateTime("29.02.2024", d));
  EXPECT_EQ(DateTimeToStr(d), "29.02.2024");
  ASSERT_TRUE(TryStrToDateTime("2024-03-01 10:20", d));
  EXPECT_EQ(DateTimeToStr(d), "01.03.2024 10:20:00");
  // February 2024 has 29 days, so the 30th is refused and not carried into March. Text after a
  // complete date is refused as well.
  EXPECT_FALSE(TryStrToDateTime("30.02.2024", d));
  EXPECT_FALSE(TryStrToDateTime("31.12.2024x", d));
  // Two-digit years: 00-49 are this century's, 50-99 the last one's, however the day and month
  // are written; other year widths are no year.
  struct YearCase {
    const char* text;
    // The date packed into one decimal number: 5 January 2024 is 2024 * 10000 + 1 * 100 + 5 =
    // 20240105.
    int ymd;  // 0: refused
  };
  const YearCase years[] = {
      {"05.01.24", 20240105},
      {"5.1.24", 20240105},
      {"05.01.49", 20490105},
      {"05.01.50", 19500105},
      {"31.12.99 23:59", 19991231},
      {"01.02.00", 20000201},
      {"05.01.024", 0},
      {"05.01.2", 0},
      {"24-01-05", 0},
      {"05.01.20245", 0},
      {"+5.01.2024", 0},
      {"05.01.2024 7:5:3", 20240105},
  };
  for (const YearCase& c : years) {
    TDateTime parsed;
    const bool ok = TryStrToDateTime(c.text, parsed);
    EXPECT_EQ(ok, c.ymd != 0) << c.text;
    if (!ok) continue;
    int yy, mm, dd;
    DecodeDate(parsed, yy, mm, dd);
    EXPECT_EQ(yy * 10000 + mm * 100 + dd, c.ymd) << c.text;
  }
  EXPECT_EQ(ExpandTwoDigitYear(24), 2024);
  EXPECT_EQ(ExpandTwoDigitYear(75), 1975);
  EXPECT_EQ(Variant("31.12.2024").AsDate(), EncodeDate(2024, 12, 31));
  int y, m, day;
  // A leap day far before day 0; 1600 is a leap year because it divides by 400.
  DecodeDate(EncodeDate(1600, 2, 29), y, m, day);
  EXPECT_EQ(y * 10000 + m * 100 + day, 16000229);
}

TEST(VariantTest, EqualityAndOrdering) {
  // Numbers of different types compare by value, but the text "1" does not equal the number 1.
  EXPECT_TRUE(Variant(1) == Variant(1.0));
  EXPECT_TRUE(Variant(1) == Variant(1LL));
  EXPECT_FALSE(Variant("1") == Variant(1));
  // The result is the sign of the comparison. Null sorts below 0, and 2 sorts below 10.5 as a
  // number, where text order would reverse them.
  EXPECT_EQ(VarCompare(Variant::Null(), Variant(0)), -1);
  EXPECT_EQ(VarCompare(Variant(2), Variant(10.5)), -1);
  EXPECT_EQ(VarCompare(Variant("b"), Variant("a")), 1);
}

}  // namespace
