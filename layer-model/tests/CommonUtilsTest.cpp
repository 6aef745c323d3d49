/*
 * Checks the helpers of Ucommonutils one at a time: number rounding and parsing, variant arrays,
 * text escaping, searching and splitting, interface checks, database paths and GUID text. The
 * tests share no state, so they can run in any order. Where many inputs go through one function, a
 * local Case table holds input and expected result, and a loop prints the input when a row fails.
 * Several tests fill an output with a marker value before the call, to see whether the function
 * leaves it alone on failure or replaces it on success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layer-model/CommonUtils.h"
#include "platform/core/Exceptions.h"

namespace {

using namespace Ucommonutils;
using Strings = std::vector<std::string>;

TEST(CommonUtilsNumbers, SignAndScale) {
  EXPECT_EQ(SignOf(2.5L), 1);
  EXPECT_EQ(SignOf(0.0L), 0);
  EXPECT_EQ(SignOf(-1e-30L), -1);
  // The power comes first and the value second: 3 and 1.5 give 1.5 × 1000 = 1500.
  EXPECT_EQ(ScaleByPowerOfTen(3, 1.5L), 1500.0L);
  EXPECT_EQ(ScaleByPowerOfTen(-2, 150.0L), 1.5L);
  EXPECT_EQ(ScaleByPowerOfTen(0, 7.0L), 7.0L);
}

// The first argument is the number of decimals to keep, and a negative one rounds to tens or
// hundreds: -1 turns 25 into 30, -2 turns 1249 into 1200. A negative epsilon is a power of ten
// taken relative to the value. In the last check -1 would mean 0.1 × 2.45 = 0.245, enough to lift
// 2.45 past 2.5 and give 3, so the expected 2 shows it was not applied.
TEST(CommonUtilsNumbers, RoundHalfAwayFromZeroWithTolerance) {
  struct Case {
    int8_t digits;
    double value;
    long double epsilon;
    double expected;
  };
  const Case cases[] = {
      {2, 2.345, 1e-6L, 2.35},
      {2, -2.345, 1e-6L, -2.35},
      {0, 2.5, 0, 3},
      {0, -2.5, 0, -3},
      {0, 2.4, 0, 2},
      {-1, 25, 0, 30},
      {-1, -24, 0, -20},
      {-2, 1249, 0, 1200},
      {2, 0, 1e-6L, 0},
      {1, 0.05, 0, 0.1},
      {3, 1.0005, 1e-6L, 1.001},
      {2, 1.005, -6, 1.01},  // relative tolerance 1e-6 × |Value| on the scaled value
  };
  // EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place, so results such as
  // 2.35 need not match their literal bit for bit.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(static_cast<double>(RoundHalfAwayFromZero(c.digits, c.value, c.epsilon)),
                     c.expected)
        << int(c.digits) << " " << c.value;
  // The binary 1.005 lies just below the half: only the tolerance takes it up.
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundHalfAwayFromZero(2, 1.005, 0)), 1.0);
  // Scaled by 100 the value is a hair under 100.5; the tolerance carries it over, the result
  // becomes 101 and scales back to 1.01.
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundHalfAwayFromZero(2, 1.005, 1e-6L)), 1.01);
  // The tolerance follows the sign of the value and pushes away from zero, otherwise this would
  // give -1.00.
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundHalfAwayFromZero(2, -1.005, 1e-6L)), -1.01);
  // A relative tolerance that reaches 0.1 is dropped.
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundHalfAwayFromZero(0, 2.45, -1)), 2);
}

// A comma is the decimal separator here, so "1.5" is refused rather than read as 15 or 1. Blanks
// around the number are accepted.
TEST(CommonUtilsNumbers, TextToFloatFollowsTheProfileSeparator) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  };
  // Text that overflows a double (1e400) and the words inf and nan count as failures, so a
  // successful parse in this table gives a finite number.
  const Case cases[] = {
      {"1,5", true, 1.5},  {" -2,25 ", true, -2.25}, {"1e3", true, 1000}, {"7", true, 7},
      {"1.5", false, 0},   {"", false, 0},           {"abc", false, 0},   {"1,2,3", false, 0},
      {"1e400", false, 0}, {"-1e400", false, 0},     {"inf", false, 0},   {"nan", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -99, so finding it after a refused text shows that the output was not
    // written.
    double v = -99;
    EXPECT_EQ(TryTextToDouble(c.text, v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -99) << c.text;
    EXPECT_DOUBLE_EQ(TextToFloatDef(c.text, 42), c.ok ? c.value : 42) << c.text;
  }
  // Close to the upper limit of a double (about 1.8e308) but still finite.
  EXPECT_TRUE(IsFiniteDouble(1e308));
  EXPECT_FALSE(IsFiniteDouble(INFINITY));
  EXPECT_FALSE(IsFiniteDouble(NAN));
}

TEST(CommonUtilsVariants, ArraysAndIntegers) {
  std::vector<Variant> recs = {Variant(1)};
  // A variant that is not an array gives -1, which callers can tell from the count 0 of an empty
  // array.
  EXPECT_EQ(VarArrayToVarRecs(Variant("x"), recs, 3), -1);
  EXPECT_EQ(recs.size(), 1u);  // untouched
  Variant arr = Variant::ArrayOf({Variant("a"), Variant(2), Variant(1.5)}, 1);
  EXPECT_EQ(VarArrayToVarRecs(arr, recs, 3), 3);
  // ASSERT ends the test here on a wrong size, before the lines below index past the end.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].AsString(), "a");
  EXPECT_EQ(recs[2].AsDouble(), 1.5);
  EXPECT_EQ(VarArrayCount(arr), 3);
  // The upper bound 4 lies below the lower bound 5, which makes an empty array: 4 - 5 + 1 = 0.
  EXPECT_EQ(VarArrayCount(Variant::CreateArray(5, 4)), 0);
  EXPECT_THROW(VarArrayCount(arr, 2), EIllegalArgumentException);
  // An unassigned variant and a Null both take the default, while numeric text is converted.
  EXPECT_EQ(VarToIntDef(Variant(), 7), 7);
  EXPECT_EQ(VarToIntDef(Variant::Null(), 7), 7);
  EXPECT_EQ(VarToIntDef(Variant("12"), 7), 12);
  EXPECT_EQ(VarToIntDef(Variant(3), 7), 3);
}

TEST(CommonUtilsTexts, EscapeAndUnescape) {
  struct Case {
    std::string plain, escaped;
  };
  // Round-trip table (CR LF becomes "\n" and comes back as CR LF).
  const Case cases[] = {
      {"a\r\nb", "a\\nb"},
      {"C:\\dir", "C:\\\\dir"},
      {"• пункт © фирма ®", "\\i пункт \\c фирма \\r"},
      {"", ""},
      {"\\n", "\\\\n"},
  };
  // Both directions are checked from the same row. In the last row the text already holds a
  // backslash and an n; its backslash is doubled, so unescaping does not turn it into a line
  // break.
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeText(c.plain), c.escaped);
    EXPECT_EQ(UnescapeText(c.escaped), c.plain);
  }
  EXPECT_EQ(EscapeText("a\nb"), "ab");  // a lone LF is dropped
  // CR alone produces the \n mark, which is why CR LF gives one mark and not two. A lone CR
  // therefore does not survive a round trip: it comes back as CR LF.
  EXPECT_EQ(EscapeText("a\rb"), "a\\nb");
  // A backslash with nothing after it is kept as it is.
  EXPECT_EQ(UnescapeText("ends\\"), "ends\\");
  EXPECT_EQ(UnescapeText("\\x"), "\\x");
  // An unknown pair is copied whole and decoding goes on behind it, so the doubled backslash that
  // follows still becomes one.
  EXPECT_EQ(UnescapeText("\\x\\\\"), "\\x\\");
  EXPECT_EQ(UnescapeText("\\ж"), "\\ж");
}

TEST(CommonUtilsTexts, BitsAndNameValueParts) {
  int32_t v = 0;
  SetBitValue(v, 3, true);
  EXPECT_EQ(v, 8);
  EXPECT_TRUE(IsBitSet(v, 3));
  EXPECT_TRUE(IsBitSet(v, 35));  // modulo 32
  SetBitValue(v, 31, true);
  // Bit 31 is the sign bit of an int32_t, so setting it makes the number negative.
  EXPECT_LT(v, 0);
  // 35 modulo 32 is 3: this clears bit 3 and must leave bit 31 set.
  SetBitValue(v, 35, false);
  EXPECT_FALSE(IsBitSet(v, 3));
  EXPECT_TRUE(IsBitSet(v, 31));
  EXPECT_EQ(ExtractNamePart("abc"), "abc");
  // The split is at the first "=", so later ones belong to the value.
  EXPECT_EQ(ExtractNamePart("a=b=c"), "a");
  // The flag decides what a text without "=" gives: an empty value, or the whole text.
  EXPECT_EQ(ExtractValuePart("abc", false), "");
  EXPECT_EQ(ExtractValuePart("abc", true), "abc");
  EXPECT_EQ(ExtractValuePart("a=b=c", false), "b=c");
}

// Positions count from 1 and 0 means not found. A start of -1 searches from the end; a start of 0
// or past the end finds nothing. From 3, "an" in "banana" gives 2, not the later match at 4.
// Positions are characters, not bytes: the last "а" of "банан" is at 4.
TEST(CommonUtilsTexts, ReversePos) {
  struct Case {
    std::string sub, s;
    long long start, expected;
  };
  const Case cases[] = {
      {"a", "banana", -1, 6}, {"a", "banana", 5, 4},  {"a", "banana", 7, 0},
      {"a", "banana", 0, 0},  {"", "banana", -1, 0},  {"an", "banana", -1, 4},
      {"an", "banana", 6, 4}, {"an", "banana", 3, 2}, {"x", "banana", -1, 0},
      {"а", "банан", -1, 4},  {"А", "банан", -1, 0},  // case-sensitive
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReversePos(c.sub, c.s, c.start), c.expected) << c.sub << " " << c.start;
}

TEST(CommonUtilsTexts, ReplaceTranslateAndIndexOf) {
  std::string s = "Слой СЛОЙ слой layer";
  ReplaceAllIgnoreCase(s, "слой", "L");
  EXPECT_EQ(s, "L L L layer");
  // Characters are paired by position: Latin "a" becomes "x" and "б" becomes "Ю". The Cyrillic "а"
  // looks like the Latin one but is another character and stays.
  EXPECT_EQ(TranslateChars("abcабв", "aб", "xЮ"), "xbcаЮв");
  EXPECT_EQ(TranslateChars("a.b,c", ".,", "-"), "a-bc");  // To shorter: "," deleted
  const Strings items = {"Код", "Имя", "ID"};
  // The last argument is the highest index searched, not a count, so 2 covers the three items.
  EXPECT_EQ(IndexOfText("имя", items, 2), 1);
  EXPECT_EQ(IndexOfText("id", items, 1), -1);  // beyond High
  EXPECT_EQ(IndexOfText("id", items, 10), 2);
  EXPECT_EQ(IndexOfTextLocale("КОД", items, 2), 0);
  EXPECT_EQ(CompareTextLocale("а", "Б", 1), -1);
  EXPECT_TRUE(SameTextLocale("Слои", "СЛОИ"));
}

// Brackets and the joining word appear only when both parts are present. ComposeCaption takes a
// blank part as present; FormatCodeNameCaption takes it as missing, yet keeps the outer blanks of
// a part it does use.
TEST(CommonUtilsTexts, Captions) {
  EXPECT_EQ(ComposeCaption("1", "", "x"), "1");
  EXPECT_EQ(ComposeCaption("", "2", "x"), "2");
  EXPECT_EQ(ComposeCaption("a>1", "b<2", "and"), "(a>1) and (b<2)");
  EXPECT_EQ(ComposeCaption(" ", "2", "x"), "( ) x (2)");  // not trimmed here
  EXPECT_EQ(FormatCodeNameCaption("01", "   ", "-"), "01");
  EXPECT_EQ(FormatCodeNameCaption("  ", "Имя", "-"), "Имя");
  EXPECT_EQ(FormatCodeNameCaption(" 01", "Имя ", "-"), "( 01) - (Имя )");
}

// Quotes of either kind hide the separator inside them. Double quotes around a whole item are
// removed, while apostrophes and quotes that begin inside an item, as in x="1,2", stay in the
// text.
TEST(CommonUtilsTexts, SplitQuotedList) {
  struct Case {
    std::string text, separator;
    Strings items;
  };
  const Case cases[] = {
      {"a,\"b,c\",d", ",", {"a", "b,c", "d"}},
      {"a, b ,c", ",", {"a", " b ", "c"}},
      {"a,'b,c',d", ",", {"a", "'b,c'", "d"}},
      {"x=\"1,2\",y='3,\"4'", ",", {"x=\"1,2\"", "y='3,\"4'"}},
      {"Платформа.Слои.Поля", ".", {"Платформа", "Слои", "Поля"}},
      {"a,b.c", ".", {"a,b", "c"}},
      {"a.\"b.c\"", ".", {"a", "b.c"}},  // the quoted separator stays a dot
      {"a;'b;c';d", ";", {"a", "'b;c'", "d"}},
      {"one two", ",", {"one two"}},
      {"", ",", {}},
      {"a,,b", ",", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    // The old item must be gone afterwards. Empty text gives an empty list, but an empty place
    // between two separators gives an empty item.
    Strings list = {"stale"};
    SplitQuotedList(list, c.text, c.separator);
    EXPECT_EQ(list, c.items) << c.text;
  }
}

// A test interface for CheckSupports.
class ITestRegistry : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{11111111-2222-3333-4444-555555555555}");
  virtual int Answer() = 0;
};
class TTestRegistry : public TInterfacedObject, public virtual ITestRegistry {
 public:
  int Answer() override { return 42; }
};
class TPlain : public TInterfacedObject {};

TEST(CommonUtilsObjects, CheckSupports) {
  Ref<IInterface> reg = MakeRef<TTestRegistry>();
  EXPECT_EQ(CheckSupports<ITestRegistry>(reg, "IRegistry")->Answer(), 42);
  Ref<IInterface> plain = MakeRef<TPlain>();
  try {
    CheckSupports<ITestRegistry>(plain, "IRegistry");
    // Reached only when no exception came; FAIL records the failure and returns from the test.
    FAIL();
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Объект не поддерживает интерфейс IRegistry");
  }
  try {
    // With an empty name the message falls back to the interface's identifier, and a null
    // reference adds a second sentence saying so.
    CheckSupports<ITestRegistry>(Ref<IInterface>(), "");
    FAIL();
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(),
                 "Объект не поддерживает интерфейс {11111111-2222-3333-4444-555555555555}. "
                 "Объект не задан");
  }
}

TEST(CommonUtilsObjects, SplitRemoteDatabasePath) {
  struct Case {
    std::string path;
    bool ok;
    std::string server, database;
  };
  // Accepted rows have the form server\database: the server is kept as written and the database is
  // put in upper case, Cyrillic included. Drive letters, a leading double backslash, paths with
  // slashes, a .gdb ending in any letter case and an empty half are refused.
  const Case cases[] = {
      {"srv\\data\\base", true, "srv", "DATA\\BASE"},
      {"orasrv\\schema_ru", true, "orasrv", "SCHEMA_RU"},
      {"srv\\схема", true, "srv", "СХЕМА"},
      {"C:\\data.gdb", false, "", ""},
      {"\\\\srv\\d", false, "", ""},
      {"srv\\base.gdb", false, "", ""},
      {"srv\\base.GdB", false, "", ""},
      {"host:/var/db/base.fdb", false, "", ""},
      {"/var/db/base.fdb", false, "", ""},
      {"", false, "", ""},
      {"\\base", false, "", ""},
      {"srv\\", false, "", ""},
  };
  for (const Case& c : cases) {
    // Both outputs must keep these values when the path is refused, so a server without a database
    // is not handed back.
    std::string server = "s0", database = "d0";
    EXPECT_EQ(SplitRemoteDatabasePath(c.path, server, database), c.ok) << c.path;
    EXPECT_EQ(server, c.ok ? c.server : "s0") << c.path;
    EXPECT_EQ(database, c.ok ? c.database : "d0") << c.path;
  }
}

TEST(CommonUtilsObjects, CreateGuidString) {
  const std::string a = Ucommonutils::CreateGuidString(), b = Ucommonutils::CreateGuidString();
  // 32 hexadecimal digits and 4 hyphens, with no braces around them; the loop below also demands
  // lower case.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  for (char c : a) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
}

}  // namespace
