// Facial-account rights over the demo metadata written into the test database (the rights of
// "petrov" and "sidorov", the budget lines of 1230005, 4567, 2000000 and none) and the system
// started as quillon starts it: the ranges and generalized accounts, the restriction of what a
// user reads, and the check of what he saves, in memory and against the stored rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "workflow/FacialAccRights.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/tests/DemoDatabase.h"

namespace {

using namespace Ufacialaccrights;

constexpr const char* kBudget = "Демо.Бюджет.Расходы";

// ---- Ranges, generalized accounts, conditions ---------------------------------------------------

TEST(FacialAccRangesTest, AnAccountCoversTheAccountsBelowItsLevel) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {1000000, 1999999}, {1230000, 1239999}, {120, 129},     {4567, 4567},
      {2000000, 2999999}, {1230010, 1230019}, {10000, 19999}, {7, 7}};
  for (const auto& [account, end] : cases) EXPECT_EQ(FacialAccRangeEnd(account), end) << account;
  EXPECT_TRUE(AccountAllowed({1230000, 4567}, 1239999));
  EXPECT_FALSE(AccountAllowed({1230000, 4567}, 1240000));
  EXPECT_FALSE(AccountAllowed({1230000, 4567}, 4568));
  EXPECT_TRUE(AccountAllowed({5, 0}, 99999999)) << "account 0 means every account";
}

TEST(FacialAccRangesTest, TheGeneralizedAccountFollowsTheAlgorithm) {
  struct TCase {
    const char* P;
    std::optional<int64_t> Managing;
    int64_t Expected;
  };
  const std::vector<TCase> cases = {
      {"1", std::nullopt, 3000000}, {"1", 0, 3000000},       {"1", 7000000, 3000000},
      {"2", std::nullopt, 3000045}, {"2", 0, 3000045},       {"2", 7000000, 7000000},
      {"", std::nullopt, 3000000},  {"x", 7000000, 3000000}, {"2", -5, 3000045}};
  for (const TCase& c : cases)
    EXPECT_EQ(GeneralizedAccount(c.P, 3000045, c.Managing), c.Expected)
        << "P=" << c.P << " managing " << (c.Managing ? std::to_string(*c.Managing) : "null");
}

//! A data set of string and integer columns filled with rows (a null Variant for null).
Ref<TStaticSet> Rows(const std::vector<std::pair<std::string, TFieldType>>& columns,
                     const std::vector<std::vector<Variant>>& rows) {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  for (const auto& [name, type] : columns)
    data->CreateField(name, type, type == ftString ? 100 : 0);
  data->Open();
  for (const auto& row : rows) {
    data->Append();
    for (size_t i = 0; i < row.size(); ++i)
      if (!row[i].IsClear()) data->Fields(static_cast<int>(i))->SetValue(row[i]);
    data->Post();
  }
  return data;
}

TEST(FacialAccRangesTest, TheMapsGroupTheRightsByLoginAndSkipRowsWithoutOne) {
  Ref<TStaticSet> rights = Rows({{"ЛогинПользователя", ftString}, {"ЛицевойСчет", ftLargeint}},
                                {{Variant("Petrov"), Variant(int64_t(1230000))},
                                 {Variant(""), Variant(int64_t(5000000))},
                                 {Variant("sidorov"), Variant(int64_t(3000045))},
                                 {Variant("petrov"), Variant(int64_t(4567))}});
  Ref<TStaticSet> layers = Rows({{"АлиасСлоя", ftString}}, {{Variant("Слой.Обобщённый")}});
  Ref<TStaticSet> accounts = Rows({{"ID", ftLargeint}, {"ЛСРаспорядителя", ftLargeint}},
                                  {{Variant(int64_t(3000045)), Variant(int64_t(7000000))},
                                   {Variant(int64_t(4567)), Variant()}});
  const TFacialAccMaps maps = BuildFacialAccMaps(rights.get(), layers.get(), accounts.get(), "2");
  EXPECT_EQ(maps.SkippedRows, 1);
  ASSERT_TRUE(maps.Users.count(Text::FoldCase("petrov")) &&
              maps.Users.count(Text::FoldCase("sidorov")))
      << maps.Users.size();
  ASSERT_TRUE(maps.General.count(3000045) && maps.General.count(4567) &&
              maps.General.count(1230000))
      << maps.General.size();
  EXPECT_EQ(maps.Users.at(Text::FoldCase("petrov")), (std::vector<int64_t>{1230000, 4567}));
  EXPECT_EQ(maps.Users.at(Text::FoldCase("sidorov")), (std::vector<int64_t>{3000045}));
  EXPECT_EQ(maps.Users.size(), 2u) << "the row without a login belongs to nobody";
  EXPECT_EQ(maps.General.at(3000045), 7000000);
  EXPECT_EQ(maps.General.at(4567), 4567);
  EXPECT_EQ(maps.General.at(1230000), 0) << "no handbook row: no generalized account";
  EXPECT_TRUE(maps.GeneralizedLayers.count(Text::FoldCase("Слой.Обобщённый")));
}

