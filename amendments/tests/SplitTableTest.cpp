// The splitting table over the demo metadata and the system started as quillon starts it: the
// groups of the demo's expenses split by measures against a GROUP BY over the stored rows, the
// remainder of every group against a model in whole kopecks over random edits, inserts, deletes,
// posts and cancels, the distribution of a total, the configuration's refusals, the grouping of
// text codes, the locks, a save that writes the members and nothing else, and the progress
// captions, which end also when the initialization fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "amendments/SplitTable.h"
#include "amendments/SplitTableControllers.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/MoneyRounding.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "workflow/LockInterfaces.h"

using namespace Usplittable;

namespace {

// The main layer holds the expense lines to be split and the splitting layer the measures whose
// sums are taken off them. The SQL texts below spell both aliases out, so a renamed layer has to
// change there too.
constexpr const char* kMain = "Демо.Поправки.Расходы";
constexpr const char* kSplit = "Демо.Поправки.РасходыПоМероприятиям";
// The order matters: it matches the R0, R1 and R2 columns of the GROUP BY query and is the index
// into every list of kopecks in these tests.
const std::vector<std::string> kSums = {"Сумма", "Сумма1", "Сумма2"};

// Rounds instead of truncating because most decimal fractions are inexact in binary: 0.29 * 100
// comes out just below 29, which a cast would make 28 and llround makes 29.
int64_t Kopecks(double value) {
  return std::llround(value * 100);
}

Ref<ILockSchema> EmptySchema() {
  Ref<ILockSchema> schema;
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>(
      "Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок", schema));
  return schema;
}

// The cast is to a reference, so a layer of another class ends the test with std::bad_cast instead
// of a call through a null pointer.
Ref<ILayer> Stored(const std::string& alias) {
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias));
  dynamic_cast<TLayer&>(*layer).Open(nullptr);
  return layer;
}

// The layer gets its alias but none of its stored rows. The settings are looked up by alias, so
// the initializer treats it like the stored layer while the test decides which rows it holds.
Ref<ILayer> Empty(const std::string& alias) {
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  return layer;
}

//! A main and a splitting layer, initialized as the stored interface does: the initializer by
//! name with the lock schema, the scroll and new-record controllers on the splitting layer.
struct TTable {
  // These are the owning references: the new-record controller below holds both layers weakly and
  // relies on the table to keep them alive.
  Ref<ILayer> Main, Split;
  // Must live as long as rows are appended. The new-record controller reaches it through a weak
  // reference and does nothing once it is gone, so a new row would then get no group from it.
  Ref<IController> Init;
  // Kept so that a test can read the locks the initializer added and pass the same schema to a
  // second initialization.
  Ref<ILockSchema> Schema;

  // Both layers must have their rows before this runs, since the groups are built here. A refusal
  // by the initializer leaves the constructor as an exception, which the tests of refused
  // configurations catch.
  TTable(Ref<ILayer> main, Ref<ILayer> split) : Main(std::move(main)), Split(std::move(split)) {
    Init = Ucontrollersitf::CreateController(TInitBalanceInterface::RegisteredName);
    Schema = EmptySchema();
    // No event type is passed, which asks for the whole initialization. The new-record controller
    // below calls the same object with type 2 to fill in a single row.
    Init->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Main)},
                                        {"Расщепление", Ref<IInterface>(Split)},
                                        {"СхемаБлокировок", Ref<IInterface>(Schema)}}));
    Split->ConnectController("СмещениеКурсора", Ucontrollersitf::CreateController(
                                                    TBalanceTableOnScroll::RegisteredName));
    // The controller is connected to the splitting layer itself, so capturing that layer strongly
    // would close a cycle of references and neither would be released.
    WeakRef<ILayer> weakMain = Main, weakSplit = Split;
    WeakRef<IController> init = Init;
    Split->ConnectController(
        "НоваяЗапись", Ref<IController>(MakeRef<TFunctionController>([=](const Ref<IParamValues>&) {
          if (Ref<IController> c = init.Lock())
            c->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(weakMain.Lock())},
                                             {"Расщепление", Ref<IInterface>(weakSplit.Lock())},
                                             {"ТипСобытия", Variant(2)}}));
        })));
  }
  // The reference is borrowed from the splitting layer and holds only while the table lives.
  TStaticSet& Data() { return *Split->GetData(); }
};

//! A row of the splitting data as the test reads it.
struct TRow {
  // The buffer serves as the row's identity: tests go back to the row with GotoRecord and use the
  // buffer as a map key.
  TRecordBuffer Record;
  // The position of the main record in its layer, counted from 1, so the tests can ask for group 1
  // or 2 directly.
  int64_t Group;
  // 1 is the header, 2 a member and 3 the remainder. Sorting by role inside a group therefore puts
  // the members between the other two.
  int Role;
  int Visible;
  std::vector<int64_t> Sums;
};

