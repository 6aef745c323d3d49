#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dataset/ClsMasks.h"

namespace {

using namespace Clsmasks;

TEST(ClsMasks, FormatAndUnformatRoundTrip) {
  struct Case {
    int64_t value;
    std::string mask, text;
  };
  const Case cases[] = {
      {123456789, "999.99.999.9", "123.45.678.9"},
      {1020000, "999.99.999.9", "001.02.000.0"},
      {1020304, "99.99.99.99", "01.02.03.04"},
      {5, "999999999", "000000005"},
      {102000, "00.00.000", "01.02.000"},
      {0, "99.99", "00.00"},
      {123456789012LL, "99.99.99.99.9999", "12.34.56.78.9012"},
      {42, "", "42"},
      {1020304, "!99.99.99.99;0;0", "01.02.03.04"},  // a field's edit mask as it stands
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatCLS(c.value, c.mask), c.text) << c.mask;
    EXPECT_EQ(UnFormatCLS(c.text, c.mask), c.value) << c.mask;
  }
}

// Positions count from the left, so a short text lacks its low digits: "01.02" reads as 0102000,
// not as 102. A blank inside the mask holds its place as a zero, which makes " 12.34" read as
// 01234.
TEST(ClsMasks, UnFormatReadsBlanksAndMissingPositionsAsZero) {
  struct Case {
    std::string text, mask;
    int64_t value;
  };
  const Case cases[] = {
      {"01.02.   ", "00.00.000", 102000},
      {"01.02.___", "00.00.000", 102000},
      {"01.02", "00.00.000", 102000},
      {"123456789", "999.99.999.9", 123456789},  // typed without the literals
      {"", "999.99", 0},
      {"   ", "999.99", 0},
      {" 12.34", "999.99", 1234},
      {"1234", "", 1234},
  };
  for (const Case& c : cases) EXPECT_EQ(UnFormatCLS(c.text, c.mask), c.value) << c.text;
}

// "1.2" fails because a literal stands where the mask wants a digit, "123.45.6" because text is
// left after the mask ends. The long numbers have 22 and 20 digits, more than int64_t can hold.
TEST(ClsMasks, MalformedTextIsAnErrorNotZero) {
  struct Case {
    std::string text, mask;
  };
  const Case cases[] = {
      {"12a.45", "999.99"},
      {"1.2", "999.99"},
      {"123.45.6", "999.99"},
      {"123-45", "999.99"},
      {"abc", ""},
      {"1234567890123456789012", ""},
      {"99999.99999.99999.99999", "99999.99999.99999.99999"},
  };
  for (const Case& c : cases) EXPECT_THROW(UnFormatCLS(c.text, c.mask), EClsMaskError) << c.text;
  try {
    UnFormatCLS("12x", "999");
    FAIL();
  } catch (const EClsMaskError& e) {
    EXPECT_NE(std::string(e.what()).find("\"12x\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\"999\""), std::string::npos) << e.what();
  }
  EXPECT_THROW(FormatCLS(1234567890, "999.99.999.9"), EClsMaskError);
  EXPECT_THROW(FormatCLS(-1, "999"), EClsMaskError);
}

