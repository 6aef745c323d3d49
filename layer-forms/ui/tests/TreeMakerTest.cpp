// Tree makers over in-memory sets: levels from a classifier mask, the inserted parents and their
// values, the visible rows as nodes are opened and closed, the removal of the inserted rows, the
// many-fields and ID/ParentID makers, and the messages for missing columns. The node column is
// shown in an offscreen grid, as the reference-book form shows it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "layer-forms/TreeMaker.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"

namespace {

using namespace Utreemaker;

//! A classifier set: "ID" (text codes), "Name", "_Tree"; rows in the order given.
Ref<TStaticSet> Classifier(const std::vector<std::pair<std::string, std::string>>& rows) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftString, 7);
  set->CreateField("Name", ftString, 40);
  set->CreateField("_Tree", ftInteger);
  set->Open();
  for (const auto& [code, name] : rows) {
    TRecordBuffer r = set->AppendRecordRaw();
    set->Relation().GetSector(0)->SetBufString(r, code);
    set->Relation().GetSector(1)->SetBufString(r, name);
  }
  set->EndAppendRaw();
  return set;
}

//! Every row of the layout as "code=value", in layout order.
std::vector<std::string> Values(TStaticSet& set, const std::string& codeField = "ID") {
  std::vector<std::string> out;
  const TSector* code = set.Relation().FindSector(codeField);
  const TSector* tree = set.Relation().FindSector("_Tree");
  for (TRecordBuffer r : set.Relation().Records())
    out.push_back(code->GetBufString(r) + "=" + std::to_string(tree->GetBufInteger(r)));
  return out;
}

//! The visible rows' codes, in view order.
std::vector<std::string> Visible(TStaticSet& set, const std::string& codeField = "ID") {
  std::vector<std::string> out;
  for (set.First(); !set.Eof(); set.Next()) out.push_back(set.FieldByName(codeField)->AsString());
  return out;
}

bool GoTo(TStaticSet& set, const std::string& code) {
  for (set.First(); !set.Eof(); set.Next())
    if (set.FieldByName("ID")->AsString() == code) return true;
  return false;
}

TEST(TreeMakerTest, MaskLevelsAndCodeLevels) {
  Ref<TStaticSet> set = Classifier({});
  auto columns = MakeRef<TGridColumns>(set);
  TTreeMaker maker(Ref<TNodeColumn>(&columns->AddNode()), "00.00.000", set->FieldByName("_Tree"));
  EXPECT_EQ(maker.LevelCount(), 3);
  EXPECT_EQ(maker.CodeLength(), 7);
  EXPECT_EQ(maker.TailWidth(1), 5);
  EXPECT_EQ(maker.TailWidth(2), 3);
  EXPECT_EQ(maker.TailWidth(3), 0);
  const std::map<std::string, int> levels = {
      {"0100000", 1}, {"0102000", 2}, {"0102003", 3}, {"0000000", 0}, {"1000000", 1}};
  for (const auto& [code, level] : levels) EXPECT_EQ(maker.CodeLevel(code), level) << code;
  EXPECT_EQ(maker.Prefix("0102003", 2), "0102");
  // The tree field joined the index it did not end with.
  auto indexed = MakeRef<TStaticSet>();
  indexed->CreateField("ID", ftString, 7);
  indexed->CreateField("_Tree", ftInteger);
  indexed->SetIndexFieldNames("ID");
  TTreeMaker other(nullptr, "00.00.000", indexed->FieldByName("_Tree"));
  EXPECT_EQ(indexed->IndexFieldNames(), "ID;_Tree");
}

TEST(TreeMakerTest, MissingParentsAreInsertedAndNamedAfterTheRowThatFollows) {
  Ref<TStaticSet> set = Classifier({{"0102004", "Четвёртый"}, {"102003", "Третий"}});
  auto columns = MakeRef<TGridColumns>(set);
  TTreeMaker maker(Ref<TNodeColumn>(&columns->AddNode()), "00.00.000", set->FieldByName("_Tree"));
  maker.MakeTree(true);
  // The short code was padded; the root, 0100000 and 0102000 were inserted.
  EXPECT_EQ(Values(*set), (std::vector<std::string>{"0000000=201", "0100000=1111", "0102000=2110",
                                                    "0102003=3300", "0102004=3300"}));
  std::vector<std::string> names;
  for (TRecordBuffer r : set->Relation().Records())
    names.push_back(set->Relation().FindSector("Name")->GetBufString(r));
  EXPECT_EQ(names,
            (std::vector<std::string>{kRootName, "Третий", "Третий", "Третий", "Четвёртый"}));
  // Nothing of it is a pending change.
  EXPECT_FALSE(set->UpdatesPending());
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000", "0100000"}));
}

