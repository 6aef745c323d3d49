// The pool of further databases over two test databases: connection descriptions and user
// registrations read from the system layers of the main one, adapters cached per database and
// login, the login step, the login-parameter text of application servers, and layers of the
// layers manager that read their rows from the second database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com-face/LayersDataFlowImpl.h"
#include "exchange/MultiDb.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/DatabaseSystemLayerSource.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/events/Logging.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// ASCII: the client library refuses other characters in a password (see FbClient).
constexpr const char* kSecret = "secret-123";

//! The current user of the host.
class TFakeRights : public TInterfacedObject, public IRightInfo {
 public:
  // Public and writable, so a test can change the current user in place; SetUp puts it back to
  // "ivanov".
  std::string Login = "ivanov";
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 1; }
  std::string GetCurrentUserLogin() override { return Login; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
};

//! An application server of the tests: records what it is given, answers a set query manager.
class TFakeAppServer : public TInterfacedObject, public IMDbAppServer {
 public:
  std::string LoginParams;
  bool Active = false;
  // While set, SetActive throws before it touches Active, so the server keeps the state it had and
  // GetQueryManager goes on answering as before.
  bool FailActivation = false;
  // Filled by the test. It is handed out only while the server is active, so a null query manager
  // means either no activation or no answer set.
  Ref<TQueryManager> Answer;
  void SetLoginParams(const std::string& text) override { LoginParams = text; }
  void SetActive(bool active) override {
    if (FailActivation) throw EBaseException("отказ сервера приложений");
    Active = active;
  }
  // An inactive server answers null even when Answer is set, so a data access that comes back
  // non-null shows that the adapter activated the server first.
  Ref<TQueryManager> GetQueryManager() override { return Active ? Answer : nullptr; }
};

//! What the login controller saw and answers.
struct TLoginStep {
  // One entry for each run of the login controller, so the size counts the login steps. An entry
  // holds the parameters as they stood before the answer was written into them.
  std::vector<Ref<IParamValues>> Calls;
  // Differs from the remote users stored in the tests, so a check can tell an entered login from a
  // stored one.
  std::string AnswerUser = "ENTERED";
  std::string AnswerPassword = "entered-password";
};

// The one step shared by the controller, which is registered once for the suite, and the tests. A
// reset assigns a new value into the same static object, so the controller keeps reaching the
// current step.
TLoginStep& Login() {
  static TLoginStep step;
  return step;
}

//! Installs an application-server creator for one test and restores the previous one.
class TCreatorScope {
 public:
  // SetAppServerCreator hands back the creator it replaces, and that is what the destructor
  // reinstalls. Creators in these tests capture locals by reference, so declare the scope after
  // those locals: it is then destroyed first, and no creator is left pointing at dead variables.
  explicit TCreatorScope(TMDbAppServerCreator creator)
      : previous_(Umultidb::SetAppServerCreator(std::move(creator))) {}
  ~TCreatorScope() { Umultidb::SetAppServerCreator(previous_); }

 private:
  TMDbAppServerCreator previous_;
};

