// The formula compiler against the fixtures of docs/formulas.md (formula -> exact rows).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "designer/formulas/FetchFormula.h"
#include "layer-model/FormulaCompiler.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

namespace {

// A formula line with the lines that belong to it. When Error is filled the compile must fail and
// Result and Rows are ignored; otherwise both are compared.
struct TFixture {
  int Line = 0;
  std::string Field, Formula, Result, Error;
  std::vector<TFormulaOperation> Rows;
};

// Cuts at " | " with its blanks, so a bar without blanks around it stays inside a piece. The
// result has at least one piece: an empty line gives one empty string.
std::vector<std::string> SplitBars(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t bar = line.find(" | ", at);
    out.push_back(
        Text::Trim(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at)));
    if (bar == std::string::npos) break;
    at = bar + 3;
  }
  return out;
}

// Reads the first fixture block of the page and stops at its closing fence. Lines starting with "=
// ", "! " or "- " are added to the latest fixture, so a formula line must come first in the block.
// A page that cannot be opened gives an empty list, which the test catches by its minimum count.
std::vector<TFixture> ReadFixtures() {
  std::ifstream in(QUILLON_FORMULAS_DOC);
  std::vector<TFixture> out;
  std::string line;
  bool inBlock = false;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before any line is skipped, so the number is the line's place in the whole page,
    // starting at 1.
    ++number;
    if (line == "```fixtures") {
      inBlock = true;
      continue;
    }
    if (!inBlock) continue;
    if (line == "```") break;
    if (line.rfind("= ", 0) == 0) {
      out.back().Result = line.substr(2);
    } else if (line.rfind("! ", 0) == 0) {
      out.back().Error = line.substr(2);
    } else if (line.rfind("- ", 0) == 0) {
      // The added blank lets a row that ends in " |" still split off its empty last column.
      auto c = SplitBars(line.substr(2) + " ");
      EXPECT_EQ(c.size(), 11u) << "line " << number;
      // Keeps the indexes below in range after a wrong count was reported. Columns 0, 5 and 9 must
      // still hold numbers, because std::stoi throws on empty text.
      c.resize(11);
      TFormulaOperation r;
      r.OperationType = std::stoi(c[0]);
      r.FieldName = c[1];
      r.SourceLayerName = c[2];
      r.SourceFieldName = c[3];
      r.Keys = c[4];
      r.InsertFlag = std::stoi(c[5]);
      r.Operand1 = c[6];
      r.Operand2 = c[7];
      r.FieldsMapping = c[8];
      r.Position = std::stoi(c[9]);
      r.CheckZeroFieldName = c[10];
      out.back().Rows.push_back(r);
    } else {
      size_t bar = line.find(" | ");
      EXPECT_NE(bar, std::string::npos) << "line " << number;
      TFixture f;
      f.Line = number;
      // Only the first bar separates: "F | a | b" gives the field "F" and the formula "a | b".
      f.Field = line.substr(0, bar);
      f.Formula = line.substr(bar + 3);
      out.push_back(f);
    }
  }
  return out;
}

// Writes the columns in the order ReadFixtures() takes them, so a mismatch prints two whole rows
// that can be held against the page.
std::string Show(const TFormulaOperation& r) {
  std::ostringstream s;
  s << r.OperationType << " | " << r.FieldName << " | " << r.SourceLayerName << " | "
    << r.SourceFieldName << " | " << r.Keys << " | " << r.InsertFlag << " | " << r.Operand1 << " | "
    << r.Operand2 << " | " << r.FieldsMapping << " | " << r.Position << " | "
    << r.CheckZeroFieldName;
  return s.str();
}

TEST(FormulaCompiler, FixturesOfTheFormulaPage) {
  auto fixtures = ReadFixtures();
  // Without a minimum, an unread page would leave the loop nothing to do and the test would pass.
  ASSERT_GE(fixtures.size(), 25u) << "the fixture block of " << QUILLON_FORMULAS_DOC
                                  << " was not read";
  for (const auto& f : fixtures) {
    SCOPED_TRACE("formulas.md line " + std::to_string(f.Line) + ": " + f.Formula);
    if (!f.Error.empty()) {
      try {
        CompileFormula(f.Formula, f.Field);
        ADD_FAILURE() << "compiled";
      } catch (const EBaseException& e) {
        std::string m = e.what();
        // The message must begin with the text naming the field, while the fixture's error may
        // stand anywhere in it.
        EXPECT_EQ(m.rfind("Ошибка в выражении для вычисления поля " + f.Field + ": ", 0), 0u) << m;
        EXPECT_NE(m.find(f.Error), std::string::npos) << m;
      }
      continue;
    }
    TFormulaCompilation c = CompileFormula(f.Formula, f.Field);
    EXPECT_EQ(c.Result, f.Result);
    // An assertion, because the loop below indexes Operations by the number of expected rows.
    ASSERT_EQ(c.Operations.size(), f.Rows.size());
    for (size_t i = 0; i < f.Rows.size(); ++i) EXPECT_EQ(Show(c.Operations[i]), Show(f.Rows[i]));
  }
}

