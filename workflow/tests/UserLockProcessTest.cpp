// User locks over many processes on one database (the loopback server, through
// cmake/server-test.sh): a workplace killed while its lock command holds the record's row frees
// it, and a lock left by a killed workplace is lifted by its owner's next process or by "SYSDBA"
// and by nobody else.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/sql/testing/WorkerProcess.h"

namespace {

constexpr const char* kNotYours = "Вы не можете снять блокировку, т.к. не вы заблокировали";

class UserLockProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedTestDatabase().OnServer()) << "run through cmake/server-test.sh";
    Ref<TQueryManager> db = SharedTestDatabase().Connect();
    TMetadataBuilder builder(*db);
    static int counter = 0;
    LayerId = builder.AddLayer("Тест.БлокировкиПроцессов." + std::to_string(++counter), "Слой");
    for (const char* name : {"ID", "LayerRef", "RVersion", "LockStatus", "LockInfo"})
      builder.AddField(LayerId, FieldSpec(name, name, std::string(name) == "LockInfo" ? 3 : 1, 0));
    builder.AddField(LayerId, FieldSpec("Код", "STRFIELD00", 3, 1));
    RowId = builder.AddRow(LayerId, {{"STRFIELD00", Variant(std::string("строка"))}});
  }

  //! A workplace of `login`.
  std::unique_ptr<TWorkerProcess> Workplace(const std::string& login) {
    return std::make_unique<TWorkerProcess>(
        QUILLON_USER_LOCK_WORKER,
        std::vector<std::string>{SharedTestDatabase().Path(), std::to_string(LayerId), login});
  }
  std::string Lock(int status) const {
    return "lock " + std::to_string(RowId) + " " + std::to_string(status);
  }
  //! LockStatus (0 for null) and LockInfo as stored, seen by another connection.
  std::tuple<int, std::string> Stored() const {
    TSqlParams p;
    p.SetParam("pID", RowId);
    Ref<TStaticSet> row = SharedTestDatabase().Connect()->OpenQuery(
        "select LockStatus, LockInfo from LayerData where ID = @pID", p);
    return {row->Fields(0)->IsNull() ? 0 : row->Fields(0)->AsInteger(),
            row->Fields(1)->IsNull() ? std::string() : row->Fields(1)->AsString()};
  }

  int LayerId = 0;
  int RowId = 0;
};

TEST_F(UserLockProcessTest, AWorkplaceKilledHoldingTheRowFreesItAndTheWaitingCommandGoesOn) {
  auto holder = Workplace("иванов");
  ASSERT_EQ(holder->Ask("hold " + std::to_string(RowId)), "held");
  auto waiting = Workplace("иванов");
  waiting->Send(Lock(1));
  EXPECT_EQ(waiting->Answer(1500), "timeout") << "the command waits for the row";
  EXPECT_EQ(Stored(), std::make_tuple(0, std::string()));
  holder->Kill();
  EXPECT_EQ(waiting->Answer(), "ok") << "the server freed the row of the killed workplace";
  EXPECT_EQ(Stored(), std::make_tuple(1, std::string("иванов")));
}

TEST_F(UserLockProcessTest, ALockLeftByAKilledWorkplaceIsLiftedByItsOwnerOrSysdbaOnly) {
  struct Step {
    const char* login;  // the user of a new workplace
    int status;         // the command it runs
    std::string answer;
    std::tuple<int, std::string> stored;  // what is stored afterwards
  };
  const Step steps[] = {
      {"иванов", 1, "ok", {1, "иванов"}},
      {"петров", 1, std::string("error ") + kNotYours, {1, "иванов"}},
      {"петров",
       2,
       "error Вы не можете изменить тип блокировки, т.к. не вы заблокировали",
       {1, "иванов"}},
      {"ИВАНОВ", 1, "ok", {0, ""}},  // the owner's next process (logins ignore letter case)
      {"иванов", 2, "ok", {2, "иванов"}},
      {"петров", 2, std::string("error ") + kNotYours, {2, "иванов"}},
      {"SYSDBA", 2, "ok", {0, ""}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.login) + " " + std::to_string(step.status));
    auto workplace = Workplace(step.login);
    EXPECT_EQ(workplace->Ask(Lock(step.status)), step.answer);
    // Every workplace ends killed: what it committed stays, nothing else.
    workplace->Kill();
    EXPECT_EQ(Stored(), step.stored);
  }
}

}  // namespace
