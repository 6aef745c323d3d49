// The formula editor's text work: the joined field list and the template call built around the
// memo's selection, a row per case the editor meets.
#include <gtest/gtest.h>

#include "designer/formulas/FormulaComposer.h"

namespace {

using namespace Uformulacomposer;

// A flag picks the field at its own index, so the result follows the list, not the order of
// clicking. With X, Y, Z and flags true, false, true the separator " + " gives "X + Z": it stands
// only between picked fields, and an empty one runs them together as "YZ".
TEST(FormulaComposerTest, TheSelectedFieldsAreJoinedInListOrderWithTheSeparator) {
  const std::vector<std::string> items = {"X", "Y", "Z"};
  struct TCase {
    std::vector<bool> Selected;
    const char* Separator;
    const char* Joined;
  } cases[] = {
      {{true, true, false}, ",", "X,Y"},        {{true, false, true}, " + ", "X + Z"},
      {{false, true, true}, "", "YZ"},          {{false, false, false}, ",", ""},
      {{true, true, true}, " * ", "X * Y * Z"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(JoinSelectedFields(items, c.Selected, c.Separator), c.Joined);
  EXPECT_EQ(JoinSelectedFields({}, {}, ","), "") << "an empty field list gives nothing to add";
  // Offset 2 is the caret right after "А", which takes two bytes in UTF-8.
  EXPECT_EQ(ReplaceSelection("А+Б", {2, 0}, ""), (TMemoText{"А+Б", {2, 0}}))
      << "adding an empty list leaves the memo as it was";
}

// A selection becomes the first argument even when AllText is on; AllText decides only what an
// empty selection means, the whole text or an empty argument. Template 0 has no places to fill, so
// it replaces the selection unchanged.
TEST(FormulaComposerTest, ATemplateCallIsBuiltAroundTheSelection) {
  struct TCase {
    const char* Name;
    int Index;
    std::string Text;
    // Start and length count bytes, and the expected caret stands right after the call's ")".
    // "Сложить(A, X,Y)" has 7 two-byte letters and 8 one-byte characters, so 14 + 8 = 22.
    TSelection Selection;
    std::string Fields;
    bool AllText, Arg2;
    TMemoText After;
  } cases[] = {
      {"selected A, fields X,Y", 1, "A", {0, 1}, "X,Y", true, true, {"Сложить(A, X,Y)", {22, 0}}},
      {"no field selected", 1, "A", {0, 1}, "", true, true, {"Сложить(A, )", {19, 0}}},
      {"nothing selected, whole text",
       2,
       "A+B",
       {3, 0},
       "X",
       true,
       true,
       {"Умножить(A+B, X)", {24, 0}}},
      {"nothing selected, not the whole text",
       3,
       "A+B",
       {2, 0},
       "X",
       false,
       true,
       {"A+Вычесть(, X)B", {21, 0}}},
      {"second argument off", 4, "A/B", {0, 3}, "X", true, false, {"Разделить(A/B, )", {25, 0}}},
      {"part of the text", 5, "K*(A)", {3, 1}, "Y", true, true, {"K*(Процент(A, Y))", {23, 0}}},
      {"template 0 as it stands",
       0,
       "A+B",
       {1, 1},
       "X",
       true,
       true,
       {"AВзятьИз(\"\", \"\", \"\", 1)B", {30, 0}}},
      {"template 0 at the caret",
       0,
       "",
       {0, 0},
       "X",
       true,
       true,
       {"ВзятьИз(\"\", \"\", \"\", 1)", {29, 0}}},
      {"outside the list", 6, "A", {0, 1}, "X", true, true, {"A", {0, 1}}},
      {"a selection past the end", 1, "AB", {1, 9}, "", false, false, {"AСложить(B, )", {20, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ComposeTemplateCall(c.Index, c.Selection, c.Text, c.Fields, c.AllText, c.Arg2),
              c.After);
  }
  // Six templates make 5 the last valid index, which is why the row above with index 6 expects
  // text and selection unchanged.
  ASSERT_EQ(FunctionTemplates().size(), 6u);
  EXPECT_EQ(FunctionTemplates()[5], "Процент(%s, %s)");
}

}  // namespace
