// Conditional-group formulas as a tree: texts read and written back, seeded random trees written
// and read, the editing operations and the layout in cells.
#include <gtest/gtest.h>

#include <random>

#include "designer/formulas/ConventionalGroup.h"

namespace {

using namespace Uconventionalgroup;

TEST(ConventionalGroupTest, FormulasReadAndWriteBack) {
  const struct {
    const char* Formula;
    const char* Written;  // nullptr: unreadable
    const char* Tree;
  } cases[] = {
      {"\"((A)?('x'):('y')) + ('-')\"", "\"((A)?('x'):('y')) + ('-')\"",
       "IF (A)\nTHEN 'x'\nELSE 'y'\n'-'\n"},
      // A top-level value gets its single quotes; a branch value is never quoted.
      {"\"(abc)\"", "\"('abc')\"", "abc\n"},
      {"\"('a) + (b')\"", "\"('a') + ('b')\"", "'a\nb'\n"},
      {"\"((A)?(x):(y))\"", "\"((A)?(x):(y))\"", "IF (A)\nTHEN x\nELSE y\n"},
      // One condition without the enclosing group reads as one part.
      {"(A)?(B):(C)", "\"((A)?(B):(C))\"", "IF (A)\nTHEN B\nELSE C\n"},
      // Blanks next to parentheses close up, others stay.
      {" \" ( ( A > 1 ) ? ( 'x y' ) : ( 'z' ) )  +  ( '-' ) \" ",
       "\"((A > 1)?('x y'):('z')) + ('-')\"", "IF (A > 1)\nTHEN 'x y'\nELSE 'z'\n'-'\n"},
      // A nested condition in the else branch keeps its three branches in order.
      {"\"((A)?('x'):((B)?('y'):('z')))\"", "\"((A)?('x'):((B)?('y'):('z')))\"",
       "IF (A)\nTHEN 'x'\nELSE\n  IF (B)\n  THEN 'y'\n  ELSE 'z'\n"},
      {"\"((A)?('p'+(B)?('y'):('z')+'q'):())\"", "\"((A)?('p'+(B)?('y'):('z')+'q'):())\"",
       "IF (A)\nTHEN\n  'p'+\n  IF (B)\n  THEN 'y'\n  ELSE 'z'\n  +'q'\nELSE\n"},
      // Parentheses in constants are counted: an unbalanced one makes the formula unreadable.
      {"\"((A)?('x('):('y'))\"", nullptr, ""},
      {"\"('a(')\"", nullptr, ""},
      {"\"abc\"", nullptr, ""},
      {"\")(\"", nullptr, ""},
      {"\"(a)x(b)\"", nullptr, ""},
      {"", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Formula);
    TIFStructManager manager;
    EXPECT_EQ(manager.Read(c.Formula), c.Written != nullptr);
    EXPECT_EQ(manager.Write(), c.Written ? c.Written : "\"\"");
    EXPECT_EQ(DescribeTree(manager), c.Tree);
  }
}

TEST(ConventionalGroupTest, AnUnreadableFormulaLeavesThePartsAsTheyWere) {
  TIFStructManager manager;
  ASSERT_TRUE(manager.Read("\"(a) + (b)\""));
  EXPECT_FALSE(manager.Read("\"((A)?('x('):('y'))\""));
  EXPECT_EQ(manager.Write(), "\"('a') + ('b')\"");
  EXPECT_EQ(TIFStructManager().Write(), "\"\"") << "an empty tree";
}

// Random trees (depth up to 4, values without parentheses or blanks at their ends, no two values
// side by side in a branch) are written and read back to the same tree.
TEST(ConventionalGroupTest, RandomTreesReadBackAsWritten) {
  std::mt19937 random(1221);
  const std::vector<std::string> pieces = {"a", "Б", "1", " ", "'", "+", "?", ":", ">", "\"", "ё"};
  auto value = [&] {
    std::string out;
    const int length = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < length; ++i) out += pieces[random() % pieces.size()];
    if (out.front() == ' ') out.front() = 'x';
    if (out.back() == ' ') out.back() = 'y';
    return out;
  };
  int deepest = 0;
  std::function<void(TIFStructManager&, int, int)> fill = [&](TIFStructManager& m, int id,
                                                              int depth) {
    deepest = std::max(deepest, depth);
    for (TBranch branch : {TBranch::Condition, TBranch::Then, TBranch::Else}) {
      const int count = static_cast<int>(random() % 3);
      bool lastWasValue = false;
      for (int i = 0; i < count; ++i) {
        if (depth < 4 && (lastWasValue || random() % 3 == 0)) {
          fill(m, m.AddChild(id, branch, TNodeKind::Condition), depth + 1);
          lastWasValue = false;
        } else if (!lastWasValue) {
          m.AddChild(id, branch, TNodeKind::Value, value());
          lastWasValue = true;
        }
      }
    }
  };
  for (int i = 0; i < 300; ++i) {
    TIFStructManager written;
    const int parts = static_cast<int>(random() % 4);
    for (int p = 0; p < parts; ++p) {
      if (random() % 2 == 0)
        written.AddPart(TNodeKind::Value, "'" + value() + "'");
      else
        fill(written, written.AddPart(TNodeKind::Condition), 1);
    }
    const std::string text = written.Write();
    TIFStructManager read;
    ASSERT_EQ(read.Read(text), parts > 0) << text;
    ASSERT_EQ(DescribeTree(read), DescribeTree(written)) << text;
    ASSERT_EQ(read.Write(), text);
  }
  EXPECT_EQ(deepest, 4);
}