// Both databases, their rows, the project and the manager are made once and shared by the suite;
// SetUp resets the login, the offered rights, the login step and the pool. Rows a test adds or
// changes stay for the tests after it, so expectations on row sets must not assume the initial
// contents.
class MultiDbTest : public ::testing::Test {
 protected:
  // The order matters: the main connection comes first because the system layer source, the
  // metadata builder and the project take it, the second database must exist before its path goes
  // into a connection row, and the rights are offered before the manager is obtained for the
  // project.
  static void SetUpTestSuite() {
    Main = SharedTestDatabase().Connect();
    Second = std::make_unique<TTestDatabase>();
    // Makes the main test database the source of the system layers, which is where the connection
    // and user rows below are written.
    Ulayersmanager::SetSystemLayerSource(
        Ref<ISystemLayerSource>(MakeRef<TDatabaseSystemLayerSource>(Main)));
    TMetadataBuilder builder(*Main);

    // Each field pairs the name the pool's code reads with a column of the row. AddRow below
    // writes by column name, so the two lists have to stay in step: "ПараметрыБД" is STRFIELD02
    // here and in the lambda.
    const int connections = builder.AddSystemLayer(Umultidb::kConnectionsAlias, "Подключения");
    builder.AddField(connections, FieldSpec("ИД", "ID", 1, 1));
    builder.AddField(connections, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(connections, FieldSpec("ИмяБазыДанных", "STRFIELD00", 3, 2));
    builder.AddField(connections, FieldSpec("ИмяДрайвера", "STRFIELD01", 3, 2));
    builder.AddField(connections, FieldSpec("ПараметрыБД", "STRFIELD02", 3, 2));
    builder.AddField(connections, FieldSpec("Примечание", "STRFIELD03", 3, 2));
    builder.AddField(connections, FieldSpec("ТипБазыДанных", "STRFIELD04", 3, 2));
    // Returns the identifier of the new row, which the user registrations store as their link to
    // the database.
    auto connection = [&](const std::string& name, const std::string& driver,
                          const std::string& params, const std::string& type) {
      return builder.AddRow(connections, {{"STRFIELD00", Variant(name)},
                                          {"STRFIELD01", Variant(driver)},
                                          {"STRFIELD02", Variant(params)},
                                          {"STRFIELD03", Variant("заметка " + name)},
                                          {"STRFIELD04", Variant(type)}});
    };
    // The inner quotes are part of the stored text: the item "SERVER NAME=path" contains a blank,
    // and items of these comma-separated parameters are quoted in that case.
    const int second =
        connection("ВтораяБаза", "INTRBASE", "\"SERVER NAME=" + Second->Path() + "\"", "");
    // Gets no user row below, so the name is found but no adapter can be made for any login.
    connection("Пустая", "INTRBASE", "", "");
    // Has a registered user, so an adapter exists, but its driver has no data access. That
    // separates "no access" (null) from "no adapter" (an error) in LayerAccessByDatabaseName.
    const int scripts = connection("Скрипты", "ABL", "сценарии", "");
    // Also registered for "ivanov". The driver and type are in mixed letter case, as the selection
    // of the server kind ignores case.
    const int oracle = connection("Оракул", "Oracle", "\"SERVER NAME=orahost\"", "RemoteDB");

    const int users = builder.AddSystemLayer(Umultidb::kUsersAlias, "Пользователи");
    builder.AddField(users, FieldSpec("ИД", "ID", 1, 1));
    builder.AddField(users, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // Holds the row identifier returned by the connection lambda, not the name of the database.
    builder.AddField(users, FieldSpec("СсылкаНаБазуДанных", "INTFIELD00", 1, 2));
    builder.AddField(users, FieldSpec("ИмяПользователяЛокальное", "STRFIELD00", 3, 2));
    builder.AddField(users, FieldSpec("ИмяПользователяУдаленное", "STRFIELD01", 3, 2));
    builder.AddField(users, FieldSpec("ПарольУдаленный", "STRFIELD02", 3, 2));
    builder.AddField(users, FieldSpec("СпроситьЛогинПароль", "INTFIELD01", 1, 2));
    // The stored password is the same for each registration, so tests tell registrations apart by
    // the remote user or by the ask flag.
    auto user = [&](int database, const std::string& local, const std::string& remote, int ask) {
      builder.AddRow(users, {{"INTFIELD00", Variant(database)},
                             {"STRFIELD00", Variant(local)},
                             {"STRFIELD01", Variant(remote)},
                             {"STRFIELD02", Variant(std::string(kSecret))},
                             {"INTFIELD01", Variant(ask)}});
    };
    // This login and the next differ only in the case of the first letter and must lead to two
    // different adapters.
    user(second, "ivanov", "SYSDBA", 0);
    user(second, "Ivanov", "", 0);
    // Two registrations of one login for one database, told apart by their remote user;
    // TheFirstRegistrationOfALoginWins expects the one inserted first.
    user(second, "petrov", "first", 0);
    user(second, "petrov", "second", 0);
    // Has a remote user and still asks for the login, so each new data access for it shows up as
    // one more entry in Login().Calls.
    user(second, "asker", "SYSDBA", 1);
    user(scripts, "ivanov", "SYSDBA", 1);
    user(oracle, "ivanov", "scott", 1);

    // A layer whose table lives in the second database (the same table of the main database is
    // empty), and one of the main database.
    ExternalLayer =
        builder.AddLayer("Тест.ВнешняяБД.Строки", "Строки", "ВтораяБаза.LayerData_Backup");
    builder.AddField(ExternalLayer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(ExternalLayer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(ExternalLayer, FieldSpec("Name", "STRFIELD00", 3, 2));
    // Its table name is left to the builder and carries no database prefix, so the layer reads the
    // main database unless the opening context names another one.
    LocalLayer = builder.AddLayer("Тест.ВнешняяБД.Местные", "Местные");
    builder.AddField(LocalLayer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(LocalLayer, FieldSpec("Name", "STRFIELD00", 3, 2));
    // This row and the "внешняя" row written for the same layer in the second database tell by
    // their text which database a load came from.
    builder.AddRow(LocalLayer, {{"STRFIELD00", Variant("главная")}});
    {
      // The connection is needed just for these inserts and is released at the end of the block.
      Ref<TQueryManager> other = Second->Connect();
      TMetadataBuilder otherBuilder(*other);
      // The layer identifier was issued by the main database. The row in the second one carries
      // the same number in LayerRef, which is how the layer finds its rows there.
      otherBuilder.AddRow(ExternalLayer, {{"STRFIELD00", Variant("внешняя один")}},
                          "LayerData_Backup");
      otherBuilder.AddRow(ExternalLayer, {{"STRFIELD00", Variant("внешняя два")}},
                          "LayerData_Backup");
      otherBuilder.AddRow(LocalLayer, {{"STRFIELD00", Variant("внешняя")}});
    }

    Rights = MakeRef<TFakeRights>();
    Project = MakeRef<TTestProject>(Main);
    // The manager learns the current login through the project, so withdrawing this interface or
    // changing Rights->Login changes which adapters it can get.
    Project->Offer(IRightInfo::IID, Ref<IInterface>(Rights));
    Manager = GetLayersManager(Ref<IInterface>(Project));

    auto controllers = Ref<IClassRegistrator>(Supports<IClassRegistrator>(
        Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName)));
    ASSERT_TRUE(controllers);
    // Registered once for the whole suite under the name the adapter looks up. The lambda holds no
    // state of its own, so resetting Login() is enough to start a test afresh.
    controllers->RegisterInstance(
        Umultidb::kStandardLoginController,
        Ref<IInterface>(
            Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
              TLoginStep& step = Login();
              // The copy must be taken before the answer is written, because the answer goes into
              // the same parameter object; keeping p itself would record "ENTERED" instead of the
              // stored user that was offered.
              auto copy = TParamValues::Create();
              copy->Assign(p);
              step.Calls.push_back(Ref<IParamValues>(copy));
              // The controller answers by overwriting the two values it was given, and the adapter
              // reads them back after the call.
              p->Set_Value("ИмяПользователя", Variant(step.AnswerUser));
              p->Set_Value("ПарольПользователя", Variant(step.AnswerPassword));
            }))));
  }

  void SetUp() override {
    Rights->Login = "ivanov";
    // Offered again for each test because LayerAccessByDatabaseName withdraws the interface from
    // the shared project.
    Project->Offer(IRightInfo::IID, Ref<IInterface>(Rights));
    Login() = TLoginStep();
    // Cached adapters keep their data access, so without this a login step or a lookup expected by
    // one test could already have been done by an earlier one.
    GetDataBasePool()->Clear();
  }

  //! A database description and one user of it, made without the system layers.
  struct TDirect {
    // Info and User are declared before Adapter, so the adapter is destroyed first and the two
    // structures it was built from outlive it.
    TMDbInfo Info;
    TMDbUsersInfo User;
    std::unique_ptr<TMDbAdapterImpl> Adapter;
    TDirect(const std::string& driver, const std::string& type, const std::string& params,
            const std::string& remoteUser, const std::string& password, bool ask = false) {
      // Fixed texts that the login step and the server requests are checked against.
      Info.Name = "Прямая";
      Info.DriverName = driver;
      Info.DbType = type;
      Info.Params = params;
      Info.Note = "прямая заметка";
      User.LocalUserName = "ivanov";
      User.RemoteUserName = remoteUser;
      User.RemotePassword = password;
      User.AskLogin = ask;
      Adapter = std::make_unique<TMDbAdapterImpl>(Info, User);
    }
  };

  static inline Ref<TQueryManager> Main;
  // Removed (its folder with it) when the program ends, after the connections the running
  // system keeps to it.
  static inline std::unique_ptr<TTestDatabase> Second;
  static inline Ref<TFakeRights> Rights;
  static inline Ref<TTestProject> Project;  //!< offers the user's rights unless withdrawn
  // A plain pointer to the manager that GetLayersManager answers; the fixture does not delete it.
  static inline TLayersManager* Manager = nullptr;
  static inline int ExternalLayer = 0, LocalLayer = 0;
};

// Compared as a whole text, and also expected as the tail of the script library's error message,
// so a change of wording in the manager must be repeated here.
const char* kNoAdapter =
    "TLayersManager::GetLayerAccess: Невозможно создать адаптер (возможно отсутствует "
    "регистрация пользователей для удаленной базы)!";

// ---- The pool ---------------------------------------------------------------------------------

TEST_F(MultiDbTest, ThePoolIsOneRegisteredObjectOfTheProcess) {
  Ref<TDataBasePool> pool = GetDataBasePool();
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool.get(), GetDataBasePool().get());
  // Both sides are compared as IInterface pointers, since the address of that base may differ from
  // the address of the pool object itself.
  EXPECT_EQ(Uglobalvars::ObjectFactory()->GetSingleton(Umultidb::kPoolName).get(),
            static_cast<IInterface*>(pool.get()));
}

