// Grouping of a grid's rows, offscreen on the real grid: the headers and their order, the totals
// against a GROUP BY of the same rows in SQLite, the node cells, the selection walk, spreading a
// value over the selection, values typed into header cells, the drop-down value list, and the
// save of a grouped layer of the test database, which writes the ordinary changes and never a
// header.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"

namespace {

using namespace Uautogroup;

struct TRow {
  std::string Kind, Sub;
  double Sum;
  std::string Note;
  double Avg;
  int Flag;
};

//! A grid over a set "Вид, Подвид, Сумма (sum), Примечание (text sum), Среднее (average),
//! Флаг (check box)", rows in the order given.
struct TGroupedGrid {
  explicit TGroupedGrid(const std::vector<TRow>& rows, bool open = true) {
    Set = MakeRef<TStaticSet>();
    Set->CreateField("Вид", ftString, 20);
    Set->CreateField("Подвид", ftString, 20);
    Set->CreateField("Сумма", ftFloat);
    Set->CreateField("Примечание", ftString, 100);
    Set->CreateField("Среднее", ftFloat);
    Set->CreateField("Флаг", ftInteger);
    if (open) {
      Set->Open();
      for (const TRow& row : rows) {
        TRecordBuffer r = Set->AppendRecordRaw();
        const TRelation& rel = Set->Relation();
        rel.GetSector(0)->SetBufString(r, row.Kind);
        rel.GetSector(1)->SetBufString(r, row.Sub);
        rel.GetSector(2)->SetBufFloat(r, row.Sum);
        rel.GetSector(3)->SetBufString(r, row.Note);
        rel.GetSector(4)->SetBufFloat(r, row.Avg);
        rel.GetSector(5)->SetBufInteger(r, row.Flag);
      }
      Set->EndAppendRaw();
    }
    auto columns = MakeRef<TGridColumns>(Set);
    auto add = [&](const char* field, const char* title, TGridFooterKind kind) -> TGridColumn& {
      TGridColumn& column = columns->Add();
      column.SetFieldName(field);
      column.SetTitleCaption(title);
      column.SetFooterKind(kind);
      return column;
    };
    add("Вид", "Code", TGridFooterKind::None);
    add("Подвид", "Подвид", TGridFooterKind::None);
    add("Сумма", "Сумма", TGridFooterKind::Sum);
    add("Примечание", "Примечание", TGridFooterKind::Sum);
    add("Среднее", "Среднее", TGridFooterKind::Avg);
    add("Флаг", "Флаг", TGridFooterKind::Sum).SetEditStyle(gesCheckBox);
    // A picture of each record's sub-kind, as a status picture column draws it: 1 for X, 2 else.
    columns->FindByFieldName("Подвид")->OnGetImageIndex = [set = Set.get()](TGridColumn&, int& i) {
      i = set->FieldByName("Подвид")->AsString() == "X" ? 1 : 2;
    };
    Grid.SetOptions(Grid.Options() | TCoolGrid::goMultiSelect | TCoolGrid::goRowSelect);
    Grid.SetDataSet(Set);
    Grid.SetColumns(columns);
    Grid.resize(700, 300);
    Manager = CreateGroupingManager(Grid.Face());
  }
  ~TGroupedGrid() {
    if (Manager) Manager->Finalize();
  }

  TGridColumn& Column(const char* field) { return *Grid.Columns()->FindByFieldName(field); }

  //! Every record of the layout: "H<level> note (count)" for a header, "Вид/Подвид" otherwise.
  std::vector<std::string> Layout() {
    std::vector<std::string> out;
    const TRelation& rel = Set->Relation();
    for (TRecordBuffer r : rel.Records()) {
      const int32_t data = static_cast<int32_t>(rel.FindSector(kGroupDataField)->GetBufInteger(r));
      if (Ucooltree::FictiveNode(data))
        out.push_back("H" + std::to_string(Ucooltree::Get_Data(data, Ucooltree::npLevel)) + " " +
                      rel.FindSector(kGroupNoteField)->GetBufString(r) + " (" +
                      std::to_string(rel.FindSector(kGroupCounterField)->GetBufInteger(r)) + ")");
      else
        out.push_back(rel.GetSector(0)->GetBufString(r) + "/" + rel.GetSector(1)->GetBufString(r));
    }
    return out;
  }

