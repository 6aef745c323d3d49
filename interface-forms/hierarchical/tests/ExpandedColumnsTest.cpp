// Expanded columns: the texts they compose, the tree the list keeps and refuses, the columns they
// build into a view's templates, their levels and the marks of their titles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/ExpandedColumns.h"
#include "interface-forms/hierarchical/InterfaceErrors.h"

namespace {

using TSettings = TExpandedColumnInfo::TSettings;

// The name doubles as the display label, and one format serves both the value and the hint. Tests
// that look only at the tree leave the format empty.
std::unique_ptr<TExpandedColumnInfo> Column(const std::string& name, const std::string& columns,
                                            const std::string& format = {}) {
  TSettings settings;
  settings.Name = name;
  settings.DisplayLabel = name;
  settings.Columns = columns;
  settings.ValueFormat = format;
  settings.HintFormat = format;
  return std::make_unique<TExpandedColumnInfo>(nullptr, std::move(settings));
}

// The audit fields of a view and the one column over them that every view gets.
class AuditColumnTest : public testing::Test {
 protected:
  // The source fields and their grid columns must exist before BuildColumns, which finds the place
  // of the new column among them. BuildColumns also adds the field AUTO_AUTORIZATION to the set,
  // so it runs while the set is still closed, and OpenEmpty comes last.
  void SetUp() override {
    set_ = new TStaticSet();
    set_->CreateField("ID", ftInteger);
    set_->CreateField("NAME", ftString, 40);
    set_->CreateField("CreaterUser", ftString, 15);
    set_->CreateField("CreateDate", ftDateTime);
    set_->CreateField("UpdaterUser", ftString, 15);
    set_->CreateField("UpdateDate", ftDateTime);
    columns_ = new TGridColumns(set_);
    for (const char* name :
         {"ID", "NAME", "CreaterUser", "CreateDate", "UpdaterUser", "UpdateDate"})
      columns_->Add().SetFieldName(name);
    TSettings settings;
    settings.Name = "AUTO_AUTORIZATION";
    settings.DisplayLabel = "Авторизация";
    settings.Columns = "CreaterUser,CreateDate,UpdaterUser,UpdateDate";
    settings.ValueFormat = "#CreaterUser, #UpdaterUser";
    // The "/n" here is two ordinary characters, a slash and an n. GetHintText turns them into a
    // line break, as the hint expected in the first test shows.
    settings.HintFormat = "Автор: #CreaterUser/nИзменил: #UpdaterUser";
    settings.FieldSize = 255;
    list_.Add(std::make_unique<TExpandedColumnInfo>(nullptr, settings));
    list_.BuildColumns(*columns_, *set_, "cgCaption");
    set_->OpenEmpty();
  }
  // A null name leaves its field null rather than empty. Each call appends a row and leaves it
  // current, and that is the row the texts are composed from. The dates flag fills CreateDate
  // only, a source column that neither format mentions.
  void Row(const char* author, const char* updater, bool dates) {
    set_->Append();
    set_->FieldByName("ID")->SetAsInteger(1);
    if (author) set_->FieldByName("CreaterUser")->SetAsString(author);
    if (updater) set_->FieldByName("UpdaterUser")->SetAsString(updater);
    if (dates) set_->FieldByName("CreateDate")->SetAsDateTime(EncodeDate(2026, 1, 2));
    set_->Post();
  }
  // The list holds a single column, so item 0 is the one under test. Its text is composed afresh
  // from the current row at each call.
  std::string Text() { return list_.Items()[0]->GetValueText(*columns_); }

