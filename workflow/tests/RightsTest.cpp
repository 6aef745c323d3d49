// Users, groups and rights providers over system layers of a test database, read through the
// running layers manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Logging.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/CommonRightSystemInfoProvider.h"
#include "workflow/RightSchemaDefFactory.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/UserDef.h"

namespace {

// DeclareRights builds the two rights layers under these aliases and the provider is constructed
// with the same ones, so both sides have to change together.
constexpr const char* kUserRights = "Тест.Права.Пользователей";
constexpr const char* kGroupRights = "Тест.Права.Групп";
constexpr const char* kTypeName = "ТестовыйОбъект";

Variant S(const std::string& text) {
  return Variant(text);
}

//! A rights provider whose protected objects are names, keyed by "Объект".
class TNamedObjectRightsProvider : public TCommonRightSystemInfoProvider {
 public:
  // The rights handed to the base class leave out "Удаление". The cases that ask for it expect a
  // denial, so adding it here or as a column would change what they test.
  explicit TNamedObjectRightsProvider(std::string typeName = kTypeName)
      : TCommonRightSystemInfoProvider(kUserRights, kGroupRights, {"Изменение", "Просмотр"}),
        typeName_(std::move(typeName)) {}
  // The map key must equal the field name "Объект" that rightsLayer declares, because the object's
  // rows are selected by that column. For Object("О1") the map is {"Объект": "О1"}.
  Ref<IStringKeyMap> GetObjectKey(const Ref<IInterface>& object) override {
    Ref<TStringKeyMap> key = MakeRef<TStringKeyMap>();
    key->Put("Объект", object);
    return key;
  }
  Ref<IStringKeyMap> GetObjectIds(const Ref<IInterface>&) override {
    return MakeRef<TStringKeyMap>();
  }
  std::string GetObjectTypeName() override { return typeName_; }