// Walks the records themselves and not the cursor, so members of collapsed groups are included
// whatever the filter says. Deleted records stay in the list with their status and are skipped
// unless asked for. The result is a snapshot and has to be taken again after a change.
std::vector<TRow> Rows(TStaticSet& data, bool withDeleted = false) {
  std::vector<TRow> rows;
  TRelation& relation = data.Relation();
  for (TRecordBuffer record : data.AllRecords()) {
    if (!withDeleted && TRelation::UpdateStatusOf(record) == usDeleted) continue;
    TRow row{record,
             GroupOf(data, record),
             RoleOf(data, record),
             static_cast<int>(relation.SectorByName(kVisibleField)->GetBufInteger(record)),
             {}};
    for (const std::string& sum : kSums) {
      const TSector* sector = relation.SectorByName(sum);
      // A null sum counts as zero, so an unfilled sum and an entered 0 compare equal.
      row.Sums.push_back(sector->BufIsNull(record) ? 0 : Kopecks(sector->GetBufFloat(record)));
    }
    rows.push_back(row);
  }
  return rows;
}

// The pointer leads into the given vector and dies with it; a call on a temporary is good only
// within the same full expression. It suits headers and remainders, of which a group has one each;
// for members it would give just the first.
const TRow* Find(const std::vector<TRow>& rows, int64_t group, int role) {
  for (const TRow& row : rows)
    if (row.Group == group && row.Role == role) return &row;
  return nullptr;
}

//! Appends a row to an in-memory layer: its "КБК" and its sums in kopecks.
TRecordBuffer Add(ILayer& layer, int kbk, const std::vector<int64_t>& kopecks,
                  const std::string& textField = {}, const std::string& text = {}) {
  TStaticSet& data = *layer.GetData();
  data.Append();
  data.FieldByName("КБК")->SetAsInteger(kbk);
  // Reads one value per entry of kSums, so the caller must pass at least three sums.
  for (size_t k = 0; k < kSums.size(); ++k)
    data.FieldByName(kSums[k])->SetAsFloat(static_cast<double>(kopecks[k]) / 100);
  // An empty text leaves the field untouched, so the row with an empty code is stored without a
  // value being set.
  if (!textField.empty()) data.FieldByName(textField)->SetAsString(text);
  data.Post();
  return data.CurrentRecord();
}

TEST(SplitTableTest, TheDemoGroupsMatchAGroupByOverTheStoredRows) {
  StartedDemoHost();
  TTable table(Stored(kMain), Stored(kSplit));
  const std::vector<TRow> rows = Rows(table.Data());
  // The oracle: each base expense line minus the sums of its measures, by the database.
  Ref<TQueryManager> sql = SharedTestDatabase().Connect();
  // The left join keeps an expense line without measures, and COALESCE turns its missing sum into
  // 0, so its remainder is the full amount. Both sides are cast to whole kopecks before the
  // subtraction, which makes the comparison exact.
  Ref<TStaticSet> expected = sql->OpenQuery(
      "SELECT e.ID, e.INTFIELD00 AS KBK, "
      "CAST(e.FLOATFIELD00 * 100 AS BIGINT) - CAST(COALESCE(SUM(m.FLOATFIELD00), 0) * 100 AS "
      "BIGINT) AS R0, "
      "CAST(e.FLOATFIELD01 * 100 AS BIGINT) - CAST(COALESCE(SUM(m.FLOATFIELD01), 0) * 100 AS "
      "BIGINT) AS R1, "
      "CAST(e.FLOATFIELD02 * 100 AS BIGINT) - CAST(COALESCE(SUM(m.FLOATFIELD02), 0) * 100 AS "
      "BIGINT) AS R2, COUNT(m.ID) AS N "
      "FROM LayerData e LEFT JOIN LayerData m ON m.LayerRef = "
      "(SELECT ID FROM Layers WHERE Alias = 'Демо.Поправки.РасходыПоМероприятиям') "
      "AND m.UpdateGroupIndex IS NULL AND m.INTFIELD00 = e.INTFIELD00 "
      "WHERE e.LayerRef = (SELECT ID FROM Layers WHERE Alias = 'Демо.Поправки.Расходы') "
      "AND e.UpdateGroupIndex IS NULL "
      "GROUP BY e.ID, e.INTFIELD00, e.FLOATFIELD00, e.FLOATFIELD01, e.FLOATFIELD02");
  ASSERT_EQ(expected->RecordCount(), 3);
  TStaticSet& main = *table.Main->GetData();
  int checked = 0, unbalanced = 0;
  for (expected->First(); !expected->Eof(); expected->Next()) {
    // Puts the cursor on the same expense line in the main layer, because its record number there
    // is the group number in the splitting table.
    ASSERT_TRUE(main.Locate("ID", expected->FieldByName("ID")->Value()));
    const int64_t group = main.RecNo();
    SCOPED_TRACE("КБК " + expected->FieldByName("KBK")->AsString());
    const TRow* remainder = Find(rows, group, kRemainder);
    const TRow* header = Find(rows, group, kHeader);
    ASSERT_TRUE(remainder && header);
    EXPECT_EQ(remainder->Sums, (std::vector<int64_t>{expected->FieldByName("R0")->AsInteger(),
                                                     expected->FieldByName("R1")->AsInteger(),
                                                     expected->FieldByName("R2")->AsInteger()}));
    // Counts from the snapshot, since the groups start collapsed and the cursor would not meet
    // their members.
    const int members =
        static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const TRow& r) {
          return r.Group == group && r.Role == kMember;
        }));
    EXPECT_EQ(members, expected->FieldByName("N")->AsInteger());
    // The header shows the main record's sums; a line without measures keeps them whole.
    for (size_t k = 0; k < kSums.size(); ++k)
      EXPECT_EQ(header->Sums[k], Kopecks(main.FieldByName(kSums[k])->AsFloat()));
    // Exactly one demo line has no measures, which the count after the loop confirms, so this
    // branch is known to have been tested.
    if (members == 0) {
      EXPECT_EQ(remainder->Sums, header->Sums);
      ++unbalanced;
    }
    EXPECT_EQ(header->Visible, 1);
    EXPECT_EQ(remainder->Visible, 1);
    ++checked;
  }
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(unbalanced, 1);
  // Grouped and filtered as the grid shows them: the collapsed groups show header and remainder.
  TStaticSet& data = table.Data();
  // The role as the second key gives each group its order: header 1, members 2, remainder 3.
  EXPECT_EQ(data.IndexFieldNames(), "Группа;Статус_в_группе");
  EXPECT_TRUE(data.Filtered());
  std::vector<int> shown;
  for (data.First(); !data.Eof(); data.Next()) shown.push_back(RoleOf(data, data.CurrentRecord()));
  // Three groups of two visible rows each; a member shown too early would appear as a 2 between a
  // 1 and a 3.
  EXPECT_EQ(shown, (std::vector<int>{1, 3, 1, 3, 1, 3}));
}