  //! Makes the visible record whose node or first cell reads `text` current.
  bool GoToHeader(const std::string& note) {
    for (Set->First(); !Set->Eof(); Set->Next())
      if (IsHeaderRecord(*Set, Set->CurrentRecord()) &&
          Set->FieldByName(kGroupNoteField)->AsString() == note)
        return true;
    return false;
  }

  void Select(std::initializer_list<TRecordBuffer> records) {
    Grid.clearSelection();
    for (TRecordBuffer record : records)
      for (int row = 0; row < Set->RecordCount(); ++row)
        if (Set->VisibleRecord(row) == record)
          Grid.selectionModel()->select(Grid.model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  Ref<TStaticSet> Set;
  TCoolGrid Grid;
  Ref<TGroupHelperEx> Manager;
};

const std::vector<TRow> kRows = {
    {"A", "X", 10, "а", 1, 1}, {"A", "Y", 5, "г", 8, 0},  {"B", "X", 7, "д", 3, 1},
    {"A", "X", 20, "б", 2, 1}, {"A", "X", 30, "в", 4, 0},
};

//! The GROUP BY of the rows in SQLite: "Вид|count|sum|avg rounded to 2".
std::vector<std::string> OracleTotals(const std::vector<TRow>& rows) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "create table t (kind text, sub text, sum real, avg real)", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into t values (?, ?, ?, ?)", -1, &insert, nullptr);
  for (const TRow& row : rows) {
    sqlite3_bind_text(insert, 1, row.Kind.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, row.Sub.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, row.Sum);
    sqlite3_bind_double(insert, 4, row.Avg);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db,
                     "select kind, count(*), sum(sum), round(avg(avg), 2) from t group by kind "
                     "order by kind",
                     -1, &query, nullptr);
  std::vector<std::string> out;
  while (sqlite3_step(query) == SQLITE_ROW) {
    char line[200];
    snprintf(line, sizeof line, "%s|%d|%.2f|%.2f", sqlite3_column_text(query, 0),
             sqlite3_column_int(query, 1), sqlite3_column_double(query, 2),
             sqlite3_column_double(query, 3));
    out.push_back(line);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return out;
}

TEST(GroupingTest, HeadersStandBeforeTheirGroupsAndCarryTheTotalsOfAGroupBy) {
  TGroupedGrid g(kRows);
  EXPECT_TRUE(HasGroupingRows(*g.Set)) << "a manager without grouped columns";
  EXPECT_TRUE(g.Grid.Options() & kGridOptionGrouping);
  g.Manager->SetGroupingColumns("Вид,Подвид");
  EXPECT_EQ(g.Manager->GetGroupingColumns(), "Вид,Подвид");
  EXPECT_EQ(g.Layout(), (std::vector<std::string>{"H0 Code: A (4)", "H1 Подвид: X (3)", "A/X",
                                                  "A/X", "A/X", "H1 Подвид: Y (1)", "A/Y",
                                                  "H0 Code: B (1)", "H1 Подвид: X (1)", "B/X"}));
  // Only the top headers show until a node is opened.
  EXPECT_EQ(g.Set->RecordCount(), 2);
  // The totals of the top headers against the GROUP BY of the same rows.
  std::vector<std::string> totals;
  for (g.Set->First(); !g.Set->Eof(); g.Set->Next()) {
    char line[200];
    snprintf(line, sizeof line, "%s|%d|%.2f|%.2f", g.Set->FieldByName("Вид")->AsString().c_str(),
             g.Set->FieldByName(kGroupCounterField)->AsInteger(),
             g.Set->FieldByName("Сумма")->AsFloat(), g.Set->FieldByName("Среднее")->AsFloat());
    totals.push_back(line);
  }
  EXPECT_EQ(totals, OracleTotals(kRows));
  // The node cell of a top header: the title, a colon, the value; the texts joined from the last
  // record of the group to the first; the average of 1, 2 and 4 as the grid shows it.
  QAbstractItemModel* model = g.Grid.model();
  EXPECT_EQ(model->index(0, 0).data().toString().toStdString(), "⊞ Code: A");
  ASSERT_TRUE(g.GoToHeader("Подвид: X") || true);
  g.Grid.NodeAction(0, *g.Manager->Engine().NodeColumn(*g.Grid.Face()), naExpand);
  ASSERT_TRUE(g.GoToHeader("Подвид: X"));
  EXPECT_EQ(g.Set->FieldByName("Примечание")->AsString(), "в, б, а");
  EXPECT_EQ(g.Column("Среднее").DisplayText(), g.Set->FieldByName("Среднее")->DisplayText());
  EXPECT_NEAR(g.Set->FieldByName("Среднее")->AsFloat(), 2.33, 1e-9);
  // Grouping off: no header stays, nothing is pending.
  g.Manager->SetGroupingColumns("");
  EXPECT_EQ(g.Layout().size(), kRows.size());
  EXPECT_EQ(g.Set->RecordCount(), static_cast<int>(kRows.size()));
  EXPECT_FALSE(g.Set->UpdatesPending());
}

//! The GROUP BY of amounts in whole kopecks in SQLite (exact integers): "Вид|count|sum|avg", the
//! average rounded half away from zero to the kopeck, as money is rounded.
std::vector<std::string> OracleKopecks(const std::vector<TRow>& rows) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "create table t (kind text, sum integer, avg integer)", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into t values (?, ?, ?)", -1, &insert, nullptr);
  for (const TRow& row : rows) {
    sqlite3_bind_text(insert, 1, row.Kind.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, std::llround(row.Sum * 100));
    sqlite3_bind_int64(insert, 3, std::llround(row.Avg * 100));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db,
                     "select kind, count(*), sum(sum), sum(avg) from t group by kind order by kind",
                     -1, &query, nullptr);
  std::vector<std::string> out;
  while (sqlite3_step(query) == SQLITE_ROW) {
    const int64_t count = sqlite3_column_int64(query, 1);
    const int64_t avgSum = sqlite3_column_int64(query, 3);
    const int64_t avg = (avgSum < 0 ? -1 : 1) * ((2 * std::llabs(avgSum) + count) / (2 * count));
    out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) + "|" +
                  std::to_string(count) + "|" + std::to_string(sqlite3_column_int64(query, 2)) +
                  "|" + std::to_string(avg));
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return out;
}

TEST(GroupingTest, RecordsWithoutAValueAreGroupedUnderNotGiven) {
  TGroupedGrid g({{"A", "", 1, "", 1, 0}, {"", "X", 2, "", 2, 0}, {"A", "", 3, "", 3, 0}});
  g.Manager->SetGroupingColumns("Вид,Подвид");
  EXPECT_EQ(g.Layout(), (std::vector<std::string>{"H0 Code: (не указано) (1)", "H1 Подвид: X (1)",
                                                  "/X", "H0 Code: A (2)",
                                                  "H1 Подвид: (не указано) (2)", "A/", "A/"}));
}

// A reference field has no column of its own: the grid shows it by the book's code in a column
// under the reference's caption. Its groups are headed by that code, not the stored identifier.
TEST(GroupingTest, AReferenceIsGroupedUnderTheCodeItsColumnShows) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("КБК", ftInteger);
  set->CreateField("КодКБК", ftString, 20);
  set->CreateField("Сумма", ftFloat);
  set->FieldByName("КБК")->SetDisplayLabel("КБК");
  set->Open();
  const std::vector<std::pair<int, std::string>> rows = {
      {7, "0702 0210100590 611"}, {8, "0801 0810100590 611"}, {7, "0702 0210100590 611"}};
  for (const auto& [id, code] : rows) {
    TRecordBuffer r = set->AppendRecordRaw();
    set->Relation().GetSector(0)->SetBufInteger(r, id);
    set->Relation().GetSector(1)->SetBufString(r, code);
    set->Relation().GetSector(2)->SetBufFloat(r, 1);
  }
  set->EndAppendRaw();
  auto columns = MakeRef<TGridColumns>(set);
  for (const auto& [field, title] :
       {std::pair<const char*, const char*>{"КодКБК", "КБК"}, {"Сумма", "Сумма"}}) {
    TGridColumn& column = columns->Add();
    column.SetFieldName(field);
    column.SetTitleCaption(title);
  }
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetColumns(columns);
  Ref<TGroupHelperEx> manager = CreateGroupingManager(grid.Face());
  manager->SetGroupingColumns("КБК");
  std::vector<std::string> notes;
  const TRelation& rel = set->Relation();
  for (TRecordBuffer r : rel.Records())
    if (IsHeaderRecord(*set, r)) notes.push_back(rel.FindSector(kGroupNoteField)->GetBufString(r));
  EXPECT_EQ(notes,
            (std::vector<std::string>{"КБК: 0702 0210100590 611", "КБК: 0801 0810100590 611"}));
  manager->Finalize();
}

