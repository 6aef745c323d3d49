/*
 * Checks dates kept as integers of the form yyyymmdd, where 0 means no date, against their texts
 * and TDateTime values. Parsing has three outcomes: a date, 0 for an empty edit, or EDateError for
 * anything else, and the Try form reports that error as false. The other tests turn integers back
 * into text and drop or add the time of day.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dataset/DateUtils.h"

namespace {

using namespace Vmdateutils;

TEST(DateUtils, StringToDateExForms) {
  struct Case {
    std::string text;
    int date;
  };
  // The day comes first unless the text starts with a four-digit year. A time may follow and is
  // left out of the result.
  const Case cases[] = {
      {"31.12.2024", 20241231},
      {"1.2.2024", 20240201},
      {" 05.03.2023 ", 20230305},
      {"2024.12.31", 20241231},
      {"2024-01-09", 20240109},
      {"20241231", 20241231},
      {"29.02.2024", 20240229},
      {"31/12/2024", 20241231},
      {"31.12.2024 10:15:00", 20241231},
      {"31.12.2024 10:15", 20241231},
      {"", 0},
      {"   ", 0},
      {"__.__.____", 0},
      {"  .  .    ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToDateEx(c.text), c.date) << c.text;
}

TEST(DateUtils, MalformedDateIsAnErrorNotZero) {
  // A time is checked although it is dropped, so 25:00 fails. A half-filled edit such as
  // 31.12.____ is an error, not an empty date.
  const char* bad[] = {"31.13.2024",       "29.02.2023", "32.01.2024", "00.01.2024",  "abc",
                       "31.12.24",         "2024.1",     "31..2024",   "31.12.2024x", "20241301",
                       "31.12.2024 25:00", "31.12.____", "1.1.0000",   "123.1.2024"};
  for (const char* t : bad) {
    EXPECT_THROW(StringToDateEx(t), EDateError) << t;
    int d = -1;
    EXPECT_FALSE(TryStringToDateEx(t, d)) << t;
  }
  try {
    StringToDateEx("31.02.2024");
    FAIL();
  } catch (const EDateError& e) {
    EXPECT_STREQ(e.what(), "Неверная дата: \"31.02.2024\"");
  }
}

TEST(DateUtils, SeparatorsAloneAreNoDate) {
  // Only an empty masked edit (three blank runs between two separators) reads as no date.
  for (const char* t : {".", "-", "/", " . ", "..", "-.-", "_._", "__.__.__.__", "__.__."}) {
    EXPECT_THROW(StringToDateEx(t), EDateError) << t;
    int d = -1;
    EXPECT_FALSE(TryStringToDateEx(t, d)) << t;
  }
  // Spaces and underscores may be mixed, but each of the three runs needs at least one blank:
  // "__.__." above fails because its last run is empty.
  for (const char* t : {"__.__.____", "  .  .    ", "__/__/____", " _-_ -__ "})
    EXPECT_EQ(StringToDateEx(t), 0) << t;
}

TEST(DateUtils, IntegerDatesToText) {
  EXPECT_EQ(DateToStringEx(20241231), "31.12.2024");
  EXPECT_EQ(DateToStringEx(20240105), "05.01.2024");
  EXPECT_EQ(DateToStringEx(0), "");
  EXPECT_THROW(DateToStringEx(20241301), EDateError);
  EXPECT_EQ(DateToLongStringEx(20240105), "5 января 2024 г.");
  EXPECT_EQ(DateToLongStringEx(20231231), "31 декабря 2023 г.");
  EXPECT_EQ(DateToLongStringEx(0), "");
  // 18991230 is day zero of Delphi's TDateTime, yet as an integer date it must not be taken for no
  // date.
  for (int date : {20240229, 19991231, 18991230, 20000101})
    EXPECT_EQ(StringToDateEx(DateToStringEx(date)), date);
}

TEST(DateUtils, DateValuesAndToday) {
  const TDateTime d = DateExToDateTime(20240105);
  EXPECT_EQ(d.Value, EncodeDate(2024, 1, 5).Value);
  // One second before midnight must still give the same day, so the time is cut off, not rounded.
  EXPECT_EQ(DateTimeToDateEx(EncodeDateTime(2024, 1, 5, 23, 59, 59)), 20240105);
  EXPECT_THROW(DateExToDateTime(20240230), EDateError);
  EXPECT_EQ(DateTimeToStringEx(EncodeDateTime(2024, 1, 5, 7, 8, 9)), "05.01.2024 07:08:09");
  EXPECT_EQ(DateTimeToStringEx(EncodeDate(2024, 1, 5)), "05.01.2024 00:00:00");
  const int today = DateEx();
  EXPECT_TRUE(IsValidDateEx(today));
  // The lower bound relies on the clock of the machine that runs the test.
  EXPECT_GE(today, 20240101);
  EXPECT_FALSE(IsValidDateEx(20240000));
}

}  // namespace