TEST(SplitTableTest, ExpandingAGroupShowsItsMembersAndCollapsingHidesThem) {
  StartedDemoHost();
  TTable table(Stored(kMain), Stored(kSplit));
  TStaticSet& data = table.Data();
  data.First();
  TRecordBuffer header = data.CurrentRecord();
  const int64_t group = GroupOf(data, header);
  const std::vector<TRecordBuffer> all = data.AllRecords();
  const int members = static_cast<int>(std::count_if(all.begin(), all.end(), [&](TRecordBuffer r) {
    return GroupOf(data, r) == group && RoleOf(data, r) == kMember;
  }));
  // State 1 is a collapsed header and 2 an expanded one.
  EXPECT_EQ(Usplittablecontrollers::NodeStateOf(data, header), 1);
  // The record count follows the filter, so expanding must raise it by exactly the number of the
  // group's members.
  const int before = data.RecordCount();
  Usplittablecontrollers::SetGroupExpanded(data, header, true);
  EXPECT_EQ(Usplittablecontrollers::NodeStateOf(data, header), 2);
  EXPECT_EQ(data.RecordCount(), before + members);
  // Expanding changes which rows are visible but must leave the cursor on the header it was called
  // for.
  EXPECT_EQ(data.CurrentRecord(), header);
  Usplittablecontrollers::SetGroupExpanded(data, header, false);
  EXPECT_EQ(Usplittablecontrollers::NodeStateOf(data, header), 1);
  EXPECT_EQ(data.RecordCount(), before);
}

TEST(SplitTableTest, BeforeAnOperationTheCursorLeavesAHeaderAndTheLastRemainder) {
  StartedDemoHost();
  TTable table(Stored(kMain), Stored(kSplit));
  TStaticSet& data = table.Data();
  const Ref<IController> move =
      Ucontrollersitf::CreateController(TBalanceTableBeforeOperation::RegisteredName);
  const Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(table.Split)}});
  data.First();
  ASSERT_EQ(RoleOf(data, data.CurrentRecord()), kHeader);
  // From the header in row 1 the cursor goes one row down, which in a collapsed group is the
  // remainder.
  move->Perform(params);
  EXPECT_EQ(data.RecNo(), 2);
  EXPECT_EQ(RoleOf(data, data.CurrentRecord()), kRemainder);
  // A remainder that is not the last row stays; the last one gives way to the row before it.
  move->Perform(params);
  EXPECT_EQ(data.RecNo(), 2);
  data.Last();
  ASSERT_EQ(RoleOf(data, data.CurrentRecord()), kRemainder);
  move->Perform(params);
  // With six visible rows the cursor goes from row 6 to row 5, the header of the third group,
  // which shows that the last remainder is left upwards even when that ends on a header.
  EXPECT_EQ(data.RecNo(), data.RecordCount() - 1);
  EXPECT_EQ(RoleOf(data, data.CurrentRecord()), kHeader);
}