TEST_F(MultiDbTest, TheConnectionListsMakeTheirOwnRecords) {
  GetDataBasePool();  // registers the two list classes
  Ref<ILayersEntityManager> manager;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                     manager);
  ASSERT_TRUE(manager);
  const struct {
    const char* alias;
    ClassRef recordClass;
  } lists[] = {{Umultidb::kConnectionsAlias, TMDbMetaRec::StaticClass()},
               {Umultidb::kUsersAlias, TMDbUsersMetaRec::StaticClass()}};
  // Checks the declared record class and then the class of the objects really made, since a list
  // could report one class and create another.
  for (const auto& entry : lists) {
    Ref<TLayerEntityList> list = manager->GetEntityList(entry.alias);
    ASSERT_TRUE(list) << entry.alias;
    EXPECT_EQ(list->GetRecordClass(), entry.recordClass) << entry.alias;
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(list->Size(), 0) << entry.alias;
    for (int i = 0; i < list->Size(); ++i)
      EXPECT_EQ(Supports<IObject>(list->Get(i))->GetClass(), entry.recordClass) << entry.alias;
  }
}

// The names hold Cyrillic letters, so an ASCII-only case folding would not match them. The same
// pointer must come back for each spelling, otherwise one database would get several connections.
TEST_F(MultiDbTest, ConnectionFoundWhateverTheLetterCaseAndOneAdapterKept) {
  Ref<TDataBasePool> pool = GetDataBasePool();
  TMDbAdapterImpl* first = pool->GetDataBase("ВтораяБаза", "ivanov");
  ASSERT_NE(first, nullptr);
  for (const char* name : {"втораябаза", "ВТОРАЯБАЗА", "вТОРАЯбАЗА"})
    EXPECT_EQ(pool->GetDataBase(name, "ivanov"), first) << name;
  EXPECT_EQ(pool->CachedDataBaseCount(), 1);
}

