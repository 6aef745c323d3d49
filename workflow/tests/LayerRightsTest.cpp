// Rights on layers through the running layers manager over a test database: the row restriction
// the rights records give a user (as a condition, and as the rows a layer opens with), filters
// of rights records (bound, refused when they are no plain condition, the same rows in the select
// and in the per-record check), the layers' rights provider and its cache, the rights edit locks,
// and the condition, filter and report-panel controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LayerControllers.h"
#include "layer-controllers/testing/UsersAndRights.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ConditionController.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LayerRights.h"
#include "workflow/LayerRightsControllers.h"
#include "workflow/LayerRightsProvider.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/UserDef.h"

namespace {

// Wraps text in a Variant by way of std::string, so a plain literal can stand in a row list as a
// text value.
Variant S(const std::string& text) {
  return Variant(text);
}

// A database null, which is not the same as the empty Variant() that Restriction takes to mean "no
// condition given". In a rights record a null right denies, while a null filter makes the record
// speak of the whole layer.
const Variant kNull = Variant::Null();

//! One rights record: layer, holder (login or group), "Просмотр", "Изменение", "Фильтр".
struct TRightRow {
  // Alias of the protected layer. The table-driven test below writes "@" here and puts the real
  // alias in just before the row is stored.
  std::string Layer;
  std::string Holder;
  // For both rights 1 allows, 0 or null denies, and 2 leaves the record out of that right while
  // the holder still counts as known to the layer.
  Variant View;
  Variant Edit;
  // Condition text over the fields of the protected layer, such as "Код=2"; null means the right
  // covers the whole layer.
  Variant Filter;
};

//! The users, groups and the two rights layers of the program, declared once; the IDs of the
//! rights layers for rows added later.
struct TRightsSetup {
  // Row IDs by login. LogIn reads them with at(), so logging in as somebody not declared here
  // throws std::out_of_range.
  std::map<std::string, int> Users;
  // IDs of the two layers that hold rights records. They serve as LayerRef when AddRights inserts
  // a row and when a test changes a stored right by SQL.
  int UserRights = 0;
  int GroupRights = 0;
};

// The fixture calls this before each test, but the rows are written on the first call of the
// process only; later calls hand back the same static setup. The stored IDs are therefore reused
// from test to test, and the rows behind them have to outlive a single test.
TRightsSetup& DeclareUsers(TMetadataBuilder& b) {
  static TRightsSetup setup;
  static bool declared = false;
  if (declared) return setup;
  declared = true;
  const TUsersAndRightsLayers layers = DeclareUsersAndRightsLayers(b);
  for (const char* login : {"ivanov", "petrov", "sidorov", "kozlov"})
    setup.Users[login] = AddUser(b, layers, login);
  // Needed only while the memberships are written: rights records name a group by its title,
  // memberships by its row ID.
  std::map<std::string, int> groupIds;
  for (const char* name : {"Экономисты", "Юристы", "Аудиторы"})
    groupIds[name] = b.AddRow(layers.Groups, {{"STRFIELD00", S(name)}});
  // A membership joins two row IDs, the user in INTFIELD00 and the group in INTFIELD01, so both
  // rows must have been added before.
  auto member = [&](const char* login, const char* group) {
    b.AddRow(layers.Memberships, {{"INTFIELD00", Variant(setup.Users[login])},
                                  {"INTFIELD01", Variant(groupIds[group])}});
  };
  // The cases rest on this spread: a record for "Экономисты" reaches ivanov and kozlov, one for
  // "Юристы" or "Аудиторы" reaches kozlov alone, and petrov and sidorov belong to no group.
  member("ivanov", "Экономисты");
  member("kozlov", "Экономисты");
  member("kozlov", "Юристы");
  member("kozlov", "Аудиторы");
  setup.UserRights = layers.UserRights;
  setup.GroupRights = layers.GroupRights;
  // The rows above went in through the builder, so the system layers are read again here;
  // otherwise users, groups and memberships loaded earlier could be used without them.
  Uentitymanager::ReloadSystemLayers({Uuserdefs::kUsersAlias, Uuserdefs::kGroupsAlias,
                                      Uuserdefs::kMembershipsAlias, Ulayerrights::kUserRightsAlias,
                                      Ulayerrights::kGroupRightsAlias});
  return setup;
}

// Base of the rights tests: one set of users and groups for the whole process, and a data layer of
// its own for each scenario. Rights records stay in the database after a test, so a test must take
// its aliases from Alias or AddDataLayer; a reused alias would also collect the records of earlier
// cases. Changing the user goes through LogIn and adding records through AddRights, because both
// drop the cached rights afterwards.
class LayerRightsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    // Comes first because Builder, Manager and Database, used in the lines below, belong to the
    // base fixture.
    TLayersManagerFixture::SetUp();
    Setup = &DeclareUsers(*Builder);
    // The rights layers exist from now on: the manager reads the aliases of layers again.
    for (const char* alias : {Ulayerrights::kUserRightsAlias, Ulayerrights::kGroupRightsAlias})
      ASSERT_NE(Manager->GetLayerIDByAlias(alias, true), -1);
    // Offer, which replaces a service of the project, is reached through the test class, so the
    // project is cast down to it; the pointer does not own the project.
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(Project, nullptr);
    // New records take their IDs from the database.
    Project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    // The registered singleton and not a new object, so that a cache reset made by a test also
    // reaches the controllers and layers that ask the same service.
    Rights = Uglobalvars::ObjectFactory()->GetSingletonAs<TRightSystemInfoManager>(
        Urightsystem::kRightSystemInfoManagerName);
    ASSERT_TRUE(Rights);
    // Stands last because LogIn needs Setup, Project and Rights. Every test thus begins as ivanov
    // unless it logs in somebody else.
    LogIn("ivanov");
  }

  //! The current user becomes `login`.
  void LogIn(const std::string& login) {
    // A new right info naming one user is offered in place of the former one, with the user's row
    // ID from the setup.
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), login);
    rights->AddUser(login, Setup->Users.at(login), login, {});
    Project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    // Without the reset, answers worked out for the previous user or from older records could
    // still be given to the new one.
    Rights->ResetCache();
  }

  //! Adds rights records (a holder is a group when it starts with a capital Cyrillic letter
  //! of a group name) and has them read again.
  void AddRights(const std::vector<TRightRow>& rows, bool groups = false) {
    // The flag alone decides which rights layer receives the rows, the holder's name does not.
    // Rows for a user and for a group therefore need two calls.
    for (const TRightRow& r : rows)
      Builder->AddRow(groups ? Setup->GroupRights : Setup->UserRights, {{"STRFIELD00", S(r.Layer)},
                                                                        {"STRFIELD01", S(r.Holder)},
                                                                        {"INTFIELD00", r.View},
                                                                        {"INTFIELD01", r.Edit},
                                                                        {"STRFIELD02", r.Filter}});
    // One reset after all rows is enough, since nothing asks for rights in between.
    Rights->ResetCache();
  }

  //! A unique alias.
  static std::string Alias(const std::string& stem) {
    // Static, so the number keeps growing over all tests of the process and two layers with the
    // same stem still get different aliases.
    static int counter = 0;
    return "Права." + stem + "." + std::to_string(++counter);
  }

  //! A data layer with "Name" (text) and "Код" (integer) and rows of names with codes 1, 2, ...
  std::string AddDataLayer(const std::vector<std::string>& names) {
    // The layer gets the five service fields and two data fields. It has no rights records yet, so
    // until AddRights is called for its alias it is unprotected.
    const std::string alias = Alias("Данные");
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    for (const char* name : {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion"})
      Builder->AddField(id, FieldSpec(name, name, 1, 0));
    Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 1));
    Builder->AddField(id, FieldSpec("Код", "INTFIELD00", 1, 2));
    // Kept for tests that read or change LayerData directly, where rows are found by the layer's
    // ID and not by its alias.
    LayerIds[alias] = id;
    int code = 0;
    // Codes follow the order of the names: {"а", "б", "в"} is stored with 1, 2 and 3, so a filter
    // "Код=2" means "б". The expected results of the tests are worked out from this.
    for (const std::string& name : names)
      Builder->AddRow(id, {{"STRFIELD00", S(name)}, {"INTFIELD00", Variant(++code)}});
    return alias;
  }

  //! A working layer of the alias opened with a context (nil: none).
  Ref<TLayer> Open(const std::string& alias, const Ref<IVariables>& context = nullptr) {
    // CreateLayer answers the interface, while the tests need the working class for GetData and
    // Save. The rights of the current user take effect in Open, so LogIn has to come before; an
    // unusable rights filter makes Open raise.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias), 0);
    Ref<TLayer> working(dynamic_cast<TLayer*>(layer.get()));
    working->Open(Ref<IInterface>(context));
    return working;
  }

  //! The restriction of the alias for a login and right kind, as condition text ("" for none).
  static std::string Restriction(const std::string& alias, const std::string& login,
                                 const std::string& kind = "Просмотр",
                                 const Variant& existing = Variant()) {
    // GenerateRestrictionsByRights answers by changing the parameter set. "Condition" is put in
    // beforehand only when a condition was given, so that its presence afterwards shows whether
    // the rights added something.
    Ref<IParamValues> params = TParamValues::Create({});
    if (!existing.IsEmpty()) params->Set_Value("Condition", existing);
    Ulayerrights::GenerateRestrictionsByRights(params, alias, login, kind);
    if (!params->Exists("Condition")) return "";
    // Three outcomes are kept apart: no parameter gives "", a condition gives its text, and a
    // value of some other kind gives a marker that no expected text equals.
    Ref<IDocCondition> condition =
        Supports<IDocCondition>(params->Get_Value("Condition").AsInterface());
    return condition ? condition->GetFilterText() : "<not a condition>";
  }

  // Sends the expected text through the same parser and printer as the real condition, so the
  // comparisons do not depend on how brackets and spaces are printed.
  static std::string FilterText(const std::string& text) {
    return Uconditions::ParseCondition(text)->GetFilterText();
  }

  // Points at the static setup of DeclareUsers, which outlives the fixture.
  TRightsSetup* Setup = nullptr;
  // Filled by AddDataLayer only. Layers that a test builds by hand are absent, and at() would
  // throw for them.
  std::map<std::string, int> LayerIds;
  TTestProject* Project = nullptr;
  // Reference to the registered service; the registration test takes it again after putting the
  // service back.
  Ref<TRightSystemInfoManager> Rights;
};