//! The remainder invariant: a model in whole kopecks of every member's sums, against which every
//! remainder is checked after every step of a random sequence of member edits (posted or
//! cancelled), new rows entered under a header, a member or a remainder, and deletes.
TEST(SplitTableTest, EveryRemainderIsTheMainSumLessItsMembersAfterEveryStep) {
  StartedDemoHost();
  // Fixed seeds make a failure repeatable with the same standard library, and the trace names the
  // seed. The distribution's algorithm is left to the library, so another one may draw other steps
  // from the same seed.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Both bounds are included, hence the "size - 1" wherever an index is drawn.
    auto uniform = [&](int from, int to) {
      return std::uniform_int_distribution<int>(from, to)(random);
    };
    // Kopecks from -5000.00 to 20000.00: negative sums are drawn on purpose, so a remainder can
    // exceed its main sum.
    auto money = [&] { return static_cast<int64_t>(uniform(-500000, 2000000)); };
    const int groups = uniform(1, 20);
    Ref<ILayer> main = Empty(kMain), split = Empty(kSplit);
    std::map<int, std::vector<int64_t>> mainSums;  // by КБК
    for (int g = 0; g < groups; ++g) {
      const std::vector<int64_t> sums = {money(), money(), money()};
      // The codes 7000, 7001 and so on are distinct, as two main records with one code would be
      // refused.
      Add(*main, 7000 + g, sums);
      mainSums[7000 + g] = sums;
    }
    // Up to three members per group on average, spread at random, so some groups may get none and
    // must still have a remainder.
    for (int m = uniform(0, groups * 3); m-- > 0;)
      Add(*split, 7000 + uniform(0, groups - 1), {money(), money(), money()});
    TTable table(main, split);
    TStaticSet& data = table.Data();
    // The model: the sums of each live member, by record.
    std::map<TRecordBuffer, std::vector<int64_t>> model;
    // The model takes its starting sums from the loaded members once. After that only the steps
    // below change it, so an error in the table cannot leak into the expected values.
    for (const TRow& row : Rows(data))
      if (row.Role == kMember) model[row.Record] = row.Sums;
    const TSector* kbk = data.Relation().SectorByName("КБК");
    // Computes each remainder afresh from the model: a main sum of 1000 with members of 300 and
    // -50 must leave 750. A failed ASSERT here leaves only the lambda, so the step loop has to
    // look for it itself.
    auto check = [&](const std::string& step) {
      SCOPED_TRACE(step);
      const std::vector<TRow> rows = Rows(data);
      int remainders = 0;
      for (const TRow& row : rows) {
        if (row.Role != kRemainder) continue;
        ++remainders;
        const int code = static_cast<int>(kbk->GetBufInteger(row.Record));
        std::vector<int64_t> left = mainSums[code];
        for (const auto& [record, sums] : model)
          if (static_cast<int>(kbk->GetBufInteger(record)) == code)
            for (size_t k = 0; k < left.size(); ++k) left[k] -= sums[k];
        ASSERT_EQ(row.Sums, left) << "группа " << row.Group;
        // Green exactly when nothing is left of a sum.
        for (size_t k = 0; k < left.size(); ++k) {
          const double value = data.Relation().SectorByName(kSums[k])->GetBufFloat(row.Record);
          // Tests both directions: a zero remainder may carry no floating-point residue above the
          // limit, and a remainder of a single kopeck must lie above it.
          EXPECT_EQ(std::fabs(value) <= kBalancedLimit, left[k] == 0);
        }
      }
      // One remainder for each main record, with or without members, so none was lost or doubled
      // by the step.
      ASSERT_EQ(remainders, groups);
    };
    check("загрузка");
    for (int step = 0; step < 40; ++step) {
      const std::vector<TRow> rows = Rows(data);
      std::vector<TRecordBuffer> members;
      for (const TRow& row : rows)
        if (row.Role == kMember) members.push_back(row.Record);
      // 0 is a posted edit, 1 a cancelled edit, 2 a new row, 3 and 4 a delete. Without members
      // only the new row does anything; the other steps merely repeat the check.
      const int action = uniform(0, 4);
      std::string name = "шаг " + std::to_string(step) + " ";
      // Every row in sight, as an expanded grid shows them.
      data.SetFiltered(false);
      if (action <= 1 && !members.empty()) {
        TRecordBuffer member =
            members[static_cast<size_t>(uniform(0, static_cast<int>(members.size()) - 1))];
        ASSERT_TRUE(data.GotoRecord(member));
        const size_t k = static_cast<size_t>(uniform(0, 2));
        const int64_t value = money();
        data.Edit();
        data.FieldByName(kSums[k])->SetAsFloat(static_cast<double>(value) / 100);
        if (action == 0) {
          data.Post();
          model[member][k] = value;
          name += "правка";
        } else {
          // The model stays as it was: the remainder must return to its value from before the
          // edit.
          data.Cancel();
          name += "отмена правки";
        }
      } else if (action == 2) {
        // A new row under a random row of any role takes that row's group.
        const TRow& under =
            rows[static_cast<size_t>(uniform(0, static_cast<int>(rows.size()) - 1))];
        ASSERT_TRUE(data.GotoRecord(under.Record));
        const int code = static_cast<int>(kbk->GetBufInteger(under.Record));
        // The code, group and role come from the new-record controller, which takes them from the
        // row the cursor stood on. That is why the code is read before the append.
        data.Append();
        EXPECT_EQ(data.FieldByName("КБК")->AsInteger(), code);
        EXPECT_EQ(data.FieldByName(kGroupField)->AsInteger(), under.Group);
        EXPECT_EQ(data.FieldByName(kRoleField)->AsInteger(), kMember);
        const std::vector<int64_t> sums = {money(), money(), money()};
        for (size_t k = 0; k < sums.size(); ++k)
          data.FieldByName(kSums[k])->SetAsFloat(static_cast<double>(sums[k]) / 100);
        // About one new row in four is cancelled, and its sums must then leave no trace in the
        // remainder.
        if (uniform(0, 3) == 0) {
          data.Cancel();
          name += "отмена новой строки";
        } else {
          data.Post();
          // After the post the cursor is on the new row, so its buffer becomes the key in the
          // model.
          model[data.CurrentRecord()] = sums;
          name += "новая строка под ролью " + std::to_string(under.Role);
        }
      } else if (!members.empty()) {
        TRecordBuffer member =
            members[static_cast<size_t>(uniform(0, static_cast<int>(members.size()) - 1))];
        ASSERT_TRUE(data.GotoRecord(member));
        // The check reads the code out of the buffer of every record in the model, so a deleted
        // record must not stay there.
        model.erase(member);
        data.Delete();
        name += "удаление";
      }
      data.SetFiltered(true);
      check(name);
      // Ends the whole test after the first wrong step, as each later check would only repeat the
      // same error.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(SplitTableTest, ADistributedTotalGivesWholeKopecksThatAddUpToIt) {
  StartedDemoHost();
  struct TCase {
    double Total;
    int Members;
    std::vector<int64_t> Parts;
  };
  // Each part is the rounded share and the last member takes what is left. 10000 kopecks over 3
  // give 3333, 3333 and 3334; -5 over 4 is -1.25 each, so three times -1 and then -2; 1 over 2
  // rounds up to 1 and leaves 0.
  for (const TCase& c : std::vector<TCase>{{100, 3, {3333, 3333, 3334}},
                                           {-0.05, 4, {-1, -1, -1, -2}},
                                           {0.01, 2, {1, 0}},
                                           {1000.5, 1, {100050}}}) {
    SCOPED_TRACE(std::to_string(c.Total) + " на " + std::to_string(c.Members));
    Ref<ILayer> main = Empty(kMain), split = Empty(kSplit);
    Add(*main, 9001, {12345, 0, 0});
    // The starting sums 0, 7, 14 and so on must be replaced by the parts; adding to them would
    // break the expected values.
    for (int i = 0; i < c.Members; ++i) Add(*split, 9001, {i * 7, 0, 0});
    TTable table(main, split);
    TStaticSet& data = table.Data();
    const std::vector<TRow> before = Rows(data);
    Ucontrollersitf::CreateController(TBalanceTableBalanceSummFields::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(table.Split)},
                                        {"Поля", Variant("Сумма")},
                                        {"Группа", Variant(1)},
                                        {"Сумма", Variant(c.Total)}}));
    const std::vector<TRow> after = Rows(data);
    std::vector<int64_t> parts;
    int64_t sum = 0;
    for (const TRow& row : after)
      if (row.Role == kMember) {
        parts.push_back(row.Sums[0]);
        sum += row.Sums[0];
        // Whole kopecks: no fraction of a kopeck is stored.
        const double value = data.Relation().SectorByName("Сумма")->GetBufFloat(row.Record);
        // Compared without a tolerance: the stored number must be the very one that rounding to
        // money gives.
        EXPECT_EQ(value, Umoney::RoundMoney(value));
      }
    EXPECT_EQ(parts, c.Parts);
    EXPECT_EQ(sum, Kopecks(c.Total));
    // The header keeps the main sum; the remainder is what the parts leave of it.
    EXPECT_EQ(Find(after, 1, kHeader)->Sums, Find(before, 1, kHeader)->Sums);
    // For the total of 100 this is 12345 - 10000 = 2345 kopecks. The total need not match the main
    // sum, and the difference stays in the remainder.
    EXPECT_EQ(Find(after, 1, kRemainder)->Sums[0], 12345 - Kopecks(c.Total));
    // The same buffer before and after shows that the distribution changes the rows in place and
    // does not rebuild the header.
    EXPECT_EQ(Find(after, 1, kHeader)->Record, Find(before, 1, kHeader)->Record);
  }
}