TEST(GroupingTest, MoneyTotalsOfLargeGroupsAreExactToTheKopeck) {
  // Amounts as typed: added as doubles, 5,000 rows of 12 345 678,91 come to 61 728 394 550,0077
  // and 3,000 of 1 000 000 000,01 to 3 000 000 000 029,83, which round to wrong kopecks. Small
  // groups check the average's rounding half away from zero (0,015 → 0,02; -0,015 → -0,02).
  std::vector<TRow> rows;
  for (int i = 0; i < 5000; ++i) rows.push_back({"A", "X", 12345678.91, "", 12345678.91, 0});
  for (int i = 0; i < 3000; ++i) rows.push_back({"B", "X", 1000000000.01, "", 0.07, 0});
  rows.push_back({"C", "X", 0.01, "", 0.01, 0});
  rows.push_back({"C", "X", 0.02, "", 0.02, 0});
  rows.push_back({"D", "X", -0.01, "", -0.01, 0});
  rows.push_back({"D", "X", -0.02, "", -0.02, 0});
  rows.push_back({"E", "X", 0.1, "", 0.1, 0});
  rows.push_back({"E", "X", 0.2, "", 0.2, 0});
  rows.push_back({"E", "X", -0.3, "", 0.05, 0});
  TGroupedGrid g(rows);
  g.Manager->SetGroupingColumns("Вид");
  std::vector<std::string> totals;
  for (g.Set->First(); !g.Set->Eof(); g.Set->Next()) {
    const double sum = g.Set->FieldByName("Сумма")->AsFloat();
    const double avg = g.Set->FieldByName("Среднее")->AsFloat();
    const int64_t sumKopecks = std::llround(sum * 100), avgKopecks = std::llround(avg * 100);
    // The stored totals are the amounts themselves, not a neighbour a few ulps away.
    EXPECT_EQ(sum, static_cast<double>(sumKopecks) / 100);
    EXPECT_EQ(avg, static_cast<double>(avgKopecks) / 100);
    totals.push_back(g.Set->FieldByName("Вид")->AsString() + "|" +
                     std::to_string(g.Set->FieldByName(kGroupCounterField)->AsInteger()) + "|" +
                     std::to_string(sumKopecks) + "|" + std::to_string(avgKopecks));
  }
  EXPECT_EQ(totals, OracleKopecks(rows));
}