 private:
  std::string typeName_;
};

// Wraps a plain name as the protected object. The provider puts it into the key map unchanged, so
// its text is what gets compared with the "Объект" column.
Ref<IInterface> Object(const std::string& name) {
  return Ref<IInterface>(MakeRef<TStringValue>(name));
}

//! The users, groups, memberships and rights of the program, declared once.
struct TRightsData {
  // Row IDs as returned by AddRow. Tests look them up by login or name instead of relying on fixed
  // numbers.
  std::map<std::string, int> Users;   // login -> ID
  std::map<std::string, int> Groups;  // name -> ID
  // Kept so that a test can add a membership row of its own after the declaration.
  int MembershipsLayer = 0;
  // ID of the row that links orlov to "Юристы". A test repoints this row to another group and back
  // again.
  int OrlovMembership = 0;
  int SchemasLayer = 0;
};

// A right value column: null when the optional is empty.
struct TRight {
  const char* Object;
  const char* Holder;  // login or group name
  Variant Change;      // "Изменение" (integer column)
  Variant View;        // "Просмотр" (text column)
};

// Builds the layers on the first call and returns the same static object afterwards, so a second
// test adds no duplicate rows. The rows are therefore shared between tests, and a test that
// changes one has to put it back. The returned reference stays valid for the life of the program,
// which lets the fixture keep a pointer to it.
const TRightsData& DeclareRights(TMetadataBuilder& b) {
  static TRightsData data;
  static bool declared = false;
  if (declared) return data;
  declared = true;

  const int users = b.AddSystemLayer(Uuserdefs::kUsersAlias, "Пользователи");
  b.AddField(users, FieldSpec("ID", "ID", 1, 0));
  b.AddField(users, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(users, FieldSpec("ЛогинПользователя", "STRFIELD00", 3, 1));
  b.AddField(users, FieldSpec("ИмяПользователя", "STRFIELD01", 3, 2));
  // The display name differs from the login ("Имя ivanov" against "ivanov"), so an expected list
  // shows which of the two columns a method returned.
  for (const char* login : {"ivanov", "petrov", "sidorov", "kozlov", "orlov"})
    data.Users[login] =
        b.AddRow(users, {{"STRFIELD00", S(login)}, {"STRFIELD01", S(std::string("Имя ") + login)}});

  const int groups = b.AddSystemLayer(Uuserdefs::kGroupsAlias, "Группы");
  b.AddField(groups, FieldSpec("ID", "ID", 1, 0));
  b.AddField(groups, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(groups, FieldSpec("ИмяГруппы", "STRFIELD00", 3, 1));
  // "Пустая" gets no member below. It covers a group that exists but has no users.
  for (const char* name : {"Экономисты", "Юристы", "Аудиторы", "Пустая"})
    data.Groups[name] = b.AddRow(groups, {{"STRFIELD00", S(name)}});

  data.MembershipsLayer = b.AddSystemLayer(Uuserdefs::kMembershipsAlias, "Членство");
  b.AddField(data.MembershipsLayer, FieldSpec("ID", "ID", 1, 0));
  b.AddField(data.MembershipsLayer, FieldSpec("LayerRef", "LayerRef", 1, 0));
  // Tests that update LayerData directly use the physical names: INTFIELD00 holds the user's ID
  // and INTFIELD01 the group's.
  b.AddField(data.MembershipsLayer, FieldSpec("СсылкаНаПользователя", "INTFIELD00", 1, 1));
  b.AddField(data.MembershipsLayer, FieldSpec("СсылкаНаГруппу", "INTFIELD01", 1, 1));
  // Users and groups must be filled before this runs: operator[] on a map inserts 0 for a missing
  // name, so a misspelt login would silently make a membership that points to ID 0.
  auto member = [&](const char* login, const char* group) {
    return b.AddRow(data.MembershipsLayer, {{"INTFIELD00", Variant(data.Users[login])},
                                            {"INTFIELD01", Variant(data.Groups[group])}});
  };
  // sidorov is left out on purpose, as the user without groups. kozlov belongs to two groups, and
  // the order of his rows is the order in which the tests expect his groups.
  member("ivanov", "Экономисты");
  member("petrov", "Юристы");
  member("kozlov", "Экономисты");
  member("kozlov", "Аудиторы");
  data.OrlovMembership = member("orlov", "Юристы");

  data.SchemasLayer = b.AddSystemLayer(Uuserdefs::kRightSchemasAlias, "Схемы прав");
  b.AddField(data.SchemasLayer, FieldSpec("ID", "ID", 1, 0));
  b.AddField(data.SchemasLayer, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(data.SchemasLayer, FieldSpec("Название", "STRFIELD00", 3, 1));
  b.AddRow(data.SchemasLayer, {{"STRFIELD00", S("Схема.Бюджет")}});

  // The rights layers: the object key, the holder, "Изменение" as an integer column and
  // "Просмотр" as a text column (a value that is no number must deny). No column "Удаление".
  auto rightsLayer = [&](const char* alias, const char* holder) {
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(id, FieldSpec("Объект", "STRFIELD00", 3, 1));
    // The holder's field name differs between the two layers, but its physical column is
    // STRFIELD01 in both, so the two loops below can fill them alike.
    b.AddField(id, FieldSpec(holder, "STRFIELD01", 3, 1));
    b.AddField(id, FieldSpec("Изменение", "INTFIELD00", 1, 2));
    b.AddField(id, FieldSpec("Просмотр", "STRFIELD02", 3, 2));
    return id;
  };
  const int userRights = rightsLayer(kUserRights, "ЛогинПользователя");
  const int groupRights = rightsLayer(kGroupRights, "ИмяГруппы");
  const Variant null = Variant::Null();
  // As the cases below show, 1 allows, 0 and null deny, and 2 leaves the decision to the groups.
  // О16 has two rows, 1 and then 0, to prove that the walk goes on after a permission. О15 spells
  // the login in capitals. О4 is absent from both tables, so it is an object without records.
  const TRight user[] = {
      {"О1", "ivanov", 2, null},       {"О2", "ivanov", 0, null},
      {"О3", "ivanov", null, null},    {"О9", "ivanov", null, S("да")},
      {"О10", "ivanov", null, S("1")}, {"О\"11", "ivanov", 1, null},
      {"О15", "IVANOV", 0, null},      {"О16", "ivanov", 1, null},
      {"О16", "ivanov", 0, null},      {"О17", "ivanov", null, S("0.5")},
      {"О18", "ivanov", null, S("7")}, {"О19", "ivanov", null, S("-1")},
      {"О20", "ivanov", 2, S("2")},
  };
  // О17 and О18 grant "Просмотр" to ivanov's own group, so a denial there can come only from his
  // own damaged value. О12 gives kozlov's two groups opposite answers, and О14 does the same for
  // the two groups orlov moves between.
  const TRight group[] = {
      {"О1", "Экономисты", 1, null},    {"О2", "Экономисты", 1, null},
      {"О5", "Юристы", 1, null},        {"О6", "Юристы", 2, null},
      {"О6", "Экономисты", 2, null},    {"О7", "Экономисты", null, null},
      {"О8", "Юристы", null, null},     {"О12", "Экономисты", 1, null},
      {"О12", "Аудиторы", 0, null},     {"О13", "Юристы", 1, null},
      {"О14", "Юристы", 0, null},       {"О14", "Аудиторы", 1, null},
      {"О17", "Экономисты", 1, S("1")}, {"О18", "Экономисты", 1, S("1")},
      {"О20", "Экономисты", 2, S("2")}, {"О20", "Юристы", 0, S("0")},
  };
  for (const TRight& r : user)
    b.AddRow(userRights, {{"STRFIELD00", S(r.Object)},
                          {"STRFIELD01", S(r.Holder)},
                          {"INTFIELD00", r.Change},
                          {"STRFIELD02", r.View}});
  for (const TRight& r : group)
    b.AddRow(groupRights, {{"STRFIELD00", S(r.Object)},
                           {"STRFIELD01", S(r.Holder)},
                           {"INTFIELD00", r.Change},
                           {"STRFIELD02", r.View}});
  // Must come after the last AddRow: the rows were written behind the running entity manager,
  // which has to read these layers again before the services can find them.
  Uentitymanager::ReloadSystemLayers({Uuserdefs::kUsersAlias, Uuserdefs::kGroupsAlias,
                                      Uuserdefs::kMembershipsAlias, Uuserdefs::kRightSchemasAlias,
                                      kUserRights, kGroupRights});
  return data;
}

// Gives each test the two services under test, a provider for the named objects and the test
// project. The layers and rows come from DeclareRights and outlive a single test, while the
// provider is made anew for each one.
class RightsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since Builder and Manager are used right below.
    TLayersManagerFixture::SetUp();
    Data = &DeclareRights(*Builder);
    auto root = Uglobalvars::ObjectFactory();
    Users = root->GetSingletonAs<IUserAndGroupsManager>(Uusers::kUserAndGroupsManagerName);
    Rights =
        root->GetSingletonAs<IRightSystemInfoManager>(Urightsystem::kRightSystemInfoManagerName);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use these
    // references without checking them for null.
    ASSERT_TRUE(Users) << "the start-up registers the users-and-groups service";
    ASSERT_TRUE(Rights) << "the start-up registers the rights service";
    Provider = MakeRef<TNamedObjectRightsProvider>();
    // The provider registered last for a type name answers for it, so this test's provider is in
    // force even if an earlier one was registered under the same name.
    Rights->RegisterProvider(Ref<IRightSystemInfoProvider>(Provider));
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(Project, nullptr);
  }

  //! Offers the project a rights information of `login` whose settings entry holds `id`.
  void OfferSettingsUser(const std::string& login, int id) {
    // The login and the identifier are separate arguments so that a test can make them disagree
    // and see which one decides.
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), login);
    rights->AddUser(login, id, login, {});
    Project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    // Has to follow Offer. The users service keeps the login it found, and without the refresh it
    // would go on answering with the previous one.
    Supports<IRefreshable>(Users)->Refresh();
  }