// The database name ignores letter case but the login does not: "IVANOV" finds nothing although
// "ivanov" and "Ivanov" are both registered. An empty name on either side finds nothing as well.
TEST_F(MultiDbTest, UsersMatchTheirLoginExactly) {
  Ref<TDataBasePool> pool = GetDataBasePool();
  struct TCase {
    std::string database, user;
    bool found;
  };
  const std::vector<TCase> cases = {
      {"ВтораяБаза", "ivanov", true},  {"ВтораяБаза", "Ivanov", true},
      {"ВтораяБаза", "IVANOV", false}, {"ВтораяБаза", "sidorov", false},
      {"ВтораяБаза", "", false},       {"", "ivanov", false},
      {"Пустая", "ivanov", false},     {"НетТакой", "ivanov", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(pool->GetDataBase(c.database, c.user) != nullptr, c.found)
        << c.database << " / " << c.user;
  EXPECT_NE(pool->GetDataBase("ВтораяБаза", "ivanov"), pool->GetDataBase("ВтораяБаза", "Ivanov"));
  // The database without users is kept; the unknown one is not.
  EXPECT_EQ(pool->CachedDataBaseCount(), 2);
}

TEST_F(MultiDbTest, TheFirstRegistrationOfALoginWins) {
  TMDbAdapterImpl* adapter = GetDataBasePool()->GetDataBase("ВтораяБаза", "petrov");
  ASSERT_NE(adapter, nullptr);
  const std::string text = adapter->BuildAppServerLoginParams();
  // The line breaks on both sides make this match one whole line, so a longer user name that
  // merely starts with "first" would not pass.
  EXPECT_NE(text.find("\r\nUSER NAME=first\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("second"), std::string::npos) << text;
}

// The names would change the meaning of a filter or a statement if they were pasted into it
// unescaped, or would match as a pattern in the case of the star. Each must be treated as plain
// text that equals no stored name.
TEST_F(MultiDbTest, NamesWithQuotesFindNothingAndBreakNothing) {
  Ref<TDataBasePool> pool = GetDataBasePool();
  for (const char* name : {"\"", "Вторая\"База", "x\" or ИмяБазыДанных <> \"", "ВтораяБаза\"",
                           "'; delete from LayerData; --", "ВтораяБаза*"})
    EXPECT_EQ(pool->GetDataBase(name, "ivanov"), nullptr) << name;
  EXPECT_EQ(pool->CachedDataBaseCount(), 0);
  // The lookup still works after the odd names, so none of them left a broken filter behind.
  EXPECT_NE(pool->GetDataBase("ВтораяБаза", "ivanov"), nullptr);
}

TEST_F(MultiDbTest, ClearDropsEverythingButTheCounter) {
  Ref<TDataBasePool> pool = GetDataBasePool();
  // This login asks at each building of a data access, which makes the number of login calls a
  // measure of how often an access was built.
  TMDbAdapterImpl* adapter = pool->GetDataBase("ВтораяБаза", "asker");
  ASSERT_NE(adapter, nullptr);
  ASSERT_NE(adapter->GetDataAccess(), nullptr);
  EXPECT_NE(adapter->GetDataAccess(), nullptr);
  EXPECT_EQ(Login().Calls.size(), 1u);  // the access is built once

  // The call takes a number as well as reading it, so the next call answers one more. With 5 here
  // the check after the clear expects 6; a counter reset by Clear would restart and could give two
  // connections the same name.
  const int32_t before = pool->NextDatabaseNumber();
  pool->Clear();
  EXPECT_EQ(pool->CachedDataBaseCount(), 0);
  EXPECT_EQ(pool->NextDatabaseNumber(), before + 1);

  // The pool owns the adapters it hands out as plain pointers, so a pointer obtained before Clear
  // must not be used after it and is fetched again.
  adapter = pool->GetDataBase("ВтораяБаза", "asker");
  ASSERT_NE(adapter, nullptr);
  ASSERT_NE(adapter->GetDataAccess(), nullptr);
  EXPECT_EQ(Login().Calls.size(), 2u);  // asked again after the clear
}

TEST_F(MultiDbTest, DataAccessReachesTheSecondDatabase) {
  TMDbAdapterImpl* adapter = GetDataBasePool()->GetDataBase("ВтораяБаза", "ivanov");
  ASSERT_NE(adapter, nullptr);
  TLayerDataAccess* access = adapter->GetDataAccess();
  ASSERT_NE(access, nullptr);
  ASSERT_NE(access->QueryManager(), nullptr);
  EXPECT_TRUE(access->QueryManager()->Connected());
  EXPECT_EQ(access->QueryManager()->DatabaseName(), Second->Path());
  TSqlParams params;
  // The same table of the main database has no such row, so a count of one can only come from the
  // second database.
  params.SetParam("pName", Variant("внешняя один"));
  Ref<TStaticSet> rows = access->QueryManager()->OpenQuery(
      "select count(*) cnt from LayerData_Backup where STRFIELD00 = @pName", params);
  EXPECT_EQ(rows->FieldByName("cnt")->AsInteger(), 1);
  EXPECT_EQ(Login().Calls.size(), 0u);  // a stored remote user needs no login step
}

// ---- The login step and the login parameters -------------------------------------------------

TEST_F(MultiDbTest, LoginStepRunsWhenAskedOrWithoutRemoteUser) {
  struct TCase {
    std::string remoteUser;
    bool ask;
    bool runs;
  };
  const std::vector<TCase> cases = {
      {"SYSDBA", false, false}, {"", false, true}, {"SYSDBA", true, true}, {"", true, true}};
  for (const TCase& c : cases) {
    Login() = TLoginStep();
    TDirect direct("INTRBASE", "", "", c.remoteUser, kSecret, c.ask);
    std::string user, password;
    direct.Adapter->ResolveLogin(user, password);
    SCOPED_TRACE(c.remoteUser + (c.ask ? " ask" : ""));
    ASSERT_EQ(Login().Calls.size(), c.runs ? 1u : 0u);
    EXPECT_EQ(user, c.runs ? Login().AnswerUser : c.remoteUser);
    EXPECT_EQ(password, c.runs ? Login().AnswerPassword : std::string(kSecret));
    // The answer is for this connection only.
    EXPECT_EQ(direct.User.RemoteUserName, c.remoteUser);
    EXPECT_EQ(direct.User.RemotePassword, kSecret);
    // Without a step there are no recorded parameters, and Calls[0] below would read past the end.
    if (!c.runs) continue;
    // The step is offered the stored values as a starting point, so the copy shows the
    // registration's own user even though the answer has since replaced it.
    const Ref<IParamValues>& params = Login().Calls[0];
    EXPECT_EQ(VarToStr(params->Get_Value("ИмяБазыДанных")), "Прямая");
    EXPECT_EQ(VarToStr(params->Get_Value("Примечание")), "прямая заметка");
    EXPECT_EQ(VarToStr(params->Get_Value("ТипБазыДанных")), "");
    // The driver name travels under this key, while "ТипБазыДанных" carries the separate type
    // field, which is empty here.
    EXPECT_EQ(VarToStr(params->Get_Value("ИмяТипаБазыДанных")), "INTRBASE");
    EXPECT_EQ(VarToStr(params->Get_Value("ИмяПользователя")), c.remoteUser);
    EXPECT_EQ(VarToStr(params->Get_Value("ПарольПользователя")), kSecret);
  }
}

TEST_F(MultiDbTest, LoginParameterTexts) {
  struct TCase {
    std::string name, params, user, password;
    std::string expected;  // "{n}" stands for the next database number
    bool numbered;
  };
  // The parameters come in two forms. The first three cases are BDE-style items separated by
  // commas and turned into lines; the last two are connection strings separated by semicolons and
  // kept on one line. The user is "USER NAME" in the first form and "USER ID" in the second.
  const std::vector<TCase> cases = {
      {"BDE lines get a fresh name, the driver and the pair",
       "\"SERVER NAME=/db/x.fdb\",SQLDIALECT=3", "SYSDBA", "masterkey",
       "SERVER NAME=/db/x.fdb\r\nSQLDIALECT=3\r\nDATABASENAME=KestiDb{n}\r\n"
       "DRIVERNAME=INTRBASE\r\nUSER NAME=SYSDBA\r\nPASSWORD=masterkey\r\n",
       true},
      {"stored name and user replaced in place, an empty password removes its line",
       "DATABASENAME=Old,\"USER NAME=old\",PASSWORD=old,\"SERVER NAME=h:/d.fdb\"", "new", "",
       "DATABASENAME=KestiDb{n}\r\nUSER NAME=new\r\nSERVER NAME=h:/d.fdb\r\n"
       "DRIVERNAME=INTRBASE\r\n",
       true},
      {"empty parameters", "", "u", "p",
       "DATABASENAME=KestiDb{n}\r\nDRIVERNAME=INTRBASE\r\nUSER NAME=u\r\nPASSWORD=p\r\n", true},
      {"connection string keeps its blanks, user and password replaced or added",
       "Provider=SQLOLEDB;Data Source=my server;USER ID=old", "sa", "p",
       "Provider=SQLOLEDB;Data Source=my server;USER ID=sa;PASSWORD=p", false},
      {"connection string with an empty password loses it",
       "Provider=SQLOLEDB.1;PASSWORD=old;Initial Catalog=Бюджет", "sa", "",
       "Provider=SQLOLEDB.1;Initial Catalog=Бюджет;USER ID=sa", false},
  };
  Ref<TDataBasePool> pool = GetDataBasePool();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDirect direct("INTRBASE", "", c.params, c.user, c.password);
    // Reading the counter uses up a number, so the builder gets the one after it. If this call
    // answers 7, next is 8: a BDE-style text becomes KestiDb8 and the check below then reads 9,
    // while a connection string takes no number and the check reads 8.
    const int32_t next = pool->NextDatabaseNumber() + 1;
    std::string expected = Text::StringReplace(c.expected, "{n}", Text::IntToStr(next));
    EXPECT_EQ(direct.Adapter->BuildAppServerLoginParams(), expected);
    // Only BDE-style parameters take a number.
    EXPECT_EQ(pool->NextDatabaseNumber(), next + (c.numbered ? 1 : 0));
  }
}

//! The attributes of a connection string as a provider reads them: "name=value" pairs split at
//! ";" outside double quotes, a quoted value's doubled quotes read as one.
std::map<std::string, std::string> SplitConnectionString(const std::string& text) {
  std::map<std::string, std::string> attributes;
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    // Text left without an equals sign is no attribute and ends the reading.
    if (equals == std::string::npos) break;
    const std::string name = text.substr(at, equals - at);
    std::string value;
    at = equals + 1;
    if (at < text.size() && text[at] == '"') {
      for (++at; at < text.size(); ++at) {
        // Two quotes in a row inside a quoted value stand for one: "quo""te" reads as quo"te. The
        // index moves past the second here and the loop's own step moves on from there.
        if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          value += '"';
          ++at;
        } else if (text[at] == '"') {
          // Steps past the closing quote by hand, because break skips the loop's increment.
          ++at;
          break;
        } else {
          value += text[at];
        }
      }
    } else {
      const size_t end = text.find(';', at);
      value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // Stops on the semicolon, not after it, so that quoted and unquoted values leave the
      // position in the same state for the common skip at the end of the loop.
      at = end == std::string::npos ? text.size() : end;
    }
    // A map would silently keep the last of two equal names. The check reports them, which is how
    // a value that spilled over into a second "Initial Catalog" would be noticed.
    EXPECT_FALSE(attributes.count(name)) << "twice: " << name << " in " << text;
    attributes[name] = value;
    if (at < text.size() && text[at] == ';') ++at;
  }
  return attributes;
}

// A password or user name of a connection-string database reaches the application server as it
// was entered, one attribute's value each: a "$" stays a "$", a "," a ",", and a ";" or "=" adds no
// attribute. None of them is logged on the way.
TEST_F(MultiDbTest, LoginValuesOfAConnectionStringStayWhole) {
  // Each value would go wrong in its own way if it were written bare: a separator would split it,
  // a quote would unbalance the text and a blank at either end could be trimmed. The last one is
  // ordinary and serves as the plain case.
  const std::vector<std::string> values = {
      "a$b", "a,b", "a;Initial Catalog=x", " lead", "quo\"te", "trail ", "Ив ан", "LoginValueP"};
  const std::string params = "Provider=SQLOLEDB;Data Source=my server;Initial Catalog=Бюджет";
  std::vector<std::string> logged;
  Ulogitf::TLogSink previousSink =
      Ulogitf::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    // A new server for each value, so the text compared below cannot be left over from the
    // previous round.
    Ref<TFakeAppServer> server = MakeRef<TFakeAppServer>();
    server->Answer = Second->Connect();
    TCreatorScope scope([&](const TMDbAppServerRequest&) { return Ref<IMDbAppServer>(server); });
    // The user name contains the value too, so one round tests both attributes and the log check
    // covers both with a single search.
    TDirect direct("mssql", "REMOTEDB", params, "user " + value, value);
    ASSERT_NE(direct.Adapter->GetDataAccess(), nullptr);
    const std::map<std::string, std::string> expected = {{"Provider", "SQLOLEDB"},
                                                         {"Data Source", "my server"},
                                                         {"Initial Catalog", "Бюджет"},
                                                         {"USER ID", "user " + value},
                                                         {"PASSWORD", value}};
    // The whole maps are compared, so an attribute too many fails just as a changed value does.
    EXPECT_EQ(SplitConnectionString(server->LoginParams), expected) << server->LoginParams;
  }
  Ulogitf::SetLogSink(previousSink);
  for (const std::string& line : logged)
    for (const std::string& value : values) EXPECT_EQ(line.find(value), std::string::npos) << line;
}