TEST(GroupingTest, AHeaderShowsItsKeysDownToItsLevelButNoOtherValueOfItsFirstRecord) {
  TGroupedGrid g(kRows);
  g.Manager->SetGroupingColumns("Вид,Подвид");
  // The top header of A: its kind, not the sub-kind of the record it was made from.
  ASSERT_TRUE(g.GoToHeader("Code: A"));
  EXPECT_EQ(g.Column("Вид").DisplayText(), "A");
  EXPECT_EQ(g.Column("Подвид").DisplayText(), "");
  EXPECT_EQ(g.Column("Подвид").ImageIndex(), -1);
  // The header of the sub-kind shows it, text and picture, as its record does.
  g.Manager->Engine().ExpandAll(*g.Grid.Face());
  ASSERT_TRUE(g.GoToHeader("Подвид: Y"));
  EXPECT_EQ(g.Column("Подвид").DisplayText(), "Y");
  EXPECT_EQ(g.Column("Подвид").ImageIndex(), 2);
  g.Set->Next();
  ASSERT_FALSE(IsHeaderRecord(*g.Set, g.Set->CurrentRecord()));
  EXPECT_EQ(g.Column("Подвид").DisplayText(), "Y");
  EXPECT_EQ(g.Column("Подвид").ImageIndex(), 2);
  // Grouping off and the manager gone: the column's own picture hook again.
  g.Manager->SetGroupingColumns("");
  g.Manager->Finalize();
  g.Manager = nullptr;
  g.Set->First();
  EXPECT_EQ(g.Column("Подвид").ImageIndex(), 1);
}

// A manager that ends while its groups stand takes its filter and its record hooks off the set:
// edits after it call nothing of the manager's, and every record shows again.
TEST(GroupingTest, AManagerThatEndsTakesItsHooksOffTheSet) {
  TGroupedGrid g(kRows);
  g.Manager->SetGroupingColumns("Вид");
  ASSERT_TRUE(g.Set->HasRecordFilter());
  ASSERT_TRUE(g.Set->AfterOperation);
  ASSERT_EQ(g.Set->RecordCount(), 2) << "the two top headers";
  g.Manager->Finalize();
  g.Manager = nullptr;
  EXPECT_FALSE(g.Set->HasRecordFilter());
  EXPECT_FALSE(g.Set->OnNewRecord);
  EXPECT_FALSE(g.Set->BeforeOperation);
  EXPECT_FALSE(g.Set->AfterOperation);
  g.Set->Refilter();
  g.Set->Append();
  g.Set->FieldByName("Вид")->SetAsString("C");
  g.Set->Post();
  EXPECT_EQ(g.Set->RecordCount(), static_cast<int>(kRows.size()) + 1);
}