// The shapes the fetch-formula editor writes (no blanks, flags unquoted) compile as written.
TEST(FormulaCompiler, EditorPatterns) {
  // The plain and the filtered fetch share kind 1 and differ by the filter; the single-line fetch
  // is kind 3. The flag "да" is expected as 1 and "нет" as 0.
  const struct {
    const char* formula;
    int kind, insert, position;
    const char* filter;
  } cases[] = {
      {"ВзятьИз(\"Src\",\"F\",\"K1=S1,K2\",да)", 1, 1, 0, ""},
      {"ВзятьИз(\"Src\",\"F\",\"K\",нет)", 1, 0, 0, ""},
      {"ВзятьИзСФильтром(\"Src\",\"F\",\"K\",да,\"A > 1\")", 1, 1, 0, "A > 1"},
      {"ВзятьИзСингл(\"Src\",\"D=MAX(S),E\",\"K\",нет,\"\",-1)", 3, 0, -1, ""},
      {"ВзятьИзСингл(\"Src\",\"D=COUNT(S)\",\"K\",да,\"B=1\",100)", 3, 1, 100, "B=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    auto r = CompileFormula(c.formula, "D");
    // A formula that is just one fetch call becomes an operation row and leaves no expression
    // over.
    EXPECT_EQ(r.Result, "");
    ASSERT_EQ(r.Operations.size(), 1u);
    EXPECT_EQ(r.Operations[0].OperationType, c.kind);
    EXPECT_EQ(r.Operations[0].SourceLayerName, "Src");
    EXPECT_EQ(r.Operations[0].InsertFlag, c.insert);
    // For kind 3 this is the last argument as written, -1 or 100; the other forms have no such
    // argument and give 0.
    EXPECT_EQ(r.Operations[0].Position, c.position);
    EXPECT_EQ(r.Operations[0].Operand1, c.filter);
  }
}

// What the designer's fetch-formula writer puts down compiles to rows with the same parts, and
// its mappings are the ones the compiler reads.
TEST(FormulaCompiler, TheDesignersFetchFormulasCompileWithTheirParts) {
  using namespace Ufetchformula;
  // One case for each kind of fetch. The mappings come from the designer's own builders, so a
  // change of their format that the compiler cannot read fails here.
  const TFetchFormula cases[] = {
      {TFetchKind::Fetch, "Src", "F", BuildKeyMapping({"K1", "K2"}, {"S1", "K2"}), true, "",
       kNoPriority},
      {TFetchKind::FetchFiltered, "Src", "F", "K", false, "A > 1", kNoPriority},
      {TFetchKind::SingleLine, "Src",
       BuildSingleLineMapping({"MAX", "last"}, {"S", "E"}, {"D", "E"}), "K", true, "B=1", 100},
  };
  for (const TFetchFormula& parts : cases) {
    const std::string text = WriteFetchFormula(parts);
    SCOPED_TRACE(text);
    auto r = CompileFormula(text, "D");
    ASSERT_EQ(r.Operations.size(), 1u);
    const TFormulaOperation& op = r.Operations[0];
    EXPECT_EQ(op.OperationType, parts.Kind == TFetchKind::SingleLine ? 3 : 1);
    EXPECT_EQ(op.SourceLayerName, parts.SourceLayer);
    EXPECT_EQ(op.Keys, parts.Keys);
    EXPECT_EQ(op.InsertFlag, parts.Insert ? 1 : 0);
    EXPECT_EQ(op.Operand1, parts.Filter);
    if (parts.Kind == TFetchKind::SingleLine) {
      // Checked for this kind only, since the other cases carry kNoPriority.
      EXPECT_EQ(op.Position, parts.Priority);
      // The compiler keeps the items apart with ";".
      EXPECT_EQ(op.FieldsMapping, Text::StringReplace(parts.Source, ",", ";"));
    } else {
      EXPECT_EQ(op.SourceFieldName, parts.Source);
    }
  }
}

TEST(FormulaCompiler, UnquoteLiteralKeepsInnerOnlyForEnclosedText) {
  // A starting value that shows whether a call wrote to the output.
  std::string inner = "x";
  EXPECT_FALSE(UnquoteLiteral("abc", '\'', inner));
  EXPECT_EQ(inner, "x");
  EXPECT_TRUE(UnquoteLiteral("'abc'", '\'', inner));
  EXPECT_EQ(inner, "abc");
  // False does not mean that the output is untouched: the outer quotes are there, so "a'c" is
  // stored, but the single quote inside makes the answer false.
  EXPECT_FALSE(UnquoteLiteral("'a'c'", '\'', inner));
  EXPECT_EQ(inner, "a'c");
  // One quote cannot both open and close a text, whereas the two quotes in the next call enclose
  // an empty one.
  EXPECT_FALSE(UnquoteLiteral("'", '\'', inner));
  EXPECT_TRUE(UnquoteLiteral("''", '\'', inner));
  EXPECT_EQ(inner, "");
}

}  // namespace