  // Keeps the order of the list. A null list gives an empty vector just as an empty list does, so
  // a test that must tell them apart has to check the reference itself. The elements must support
  // IStringValue, because the result is used unchecked.
  static std::vector<std::string> Names(const Ref<IList>& list) {
    std::vector<std::string> names;
    for (int i = 0; list && i < list->Size(); ++i)
      names.push_back(Supports<IStringValue>(list->Get(i))->GetValue());
    return names;
  }

  const TRightsData* Data = nullptr;
  Ref<IUserAndGroupsManager> Users;
  Ref<IRightSystemInfoManager> Rights;
  Ref<TNamedObjectRightsProvider> Provider;
  // Raw pointer without a reference of its own; it is usable as long as the manager's project
  // lives.
  TTestProject* Project = nullptr;
};

TEST_F(RightsTest, StartUpRegistersTheServicesFactoryAndLists) {
  auto root = Uglobalvars::ObjectFactory();
  EXPECT_TRUE(
      Supports<IRefreshable>(root->GetSingleton(Urightsystem::kRightSystemInfoManagerName)));
  Ref<IObjectFactory> schemas = root->GetChild(Urightsystem::kRightSchemaFactoryName);
  ASSERT_TRUE(schemas);
  // The cast pins the concrete class, which a check for a supported interface would not do.
  EXPECT_TRUE(dynamic_cast<TRightSchemaDefFactory*>(schemas.get()));
  Ref<IDynamicObjectFactory> lists =
      Supports<IDynamicObjectFactory>(root->GetChild(Uentitymanager::kEntityListFactoryName));
  ASSERT_TRUE(lists);
  // A list class is registered under the layer's alias followed by "$Список". The check is merely
  // that GetChild does not throw for that name.
  for (const char* alias :
       {Uuserdefs::kUsersAlias, Uuserdefs::kGroupsAlias, Uuserdefs::kMembershipsAlias})
    EXPECT_NO_THROW(lists->GetChild(std::string(alias) + "$Список")) << alias;
  // The lists the entity manager hands out are of the registered classes.
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  EXPECT_TRUE(dynamic_cast<TUserDefList*>(entities->GetEntityList(Uuserdefs::kUsersAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TUserGroupDefList*>(entities->GetEntityList(Uuserdefs::kGroupsAlias).get()));
  EXPECT_TRUE(dynamic_cast<TUserAndGroupDefList*>(
      entities->GetEntityList(Uuserdefs::kMembershipsAlias).get()));
}

TEST_F(RightsTest, RightSchemasAreTheRecordsOfTheirNames) {
  Ref<IObjectFactory> schemas =
      Uglobalvars::ObjectFactory()->GetChild(Urightsystem::kRightSchemaFactoryName);
  Ref<IEntity> record;
  // The name is asked for in lower case and the record still returns it as stored, so the lookup
  // ignores case without altering the data.
  ASSERT_TRUE(schemas->CreateObjectGetItf<IEntity>("схема.бюджет", record));
  Variant name;
  record->GetFieldValue("Название", name);
  EXPECT_EQ(name.AsString(), "Схема.Бюджет");
  // record still holds the schema found above. The failed call must also clear it, or a caller
  // that ignores the result would go on with the wrong record.
  EXPECT_FALSE(schemas->CreateObjectGetItf<IEntity>("Схема.Нет", record));
  EXPECT_FALSE(record);
  EXPECT_TRUE(schemas->ClassSupported("Схема.Бюджет"));
  EXPECT_FALSE(schemas->ClassSupported("Схема.Нет"));
  Ref<ISet> names = Supports<IDynamicObjectFactory>(schemas)->GetSupportedClassNames();
  // A newly made TStringValue is looked up, so the set has to compare the text and not the
  // identity of the objects.
  EXPECT_TRUE(names->Contains(Ref<IInterface>(MakeRef<TStringValue>("Схема.Бюджет"))));
}

TEST_F(RightsTest, UsersAndGroupsAreReadThroughTheirMemberships) {
  EXPECT_TRUE(Users->UserExists("ivanov"));
  EXPECT_TRUE(Users->UserExists("IVANOV")) << "logins ignore letter case";
  EXPECT_FALSE(Users->UserExists("Экономисты")) << "groups are no users";
  EXPECT_TRUE(Users->GroupExists("Юристы"));
  EXPECT_FALSE(Users->GroupExists("ivanov")) << "users are no groups";
  // The groups come in the order of the membership rows: "Экономисты" was added for kozlov before
  // "Аудиторы".
  EXPECT_EQ(Names(Users->GetUserGroups("kozlov")),
            (std::vector<std::string>{"Экономисты", "Аудиторы"}));
  // A known user without memberships gives an empty result, whereas the unknown login "nobody"
  // below raises an error.
  EXPECT_TRUE(Names(Users->GetUserGroups("sidorov")).empty());
  EXPECT_EQ(Names(Users->GetGroupUsers("Экономисты")),
            (std::vector<std::string>{"Имя ivanov", "Имя kozlov"}));
  // A group without members is in the group map with an empty list.
  Ref<IList> empty = Users->GetGroupUsers("Пустая");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Size(), 0);
  // An unknown group gives a null list and no error, unlike an unknown user in GetUserGroups.
  // Callers have to test the reference before using it.
  EXPECT_FALSE(Users->GetGroupUsers("Нет такой"));
  EXPECT_EQ(Names(Users->GetGroups()).size(), 4u);
  EXPECT_EQ(Names(Users->GetUsers()).size(), 5u);

  std::string text;
  Users->GetUserLoginById(Data->Users.at("petrov"), text);
  EXPECT_EQ(text, "petrov");
  Users->GetGroupNameById(Data->Groups.at("Аудиторы"), text);
  EXPECT_EQ(text, "Аудиторы");

  struct Case {
    std::function<void()> Call;
    const char* Message;
    const char* Method;
  };
  // The calls are stored as lambdas and run inside the try block of the loop, so each error is
  // caught and compared on its own. The IDs -7 and 0 stand for rows that do not exist.
  const Case errors[] = {
      {[&] { Users->GetUserGroups("nobody"); }, "Пользователь nobody не существует",
       "GetUserGroups"},
      {[&] { Users->GetUserLoginById(-7, text); }, "Не удалось найти пользователя с ИД=-7",
       "GetUserLoginById"},
      {[&] { Users->GetGroupNameById(0, text); }, "Не удалось найти группу с ИД=0",
       "GetGroupNameById"},
  };
  for (const Case& c : errors) {
    try {
      c.Call();
      ADD_FAILURE() << "no error: " << c.Message;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), c.Message);
      EXPECT_EQ(e.Method(), c.Method);
    }
  }
}