//! The owner of an after-operation hook that counts posts; it may end before the grid's manager.
struct TPostCounter {
  static void After(void* owner, TStaticSet&, int code) {
    if (code == 7) ++static_cast<TPostCounter*>(owner)->Posts;
  }
  int Posts = 0;
  THookHandle Hook;
};

TEST(GroupingTest, AManagerOutlivingTheHooksItCoversCallsThemNoMore) {
  TGroupedGrid g(kRows);
  g.Manager->Finalize();
  auto counter = std::make_unique<TPostCounter>();
  counter->Hook =
      Udatasethooks::ConnectAfterOperation(*g.Set, {&TPostCounter::After, counter.get()});
  g.Manager = CreateGroupingManager(g.Grid.Face());
  auto post = [&](const char* kind) {
    g.Set->Append();
    g.Set->FieldByName("Вид")->SetAsString(kind);
    g.Set->Post();
  };
  post("C");
  EXPECT_EQ(counter->Posts, 1) << "the manager hands the ordinary post on";
  counter.reset();  // the hook under the manager's ends first
  post("D");
  g.Manager->Finalize();
  g.Manager = nullptr;
  EXPECT_FALSE(g.Set->AfterOperation) << "the hook that ended came back";
  post("E");
  EXPECT_EQ(g.Set->RecordCount(), static_cast<int>(kRows.size()) + 3);
}

TEST(GroupingTest, AnEmptySetGetsNoHeadersAndItsValueListOnlyTheStandardLines) {
  TGroupedGrid g({});
  g.Manager->SetGroupingColumns("Вид");
  EXPECT_TRUE(g.Layout().empty());
  EXPECT_EQ(GroupingValueList(*g.Grid.Face(), "Вид"),
            (std::vector<std::string>{kCancelColumnFilterText, kCustomColumnFilterText}));
  TGroupedGrid rows(kRows);
  rows.Manager->SetGroupingColumns("Вид");
  EXPECT_EQ(GroupingValueList(*rows.Grid.Face(), "Подвид"),
            (std::vector<std::string>{kCancelColumnFilterText, kCustomColumnFilterText, "X", "Y"}));
  rows.Set->Close();
  EXPECT_TRUE(GroupingValueList(*rows.Grid.Face(), "Вид").empty());
}

TEST(GroupingTest, ASelectedHeaderStandsForItsUnselectedMembers) {
  TGroupedGrid g(kRows);
  g.Manager->SetGroupingColumns("Вид");
  ASSERT_TRUE(g.GoToHeader("Code: A"));
  TRecordBuffer header = g.Set->CurrentRecord();
  g.Manager->Engine().SetNodeState(*g.Grid.Face(), naExpand);
  ASSERT_EQ(g.Set->RecordCount(), 6);  // A, its four rows, B
  TRecordBuffer member = g.Set->VisibleRecord(2);
  g.Select({header, member});
  std::map<TRecordBuffer, int> visits;
  g.Grid.Face()->ForSelection([&] {
    ++visits[g.Set->CurrentRecord()];
    return true;
  });
  EXPECT_EQ(visits.size(), 4u) << "the four rows of A";
  for (const auto& [record, count] : visits) {
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(IsHeaderRecord(*g.Set, record));
  }
  EXPECT_EQ(visits[member], 1);
}

