// Database files: the schema script, creation, the server behaviour the schema sets up, and the
// databases that cannot be opened.
#include "platform/sql/Database.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as they are, so callers compare exact bytes. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SchemaScript, SplitKeepsTriggerBodiesWhole) {
  // One semicolon stands inside a string literal and one inside the trigger body, and neither may
  // end a statement. Between the SET TERM lines the terminator is ^, so the body stays whole up to
  // `END`. The comments and the SET TERM lines yield no statements of their own, which leaves 4.
  const std::string script =
      "-- heading comment\n"
      "CREATE TABLE A (ID INTEGER); /* between */\n"
      "INSERT INTO A VALUES (';');\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T FOR A BEFORE INSERT AS\nBEGIN\n  NEW.ID = 1;\nEND^\n"
      "SET TERM ; ^\n"
      "DROP TABLE A;";
  const auto statements = Udatabase::SplitScript(script);
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0], "CREATE TABLE A (ID INTEGER)");
  EXPECT_EQ(statements[1], "INSERT INTO A VALUES (';')");
  EXPECT_EQ(statements[2], "CREATE TRIGGER T FOR A BEFORE INSERT AS\nBEGIN\n  NEW.ID = 1;\nEND");
  EXPECT_EQ(statements[3], "DROP TABLE A");
}

TEST(SchemaScript, SignatureSchemaIsTakenFromTheOneDefinition) {
  std::vector<std::string> heads;
  for (std::string statement : Udatabase::SignatureSchemaStatements()) {
    // The marks cut the text one after another, leaving the kind of object and its name: `CREATE
    // INDEX X ON T (F)` becomes `CREATE INDEX X ON T` and then `CREATE INDEX X`. For a mark that
    // does not occur, find gives npos and substr keeps the whole text.
    for (const char* end : {"\n", " (", " ON ", " FOR "})
      statement = statement.substr(0, statement.find(end));
    heads.push_back(statement);
  }
  EXPECT_EQ(heads,
            (std::vector<std::string>{
                "CREATE GENERATOR G_SignDocRecords", "CREATE TABLE SignDocRecords",
                "CREATE INDEX SignDocRecords_Doc", "CREATE UNIQUE INDEX SignDocRecords_Number",
                "CREATE TRIGGER SignDocRecords_BI"}));
}

TEST(SchemaScript, BuiltInTextIsTheSchemaFile) {
  EXPECT_EQ(Udatabase::SchemaScript(), ReadFile(QUILLON_SCHEMA_FILE));
}

// One database for the cases below: creating one takes a moment.
class SchemaTest : public ::testing::Test {
 protected:
  // Each case gets a new connection, but the database and the rows left in it are shared by all of
  // them. The cases therefore mark their rows with negative keys of their own, such as -5, -7 and
  // -101.
  void SetUp() override { qm_ = SharedTestDatabase().Connect(); }
  Ref<TStaticSet> Select(const std::string& sql, const TSqlParams& p = {}) {
    return qm_->OpenQuery(sql, p);
  }
  Ref<TQueryManager> qm_;
};

TEST_F(SchemaTest, ScriptRunsStatementByStatementAndNamesTheOneThatFails) {
  // The script runs on an attachment of its own, so the counts read through qm_ show work that was
  // committed, not work still pending in the script's transaction.
  TFbAttachment db = TFbAttachment::Attach(SharedTestDatabase().Path());
  // Explicit commits in two spellings and a block under another terminator go through the same
  // call. The plain insert adds row 1 and the block adds row 2, hence the count of 2.
  Udatabase::RunScript(
      db,
      "CREATE TABLE ScriptProbe (ID INTEGER);\nCOMMIT;\n"
      "INSERT INTO ScriptProbe VALUES (1);\ncommit work;\n"
      "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN INSERT INTO ScriptProbe VALUES (2); END^\n"
      "SET TERM ; ^\n");
  EXPECT_EQ(Select("select Count(*) cnt from ScriptProbe")->FieldByName("cnt")->AsInteger(), 2);
  try {
    Udatabase::RunScript(
        db, "INSERT INTO ScriptProbe VALUES (3);\nINSERT INTO NoSuchTable VALUES (1);");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // The message quotes the failing statement in brackets, without its terminator.
    EXPECT_NE(std::string(e.what()).find("[INSERT INTO NoSuchTable VALUES (1)]"), std::string::npos)
        << e.what();
  }
  // The statements before the failing one stay: each was committed.
  EXPECT_EQ(Select("select Count(*) cnt from ScriptProbe")->FieldByName("cnt")->AsInteger(), 3);
  db.Detach();
}