TEST_F(RightsTest, AMembershipOfAMissingGroupOrUserIsNamed) {
  // Neither ID belongs to a declared row, so both links of this membership point nowhere. The bad
  // row loads and is found without complaint; the error appears when Get_Group or Get_User follows
  // the link.
  const int dangling = Builder->AddRow(
      Data->MembershipsLayer, {{"INTFIELD00", Variant(987654)}, {"INTFIELD01", Variant(987655)}});
  Uentitymanager::ReloadSystemLayers({Uuserdefs::kMembershipsAlias});
  Ref<TLayerEntityList> list =
      Uentitymanager::SystemEntityManager()->GetEntityList(Uuserdefs::kMembershipsAlias);
  Ref<IUserAndGroupDef> membership;
  ASSERT_TRUE(list->FindByKey("СсылкаНаПользователя", Variant(987654), membership));
  try {
    membership->Get_Group();
    ADD_FAILURE() << "a missing group was found";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не найдена группа по ссылке");
    EXPECT_EQ(e.Method(), "Get_Group");
  }
  try {
    membership->Get_User();
    ADD_FAILURE() << "a missing user was found";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не найден пользователь по ссылке");
    EXPECT_EQ(e.Method(), "Get_User");
  }
  // The rows outlive the test, so the dangling membership has to go, or later tests would read it.
  // The lambda is called on the spot to build the parameters within the argument list.
  Database->ExecQuery("delete from LayerData where ID = @ID", [&] {
    TSqlParams p;
    p.SetParam("ID", dangling);
    return p;
  }());
  // Deleting the row in the database does not change the list already loaded, so the layer is read
  // once more.
  Uentitymanager::ReloadSystemLayers({Uuserdefs::kMembershipsAlias});
}

