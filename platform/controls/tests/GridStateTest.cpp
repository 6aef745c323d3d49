// The grid's state text: what it writes of the columns and the grid, that reading it back gives
// the same arrangement, and that a bad item is skipped while the rest is applied.
#include <gtest/gtest.h>

#include "platform/controls/GridState.h"

namespace {

//! Columns over no data: each a field name, a width, visibility and frozen flag.
Ref<TGridColumns> Columns(const std::vector<std::tuple<std::string, int, bool, bool>>& specs) {
  auto columns = MakeRef<TGridColumns>();
  for (const auto& [field, width, visible, fixed] : specs) {
    TGridColumn& c = columns->Add();
    c.SetFieldName(field);
    c.SetWidth(width);
    c.SetVisible(visible);
    c.SetFixed(fixed);
  }
  return columns;
}

std::string Arrangement(const TGridColumns& columns) {
  std::string text;
  for (int i = 0; i < columns.Count(); ++i) {
    const TGridColumn& c = columns.Items(i);
    text += (i ? " " : "") + c.FieldName() + ":" + std::to_string(c.Width()) +
            (c.Visible() ? "" : "h") + (c.Fixed() ? "f" : "");
  }
  return text;
}

TEST(GridState, WritesTheColumnsInOrderThenTheGridsSettings) {
  Ref<TGridColumns> columns =
      Columns({{"KBK", 80, true, true}, {"", 30, true, false}, {"Сумма 1", 100, false, false}});
  EXPECT_EQ(Ugridstate::StateText(*columns, {40, 51}),
            "Column.KBK=80;1;1,\"Column.Сумма 1=100;0;0\",TitleSize=40,Options=51");
}

TEST(GridState, ReadingBackRestoresTheArrangementOfAFreshSetUp) {
  Ref<TGridColumns> arranged =
      Columns({{"C", 120, true, true}, {"A", 50, false, false}, {"B", 70, true, false}});
  const std::string text = Ugridstate::StateText(*arranged, {33, 7});
  Ref<TGridColumns> fresh = Columns({{"A", 0, true, false},
                                     {"B", 0, true, false},
                                     {"C", 0, true, false},
                                     {"D", 10, true, false}});
  Ugridstate::TGridStateSettings settings;
  EXPECT_TRUE(Ugridstate::ApplyStateText(*fresh, text, settings).empty());
  // The columns the text names come first in its order; a column it lacks keeps its place after.
  EXPECT_EQ(Arrangement(*fresh), "C:120f A:50h B:70 D:10");
  EXPECT_EQ(settings.TitleSize, 33);
  EXPECT_EQ(settings.Options, 7);
}

TEST(GridState, BadItemsAreSkippedAndTheRestApplied) {
  struct TCase {
    const char* Text;
    const char* Arrangement;
    std::vector<std::string> Skipped;
  };
  const std::vector<TCase> cases = {
      {"", "A:10 B:20", {}},
      {"Column.B=5;1;0,Column.A=x;1;0", "B:5 A:10", {"Column.A=x;1;0"}},
      {"Column.B=5;1,Column.A=7;0;0;1", "A:10 B:20", {"Column.B=5;1", "Column.A=7;0;0;1"}},
      {"Column.B=-3;1;0,Column.Нет=9;1;0,B", "A:10 B:20", {"Column.B=-3;1;0", "B"}},
      {"Column.B=6;1;0,Column.B=8;0;0", "B:6 A:10", {}},
      {"TitleSize=big,Options=3", "A:10 B:20", {"TitleSize=big"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Ref<TGridColumns> columns = Columns({{"A", 10, true, false}, {"B", 20, true, false}});
    Ugridstate::TGridStateSettings settings{12, 1};
    EXPECT_EQ(Ugridstate::ApplyStateText(*columns, c.Text, settings), c.Skipped);
    EXPECT_EQ(Arrangement(*columns), c.Arrangement);
  }
}

}  // namespace