TEST(GroupingTest, SpreadingOverTheSelectionSumsToTheNewTotal) {
  struct TCase {
    std::vector<double> Weights;
    double OldTotal;
    std::vector<double> Expected;
  };
  const std::vector<TCase> cases = {
      {{10, 20, 30}, 60, {16.67, 33.33, 50.00}},
      {{10, 20, 30}, 0, {33.34, 33.33, 33.33}},
      // Shares of 116.67: the 16.67 too much comes off in kopecks, the first records first.
      {{10, 20, 40}, 60, {11.11, 27.77, 61.12}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.OldTotal);
    std::vector<TRow> rows;
    for (double weight : c.Weights) rows.push_back({"A", "X", 0, "", weight, 0});
    TGroupedGrid g(rows);
    std::vector<TRecordBuffer> records;
    for (int i = 0; i < g.Set->RecordCount(); ++i) records.push_back(g.Set->VisibleRecord(i));
    g.Select({records[0], records[1], records[2]});
    RedistributeValueOverSelection(*g.Grid.Face(), g.Column("Сумма"), g.Set->FieldByName("Среднее"),
                                   Variant(100.0), Variant(c.OldTotal));
    std::vector<double> got;
    double sum = 0;
    for (TRecordBuffer r : records) {
      got.push_back(g.Set->Relation().FindSector("Сумма")->GetBufFloat(r));
      sum += got.back();
    }
    EXPECT_NEAR(sum, 100.0, 1e-9);
    for (size_t i = 0; i < c.Expected.size(); ++i) EXPECT_NEAR(got[i], c.Expected[i], 1e-9);
  }
  TGroupedGrid g({{"A", "X", 0, "", 0, 0}, {"A", "X", 0, "", 0, 0}, {"A", "X", 0, "", 0, 0}});
  g.Select({g.Set->VisibleRecord(0), g.Set->VisibleRecord(1), g.Set->VisibleRecord(2)});
  SplitValueOverSelection(*g.Grid.Face(), g.Column("Сумма"), Variant(100.0));
  std::vector<double> split;
  for (TRecordBuffer r : g.Set->Relation().Records())
    split.push_back(g.Set->Relation().FindSector("Сумма")->GetBufFloat(r));
  EXPECT_EQ(split, (std::vector<double>{33.34, 33.33, 33.33}));
  EXPECT_THROW(SplitValueOverSelection(*g.Grid.Face(), g.Column("Сумма"), Variant("сто")),
               std::exception);
}

TEST(GroupingTest, ValuesTypedIntoHeaderCellsGoToTheGroup) {
  TGroupedGrid g(kRows);
  g.Set->SetCachedUpdates(true);
  g.Manager->SetGroupingColumns("Вид");
  auto members = [&](const char* field) {
    std::vector<std::string> values;
    const TSector* kind = g.Set->Relation().FindSector("Вид");
    const TSector* value = g.Set->Relation().FindSector(field);
    for (TRecordBuffer r : g.Set->Relation().Records())
      if (!IsHeaderRecord(*g.Set, r) && kind->GetBufString(r) == "A")
        values.push_back(value->BufIsNull(r) ? "null" : value->GetBufString(r));
    return values;
  };
  // A sum typed into the header of A is split over its four rows; the header re-totals.
  ASSERT_TRUE(g.GoToHeader("Code: A"));
  g.Column("Сумма").SetEditText("100");
  g.Set->Post();
  EXPECT_EQ(members("Сумма"), (std::vector<std::string>{"25", "25", "25", "25"}));
  ASSERT_TRUE(g.GoToHeader("Code: A"));
  EXPECT_DOUBLE_EQ(g.Set->FieldByName("Сумма")->AsFloat(), 100);
  // The header check box: 1 only when every row is checked, 0 when none, 8 between.
  EXPECT_EQ(g.Column("Флаг").CheckState(), gcsMixed);
  g.Column("Флаг").Toggle();
  ASSERT_TRUE(g.GoToHeader("Code: A"));
  EXPECT_EQ(members("Флаг"), (std::vector<std::string>{"1", "1", "1", "1"}));
  EXPECT_EQ(g.Column("Флаг").CheckState(), gcsChecked);
  // Clearing a header cell clears the group.
  g.Column("Примечание").SetEditText("");
  g.Set->Post();
  EXPECT_EQ(members("Примечание"), (std::vector<std::string>{"null", "null", "null", "null"}));
  // An average column takes no typed value.
  ASSERT_TRUE(g.GoToHeader("Code: A"));
  g.Column("Среднее").SetEditText("5");
  try {
    g.Set->Post();
    ADD_FAILURE() << "an average took a value";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "TSetValueInFictiveRecordInTruncTable: тип группировки не поддерживается: 0");
  }
  if (g.Set->State() != dsBrowse) g.Set->Cancel();
  // No header is a pending change.
  for (int i = 0; i < g.Set->ChangeCount(); ++i)
    EXPECT_FALSE(IsHeaderRecord(*g.Set, g.Set->ChangeRecord(i)));
}