// Runs CheckRights over a table of object, login and right. User records are consulted first. If
// they leave the right open, the user's own groups decide, and if those leave it open too, it is
// allowed only when no other group sets it.
TEST_F(RightsTest, TheUserDecidesElseTheGroupsDecide) {
  struct Case {
    const char* Object;
    const char* Login;
    const char* Right;
    bool Allowed;
    const char* Why;
  };
  // Traced for ivanov, a member of "Экономисты": О1 has user value 2, so the group's 1 allows. О5
  // has no user record and none of his group, but "Юристы" sets 1, so he is denied. О6 has 2 for
  // both groups, so nothing sets the right and he is allowed. О4 has no records: ivanov is
  // allowed, while sidorov, who has no group, is denied.
  const Case cases[] = {
      {"О1", "ivanov", "Изменение", true, "user 2 (not set), own group 1"},
      {"О2", "ivanov", "Изменение", false, "user 0 decides over group 1"},
      {"О3", "ivanov", "Изменение", false, "an empty user value denies"},
      {"О4", "sidorov", "Изменение", false, "no records and no groups"},
      {"О4", "ivanov", "Изменение", true, "no records at all, the user in a group"},
      {"О5", "ivanov", "Изменение", false, "only another group sets the right"},
      {"О6", "ivanov", "Изменение", true, "every group record is 2"},
      {"О7", "ivanov", "Изменение", false, "an empty value of the own group denies"},
      {"О8", "ivanov", "Изменение", false, "an empty value of another group counts as set"},
      {"О1", "ivanov", "Удаление", false, "a right the layer has no column for"},
      {"О6", "ivanov", "Удаление", false, "no column, decided by the groups"},
      {"О9", "ivanov", "Просмотр", false, "a value that is no number"},
      {"О10", "ivanov", "Просмотр", true, "a number written as text"},
      {"О\"11", "ivanov", "Изменение", true, "a key holding a double quote"},
      {"О12", "kozlov", "Изменение", false, "a later group's 0 ends the walk denied"},
      {"О13", "petrov", "Изменение", true, "the own group allows"},
      {"О15", "ivanov", "Изменение", false, "a login in another letter case is the same user"},
      {"О16", "ivanov", "Изменение", false, "a later user record that denies stops the walk"},
      // Only 0, 1, 2 and null are right values: any other denies, whatever the groups say.
      {"О17", "ivanov", "Просмотр", false, "0.5 is no right value"},
      {"О18", "ivanov", "Просмотр", false, "7 is no right value"},
      {"О19", "ivanov", "Просмотр", false, "-1 is no right value"},
      // 2 is "not set": the user's 2 leaves it to the groups, the own group's 2 to the others;
      // another group's 0 counts as set, so nothing allows.
      {"О20", "ivanov", "Изменение", false, "all the own records 2, another group's 0"},
      {"О20", "petrov", "Изменение", false, "the own group's 0"},
      {"О6", "petrov", "Изменение", true, "every record of every group 2"},
  };
  std::vector<std::string> log;
  // The sink writes to the local vector by reference, so the previous sink must be restored before
  // this function returns.
  const Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { log.push_back(line); });
  for (const Case& c : cases)
    EXPECT_EQ(Rights->CheckRights(kTypeName, Object(c.Object), c.Login, c.Right), c.Allowed)
        << c.Object << " " << c.Login << " " << c.Right << ": " << c.Why;
  Ulogitf::SetLogSink(previous);
  // A damaged value is logged with its record; a text that is no number as well.
  for (const char* value : {"\"0.5\"", "\"7\"", "\"-1\"", "\"да\""})
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      // The values come from О17, О18, О19 and О9. The record's ID is assigned by the database, so
      // the search stops at "ID=" and checks the quoted value separately.
      return line.find("Право \"Просмотр\" записи прав ID=") != std::string::npos &&
             line.find(std::string("недопустимое значение ") + value) != std::string::npos;
    })) << value;
}