TEST(ConventionalGroupTest, TheTreeIsEditedAsTheEditorDoes) {
  TIFStructManager m;
  const int condition = m.AddPart(TNodeKind::Condition);
  const int test = m.AddChild(condition, TBranch::Condition, TNodeKind::Value, "A");
  const int empty = m.AddChild(condition, TBranch::Then, TNodeKind::Value);
  const int inner = m.AddChild(condition, TBranch::Else, TNodeKind::Condition);
  EXPECT_EQ(m.AddChild(test, TBranch::Then, TNodeKind::Value), 0) << "a value has no branches";
  EXPECT_FALSE(m.CanDelete(condition)) << "an empty value below refuses the delete";
  EXPECT_FALSE(m.Delete(condition));
  EXPECT_TRUE(m.CanDelete(inner));
  EXPECT_TRUE(m.CanDelete(empty));
  m.Find(empty)->Text = "  ";
  EXPECT_TRUE(m.CanDelete(condition)) << "blanks are no empty value for the delete";
  EXPECT_FALSE(m.RemoveBlank(test));
  EXPECT_TRUE(m.RemoveBlank(empty));
  EXPECT_EQ(m.Find(empty), nullptr);
  EXPECT_EQ(m.Write(), "\"((A)?():(()?():()))\"");

  // Swapping with a sibling, refused at both ends of the list.
  const int value = m.AddPart(TNodeKind::Value, "v");
  EXPECT_FALSE(m.Move(condition, -1));
  EXPECT_FALSE(m.Move(value, +1));
  EXPECT_TRUE(m.Move(value, -1));
  EXPECT_EQ(m.Write(), "\"('v') + ((A)?():(()?():()))\"");
  const int second = m.AddChild(condition, TBranch::Else, TNodeKind::Value, "'z'");
  EXPECT_TRUE(m.Move(second, -1));
  EXPECT_FALSE(m.Move(second, -1));
  EXPECT_EQ(m.Write(), "\"('v') + ((A)?():('z'()?():()))\"");
  EXPECT_TRUE(m.Delete(inner));
  EXPECT_EQ(m.Find(inner), nullptr);
  // An empty top-level value box is dropped when written.
  m.AddPart(TNodeKind::Value);
  EXPECT_EQ(m.Write(), "\"('v') + ((A)?():('z'))\"");
  m.Clear();
  EXPECT_EQ(m.Write(), "\"\"");
  EXPECT_EQ(m.Find(condition), nullptr);
  EXPECT_GT(m.AddPart(TNodeKind::Value), second) << "numbers are never given twice";
}

TEST(ConventionalGroupTest, TheTreeIsLaidOutInCells) {
  TIFStructManager m(2, 30);
  ASSERT_TRUE(m.Read("\"((A)?('x'):((B)?('y'):('zz'))) + ('-')\""));
  const TIFStruct& outer = *m.Parts()[0];
  EXPECT_EQ(outer.If, (TCell{2, 30}));
  EXPECT_EQ(outer.Open, (TCell{16, 30}));
  const TIFStruct& a = *outer.Branch(TBranch::Condition)[0];
  EXPECT_EQ(a.Box, (TCell{23, 30}));
  EXPECT_EQ(a.BoxWidth, 7);
  EXPECT_EQ(outer.Close, (TCell{30, 30}));
  EXPECT_EQ(outer.Then, (TCell{9, 43}));
  EXPECT_EQ(outer.Branch(TBranch::Then)[0]->Box, (TCell{44, 43}));
  EXPECT_EQ(outer.Else, (TCell{9, 56}));
  const TIFStruct& inner = *outer.Branch(TBranch::Else)[0];
  EXPECT_EQ(inner.If, (TCell{44, 56}));
  EXPECT_EQ(inner.Then, (TCell{51, 69}));
  EXPECT_EQ(inner.Else, (TCell{51, 82}));
  EXPECT_EQ(inner.Branch(TBranch::Else)[0]->Box, (TCell{86, 82}));
  EXPECT_EQ(inner.Branch(TBranch::Else)[0]->BoxWidth, 28);
  // The deepest ELSE line gives the height; the next part starts 13 below it.
  EXPECT_EQ(TIFStructManager::Height(outer), 82 - 30 + 13);
  EXPECT_EQ(m.Parts()[1]->Box, (TCell{2, 30 + 65 + 13}));
  // A value being typed in is one cell wider; characters count, not bytes.
  TIFStruct& minus = *m.Parts()[1];
  minus.Text = "Ёж";
  minus.Editing = true;
  m.Layout();
  EXPECT_EQ(minus.BoxWidth, 21);
}

TEST(ConventionalGroupTest, AConditionInTheConditionBranchPushesTheThenLineDown) {
  TIFStructManager m;
  ASSERT_TRUE(m.Read("\"(((P)?(Q):(R))?(1):(2))\""));
  const TIFStruct& outer = *m.Parts()[0];
  const TIFStruct& inner = *outer.Branch(TBranch::Condition)[0];
  EXPECT_EQ(inner.If, (TCell{23, 0}));
  EXPECT_EQ(inner.Else.Top, 26);
  EXPECT_EQ(outer.Close, (TCell{inner.Close.Left + 7, 0}));
  EXPECT_EQ(outer.Then.Top, 39);
  EXPECT_EQ(outer.Else.Top, 52);
}

}  // namespace
