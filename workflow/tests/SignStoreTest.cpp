// Signatures kept in a signature database of their own: the database made from the schema's
// signature table, numbering per document (also for two attachments at once), fetching by UUID,
// the cached rows written through the store, the recovery's time window (and its form on the
// other server kind), the connection's parameters and failures, and the signature database
// committing with the main save or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/crypto/testing/TestPki.h"
#include "platform/events/Logging.h"
#include "platform/host/HostProject.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/MDbAppServer.h"
#include "platform/sql/OracleLikeQueryManager.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/SignDbConnection.h"

namespace {

namespace fs = std::filesystem;

//! The host's view of its connection: the login, and the credentials it was made with.
class THostConnection : public TInterfacedObject, public IDataBaseConnect, public IDBConnectInfo {
 public:
  // The same login SetUp gives the project; the stored rows are expected to carry it in
  // CREATERUSER.
  std::string GetLogin() override { return "ivanov"; }
  // An ISC_USER that is set but empty counts as unset, so both cases give SYSDBA.
  std::string GetUserName() override {
    const char* user = std::getenv("ISC_USER");
    return user && *user ? user : "SYSDBA";
  }
  std::string GetPassword() override { return Ufbclient::EnvironmentPassword(); }
};

// Created on the first call and then shared by the tests of this process. Rows therefore outlive
// the test that wrote them, and the tests keep apart by using different FUIDs.
TTestDatabase& SignatureDatabase() {
  static TTestDatabase database(TTestDatabase::TKind::Signatures);
  return database;
}

class SignStoreTest : public ::testing::Test {
 protected:
  // The settings registry exists before the project that reads from it. One connection object is
  // offered under two interfaces, because the code under test asks the project for each of them
  // separately, as the test of withheld interfaces shows.
  void SetUp() override {
    Main = SharedTestDatabase().Connect();
    Settings = MakeRef<TSettingsRegistry>();
    Project = THostProject::CreateStandard(Ref<IRegistry>(Settings), "ivanov");
    Ref<THostConnection> connection = MakeRef<THostConnection>();
    Project->Offer<IDataBaseConnect>(Ref<IDataBaseConnect>(connection));
    Project->Offer<IDBConnectInfo>(Ref<IDBConnectInfo>(connection));
    Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(Main)));
    SetSetting("БазаДанных", SignatureDatabase().Path());
    // Static, so it keeps counting across tests: the first one run gets document 1001, the next
    // 1002. That lets a test expect numbering from 1 in a database that already holds other tests'
    // rows.
    static int64_t document = 1000;
    Fuid = ++document;
  }
  void SetSetting(const std::string& name, const std::string& value) {
    Settings->GetRootNode()->GetNode("ЭЦП")->GetValue(name)->SetText(value);
  }
  //! Rows of a document in a database.
  static int Count(TQueryManager& db, int64_t fuid) {
    // The table has the same name in the main and the signature database, so this one query counts
    // in either, depending on `db`.
    TSqlParams params;
    params.SetParam("FUID", Variant(fuid));
    return db.OpenQuery("select count(*) cnt from SignDocRecords where FUID = ~FUID", params)
        ->FieldByName("cnt")
        ->AsInteger();
  }
  //! A file of the test folder with `mode`.
  static std::string File(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = SignatureDatabase().Folder() + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the text is written and the
    // file closed before the mode is changed. Setting the mode by chmod keeps the process umask
    // out of it.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // The main database's connection, which the project's query manager also uses. It is separate
  // from the signature database unless a test empties the "БазаДанных" setting.
  Ref<TQueryManager> Main;
  Ref<TSettingsRegistry> Settings;
  Ref<THostProject> Project;
  int64_t Fuid = 0;
};