// ---- Over the demo ------------------------------------------------------------------------------

class FacialAccRightsTest : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    Uworkflowtests::WriteDemoOnce();
    TFaultyDatabaseFixture::SetUp();
  }
  void TearDown() override {
    // The next case (of any suite of the program) starts from the stored rights and nobody
    // signed in.
    SignOut();
    TFaultyDatabaseFixture::TearDown();
  }

  static Ref<IRefreshable> Provider() {
    return Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(kProviderName);
  }

  //! The user of the process from now on, as the host would name him.
  void SignIn(const std::string& login) {
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), login);
    rights->AddUser(login, UserId(login), login, {});
    Project()->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    if (Ref<IRefreshable> users = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
            Uusers::kUserAndGroupsManagerName))
      users->Refresh();
    Provider()->Refresh();
  }
  //! The host's account mapped to no user from now on, as a process started without signing in
  //! finds it.
  void SignOut() {
    auto rights =
        MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "unmapped-account");
    Project()->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    if (Ref<IRefreshable> users = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
            Uusers::kUserAndGroupsManagerName))
      users->Refresh();
    Provider()->Refresh();
  }
  int UserId(const std::string& login) {
    TSqlParams params;
    params.SetParam("L", Variant(login));
    Ref<TStaticSet> rows = Db()->OpenQuery(
        "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = "
        "'Платформа.Права.Пользователи' and d.STRFIELD00 = @L",
        params);
    if (!rows->Eof()) return rows->Fields(0)->AsInteger();
    return Builder->AddRow(LayerOf("Платформа.Права.Пользователи"),
                           {{"STRFIELD00", Variant(login)}, {"STRFIELD01", Variant(login)}});
  }
  int LayerOf(const std::string& alias) {
    TSqlParams params;
    params.SetParam("A", Variant(alias));
    return Db()
        ->OpenQuery("select ID from Layers where Alias = @A", params)
        ->Fields(0)
        ->AsInteger();
  }
  //! A rights row of a login; answers its ID.
  int Grant(const std::string& login, int64_t account) {
    return Builder->AddRow(LayerOf(kRightsAlias),
                           {{"STRFIELD00", Variant(login)}, {"INTFIELD00", Variant(account)}});
  }
  void Revoke(int row) {
    TSqlParams params;
    params.SetParam("I", Variant(row));
    Db()->ExecQuery("delete from LayerData where ID = @I", params);
  }
  //! A layer opened afresh, with context variables.
  Ref<TLayer> Open(const std::string& alias = kBudget,
                   const std::vector<std::pair<std::string, Variant>>& context = {}) {
    Ref<TLayer> layer =
        Ref<TLayer>(dynamic_cast<TLayer*>(Manager->CreateLayer(Variant(alias)).get()));
    Ref<TVariables> vars = MakeRef<TVariables>();
    for (const auto& [name, value] : context) vars->SetValue(name, value);
    layer->Open(Ref<IInterface>(Ref<IVariables>(vars)), false);
    return layer;
  }
  //! The accounts of the layer's rows, sorted ("-" for none).
  static std::multiset<std::string> Accounts(TLayer& layer) {
    std::multiset<std::string> accounts;
    TStaticSet& data = *layer.GetData();
    TField* field = data.FieldByName(kAccountField);
    for (data.First(); !data.Eof(); data.Next())
      accounts.insert(field->IsNull() ? "-" : field->AsString());
    return accounts;
  }
  //! The stored account of a row ("-" for none, "gone" when the row is not stored).
  std::string StoredAccount(const Variant& id) {
    TSqlParams params;
    params.SetParam("I", id);
    Ref<TStaticSet> rows =
        Db()->OpenQuery("select FacialAccCls from LayerData where ID = @I", params);
    if (rows->Eof()) return "gone";
    return rows->Fields(0)->IsNull() ? "-" : rows->Fields(0)->AsString();
  }
  static std::string Saved(TLayer& layer) {
    try {
      layer.Save(false);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  //! A budget line of an account (null: none); answers its ID.
  int Line(const Variant& account) {
    static int counter = 0;
    return Builder->AddRow(LayerOf(kBudget),
                           {{"STRFIELD00", Variant("Лицевая " + std::to_string(++counter))},
                            {"FacialAccCls", account}});
  }
};

TEST_F(FacialAccRightsTest, TheConditionListsTheRangesAndLetsRecordsWithoutAccountThrough) {
  // (The condition constructor is the running system's.)
  Ref<IDocCondition> condition = AccountsCondition({1230000, 4567});
  ASSERT_TRUE(condition);
  EXPECT_EQ(condition->GetFilterText(),
            "((FacialAccCls is null) or (FacialAccCls between 1230000 and 1239999)) or "
            "(FacialAccCls between 4567 and 4567)");
  // The values go to the database bound, never written into the statement.
  const TSQLCondition sql = condition->GetSQL(skInterBase);
  EXPECT_EQ(sql.Params.size(), 4u);
  EXPECT_EQ(sql.Text.find("1239999"), std::string::npos) << sql.Text;
  EXPECT_FALSE(AccountsCondition({1230000, 0, 4567})) << "account 0: no condition";
  EXPECT_EQ(AccountsCondition({})->GetFilterText(), "FacialAccCls is null");
}

std::multiset<std::string> Set(std::initializer_list<const char*> items) {
  return std::multiset<std::string>(items.begin(), items.end());
}

TEST_F(FacialAccRightsTest, EachUserReadsTheRowsOfHisAccountsAndThoseWithoutAccount) {
  const std::multiset<std::string> demo = Set({"1230005", "4567", "2000000", "-"});
  struct TCase {
    const char* Login;
    std::multiset<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"petrov", Set({"1230005", "4567", "-"})},
      {"sidorov", Set({"1230005", "-"})},
      {"tester", demo},  // no rights rows: not restricted
      {"SYSDBA", demo},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Login);
    SignIn(c.Login);
    Statements.clear();
    Ref<TLayer> layer = Open();
    // The accounts of the demo's lines that are seen (other cases add lines of their own).
    std::set<std::string> seen, expected(c.Expected.begin(), c.Expected.end());
    for (const std::string& a : Accounts(*layer))
      if (demo.count(a)) seen.insert(a);
    EXPECT_EQ(seen, expected);
    for (const std::string& sql : Statements)
      EXPECT_EQ(sql.find("1239999"), std::string::npos) << "the range is bound: " << sql;
  }
}

