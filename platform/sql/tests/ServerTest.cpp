// A database on the loopback server (run through cmake/server-test.sh): the login and its
// messages, changes of two connections to one row, and a server that goes away and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/LoopbackProxy.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

std::string ServerPassword() {
  std::ifstream in(std::getenv("QUILLON_PASSWORD_FILE"));
  std::string password;
  std::getline(in, password);
  return password;
}

class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedTestDatabase().OnServer()) << "run through cmake/server-test.sh";
  }
  static Ref<TQueryManager> Connect() { return SharedTestDatabase().Connect(); }
  //! A table of its own with rows 1..count, each V = 0.
  static void MakeTable(const std::string& name, int count) {
    Ref<TQueryManager> db = Connect();
    db->ExecQuery("create table " + name + " (ID integer not null primary key, V integer)");
    for (int id = 1; id <= count; ++id) {
      TSqlParams p;
      p.SetParam("id", id);
      db->ExecQuery("insert into " + name + " (ID, V) values (@id, 0)", p);
    }
  }
  static int ValueOf(TQueryManager& db, const std::string& table, int id) {
    TSqlParams p;
    p.SetParam("id", id);
    Ref<TStaticSet> rows = db.OpenQuery("select V from " + table + " where ID = @id", p);
    return rows->RecordCount() == 0 ? -1 : rows->FieldByName("V")->AsInteger();
  }
};

TEST_F(ServerTest, ALoginRefusedNamesTheServerAndTheDatabaseButNoPassword) {
  const std::string server = TestServer();
  for (const std::string& password : {std::string("wrong-Pa55word"), ServerPassword() + "x"}) {
    TConnectionOptions options;
    options.Password = password;
    auto db = MakeRef<TQueryManager>();
    try {
      db->Connect(SharedTestDatabase().Path(), options);
      FAIL() << "a wrong password was accepted";
    } catch (const EDatabaseError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Не удалось открыть базу данных \"" + SharedTestDatabase().File() +
                               "\" на сервере \"" + server + "\": ",
                           0),
                0u)
          << text;
      EXPECT_EQ(text.find(password), std::string::npos) << text;
      EXPECT_EQ(text.find(ServerPassword()), std::string::npos) << text;
    }
  }
  // The credentials of the environment open it.
  EXPECT_TRUE(Connect()->Connected());
}

TEST_F(ServerTest, AWriteThatWaitedOnAnotherConnectionsCommittedChangeIsAConcurrentChange) {
  MakeTable("ServerConflicts", 5);
  struct Case {
    const char* name;
    const char* first;  // what the first connection does to row 1..3 and leaves uncommitted
    bool commit;        // whether it commits it (else it rolls back)
    bool conflict;      // whether the waiting update then fails as a concurrent change
    bool returning;     // whether the waiting update hands the written value back
  };
  const Case cases[] = {
      {"updated", "update ServerConflicts set V = 1 where ID = @id", true, true, false},
      {"deleted", "delete from ServerConflicts where ID = @id", true, true, false},
      {"rolled back", "update ServerConflicts set V = 1 where ID = @id", false, false, false},
      {"updated, returning", "update ServerConflicts set V = 1 where ID = @id", true, true, true},
      {"deleted, returning", "delete from ServerConflicts where ID = @id", true, true, true},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Ref<TQueryManager> first = Connect();
    Ref<TQueryManager> second = Connect();
    TSqlParams p;
    p.SetParam("id", id);
    ASSERT_TRUE(first->StartTransaction());
    first->ExecQuery(c.first, p);
    // The second connection's update waits for the first one's transaction to end.
    auto waiting = std::async(std::launch::async, [&] {
      try {
        const std::string update = "update ServerConflicts set V = 2 where ID = @id";
        if (c.returning)
          second->OpenQuery(update + " returning V", p);
        else
          second->ExecQuery(update, p);
        return std::string("written");
      } catch (const EDatabaseError& e) {
        return std::string(e.IsConcurrentChange() ? "conflict: " : "other: ") + e.what();
      }
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    first->EndTransaction(c.commit);
    const std::string outcome = waiting.get();
    if (c.conflict)
      EXPECT_EQ(outcome.rfind("conflict: ", 0), 0u) << outcome;
    else
      EXPECT_EQ(outcome, "written");
    EXPECT_EQ(ValueOf(*Connect(), "ServerConflicts", id),
              c.conflict ? (std::string(c.first).rfind("delete", 0) == 0 ? -1 : 1) : 2);
  }
}

TEST_F(ServerTest, ALostServerFailsTheStatementAndTheNextTransactionAttachesAgain) {
  MakeTable("ServerLost", 1);
  TLoopbackProxy proxy(ServerPort(TestServer()));
  const std::string name =
      "127.0.0.1/" + std::to_string(proxy.Port()) + ":" + SharedTestDatabase().File();
  auto db = MakeRef<TQueryManager>();
  db->Connect(name);
  EXPECT_EQ(ValueOf(*db, "ServerLost", 1), 0);

  proxy.Cut();
  try {
    db->ExecQuery("update ServerLost set V = 5 where ID = 1");
    FAIL() << "a statement on a lost connection reported success";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.IsConnectionLost()) << e.ErrorCode() << " " << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Потеряно соединение с базой данных \"" + SharedTestDatabase().File() +
                      "\" на сервере \"127.0.0.1/" + std::to_string(proxy.Port()) + "\": ",
                  0),
              0u)
        << e.what();
  }
  // Still gone: attaching again fails, naming the server and the database.
  try {
    db->ExecQuery("update ServerLost set V = 6 where ID = 1");
    FAIL() << "a statement without a server reported success";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Не удалось открыть базу данных \"" + SharedTestDatabase().File() +
                      "\" на сервере \"127.0.0.1/" + std::to_string(proxy.Port()) + "\": ",
                  0),
              0u)
        << e.what();
  }
  EXPECT_EQ(ValueOf(*Connect(), "ServerLost", 1), 0) << "nothing was written";

  proxy.Restore();
  db->ExecQuery("update ServerLost set V = 7 where ID = 1");
  EXPECT_EQ(ValueOf(*Connect(), "ServerLost", 1), 7);
  EXPECT_EQ(db->DatabaseName(), name);

  // Closing a connection that was lost is quiet: there is nothing left to detach from.
  proxy.Cut();
  EXPECT_THROW(db->ExecQuery("update ServerLost set V = 8 where ID = 1"), EDatabaseError);
  EXPECT_NO_THROW(db->Disconnect());
  EXPECT_FALSE(db->Connected());
}

}  // namespace