TEST_F(SignStoreTest, StoresAreNumberedPerDocumentAndFetchedByUuid) {
  TSignDbConnection connection{Ref<IInterface>(Project)};
  ASSERT_TRUE(connection.Connect()) << connection.LastError();
  Ref<TStaticSet> rows = connection.OpenSignatures(Fuid);
  // The length is passed because the data holds zero bytes: built from the bare literal, the
  // string would end after its first two bytes. Zeros and 0xFF make the round trip through the
  // database a test of binary data.
  const std::string binary("\x30\x82\x00\x01\xff\x00 подпись", 20);
  // The signature goes into the cached set here; the database gets it at WriteSignatures. The last
  // argument differs between the two calls while the numbers come from the store.
  connection.SaveSignToDb(*rows, binary, "<Документ>1</Документ>", Fuid, 5);
  connection.SaveSignToDb(*rows, binary + "2", "<Документ>2</Документ>", Fuid, 6);
  rows->First();
  // The UUID is already in the cached row before anything is written, so it can be compared with
  // the stored one later. Its 36 characters are 32 hex digits and 4 hyphens; braces would make it
  // 38.
  const std::string firstUuid = rows->FieldByName("UUID")->AsString();
  EXPECT_EQ(firstUuid.size(), 36u);
  EXPECT_EQ(firstUuid.find_first_of("{}"), std::string::npos);
  connection.WriteSignatures(*rows);
  EXPECT_FALSE(rows->UpdatesPending());
  // A second write-out stores nothing again.
  connection.WriteSignatures(*rows);
  ASSERT_EQ(Count(*connection.QueryManager(), Fuid), 2);

  // A fresh set is opened so that the checks read what the database holds and not the cached rows.
  Ref<TStaticSet> stored = connection.OpenSignatures(Fuid);
  std::vector<int> numbers;
  for (stored->First(); !stored->Eof(); stored->Next()) {
    numbers.push_back(stored->FieldByName("UNIQUENUMBER")->AsInteger());
    EXPECT_EQ(stored->FieldByName("CREATERUSER")->AsString(), "ivanov");
    EXPECT_EQ(stored->FieldByName("FLAG")->AsInteger(), 1);
  }
  // The vector is filled in the set's own order, so this checks the order of the rows as well as
  // their numbers.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
  // The stored row holds the UUID the cached row held, and gives the same bytes back, also when
  // the UUID comes in single quotes.
  stored->First();
  EXPECT_EQ(stored->FieldByName("UUID")->AsString(), firstUuid);
  std::string document, signature;
  ASSERT_TRUE(connection.ReadSign(*stored, document, signature));
  EXPECT_EQ(document, "<Документ>1</Документ>");
  EXPECT_EQ(signature, binary);
  Ref<TStaticSet> quoted = connection.SignUtils()->FetchByUUID("'" + firstUuid + "'");
  ASSERT_EQ(quoted->RecordCount(), 1);
  EXPECT_EQ(quoted->FieldByName("SIGNDATA")->AsString(), binary);
  EXPECT_FALSE(quoted->FieldByName("CREATEDATE")->IsNull());

  // A Flag change goes through the set's update statement; a reset signature leaves the set.
  stored->First();
  // Edit and Post change the cached row, and WriteSignatures carries the change to the database.
  // Of the two stored rows, the one now marked 3 is no longer returned, which leaves the count of
  // 1 below.
  stored->Edit();
  stored->FieldByName("FLAG")->SetAsInteger(3);
  stored->Post();
  connection.WriteSignatures(*stored);
  EXPECT_EQ(connection.OpenSignatures(Fuid)->RecordCount(), 1);
  stored->Last();
  EXPECT_FALSE(connection.ReadSign(*stored, document, signature) && stored->Eof());
}