TEST_F(SchemaTest, EveryTableOfTheSchemaExists) {
  const std::vector<std::string> tables = {"LAYERS",
                                           "LAYERFIELDS",
                                           "LAYERFIELDTYPES",
                                           "LAYERFIELDTYPESDETAIL",
                                           "LAYERTYPES",
                                           "ENUMS",
                                           "ENUMVALUES",
                                           "LAYERNEEDCONTROL",
                                           "LAYERCONTROLRULES",
                                           "LAYERTASKS",
                                           "LAYERDATA",
                                           "LAYERBLOBS",
                                           "LAYERDATA_BACKUP",
                                           "DELRECINDEXES",
                                           "SINGLE",
                                           "LINKTYPE",
                                           "LINKRECORDS",
                                           "DATAPACKET",
                                           "SIGNDOCRECORDS",
                                           "DBUSERS",
                                           "DBGROUPS",
                                           "USERSINGROUPS",
                                           "DBRIGHTS",
                                           "USERSRIGHTS",
                                           "GROUPSRIGHTS",
                                           "REMOTECLIENT",
                                           "REMOTEREADRIGHT",
                                           "ORGANIZATIONS",
                                           "FACIALACC_CLS",
                                           "DOCUMENTTYPES",
                                           "INTERFACESBUHOP",
                                           "YARDSTICKS"};
  // The catalogue pads names with blanks and keeps unquoted ones in upper case, hence the trim
  // here and the capitals in the list above. Only a missing table fails the test: others, such as
  // the ScriptProbe table of another case, are let through.
  auto set =
      Select("select trim(rdb$relation_name) N from rdb$relations where rdb$system_flag = 0");
  std::set<std::string> found;
  for (set->First(); !set->Eof(); set->Next()) found.insert(set->FieldByName("N")->AsString());
  for (const auto& t : tables) EXPECT_TRUE(found.count(t)) << t;
}

TEST_F(SchemaTest, DatabaseIsDialect3Win1251) {
  auto set = Select(
      "select mon$sql_dialect D, (select trim(rdb$character_set_name) from rdb$database) C "
      "from mon$database");
  EXPECT_EQ(set->FieldByName("D")->AsInteger(), 3);
  EXPECT_EQ(set->FieldByName("C")->AsString(), "WIN1251");
}