TEST_F(RightsTest, KeyValuesAreComparedNotSpliced) {
  EXPECT_EQ(Provider->GetUserRights(Object("О\"11"))->Size(), 1);
  // A key that would widen a spliced filter selects nothing.
  for (const char* key : {"Х\" or Объект=\"О2", "Х\") or (Объект=\"О2", "О2\" or \"1\"=\"1"}) {
    // Spliced into a filter Объект="...", the first key would read Объект="Х" or Объект="О2" and
    // return the rows of О2. Compared as one value, it equals no stored name.
    EXPECT_EQ(Provider->GetUserRights(Object(key))->Size(), 0) << key;
    EXPECT_EQ(Provider->GetGroupRights(Object(key))->Size(), 0) << key;
  }
  // Shows that О2 does have a user record, so the zeros above are not due to missing data.
  EXPECT_EQ(Provider->GetUserRights(Object("О2"))->Size(), 1);
}

// О1 has user records, О13 has a group record alone, and О4 has neither. HasRights tells whether
// records exist, not whether access is granted: CheckRights allows ivanov on О4 although HasRights
// is false there.
TEST_F(RightsTest, HasRightsLooksAtUserThenGroupRecords) {
  EXPECT_TRUE(Rights->HasRights(kTypeName, Object("О1")));
  EXPECT_TRUE(Rights->HasRights(kTypeName, Object("О13")));
  EXPECT_FALSE(Rights->HasRights(kTypeName, Object("О4")));
}

TEST_F(RightsTest, ServiceErrorsAreNamed) {
  try {
    Rights->CheckRights("НетТакогоТипа", Object("О1"), "ivanov", "Изменение");
    ADD_FAILURE() << "an unknown type was checked";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не удалось найти провайдер для типа защищаемого объекта НетТакогоТипа");
    EXPECT_EQ(e.Method(), "CheckRights");
  }
  EXPECT_THROW(Rights->HasRights("НетТакогоТипа", Object("О1")), EBaseException);
  // A login that is no user raises once the groups must decide.
  try {
    // О5 has no user records, so the check reaches the group step, where the login is looked up
    // and found missing.
    Rights->CheckRights(kTypeName, Object("О5"), "nobody", "Изменение");
    ADD_FAILURE() << "an unknown login was checked";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Пользователь nobody не существует");
  }
  // Without the users-and-groups service the group step cannot run.
  auto root = Uglobalvars::ObjectFactory();
  // The reference keeps the service alive while it is unregistered, so the same instance can be
  // put back at the end.
  Ref<IInterface> service = root->GetSingleton(Uusers::kUserAndGroupsManagerName);
  root->UnregisterClass(Uusers::kUserAndGroupsManagerName);
  try {
    Rights->CheckRights(kTypeName, Object("О5"), "ivanov", "Изменение");
    ADD_FAILURE() << "the group step ran without the service";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис");
    EXPECT_EQ(e.Method(), "CheckRights");
  }
  // ivanov's own 0 on О2 settles the question before the groups are needed, so the missing service
  // is not noticed.
  EXPECT_FALSE(Rights->CheckRights(kTypeName, Object("О2"), "ivanov", "Изменение"))
      << "a user record still decides without the service";
  // Without this the factory would stay without the service that SetUp asks for.
  root->RegisterSingleton(Uusers::kUserAndGroupsManagerName, service, true);
}

