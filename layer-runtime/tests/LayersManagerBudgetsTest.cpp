// The budgets list of the layers manager over a test database: who sees which budgets, how the
// current budget is coded, and the cache behind the copies handed out.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! Rights of a configurable user; every question is recorded.
class TFakeRights : public TInterfacedObject, public IRightInfo {
 public:
  std::string Login = "ivanov";
  bool AllBudgets = false;
  std::set<int64_t> Allowed;
  //! (right kind, user is Null, object, object kind, flags) of each call.
  std::vector<std::tuple<int, bool, int64_t, int, int>> Calls;

  bool CheckRight(int rightKind, const Variant& user, int64_t objectID, int objectKind,
                  int flags) override {
    Calls.emplace_back(rightKind, user.IsNull(), objectID, objectKind, flags);
    return objectID == 0 ? AllBudgets : Allowed.count(objectID) > 0;
  }
  int32_t GetCurrentUserID() override { return 7; }
  std::string GetCurrentUserLogin() override { return Login; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
};

//! One row of a handed-out list, keyed by its real identifier.
struct TBudgetRow {
  int ID;
  int Current;
  std::string Name;
  bool operator==(const TBudgetRow& o) const {
    return ID == o.ID && Current == o.Current && Name == o.Name;
  }
};

class LayersManagerBudgetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Database = SharedTestDatabase().Connect();
    Rights = MakeRef<TFakeRights>();
    Project = MakeRef<TTestProject>(Database);
    Project->Offer(IRightInfo::IID, Ref<IInterface>(Rights));
    TMetadataBuilder builder(*Database);
    LayerID = builder.AddLayer("Платформа.СправочникБюджетов", "Бюджеты");
    builder.AddField(LayerID, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(LayerID, FieldSpec("NAME", "STRFIELD00", 3, 2));
    builder.AddField(LayerID, FieldSpec("CURRENTBUDGET", "INTFIELD00", 1, 2));
    builder.AddField(LayerID, FieldSpec("BUDGETLEVEL", "INTFIELD01", 1, 2));
    auto row = [&](const std::string& name, int current, int level) {
      return builder.AddRow(LayerID, {{"STRFIELD00", Variant(name)},
                                      {"INTFIELD00", Variant(current)},
                                      {"INTFIELD01", Variant(level)}});
    };
    Main = row("Основной", 1, 0);
    Consolidated = row("Сводный", 0, -1);
    Second = row("Второй", 0, 1);
    Third = row("Третий", 0, 1);
    Fourth = row("Четвёртый", 0, 1);
    Manager = GetLayersManager(Ref<IInterface>(Project));
  }

  void SetUp() override {
    Rights->Login = "ivanov";
    Rights->AllBudgets = false;
    Rights->Allowed.clear();
    Rights->Calls.clear();
    Project->Offer(IRightInfo::IID, Ref<IInterface>(Rights));
    Uglobalvars::SystemProperties()->Set("Платформа.ВключитьМногобюджетность", "1");
    Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", "0");
    Manager->RefreshCache();
  }

  //! The rows of a handed-out list by "IDExt"; checks the list is a detached, clean copy.
  static std::map<int, TBudgetRow> Rows(const Ref<ILayer>& list) {
    EXPECT_TRUE(list);
    std::map<int, TBudgetRow> rows;
    if (!list) return rows;
    TStaticSet& data = *list->GetData();
    EXPECT_FALSE(data.QueryManager());
    EXPECT_EQ(data.FieldByName("IDExt")->DisplayLabel(), "IDExt");
    for (data.First(); !data.Eof(); data.Next()) {
      EXPECT_EQ(data.UpdateStatus(), usUnmodified);
      rows[data.FieldByName("IDExt")->AsInteger()] = {
          data.FieldByName("ID")->AsInteger(), data.FieldByName("CURRENTBUDGET")->AsInteger(),
          data.FieldByName("NAME")->AsString()};
    }
    return rows;
  }

  static inline Ref<TQueryManager> Database;
  static inline Ref<TFakeRights> Rights;
  static inline Ref<TTestProject> Project;  //!< offers the fake rights unless withdrawn
  static inline TLayersManager* Manager = nullptr;
  static inline int LayerID = 0, Main = 0, Consolidated = 0, Second = 0, Third = 0, Fourth = 0;
};

TEST_F(LayersManagerBudgetsTest, NoListWhenMultiBudgetModeIsOff) {
  for (const char* value : {"", "0"}) {
    Uglobalvars::SystemProperties()->Set("Платформа.ВключитьМногобюджетность", value);
    EXPECT_FALSE(Manager->GetBudgetsList()) << "'" << value << "'";
  }
  EXPECT_TRUE(Rights->Calls.empty());
}

TEST_F(LayersManagerBudgetsTest, CodesTheCurrentAndConsolidatedBudgets) {
  // Current budget 0 is the reference book's current one; any other value names a budget.
  struct Case {
    std::string Current;
    int ExpectedCurrentRow;  // IDExt of the row marked current
  };
  for (const Case& c : {Case{"0", Main}, Case{"second", Second}}) {
    Manager->RefreshCache();
    Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет",
                                         c.Current == "0" ? "0" : std::to_string(Second));
    Rights->Login = "SYSDBA";
    const auto rows = Rows(Manager->GetBudgetsList());
    ASSERT_EQ(rows.size(), 5u) << c.Current;
    EXPECT_EQ(rows.at(Main).ID, 0);
    EXPECT_EQ(rows.at(Main).Name, "Основной");
    EXPECT_EQ(rows.at(Consolidated).ID, -1);
    for (int id : {Second, Third, Fourth}) EXPECT_EQ(rows.at(id).ID, id);
    for (const auto& [idExt, row] : rows)
      EXPECT_EQ(row.Current, idExt == c.ExpectedCurrentRow ? 1 : 0) << c.Current << " " << idExt;
  }
  EXPECT_TRUE(Rights->Calls.empty()) << "SYSDBA is never asked about rights";
}