TEST_F(MultiDbTest, LoginParametersCarryTheAnswerOfTheLoginStep) {
  // The empty remote user alone makes the login step run; the ask flag stays off.
  TDirect direct("INTRBASE", "", "", "", "");
  const std::string text = direct.Adapter->BuildAppServerLoginParams();
  EXPECT_NE(text.find("\r\nUSER NAME=ENTERED\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nPASSWORD=entered-password\r\n"), std::string::npos) << text;
}

// ---- Kinds of database ------------------------------------------------------------------------

TEST_F(MultiDbTest, TheDriverAndTypeSelectTheApplicationServer) {
  std::vector<TMDbAppServerRequest> requests;
  std::vector<std::string> logged;
  // Records the request and answers no server, so the adapter ends without a data access and the
  // request can be studied by itself.
  TCreatorScope scope([&](const TMDbAppServerRequest& r) -> Ref<IMDbAppServer> {
    requests.push_back(r);
    return nullptr;
  });
  Ulogitf::TLogSink previousSink =
      Ulogitf::SetLogSink([&](const std::string& line) { logged.push_back(line); });

  enum TExpect { kRemote, kOwn, kNone };
  struct TCase {
    std::string driver, type;
    TExpect expect;
  };
  // The remote kind needs both a known driver and the type "REMOTEDB", in any letter case.
  // "ORACLE" without the type and "MyDriver" with it both fall to the own kind, while "ABL" and
  // "SERVICEPORT" have no server whatever the type says.
  const std::vector<TCase> cases = {
      {"ORACLE", "REMOTEDB", kRemote},
      {"oracle", "remotedb", kRemote},
      {"Oracle", "RemoteDB", kRemote},
      {"INTRBASE", "REMOTEDB", kRemote},
      {"mssql", "REMOTEDB", kRemote},
      {"ORACLE", "", kOwn},
      {"MyDriver", "REMOTEDB", kOwn},
      {"", "", kOwn},
      {"ABL", "", kNone},
      {"abl", "REMOTEDB", kNone},
      {"SERVICEPORT", "REMOTEDB", kNone},
      {"ServicePort", "", kNone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.driver + "/" + c.type);
    requests.clear();
    Login() = TLoginStep();
    // The ask flag is on, so a login step run too early would be recorded and fail the check
    // below.
    TDirect direct(c.driver, c.type, "", "SYSDBA", kSecret, true);
    EXPECT_EQ(direct.Adapter->GetDataAccess(), nullptr);
    EXPECT_EQ(direct.Adapter->GetDataAccess(), nullptr);  // nothing kept: asked again
    // No login is asked before a server exists, and never for kinds that have none.
    EXPECT_TRUE(Login().Calls.empty());
    if (c.expect == kNone) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    // Two calls of GetDataAccess make two requests: a missing server is not remembered as a final
    // answer.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Kind,
              c.expect == kRemote ? TMDbAppServerKind::RemoteDataBase : TMDbAppServerKind::Own);
    // The driver name is passed on as stored; only the comparison that picks the kind ignores
    // letter case.
    EXPECT_EQ(requests[0].DriverName, c.driver);
    EXPECT_EQ(requests[0].DataBaseName, "Прямая");
  }
  Ulogitf::SetLogSink(previousSink);
  // Needed for the next check to mean something: with no lines logged, a search for the password
  // would pass by itself.
  EXPECT_FALSE(logged.empty());
  for (const std::string& line : logged) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
}