TEST_F(FacialAccRightsTest, AProcessWorkingAsNobodyIsNotRestricted) {
  // The system's own tools on an embedded database started without signing in: the account is
  // mapped to no user. They read every line and save any, and nobody is asked to be found.
  SignIn("sidorov");
  EXPECT_FALSE(Accounts(*Open()).count("2000000"));
  SignOut();
  Ref<TLayer> layer = Open();
  EXPECT_EQ(Accounts(*layer), Accounts(*Open(kBudget, {{kDisableVariable, Variant(1)}})));
  ASSERT_TRUE(layer->GetData()->Locate(kAccountField, Variant(2000000)));
  layer->GetData()->Edit();
  layer->GetData()->FieldByName("Наименование")->SetAsString("Без пользователя");
  layer->GetData()->Post();
  EXPECT_EQ(Saved(*layer), "");
  // A later sign-in is followed without a refresh of the service: "nobody" is not kept.
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "sidorov");
  rights->AddUser("sidorov", UserId("sidorov"), "sidorov", {});
  Project()->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
  EXPECT_FALSE(Accounts(*Open()).count("2000000"));
}

TEST_F(FacialAccRightsTest, AccountZeroTheRightsLayerAndTheDisableVariableRestrictNothing) {
  const int zero = Grant("nullacc", 0);
  const int other = Grant("nullacc", 4567);
  SignIn("nullacc");
  EXPECT_TRUE(Accounts(*Open()).count("2000000")) << "account 0 means every account";
  // Nor does the save check act: a line of any account is saved.
  Ref<TLayer> layer = Open();
  ASSERT_TRUE(layer->GetData()->Locate(kAccountField, Variant(2000000)));
  const Variant id = layer->GetData()->FieldByName("ID")->Value();
  layer->GetData()->Edit();
  layer->GetData()->FieldByName(kAccountField)->SetAsLargeInt(2000001);
  layer->GetData()->Post();
  EXPECT_EQ(Saved(*layer), "");
  EXPECT_EQ(StoredAccount(id), "2000001");
  TSqlParams params;
  params.SetParam("I", id);
  Db()->ExecQuery("update LayerData set FacialAccCls = 2000000 where ID = @I", params);
  Revoke(zero);
  Revoke(other);

  SignIn("sidorov");
  EXPECT_FALSE(Accounts(*Open()).count("2000000"));
  EXPECT_TRUE(Accounts(*Open(kBudget, {{kDisableVariable, Variant(1)}})).count("2000000"))
      << "switched off for this layer";
  EXPECT_FALSE(Accounts(*Open()).count("2000000")) << "and for this layer only";
  // The rights layer itself is never narrowed.
  Ref<TLayer> rights = Open(kRightsAlias);
  EXPECT_GE(rights->GetData()->RecordCount(), 3);
}