// ---- The restriction of rights records ---------------------------------------------------

TEST_F(LayerRightsTest, RightsRecordsBecomeTheRestrictionOfTheUser) {
  // One scenario: the records of users and of groups, the right asked for and the condition that
  // must come out. Login has a default, so a case names it only when it does not ask for ivanov.
  struct TCase {
    const char* Label;
    std::vector<TRightRow> UserRows;
    std::vector<TRightRow> GroupRows;
    // Name of the right, which selects the column read from the records: "Просмотр" reads View and
    // "Изменение" reads Edit. A name without a column counts as a denial, as the last case shows.
    std::string Kind;
    std::string Expected;  // filter text, "" for no condition
    std::string Login = "ivanov";
  };
  // "@" in a row's layer stands for the case's own alias.
  const std::vector<TCase> cases = {
      {"no record: the layer is not protected", {}, {}, "Просмотр", ""},
      {"user allows A, group denies B",
       {{"@", "ivanov", 1, 1, S("Код=1")}},
       {{"@", "Экономисты", 0, 0, S("Код=2")}},
       "Просмотр",
       FilterText("(not(Код=2)) and (Код=1)")},
      {"null right without filter denies everything",
       {{"@", "ivanov", kNull, 1, kNull}, {"@", "ivanov", 1, 1, S("Код=1")}},
       {},
       "Просмотр",
       FilterText("1=0")},
      {"a filter met twice counts once, with the first verdict",
       {{"@", "ivanov", 1, 1, S("Код=3")}},
       {{"@", "Экономисты", 0, 0, S("Код=3")}},
       "Просмотр",
       FilterText("Код=3")},
      {"2 leaves a record out",
       {{"@", "ivanov", 2, 1, S("Код=1")}, {"@", "ivanov", 1, 1, S("Код=2")}},
       {},
       "Просмотр",
       FilterText("Код=2")},
      {"the right kind chooses the column",
       {{"@", "ivanov", 1, 0, S("Код=2")}},
       {},
       "Изменение",
       FilterText("not(Код=2)")},
      {"records of others do not count: a user no record speaks of is denied",
       {{"@", "petrov", 1, 1, kNull}},
       {{"@", "Юристы", 1, 1, kNull}},
       "Просмотр",
       FilterText("1=0")},
      {"a record that leaves the kind out still makes the user known",
       {{"@", "ivanov", 2, 1, kNull}},
       {},
       "Просмотр",
       ""},
      {"a login that is no user is denied everything",
       {{"@", "nobody", 1, 1, kNull}},
       {},
       "Просмотр",
       FilterText("1=0"),
       "nobody"},
      {"an allowing record without filter adds nothing",
       {{"@", "ivanov", 1, 1, kNull}},
       {},
       "Просмотр",
       ""},
      {"a record lacking the right's column denies",
       {{"@", "ivanov", 1, 1, kNull}},
       {},
       "Прикрепление",
       FilterText("1=0")},
  };
  // How records combine, on the second case: the user's record (1, "Код=1") allows and gives
  // "Код=1", the group's record (0, "Код=2") denies and gives "not(Код=2)", and the denial is
  // joined to the permission by "and". Of rows coded 1, 2 and 3 only the first would remain.
  for (const TCase& c : cases) {
    // A new layer for each case, because records of earlier cases stay stored and would otherwise
    // join in.
    const std::string alias = AddDataLayer({"а"});
    // Takes the rows by value, so the constant table keeps its "@" while the copy gets the alias.
    auto own = [&](std::vector<TRightRow> rows) {
      for (TRightRow& r : rows) r.Layer = alias;
      return rows;
    };
    AddRights(own(c.UserRows));
    AddRights(own(c.GroupRows), true);
    EXPECT_EQ(Restriction(alias, c.Login, c.Kind), c.Expected) << c.Label;
  }
}

// A restriction must narrow a condition that is already there, never replace it. The second half
// reaches the same code through the registered controller, which takes either host variables or a
// plain parameter set as its target.
TEST_F(LayerRightsTest, TheRestrictionJoinsTheConditionThereAndTheControllerServesItsKinds) {
  const std::string alias = AddDataLayer({"а"});
  AddRights({{alias, "ivanov", 1, 1, S("Код=1")}});
  EXPECT_EQ(Restriction(alias, "ivanov", "Просмотр", S("Name='а'")),
            FilterText("(Name='а') and (Код=1)"));

  Ref<IController> controller =
      Ucontrollersitf::CreateController(TGenerateRightParams::RegisteredName);
  // Host variables receive "Condition".
  Ref<IVariables> vars(MakeRef<TVariables>());
  // The right kind is left empty here. The record has 1 in both columns, so "Код=1" is the right
  // answer whichever of them is read.
  controller->Perform(TParamValues::Create(
      {{"Параметры", Variant(vars)}, {"АлиасСлоя", S(alias)}, {"ТипПрав", S("")}}));
  ASSERT_TRUE(vars->Exists("Condition"));
  // The target object itself was changed: the condition is found in the variables passed in, not
  // in a result parameter.
  EXPECT_EQ(Supports<IDocCondition>(vars->GetValue("Condition").AsInterface())->GetFilterText(),
            FilterText("Код=1"));
  // "Удаление" is not served: nothing is added.
  Ref<IParamValues> set = TParamValues::Create({});
  controller->Perform(TParamValues::Create(
      {{"Параметры", Variant(set)}, {"АлиасСлоя", S(alias)}, {"ТипПрав", S("Удаление")}}));
  EXPECT_FALSE(set->Exists("Condition"));
  // Without "Параметры" there is nowhere to put the restriction, and the controller raises instead
  // of returning as if nothing had to be restricted.
  EXPECT_THROW(controller->Perform(TParamValues::Create({{"АлиасСлоя", S(alias)}})),
               EParamNotFoundException);
}

// A filter that cannot be understood must not be dropped, since the user would then see more rows
// than intended. The four texts are a subselect, a second statement, an unknown field and broken
// syntax; each has to make the open itself fail.
TEST_F(LayerRightsTest, FiltersThatAreNoPlainConditionStopTheRestrictionNamingTheRecord) {
  for (const char* filter : {"Код in (select ID from LayerData)", "Код=1; delete from LayerData",
                             "Нет=1", "Код = = 1"}) {
    const std::string alias = AddDataLayer({"а"});
    AddRights({{alias, "ivanov", 1, 1, S(filter)}});
    try {
      Open(alias);
      ADD_FAILURE() << filter << ": opened";
    } catch (const EBaseException& e) {
      // The message has to carry the alias of the rights layer, so that an administrator knows
      // where the unusable record is kept.
      EXPECT_NE(std::string(e.what()).find(Ulayerrights::kUserRightsAlias), std::string::npos)
          << filter << ": " << e.what();
    }
  }
}

// ---- The rows a restricted user sees -----------------------------------------------------