TEST(SplitTableTest, WithoutATotalTheHeadersSumIsDistributed) {
  StartedDemoHost();
  Ref<ILayer> main = Empty(kMain), split = Empty(kSplit);
  Add(*main, 9101, {10000, 2000, 0});
  Add(*main, 9102, {300, 0, 0});
  for (int i = 0; i < 3; ++i) Add(*split, 9101, {0, 0, 0});
  Add(*split, 9102, {5, 0, 0});
  TTable table(main, split);
  // Neither a group nor a total is given, so every group is handled, each with its own header's
  // sums. The 10000 of the first group go over three members, and the 5 already entered in the
  // second becomes 300.
  Ucontrollersitf::CreateController(TBalanceTableBalanceSummFields::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Слой", Ref<IInterface>(table.Split)}, {"Поля", Variant("Сумма;Сумма1")}}));
  const std::vector<TRow> rows = Rows(table.Data());
  for (int64_t group : {1, 2}) {
    // The third sum is not distributed, but it is zero in the main records and the members alike,
    // so its remainder is zero too.
    EXPECT_EQ(Find(rows, group, kRemainder)->Sums, (std::vector<int64_t>{0, 0, 0}));
    // Rules out the false success in which the headers were zeroed along with the remainders.
    EXPECT_NE(Find(rows, group, kHeader)->Sums, (std::vector<int64_t>{0, 0, 0}));
  }
}

TEST(SplitTableTest, TwoMainRecordsOfOneClassificationAreRefused) {
  StartedDemoHost();
  Ref<ILayer> main = Empty(kMain), split = Empty(kSplit);
  Add(*main, 9201, {100, 0, 0});
  Add(*main, 9201, {200, 0, 0});
  try {
    TTable table(main, split);
    // FAIL returns from the test and by default throws nothing, so the handler below does not
    // swallow it.
    FAIL() << "две записи с одной классификацией приняты";
  } catch (const EBaseException& e) {
    // Looks for the message as a part of the text, which may say more around it.
    EXPECT_NE(std::string(e.what()).find(kDuplicateMainMessage), std::string::npos) << e.what();
  }
}

TEST(SplitTableTest, TheConfigurationsRefusalsNameTheLayerAndTheMissingMapping) {
  StartedDemoHost();
  // A main layer the settings do not name.
  Ref<ILayer> other = Empty("Демо.Поправки.Доходы"), split = Empty(kSplit);
  try {
    TTable table(other, split);
    FAIL() << "слой без настроек принят";
  } catch (const EBaseException& e) {
    // Matched letter for letter, so this text has to follow every change of the message, its
    // spelling included.
    EXPECT_NE(std::string(e.what()).find(
                  "В слое [Платформа.Балансировка.Настройки] отсутвуют настройки для слоя "
                  "[Демо.Поправки.Доходы]"),
              std::string::npos)
        << e.what();
  }
  // Without a sample layer the splitting fields are the condition that always holds.
  Ref<ILayer> main = Empty(kMain);
  TTable table(main, Empty(kSplit));
  // The fields and the mapping are published in the main layer's context, while the handle of the
  // sum list is in the splitting layer's.
  EXPECT_EQ(main->GetContextParams()->GetValue("ПоляРасщепления").AsString(), "'1'='1'");
  EXPECT_EQ(main->GetContextParams()->GetValue("МаппингКлассификации").AsString(), "КБК=КБК");
  // The handle of the sum list is live and answers the sums.
  const Variant handle = table.Split->GetContextParams()->GetValue(kSumListVar);
  Ref<ISplitSumList> list = ObjectHandles::ResolveAs<ISplitSumList>(handle.AsInt64());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Sums(), kSums);
  // Each cache field is named after its sum with a fixed ending, in the same order as the sums.
  EXPECT_EQ(list->SumCaches(),
            (std::vector<std::string>{"СуммаSumCacheField", "Сумма1SumCacheField",
                                      "Сумма2SumCacheField"}));
}