TEST_F(FacialAccRightsTest, ASaveOfAnotherAccountsRecordIsRefusedAndNothingIsWritten) {
  SignIn("sidorov");  // 1230000 .. 1239999
  const int foreign = Line(Variant(2000000));
  const int own = Line(Variant(1230007));
  const int open = Line(Variant::Null());
  const std::string refusal = "Вам не разрешена запись по лицевому счёту ";
  struct TCase {
    const char* Name;
    int Row;                                //!< the row changed; 0: a new row
    std::function<void(TStaticSet&)> Edit;  //!< on the row (or the appended one)
    std::string Refused;                    //!< the account the refusal names; "" for a save
  };
  auto setAccount = [](const Variant& account) {
    return [account](TStaticSet& data) {
      data.Edit();
      if (account.IsClear())
        data.FieldByName(kAccountField)->Clear();
      else
        data.FieldByName(kAccountField)->SetValue(account);
      data.Post();
    };
  };
  auto rename = [](TStaticSet& data) {
    data.Edit();
    data.FieldByName("Наименование")->SetAsString("Изменена");
    data.Post();
  };
  const std::vector<TCase> cases = {
      {"a foreign record edited", foreign, rename, "2000000"},
      {"a foreign record moved into the user's accounts", foreign, setAccount(Variant(1230001)),
       "2000000"},
      {"a foreign record given no account", foreign, setAccount(Variant::Null()), "2000000"},
      {"a foreign record deleted", foreign, [](TStaticSet& data) { data.Delete(); }, "2000000"},
      {"an own record moved to a foreign account", own, setAccount(Variant(2000000)), "2000000"},
      {"an own record given no account", own, setAccount(Variant::Null()), "1230007"},
      {"a new record of a foreign account", 0, setAccount(Variant(2000000)), "2000000"},
      {"an own record edited", own, rename, ""},
      {"a record without account moved into the user's accounts", open,
       setAccount(Variant(1230008)), ""},
      {"a new record without account", 0, setAccount(Variant::Null()), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every row is read, so that unchanged foreign rows sit in the saved data set.
    Ref<TLayer> layer = Open(kBudget, {{kDisableVariable, Variant(1)}});
    TStaticSet& data = *layer->GetData();
    if (c.Row) {
      ASSERT_TRUE(data.Locate("ID", Variant(c.Row)));
    } else {
      data.Append();
      data.FieldByName("Наименование")->SetAsString("Новая");
      data.Post();
    }
    const std::string before = c.Row ? StoredAccount(Variant(c.Row)) : "";
    c.Edit(data);
    const int position = data.RecNo();
    const std::string filter = data.Filter();
    const std::string error = Saved(*layer);
    if (c.Refused.empty()) {
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_NE(error.find(refusal + c.Refused + "!"), std::string::npos) << error;
    if (c.Row) EXPECT_EQ(StoredAccount(Variant(c.Row)), before) << "nothing is written";
    EXPECT_EQ(data.RecNo(), position) << "the position is as before";
    EXPECT_EQ(data.Filter(), filter);
    EXPECT_TRUE(data.UpdatesPending()) << "the change is kept for the user to mend";
  }
}

TEST_F(FacialAccRightsTest, ARecordChangedToAForeignAccountElsewhereIsCheckedAsStored) {
  // The user read the record while it was his; another workplace moved it to another account.
  SignIn("sidorov");
  const int row = Line(Variant(1230009));
  Ref<TLayer> layer = Open();
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(row)));
  TSqlParams params;
  params.SetParam("I", Variant(row));
  Db()->ExecQuery("update LayerData set FacialAccCls = 2000000 where ID = @I", params);
  layer->GetData()->Edit();
  layer->GetData()->FieldByName("Наименование")->SetAsString("Чужая теперь");
  layer->GetData()->Post();
  EXPECT_NE(Saved(*layer).find("Вам не разрешена запись по лицевому счёту 2000000!"),
            std::string::npos);
  EXPECT_EQ(StoredAccount(Variant(row)), "2000000");
}