TEST_F(LayerRightsTest, ARestrictedUserOpensOnlyPermittedRowsWhateverTheContextSays) {
  // Codes are 1 to 4. "Код<=2" leaves "а" and "б", and the denial of the group takes "б" away, so
  // "а" is the one row expected.
  const std::string alias = AddDataLayer({"а", "б", "в", "г"});
  AddRights({{alias, "ivanov", 1, 1, S("Код<=2")}});
  AddRights({{alias, "Экономисты", 0, 0, S("Name='б'")}}, true);
  EXPECT_EQ(SortedNames(*Open(alias)), (std::vector<std::string>{"а"}));

  Ref<IVariables> context(MakeRef<TVariables>());
  // The widest condition a caller can give, together with the switch that turns his post-filtering
  // off. Neither may add a row, because the rights are joined to the condition and do not depend
  // on that switch.
  context->SetValue("Condition", S("1=1"));
  context->SetValue("$Filter.ОтключитьПостФильтрацию", 1);
  EXPECT_EQ(SortedNames(*Open(alias, context)), (std::vector<std::string>{"а"}));

  // A record denying his group without filter keeps everything from kozlov; sidorov, whom no
  // record speaks of, sees nothing either.
  AddRights({{alias, "Аудиторы", 0, 0, kNull}}, true);
  // LogIn resets the cache, so the record just added for "Аудиторы" counts at once. kozlov is also
  // in "Экономисты", but a denial without a filter outweighs whatever else applies to him.
  LogIn("kozlov");
  EXPECT_TRUE(SortedNames(*Open(alias)).empty());
  LogIn("sidorov");
  EXPECT_TRUE(SortedNames(*Open(alias)).empty());
  // An unprotected layer opens for everyone.
  const std::string open = AddDataLayer({"x", "y"});
  EXPECT_EQ(SortedNames(*Open(open)), (std::vector<std::string>{"x", "y"}));
}

// A layer without rights of its own refers to a protected one. Conditions on the dotted name could
// reveal a hidden target by the rows they select, so a target the user may not see has to act as
// if the reference led nowhere. The same conditions run for petrov, from whom one target is
// hidden, and for kozlov, who sees them all.
TEST_F(LayerRightsTest, AConditionThroughAReferenceSelectsNoRowByAHiddenRowsValues) {
  // The targets: petrov may see those not coded 2 ("секрет-б"); kozlov sees them all.
  const std::string targets = AddDataLayer({"секрет-а", "секрет-б", "открыто"});
  AddRights({{targets, "petrov", 1, 1, S("not(Код=2)")}, {targets, "kozlov", 1, 1, kNull}});
  std::map<std::string, Variant> targetId;
  {
    // References store the row ID of the target, and AddDataLayer does not return those IDs, so
    // they are read back from the table by name.
    TSqlParams p;
    p.SetParam("l", LayerIds.at(targets));
    Ref<TStaticSet> rows =
        Database->OpenQuery("select ID, STRFIELD00 from LayerData where LayerRef = @l", p);
    for (rows->First(); !rows->Eof(); rows->Next())
      targetId[rows->Fields(1)->AsString()] = rows->Fields(0)->Value();
  }
  // The referring layer has no rights of its own: each row names one target by "Цель", or none.
  const std::string referring = Alias("Ссылки");
  const int id = Builder->AddLayer(referring, "Слой " + referring);
  for (const char* name : {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion"})
    Builder->AddField(id, FieldSpec(name, name, 1, 0));
  Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 1));
  // ClsName names the layer whose rows the field refers to; it is what lets a condition be written
  // as "Цель.Name".
  TFieldSpec reference = FieldSpec("Цель", "INTFIELD01", 13, 2);
  reference.ClsName = targets;
  Builder->AddField(id, reference);
  for (const auto& [name, target] :
       std::vector<std::pair<std::string, Variant>>{{"к-а", targetId.at("секрет-а")},
                                                    {"к-б", targetId.at("секрет-б")},
                                                    {"к-открыто", targetId.at("открыто")},
                                                    {"к-нет", kNull}})
    Builder->AddRow(id, {{"STRFIELD00", S(name)}, {"INTFIELD01", target}});
  using TNames = std::vector<std::string>;
  // One condition with the referring rows each of the two users must get.
  struct TCase {
    const char* Condition;
    TNames Petrov;  // the hidden target joins as absent: its fields read null
    TNames Kozlov;  // every target visible: the join itself
  };
  // For petrov the fields of "секрет-б" read null, and the results follow SQL's rules for null.
  // "Цель.Код>=2" compares 1, null, 3 and null, which leaves "к-открыто".
  // "not(Цель.Name='секрет-б')" is neither true nor false for a null name, so "к-б" and "к-нет"
  // both stay out. "Цель.Name is null" finds "к-б" beside "к-нет", so a hidden target looks the
  // same as none.
  const std::vector<TCase> cases = {
      {"Цель.Name='секрет-б'", {}, {"к-б"}},
      {"Цель.Name like 'секрет%'", {"к-а"}, {"к-а", "к-б"}},
      {"Цель.Name like 'секрет-б%'", {}, {"к-б"}},
      {"Цель.Name in ('секрет-а','секрет-б')", {"к-а"}, {"к-а", "к-б"}},
      {"Цель.Код=2", {}, {"к-б"}},
      {"Цель.Код>=2", {"к-открыто"}, {"к-б", "к-открыто"}},
      {"Цель.Name='открыто' or Цель.Name='секрет-б'", {"к-открыто"}, {"к-б", "к-открыто"}},
      {"not(Цель.Name='секрет-б')", {"к-а", "к-открыто"}, {"к-а", "к-открыто"}},
      {"Цель.Name is null", {"к-б", "к-нет"}, {"к-нет"}},
  };
  for (const char* login : {"petrov", "kozlov"}) {
    LogIn(login);
    for (const TCase& c : cases) {
      Ref<IVariables> context(MakeRef<TVariables>());
      context->SetValue("Condition", S(c.Condition));
      // With post-filtering off, the rows come from the select itself, so a leak in the join could
      // not be covered up by a later filter over the loaded data.
      context->SetValue("$Filter.ОтключитьПостФильтрацию", 1);
      TNames expected = std::string(login) == "petrov" ? c.Petrov : c.Kozlov;
      // SortedNames gives its names sorted, so the expected lists are sorted the same way and the
      // table may list them in any order.
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(SortedNames(*Open(referring, context)), expected) << login << ": " << c.Condition;
    }
  }
  // No order through the reference: the open's select reads only the referring layer's own
  // columns, without an order clause, and its data set is ordered by its own fields alone, so
  // an order on the dotted name is refused and no value of the hidden target is there to sort.
  LogIn("petrov");
  {
    Ref<TLayer> layer = Open(referring);
    TStaticSet& data = *layer->GetData();
    // All four referring rows are there, including the one with the hidden target: the rights of
    // the target limit what is read through the reference, not the rows of this layer.
    ASSERT_EQ(data.RecordCount(), 4);
    // Both the plain name and the form with a leading minus have to be refused.
    EXPECT_THROW(data.SetIndexFieldNames("Цель.Name"), EDataSetError);
    EXPECT_THROW(data.SetIndexFieldNames("-Цель.Name"), EDataSetError);
    for (data.First(); !data.Eof(); data.Next())
      for (int i = 0; i < data.FieldCount(); ++i)
        EXPECT_EQ(data.Fields(i)->AsString().find("секрет"), std::string::npos)
            << data.Fields(i)->FieldName() << " of " << data.FieldByName("Name")->AsString();
  }
  // Whom no record speaks of reaches no target at all.
  LogIn("sidorov");
  Ref<IVariables> context(MakeRef<TVariables>());
  // "like '%'" holds for any name that is not null, so an empty result shows that no target at all
  // was joined for sidorov.
  context->SetValue("Condition", S("Цель.Name like '%'"));
  context->SetValue("$Filter.ОтключитьПостФильтрацию", 1);
  EXPECT_TRUE(SortedNames(*Open(referring, context)).empty());
}

// The user changes between reading and filtering, which separates the two steps: three rows are
// loaded under petrov's full rights, then the post-filter runs for ivanov. The caller's switch may
// turn off the caller's own restrictions but not those of the rights.
TEST_F(LayerRightsTest, ThePostFilterKeepsTheRightsRestrictionWhenSwitchedOff) {
  const std::string alias = AddDataLayer({"а", "б", "в"});
  AddRights({{alias, "ivanov", 1, 1, S("Код<>2")}, {alias, "petrov", 1, 1, kNull}});
  // Rows read for petrov, then filtered after a calculation for ivanov with the caller's
  // restrictions switched off: the rights still remove what ivanov may not see.
  LogIn("petrov");
  Ref<IVariables> context(MakeRef<TVariables>());
  context->SetValue("$Filter.ОтключитьПостФильтрацию", 1);
  context->SetValue("Condition", S("1=1"));
  Ref<TLayer> layer = Open(alias, context);
  ASSERT_EQ(layer->GetData()->RecordCount(), 3);
  // The layer stays open and keeps petrov's rows; the user changes for the filter step alone.
  LogIn("ivanov");
  Ucontrollersitf::CreateController(
      "Платформа.Слои.ФормированиеДанных.ПрименитьФильтрПоОграничениям")
      ->Perform(TParamValues::Create({{"Layer", Variant(Ref<ILayer>(layer))}}));
  // Codes 1 and 3 satisfy "Код<>2", so "б" is the row removed.
  EXPECT_EQ(SortedNames(*layer), (std::vector<std::string>{"а", "в"}));
}