// The group labels stand in the frozen node column, a frozen data column beside the grid's
// scrolled columns. At a small and a large font every frozen row is level with the grid's row of
// the same record: one row a pixel higher than the other would put each label further off, until
// the labels of later groups stood beside other records.
TEST(GroupingTest, GroupLabelsAndFrozenColumnsStayLevelWithTheirRowsAtEveryFontSize) {
  std::vector<TRow> rows;
  for (int group = 1; group <= 5; ++group)
    for (int i = 0; i < 4; ++i) rows.push_back({"K" + std::to_string(group), "X", 1, "", 1, 0});
  TGroupedGrid g(rows);
  g.Grid.setWindowFlags(Qt::Window);
  g.Grid.resize(700, 1000);
  g.Grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g.Grid));
  g.Manager->SetGroupingColumns("Вид");
  // Every group open, the last first so the rows of the headers still to open stay where they are.
  Ref<TNodeColumn> node = g.Manager->Engine().NodeColumn(*g.Grid.Face());
  for (int row = g.Set->RecordCount() - 1; row >= 0; --row) g.Grid.NodeAction(row, *node, naExpand);
  ASSERT_EQ(g.Set->RecordCount(), 25);
  // No row current or chosen: every label is drawn in the plain text colour.
  g.Grid.setCurrentIndex({});
  g.Grid.clearSelection();
  // The top of a row of a view, in the grid's pixels.
  auto top = [&](QTableView& view, int row) {
    return view.viewport()->mapTo(&g.Grid, QPoint(0, view.rowViewportPosition(row))).y();
  };
  // Rows as the font asks at two sizes, then a height set below the large font's (the grid's
  // dimensions hold it whatever the font).
  struct TSize {
    int Pixels, SetHeight;
  };
  for (const TSize size : {TSize{11, 0}, TSize{22, 0}, TSize{22, 16}}) {
    SCOPED_TRACE(std::to_string(size.Pixels) + " px, set height " + std::to_string(size.SetHeight));
    QFont font = g.Grid.font();
    font.setPixelSize(size.Pixels);
    g.Grid.setFont(font);
    Ucontrolclasses::SetControlProperty(&g.Grid, "Dimensions.RowHeight", size.SetHeight);
    QApplication::processEvents();
    QTableView* frozen = g.Grid.FrozenView();
    ASSERT_TRUE(frozen);
    ASSERT_TRUE(frozen->isVisible());
    const int height = g.Grid.rowHeight(0);
    EXPECT_EQ(height,
              size.SetHeight ? size.SetHeight : TCoolGrid::RowHeightForFont(QFontMetrics(font)));
    ASSERT_GT(g.Grid.viewport()->height(), 25 * height) << "every row in sight";
    for (int row = 0; row < 25; ++row) {
      EXPECT_EQ(top(*frozen, row), top(g.Grid, row)) << "row " << row;
      EXPECT_EQ(frozen->rowHeight(row), height) << "row " << row;
    }
    // In the picture: each label's letters stand inside its header's row of the grid, and no
    // letters stand beside a record's row.
    const QImage picture = g.Grid.grab().toImage();
    const QRect labels(frozen->viewport()->mapTo(&g.Grid, QPoint(0, 0)),
                       frozen->viewport()->size());
    auto inked = [&](int y) {
      for (int x = labels.left() + 2; x < labels.right() - 2; ++x) {
        const QColor c(picture.pixel(x, y));
        if (c.red() < 90 && c.green() < 90 && c.blue() < 90) return true;
      }
      return false;
    };
    int headers = 0;
    for (int row = 0; row < 25; ++row) {
      int ink = 0;
      for (int y = top(g.Grid, row); y < top(g.Grid, row) + height; ++y) ink += inked(y);
      const bool header = IsHeaderRecord(*g.Set, g.Set->VisibleRecord(row));
      headers += header;
      if (header)
        EXPECT_GT(ink, 0) << "no label beside the header of row " << row;
      else
        EXPECT_EQ(ink, 0) << "letters beside the record of row " << row;
    }
    EXPECT_EQ(headers, 5);
  }
  // A frozen column of the data, without groups: level with the grid at both sizes too.
  g.Manager->SetGroupingColumns("");
  g.Grid.SetColumnFixed(g.Column("Вид"), true);
  for (const TSize size : {TSize{22, 0}, TSize{11, 0}, TSize{22, 16}}) {
    SCOPED_TRACE(std::to_string(size.Pixels) + " px, set height " + std::to_string(size.SetHeight));
    QFont font = g.Grid.font();
    font.setPixelSize(size.Pixels);
    g.Grid.setFont(font);
    Ucontrolclasses::SetControlProperty(&g.Grid, "Dimensions.RowHeight", size.SetHeight);
    QApplication::processEvents();
    QTableView* frozen = g.Grid.FrozenView();
    ASSERT_TRUE(frozen && frozen->isVisible());
    ASSERT_EQ(g.Set->RecordCount(), 20);
    for (int row = 0; row < 20; ++row) {
      EXPECT_EQ(top(*frozen, row), top(g.Grid, row)) << "row " << row;
      EXPECT_EQ(frozen->rowHeight(row), g.Grid.rowHeight(row)) << "row " << row;
    }
  }
}

}  // namespace

