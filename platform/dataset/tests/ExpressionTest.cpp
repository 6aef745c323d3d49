/*
 * Checks the expression parser and the ways to evaluate what it reads. CreateExpressionList
 * compiles a text once, and its callback gives each distinct identifier a kind and a link to its
 * data; CalcExpressionList then asks a second callback for the values. TDataSetExpression and
 * TBoundExpression read them from record buffers instead. Tables cover results, syntax errors with
 * their positions, and the limits on nesting and number range, and a random test holds the bound
 * evaluator to the callback one bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "platform/dataset/DataSetExpression.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"

namespace {

using namespace Parsers;

// Identifier values of the tests: a null entry has IsNull set.
struct Value {
  // Null and Text are independent: a null entry still has a kind, so Пусто is declared as a text
  // and Источник as a number.
  bool Null = false;
  bool Text = false;
  double Number = 0;
  std::string String;
};

// The map is static because Eval keeps the addresses of its entries in UserData from compiling to
// calculating.
const std::map<std::string, Value>& Values() {
  static const std::map<std::string, Value> values = {
      {"A", {false, false, 2, ""}},          {"B", {false, false, 5, ""}},
      {"Сумма", {false, false, 10.004, ""}}, {"Сумма_Calc", {false, false, 10, ""}},
      {"Источник", {true, false, 0, ""}},    {"Name", {false, true, 0, "Поле"}},
      {"Пусто", {true, true, 0, ""}},        {"Слой.Поле", {false, false, 7, ""}},
      {"Code", {false, false, 1020345, ""}}, {"CodeText", {false, true, 0, "0102345"}},
      {"Flags", {false, false, 6, ""}},
  };
  return values;
}

// Compiles and calculates in one step. The first callback looks the name up and stores its kind
// and the entry's address; the second casts that address back and answers from it. With asked
// given, each request is added to it as name and kind, for example A:0.
TExprResult Eval(const std::string& text, std::vector<std::string>* asked = nullptr) {
  auto list = CreateExpressionList(text, [](TExprIdentifier& r, const std::string& name) {
    auto it = Values().find(name);
    if (it == Values().end()) throw EExpressionError("Неизвестное имя: " + name, 0, name);
    r.Kind = it->second.Text ? ekString : ekNumber;
    r.UserData = const_cast<Value*>(&it->second);
  });
  return CalcExpressionList(*list, [asked](TExprIdentifier& r) {
    const Value& v = *static_cast<const Value*>(r.UserData);
    if (asked) asked->push_back(r.Name + ":" + std::to_string(r.Kind));
    // A null test wants yes or no in Number, so it is answered before the null check; setting
    // IsNull here would say that the answer itself is missing.
    if (r.Kind == ekNullTest) {
      r.Number = v.Null ? 1 : 0;
      return;
    }
    if (v.Null) {
      r.IsNull = true;
      return;
    }
    if (r.Kind == ekString)
      r.Text = v.String;
    else
      r.Number = v.Number;
  });
}

struct NumberCase {
  const char* Text;
  double Result;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, Evaluate) {
  TExprResult r = Eval(GetParam().Text);
  // The kind is checked first, because Number says nothing about a text or null result.
  ASSERT_EQ(r.Kind, ekNumber) << GetParam().Text << " gave " << r.Text;
  EXPECT_NEAR(r.Number, GetParam().Result, 1e-9) << GetParam().Text;
}

// Several rows fix meanings that are easy to change by accident. -7 div 2 is -3, cut towards zero.
// Flags & 4 <> 0 is 1 because & binds tighter: 6 & 4 is 4, which is not 0; the other way round 6 &
// 1 would give 0. Code div 100000 * 100000 goes left to right, as 10 * 100000. A comma can be a
// decimal sign, as in 2,25, or separate list items, as in (1, 2, 3). A null number counts as 0 in
// arithmetic.
const NumberCase kNumbers[] = {
    {"1", 1},
    {"0", 0},
    {"1.5 + 2,25", 3.75},
    {"-A + +B", 3},
    {"A + B * 3", 17},
    {"(A + B) * 3", 21},
    {"B / A", 2.5},
    {"B div A", 2},
    {"B : A", 2},
    {"B mod A", 1},
    {"B ^ A", 1},
    {"-7 div 2", -3},
    {"Flags & 4", 4},
    {"Flags | 1", 7},
    {"Flags & 4 <> 0", 1},
    {"A < B", 1},
    {"A >= B", 0},
    {"A = 2 and B = 5", 1},
    {"A = 3 or B = 5", 1},
    {"not A = 2", 0},
    {"TRUE", 1},
    {"false", 0},
    {"A > 1 ? 10 : 20", 10},
    {"A > 5 ? 10 : B > 1 ? 30 : 40", 30},
    {"A > 1 ? (B : 2) : 0", 2},
    {"Слой.Поле * 2", 14},
    {"Слой.Поле + слой.поле", 14},
    {"(((Сумма - Сумма_Calc) <= 0,005) and ((Сумма - Сумма_Calc) >= -0,005)) or (Источник is "
     "null)",
     1},
    {"Источник is null", 1},
    {"Источник is not null", 0},
    {"Источник + 1", 1},
    {"Источник = 0", 1},
    {"Name = 'поле'", 1},
    {"Name like 'П%'", 1},
    {"'оле' in Name", 1},
    {"A in (1, 2, 3)", 1},
    {"A not in [1, 3]", 1},
    {"A between 1 and 2", 1},
    {"A not between 3 and 4", 1},
    {"Switch(A = 1, 10, A = 2, 20)", 20},
    {"Code div 100000 * 100000", 1000000},
    {"Пусто is null", 1},
    {"Пусто = ''", 1},
};

INSTANTIATE_TEST_SUITE_P(Parsers, Numbers, ::testing::ValuesIn(kNumbers));

struct TextCase {
  const char* Text;
  const char* Result;
};

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, Evaluate) {
  TExprResult r = Eval(GetParam().Text);
  ASSERT_EQ(r.Kind, ekString) << GetParam().Text;
  EXPECT_EQ(r.Text, GetParam().Result);
}

// On a text, div drops that many characters from the end and mod keeps that many: 0102345 div 3 is
// 0102 and mod 3 is 345; a count beyond the length drops everything. On a number div still
// divides, so 1020345 div 5 is 204069, and + then appends the zeros. Numbers become text with a
// decimal comma.
const TextCase kTexts[] = {
    {"'abc'", "abc"},
    {"\"it\"\"s\"", "it\"s"},
    {"'it''s'", "it's"},
    {"Name + \".Уровень01\"", "Поле.Уровень01"},
    {"Upper(Name)", "ПОЛЕ"},
    {"Lower('ÀБВ Ё')", "àбв ё"},
    {"A + 'x'", "2x"},
    {"Code div 5 + '00000'", "20406900000"},
    {"CodeText div 3", "0102"},
    {"CodeText mod 3", "345"},
    {"CodeText : 10", ""},
    {"Пусто + 'x'", "x"},
    {"A > 1 ? 'да' : 'нет'", "да"},
    {"1.5 + 'x'", "1,5x"},
};

INSTANTIATE_TEST_SUITE_P(Parsers, Texts, ::testing::ValuesIn(kTexts));

TEST(ParsersNull, NullResultsAreNoValue) {
  // A null identifier on its own stays null, although in arithmetic it reads as 0. Switch gives
  // null when no pair matches and no default follows.
  EXPECT_EQ(Eval("null").Kind, ekNull);
  EXPECT_EQ(Eval("Источник").Kind, ekNull);
  EXPECT_EQ(Eval("Switch(A = 9, 1)").Kind, ekNull);
}

TEST(ParsersCallbacks, IdentifiersAreResolvedOnceAndAskedWithTheirKind) {
  std::vector<std::string> resolved;
  auto list = CreateExpressionList("A + a + Name + (Источник is null)",
                                   [&](TExprIdentifier& r, const std::string& name) {
                                     resolved.push_back(name);
                                     r.Kind = name == "Name" ? ekString : ekNumber;
                                   });
  // A and a are one identifier, kept in the spelling seen first, and the names come in order of
  // first appearance. Values, though, are asked for at each use, so A:0 appears twice below.
  // Источник is asked only for the null test, kind 3, and not for its value.
  EXPECT_EQ(resolved, (std::vector<std::string>{"A", "Name", "Источник"}));
  ASSERT_EQ(list->Identifiers().size(), 3u);
  EXPECT_EQ(list->Identifiers()[1].Kind, ekString);
  std::vector<std::string> asked;
  Eval("A + a + (Источник is null)", &asked);
  EXPECT_EQ(asked, (std::vector<std::string>{"A:0", "A:0", "Источник:3"}));
  EXPECT_EQ(ExpressionIdentifiers("X * y + x - Слой.Поле"),
            (std::vector<std::string>{"X", "y", "Слой.Поле"}));
}

TEST(ParsersCallbacks, AnIdentifierOfAnyKindAnswersWithTheKindOfItsValue) {
  // Each identifier is declared ekAny; the callback answers a number, a text or null.
  auto eval = [](const std::string& text) {
    auto list =
        CreateExpressionList(text, [](TExprIdentifier& r, const std::string&) { r.Kind = ekAny; });
    return CalcExpressionList(*list, [](TExprIdentifier& r) {
      if (r.Kind == ekNullTest) {
        r.Number = r.Name == "Пусто" ? 1 : 0;
      } else if (r.Name == "Число") {
        r.Kind = ekNumber;
        r.Number = 4;
      } else if (r.Name == "Текст") {
        r.Kind = ekString;
        r.Text = "4";
      } else if (r.Name == "Пусто") {
        r.IsNull = true;
      }  // any other name leaves the kind unanswered
    });
  };
  struct Case {
    const char* text;
    int kind;
    double number;
    const char* string;
  };
  // With ekAny the operator has to choose by the values it gets: 4 + 4 is 8 for Число but 44 for
  // Текст. A callback that leaves the kind unanswered yields null, as Другое shows.
  const Case cases[] = {
      {"Число + Число", ekNumber, 8, ""}, {"Текст + Текст", ekString, 0, "44"},
      {"Число * 2", ekNumber, 8, ""},     {"Текст + 'x'", ekString, 0, "4x"},
      {"Пусто", ekNull, 0, ""},           {"Пусто is null", ekNumber, 1, ""},
      {"Число is null", ekNumber, 0, ""}, {"Другое", ekNull, 0, ""},
  };
  for (const Case& c : cases) {
    TExprResult r = eval(c.text);
    EXPECT_EQ(r.Kind, c.kind) << c.text;
    if (c.kind == ekNumber) {
      EXPECT_DOUBLE_EQ(r.Number, c.number) << c.text;
    }
    if (c.kind == ekString) {
      EXPECT_EQ(r.Text, c.string) << c.text;
    }
  }
}

TEST(ParsersErrors, UnknownNamesAreReportedByName) {
  try {
    Eval("A + Неизвестное");
    FAIL();
  } catch (const EExpressionError& e) {
    EXPECT_EQ(e.Token(), "Неизвестное");
    EXPECT_NE(std::string(e.what()).find("Неизвестное"), std::string::npos);
  }
}

struct SyntaxCase {
  const char* Text;
  int Position;
  const char* Token;
};

class SyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrors, NamePositionAndToken) {
  const SyntaxCase& c = GetParam();
  try {
    Eval(c.Text);
    FAIL() << c.Text;
  } catch (const EExpressionError& e) {
    EXPECT_EQ(e.Position(), c.Position) << e.what();
    EXPECT_EQ(e.Token(), c.Token) << e.what();
    std::string msg = e.what();
    EXPECT_NE(msg.find("позиции " + std::to_string(c.Position)), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.Text), std::string::npos) << "the message quotes the text: " << msg;
  }
}

// Positions count from 1 and in characters, not bytes: in "Сумма @ 2" the sign is at 7, though
// each Cyrillic letter takes two bytes in UTF-8. When the text ends too early, the position is one
// past its end, 4 for "A +", with an empty token. An unclosed string is reported where it opens,
// and a wrong number of arguments at the function's name.
const SyntaxCase kSyntaxErrors[] = {
    {"", 1, ""},
    {"A +", 4, ""},
    {"A + * B", 5, "*"},
    {"(A + B", 7, ""},
    {"A + B)", 6, ")"},
    {"'открыто", 1, "'открыто"},
    {"A ? 1", 6, ""},
    {"A is 1", 6, "1"},
    {"Сумма @ 2", 7, "@"},
    {"Foo(A)", 1, "Foo"},
    {"Upper(A, B)", 1, "Upper"},
    {"sum(A)", 1, "sum"},
    {"A in (1, 2", 11, ""},
    {"12abc", 1, "12a"},
};

INSTANTIATE_TEST_SUITE_P(Parsers, SyntaxErrors, ::testing::ValuesIn(kSyntaxErrors));

// `n` copies of `unit`.
std::string Repeat(const std::string& unit, int n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Deeper than the stack of a recursive reader and evaluator held (under AddressSanitizer).
constexpr int kDeep = 10000;

struct NestingCase {
  std::string Text;
  int Position;  // where the level beyond the limit begins
  const char* Token;
};

TEST(ParsersLimits, NestingBeyondTheLimitRaisesNamingThePosition) {
  // Positions follow from the length of one copy. The 257th bracket is at 257. The 256th "not "
  // starts after 255 copies of 4 characters, at 1021. In the chain of "A ? 1 : " the refused token
  // is the 1, fifth character of the 256th copy, at 8 * 255 + 5 = 2045. The brackets in the last
  // row start behind the 6 characters of "A in (".
  const NestingCase cases[] = {
      {Repeat("(", kDeep) + "A" + Repeat(")", kDeep), 257, "("},
      {Repeat("not ", kDeep) + "A", 4 * 255 + 1, "not"},
      {Repeat("-", kDeep) + "A", 256, "-"},
      {Repeat("+", kDeep) + "A", 256, "+"},
      {Repeat("A ? 1 : ", kDeep) + "0", 8 * 255 + 5, "1"},
      {Repeat("Upper(", kDeep) + "Name" + Repeat(")", kDeep), 6 * 256 + 1, "Upper"},
      {"A in (" + Repeat("(", kDeep), 6 + 257, "("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 20));
    try {
      Eval(c.Text);
      // Unlike FAIL, ADD_FAILURE does not leave the test, so the other cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const EExpressionError& e) {
      EXPECT_EQ(e.Position(), c.Position);
      EXPECT_EQ(e.Token(), c.Token);
      std::string msg = e.what();
      EXPECT_NE(msg.find("вложенность глубже 256 уровней"), std::string::npos) << msg.substr(0, 80);
      EXPECT_NE(msg.find("позиции " + std::to_string(c.Position)), std::string::npos);
    }
  }
  // Up to the limit the text is read and evaluated as before.
  EXPECT_EQ(Eval(Repeat("(", 255) + "A" + Repeat(")", 255)).Number, 2);
  // 254 is even, so the negations cancel out and the truth of A is left, which is 1.
  EXPECT_EQ(Eval(Repeat("not ", 254) + "A").Number, 1);
}

TEST(ParsersLimits, LongChainsOfOneOperatorAreFlat) {
  // Long enough to overflow the stack of a tree one level per operator (under AddressSanitizer).
  const int n = 20000;
  // These chains pass although nesting stops at 256, so a chain must not count as nesting. The
  // first two results are 2 * 20000 = 40000 and 5 - 40000 = -39995; grouping the subtraction from
  // the right would give another value.
  EXPECT_EQ(Eval("A" + Repeat(" + A", n - 1)).Number, 2.0 * n);
  EXPECT_EQ(Eval("B" + Repeat(" - A", n)).Number, 5.0 - 2.0 * n) << "folded left to right";
  EXPECT_EQ(Eval("Flags" + Repeat(" & Flags", n)).Number, 6);
  EXPECT_EQ(Eval("A" + Repeat(" | A", n)).Number, 2);
  EXPECT_EQ(Eval("Code" + Repeat(" div 1", n)).Number, 1020345);
  EXPECT_EQ(Eval(Repeat("0 or ", 80000) + "A").Number, 1);
  EXPECT_EQ(Eval(Repeat("A and ", 80000) + "0").Number, 0);
  EXPECT_EQ(Eval(Repeat("0 or ", 10) + "0").Number, 0);
  EXPECT_EQ(Eval(Repeat("A and ", 10) + "A").Number, 1);
  // B / 0 would raise if it were evaluated, so a plain result proves that it was skipped.
  EXPECT_EQ(Eval("A = 2 or B / 0").Number, 1) << "the rest of an or is not evaluated";
  EXPECT_EQ(Eval("A = 1 and B / 0").Number, 0) << "the rest of an and is not evaluated";
  // Inside one chain texts and numbers keep their left-to-right meaning.
  EXPECT_EQ(Eval("A + A + Name").Text, "4Поле");
  EXPECT_EQ(Eval("Name + A + A").Text, "Поле22");
  EXPECT_EQ(Eval("A - A + Name").Text, "0Поле");
  EXPECT_EQ(Eval("CodeText div 2 div 2 + A").Text, "0102");
  EXPECT_EQ(Eval("A + 1 - 1 + 'x'").Text, "2x");
  EXPECT_EQ(Eval("(A + 'x' + 1 = '2x1') and (A + 1 + 'x' = '3x')").Number, 1);
  // A value that does not convert is reported at its own operator of the chain.
  try {
    Eval("A + A - Name + A");
    ADD_FAILURE() << "a text that is no number was subtracted";
  } catch (const EExpressionError& e) {
    // The minus is the seventh character, so the error names the operator that met the text and
    // not the start of the chain.
    EXPECT_EQ(e.Position(), 7) << e.what();
  }
}

TEST(ParsersNumbers, IntegerOperatorsBeyondTheRangeOfIntegers) {
  // div and mod stay integer operations while the numbers are exact, and go on in doubles beyond.
  EXPECT_EQ(Eval("99999999999999999999 div 7").Number, std::trunc(1e20 / 7));
  EXPECT_EQ(Eval("99999999999999999999 mod 7").Number, std::fmod(1e20, 7));
  // Dividing the lowest 64-bit integer by -1 overflows in integer arithmetic, so this pair has to
  // leave the integer path. The result is 2^63, which a double holds exactly.
  EXPECT_EQ(Eval("-9223372036854775808 div -1").Number, 9223372036854775808.0);
  EXPECT_EQ(Eval("-9223372036854775808 mod -1").Number, 0);
  EXPECT_EQ(Eval("9007199254740993 div 2").Number, 4503599627370496);
  // On texts a count beyond every length drops or keeps the whole text.
  EXPECT_EQ(Eval("CodeText div 99999999999999999999").Text, "");
  EXPECT_EQ(Eval("CodeText mod 99999999999999999999").Text, "0102345");
  EXPECT_EQ(Eval("CodeText div -99999999999999999999").Text, "0102345");
  // Bitwise operators work on 64-bit integers: a number outside has no bits.
  EXPECT_EQ(Eval("-9223372036854775808 | 1").Number, -9223372036854775807.0);
  // A number out of range must raise and not be cast, since such a cast is undefined in C++. The
  // third text gets there through a product of 1e40.
  for (const char* text : {"99999999999999999999 | 1", "1 & -99999999999999999999",
                           "Flags & (99999999999999999999 * 99999999999999999999)"}) {
    try {
      Eval(text);
      ADD_FAILURE() << text;
    } catch (const EExpressionError& e) {
      EXPECT_NE(std::string(e.what()).find("вне диапазона 64-битных целых: " + std::string(text)),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(ParsersErrors, DivisionByZeroNamesTheExpression) {
  try {
    Eval("B / (A - 2)");
    FAIL();
  } catch (const EExpressionError& e) {
    EXPECT_EQ(std::string(e.what()), "Деление на ноль: B / (A - 2)");
  }
  EXPECT_THROW(Eval("B div 0"), EExpressionError);
  EXPECT_THROW(Eval("B mod 0"), EExpressionError);
}

TEST(ParsersErrors, TextThatIsNoNumberInArithmeticRaises) {
  EXPECT_THROW(Eval("Name * 2"), EBaseException);
  EXPECT_THROW(Eval("Name > 2 + 0"), EBaseException);
}

TEST(DataSetExpression, EvaluatesOverAnyRecordBuffer) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Сумма", ftFloat);
  set->CreateField("Слой.Имя", ftString, 40);
  set->Open();
  // Raw records are filled and read through their buffers, so no cursor takes part. Only r1 gets
  // values; r2 stays null in both columns.
  TRecordBuffer r1 = set->AppendRecordRaw();
  TRecordBuffer r2 = set->AppendRecordRaw();
  set->Relation().GetSector(0)->SetBufFloat(r1, 2.5);
  set->Relation().GetSector(1)->SetBufString(r1, "Слои");
  set->EndAppendRaw();
  TDataSetExpression e(set->Relation(), "Сумма * 2 + 1");
  EXPECT_EQ(e.Evaluate(r1), Variant(6.0));
  EXPECT_EQ(e.Evaluate(r2), Variant(1.0)) << "null reads as 0";
  TDataSetExpression t(set->Relation(), "слой.имя + '!'");
  EXPECT_EQ(t.Evaluate(r1), Variant("Слои!"));
  TDataSetExpression m(set->Relation(), "(Слой.Имя = 'слои') and (Сумма > 2)");
  // Texts compare without regard to case by default, so Слои equals слои; the second argument true
  // makes case count. r2 does not match because its fields are null.
  EXPECT_TRUE(m.Matches(r1));
  EXPECT_FALSE(m.Matches(r1, true));
  EXPECT_FALSE(m.Matches(r2));
  EXPECT_TRUE(TDataSetExpression(set->Relation(), "Сумма is null").Matches(r2));
  // The third argument lets a name that is no column stand for its own text, so Слои needs no
  // quotes. Without it the same formula raises, as the last line checks.
  EXPECT_TRUE(TDataSetExpression(set->Relation(), "Слой.Имя = Слои", true).Matches(r1));
  try {
    TDataSetExpression bad(set->Relation(), "Сумма + Сумм");
    FAIL();
  } catch (const EExpressionError& err) {
    EXPECT_EQ(err.Token(), "Сумм");
    EXPECT_EQ(err.Position(), 9);
    EXPECT_NE(std::string(err.what()).find("Поле \"Сумм\" не найдено"), std::string::npos);
  }
  EXPECT_THROW(TDataSetExpression(set->Relation(), "Слой.Имя = Слои"), EExpressionError);
}

// The identifiers of any kind read from columns, as a value callback answers them (the oracle).
TExprResult CalcByCallback(TExpressionList& list, const std::vector<const TSector*>& columns,
                           TRecordBuffer record) {
  return CalcExpressionList(list, [&](TExprIdentifier& r) {
    // Tag holds the column's index in the relation, stored there when the formula was compiled.
    const TSector* column = columns[static_cast<size_t>(r.Tag)];
    const bool isNull = !record || column->BufIsNull(record);
    if (r.Kind == ekNullTest) {
      r.Number = isNull ? 1 : 0;
      return;
    }
    if (column->Kind() == ckShortString || column->Kind() == ckLongString) {
      // A null text is answered as an empty string and a null number as 0, without setting IsNull,
      // so the bound evaluator has to read nulls the same way.
      r.Kind = ekString;
      r.Text = isNull ? std::string() : column->GetBufString(record);
      return;
    }
    r.Kind = ekNumber;
    r.Number = isNull ? 0 : column->GetBufFloat(record);
  });
}

TEST(BoundExpression, GivesWhatTheValueCallbackGivesOverRandomRecords) {
  // Columns of every kind a bound identifier reads; records of random values with nulls, zeros
  // of both signs, NaN and infinities; a table of formulas over them. Results, the errors and
  // their messages must agree with the callback evaluation bit for bit.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("A", ftFloat);
  set->CreateField("B", ftFloat);
  set->CreateField("I", ftInteger);
  set->CreateField("L", ftLargeint);
  set->CreateField("M", ftCurrency);
  set->CreateField("S", ftString, 20);
  set->CreateField("T", ftMemo);
  set->CreateField("D", ftDateTime);
  set->CreateField("Q", ftBoolean);
  set->Open();
  const TRelation& relation = set->Relation();
  // The fixed seed lets a failing run be repeated with the same records.
  std::mt19937 random(20261213);
  const double specials[] = {0.0,
                             -0.0,
                             1.0,
                             -2.5,
                             0.1,
                             1e300,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
  const char* const texts[] = {"", "abc", "ABC", "12,5", "Слои", "a%b", "0"};
  std::vector<TRecordBuffer> records;
  for (int i = 0; i < 300; ++i) {
    TRecordBuffer r = set->AppendRecordRaw();
    records.push_back(r);
    for (int c = 0; c < relation.SectorCount(); ++c) {
      const TSector* s = relation.GetSector(c);
      // About one value in five is left unset. Of the floating numbers about half come from
      // specials, and integers run from -20 to 20, so zero divisors do turn up.
      if (random() % 5 == 0) continue;  // null
      const double number = random() % 2 ? specials[random() % std::size(specials)]
                                         : std::uniform_real_distribution<>(-100, 100)(random);
      switch (s->Kind()) {
        case ckShortString:
        case ckLongString:
          s->SetBufString(r, texts[random() % std::size(texts)]);
          break;
        case ckDouble:
        case ckDateTime:
          s->SetBufFloat(r, number);
          break;
        case ckBoolean:
          s->SetBufBoolean(r, random() % 2);
          break;
        default:
          s->SetBufInteger(r, static_cast<int64_t>(random() % 41) - 20);
      }
    }
  }
  set->EndAppendRaw();
  records.push_back(nullptr);  // no record: every column reads as null
  const char* const formulas[] = {
      "A * 2 + B / 3",
      "A - B * I + L",
      "A / B",
      "I div L + A",
      "I mod L",
      "M * 3 - A",
      "D + 1",
      "Q + I",
      "-A",
      "A",
      "S",
      "S + T",
      "S + A",
      "A + S",
      "T * 2",
      "A is null",
      "S is null ? 1 : 2",
      "A > B",
      "S = 'abc'",
      "A = 0 and B <> 0",
      "Upper(S) + Lower(T)",
      "A between B and I",
      "A in (1, 2, B)",
      "S like 'a%'",
      "(A + B) * (A - B) / I",
      "A ^ 2",
      "I & L | 3",
      "null",
      "A + null",
      "S div 1",
      "S mod 2",
      "a * b + i / l",
      "A * 1 + A / 2",
      "Switch(I, 1, 'one', S)",
      "5 / 0",
      // Literals on the right of an operation, on the left, and a literal zero divisor.
      "A - 2.5 * B + 7 - 3",
      "(A + 1) / 4 - 1.5",
      "2 - A / 3",
      "A * 0.1 / 3 * B",
      "A / 0",
      "I mod 3 + A / 0.5",
  };
  for (const char* formula : formulas) {
    auto list = CreateExpressionList(formula, [&](TExprIdentifier& r, const std::string& name) {
      r.Kind = ekAny;
      r.Tag = static_cast<intptr_t>(relation.SectorByName(name)->Index());
    });
    std::vector<const TSector*> all, columns;
    for (int c = 0; c < relation.SectorCount(); ++c) all.push_back(relation.GetSector(c));
    // The bound expression takes one column per identifier in the order of Identifiers(), not in
    // column order; Tag picks the right one from all, which is indexed by column.
    for (const TExprIdentifier& id : list->Identifiers()) columns.push_back(all[id.Tag]);
    TBoundExpression bound(*list, columns);
    for (TRecordBuffer record : records) {
      TExprResult expected, got;
      // The dash stands for no error, so a formula that raises on one side only shows up as a
      // difference. After an exception both results keep their defaults, and the comparisons below
      // still hold.
      std::string expectedError = "-", gotError = "-";
      try {
        expected = CalcByCallback(*list, all, record);
      } catch (const EBaseException& e) {
        expectedError = e.what();
      }
      try {
        got = bound.Calc(record);
      } catch (const EBaseException& e) {
        gotError = e.what();
      }
      ASSERT_EQ(gotError, expectedError) << formula;
      ASSERT_EQ(got.Kind, expected.Kind) << formula;
      ASSERT_EQ(got.Text, expected.Text) << formula;
      // Bits are compared because == would call a NaN different from itself and 0.0 equal to -0.0.
      ASSERT_EQ(std::memcmp(&got.Number, &expected.Number, sizeof got.Number), 0)
          << formula << ": " << got.Number << " against " << expected.Number;
      // CalcNumber is tried only where NumberOnly says that the result is a number. It must raise
      // the same messages, and its value is compared only when nothing was raised.
      if (!bound.NumberOnly()) continue;
      ASSERT_EQ(expected.Kind == ekNumber || expectedError != "-", true) << formula;
      std::string numberError = "-";
      double number = 0;
      try {
        number = bound.CalcNumber(record);
      } catch (const EBaseException& e) {
        numberError = e.what();
      }
      ASSERT_EQ(numberError, expectedError) << formula;
      if (numberError == "-") {
        ASSERT_EQ(std::memcmp(&number, &expected.Number, sizeof number), 0) << formula;
      }
    }
  }
}

TEST(BoundExpression, NeedsAColumnForEveryIdentifier) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("A", ftFloat);
  set->Open();
  auto list =
      CreateExpressionList("A + b", [](TExprIdentifier& r, const std::string&) { r.Kind = ekAny; });
  const TSector* a = set->Relation().SectorByName("A");
  // A and b need two columns, in that order. A short list or a null column is refused on
  // construction, before a record is read, but one column may serve both names. Without a record
  // both read as 0, so the sum is 0.
  EXPECT_THROW(TBoundExpression(*list, {a}), EExpressionError);
  EXPECT_THROW(TBoundExpression(*list, {a, nullptr}), EExpressionError);
  TBoundExpression twice(*list, {a, a});
  EXPECT_TRUE(twice.NumberOnly());
  EXPECT_EQ(twice.CalcNumber(nullptr), 0);
}

}  // namespace