// The flag decides whether a short code is filled with zeros: "0102" becomes 01.02 without it and
// 01.02.000 with it. A mask position takes one character, not one byte, as the Cyrillic case
// shows.
TEST(ClsMasks, StringCodes) {
  struct Case {
    std::string text, mask;
    bool flag;
    std::string formatted;
  };
  const Case cases[] = {
      {"0102000", "00.00.000", false, "01.02.000"},
      {"0102", "00.00.000", false, "01.02"},
      {"0102", "00.00.000", true, "01.02.000"},
      {"0", "999.99.999.9", true, "000.00.000.0"},
      {"01.02", "00.00.000", false, "01.02"},  // already formatted
      {"АБ12", "aa.99", false, "АБ.12"},
      {"1_", "99.99", false, "1_"},
      {"abc", "", true, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatClsStr(c.text, c.mask, c.flag), c.formatted) << c.text << " " << c.mask;
  // Unlike UnFormatCLS, the string form keeps trailing blanks as characters and does not turn them
  // into zeros.
  EXPECT_EQ(UnFormatClsStr("01.02.   ", "00.00.000"), "0102   ");
  EXPECT_EQ(UnFormatClsStr("АБ.12", "aa.99"), "АБ12");
  EXPECT_EQ(UnFormatClsStr("0102", "00.00.000"), "0102");
  EXPECT_EQ(UnFormatClsStr("x.y", ""), "x.y");
  // A short value padded to the mask and unformatted has the mask's digit count.
  for (const char* mask : {"999.99.999.9", "00.00.000", "99.99.99.99.9"})
    EXPECT_EQ(static_cast<int>(UnFormatClsStr(FormatClsStr("0", mask, true), mask).size()),
              DataCount(mask))
        << mask;
}

TEST(ClsMasks, ParseMaskPositions) {
  const auto p = ParseMask("!>99\\.a-A;0;_");
  // Six positions remain: two digits, the escaped dot, a, the dash and A. The leading ! and > and
  // everything from the first semicolon add none. The size is asserted first because the lines
  // below index p.
  ASSERT_EQ(p.size(), 6u);
  EXPECT_TRUE(p[0].Data && p[1].Data);
  EXPECT_FALSE(p[2].Data);
  EXPECT_EQ(p[2].Literal, ".");
  EXPECT_EQ(p[3].Kind, 'a');
  EXPECT_EQ(p[4].Literal, "-");
  EXPECT_EQ(p[5].Kind, 'A');
  EXPECT_EQ(DataCount("999.99.999.9"), 9);
  EXPECT_EQ(DataCount(""), 0);
}

TEST(ClsMasks, EditMasksOfClassifiers) {
  ResetEditMasks();
  EXPECT_EQ(GetEditMask(41), "999.99.999.9");
  EXPECT_EQ(GetEditMask(9999), "");
  SetEditMask(9, "9.99.99.999.99.99.9999.999");
  EXPECT_EQ(GetEditMask(9), "9.99.99.999.99.99.9999.999");
  ResetEditMasks();
  EXPECT_EQ(GetEditMask(9), "");
}

TEST(ClsProcs, HighestCodeUnderANode) {
  struct Case {
    int64_t value;
    std::string mask;
    int64_t high;
  };
  const Case cases[] = {
      {1000000, "999.99.999.9", 1999999}, {1010000, "999.99.999.9", 1019999},
      {1010010, "999.99.999.9", 1010019}, {123456789, "999.99.999.9", 123456789},
      {0, "999.99.999.9", 999999999},     {102000, "00.00.000", 102999},
      {1000000, "99.99.99.99", 1999999},  {5, "999999999", 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Uclsprocs::UpLastNullsClsVal(c.value, c.mask), c.high) << c.value << " " << c.mask;
  EXPECT_EQ(Uclsprocs::UnFormatUpCLS("001.01.000.0", "999.99.999.9"), 1019999);
  EXPECT_EQ(Uclsprocs::UpLastNullsClsStr("01.02.", "00.00.000"), "0102999");
  EXPECT_EQ(Uclsprocs::UpLastNullsClsStr("0102000", "00.00.000"), "0102999");
  EXPECT_EQ(Uclsprocs::UpLastNullsCls("01.02.000", '9'), "01.02.999");
  EXPECT_EQ(Uclsprocs::UpLastNullsCls("01.00.000", 'x'), "01.xx.xxx");
  EXPECT_EQ(Uclsprocs::UpLastNullsCls("1000", '9'), "1999");
  // Blanks and underscores at the end count as zeros too.
  EXPECT_EQ(Uclsprocs::UpLastNullsCls("10 _", '9'), "1999");
  EXPECT_EQ(Uclsprocs::UpLastNullsCls("", '9'), "");
}

}  // namespace