TEST_F(MultiDbTest, ServerFailuresPropagateAndNothingHalfBuiltIsKept) {
  Ref<TFakeAppServer> server = MakeRef<TFakeAppServer>();
  server->FailActivation = true;
  server->Answer = Second->Connect();
  int created = 0;
  TCreatorScope scope([&](const TMDbAppServerRequest&) -> Ref<IMDbAppServer> {
    ++created;
    return Ref<IMDbAppServer>(server);
  });
  TDirect direct("INTRBASE", "", "", "SYSDBA", kSecret);
  EXPECT_THAT([&] { direct.Adapter->GetDataAccess(); },
              testing::ThrowsMessage<std::exception>("отказ сервера приложений"));
  EXPECT_THROW(direct.Adapter->GetDataAccess(), EBaseException);
  // Each failed attempt asked the creator again, so the server whose activation failed was not
  // kept for a second try.
  EXPECT_EQ(created, 2);

  server->FailActivation = false;
  TLayerDataAccess* access = direct.Adapter->GetDataAccess();
  ASSERT_NE(access, nullptr);
  // The data access works on the very query manager the server answered, not on a connection of
  // its own.
  EXPECT_EQ(access->QueryManager(), server->Answer.get());
  EXPECT_EQ(direct.Adapter->GetDataAccess(), access);
  // One more creation for the successful attempt and none for the repeated call after it, which
  // answers the kept access.
  EXPECT_EQ(created, 3);
  EXPECT_NE(server->LoginParams.find("PASSWORD=" + std::string(kSecret)), std::string::npos);
}

TEST_F(MultiDbTest, TheStandInServerServesFirebirdOnly) {
  // A null creator leaves CreateAppServer to its built-in server, which connects by itself and so
  // can serve just the databases the Firebird client can open.
  TCreatorScope scope(nullptr);
  for (const char* driver : {"ORACLE", "mssql"})
    EXPECT_FALSE(Umultidb::CreateAppServer({TMDbAppServerKind::RemoteDataBase, driver, "x"}))
        << driver;
  EXPECT_TRUE(Umultidb::CreateAppServer({TMDbAppServerKind::RemoteDataBase, "INTRBASE", "x"}));
  EXPECT_TRUE(Umultidb::CreateAppServer({TMDbAppServerKind::Own, "", "x"}));

  Ref<IMDbAppServer> server = Umultidb::CreateAppServer({TMDbAppServerKind::Own, "", "x"});
  server->SetLoginParams("DATABASENAME=KestiDb1\r\nUSER NAME=SYSDBA\r\n");
  EXPECT_THROW(server->SetActive(true), EBaseException);  // no database named
  EXPECT_FALSE(server->GetQueryManager());
  // The built-in server takes the database from "Data Source" in a connection string, as it does
  // from "SERVER NAME" in the BDE-style lines.
  server->SetLoginParams("Provider=SQLOLEDB;Data Source=" + Second->Path() + ";USER ID=SYSDBA");
  server->SetActive(true);
  ASSERT_TRUE(server->GetQueryManager());
  EXPECT_EQ(server->GetQueryManager()->DatabaseName(), Second->Path());
}

TEST_F(MultiDbTest, LoginParameterValuesAreReadByName) {
  struct TCase {
    std::string text, name, value;
  };
  // Either separator ends a value, so "PASSWORD=p;q" gives "p". Names match in any letter case,
  // and a missing name gives an empty text, the same as an empty value would.
  const std::vector<TCase> cases = {
      {"SERVER NAME=a\r\nUSER NAME=b\r\n", "server name", "a"},
      {"SERVER NAME=a\r\nUSER NAME=b\r\n", "USER NAME", "b"},
      {"SERVER NAME=a\r\nUSER NAME=b\r\n", "PASSWORD", ""},
      {"Data Source=my server;PASSWORD=p;q", "PASSWORD", "p"},
      {"Data Source=my server;USER ID=sa", "Data Source", "my server"},
      {"", "SERVER NAME", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Umultidb::LoginParamValue(c.text, c.name), c.value) << c.text << " / " << c.name;
}

// ---- The layers manager -----------------------------------------------------------------------

TEST_F(MultiDbTest, LayerAccessByDatabaseName) {
  TLayerDataAccess* main = Manager->GetLayerAccess("");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, Manager->MainDataAccess());
  EXPECT_EQ(main->QueryManager(), Manager->GetQueryManager().get());

  // The result is compared with the usual spelling further down: both must lead to the one access
  // kept by the cached adapter.
  TLayerDataAccess* second = Manager->GetLayerAccess("втораяБАЗА");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->QueryManager(), nullptr);
  EXPECT_EQ(second->QueryManager()->DatabaseName(), Second->Path());
  EXPECT_EQ(Manager->GetLayerAccess("ВтораяБаза"), second);

  // A database this process cannot reach answers no access instead of failing.
  EXPECT_EQ(Manager->GetLayerAccess("Скрипты"), nullptr);
  EXPECT_EQ(Manager->GetLayerAccess("Оракул"), nullptr);

  // Three different causes share one message: a database without users, an unknown name and a name
  // with a quote in it.
  for (const char* name : {"Пустая", "НетТакой", "Вторая\"База"})
    EXPECT_THAT([&] { Manager->GetLayerAccess(name); },
                testing::ThrowsMessage<std::exception>(kNoAdapter))
        << name;
  // The database and the adapter for "ivanov" are already in the pool at this point. The refusal
  // shows that a cached connection of one user is not given to another.
  Rights->Login = "sidorov";
  EXPECT_THAT([&] { Manager->GetLayerAccess("ВтораяБаза"); },
              testing::ThrowsMessage<std::exception>(kNoAdapter));

  // Without the rights interface the login is unknown, which has its own message. The main
  // database needs no login lookup and stays reachable, as the last check shows.
  Project->Withdraw(IRightInfo::IID);
  EXPECT_THAT([&] { Manager->GetLayerAccess("ВтораяБаза"); },
              testing::ThrowsMessage<std::exception>(
                  "TLayersManager::GetLayerAccess: Ошибка при получении интерфейса IRightInfo от "
                  "LayersManager::Project"));
  EXPECT_EQ(Manager->GetLayerAccess(""), main);
}

TEST_F(MultiDbTest, RefreshCacheClearsThePool) {
  ASSERT_NE(GetDataBasePool()->GetDataBase("ВтораяБаза", "ivanov"), nullptr);
  EXPECT_EQ(GetDataBasePool()->CachedDataBaseCount(), 1);
  Manager->RefreshCache();
  EXPECT_EQ(GetDataBasePool()->CachedDataBaseCount(), 0);
}