TEST_F(FacialAccRightsTest, ARefreshedServiceIsFollowedByTheConditionAndTheSaveCheck) {
  SignIn("sidorov");
  const int row = Line(Variant(2000000));
  auto edit = [&] {
    Ref<TLayer> layer = Open(kBudget, {{kDisableVariable, Variant(1)}});
    EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(row)));
    layer->GetData()->Edit();
    layer->GetData()->FieldByName("Наименование")->SetAsString("Правка");
    layer->GetData()->Post();
    return Saved(*layer);
  };
  EXPECT_FALSE(Accounts(*Open()).count("2000000"));
  EXPECT_NE(edit(), "");
  const int granted = Grant("sidorov", 2000000);
  Provider()->Refresh();
  EXPECT_TRUE(Accounts(*Open()).count("2000000"));
  EXPECT_EQ(edit(), "");
  Revoke(granted);
  Provider()->Refresh();
  EXPECT_FALSE(Accounts(*Open()).count("2000000"));
  EXPECT_NE(edit(), "");
}

TEST_F(FacialAccRightsTest, ALayerWithGeneralizedAccountsAlsoShowsTheirRows) {
  // A layer of its own with rows of the user's account, of its generalized accounts by each
  // algorithm, of another account and of none.
  static const std::string alias = "Тест.ЛицевыеСчета.Обобщённые";
  static const int layerId = [&] {
    const int id = Builder->AddLayer(alias, alias);
    Builder->AddField(id, FieldSpec("Наименование", "STRFIELD00", 3, 2));
    for (const Variant& account : {Variant(903000005), Variant(903000700), Variant(904000001),
                                   Variant(905000000), Variant::Null()})
      Builder->AddRow(id, {{"FacialAccCls", account}});
    return id;
  }();
  (void)layerId;
  const int grant = Grant("obobshch", 903000005);
  // The handbook row of the account (its ID is the account code).
  TSqlParams insert;
  insert.SetParam("L", Variant(LayerOf(kAccountsAlias)));
  Db()->ExecQuery("insert into LayerData (ID, LayerRef) values (903000005, @L)", insert);
  auto setManaging = [&](const Variant& managing) {
    TSqlParams params;
    params.SetParam("M", managing);
    Db()->ExecQuery("update LayerData set INTFIELD00 = @M where ID = 903000005", params);
  };
  const int listed =
      Builder->AddRow(LayerOf(kGeneralizedLayersAlias), {{"STRFIELD00", Variant(alias)}});
  SignIn("obobshch");

  const std::multiset<std::string> own = Set({"903000005", "-"});
  struct TCase {
    const char* P;
    Variant Managing;
    std::multiset<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"1", Variant::Null(), Set({"903000005", "903000700", "-"})},
      {"1", Variant(904000000), Set({"903000005", "903000700", "-"})},
      {"2", Variant::Null(), own},
      {"2", Variant(0), own},
      {"2", Variant(904000000), Set({"903000005", "904000001", "-"})},
      {"3", Variant(904000000), Set({"903000005", "903000700", "-"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("P=") + c.P + " managing " +
                 (c.Managing.IsClear() ? "null" : c.Managing.AsString()));
    Uglobalvars::SystemProperties()->Set(kGeneralizedAlgorithmProperty, c.P);
    setManaging(c.Managing);
    Provider()->Refresh();
    EXPECT_EQ(Accounts(*Open(alias)), c.Expected);
  }
  // The save check does not take the generalized accounts: their rows stay unsaveable.
  Uglobalvars::SystemProperties()->Set(kGeneralizedAlgorithmProperty, "2");
  Provider()->Refresh();
  {
    Ref<TLayer> layer = Open(alias);
    ASSERT_TRUE(layer->GetData()->Locate(kAccountField, Variant(904000001)));
    layer->GetData()->Edit();
    layer->GetData()->FieldByName("Наименование")->SetAsString("Правка");
    layer->GetData()->Post();
    EXPECT_NE(Saved(*layer).find("по лицевому счёту 904000001!"), std::string::npos);
  }
  // A layer not listed shows the user's own rows only.
  TSqlParams params;
  params.SetParam("I", Variant(listed));
  Db()->ExecQuery("delete from LayerData where ID = @I", params);
  Provider()->Refresh();
  EXPECT_EQ(Accounts(*Open(alias)), own);

  Uglobalvars::SystemProperties()->Set(kGeneralizedAlgorithmProperty, "");
  Db()->ExecQuery("delete from LayerData where ID = 903000005");
  Revoke(grant);
}

}  // namespace