TEST_F(SchemaTest, LayerDataColumnsTheSystemNeeds) {
  // Every system column a layer-data select lists, and the generic columns by family.
  auto set = Select("select * from LayerData where 2=1");
  // The condition 2=1 holds for no row, so the set comes back empty but still describes its
  // columns, which is all that is read here. The string and integer families are probed at 00 and
  // 39 instead of at each number between.
  for (const char* name : {"ID",           "LAYERREF",       "TASKREF",           "LAYERVERSION",
                           "FACIALACCCLS", "OWNERUSER",      "EXECUTERUSER",      "RVERSION",
                           "DOCSTATEREF",  "UPDATESTATUS",   "UPDATEGROUPINDEX",  "CREATEDATE",
                           "UPDATEDATE",   "CREATERUSER",    "UPDATERUSER",       "CRYPTOSTATUS",
                           "SENDERID",     "SENDERRECORDID", "SENDERID_FORCHECK", "ISDELETED",
                           "FUID",         "ISVISED",        "SERVERERROR",       "DOCSUSPENDED",
                           "ACCEPTDATE",   "REJECTDATE",     "DATEOPEN",          "DATECLOSE",
                           "REJECTCAUSE",  "LOCKSTATUS",     "LOCKINFO",          "NATURALKEY",
                           "BUDGETREF",    "REG_DATE",       "STRFIELD00",        "STRFIELD39",
                           "INTFIELD00",   "INTFIELD39",     "FLOATFIELD29",      "DATEFIELD09"})
    EXPECT_NE(set->FindField(name), nullptr) << name;
  EXPECT_EQ(set->FieldByName("STRFIELD05")->Size(), 1024);
  EXPECT_EQ(set->FieldByName("CREATEDATE")->DataType(), ftDateTime);
  EXPECT_EQ(set->FieldByName("FLOATFIELD00")->DataType(), ftFloat);
}

TEST_F(SchemaTest, SingleHasExactlyOneRowAndRefusesMore) {
  // CurrentGenValue selects from Single, so a second row would give its query two answers and an
  // empty table none. The count is taken again at the end to show that the refused statements
  // changed nothing.
  EXPECT_EQ(Select("select Count(*) cnt from Single")->FieldByName("cnt")->AsInteger(), 1);
  EXPECT_THROW(qm_->ExecQuery("insert into Single (ID) values (2)"), EDatabaseError);
  EXPECT_THROW(qm_->ExecQuery("delete from Single"), EDatabaseError);
  EXPECT_EQ(Select("select Count(*) cnt from Single")->FieldByName("cnt")->AsInteger(), 1);
}

TEST_F(SchemaTest, RowVersionAndAuditColumnsAreKeptByTheServer) {
  // RVersion stays as written on insert and counts each stored change, whatever the UPDATE
  // writes; the audit columns are the server's.
  qm_->ExecQuery("insert into LayerData (LayerRef, STRFIELD00) values (-5, 'a')");
  auto row = Select(
      "select ID, RVersion, CreateDate, CreaterUser, UpdateDate from LayerData "
      "where LayerRef = -5");
  ASSERT_EQ(row->RecordCount(), 1);
  const int id = row->FieldByName("ID")->AsInteger();
  // The insert named no ID, so a positive one was supplied by the server.
  EXPECT_GT(id, 0);
  EXPECT_TRUE(row->FieldByName("RVersion")->IsNull());
  EXPECT_FALSE(row->FieldByName("CreateDate")->IsNull());
  EXPECT_EQ(row->FieldByName("CreaterUser")->AsString(), "SYSDBA");
  TSqlParams p;
  p.SetParam("ID", id);
  qm_->ExecQuery(
      "update LayerData set STRFIELD00 = 'b', RVersion = 0, CreaterUser = 'X' "
      "where ID = @ID",
      p);
  qm_->ExecQuery("update LayerData set STRFIELD00 = 'c', RVersion = 0 where ID = @ID", p);
  row = Select("select RVersion, CreaterUser from LayerData where ID = @ID", p);
  // The text goes from 'a' to 'b' to 'c', so both updates are real changes. Counting from the null
  // left by the insert they give 2, where keeping the written value would give 0; the 'X' written
  // to CreaterUser is dropped likewise.
  EXPECT_EQ(row->FieldByName("RVersion")->AsInteger(), 2);
  EXPECT_EQ(row->FieldByName("CreaterUser")->AsString(), "SYSDBA");
  // A deleted row is logged for replication.
  qm_->ExecQuery("delete from LayerData where ID = @ID", p);
  EXPECT_EQ(
      Select("select Count(*) cnt from DelRecIndexes where RecordID = @ID and TableID = 174", p)
          ->FieldByName("cnt")
          ->AsInteger(),
      1);
}