//! The host's progress indicator replaced, for the life of the scope, by one that records what
//! it is told (the program's own is put back after).
struct TRecordedProgress {
  Ref<THostProject> Project = StartedDemoHost().Project;
  // Taken before the constructor's body offers the recorder, and declared after Project because
  // members are initialized in the order of declaration.
  Ref<IInterface> Kept = Project->GetService(IHostProgress::IID);
  Ref<TRecordingProgress> Progress = MakeRef<TRecordingProgress>();
  TRecordedProgress() { Project->Offer<IHostProgress>(Ref<IHostProgress>(Progress)); }
  // Runs also when an ASSERT leaves the test early or an exception passes, so later tests find the
  // program's own indicator again.
  ~TRecordedProgress() { Project->SetService(IHostProgress::IID, Kept); }
  //! The captions shown, the starting text first.
  std::vector<std::string> Captions() const {
    // Searching from position 0 only makes rfind a test for a prefix, which is then cut off:
    // "Start: X" gives "X". Other calls, such as "Finish", are passed over.
    std::vector<std::string> captions;
    for (const std::string& call : Progress->Calls())
      for (const char* prefix : {"Start: ", "Caption: "})
        if (call.rfind(prefix, 0) == 0) captions.push_back(call.substr(std::string(prefix).size()));
    return captions;
  }
};

TEST(SplitTableTest, TheProgressShowsEveryStageAndFinishesAlsoWhenTheInitializationFails) {
  {
    TRecordedProgress recorded;
    // Declared after the recorder and so destroyed before it, while the recorder is still in
    // place.
    TTable table(Stored(kMain), Stored(kSplit));
    EXPECT_EQ(recorded.Captions(),
              (std::vector<std::string>{kProgressStart, kProgressPrepare, kProgressLoad,
                                        kProgressGrid, kProgressData}));
    ASSERT_FALSE(recorded.Progress->Calls().empty());
    EXPECT_EQ(recorded.Progress->Calls().back(), "Finish");
    EXPECT_FALSE(recorded.Progress->Active());
  }
  // A main layer the settings do not name: the configuration refuses it after the start.
  TRecordedProgress recorded;
  // The exception has to pass through the constructor, and the progress must still be finished on
  // the way out.
  EXPECT_THROW(TTable(Empty("Демо.Поправки.Доходы"), Empty(kSplit)), EBaseException);
  ASSERT_FALSE(recorded.Progress->Calls().empty());
  EXPECT_EQ(recorded.Captions().front(), kProgressStart);
  EXPECT_EQ(recorded.Progress->Calls().back(), "Finish");
  EXPECT_FALSE(recorded.Progress->Active());
}