TEST(TreeMakerTest, LeavesAndNodesWithChildren) {
  Ref<TStaticSet> set = Classifier({{"0000000", "Корень"},
                                    {"0100000", "Один"},
                                    {"0102000", "Один-два"},
                                    {"0102003", "Лист"},
                                    {"0200000", "Два"}});
  auto columns = MakeRef<TGridColumns>(set);
  TTreeMaker maker(Ref<TNodeColumn>(&columns->AddNode()), "00.00.000", set->FieldByName("_Tree"));
  maker.MakeTree(true);
  EXPECT_EQ(Values(*set), (std::vector<std::string>{"0000000=201", "0100000=1101", "0102000=2100",
                                                    "0102003=3300", "0200000=1301"}));
  EXPECT_EQ(maker.GetExpandedLevel(), 1);
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000", "0100000", "0200000"}));
}

TEST(TreeMakerTest, NodesOpenAndCloseThroughTheNodeColumnOfAGrid) {
  Ref<TStaticSet> set = Classifier(
      {{"0100000", "Один"}, {"0102000", "Один-два"}, {"0102003", "Лист"}, {"0200000", "Два"}});
  auto columns = MakeRef<TGridColumns>(set);
  TNodeColumn& node = columns->AddNode();
  columns->Add().SetFieldName("Name");
  TTreeMaker maker(Ref<TNodeColumn>(&node), "00.00.000", set->FieldByName("_Tree"));
  std::vector<std::string> expanded;
  maker.OnExpand = [&](int level, const std::string& code) {
    expanded.push_back(std::to_string(level) + ":" + code);
  };
  maker.MakeTree(true);
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetColumns(columns);
  ASSERT_EQ(grid.model()->rowCount(), 3);  // root, 0100000, 0200000
  // The grid shows the expander of the closed node and the row's level as indent.
  EXPECT_EQ(grid.model()->index(1, 0).data().toString(), QString::fromUtf8("   ⊞ "));
  ASSERT_TRUE(grid.NodeAction(1, node, naExpand));
  EXPECT_EQ(expanded, (std::vector<std::string>{"1:0100000"}));
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000", "0100000", "0102000", "0200000"}));
  EXPECT_EQ(maker.GetExpandedLevel(), 2);
  ASSERT_TRUE(GoTo(*set, "0102000"));
  maker.NodeAction(naExpand);
  EXPECT_EQ(Visible(*set),
            (std::vector<std::string>{"0000000", "0100000", "0102000", "0102003", "0200000"}));
  // Closing the outer node hides its subtree; opening it again shows the subtree as it was.
  ASSERT_TRUE(GoTo(*set, "0100000"));
  maker.NodeAction(naCollapse);
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000", "0100000", "0200000"}));
  ASSERT_TRUE(GoTo(*set, "0100000"));
  maker.NodeAction(naExpand);
  EXPECT_EQ(Visible(*set).size(), 5u);
  maker.CollapseNodes(true);
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000"}));
  EXPECT_EQ(maker.GetExpandedLevel(), 0);
  maker.ExpandNodes(true);
  EXPECT_EQ(Visible(*set).size(), 5u);
  EXPECT_EQ(maker.GetExpandedLevel(), 3);
}

TEST(TreeMakerTest, TheFilterFindsTheTreeColumnOfASetDefinedAgain) {
  Ref<TStaticSet> set = Classifier({{"0100000", "Один"}, {"0102000", "Один-два"}});
  TTreeMaker maker(nullptr, "00.00.000", set->FieldByName("_Tree"));
  maker.MakeTree(true);
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000", "0100000"}));
  // The same set defined again with the tree column first: the filter, still installed, reads
  // the new column (the old one is gone: the sanitizer sees a read of it).
  set->Close();
  set->ClearFields();
  set->CreateField("_Tree", ftInteger);
  set->CreateField("Name", ftString, 40);
  set->CreateField("ID", ftString, 7);
  set->Open();
  for (const char* code : {"0200000", "0203000", "0300000"})
    set->Relation().FindSector("ID")->SetBufString(set->AppendRecordRaw(), code);
  set->EndAppendRaw();
  maker.MakeTree(true);
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000", "0200000", "0300000"}));
  ASSERT_TRUE(GoTo(*set, "0200000"));
  maker.NodeAction(naExpand);
  EXPECT_EQ(Visible(*set), (std::vector<std::string>{"0000000", "0200000", "0203000", "0300000"}));
}

TEST(TreeMakerTest, ResetTreeRemovesExactlyTheInsertedRows) {
  Ref<TStaticSet> set = Classifier({{"0102003", "А"}, {"0102004", "Б"}, {"0300000", "В"}});
  set->SetCachedUpdates(true);
  auto columns = MakeRef<TGridColumns>(set);
  TTreeMaker maker(Ref<TNodeColumn>(&columns->AddNode()), "00.00.000", set->FieldByName("_Tree"));
  maker.MakeTree(true);
  ASSERT_EQ(set->Relation().RecordCount(), 6);
  maker.ResetTree(false);
  // The rows of the data and the root stay; nothing is logged as deleted.
  std::vector<std::string> codes;
  for (TRecordBuffer r : set->Relation().Records())
    codes.push_back(set->Relation().FindSector("ID")->GetBufString(r));
  EXPECT_EQ(codes, (std::vector<std::string>{"0000000", "0102003", "0102004", "0300000"}));
  EXPECT_FALSE(set->UpdatesPending());
  EXPECT_FALSE(set->Filtered());
  EXPECT_EQ(set->Filter(), "");
}