TEST_F(LayersManagerBudgetsTest, UnknownCurrentBudgetKeepsTheBookMark) {
  Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", "-1");
  Rights->Login = "SYSDBA";
  const auto rows = Rows(Manager->GetBudgetsList());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.at(Main).Current, 1);
  EXPECT_EQ(rows.at(Second).Current, 0);
}

TEST_F(LayersManagerBudgetsTest, UsersSeeTheBudgetsTheyHaveRightsTo) {
  struct Case {
    std::string Login;
    bool AllBudgets;
    std::set<int64_t> Allowed;
    std::set<int> Expected;
    bool PerBudgetChecks;
  };
  const std::vector<Case> cases = {
      {"ivanov", false, {Main, Second}, {Main, Second}, true},
      // Every budget but one denied: neighbouring denied records must each be checked.
      {"ivanov", false, {Main}, {Main}, true},
      {"ivanov", false, {Fourth}, {Fourth}, true},
      {"ivanov", false, {}, {}, true},
      {"sysdba", false, {Third}, {Third}, true},
      {"ivanov", true, {}, {Main, Consolidated, Second, Third, Fourth}, false},
  };
  for (const Case& c : cases) {
    Manager->RefreshCache();
    Rights->Login = c.Login;
    Rights->AllBudgets = c.AllBudgets;
    Rights->Allowed = c.Allowed;
    Rights->Calls.clear();
    const auto rows = Rows(Manager->GetBudgetsList());
    std::set<int> seen;
    for (const auto& [idExt, row] : rows) seen.insert(idExt);
    EXPECT_EQ(seen, c.Expected) << c.Login << " " << c.Allowed.size();

    ASSERT_FALSE(Rights->Calls.empty());
    EXPECT_EQ(Rights->Calls.front(), std::make_tuple(4, true, int64_t(0), 13000000, 0));
    std::set<int64_t> asked;
    for (size_t i = 1; i < Rights->Calls.size(); ++i) {
      const auto& [kind, nullUser, object, objectKind, flags] = Rights->Calls[i];
      EXPECT_EQ(std::make_tuple(kind, nullUser, objectKind, flags),
                std::make_tuple(4, true, 13000000, 0));
      asked.insert(object);
    }
    if (c.PerBudgetChecks) {
      EXPECT_EQ(asked, (std::set<int64_t>{Main, Consolidated, Second, Third, Fourth}));
      EXPECT_EQ(Rights->Calls.size(), 6u);
    } else {
      EXPECT_EQ(Rights->Calls.size(), 1u);
    }
  }
}

TEST_F(LayersManagerBudgetsTest, WithoutRightsInformationRaises) {
  Project->Withdraw(IRightInfo::IID);
  try {
    Manager->GetBudgetsList();
    FAIL() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "GetBudgetsList.GetRightInfo: не могу получить интерфейс IRightInfo"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(LayersManagerBudgetsTest, ListIsReadOnceAndCopiesAreIndependent) {
  Rights->Allowed = {Main, Second, Third};
  const auto first = Rows(Manager->GetBudgetsList());
  const size_t calls = Rights->Calls.size();

  // A change to a handed-out copy stays in that copy.
  Ref<ILayer> copy = Manager->GetBudgetsList();
  TStaticSet& data = *copy->GetData();
  ASSERT_TRUE(data.Locate("IDExt", Variant(Second)));
  data.Delete();
  Rights->Allowed = {Main};
  EXPECT_EQ(Rows(Manager->GetBudgetsList()), first);
  EXPECT_EQ(Rights->Calls.size(), calls) << "rights are asked once per list";

  Manager->RefreshCache();
  EXPECT_EQ(Rows(Manager->GetBudgetsList()).size(), 1u);
}

TEST_F(LayersManagerBudgetsTest, SetCurrentBudgetMarksTheCachedList) {
  Rights->Login = "SYSDBA";
  // Before the list is built there is nothing to mark; the list then reads the property.
  Uprojectutils::SetCurrentBudget(Third, Third);
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджет"), std::to_string(Third));
  auto rows = Rows(Manager->GetBudgetsList());
  EXPECT_EQ(rows.at(Third).Current, 1);
  EXPECT_EQ(rows.at(Main).Current, 0);

  struct Case {
    int Chosen;     // the "ID" passed
    int MarkedRow;  // IDExt of the row marked afterwards, 0 for none
  };
  for (const Case& c :
       {Case{Second, Second}, Case{0, Main}, Case{-1, Consolidated}, Case{987654, 0}}) {
    Uprojectutils::SetCurrentBudget(c.Chosen, c.Chosen);
    rows = Rows(Manager->GetBudgetsList());
    for (const auto& [idExt, row] : rows)
      EXPECT_EQ(row.Current, idExt == c.MarkedRow ? 1 : 0) << c.Chosen << " " << idExt;
  }
}

}  // namespace