TEST_F(MultiDbTest, TheScriptServerIsTheProjectsExecutor) {
  EXPECT_THAT([&] { Manager->GetABLServer(); },
              testing::ThrowsMessage<std::exception>("Сервер АБЛ не доступен"));
  Ref<IABLScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
  Project->Offer(IABLScriptExecutor::IID, Ref<IInterface>(executor));
  // The project is set again after each change in what it offers, because the manager's answer is
  // expected to follow only after that. The rights differ: LayerAccessByDatabaseName withdraws
  // them without setting the project again.
  Manager->SetProject(Ref<IInterface>(Project));
  EXPECT_EQ(Manager->GetABLServer().get(), executor.get());
  Project->Withdraw(IABLScriptExecutor::IID);
  Manager->SetProject(Ref<IInterface>(Project));
  EXPECT_THAT([&] { Manager->GetABLServer(); },
              testing::ThrowsMessage<std::exception>("Сервер АБЛ не доступен"));
}

TEST_F(MultiDbTest, LayersReadFromTheDatabaseTheyName) {
  // Opens a layer by its identifier in the given context; a null context leaves the choice of
  // database to the layer's own table name.
  auto open = [&](int layerId, Ref<IVariables> context) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(layerId));
    auto* run = dynamic_cast<TLayer*>(layer.get());
    // Fields are built just when the new layer has none yet, since a layer may already come with
    // them.
    if (run->GetData()->FieldCount() == 0) run->Customize(1);
    run->Open(Ref<IInterface>(context), false);
    return layer;
  };
  auto context = [](const std::string& database) {
    Ref<IVariables> vars = CoVariables::Create();
    // The variable that Open reads to pick the database. An empty text counts as no choice and is
    // tested as such below.
    vars->SetValue("$System.ИмяВнешнейБД", Variant(database));
    return vars;
  };

  // The table-name prefix names the database: the layer holds its rows of that table (other
  // cases add and change some, and a script writes a row of another layer there), and the same
  // table of the main database is empty.
  std::vector<std::string> stored;
  // The expected names are read straight from the table by LayerRef, past the layer, because other
  // tests add and rename rows here and a fixed list would depend on the order of the tests.
  TSqlParams ofLayer;
  ofLayer.SetParam("pLayer", ExternalLayer);
  Ref<TStaticSet> table = Second->Connect()->OpenQuery(
      "select STRFIELD00 from LayerData_Backup where LayerRef = @pLayer", ofLayer);
  for (table->First(); !table->Eof(); table->Next())
    stored.push_back(table->FieldByName("STRFIELD00")->AsString());
  std::sort(stored.begin(), stored.end());
  // Guards the comparison that follows: two empty lists would be equal too.
  ASSERT_NE(std::find(stored.begin(), stored.end(), "внешняя один"), stored.end());
  EXPECT_EQ(SortedNames(*open(ExternalLayer, nullptr)), stored);
  // The context names it for a layer of the main database.
  EXPECT_EQ(SortedNames(*open(LocalLayer, context("ВтораяБаза"))),
            std::vector<std::string>{"внешняя"});
  // An empty name in the context keeps the main database.
  std::vector<std::string> main = SortedNames(*open(LocalLayer, context("")));
  EXPECT_NE(std::find(main.begin(), main.end(), "главная"), main.end());
  EXPECT_EQ(std::find(main.begin(), main.end(), "внешняя"), main.end());

  // A database without data access answers null to the manager without an error, so it is Open
  // that has to refuse; a login without registration fails earlier, with the manager's own
  // message.
  EXPECT_THAT([&] { open(LocalLayer, context("Скрипты")); },
              testing::ThrowsMessage<std::exception>("TLayer.Open: нет соединения с базой данных"));
  Rights->Login = "sidorov";
  EXPECT_THAT([&] { open(ExternalLayer, nullptr); },
              testing::ThrowsMessage<std::exception>(kNoAdapter));
}

TEST_F(MultiDbTest, ALayerOfAnotherDatabaseSavesThere) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(ExternalLayer));
  auto* run = dynamic_cast<TLayer*>(layer.get());
  if (run->GetData()->FieldCount() == 0) run->Customize(1);
  run->Open(nullptr, false);
  TStaticSet& data = *run->GetData();
  ASSERT_TRUE(data.Locate("Name", Variant("внешняя два"), 0));
  // Taken before the edit, so the row can be found by a key that the change of name does not
  // affect.
  const int id = data.FieldByName("ID")->AsInteger();
  data.Edit();
  data.FieldByName("Name")->SetAsString("внешняя два, изменённая");
  data.Post();
  // Post keeps the change in the layer's data; Save is what writes it to the database.
  run->Save(false);

  // Answers the stored name when exactly one row has the identifier, and "(нет)" otherwise, so a
  // missing row reads as a clear difference in the test output.
  auto nameIn = [&](const Ref<TQueryManager>& db) {
    TSqlParams params;
    params.SetParam("pID", Variant(id));
    Ref<TStaticSet> rows =
        db->OpenQuery("select STRFIELD00 from LayerData_Backup where ID = @pID", params);
    return rows->RecordCount() == 1 ? rows->FieldByName("STRFIELD00")->AsString() : "(нет)";
  };
  // A new connection sees committed data, so this also shows that the save was committed.
  EXPECT_EQ(nameIn(Second->Connect()), "внешняя два, изменённая");
  // Rules out both an update and an insert in the table of the same name in the main database.
  EXPECT_EQ(nameIn(Main), "(нет)");
}

TEST_F(MultiDbTest, ANewRowOfAnotherDatabaseTakesItsIdentifierThere) {
  // A step of zero reads the generator without moving it, so measuring does not disturb what is
  // measured.
  auto generator = [](const Ref<TQueryManager>& db) {
    return db->OpenQuery("select gen_id(G_Shared, 0) g from Single")->FieldByName("g")->AsInteger();
  };
  Ref<TQueryManager> second = Second->Connect();
  // Both generators are read before the layer is opened, so a number taken at any point up to the
  // save is noticed.
  const int secondBefore = generator(second);
  const int mainBefore = generator(Main);

  Ref<ILayer> layer = Manager->CreateLayer(Variant(ExternalLayer));
  auto* run = dynamic_cast<TLayer*>(layer.get());
  if (run->GetData()->FieldCount() == 0) run->Customize(1);
  run->Open(nullptr, false);
  TStaticSet& data = *run->GetData();
  data.Append();
  data.FieldByName("Name")->SetAsString("внешняя новая");
  data.Post();
  run->Save(false);

  EXPECT_GT(generator(second), secondBefore);
  // A number drawn from the main generator would make this fail even if the row itself had landed
  // in the right table, where it could later collide with a number issued there.
  EXPECT_EQ(generator(Main), mainBefore);
  TSqlParams params;
  params.SetParam("pName", Variant("внешняя новая"));
  Ref<TStaticSet> rows =
      second->OpenQuery("select ID from LayerData_Backup where STRFIELD00 = @pName", params);
  ASSERT_EQ(rows->RecordCount(), 1);
  // The identifier lies above the value read at the start, which fits a number issued by the
  // second database during this test.
  EXPECT_GT(rows->FieldByName("ID")->AsInteger(), secondBefore);
}