// The second record of ivanov has 2 for viewing and 0 for changing, so it takes no part in what he
// sees and turns into "not(Код=2)" for what he saves. Each refused case is tried on a newly opened
// layer, and the table is read afterwards to show that nothing was written.
TEST_F(LayerRightsTest, ASaveWritesOnlyRowsTheUserMaySeeAndChange) {
  const std::string alias = AddDataLayer({"а", "б", "в"});
  // ivanov sees every row but changes only those with Код<>2; sidorov may not change anything.
  AddRights({{alias, "ivanov", 1, 1, kNull},
             {alias, "ivanov", 2, 0, S("Код=2")},
             {alias, "sidorov", 1, 0, kNull}});
  // Reads the table directly and not through a layer, so the result owes nothing to the rights or
  // to changes held in memory.
  auto stored = [&] {
    TSqlParams p;
    p.SetParam("l", LayerIds.at(alias));
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select STRFIELD00 from LayerData where LayerRef = @l order by INTFIELD00, ID", p);
    std::vector<std::string> names;
    for (rows->First(); !rows->Eof(); rows->Next()) names.push_back(rows->Fields(0)->AsString());
    return names;
  };
  // Gives the message of the refusal, or an empty string when the save went through.
  auto save = [](TLayer& layer) {
    try {
      layer.Save();
      return std::string();
    } catch (const EBaseException& e) {
      return e.Message();
    }
  };
  const std::vector<std::string> before = {"а", "б", "в"};
  struct TCase {
    const char* What;
    const char* Login;
    std::function<void(TStaticSet&)> Change;
    bool Allowed;
  };
  // The cases differ in which state of the row breaks the rule. Moving "а" from code 1 to 2 starts
  // from a permitted row and ends in a forbidden one, so the new values must be checked. Editing
  // or deleting "б" fails on the row as it was. An insert has new values only.
  const std::vector<TCase> cases = {
      {"an edit of a forbidden row", "ivanov",
       [](TStaticSet& d) {
         d.Locate("Name", S("б"));
         d.Edit();
         d.FieldByName("Name")->SetAsString("x");
         d.Post();
       },
       false},
      {"an edit that moves a row into the forbidden ones", "ivanov",
       [](TStaticSet& d) {
         d.Locate("Name", S("а"));
         d.Edit();
         d.FieldByName("Код")->SetAsInteger(2);
         d.Post();
       },
       false},
      {"an insert of a forbidden row", "ivanov",
       [](TStaticSet& d) {
         d.Append();
         d.FieldByName("Name")->SetAsString("г");
         d.FieldByName("Код")->SetAsInteger(2);
         d.Post();
       },
       false},
      {"a delete of a forbidden row", "ivanov",
       [](TStaticSet& d) {
         d.Locate("Name", S("б"));
         d.Delete();
       },
       false},
      {"any edit without the right to change", "sidorov",
       [](TStaticSet& d) {
         d.Locate("Name", S("а"));
         d.Edit();
         d.FieldByName("Name")->SetAsString("x");
         d.Post();
       },
       false},
  };
  for (const TCase& c : cases) {
    LogIn(c.Login);
    Ref<TLayer> layer = Open(alias);
    // Both users see all three rows. A refusal below therefore comes from the right to change and
    // not from a row missing in the data set.
    ASSERT_EQ(layer->GetData()->RecordCount(), 3) << c.What;
    c.Change(*layer->GetData());
    const std::string message = save(*layer);
    EXPECT_NE(message.find("по праву \"Изменение\""), std::string::npos)
        << c.What << ": " << message;
    EXPECT_NE(message.find(alias), std::string::npos) << c.What;
    EXPECT_EQ(stored(), before) << c.What;
  }
  // A permitted edit goes through.
  LogIn("ivanov");
  // The same user and the same records as in the refused cases: "в" has code 3, so the edit must
  // pass and be stored.
  Ref<TLayer> layer = Open(alias);
  layer->GetData()->Locate("Name", S("в"));
  layer->GetData()->Edit();
  layer->GetData()->FieldByName("Name")->SetAsString("г");
  layer->GetData()->Post();
  EXPECT_EQ(save(*layer), "");
  EXPECT_EQ(stored(), (std::vector<std::string>{"а", "б", "г"}));
}

// The value contains a quote and text that looks like a condition. In the filter its quotes are
// doubled; after parsing it must equal the stored name exactly, and it must travel as a parameter
// and not as part of the statement.
TEST_F(LayerRightsTest, AFilterValueIsBoundAndSelectsByThatValueOnly) {
  const std::string value = "б' or 1=1 or Name='\"";
  const std::string alias = AddDataLayer({"а", value, "в"});
  AddRights({{alias, "ivanov", 1, 1, S("Name='б'' or 1=1 or Name=''\"'")}});
  // Collects the statements of this one open through the manager's own connection.
  std::vector<std::string> statements;
  Ref<TQueryManager> database = Manager->GetQueryManager();
  ASSERT_TRUE(database);
  database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  const std::vector<std::string> names = SortedNames(*Open(alias));
  // The log is taken off before the test ends because the callback refers to the local vector.
  database->SetStatementLog(nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{value}));
  // Guards the loop below, which would pass without checking anything if no statement had been
  // logged.
  ASSERT_FALSE(statements.empty());
  for (const std::string& sql : statements) EXPECT_EQ(sql.find("or 1=1"), std::string::npos) << sql;
}

// One filter is evaluated in two places, by the database when a layer opens and in memory when
// rights are asked for a single record. If they disagreed, for instance on null or on "like", a
// user could see a row he is then refused, or the reverse.
TEST_F(LayerRightsTest, AFilterSelectsTheSameRowsInTheSelectAndInThePerRecordCheck) {
  const std::vector<std::string> filters = {
      "Код=2",        "Код<>2",          "Код in (1,3)",    "Код between 2 and 3",
      "Name='б'",     "Name like 'в%'",  "not(Код>2)",      "Код>1 and Name<>'г'",
      "Name is null", "Код is not null", "upper(Name)='Б'", "Код>=3 or Name='а'",
  };
  const std::vector<std::string> rows = {"а", "б", "в", "г"};
  Ref<IRightSystemInfoManager> service(Rights);
  for (const std::string& filter : filters) {
    const std::string alias = AddDataLayer(rows);
    AddRights({{alias, "ivanov", 1, 1, S(filter)}});
    const std::vector<std::string> selected = SortedNames(*Open(alias));
    // The same layer as another user sees all of it; the check asks for ivanov row by row.
    AddRights({{alias, "petrov", 1, 1, kNull}});
    // ivanov's own layer would hold just the rows already selected for him. petrov loads all four,
    // so the check can also say no.
    LogIn("petrov");
    Ref<TLayer> all = Open(alias);
    ASSERT_EQ(all->GetData()->RecordCount(), 4) << filter;
    std::vector<std::string> checked;
    // CheckRights judges the record the data set stands on, so the cursor itself moves through the
    // rows between the calls.
    for (all->GetData()->First(); !all->GetData()->Eof(); all->GetData()->Next())
      if (service->CheckRights("Слой", Ref<IInterface>(Ref<ILayer>(all)), "ivanov", "Просмотр"))
        checked.push_back(all->GetData()->FieldByName("Name")->AsString());
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(selected, checked) << filter;
    // The next round opens its layer for the restricted user first, so ivanov has to be the
    // current user again.
    LogIn("ivanov");
  }
}

// ---- The provider and the edit locks ------------------------------------------------------

TEST_F(LayerRightsTest, TheProviderReadsALayersRightsOnceUntilTheServiceResetsIt) {
  const std::string alias = AddDataLayer({"а", "б"});
  AddRights({{alias, "ivanov", 1, 1, kNull}});
  Ref<TLayer> layer = Open(alias);
  Ref<IInterface> object = Ref<ILayer>(layer);
  // The provider registered by the start-up answers for "Слой".
  EXPECT_TRUE(Rights->CheckRights("Слой", object, "ivanov", "Изменение"));
  EXPECT_TRUE(Rights->CheckRights("Слой", object, "ivanov", "Изменение"));
  // A change of the rights rows is not seen until the service resets its providers.
  Database->ExecQuery("update LayerData set INTFIELD01 = 0 where STRFIELD00 = '" + alias +
                      "' and LayerRef = " + std::to_string(Setup->UserRights));
  // Even with the system layer read again, the provider goes on answering from what it has already
  // worked out. Only the service's ResetCache below makes it read the new value.
  Uentitymanager::ReloadSystemLayers({Ulayerrights::kUserRightsAlias});
  EXPECT_TRUE(Rights->CheckRights("Слой", object, "ivanov", "Изменение")) << "kept";
  Rights->ResetCache();
  EXPECT_FALSE(Rights->CheckRights("Слой", object, "ivanov", "Изменение")) << "read again";
}