TEST_F(RightsTest, TheLaterProviderOfATypeAnswers) {
  // A second provider of the same type that reads no group rights for "О6".
  class TDenyAll : public TNamedObjectRightsProvider {
   public:
    // Refuses whatever object, login or right is asked. The class inherits the default type name
    // and so competes with the provider from SetUp.
    bool CheckRights(const Ref<IInterface>&, const std::string&, const std::string&) override {
      return false;
    }
  };
  // The permission is confirmed first, so that the denial after the registration can be put down
  // to the new provider.
  ASSERT_TRUE(Rights->CheckRights(kTypeName, Object("О6"), "ivanov", "Изменение"));
  Rights->RegisterProvider(Ref<IRightSystemInfoProvider>(MakeRef<TDenyAll>()));
  EXPECT_FALSE(Rights->CheckRights(kTypeName, Object("О6"), "ivanov", "Изменение"));
}

TEST_F(RightsTest, AfterAMembershipChangeAndResetCacheTheNewGroupDecides) {
  // О14: "Юристы" 0, "Аудиторы" 1; orlov moves from the first to the second.
  ASSERT_FALSE(Rights->CheckRights(kTypeName, Object("О14"), "orlov", "Изменение"));
  TSqlParams p;
  p.SetParam("G", Data->Groups.at("Аудиторы"));
  p.SetParam("ID", Data->OrlovMembership);
  Database->ExecQuery("update LayerData set INTFIELD01 = @G where ID = @ID", p);
  EXPECT_FALSE(Rights->CheckRights(kTypeName, Object("О14"), "orlov", "Изменение"))
      << "the maps are kept until the cache is reset";
  // Resetting the rights manager has to reach the users service as well: its groups are read right
  // after this, with no refresh of Users in between.
  Supports<TRightSystemInfoManager>(Rights)->ResetCache();
  EXPECT_EQ(Names(Users->GetUserGroups("orlov")), (std::vector<std::string>{"Аудиторы"}));
  EXPECT_TRUE(Rights->CheckRights(kTypeName, Object("О14"), "orlov", "Изменение"));

  // Back, through the registry's refresh this time.
  p.SetParam("G", Data->Groups.at("Юристы"));
  Database->ExecQuery("update LayerData set INTFIELD01 = @G where ID = @ID", p);
  Supports<IRefreshable>(Rights)->Refresh();
  EXPECT_FALSE(Rights->CheckRights(kTypeName, Object("О14"), "orlov", "Изменение"));
}

TEST_F(RightsTest, ResetCacheReadsChangedRightsAgain) {
  ASSERT_TRUE(Rights->CheckRights(kTypeName, Object("О13"), "petrov", "Изменение"));
  // LayerData holds the rows of several layers, so the object and the holder together pick out the
  // one group record.
  Database->ExecQuery(
      "update LayerData set INTFIELD00 = 0 where STRFIELD00 = 'О13' and STRFIELD01 = 'Юристы'");
  Supports<TRightSystemInfoManager>(Rights)->ResetCache();
  EXPECT_FALSE(Rights->CheckRights(kTypeName, Object("О13"), "petrov", "Изменение"));
  // Puts the declared value back, because other tests expect petrov to be allowed on О13.
  Database->ExecQuery(
      "update LayerData set INTFIELD00 = 1 where STRFIELD00 = 'О13' and STRFIELD01 = 'Юристы'");
  Supports<TRightSystemInfoManager>(Rights)->ResetCache();
  EXPECT_TRUE(Rights->CheckRights(kTypeName, Object("О13"), "petrov", "Изменение"));
}