TEST_F(MultiDbTest, DescriptionCopiesComeFromTheTemplate) {
  Manager->RefreshCache();
  // After a refresh there is no template, and asking for a copy does not build one: the answer is
  // null until GetDescriptionTemplate has been called.
  EXPECT_FALSE(Manager->GetLayersDescriptionsCopy());
  EXPECT_FALSE(Manager->GetLayerFieldsDescriptionsCopy());

  ASSERT_TRUE(Manager->GetDescriptionTemplate());
  Ref<TStaticSet> layers = Manager->GetLayersDescriptionsCopy();
  Ref<TStaticSet> fields = Manager->GetLayerFieldsDescriptionsCopy();
  ASSERT_TRUE(layers);
  ASSERT_TRUE(fields);
  // The caller gets a data set of its own, so moving through it or editing it leaves the shared
  // template alone.
  EXPECT_NE(layers.get(), Manager->GetDescriptionTemplate()->GetDataSet().get());
  bool found = false;
  for (layers->First(); !layers->Eof(); layers->Next()) {
    // Rows put into the copy must not count as inserted or edited, or a later save of the copy
    // would take them for changes.
    EXPECT_EQ(layers->UpdateStatus(), usUnmodified);
    if (layers->FieldByName("ID")->AsInteger() == ExternalLayer) {
      found = true;
      // The database prefix stays in the description; it is what leads the layer to the second
      // database when it is opened.
      EXPECT_EQ(layers->FieldByName("TableName")->AsString(), "ВтораяБаза.LayerData_Backup");
    }
  }
  EXPECT_TRUE(found);
  int externalFields = 0;
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldByName("RecordIndex")->AsInteger() == ExternalLayer) ++externalFields;
  EXPECT_EQ(externalFields, 3);  // ID, LayerRef, Name

  Manager->RefreshCache();
  EXPECT_FALSE(Manager->GetLayersDescriptionsCopy());
}

}  // namespace

// ---- The script library of transactions over further databases ----------------------------------

TEST_F(MultiDbTest, ScriptTransactionsOfAFurtherDatabaseUseThatDatabase) {
  // The temporary from MakeRef lives until the end of this statement, so the new reference takes
  // its own count on the object before the first one is released.
  Ref<IABLLibrary> library(
      static_cast<IABLLibrary*>(MakeRef<TLayersTransactionsManagerImpl>().get()));
  // Calls one member of the library: a null value means a call or a read, a non-null one an
  // assignment. The result is returned, and error receives the description of a failure or an
  // empty text.
  auto call = [&](int32_t number, uint16_t type, Ref<IInterface> target, std::vector<Variant> args,
                  const Variant* value, std::string& error) {
    // Counted before the arguments are moved into the context, after which the size of the vector
    // could no longer be relied on.
    const uint16_t count = static_cast<uint16_t>(args.size());
    Ref<TScriptCallContext> context =
        MakeRef<TScriptCallContext>(target, std::move(args), value ? *value : Variant());
    int16_t handled = 0;
    // Error information outlives a call, so it is cleared first; otherwise an old description
    // could be taken for the cause of a new failure.
    Ucomerr::ClearErrorInfo();
    const HRESULT hr =
        value ? library->AssignMember(Ref<IABLCallContext>(context), number, type, count, handled)
              : library->CallMember(Ref<IABLCallContext>(context), number, type, count, handled);
    auto info = Ucomerr::TakeErrorInfo();
    error = Failed(hr) && info ? info->Description : "";
    return context->Result();
  };
  std::string error;
  const Ref<IInterface> manager = call(1, 0, nullptr, {}, nullptr, error).AsInterface();
  ASSERT_TRUE(manager) << error;
  TQueryManager& main = *Manager->GetQueryManager();
  TQueryManager& second = *Manager->GetLayerAccess("ВтораяБаза")->QueryManager();
  // These connections are shared with other tests, so both flags start from a known state.
  main.SetUpdateError(false);
  second.SetUpdateError(false);

  // Assigning the error flag with an alias sets that database's flag, not the main one's.
  const Variant one(1), zero(0);
  call(5, 1101, manager, {Variant("ВтораяБаза")}, &one, error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(second.GetUpdateError());
  EXPECT_FALSE(main.GetUpdateError());
  // Read back through the library with the alias and then without it: 1 for the second database
  // and 0 for the main one, so reading follows the alias just as assigning does.
  EXPECT_EQ(call(5, 1101, manager, {Variant("ВтораяБаза")}, nullptr, error), Variant(1));
  EXPECT_EQ(call(5, 1101, manager, {}, nullptr, error), Variant(0));
  call(5, 1101, manager, {Variant("ВтораяБаза")}, &zero, error);
  EXPECT_FALSE(second.GetUpdateError());

  // A statement on the further database, committed there.
  EXPECT_EQ(call(1, 1101, manager, {Variant("ВтораяБаза")}, nullptr, error), Variant(true));
  EXPECT_EQ(call(3, 1101, manager,
                 {Variant("insert into LayerData_Backup (ID, LayerRef, STRFIELD00) values "
                          "(987654, 1, 'из скрипта')"),
                  Variant("ВтораяБаза")},
                 nullptr, error),
            Variant(true))
      << error;
  EXPECT_EQ(call(2, 1101, manager, {Variant("ВтораяБаза")}, nullptr, error), Variant(true));
  // A separate connection does not see uncommitted work, so finding the row proves that the commit
  // reached the second database.
  Ref<TQueryManager> reader = Second->Connect();
  EXPECT_EQ(
      reader->OpenQuery("select Count(*) N from LayerData_Backup where STRFIELD00 = 'из скрипта'")
          ->FieldByName("N")
          ->AsInteger(),
      1);

  // A database this process cannot reach, and one the pool refuses: both name the connection.
  call(3, 1101, manager, {Variant("delete from LayerData"), Variant("Скрипты")}, nullptr, error);
  // No access and no exception here, so the message ends with the name of the connection. When the
  // manager throws, as in the next call, its text is added after a colon.
  EXPECT_EQ(error, "Не удалось получить объект доступа к БД для подключения Скрипты");
  call(1, 1101, manager, {Variant("НетТакой")}, nullptr, error);
  EXPECT_EQ(error, "Не удалось получить объект доступа к БД для подключения НетТакой: " +
                       std::string(kNoAdapter));
}
