// Fetch formulas as text: the three forms read and written, the mapping lists, and a seeded run
// of random parts written and read back.
#include <gtest/gtest.h>

#include <random>

#include "designer/formulas/FetchFormula.h"
#include "platform/core/Exceptions.h"

namespace Ufetchformula {
void PrintTo(const TFetchFormula& f, std::ostream* out) {
  *out << static_cast<int>(f.Kind) << " [" << f.SourceLayer << "] [" << f.Source << "] [" << f.Keys
       << "] " << f.Insert << " [" << f.Filter << "] " << f.Priority;
}
void PrintTo(const TMappingItem& m, std::ostream* out) {
  *out << "[" << m.Current << "]=[" << m.Source << "]";
}
}  // namespace Ufetchformula

namespace {

using namespace Ufetchformula;

TFetchFormula Parts(TFetchKind kind, std::string layer, std::string source, std::string keys,
                    bool insert, std::string filter = {}, int priority = kNoPriority) {
  return {kind,   std::move(layer),  std::move(source), std::move(keys),
          insert, std::move(filter), priority};
}

TEST(FetchFormulaTest, TheThreeFormsAreWrittenAsTheirPatternsAndReadBack) {
  const struct {
    TFetchFormula Parts;
    const char* Text;
  } cases[] = {
      {Parts(TFetchKind::Fetch, "Демо.Бюджет.Расходы", "Сумма2025", "КодКБК", true),
       "ВзятьИз(\"Демо.Бюджет.Расходы\",\"Сумма2025\",\"КодКБК\",да)"},
      {Parts(TFetchKind::Fetch, "L", "F", "K1=S1,K2", false),
       "ВзятьИз(\"L\",\"F\",\"K1=S1,K2\",нет)"},
      {Parts(TFetchKind::FetchFiltered, "L", "F", "K", true, "A > 1 and B = 'x'"),
       "ВзятьИзСФильтром(\"L\",\"F\",\"K\",да,\"A > 1 and B = 'x'\")"},
      {Parts(TFetchKind::SingleLine, "L", "D=MAX(S),E=E", "K", false, "", -1),
       "ВзятьИзСингл(\"L\",\"D=MAX(S),E=E\",\"K\",нет,\"\",-1)"},
      {Parts(TFetchKind::SingleLine, "L", "D=COUNT(S)", "K", true, "B=1", 100),
       "ВзятьИзСингл(\"L\",\"D=COUNT(S)\",\"K\",да,\"B=1\",100)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(WriteFetchFormula(c.Parts), c.Text);
    EXPECT_EQ(ReadFetchFormula(c.Text), c.Parts);
  }
}

TEST(FetchFormulaTest, HandWrittenFormulasReadLikeTheDialogsOwn) {
  const struct {
    const char* Text;
    std::optional<TFetchFormula> Parts;
  } cases[] = {
      // Template 0 of the formula editor: blanks after the commas and the flag 1.
      {"ВзятьИз(\"L\", \"F\", \"K\", 1)", Parts(TFetchKind::Fetch, "L", "F", "K", true)},
      {"взятьиз(\"L\",\"F\",\"K\",да)", Parts(TFetchKind::Fetch, "L", "F", "K", true)},
      {"ВЗЯТЬИЗСФИЛЬТРОМ(\"L\",  \"F\",\"K\", 0 , \"x\")",
       Parts(TFetchKind::FetchFiltered, "L", "F", "K", false, "x")},
      // A blank between a closing quote and its comma keeps the quote in the argument.
      {"ВзятьИз(\"L\" ,\"F\",\"K\",да)", Parts(TFetchKind::Fetch, "L\" ,\"F", "K", "да)", false)},
      // A blank between the last quote and ")" leaves them in the argument.
      {"ВзятьИзСФильтром(\"L\",\"F\",\"K\",да,\"x\" )",
       Parts(TFetchKind::FetchFiltered, "L", "F", "K", true, "x\" )")},
      {"ВзятьИз(\"L\",\"F\",\"K\",нет)", Parts(TFetchKind::Fetch, "L", "F", "K", false)},
      {"ВзятьИз(\"L\",\"F\",\"K\",Да)", Parts(TFetchKind::Fetch, "L", "F", "K", false)},
      // A single-line formula whose priority is 65535 is not a single-line one.
      {"ВзятьИзСингл(\"L\",\"A=B\",\"K\",да,\"\",65535)",
       Parts(TFetchKind::SingleLine, "L", "A=B", "K", true, "", kNoPriority)},
      {"ВзятьИзСингл(\"L\",\"A=B\",\"K\",да,\"\", 7 )",
       Parts(TFetchKind::SingleLine, "L", "A=B", "K", true, "", 7)},
      // No fetch formula: a blank before the name, another function, no parenthesis.
      {" ВзятьИз(\"L\",\"F\",\"K\",да)", std::nullopt},
      {"Сложить(A,B)", std::nullopt},
      {"ВзятьИз", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ReadFetchFormula(c.Text), c.Parts);
  }
  EXPECT_FALSE(ReadFetchFormula("ВзятьИзСингл(\"L\",\"A=B\",\"K\",да,\"\",65535)")->SingleLine());
}

TEST(FetchFormulaTest, ANonIntegerPriorityRaises) {
  for (const char* text : {"ВзятьИзСингл(\"L\",\"A=B\",\"K\",да,\"\",abc)",
                           "ВзятьИзСингл(\"L\",\"A=B\",\"K\",да,\"\",)",
                           "ВзятьИзСингл(\"L\",\"A=B\",\"K\",да,\"\",99999999999)"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ReadFetchFormula(text), EVariantConversion);
  }
}

// The filter is written between quotes as typed: one holding `",` or `")` does not read back
// whole, and the dialog refuses it before writing.
TEST(FetchFormulaTest, AFilterWithAQuoteBeforeACommaOrParenthesisDoesNotReadBack) {
  const struct {
    TFetchKind Kind;
    const char* Filter;
    const char* ReadBack;  // nullptr: the rest taken for the priority raises
  } cases[] = {
      {TFetchKind::FetchFiltered, "Имя = \"а\", 1", "Имя = \"а"},
      {TFetchKind::FetchFiltered, "Имя = \"а\")", "Имя = \"а"},
      {TFetchKind::SingleLine, "x\",y", nullptr},
      {TFetchKind::SingleLine, "x\",5,\"y", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    EXPECT_FALSE(FilterReadsBack(c.Filter));
    const std::string text = WriteFetchFormula(Parts(c.Kind, "L", "F", "K", true, c.Filter, 5));
    if (!c.ReadBack) {
      EXPECT_THROW(ReadFetchFormula(text), EVariantConversion);
      continue;
    }
    EXPECT_EQ(ReadFetchFormula(text)->Filter, c.ReadBack);
  }
  // The single-line form ends its filter with `",`: a `")` inside reads back there, but the
  // dialog refuses both in every form.
  EXPECT_EQ(ReadFetchFormula(
                WriteFetchFormula(Parts(TFetchKind::SingleLine, "L", "F", "K", true, "a\")", 5)))
                ->Filter,
            "a\")");
  for (const char* filter : {"", "Имя = \"а\"", "a\"b", "\"x\" + \"y\"", "\"\"", "(\"x\" )"})
    EXPECT_TRUE(FilterReadsBack(filter)) << filter;
}

TEST(FetchFormulaTest, MappingListsAreCommaTextWithBareNamesOnBothSides) {
  const struct {
    const char* Text;
    std::vector<TMappingItem> Items;
  } cases[] = {
      {"A=B,C", {{"A", "B"}, {"C", "C"}}},
      {"A,B", {{"A", "A"}, {"B", "B"}}},
      // An unquoted item ends at a blank: the "=" stands alone.
      {" A = B , C ", {{"A", "A"}, {"", ""}, {"B", "B"}, {"C", "C"}}},
      {"\"Поле 1=Поле 2\",\"x,y\"", {{"Поле 1", "Поле 2"}, {"x,y", "x,y"}}},
      {"A,,B", {{"A", "A"}, {"", ""}, {"B", "B"}}},
      {"A,B,", {{"A", "A"}, {"B", "B"}}},
      {"A,\"\"", {{"A", "A"}, {"", ""}}},
      {"\"a\"\"b=c\"", {{"a\"b", "c"}}},
      {"D=MAX(S)", {{"D", "MAX(S)"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ReadMapping(c.Text), c.Items);
  }
}

TEST(FetchFormulaTest, AggregatesAreRecognisedInAnyCaseAndUpperCased) {
  const struct {
    const char* Source;
    TMappingItem Split;
  } cases[] = {
      {"MAX(S)", {"S", "MAX"}},
      {"sum(Сумма)", {"Сумма", "SUM"}},
      {"Last(x)", {"x", "LAST"}},
      {"mul(a b)", {"a b", "MUL"}},
      {"Count(F(x))", {"F(x)", "COUNT"}},
      {"avg()", {"", "AVG"}},
      {"MAXI(S)", {"MAXI(S)", ""}},
      {"MAX(S", {"MAX(S", ""}},
      {"S", {"S", ""}},
      {"MAX (S)", {"MAX (S)", ""}},
      {"", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    EXPECT_EQ(SplitAggregate(c.Source), c.Split);
  }
  EXPECT_EQ(Aggregates(),
            (std::vector<std::string>{"SUM", "last", "MAX", "MIN", "COUNT", "AVG", "MUL"}));
}

TEST(FetchFormulaTest, TheMappingsAreBuiltFromTheDialogsColumns) {
  // X=X in a single-line mapping, the bare X in keys.
  EXPECT_EQ(BuildSingleLineMapping({"SUM", "last", ""}, {"X", "Y", "Z"}, {"X", "B", "C"}),
            "X=SUM(X),B=Y,C=Z");
  EXPECT_EQ(BuildSingleLineMapping({}, {"X"}, {"X"}), "X=X");
  EXPECT_EQ(BuildSingleLineMapping({"MAX"}, {"S", "T"}, {"A", "B"}), "A=MAX(S),B=T")
      << "a short aggregate list counts the missing ones as empty";
  EXPECT_EQ(BuildSingleLineMapping({"Last"}, {"S"}, {"A"}), "A=Last(S)")
      << "only \"last\" itself goes unwrapped";
  EXPECT_EQ(BuildSingleLineMapping({"SUM"}, {"S"}, {"A", "B"}), "");
  EXPECT_EQ(BuildSingleLineMapping({}, {}, {}), "");
  EXPECT_EQ(BuildSingleLineMapping({""}, {"Поле 2"}, {"Поле 1"}), "\"Поле 1=Поле 2\"");
  EXPECT_EQ(BuildKeyMapping({"X", "A"}, {"X", "B"}), "X,A=B");
  EXPECT_EQ(BuildKeyMapping({"x"}, {"X"}), "x=X") << "names are compared exactly";
  EXPECT_EQ(BuildKeyMapping({"A"}, {}), "");
}

// The "last" aggregate is written bare, and such an item reads back with no aggregate (the
// dialog's new-row "SUM").
TEST(FetchFormulaTest, TheLastAggregateIsWrittenBareAndReadsBackWithoutOne) {
  const std::string mapping = BuildSingleLineMapping({"last", "MAX"}, {"S", "T"}, {"A", "B"});
  const std::string text =
      WriteFetchFormula(Parts(TFetchKind::SingleLine, "L", mapping, "K", true, "", -1));
  const std::vector<TMappingItem> items = ReadMapping(ReadFetchFormula(text)->Source);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(SplitAggregate(items[0].Source), (TMappingItem{"S", ""}));
  EXPECT_EQ(SplitAggregate(items[1].Source), (TMappingItem{"T", "MAX"}));
}

// Random parts (names with blanks, commas, parentheses and doubled quotes) written and read back:
// every part comes back, the filters that hold `",` or `")` aside (the case above).
TEST(FetchFormulaTest, RandomPartsReadBackAsWritten) {
  std::mt19937 random(1779);
  const std::vector<std::string> pieces = {"а",    "Б", "x", "Z", "7", " ",    ",",
                                           "\"\"", "(", ")", "=", ".", "Поле", "ё"};
  auto name = [&](bool mayBeEmpty) {
    for (;;) {
      std::string out;
      const int length = static_cast<int>(random() % 8) + (mayBeEmpty ? 0 : 1);
      for (int i = 0; i < length; ++i) out += pieces[random() % pieces.size()];
      // A quote before a comma ends an argument in every place.
      if (out.find("\",") == std::string::npos) return out;
    }
  };
  int filtersSkipped = 0;
  for (int i = 0; i < 2000; ++i) {
    TFetchFormula parts;
    parts.Kind = static_cast<TFetchKind>(random() % 3);
    parts.SourceLayer = name(false);
    parts.Source = name(true);
    parts.Keys = name(true);
    parts.Insert = random() % 2 == 0;
    if (parts.Kind != TFetchKind::Fetch) {
      parts.Filter = name(true);
      if (!FilterReadsBack(parts.Filter)) {
        ++filtersSkipped;
        parts.Filter = "x";
      }
    }
    if (parts.Kind == TFetchKind::SingleLine)
      parts.Priority = static_cast<int>(random() % 1100) - 99;
    const std::string text = WriteFetchFormula(parts);
    ASSERT_EQ(ReadFetchFormula(text), parts) << text;
  }
  EXPECT_GT(filtersSkipped, 0) << "the generator makes the filters the dialog refuses too";
}

}  // namespace