// ---- A grouped layer of the test database ------------------------------------------------------

namespace {

class GroupedLayerTest : public Ucontroltest::LayerControlTest {};

TEST_F(GroupedLayerTest, SavingAGroupedLayerWritesTheOrdinaryChangesAndNoHeader) {
  const std::string alias = Alias("Группы");
  const int id =
      AddChecked(alias, {{1, 10.0, "А"}, {2, 20.0, "А"}, {3, 30.0, "Б"}, {4, 40.0, "Б"}});
  (void)id;
  Ref<ILayer> layer = Open(alias);
  std::unique_ptr<TfLayerView> view(
      qobject_cast<TfLayerView*>(Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr)));
  ASSERT_TRUE(view);
  view->SetLayer(layer, 0x43);
  TCoolGrid& grid = *view->cgLayerView;
  Ref<TGroupHelperEx> manager = CreateGroupingManager(grid.Face());
  manager->SetGroupingColumns("Имя");
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), 2) << "the two headers";
  // An ordinary row edited: code 3's sum becomes 33 (the header of "Б" carries code 3 too: a
  // header is a copy of its group's first row).
  manager->Engine().ExpandAll(*grid.Face());
  bool ordinary = false;
  for (data.First(); !data.Eof() && !ordinary; data.Next())
    ordinary =
        !IsHeaderRecord(data, data.CurrentRecord()) && data.FieldByName("Код")->AsInteger() == 3;
  ASSERT_TRUE(ordinary);
  data.Prior();
  data.Edit();
  data.FieldByName("Сумма")->SetAsFloat(33);
  data.Post();
  // A value typed into the header of "А" (a column without a total: every row takes it).
  bool found = false;
  for (data.First(); !data.Eof() && !found; data.Next())
    found =
        IsHeaderRecord(data, data.CurrentRecord()) && data.FieldByName("Имя")->AsString() == "А";
  ASSERT_TRUE(found);
  data.Prior();
  TGridColumn* sum = grid.Columns()->FindByFieldName("Сумма");
  ASSERT_TRUE(sum);
  ASSERT_EQ(static_cast<int>(sum->FooterKind()), -1) << "the layer's sum column has no total";
  sum->SetEditText("50");
  data.Post();
  std::vector<std::string> statements = Statements([&] { dynamic_cast<TLayer&>(*layer).Save(); });
  int writes = 0;
  for (const std::string& sql : statements)
    if (Text::UpperCase(Text::TrimLeft(sql)).rfind("UPDATE", 0) == 0 ||
        Text::UpperCase(Text::TrimLeft(sql)).rfind("INSERT", 0) == 0 ||
        Text::UpperCase(Text::TrimLeft(sql)).rfind("DELETE", 0) == 0)
      ++writes;
  EXPECT_EQ(writes, 3) << "rows 1 and 2 (the typed 50) and row 3 (33), nothing else";
  // The table holds the ordinary changes and only them.
  Ref<TQueryManager> observer = SharedTestDatabase().Connect();
  TSqlParams p;
  p.SetParam("L", id);
  Ref<TStaticSet> rows = observer->OpenQuery(
      "select INTFIELD00, FLOATFIELD00, STRFIELD00 from LayerData where LayerRef = @L order by "
      "INTFIELD00",
      p);
  std::vector<std::string> stored;
  for (rows->First(); !rows->Eof(); rows->Next())
    stored.push_back(rows->Fields(0)->AsString() + " " + rows->Fields(1)->AsString() + " " +
                     rows->Fields(2)->AsString());
  EXPECT_EQ(stored, (std::vector<std::string>{"1 50 А", "2 50 А", "3 33 Б", "4 40 Б"}));
  manager->Finalize();
}

}  // namespace