TEST_F(SchemaTest, InsertsWithoutIdGetOneFromGShared) {
  const int64_t before = CurrentGenValue(*qm_, "G_Shared");
  for (const char* sql : {"insert into LayerNeedControl (ControlRef, LayerRef) values (1, -7)",
                          "insert into LinkRecords (ID, ParentID) values (null, -7)",
                          "insert into UsersRights (UserRef) values (-7)",
                          "insert into GroupsRights (GroupRef) values (-7)"})
    qm_->ExecQuery(sql);
  // Three of the inserts leave ID out and one passes null, and each must draw exactly one number:
  // from 100 the generator would stand at 104. The exact sum holds only while nothing else draws
  // from G_Shared between the two readings.
  EXPECT_EQ(CurrentGenValue(*qm_, "G_Shared"), before + 4);
  auto link = Select("select ID, CreateDate from LinkRecords where ParentID = -7");
  EXPECT_GT(link->FieldByName("ID")->AsInteger(), before);
  EXPECT_FALSE(link->FieldByName("CreateDate")->IsNull());
}

// Each refused insert brings an ID that is still free, so it is not the key that clashes. The
// aliases and the enum names differ in letter case alone, so their uniqueness ignores case. For
// the values it is the pair of EnumRef and Val that repeats, while the name differs.
TEST_F(SchemaTest, UniquenessOfAliasesEnumNamesAndValues) {
  qm_->ExecQuery("insert into Layers (ID, Alias) values (-101, 'Тест.Уникальный')");
  EXPECT_THROW(qm_->ExecQuery("insert into Layers (ID, Alias) values (-102, 'ТЕСТ.уникальный')"),
               EDatabaseError);
  qm_->ExecQuery("insert into Enums (ID, Name) values (-101, 'Перечисление')");
  EXPECT_THROW(qm_->ExecQuery("insert into Enums (ID, Name) values (-102, 'ПЕРЕЧИСЛЕНИЕ')"),
               EDatabaseError);
  qm_->ExecQuery("insert into EnumValues (ID, EnumRef, Val, Name) values (-101, -101, 1, 'a')");
  EXPECT_THROW(
      qm_->ExecQuery("insert into EnumValues (ID, EnumRef, Val, Name) values (-102, -101, 1, 'b')"),
      EDatabaseError);
}

// --- Creation and opening ---------------------------------------------------------------------

class DatabaseFileTest : public ::testing::Test {
 protected:
  // The files lie in the shared database's temporary folder, so whatever a case leaves behind is
  // removed together with it.
  std::string PathIn(const std::string& name) {
    return (fs::path(SharedTestDatabase().Folder()) / name).string();
  }
};

TEST_F(DatabaseFileTest, CreateRefusesAnExistingFileAndLeavesItAlone) {
  const std::string path = PathIn("existing.fdb");
  std::ofstream(path) << "my precious data";
  try {
    Udatabase::CreateDatabase(path);
    FAIL() << "created over an existing file";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // The error alone would not show that the file was left alone, so its content is compared too.
  EXPECT_EQ(ReadFile(path), "my precious data");
}

TEST_F(DatabaseFileTest, CreateOnAServerThatDoesNotAnswerNamesServerAndDatabase) {
  // A server name is created through that server; nothing listens on this port.
  try {
    Udatabase::CreateDatabase("127.0.0.1/1:" + PathIn("new-remote.fdb"));
    FAIL() << "created a database on a server that does not exist";
  } catch (const EDatabaseError& e) {
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the message begins with this text. What follows the last colon is the client's own
    // wording and is not compared.
    EXPECT_EQ(
        std::string(e.what()).rfind("Не удалось создать базу данных \"" + PathIn("new-remote.fdb") +
                                        "\" на сервере \"127.0.0.1/1\": ",
                                    0),
        0u)
        << e.what();
  }
  // The part after the server name is also a valid path on this machine, so a file found here
  // would mean that the database had been created embedded instead.
  EXPECT_FALSE(fs::exists(PathIn("new-remote.fdb")));
}

TEST_F(DatabaseFileTest, MissingFileIsAnErrorNamingItAndNothingIsCreated) {
  const std::string path = PathIn("missing.fdb");
  auto qm = MakeRef<TQueryManager>();
  try {
    qm->Connect(path);
    FAIL() << "opened a missing database";
  } catch (const EDatabaseError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Не удалось открыть базу данных \"" + path + "\": ", 0), 0u) << text;
    // SQLSTATE 08001 says that the client could not establish the connection.
    EXPECT_EQ(e.SqlState(), "08001");
    EXPECT_NE(e.ErrorCode(), 0);
  }
  // A failed Connect must leave neither a new file behind nor a manager that counts itself
  // connected.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(qm->Connected());
}