// The right of a filtered record depends on the position in the data set, so the same question
// about the same layer gets two answers. On "б" the filter does not hold, and with no other record
// for ivanov the answer is a refusal.
TEST_F(LayerRightsTest, AFilteredRecordCountsOnlyOnTheRowsItsFilterSelects) {
  const std::string alias = AddDataLayer({"а", "б"});
  AddRights({{alias, "ivanov", 1, 1, S("Name='а'")}, {alias, "petrov", 1, 1, kNull}});
  // petrov opens the layer, since under ivanov's rights "б" would not be loaded and could not be
  // asked about.
  LogIn("petrov");
  Ref<TLayer> layer = Open(alias);
  Ref<IInterface> object = Ref<ILayer>(layer);
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.Locate("Name", S("а")));
  EXPECT_TRUE(Rights->CheckRights("Слой", object, "ivanov", "Изменение"));
  ASSERT_TRUE(data.Locate("Name", S("б")));
  EXPECT_FALSE(Rights->CheckRights("Слой", object, "ivanov", "Изменение"));
}

// The locks are added because the layer has rights records, whoever they belong to; here they
// belong to groups alone. Whether a lock fires is decided later for the current user, by the
// controller the lock carries and by the separate controller that answers for a layer.
TEST_F(LayerRightsTest, GroupRecordsAloneGetBothRightsLocksThatFireWithoutTheRightToChange) {
  Ref<IController> add = Ucontrollersitf::CreateController(TAddLockRightToLayer::RegisteredName);
  // No rights records: no locks.
  const std::string open = AddDataLayer({"а"});
  Ref<TEntityBasedLockSchema> none = MakeRef<TEntityBasedLockSchema>();
  add->Perform(TParamValues::Create(
      {{"СхемаБлокировок", Variant(Ref<ILockSchema>(none))}, {"АлиасСлоя", S(open)}}));
  // An unprotected layer must leave the schema empty, or editing it would be tied to rights nobody
  // defined.
  EXPECT_EQ(none->GetCount(), 0);

  const std::string alias = AddDataLayer({"а"});
  AddRights({{alias, "Экономисты", 1, 1, kNull}, {alias, "Юристы", 1, 0, kNull}}, true);
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  add->Perform(TParamValues::Create(
      {{"СхемаБлокировок", Variant(Ref<ILockSchema>(schema))}, {"АлиасСлоя", S(alias)}}));
  ASSERT_EQ(schema->GetCount(), 2);
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    Ref<ILockInfo> lock = schema->GetLock(i);
    EXPECT_EQ(lock->GetName(), "БлокировкаДляПрав");
    // The largest int places these locks behind any lock with a smaller order value.
    EXPECT_EQ(lock->GetOrder(), INT_MAX);
    EXPECT_EQ(lock->GetFieldInfoCount(), 0);
    ASSERT_EQ(lock->GetActionInfoCount(), 1);
    EXPECT_EQ(lock->GetActionInfo(0)->GetLayerAction(), 3);
    EXPECT_EQ(lock->GetActionInfo(0)->GetLockAction(), 1);
    paths.push_back(lock->GetActionInfo(0)->GetPath());
  }
  std::sort(paths.begin(), paths.end());
  // One lock has the empty path and the other "*". The paths are sorted first, so the test does
  // not fix which of the two is added first.
  EXPECT_EQ(paths, (std::vector<std::string>{"", "*"}));

  // ivanov (Экономисты) may change: the lock does not fire; sidorov (no group) may not,
  // kozlov's groups include Юристы, which deny.
  Ref<TLayer> layer = Open(alias);
  Ref<ILockController> decision = Supports<ILockController>(schema->GetLock(0)->GetController());
  ASSERT_TRUE(decision);
  // Holding no denying record is not enough to stay unlocked: sidorov is in no group, no record
  // speaks of him, and that counts as a denial once the layer is protected. For kozlov the 0 of
  // "Юристы" outweighs the 1 of "Экономисты".
  const std::map<std::string, bool> expected = {
      {"ivanov", false}, {"sidorov", true}, {"kozlov", true}};
  for (const auto& [login, locked] : expected) {
    LogIn(login);
    // Starts as true so that the check after the call proves IsLocked itself set it to false,
    // meaning the answer may be cached.
    bool noCache = true;
    EXPECT_EQ(decision->IsLocked(Ref<ILayer>(layer), Ref<ILayer>(layer), noCache), locked) << login;
    EXPECT_FALSE(noCache);
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Variant(Ref<ILayer>(layer))}});
    Ucontrollersitf::CreateController(TIsBlockedLayer::RegisteredName)->Perform(params);
    // The controller has to agree with the lock. It answers through the parameter set it was given
    // and adds no parameter forbidding the result to be cached.
    EXPECT_EQ(params->Get_Value("Результат").AsBoolean(), locked) << login;
    EXPECT_FALSE(params->Exists("ЗапретитьКэшированиеРезультата"));
  }
}

// The test changes process-wide registries, so the order matters: the service is saved and
// removed, the controllers are taken out, the registration is run, and the service is put back for
// the tests that follow.
TEST_F(LayerRightsTest, TheRegistrationRaisesWithoutTheRightsServiceAfterEveryName) {
  auto root = Uglobalvars::ObjectFactory();
  // The reference keeps the service alive while it is not registered and is what gets registered
  // again at the end.
  Ref<IInterface> service = root->GetSingleton(Urightsystem::kRightSystemInfoManagerName);
  root->UnregisterClass(Urightsystem::kRightSystemInfoManagerName);
  Ref<IClassRegistrator> registrator = Ucontrollerfactory::ControllersRegistrator();
  // The names are removed first, so that finding them later shows the failed registration added
  // them.
  for (const TRegisteredName& name : Ulayerrights::LayerRightsControllersNames())
    registrator->UnregisterClass(name.Name);
  try {
    Ulayerrights::RegisterLayerRightsControllers();
    ADD_FAILURE() << "registered without the rights service";
  } catch (const EClassNotSupported& e) {
    EXPECT_EQ(e.Name(), "RightSystemInfoManager");
  }
  // The registration raised, yet the controllers' names are there: the missing service is reported
  // after the names are registered, not instead of them.
  Ref<TControllerFactory> controllers = Ucontrollerfactory::ControllersFactory();
  for (const TRegisteredName& name : Ulayerrights::LayerRightsControllersNames())
    if (name.Registry == Ucontrollersitf::ControllersFactoryName)
      EXPECT_TRUE(controllers->ClassSupported(name.Name)) << name.Name;
  root->RegisterSingleton(Urightsystem::kRightSystemInfoManagerName, service, true);
  // Taken from the factory again, which also shows that the service can be found under its name
  // once more.
  Rights = root->GetSingletonAs<TRightSystemInfoManager>(Urightsystem::kRightSystemInfoManagerName);
  // The layers' provider, and the two of jumps the state controllers registered at start-up.
  EXPECT_TRUE(Rights->FindProvider("Слой"));
  EXPECT_EQ(Rights->ProviderCount(), 3);
}

// ---- Conditions, filters and report panels -------------------------------------------------

//! A condition whose text is empty.
class TEmptyCondition : public TInterfacedObject, public IDocCondition {
 public:
  // Together the answers describe a condition with no operation and no operands, so a caller has
  // nothing to go on but the empty text.
  int Get_OperationCode() override { return 0; }
  std::string Get_Text() override { return ""; }
  int Get_OperandCount() override { return 0; }
  Ref<IConditionOperand> Get_Operand(int) override { return nullptr; }
  int Get_OperandKind(int) override { return 0; }
  bool OperandIsGroup(int) override { return false; }
  std::string GetFilterText() override { return ""; }
  TSQLCondition GetSQL(TSQLServerKind) override { return {}; }
};