  Ref<TStaticSet> set_;
  Ref<TGridColumns> columns_;
  TExpandedColumnsList list_;
};

// The format is "#CreaterUser, #UpdaterUser". Without an updater it gives "Иванов, ", and the
// trailing comma and space are dropped. Without an author it gives ", Петров", where the comma is
// not at the end and stays. With neither name only the comma is left, so the text is empty, and a
// filled CreateDate makes no difference.
TEST_F(AuditColumnTest, TheTextDropsAMissingUpdaterButKeepsTheCommaOfAMissingAuthor) {
  struct Case {
    const char* Author;
    const char* Updater;
    bool Dates;
    const char* Text;
  } cases[] = {
      {"Иванов", nullptr, true, "Иванов"},
      {nullptr, "Петров", false, ", Петров"},
      {nullptr, nullptr, true, ""},
      {nullptr, nullptr, false, ""},
      {"Иванов", "Петров", true, "Иванов, Петров"},
  };
  for (const Case& c : cases) {
    Row(c.Author, c.Updater, c.Dates);
    EXPECT_EQ(Text(), c.Text) << (c.Author ? c.Author : "-") << (c.Updater ? c.Updater : "-");
  }
  // This reads the row left by the last case of the loop, the one with both names. A case added
  // after it would change the expected hint.
  EXPECT_EQ(list_.Items()[0]->GetHintText(*columns_), "Автор: Иванов\nИзменил: Петров");
}

// The new column takes index 2, the place of its first source CreaterUser, and pushes the four
// sources one place on.
TEST_F(AuditColumnTest, TheColumnStandsBeforeItsSourcesOneLevelUpCollapsedOverACalculatedField) {
  std::vector<std::string> order;
  std::vector<int> levels;
  for (int i = 0; i < columns_->Count(); ++i) {
    order.push_back(columns_->Items(i).FieldName());
    levels.push_back(columns_->Items(i).TitleLevel());
  }
  EXPECT_THAT(order, testing::ElementsAre("ID", "NAME", "AUTO_AUTORIZATION", "CreaterUser",
                                          "CreateDate", "UpdaterUser", "UpdateDate"));
  // Only the sources go down a level. ID and NAME belong to no expanded column and stay at 0, like
  // the new column itself.
  EXPECT_THAT(levels, testing::ElementsAre(0, 0, 0, 1, 1, 1, 1));
  const TGridColumn& column = columns_->Items(2);
  // The column's name is the prefix passed to BuildColumns, "cgCaption", followed by the name from
  // the settings. The field has the bare name without the prefix.
  EXPECT_EQ(column.Name(), "cgCaptionAUTO_AUTORIZATION");
  EXPECT_EQ(column.TitleCaption(), "Авторизация");
  EXPECT_TRUE(column.TitleCollapsed());
  EXPECT_TRUE(column.ReadOnly());
  // SetUp gives no width, so 100 is the width a column gets when its settings don't state one.
  EXPECT_EQ(column.Width(), 100);
  EXPECT_FALSE(columns_->Items(3).Shown());  // under the collapsed title
  TField* field = set_->FieldByName("AUTO_AUTORIZATION");
  EXPECT_EQ(field->FieldKind(), fkCalculated);
  EXPECT_EQ(field->Size(), 255);
  EXPECT_EQ(field->DisplayLabel(), "Авторизация");
}

// Here the text goes through the calculated field instead of being asked of the column directly.
// The row is put into edit around CalcFields, and Cancel ends that edit.
TEST_F(AuditColumnTest, CalculatedFieldsTakeTheText) {
  Row("Иванов", "Петров", true);
  set_->Edit();
  list_.CalcFields(*columns_, *set_);
  EXPECT_EQ(set_->FieldByName("AUTO_AUTORIZATION")->AsString(), "Иванов, Петров");
  set_->Cancel();
}

// Replacement runs from left to right and stops at the first placeholder that names no field. In
// "#A, #Nope #B" the first is replaced, #Nope stops the work, and #B stays as written although B
// exists. A lone "#" before a space doesn't stop it: "# #A#B," becomes "# аб". Of the two commas
// ending "#A,," only one is dropped.
TEST(ExpandedColumnsTest, AFirstPlaceholderNamingNoFieldLeavesTheRestAsItStands) {
  Ref<TStaticSet> set(new TStaticSet());
  set->CreateField("A", ftString, 10);
  set->CreateField("B", ftString, 10);
  set->OpenEmpty();
  set->Append();
  set->FieldByName("A")->SetAsString("а");
  set->FieldByName("B")->SetAsString("б");
  // No column is added to this collection, so the values of A and B can only come from the set
  // behind it.
  Ref<TGridColumns> columns(new TGridColumns(set));
  struct Case {
    const char* Format;
    const char* Text;
  } cases[] = {
      {"x #Nope, #A и #B", "x #Nope, #A и #B"},
      {"#A, #Nope #B", "а, #Nope #B"},
      {"# #A#B,", "# аб"},
      {"#A,,", "а,"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Column("X", "A,B", c.Format)->GetValueText(*columns), c.Text) << c.Format;
  }
}

// A holds B and B holds C. When C comes first it stands alone at depth 0, and it must reach depth
// 2 once B and A arrive, so adding a parent has to update the columns already in the list below
// it.
TEST(ExpandedColumnsTest, ThreeLevelsGetTheirDepthsWhateverTheOrderTheyAreAddedIn) {
  const std::vector<std::vector<std::string>> orders = {
      {"A", "B", "C"}, {"C", "B", "A"}, {"B", "A", "C"}, {"C", "A", "B"}};
  for (const auto& order : orders) {
    TExpandedColumnsList list;
    for (const std::string& name : order) {
      if (name == "A") list.Add(Column("A", "B,F1"));
      if (name == "B") list.Add(Column("B", "C,F2"));
      if (name == "C") list.Add(Column("C", "F3,F4"));
    }
    const std::string trace = order[0] + order[1] + order[2];
    EXPECT_EQ(list.Find("A")->Depth(), 0) << trace;
    EXPECT_EQ(list.Find("B")->Depth(), 1) << trace;
    EXPECT_EQ(list.Find("C")->Depth(), 2) << trace;
    // A column added before its parent starts as a root and must leave the roots when the parent
    // is added. The assertion also guards the access to element 0 below.
    ASSERT_EQ(list.Roots().size(), 1u) << trace;
    EXPECT_EQ(list.Roots()[0]->Name(), "A") << trace;
  }
}

// Names are compared without regard to case, so column A may not list "a". The two cases about X
// differ only in order. When X is added last, both its holders are already known and the message
// names A and B. When X already stands under A and B then claims it, the message names X alone.
TEST(ExpandedColumnsTest, DescriptionsOfColumnsThatCannotStandAreRefused) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> Columns;
    const char* Message;
  } cases[] = {
      {{{"A", "F1,a"}},
       "Ошибка в описании иерархической колонки \"A\": колонка не может включать саму себя."},
      {{{"A", "X,F1"}, {"B", "X,F2"}, {"X", "F3"}},
       "Ошибка в описании иерархических колонок: колонка X не может одновременно входить в "
       "колонки A и B"},
      {{{"A", "X,F1"}, {"X", "F3"}, {"B", "X,F2"}},
       "Ошибка в описании иерархических колонок: колонка X может одновременно входить только в "
       "одну колонку"},
      // A ring of columns: the last would hold the column it enters.
      {{{"A", "B"}, {"B", "C"}, {"C", "A"}},
       "Ошибка в описании иерархической колонки \"C\": колонка не может включать саму себя."},
  };
  for (const Case& c : cases) {
    // The cases reuse the names A, B and X, so each needs a list of its own.
    TExpandedColumnsList list;
    try {
      for (const auto& [name, columns] : c.Columns) list.Add(Column(name, columns));
      // Reached only if every column was accepted. Only EInterfaceError is caught, so an exception
      // of another type fails the test as well.
      ADD_FAILURE() << c.Message;
    } catch (const EInterfaceError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

// Which columns belong to a title follows from the levels alone: those after it with a deeper
// level, up to the next column at its own level. The collection has no data set and no expanded
// column is described.
TEST(ExpandedColumnsTest, AMarkedTitleMarksItsColumnsAndItsParentFollowsThem) {
  Ref<TGridColumns> columns(new TGridColumns());
  // G (0) over S1, S2 (1); H (0) over T1 (1); then a plain column.
  const std::pair<const char*, int> layout[] = {{"G", 0}, {"S1", 1}, {"S2", 1},
                                                {"H", 0}, {"T1", 1}, {"P", 0}};
  for (const auto& [name, level] : layout) {
    TGridColumn& column = columns->Add();
    column.SetFieldName(name);
    column.SetTitleLevel(level);
    // The handler is set on each column, not just on the group titles, because a change to a
    // child's mark must also reach its parent.
    column.OnTitleMark = &TExpandedColumnsList::MarkChanged;
  }
  // One digit per column in grid order, so "101000" means that G and S2 are marked.
  auto marks = [&] {
    std::string text;
    for (int i = 0; i < columns->Count(); ++i) text += columns->Items(i).TitleMark() ? '1' : '0';
    return text;
  };
  columns->Items(0).MarkTitle(true);
  // The marking stops at H, which has the same level as G.
  EXPECT_EQ(marks(), "111000");
  columns->Items(1).MarkTitle(false);
  EXPECT_EQ(marks(), "101000");  // S2 is still marked: G stays marked
  columns->Items(2).MarkTitle(false);
  EXPECT_EQ(marks(), "000000");  // none of G's columns: G unmarked
  columns->Items(4).MarkTitle(true);
  // Marking works upwards too: T1 marks its parent H, though H itself was not touched.
  EXPECT_EQ(marks(), "000110");
  columns->Items(5).MarkTitle(true);
  // P stands at level 0 with no column under it, so it changes only its own mark and leaves H and
  // T1 as they were.
  EXPECT_EQ(marks(), "000111");
}

TEST(ExpandedColumnsTest, HideAndSortOrdersTheSourcesByTheLinkNamesAndLeavesTheOthersUnfolded) {
  TSettings settings;
  settings.Name = "BudTree2";
  settings.Columns = "Z1,KVR,Z2,RZPR,KCSR";
  // The link names are separated by line breaks, the columns above by commas.
  settings.LinkNames = "RZPR\nKCSR\nKVR\n";
  settings.NeedHideAndSortColumns = true;
  TExpandedColumnInfo info(nullptr, settings);
  // Worked by hand: RZPR at 0, KCSR at 5, KVR at 10 in "RZPR,KCSR,KVR"; Z1 (index 0) and Z2
  // (index 2) after them in their own order.
  EXPECT_THAT(info.SortedColumns(), testing::ElementsAre("RZPR", "KCSR", "KVR", "Z1", "Z2"));
  // Only columns found among the link names are folded, whatever their case. Z1 is a source too
  // and takes part in the sorting, but it is not folded.
  EXPECT_TRUE(info.FoldsColumn("kcsr"));
  EXPECT_FALSE(info.FoldsColumn("Z1"));

  Ref<TStaticSet> set(new TStaticSet());
  Ref<TGridColumns> columns(new TGridColumns(set));
  // ID and LAST are not sources. They stand on both sides to show that the reordering stays within
  // the block of sources.
  for (const char* name : {"ID", "Z1", "KVR", "Z2", "RZPR", "KCSR", "LAST"}) {
    set->CreateField(name, ftInteger);
    columns->Add().SetFieldName(name);
  }
  TExpandedColumnsList list;
  list.Add(std::make_unique<TExpandedColumnInfo>(nullptr, settings));
  list.BuildColumns(*columns, *set, "cg");
  std::vector<std::string> order;
  std::vector<int> levels;
  for (int i = 0; i < columns->Count(); ++i) {
    order.push_back(columns->Items(i).FieldName());
    levels.push_back(columns->Items(i).TitleLevel());
  }
  // BudTree2 comes in where the first source stood, and the sources follow it in sorted order
  // rather than in the order the grid had.
  EXPECT_THAT(order,
              testing::ElementsAre("ID", "BudTree2", "RZPR", "KCSR", "KVR", "Z1", "Z2", "LAST"));
  // Z1 and Z2 come after the folded columns but stay at level 0, outside the title of BudTree2.
  EXPECT_THAT(levels, testing::ElementsAre(0, 0, 1, 1, 1, 0, 0, 0));
  // ApplyLevels gives the same levels on a grid's own columns (it leaves the others alone).
  for (int i = 1; i < columns->Count() - 1; ++i) columns->Items(i).SetTitleLevel(3);
  // Columns 1 to 6 have just been given the wrong level 3, so equal levels below show that
  // ApplyLevels sets each of them again, Z1 and Z2 back to 0 included. ID and LAST were spared
  // because it would not restore them.
  list.ApplyLevels(*columns);
  std::vector<int> applied;
  for (int i = 0; i < columns->Count(); ++i) applied.push_back(columns->Items(i).TitleLevel());
  EXPECT_EQ(applied, levels);
}

TEST(ExpandedColumnsTest, ANestedColumnIsBuiltInsideItsParentAndComposesIntoIt) {
  Ref<TStaticSet> set(new TStaticSet());
  Ref<TGridColumns> columns(new TGridColumns(set));
  for (const char* name : {"ID", "F1", "F2", "F3"}) {
    set->CreateField(name, ftString, 10);
    columns->Add().SetFieldName(name);
  }
  TExpandedColumnsList list;
  // The inner column is added before the one that holds it, so OUTER has to take it over from the
  // roots.
  list.Add(Column("INNER", "F2,F3", "#F2/#F3"));
  list.Add(Column("OUTER", "F1,INNER", "#F1: #INNER"));
  list.BuildColumns(*columns, *set, "cg");
  std::vector<std::string> order;
  std::vector<int> levels;
  for (int i = 0; i < columns->Count(); ++i) {
    order.push_back(columns->Items(i).FieldName());
    levels.push_back(columns->Items(i).TitleLevel());
  }
  // OUTER goes in front of its source F1, and INNER in front of F2, its own first source. The
  // plain sources of INNER end up two levels down.
  EXPECT_THAT(order, testing::ElementsAre("ID", "OUTER", "F1", "INNER", "F2", "F3"));
  EXPECT_THAT(levels, testing::ElementsAre(0, 0, 1, 1, 2, 2));
  // Sized by the format: each placeholder of a text field counts its size, others 255.
  EXPECT_EQ(set->FieldByName("INNER")->Size(), 10 + 1 + 10);
  // INNER counts as 255 here although its own field has size 21, because it is a calculated field
  // and not a plain text column of the set.
  EXPECT_EQ(set->FieldByName("OUTER")->Size(), 10 + 2 + 255);
  set->OpenEmpty();
  set->Append();
  set->FieldByName("F1")->SetAsString("один");
  set->FieldByName("F3")->SetAsString("три");
  // F2 was left null, so INNER composes to "/три", and OUTER puts that text after "один: ".
  EXPECT_EQ(list.Find("OUTER")->GetValueText(*columns), "один: /три");
  set->Cancel();
}

}  // namespace