TEST(SplitTableTest, TheLocksForbidTheHeadersAndRemaindersSumsAndDeletionOnly) {
  StartedDemoHost();
  TTable table(Stored(kMain), Stored(kSplit));
  std::vector<std::string> names;
  for (int i = 0; i < table.Schema->GetCount(); ++i)
    names.push_back(table.Schema->GetLock(i)->GetName());
  // Counted and not merely found, so that a lock added twice fails as well.
  for (const char* name : {kClassificationLock, kHeaderSumsLock, kHeaderDeleteLock})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  for (const char* name : kStandardLocks)
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  // A second initialization over the same schema adds no second standard lock.
  table.Init->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(table.Main)},
                                            {"Расщепление", Ref<IInterface>(table.Split)},
                                            {"СхемаБлокировок", Ref<IInterface>(table.Schema)}}));
  names.clear();
  for (int i = 0; i < table.Schema->GetCount(); ++i)
    names.push_back(table.Schema->GetLock(i)->GetName());
  for (const char* name : kStandardLocks)
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;

  TStaticSet& data = table.Data();
  // Shows the members too, so the loop meets all three roles.
  data.SetFiltered(false);
  TBalanceTableBlockDeleteOperation decider;
  Ref<ILayerCustomizer> customizer = table.Split->GetCustomizer();
  // Makes the layer editable as a whole, so that what is refused below depends on the row and the
  // field.
  customizer->SetEditable(true);
  // Indexed by the role itself, so slot 0 stays empty; the ASSERT in the loop keeps the index in
  // range.
  int seen[4] = {0, 0, 0, 0};
  for (data.First(); !data.Eof(); data.Next()) {
    const int role = RoleOf(data, data.CurrentRecord());
    ASSERT_TRUE(role >= 1 && role <= 3);
    ++seen[role];
    bool noCache = false;
    EXPECT_EQ(decider.IsLocked(nullptr, table.Split, noCache), role != kMember);
    EXPECT_EQ(customizer->CanEditField("Сумма", data, true), role == kMember) << role;
    // The code decides which group a row belongs to, so it is closed for editing in members as
    // well.
    EXPECT_FALSE(customizer->CanEditField("КБК", data, true)) << role;
  }
  EXPECT_EQ(seen[1], 3);
  EXPECT_EQ(seen[2], 3);
  EXPECT_EQ(seen[3], 3);
}

TEST(SplitTableTest, TextCodesWithABlankAndAQuoteGroupRight) {
  StartedDemoHost();
  // A settings row of the operation data's expenses, split by measures through their texts.
  const std::string alias = "Демо.Поправки.ДанныеРасходов";
  Ref<ILayer> settings = Stored(kSettingsAlias);
  TStaticSet& s = *settings->GetData();
  // Looked up first, so a settings row that is already stored is not added a second time.
  if (!s.Locate("АлиасИсточника", Variant(alias))) {
    s.Append();
    s.FieldByName("АлиасИсточника")->SetAsString(alias);
    s.FieldByName("МаппингСумм")->SetAsString("Сумма=Сумма");
    // The field of the splitting layer stands on the left and that of the main layer on the right;
    // the rows below are filled accordingly.
    s.FieldByName("МаппингКлассификации")->SetAsString("Мероприятие=Примечание");
    s.Post();
    // The initializer is not handed this layer object, so the row has to be stored for it to find.
    settings->Save(false);
  }
  // Each code is distinct but close to trouble: the first and third differ by a trailing blank
  // alone, the second is the start of both, one is empty, and the last would change the meaning of
  // a condition if it were put in unquoted.
  const std::vector<std::string> codes = {"Школа 'Лицей'", "Школа", "Школа 'Лицей' ",
                                          "О'Нил",         "",      "a)or(1=1"};
  Ref<ILayer> main = Empty(alias), split = Empty(kSplit);
  // The "КБК" is 1 in every row, so only the text can tell the groups apart.
  for (size_t i = 0; i < codes.size(); ++i)
    Add(*main, 1, {static_cast<int64_t>(1000 * (i + 1)), 0, 0}, "Примечание", codes[i]);
  // Two members per code but the last, in reverse order.
  for (size_t i = codes.size(); i-- > 0;)
    for (int j = 0; j < (i + 1 < codes.size() ? 2 : 0); ++j)
      Add(*split, 1, {static_cast<int64_t>(i + 1), 0, 0}, "Мероприятие", codes[i]);
  TTable table(main, split);
  const std::vector<TRow> rows = Rows(table.Data());
  const TSector* text = table.Data().Relation().SectorByName("Мероприятие");
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE("\"" + codes[i] + "\"");
    const int64_t group = static_cast<int64_t>(i + 1);
    int members = 0;
    for (const TRow& row : rows)
      if (row.Group == group && row.Role == kMember) {
        ++members;
        // A null text is read as the empty code, since the row with that code was added without
        // setting the field.
        EXPECT_EQ(text->BufIsNull(row.Record) ? std::string() : text->GetBufString(row.Record),
                  codes[i]);
      }
    EXPECT_EQ(members, i + 1 < codes.size() ? 2 : 0);
    // For the second code the main sum is 2000 and two members hold 2 each, leaving 1996; the last
    // code has no members and keeps its 6000.
    const int64_t left = 1000 * static_cast<int64_t>(i + 1) -
                         (i + 1 < codes.size() ? 2 * static_cast<int64_t>(i + 1) : 0);
    EXPECT_EQ(Find(rows, group, kRemainder)->Sums[0], left);
  }
}