// Two controllers work one after the other: the first turns the rights of the current user into a
// condition for the layer in the event, the second applies a condition as the filter of an open
// data set. petrov opens the layer, so that the filter still has a row to remove.
TEST_F(LayerRightsTest, TheRestrictionEventGetsTheRightsConditionAndTheFilterControllerAppliesIt) {
  const std::string alias = AddDataLayer({"а", "б", "в"});
  AddRights({{alias, "ivanov", 1, 1, S("Код>=2")}});
  // A layer opened as another user, then asked for ivanov's conditions.
  AddRights({{alias, "petrov", 1, 1, kNull}});
  LogIn("petrov");
  Ref<TLayer> layer = Open(alias);
  ASSERT_EQ(layer->GetData()->RecordCount(), 3);
  LogIn("ivanov");
  auto event =
      MakeRef<TConditionEvent>(Ref<IInterface>(Ref<ILayer>(layer)), layer->GetContextParams(), 1);
  Ref<IParamValues> asked =
      TParamValues::Create({{"ОписаниеОграничений", Variant(Ref<IConditionEvent>(event))}});
  // The answer comes back in the same parameter set, under "Результат"; when the rights restrict
  // nothing the parameter is not added at all, as the end of the test checks.
  Ucontrollersitf::CreateController(TGetConditionsByRights::RegisteredName)->Perform(asked);
  ASSERT_TRUE(asked->Exists("Результат"));
  Ref<IDocCondition> condition =
      Supports<IDocCondition>(asked->Get_Value("Результат").AsInterface());
  ASSERT_TRUE(condition);

  Ref<IController> filter =
      Ucontrollersitf::CreateController(TSetLayerFilterByCondition::RegisteredName);
  Ref<IVariables> vars(MakeRef<TVariables>());
  vars->SetValue("Condition",
                 Variant(Ref<IDocCondition>(Uconditions::ParseCondition("Код=5 and Код=6"))));
  // An empty condition text leaves the data set as it is.
  Ref<IVariables> empty(MakeRef<TVariables>());
  empty->SetValue("Condition", Variant(Ref<IDocCondition>(MakeRef<TEmptyCondition>())));
  filter->Perform(TParamValues::Create(
      {{"Слой", Variant(Ref<ILayer>(layer))}, {"ПараметрыОграничений", Variant(empty)}}));
  // Had the empty text been set as a filter, the data set would now report itself as filtered.
  EXPECT_FALSE(layer->GetData()->Filtered());
  vars->SetValue("Condition", Variant(condition));
  filter->Perform(TParamValues::Create(
      {{"Слой", Variant(Ref<ILayer>(layer))}, {"ПараметрыОграничений", Variant(vars)}}));
  EXPECT_TRUE(layer->GetData()->Filtered());
  // Of the codes 1, 2 and 3 the condition "Код>=2" keeps the last two.
  EXPECT_EQ(SortedNames(*layer), (std::vector<std::string>{"б", "в"}));

  // On an unprotected layer the event gets nothing.
  Ref<TLayer> open = Open(AddDataLayer({"x"}));
  // The event is given no context parameters here, which the controller has to accept.
  auto openEvent = MakeRef<TConditionEvent>(Ref<IInterface>(Ref<ILayer>(open)), nullptr, 1);
  Ref<IParamValues> none =
      TParamValues::Create({{"ОписаниеОграничений", Variant(Ref<IConditionEvent>(openEvent))}});
  Ucontrollersitf::CreateController(TGetConditionsByRights::RegisteredName)->Perform(none);
  EXPECT_FALSE(none->Exists("Результат"));
}

//! A report panel whose context is a fixed set of variables.
class TTestPanel : public TBaseObject, public virtual ISPLayerContext {
 public:
  QUILLON_CLASS(TTestPanel, TBaseObject)
  explicit TTestPanel(bool fail = false) : fail_(fail) {}
  Ref<IVariables> GetContext(const std::string& prefix) override {
    // Stands for a panel that cannot deliver its context; the controller is expected to survive
    // it.
    if (fail_) throw EBaseException("панель недоступна");
    Ref<IVariables> vars(MakeRef<TVariables>());
    // Three kinds of names for the renaming: one unrelated to the prefix, one equal to it, and one
    // that continues it after a dot.
    vars->SetValue("Другое", 1);
    vars->SetValue(prefix, 2);
    vars->SetValue(prefix + ".Код", 3);
    return vars;
  }

 private:
  bool fail_;
};

// The results fall into two groups. A blank prefix or an object that is no panel gives no
// "Контекст" at all, while a panel that raises gives an empty one, so a caller can rely on the
// parameter once a real panel was passed.
TEST_F(LayerRightsTest, AReportPanelGivesItsContextRenamedOrNotAndEmptyOnFailure) {
  Ref<IController> controller =
      Ucontrollersitf::CreateController(TGetCustomConditionFromSPLayer::RegisteredName);
  // Returns the parameter set after the call, because the controller puts its result there; each
  // call starts from a new set.
  auto run = [&](const std::string& prefix, const Ref<IInterface>& panel, bool rename) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Префикс", S(prefix)}, {"SPLayer", Variant(panel)}, {"Переименовать", rename}});
    controller->Perform(params);
    return params;
  };
  Ref<IInterface> panel(Ref<ISPLayerContext>(MakeRef<TTestPanel>()));
  Ref<IParamValues> plain = run("Отчет", panel, false);
  Ref<IVariables> context = Supports<IVariables>(plain->Get_Value("Контекст").AsInterface());
  ASSERT_TRUE(context);
  EXPECT_EQ(context->GetValue("Отчет.Код").AsInteger(), 3);

  Ref<IParamValues> renamed = run("Отчет", panel, true);
  context = Supports<IVariables>(renamed->Get_Value("Контекст").AsInterface());
  ASSERT_TRUE(context);
  // With the prefix "Отчет", the variable "Отчет" becomes "$Layer" and "Отчет.Код" becomes
  // "$Layer.Код", each keeping its value. "Другое" does not begin with the prefix and stays as it
  // was, and the old names are gone.
  EXPECT_EQ(context->GetValue("$Layer").AsInteger(), 2);
  EXPECT_EQ(context->GetValue("$Layer.Код").AsInteger(), 3);
  EXPECT_EQ(context->GetValue("Другое").AsInteger(), 1);
  EXPECT_FALSE(context->Exists("Отчет.Код"));

  EXPECT_FALSE(run("   ", panel, false)->Exists("Контекст")) << "a blank prefix";
  EXPECT_FALSE(run("Отчет", Ref<IInterface>(MakeRef<TStringValue>("x")), false)->Exists("Контекст"))
      << "no panel context";
  Ref<IParamValues> failed =
      run("Отчет", Ref<IInterface>(Ref<ISPLayerContext>(MakeRef<TTestPanel>(true))), false);
  context = Supports<IVariables>(failed->Get_Value("Контекст").AsInterface());
  ASSERT_TRUE(context);
  // The exception of the panel does not leave the controller; what comes back is a context without
  // variables.
  EXPECT_EQ(context->Count(), 0);
}

}  // namespace

// ---- Details of protected headers ------------------------------------------------------------