TEST_F(DatabaseFileTest, ServerThatDoesNotAnswerIsAnErrorNamingTheDatabase) {
  // Nothing listens on this loopback port: the client reports the server it could not reach.
  const std::string name = "127.0.0.1/1:" + PathIn("remote.fdb");
  auto qm = MakeRef<TQueryManager>();
  try {
    qm->Connect(name);
    FAIL() << "reached a server that does not exist";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind("Не удалось открыть базу данных \"" + PathIn("remote.fdb") +
                                        "\" на сервере \"127.0.0.1/1\": ",
                                    0),
        0u)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(PathIn("remote.fdb")));
}

TEST_F(DatabaseFileTest, FileThatIsNoDatabaseIsAnErrorAndStaysUnchanged) {
  // Five bytes are too few for a database header, while 20000 are enough to be read as one and
  // have to be refused for what they contain.
  for (const std::string& content : {std::string("hello"), std::string(20000, 'x')}) {
    const std::string path = PathIn("not-a-database.fdb");
    std::ofstream(path, std::ios::trunc) << content;
    auto qm = MakeRef<TQueryManager>();
    try {
      qm->Connect(path);
      FAIL() << "opened a file that is no database";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(path), content);
  }
}

TEST_F(DatabaseFileTest, DatabaseHeldByAnotherProcessIsAnErrorNamingIt) {
  // Another process opens the database embedded and keeps it; the engine of this process then
  // cannot open it.
  TTestDatabase db;
  // One pipe keeps the child waiting on its input and the other carries its word that the database
  // is open.
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // If the child kept its own copy of this write end, its input would not end when the parent
    // closes the other copy.
    close(toChild[1]);
    close(fromChild[0]);
    execl(QUILLON_LOCK_HOLDER, QUILLON_LOCK_HOLDER, db.Path().c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers copied from the test process,
    // among them the one that removes the shared database.
    _exit(127);
  }
  close(toChild[0]);
  // With this copy still open in the parent, fgets would wait for ever on a child that ended
  // without writing; once it is closed, the read ends and the assertion fails instead.
  close(fromChild[1]);
  FILE* out = fdopen(fromChild[0], "r");
  char line[256] = {};
  // Waiting for this line sets the order of the race: Connect below must not run before the child
  // holds the database.
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "ready\n");
  auto qm = MakeRef<TQueryManager>();
  try {
    qm->Connect(db.Path());
    // A failure that does not leave the test, since the child still has to be released and waited
    // for below.
    ADD_FAILURE() << "opened a database another process holds";
  } catch (const EDatabaseError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(db.Path()), std::string::npos) << text;
  }
  // Ends the child's input, the signal for it to let go and exit. It has to come before waitpid,
  // which would otherwise block on a child that is still waiting.
  close(toChild[1]);
  fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  // Code 0 rules out both the 127 of a failed execl and an end by a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once released, it opens.
  EXPECT_NO_THROW(qm->Connect(db.Path()));
}

}  // namespace