namespace {

TEST_F(FacialAccRightsTest, AJoinReachesOnlyTheLinesOfTheUsersAccounts) {
  // A layer referring to budget lines by "Цель": one line of petrov's account, one of another.
  const int own = Line(Variant(1230005));
  const int foreign = Line(Variant(2000000));
  TSqlParams named;
  named.SetParam("I", Variant(foreign));
  const std::string foreignName =
      Db()->OpenQuery("select STRFIELD00 from LayerData where ID = @I", named)
          ->Fields(0)
          ->AsString();
  static int counter = 0;
  const std::string referring = "Лицевые.Ссылки." + std::to_string(++counter);
  const int id = Builder->AddLayer(referring, "Слой " + referring);
  for (const char* name : {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion"})
    Builder->AddField(id, FieldSpec(name, name, 1, 0));
  Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 1));
  TFieldSpec reference = FieldSpec("Цель", "INTFIELD01", 13, 2);
  reference.ClsName = kBudget;
  Builder->AddField(id, reference);
  Builder->AddRow(id, {{"STRFIELD00", Variant("к-своя")}, {"INTFIELD01", Variant(own)}});
  Builder->AddRow(id, {{"STRFIELD00", Variant("к-чужая")}, {"INTFIELD01", Variant(foreign)}});
  ASSERT_NE(Manager->GetLayerIDByAlias(referring, true), -1);

  using TNames = std::set<std::string>;
  struct TCase {
    std::string Condition;
    TNames Petrov;  // the foreign line joins as absent: its fields read null
    TNames Tester;  // no rights rows: the join itself
  };
  const std::vector<TCase> cases = {
      {"Цель.FacialAccCls=2000000", {}, {"к-чужая"}},
      {"Цель.Наименование='" + foreignName + "'", {}, {"к-чужая"}},
      {"Цель.FacialAccCls>0", {"к-своя"}, {"к-своя", "к-чужая"}},
      {"Цель.FacialAccCls is null", {"к-чужая"}, {}},
  };
  for (const char* login : {"petrov", "tester"}) {
    SignIn(login);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(login) + ": " + c.Condition);
      Ref<TLayer> layer = Open(referring, {{"Condition", Variant(c.Condition)},
                                           {"$Filter.ОтключитьПостФильтрацию", Variant(1)}});
      TNames names;
      TStaticSet& data = *layer->GetData();
      for (data.First(); !data.Eof(); data.Next())
        names.insert(data.FieldByName("Name")->AsString());
      EXPECT_EQ(names, std::string(login) == "petrov" ? c.Petrov : c.Tester);
    }
  }
}

}  // namespace