TEST_F(SignStoreTest, TwoAttachmentsStoringOneDocumentAtOnceGetTheNextNumbers) {
  // Two connections of their own give two transactions; on a shared one the second store would see
  // the first one's row and have nothing to wait for.
  Ref<TQueryManager> first = SignatureDatabase().Connect();
  Ref<TQueryManager> second = SignatureDatabase().Connect();
  TSignUtils firstUtils, secondUtils;
  firstUtils.SetConnection(first);
  secondUtils.SetConnection(second);
  TSignRecord record;
  record.FUID = Fuid;
  record.SignData = "s";
  record.DocumentData = "d";
  record.UUID = "first";
  // Asked for before the thread starts, while this connection is idle; afterwards the other thread
  // is using it.
  const int64_t secondAttachment = Ustatementbarrier::AttachmentOf(*second);
  // Keeps the first store's transaction open until EndUpdates, so number 1 is taken but not yet
  // committed when the second store runs.
  first->BeginUpdates();
  EXPECT_EQ(firstUtils.Store(record).UniqueNumber, 1);
  // The second store waits on the first one's number until that commits, then takes the next.
  std::atomic<bool> done{false};
  TSignStored secondStored;
  std::string failure;
  std::thread other([&] {
    TSignRecord mine = record;
    mine.UUID = "second";
    // An exception leaving a thread function would end the whole process, so it is kept as text
    // and checked after the join.
    try {
      secondStored = secondUtils.Store(mine);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Set last on both paths, so the wait below can end even when the store failed. The result and
    // the failure text are plain variables; the main thread reads them after join, which makes the
    // writes visible.
    done = true;
  });
  // Looks for the second attachment's insert while it is still running. The predicate ends the
  // wait if the store finishes without blocking, so a broken lock gives a failed check and not a
  // hang.
  const bool blocked = Ustatementbarrier::WaitForRunningStatement(
      SignatureDatabase().Path(), secondAttachment,
      "insert into SignDocRecords", [&] { return done.load(); });
  // The commit has to come before the join: the other thread is waiting for it, and joining first
  // would block both for good. A plain EXPECT is used because leaving the test with an unjoined
  // thread would terminate the process.
  EXPECT_TRUE(first->EndUpdates());
  other.join();
  EXPECT_TRUE(blocked) << "the second store did not wait";
  EXPECT_EQ(failure, "");
  EXPECT_EQ(secondStored.UniqueNumber, 2);
  EXPECT_EQ(Count(*first, Fuid), 2);
}

TEST_F(SignStoreTest, RecoveryFindsRowsWithinTwoMinutesOfTheGivenTime) {
  TSignDbConnection connection{Ref<IInterface>(Project)};
  ASSERT_TRUE(connection.Connect()) << connection.LastError();
  TSignRecord record;
  record.FUID = Fuid;
  record.UUID = "recovery-" + std::to_string(Fuid);
  connection.SignUtils()->Store(record);
  // The reference time is read back from the stored row, so the clocks of the test and the server
  // need not agree.
  const TDateTime created =
      connection.SignUtils()->FetchByUUID(record.UUID)->FieldByName("CREATEDATE")->AsDateTime();
  // A TDateTime value counts in days, and a day has 1440 minutes. One minute off in either
  // direction lies within the two-minute window and finds the row; three minutes off finds none.
  const double minute = 1.0 / 1440;
  EXPECT_EQ(connection.OpenSignaturesNear(Fuid, TDateTime{created.Value + minute})->RecordCount(),
            1);
  EXPECT_EQ(connection.OpenSignaturesNear(Fuid, TDateTime{created.Value - minute})->RecordCount(),
            1);
  EXPECT_EQ(
      connection.OpenSignaturesNear(Fuid, TDateTime{created.Value + 3 * minute})->RecordCount(), 0);
}

//! The application server of the other server kind: a recording fake behind it.
class TOtherKindServer : public TInterfacedObject, public IMDbAppServer {
 public:
  void SetLoginParams(const std::string& text) override { LoginParams = text; }
  // Activation creates a fresh recording manager and deactivation drops it, so GetQueryManager
  // gives null until the connection has been made active.
  void SetActive(bool active) override {
    Manager = active ? MakeRef<TOracleLikeQueryManager>() : nullptr;
  }
  Ref<TQueryManager> GetQueryManager() override { return Manager; }
  std::string LoginParams;
  Ref<TOracleLikeQueryManager> Manager;
};

TEST_F(SignStoreTest, ServerBackslashDatabaseReachesTheOtherServerKind) {
  TMDbAppServerRequest asked;
  Ref<TOtherKindServer> server = MakeRef<TOtherKindServer>();
  // The creator is global to the process, so the previous one is kept. The lambda refers to locals
  // of this test and must be uninstalled before they go.
  TMDbAppServerCreator previous = Umultidb::SetAppServerCreator([&](const TMDbAppServerRequest& r) {
    asked = r;
    return Ref<IMDbAppServer>(server);
  });
  // The C++ text holds a single backslash. The part before it becomes the server name and the part
  // after it the schema, which arrives in upper case: signdb turns into SIGNDB.
  SetSetting("БазаДанных", "signsrv\\signdb");
  SetSetting("Пользователь", "signer");
  // The file ends with a line break that must not become part of the password, as the expected
  // login text shows. Mode 0600 matters too, since a file readable by others is refused.
  SetSetting("ФайлПароля", File("sign.pass", "секрет-7\n", 0600));
  TSignDbConnection connection{Ref<IInterface>(Project)};
  const bool connected = connection.Connect();
  // Restored before the ASSERT, which returns from the test on failure and would leave a creator
  // with dangling references installed.
  Umultidb::SetAppServerCreator(previous);
  ASSERT_TRUE(connected) << connection.LastError();
  EXPECT_EQ(asked.DriverName, "ORACLE");
  EXPECT_EQ(asked.Kind, TMDbAppServerKind::RemoteDataBase);
  EXPECT_EQ(server->LoginParams,
            "AliasName=\r\nDriverName=ORACLE\r\nSERVER NAME=signsrv\r\nschema=SIGNDB\r\n"
            "USER NAME=signer\r\npassword=секрет-7");
  // The returned set is ignored; the call is made for the statement the fake records.
  connection.OpenSignaturesNear(42, EncodeDateTime(2026, 3, 5, 14, 7, 9));
  const TRecordedStatement& select = server->Manager->Statements().back();
  EXPECT_NE(select.Text.find("CreateDate between To_Date(?, 'dd.mm.yyyy hh24:mi:ss') - (2/1440) "
                             "and To_Date(?, 'dd.mm.yyyy hh24:mi:ss') + (2/1440)"),
            std::string::npos)
      << select.Text;
  // The time is bound twice because the statement uses it for both ends of the window, and
  // positional marks need one value each. The document number travels as text, "42", and the date
  // in the format that To_Date names.
  EXPECT_EQ(select.Values, (std::vector<Variant>{Variant("42"), Variant("05.03.2026 14:07:09"),
                                                 Variant("05.03.2026 14:07:09")}));
}

TEST_F(SignStoreTest, MissingHostInterfacesAreKeptAsTheLastErrorAndRaisedAtFirstUse) {
  // An empty name selects the main database, so the cases need no signature database and the check
  // after the loop can compare with Main.
  SetSetting("БазаДанных", "");
  struct Case {
    TGUID withheld;
    std::string error;
  };
  const std::vector<Case> cases = {
      {IDBTools::IID, "TCopyAttachFile.Perform: Не могу получить интерфейс IDBTools"},
      {IDataBaseConnect::IID,
       "TCopyAttachFile.Perform: Не могу получить системный интерфейс подключения к БД: "
       "IDataBaseConnect"},
      {IDBConnectInfo::IID,
       "TCopyAttachFile.Perform: Не могу получить системный интерфейс подключения к БД: "
       "IDBConnectInfo"},
  };
  for (const Case& c : cases) {
    // The service is kept and put back at the end of the pass, so each case lacks one interface
    // alone. Without that, the first error would hide the later ones, and the successful
    // connection after the loop would fail.
    Ref<IInterface> kept = Project->GetService(c.withheld);
    Project->SetService(c.withheld, nullptr);
    TSignDbConnection connection{Ref<IInterface>(Project)};
    EXPECT_FALSE(connection.Connect());
    EXPECT_EQ(connection.LastError(), c.error);
    try {
      // Connect reports the failure by its result and keeps the text; the first real use raises
      // that same text, so a caller that ignored the false still learns the cause.
      connection.OpenSignatures(Fuid);
      ADD_FAILURE() << "no error raised";
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    Project->SetService(c.withheld, kept);
  }
  // Without a database of its own, the signatures live in the main database.
  TSignDbConnection connection{Ref<IInterface>(Project)};
  ASSERT_TRUE(connection.Connect()) << connection.LastError();
  // Compares the objects themselves: the connection uses the project's own attachment and does not
  // open a second one to the same database.
  EXPECT_EQ(connection.QueryManager(), Main);
}

TEST_F(SignStoreTest, ConnectionFailuresShowNeitherPasswordNorLoginLines) {
  std::vector<std::string> logged;
  // The sink refers to `logged`, so the previous one has to be back before the test ends. The
  // checks up to that point are EXPECTs, which do not return early.
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  const std::string secret = "неверный-пароль-42";
  SetSetting("Пользователь", THostConnection().GetUserName());
  SetSetting("ФайлПароля", File("wrong.pass", secret + "\n", 0600));
  struct Case {
    std::string database;
  };
  // A file that does not exist makes the connection fail with the embedded engine as well as with
  // a server.
  std::vector<Case> cases = {{SignatureDatabase().Folder() + "/нет-такой.fdb"}};
  // A server checks the password; the embedded engine opens files without one.
  if (SignatureDatabase().OnServer()) cases.push_back({SignatureDatabase().Path()});
  for (const Case& c : cases) {
    SetSetting("БазаДанных", c.database);
    // Cleared for each case, so the check that something was logged speaks of this connection and
    // not of the one before.
    logged.clear();
    TSignDbConnection connection{Ref<IInterface>(Project)};
    EXPECT_FALSE(connection.Connect());
    const std::string error = connection.LastError();
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind("Ошибка подключения к БД ЭЦП :", 0), 0u) << error;
    // The pieces are joined by a bare "\n", so that a "\r\n" found below must come from the login
    // text, whose lines end that way.
    std::string all = error;
    for (const std::string& line : logged) all += "\n" + line;
    EXPECT_FALSE(logged.empty());
    for (const std::string& hidden :
         {secret, std::string("USER NAME"), std::string("password="), std::string("\r\n")})
      EXPECT_EQ(all.find(hidden), std::string::npos) << hidden << " in " << all;
  }
  Ulogitf::SetLogSink(previous);

  // A pass file others may read is refused before anything is sent.
  SetSetting("БазаДанных", SignatureDatabase().Path());
  // The directory and password are those used above; what changes is mode 0644, and the error must
  // now name the file's permissions without showing its content.
  SetSetting("ФайлПароля", File("open.pass", secret + "\n", 0644));
  TSignDbConnection connection{Ref<IInterface>(Project)};
  EXPECT_FALSE(connection.Connect());
  EXPECT_NE(connection.LastError().find("доступен другим пользователям"), std::string::npos)
      << connection.LastError();
  EXPECT_EQ(connection.LastError().find(secret), std::string::npos);
}

TEST_F(SignStoreTest, TheSignatureDatabaseCommitsWithTheMainSaveOrNotAtAll) {
  TSignDbConnection connection{Ref<IInterface>(Project)};
  ASSERT_TRUE(connection.Connect()) << connection.LastError();
  // Opens the set anew on each call, so the second save does not carry over rows cached by the
  // failed one.
  auto save = [&](bool fail) {
    Ref<TStaticSet> rows = connection.OpenSignatures(Fuid);
    connection.SaveSignToDb(*rows, "подпись", "<Документ/>", Fuid, 1);
    // The signature is written first and the main work follows, so at the moment of the failure
    // both databases hold uncommitted rows. A signature database that committed by itself would be
    // left with a row for a save that did not happen.
    Ulayer::SaveAsOne(Main, [&] {
      connection.WriteSignatures(*rows);
      // The main save's own work, then its failure.
      TSqlParams params;
      params.SetParam("FUID", Variant(Fuid));
      // A row in the main database's table of the same name, put there to be counted afterwards.
      Main->ExecQuery("insert into SignDocRecords (FUID, DocumentType) values (~FUID, 46)", params);
      if (fail) throw EBaseException("проверка", "сохранение не удалось");
    });
  };
  EXPECT_THROW(save(true), EBaseException);
  EXPECT_EQ(Count(*connection.QueryManager(), Fuid), 0);
  EXPECT_EQ(Count(*Main, Fuid), 0);
  // Nothing was left behind to shift the numbers: the next signature is the first.
  save(false);
  Ref<TStaticSet> stored = connection.OpenSignatures(Fuid);
  ASSERT_EQ(stored->RecordCount(), 1);
  // A row or number surviving from the failed save would make this 2.
  EXPECT_EQ(stored->FieldByName("UNIQUENUMBER")->AsInteger(), 1);
  EXPECT_EQ(Count(*Main, Fuid), 1);
}

TEST_F(SignStoreTest, SignedInTheEngineStoredAndVerifiedFromTheDatabase) {
  const TTestPki pki(SignatureDatabase().Folder() + "/pki");
  // The settings name the test authority as trusted and, under the login, the user's signing
  // parameters. They are in place before the engine is created from the project.
  SetSetting("ДоверенныеСертификаты", pki.CaFile);
  Settings->GetRootNode()
      ->GetNode("ЭЦП\\Пользователи\\ivanov")
      ->GetValue("Параметры")
      ->SetText(pki.User.PemParams());
  Ref<ISignEngine> engine = Usigndb::CreateSignEngine(Ref<IInterface>(Project));
  TSignDbConnection connection{Ref<IInterface>(Project)};
  const std::string xml = "<Документ id=\"" + std::to_string(Fuid) + "\"/>";
  // There is no call to Connect here: the connection is made at first use.
  Ref<TStaticSet> rows = connection.OpenSignatures(Fuid);
  connection.SaveSignToDb(*rows, engine->Sign(xml), xml, Fuid, 2);
  connection.WriteSignatures(*rows);
  Ref<TStaticSet> stored = connection.OpenSignatures(Fuid);
  stored->First();
  std::string document, signature, message;
  ASSERT_TRUE(connection.ReadSign(*stored, document, signature));
  // The check uses the document and signature read back from the database, so any byte changed on
  // the way in or out would make it fail.
  EXPECT_TRUE(engine->Verify(document, signature, message)) << message;
}

}  // namespace