TEST_F(RightsTest, TheCurrentLoginIsTheSettingsUsersAndNothingElse) {
  // On a server the connection's login (here SYSDBA, an administrator without a user record) is
  // the user whatever the settings name; on an embedded file the settings' identifier is.
  const bool server = SharedTestDatabase().OnServer();
  OfferSettingsUser("petrov", Data->Users.at("petrov"));
  std::string login;
  Users->GetCurrentUserLogin(login);
  EXPECT_EQ(login, server ? "SYSDBA" : "petrov");

  // The identifier decides, not the login the settings give: an identifier of another user
  // is that user.
  OfferSettingsUser("petrov", Data->Users.at("kozlov"));
  Users->GetCurrentUserLogin(login);
  EXPECT_EQ(login, server ? "SYSDBA" : "kozlov");

  // No user row has this identifier. The login "ivanov" is a real one, so the error below shows
  // that the service does not fall back on the name.
  OfferSettingsUser("ivanov", 424242);
  if (server) {
    Users->GetCurrentUserLogin(login);
    EXPECT_EQ(login, "SYSDBA") << "an identifier in the settings names nobody on a server";
    // The remaining steps expect errors that arise when the settings decide, which is the case for
    // an embedded file alone.
    return;
  }
  try {
    Users->GetCurrentUserLogin(login);
    ADD_FAILURE() << "an unknown identifier gave " << login;
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не удалось найти пользователя с ИД=424242");
    EXPECT_EQ(e.Method(), "GetUserLoginById");
  }

  // With the rights information gone the service has nothing to take an identifier from. The
  // refresh makes the next call look for it again.
  Project->Withdraw(IRightInfo::IID);
  Supports<IRefreshable>(Users)->Refresh();
  try {
    Users->GetCurrentUserLogin(login);
    ADD_FAILURE() << "a login came without rights information";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не удалось получить объект IRightInfo");
    EXPECT_EQ(e.Method(), "GetCurrentUserLogin");
  }
}

TEST_F(RightsTest, OnAServerTheConnectionsLoginIsTheUser) {
  // The settings claim ivanov; the server authenticated the connection as PETROV.
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "ivanov");
  rights->AddUser("ivanov", Data->Users.at("ivanov"), "ivanov", {});
  // LoginOf is called on the concrete class, so the rule for a server login can be tested without
  // a server connection.
  auto* users = dynamic_cast<TUserAndGroupsManager*>(Users.get());
  ASSERT_NE(users, nullptr);
  // The connection's name is matched regardless of case and returned as the user row spells it.
  // With nullopt, meaning no authenticated login, the identifier in the settings decides.
  EXPECT_EQ(users->LoginOf(std::string("PETROV"), *rights), "petrov");
  EXPECT_EQ(users->LoginOf(std::nullopt, *rights), "ivanov");
  try {
    // LoginOf makes no exception for SYSDBA: without a user row of that name it raises an error,
    // and the error carries the name GetCurrentUserLogin.
    users->LoginOf(std::string("SYSDBA"), *rights);
    ADD_FAILURE() << "a connection login that is no user was taken";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Пользователь SYSDBA не существует");
    EXPECT_EQ(e.Method(), "GetCurrentUserLogin");
  }
}

TEST_F(RightsTest, TheLoginIsCachedUntilRefresh) {
  // On a server a refresh reads the connection's login again: still SYSDBA, whatever the new
  // settings name.
  const std::string second = SharedTestDatabase().OnServer() ? "SYSDBA" : "orlov";
  OfferSettingsUser("ivanov", Data->Users.at("ivanov"));
  std::string login;
  Users->GetCurrentUserLogin(login);
  const std::string first = login;
  ASSERT_EQ(first, SharedTestDatabase().OnServer() ? "SYSDBA" : "ivanov");
  // Written out instead of calling OfferSettingsUser, which would refresh at once and hide the
  // caching this test is about.
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "orlov");
  rights->AddUser("orlov", Data->Users.at("orlov"), "orlov", {});
  Project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
  Users->GetCurrentUserLogin(login);
  EXPECT_EQ(login, first);
  Supports<IRefreshable>(Users)->Refresh();
  Users->GetCurrentUserLogin(login);
  EXPECT_EQ(login, second);
}

// Needs no layers manager, hence a plain TEST; it opens a connection of its own.
TEST(ConnectionUserTest, TheConnectionsLoginIsReadFromTheDatabase) {
  // An embedded database takes any name; a server authenticates it, and only then is the name
  // the login (ServerConnectionUser).
  if (SharedTestDatabase().OnServer()) {
    Ref<TQueryManager> server = SharedTestDatabase().Connect();
    EXPECT_EQ(Uusers::ServerConnectionUser(*server), std::optional<std::string>("SYSDBA"));
    return;
  }
  auto database = MakeRef<TQueryManager>();
  TConnectionOptions options;
  options.User = "PETROV";
  database->Connect(SharedTestDatabase().Path(), options);
  EXPECT_EQ(Uusers::ConnectionUser(*database), "PETROV");
  // The optional must be empty here although ConnectionUser returned "PETROV". That is how a
  // caller learns to take the user from the settings.
  EXPECT_FALSE(Uusers::ServerConnectionUser(*database)) << "an embedded name proves nothing";
}

}  // namespace