TEST_F(LayerRightsTest, ADetailWithoutRightsOfItsOwnShowsAndSavesOnlyLinesOfVisibleHeaders) {
  // A header whose names carry quotes; ivanov may see every row but the one coded 2.
  const std::string header = Alias("Заголовок");
  // The header is the only layer here that gets rights records. The details get none, so whatever
  // is hidden or refused in them follows from the header.
  const int headerId = Builder->AddLayer(header, "Слой " + header);
  for (const char* name : {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion"})
    Builder->AddField(headerId, FieldSpec(name, name, 1, 0));
  Builder->AddField(headerId, FieldSpec("Name", "STRFIELD00", 3, 1));
  Builder->AddField(headerId, FieldSpec("Код", "INTFIELD00", 1, 2));
  std::map<std::string, int> headerRows;
  // The codes follow the list: 1 for the first name, 2 for "Портос' or 1=1 --" and 3 for "Арамис".
  // The filter "Код<>2" thus hides the name that would also do the most harm if it were pasted
  // into a statement.
  int code = 0;
  for (const char* name : {"д'Артаньян", "Портос' or 1=1 --", "Арамис"})
    headerRows[name] = Builder->AddRow(headerId, {{"STRFIELD00", S(name)}, {"INTFIELD00", ++code}});
  AddRights({{header, "ivanov", 1, 1, S("Код<>2")}});

  // Two details: one over a reference to the header, one over a pair of the header's name.
  struct TDetail {
    const char* What;
    std::string Alias;
  };
  std::vector<TDetail> details;
  // The two ways to tie a line to its header: by the row ID in a reference field, or by equal text
  // in a pair of fields. The rest of the test runs the same for both.
  for (const bool byReference : {true, false}) {
    const std::string alias = Alias(byReference ? "СтрокиПоСсылке" : "СтрокиПоИмени");
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    for (const char* name : {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion"})
      Builder->AddField(id, FieldSpec(name, name, 1, 0));
    Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 1));
    TFieldSpec link = byReference ? FieldSpec("Шапка", "INTFIELD00", 13, 2)
                                  : FieldSpec("ИмяШапки", "STRFIELD01", 3, 2);
    if (byReference) link.ClsName = header;
    Builder->AddField(id, link);
    // The pair reads as detail field = header field. For the reference it is left blank, as the
    // field "Шапка" already names the header layer through ClsName.
    Builder->AddDetailField(headerId, byReference ? "Строки" : "СтрокиПоИмени", alias,
                            byReference ? "" : "ИмяШапки=Name");
    // Each header row gets one line named after it, so the names of the visible lines tell which
    // header rows were let through.
    for (const auto& [owner, row] : headerRows)
      Builder->AddRow(id, {{"STRFIELD00", S("строка " + owner)},
                           byReference ? std::pair<std::string, Variant>{"INTFIELD00", row}
                                       : std::pair<std::string, Variant>{"STRFIELD01", S(owner)}});
    // A line with no link at all. It belongs to no hidden header, so it must stay visible to
    // everybody, even to a user who sees no header row.
    Builder->AddRow(id, {{"STRFIELD00", S("ничья")}});
    details.push_back({byReference ? "over a reference" : "over a name pair", alias});
  }
  // The aliases are read again now that the detail layers exist, so that they can be opened by
  // name.
  ASSERT_NE(Manager->GetLayerIDByAlias(details.back().Alias, true), -1);

  // Written in the byte order of std::string, in which SortedNames delivers the names; a new entry
  // has to keep to that order.
  const std::vector<std::string> visible = {"ничья", "строка Арамис", "строка д'Артаньян"};
  for (const TDetail& detail : details) {
    LogIn("ivanov");
    EXPECT_EQ(SortedNames(*Open(detail.Alias)), visible) << detail.What;
    // A caller's own condition does not widen it.
    Ref<IVariables> context(MakeRef<TVariables>());
    context->SetValue("Condition", S("1=1"));
    EXPECT_EQ(SortedNames(*Open(detail.Alias, context)), visible) << detail.What;
    // No rights record speaks of petrov: he sees no header row, so only the line of none.
    LogIn("petrov");
    EXPECT_EQ(SortedNames(*Open(detail.Alias)), (std::vector<std::string>{"ничья"})) << detail.What;
  }

  // Saves: a line may not be put under, or moved from, a header row the user may not see.
  const bool byReference[] = {true, false};
  for (size_t d = 0; d < details.size(); ++d) {
    const TDetail& detail = details[d];
    // Links the current record to the hidden header row in the way this detail does it. The data
    // set must already be in Edit or Append when it is called.
    auto underHidden = [&](TStaticSet& data) {
      if (byReference[d])
        data.FieldByName("Шапка")->SetAsInteger(headerRows.at("Портос' or 1=1 --"));
      else
        data.FieldByName("ИмяШапки")->SetAsString("Портос' or 1=1 --");
    };
    struct TCase {
      const char* What;
      std::function<void(TStaticSet&)> Change;
      bool Allowed;
    };
    // The cases share one table and run in order, so the changes of the first two are part of the
    // final contents checked below, while the two refused ones must leave no trace.
    const std::vector<TCase> cases = {
        {"an edit of a visible line",
         [](TStaticSet& data) {
           data.Locate("Name", S("строка Арамис"));
           data.Edit();
           data.FieldByName("Name")->SetAsString("строка Арамис 2");
           data.Post();
         },
         true},
        {"a line of none",
         [](TStaticSet& data) {
           data.Append();
           data.FieldByName("Name")->SetAsString("новая ничья");
           data.Post();
         },
         true},
        {"a new line under a hidden header row",
         [&](TStaticSet& data) {
           data.Append();
           data.FieldByName("Name")->SetAsString("чужая");
           underHidden(data);
           data.Post();
         },
         false},
        {"a line moved under a hidden header row",
         [&](TStaticSet& data) {
           data.Locate("Name", S("ничья"));
           data.Edit();
           underHidden(data);
           data.Post();
         },
         false},
    };
    LogIn("ivanov");
    for (const TCase& c : cases) {
      // Opened again for each case, because a refused change stays pending in its data set and
      // would be sent along with the next save.
      Ref<TLayer> layer = Open(detail.Alias);
      c.Change(*layer->GetData());
      std::string message;
      try {
        layer->Save();
      } catch (const EBaseException& e) {
        message = e.Message();
      }
      if (c.Allowed) {
        EXPECT_EQ(message, "") << detail.What << ": " << c.What;
      } else {
        // The refusal names the right to view, not the right to change: what counts is whether the
        // user may see the header row the line would belong to.
        EXPECT_NE(message.find("недоступной пользователю ivanov по праву \"Просмотр\""),
                  std::string::npos)
            << detail.What << ": " << c.What << ": " << message;
        EXPECT_NE(message.find(header), std::string::npos) << detail.What << ": " << c.What;
        // The refused change is still in the data set, so the user can correct it instead of
        // entering it again.
        EXPECT_GT(layer->GetData()->ChangeCount(), 0) << detail.What << ": " << c.What;
      }
    }
    // What was refused never reached the table: ivanov still sees his lines, the hidden one
    // stays where it was.
    LogIn("petrov");
    std::vector<std::string> all;
    TSqlParams p;
    p.SetParam("l", Manager->GetLayerIDByAlias(detail.Alias, false));
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select STRFIELD00 from LayerData where LayerRef = @l order by STRFIELD00", p);
    for (rows->First(); !rows->Eof(); rows->Next()) all.push_back(rows->Fields(0)->AsString());
    // Sorted again in memory, since the order the database gives to text need not be the byte
    // order of std::string.
    std::sort(all.begin(), all.end());
    // Four lines were created and one was added. "ничья" is still without a header, the renamed
    // line has its new name, and "чужая" never arrived.
    std::vector<std::string> expected = {"ничья", "новая ничья", "строка Арамис 2",
                                         "строка Портос' or 1=1 --", "строка д'Артаньян"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected) << detail.What;
  }
}

// ---- Rows changed by another connection ------------------------------------------------------

TEST_F(LayerRightsTest, ASaveChecksTheRowsAsStoredInItsUnitOfWork) {
  // ivanov changes every row but those coded 2. Another connection codes a row 2 after ivanov
  // read it: his edit or delete of that row is refused, and the row stays as the other left it.
  struct TCase {
    const char* What;
    std::function<void(TStaticSet&)> Change;
  };
  const std::vector<TCase> cases = {
      {"an edit",
       [](TStaticSet& d) {
         d.Locate("Name", S("а"));
         d.Edit();
         d.FieldByName("Name")->SetAsString("x");
         d.Post();
       }},
      {"a delete",
       [](TStaticSet& d) {
         d.Locate("Name", S("а"));
         d.Delete();
       }},
  };
  for (const TCase& c : cases) {
    const std::string alias = AddDataLayer({"а", "б"});
    // Everything may be seen and changed, except that rows coded 2 may not be changed.
    AddRights({{alias, "ivanov", 1, 1, kNull}, {alias, "ivanov", 2, 0, S("Код=2")}});
    LogIn("ivanov");
    // The layer has to be read before the update below: its copy of "а" keeps code 1, so a check
    // of the loaded values alone would let the save through.
    Ref<TLayer> layer = Open(alias);
    TSqlParams p;
    p.SetParam("l", LayerIds.at(alias));
    Database->ExecQuery(
        "update LayerData set INTFIELD00 = 2 where LayerRef = @l and STRFIELD00 = 'а'", p);
    c.Change(*layer->GetData());
    std::string message;
    try {
      layer->Save();
    } catch (const EBaseException& e) {
      message = e.Message();
    }
    EXPECT_NE(message.find("по праву \"Изменение\""), std::string::npos)
        << c.What << ": " << message;
    // The message must also say that the row was changed after it was read, because on the user's
    // screen it still looks permitted.
    EXPECT_NE(message.find("изменена после чтения"), std::string::npos)
        << c.What << ": " << message;
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select STRFIELD00, INTFIELD00 from LayerData where LayerRef = @l order by ID", p);
    ASSERT_EQ(rows->RecordCount(), 2) << c.What;
    rows->First();
    EXPECT_EQ(rows->Fields(0)->AsString(), "а") << c.What;
    // The code written from outside is still there, and the name above is the old one, so neither
    // the edit nor the delete reached the table.
    EXPECT_EQ(rows->Fields(1)->AsInteger(), 2) << c.What;
    EXPECT_GT(layer->GetData()->ChangeCount(), 0) << c.What;
  }
}

// The right is taken away and given back by another connection, with no ResetCache in between.
// Both saves that follow have to go by the stored record and not by what this process remembers,
// in the refusing and in the allowing direction.
TEST_F(LayerRightsTest, ARightRevokedOnAnotherConnectionStopsTheNextSaveWithoutACacheReset) {
  const std::string alias = AddDataLayer({"а", "б"});
  AddRights({{alias, "petrov", 1, 1, kNull}});
  LogIn("petrov");
  Ref<TLayer> layer = Open(alias);
  // ASSERT_TRUE leaves only the lambda when the row is not found, so a failure here is recorded
  // but does not stop the test.
  auto rename = [&](const char* from, const char* to) {
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Locate("Name", S(from)));
    data.Edit();
    data.FieldByName("Name")->SetAsString(to);
    data.Post();
  };
  auto save = [&]() -> std::string {
    try {
      layer->Save();
      return "";
    } catch (const EBaseException& e) {
      return e.Message();
    }
  };
  rename("а", "а1");
  // The first save goes through while the right is still held, so the process has had the allowing
  // record in hand before it is changed.
  ASSERT_EQ(save(), "");
  // The administrator's connection takes petrov's right to change and commits; this process's
  // caches still hold the old record.
  Ref<TQueryManager> administrator = SharedTestDatabase().Connect();
  // The same parameters serve both calls of setEdit; only "v" changes, and the alias keeps the
  // update to this test's record.
  TSqlParams p;
  p.SetParam("r", Setup->UserRights);
  p.SetParam("a", S(alias));
  auto setEdit = [&](int value) {
    p.SetParam("v", value);
    administrator->ExecQuery(
        "update LayerData set INTFIELD01 = @v where LayerRef = @r and STRFIELD00 = @a", p);
  };
  setEdit(0);
  rename("б", "б1");
  const std::string message = save();
  // The message has to name the layer, the record, the user and the right. The ID is left out of
  // the expected text because the database chooses it.
  EXPECT_NE(message.find("Сохранение слоя \"" + alias + "\" запрещено: запись ID="),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("недоступна пользователю petrov по праву \"Изменение\""),
            std::string::npos)
      << message;
  TSqlParams l;
  l.SetParam("l", LayerIds.at(alias));
  auto names = [&] {
    std::vector<std::string> stored;
    Ref<TStaticSet> rows =
        Database->OpenQuery("select STRFIELD00 from LayerData where LayerRef = @l order by ID", l);
    for (rows->First(); !rows->Eof(); rows->Next()) stored.push_back(rows->Fields(0)->AsString());
    return stored;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"а1", "б"})) << "nothing of the refused save";
  // A right given back there counts as soon.
  setEdit(1);
  // Nothing is edited again: the rename to "б1" refused before is still pending, and the same
  // change now passes.
  EXPECT_EQ(save(), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"а1", "б1"}));
}