TEST(TreeMakerTest, MissingColumnsRaiseTheirMessages) {
  struct TCase {
    std::string TreeField, CodeField, Message;
  };
  for (const TCase& c : std::vector<TCase>{
           {"_Tree", "Код", "Немогу построить дерево классификатора : не найдено поле Код"}}) {
    Ref<TStaticSet> set = Classifier({{"0100000", "Один"}});
    TTreeMaker maker(nullptr, "00.00.000", set->FieldByName(c.TreeField));
    maker.CodeFieldName = c.CodeField;
    try {
      maker.MakeTree(true);
      ADD_FAILURE() << "no failure for " << c.CodeField;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
  try {
    TTreeMaker maker(nullptr, "00", nullptr);
    ADD_FAILURE() << "a maker without a tree field";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "TTreeMaker.GetStaticSet: nil");
  }
  // The ID/ParentID maker without its fields.
  Ref<TStaticSet> set = Classifier({{"0100000", "Один"}});
  TIDParentIDTreeMaker ids(nullptr, set->FieldByName("_Tree"));
  try {
    ids.MakeTree(true);
    ADD_FAILURE() << "no failure without ID_";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Немогу построить дерево, т.к. не заданы поля ID, ParentID");
  }
}

TEST(TreeMakerTest, ManyFieldsMakerJoinsTheCodesOfItsLevels) {
  auto set = MakeRef<TStaticSet>();
  for (const char* name : {"K1", "K2", "N1", "N2", "_Name"}) set->CreateField(name, ftString, 20);
  set->CreateField("_Tree", ftInteger);
  set->Open();
  for (auto [k1, k2, n1, n2] : {std::tuple{"1", "3", "Раздел 1", "Пункт 3"},
                                {"1", "4", "Раздел 1", "Пункт 4"},
                                {"2", "", "Раздел 2", ""}}) {
    TRecordBuffer r = set->AppendRecordRaw();
    const TRelation& rel = set->Relation();
    rel.FindSector("K1")->SetBufString(r, k1);
    if (*k2) rel.FindSector("K2")->SetBufString(r, k2);
    rel.FindSector("N1")->SetBufString(r, n1);
    rel.FindSector("N2")->SetBufString(r, n2);
  }
  set->EndAppendRaw();
  TTreeMakerByManyFields maker(nullptr, "00;000", "N1;N2", "K1;K2", set->FieldByName("_Tree"));
  maker.MakeTree(true);
  std::vector<std::string> rows;
  const TRelation& rel = set->Relation();
  for (TRecordBuffer r : rel.Records())
    rows.push_back(rel.FindSector("K1")->GetBufString(r) + "/" +
                   rel.FindSector("K2")->GetBufString(r) + " " +
                   rel.FindSector("_Name")->GetBufString(r) + " " +
                   std::to_string(rel.FindSector("_Tree")->GetBufInteger(r)));
  // The root and the missing parent "01" (named after its first child's level-1 name).
  EXPECT_EQ(rows,
            (std::vector<std::string>{"00/000 Неуказанное значение 201", "01/000 Раздел 1 1111",
                                      "1/3  2300", "1/4  2300", "2/  1301"}));
}

TEST(TreeMakerTest, IdParentIdTreeShowsOrphansUnderTheRoot) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID_", ftInteger);
  set->CreateField("ParentID", ftInteger);
  set->CreateField("_Tree", ftInteger);
  set->Open();
  // 1 is the root; 2 and 3 under it; 4 under 2; 5's parent (99) is missing, 6 stands under 5.
  for (auto [id, parent] : {std::pair{1, 0}, {2, 1}, {4, 2}, {3, 1}, {5, 99}, {6, 5}}) {
    TRecordBuffer r = set->AppendRecordRaw();
    set->Relation().GetSector(0)->SetBufInteger(r, id);
    if (parent) set->Relation().GetSector(1)->SetBufInteger(r, parent);
  }
  set->EndAppendRaw();
  TIDParentIDTreeMaker maker(nullptr, set->FieldByName("_Tree"));
  maker.MakeTree(true);
  EXPECT_EQ(Values(*set, "ID_"),
            (std::vector<std::string>{"1=201", "2=1101", "4=2300", "3=1301", "5=1101", "6=2300"}));
  EXPECT_EQ(Visible(*set, "ID_"), (std::vector<std::string>{"1", "2", "3", "5"}));
}

}  // namespace