//! Runs last of the program: it writes the demo's measures.
TEST(SplitTableTest, ZSaveWritesTheMembersAndNeitherHeadersNorRemainders) {
  // The tests above count the stored measures, and gtest runs tests in the order of definition
  // unless told to shuffle; run earlier, this one would change the rows they read.
  StartedDemoHost();
  Ref<TQueryManager> sql = SharedTestDatabase().Connect();
  const std::string mainRows =
      "SELECT ID, LayerRef, INTFIELD00, FLOATFIELD00, FLOATFIELD01, FLOATFIELD02, STRFIELD01, "
      "UpdateGroupIndex, UpdateStatus FROM LayerData WHERE LayerRef = (SELECT ID FROM Layers "
      "WHERE Alias = 'Демо.Поправки.Расходы') ORDER BY ID";
  // Turns a query's result into one text per row, each field closed by "|" and a null written as
  // "-". The member lines built below must use the same form to be comparable.
  auto image = [&](const std::string& query) {
    Ref<TStaticSet> rows = sql->OpenQuery(query);
    std::vector<std::string> lines;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string line;
      for (int i = 0; i < rows->FieldCount(); ++i)
        line += (rows->Fields(i)->IsNull() ? "-" : rows->Fields(i)->AsString()) + "|";
      lines.push_back(line);
    }
    return lines;
  };
  // Read before the table is built, so a write by the initialization itself would show up as well.
  const std::vector<std::string> mainBefore = image(mainRows);
  TTable table(Stored(kMain), Stored(kSplit));
  TStaticSet& data = table.Data();
  std::set<std::string> mainIds;
  TStaticSet& main = *table.Main->GetData();
  for (main.First(); !main.Eof(); main.Next()) mainIds.insert(main.FieldByName("ID")->AsString());
  std::mt19937 random(11);
  data.SetFiltered(false);
  for (int step = 0; step < 12; ++step) {
    std::vector<TRow> rows = Rows(data);
    const TRow& row = rows[random() % rows.size()];
    ASSERT_TRUE(data.GotoRecord(row.Record));
    switch (random() % 3) {
      case 0:
        // A header or remainder drawn here is left alone, as this step stands for edits the grid
        // allows.
        if (row.Role != kMember) break;
        data.Edit();
        data.FieldByName("Сумма")->SetAsFloat(static_cast<double>(random() % 100000) / 100);
        data.Post();
        break;
      case 1:
        // The new row takes its group and code from the row the cursor was placed on, whatever its
        // role.
        data.Append();
        data.FieldByName("Мероприятие")->SetAsString("Новое " + std::to_string(step));
        data.FieldByName("Сумма")->SetAsFloat(static_cast<double>(random() % 100000) / 100);
        data.Post();
        break;
      default:
        // Six of the rows are headers and remainders, so deleting only while more than eight are
        // left always keeps at least two members.
        if (row.Role == kMember && rows.size() > 8) data.Delete();
    }
  }
  // A script that writes into a header and a remainder (past the grid's locks): the rows carry a
  // main record's "ID" and must not reach the database.
  for (int role : {kHeader, kRemainder}) {
    // The temporary snapshot lives until the end of this full expression, long enough for the
    // record to be read from it.
    ASSERT_TRUE(data.GotoRecord(Find(Rows(data), 2, role)->Record));
    data.Edit();
    data.FieldByName("Мероприятие")->SetAsString("не запись слоя");
    data.Post();
  }
  ASSERT_GT(data.ChangeCount(), 2);
  // The save is made with the groups collapsed again, so members hidden from the grid have to be
  // written too.
  data.SetFiltered(true);
  table.Split->Save(false);
  // The members in memory: ID, code, measure and sums of each.
  std::vector<std::string> members;
  const TRelation& relation = data.Relation();
  // Read after the save, so each line holds the "ID" the row has in memory now, and the comparison
  // also covers the IDs of new rows.
  for (TRecordBuffer record : data.AllRecords()) {
    if (RoleOf(data, record) != kMember || TRelation::UpdateStatusOf(record) == usDeleted) continue;
    std::string line;
    // The fields stand in the order of the columns in the query below. Sums are written as whole
    // kopecks, so the formatting of fractions plays no part.
    for (const char* name : {"ID", "КБК", "Мероприятие", "Сумма", "Сумма1", "Сумма2"}) {
      const TSector* sector = relation.SectorByName(name);
      line +=
          (sector->BufIsNull(record) ? std::string("-")
                                     : (std::string(name).rfind("Сумма", 0) == 0
                                            ? std::to_string(Kopecks(sector->GetBufFloat(record)))
                                            : sector->GetBufString(record))) +
          "|";
    }
    members.push_back(line);
  }
  // Both lists are sorted, because the query asks for no order and the records in memory follow
  // their own.
  std::sort(members.begin(), members.end());
  std::vector<std::string> stored = image(
      "SELECT ID, INTFIELD00, STRFIELD00, CAST(ROUND(FLOATFIELD00 * 100, 0) AS BIGINT), "
      "CAST(ROUND(FLOATFIELD01 * 100, 0) AS BIGINT), CAST(ROUND(FLOATFIELD02 * 100, 0) AS "
      "BIGINT) FROM LayerData WHERE LayerRef = (SELECT ID FROM Layers WHERE Alias = "
      "'Демо.Поправки.РасходыПоМероприятиям') AND UpdateGroupIndex IS NULL");
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, members);
  // Guards against a run that stores no more than the three members the demo began with.
  EXPECT_GT(members.size(), 3u);
  EXPECT_EQ(image(mainRows), mainBefore);
  // The text up to the first "|" is the row's ID. One that belongs to a main record would mean a
  // header or remainder was written as a measure.
  for (const std::string& line : stored)
    EXPECT_EQ(mainIds.count(line.substr(0, line.find('|'))), 0u) << line;
}

}  // namespace