// The cost is measured by counting statements on the writing connection. A single save sets the
// figure, and then a joint save of two layers, and one that is refused, must come to the same
// number.
TEST_F(LayerRightsTest, OneSaveReadsTheRightsLayersOnceHoweverManyLayersItWrites) {
  // Every layer a save writes checks its rights before and after its writes; the save reads the
  // rights layers once for all of them, and they still refuse what they refuse.
  std::vector<std::string> aliases;
  std::vector<TRightRow> rights;
  for (int i = 0; i < 4; ++i) {
    aliases.push_back(AddDataLayer({"а"}));
    // The first three layers may be changed and the fourth may not, which gives the refused save
    // at the end.
    rights.push_back({aliases.back(), "petrov", 1, i < 3 ? 1 : 0, kNull});
  }
  AddRights(rights);
  LogIn("petrov");
  std::vector<Ref<TLayer>> layers;
  for (const std::string& alias : aliases) layers.push_back(Open(alias));
  auto rename = [&](TLayer& layer, const char* to) {
    TStaticSet& data = *layer.GetData();
    data.First();
    data.Edit();
    data.FieldByName("Name")->SetAsString(to);
    data.Post();
  };
  // The connection the save writes through; the count would miss the reads if another one were
  // watched.
  Ref<TQueryManager> connection = Ulayersavepipeline::WriteQueryManager(*layers[0]);
  ASSERT_TRUE(connection);
  int rightsReads = 0;
  // Recognises a read of a rights layer by two pieces of its text. If that statement is ever
  // worded differently these have to follow; until then the count would be 0 and the check for 2
  // below would fail.
  connection->SetStatementLog([&](const std::string& sql) {
    if (sql.find(" ld where ld.LayerRef = ") != std::string::npos &&
        sql.find("order by ld.ID") != std::string::npos)
      ++rightsReads;
  });
  // Sets the counter back before the save, so each result covers that save alone and not the opens
  // or renames before it.
  auto readsOf = [&](const std::function<void()>& save) {
    rightsReads = 0;
    save();
    return rightsReads;
  };

  rename(*layers[0], "один");
  const int alone = readsOf([&] { layers[0]->Save(); });
  EXPECT_EQ(alone, 2) << "the users' and the groups' rights";
  rename(*layers[1], "два");
  rename(*layers[2], "три");
  EXPECT_EQ(readsOf([&] {
              // SaveAsOne joins the saves inside it into one unit on this connection, and it is
              // within this unit that the rights rows are shared.
              Ulayer::SaveAsOne(connection, [&] {
                layers[1]->Save();
                layers[2]->Save();
              });
            }),
            alone);
  // petrov may not change the last layer: the save of both is refused, by the rows read once.
  rename(*layers[1], "два-2");
  rename(*layers[3], "четыре");
  std::string message;
  // The exception is caught outside SaveAsOne, so it passes through the unit and the write of the
  // first layer is undone along with the second.
  EXPECT_EQ(readsOf([&] {
              try {
                Ulayer::SaveAsOne(connection, [&] {
                  layers[1]->Save();
                  layers[3]->Save();
                });
              } catch (const EBaseException& e) {
                message = e.Message();
              }
            }),
            alone);
  EXPECT_NE(message.find("по праву \"Изменение\""), std::string::npos) << message;
  // Removed because the callback refers to a counter that ends with this test.
  connection->SetStatementLog(nullptr);
  std::vector<std::string> stored;
  for (const std::string& alias : aliases) {
    TSqlParams p;
    p.SetParam("l", LayerIds.at(alias));
    stored.push_back(Database->OpenQuery("select STRFIELD00 from LayerData where LayerRef = @l", p)
                         ->Fields(0)
                         ->AsString());
  }
  // The second layer holds "два" and not "два-2": its own save was permitted, but it was in one
  // unit with the refused save of the fourth layer.
  EXPECT_EQ(stored, (std::vector<std::string>{"один", "два", "три", "а"}));
}

// StoredRowsFailing takes condition texts and row IDs and answers the IDs whose stored rows do not
// satisfy all the conditions. The list is made longer than 1500, so that the rows are found only
// if each part of it is asked for and the answers are put together.
TEST_F(LayerRightsTest, StoredRowsAreCheckedByBoundValuesInListsOfAtMost1500) {
  const std::string alias = AddDataLayer({"а", "б' or 1=1 --", "в"});
  LogIn("ivanov");
  Ref<TLayer> layer = Open(alias);
  std::map<std::string, std::string> idOf;
  for (layer->GetData()->First(); !layer->GetData()->Eof(); layer->GetData()->Next())
    idOf[layer->GetData()->FieldByName("Name")->AsString()] =
        layer->GetData()->FieldByName("ID")->AsString();
  // Many IDs of no row, then the three rows: only the lists' last one holds them.
  std::vector<Variant> ids;
  // The IDs run from -1 to -1600. With the three real ones that makes 1603, or one list of 1500
  // and one of 103, and the real rows stand at the very end of the second.
  for (int i = 0; i < 1600; ++i) ids.push_back(Variant(-1 - i));
  for (const char* name : {"а", "б' or 1=1 --", "в"}) ids.push_back(Variant(idOf.at(name)));
  // Condition texts that have to hold together, and the names of the rows that must be reported as
  // failing.
  struct TCase {
    std::vector<std::string> Texts;
    std::vector<std::string> Failing;  // names
  };
  // In the second case the codes are 1, 2 and 3: "Код>=2" fails the first row and "not(Код=3)" the
  // last, so one failed condition is enough to be reported. With no condition texts nothing can
  // fail.
  const std::vector<TCase> cases = {
      {{"Name='б'' or 1=1 --'"}, {"а", "в"}},
      {{"Код>=2", "not(Код=3)"}, {"а", "в"}},
      {{"1=0"}, {"а", "б' or 1=1 --", "в"}},
      {{}, {}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> failing = Ulayerrights::StoredRowsFailing(*layer, c.Texts, ids, false);
    // IDs of no row never meet a condition.
    std::vector<std::string> names;
    size_t absent = 0;
    for (const std::string& id : failing) {
      // The map leads from name to ID, so the name is found by going through it; an ID matching
      // none of the three rows is counted as absent.
      bool found = false;
      for (const auto& [name, rowId] : idOf)
        if (rowId == id) {
          names.push_back(name);
          found = true;
        }
      if (!found) ++absent;
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.Failing;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << (c.Texts.empty() ? "" : c.Texts.front());
    // All 1600 made-up IDs come back as failing whenever there is a condition, so a row that no
    // longer exists is not taken as permitted. Without conditions not even these are reported.
    EXPECT_EQ(absent, c.Texts.empty() ? 0u : 1600u) << (c.Texts.empty() ? "" : c.Texts.front());
  }
}
