#include "layer-runtime/manager/ProjectQueryManager.h"

#include <gtest/gtest.h>

#include "platform/sql/OracleLikeQueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A project interface whose rows-affected answer is its own, not the query manager's.
class TAnsweringProjectQueryManager : public TInterfacedObject, public IQueryManager {
 public:
  explicit TAnsweringProjectQueryManager(Ref<TQueryManager> database)
      : database_(std::move(database)) {}
  Ref<TQueryManager> GetDatabaseAccess() override { return database_; }
  int64_t GetRowsAffected() override { return ++calls; }
  int64_t calls = 40;

 private:
  Ref<TQueryManager> database_;
};

class ProjectQueryManagerTest : public testing::Test {
 protected:
  Ref<TOracleLikeQueryManager> recording_ = MakeRef<TOracleLikeQueryManager>();
  Ref<TURMFixedQueryManager> qm_ = MakeRef<TURMFixedQueryManager>(
      Ref<IQueryManager>(MakeRef<TProjectQueryManager>(Ref<TQueryManager>(recording_))));
};

TEST_F(ProjectQueryManagerTest, StatementsRunOnTheHostsDatabaseAccess) {
  EXPECT_TRUE(qm_->Connected());
  recording_->SetRowsAffected(3);
  EXPECT_TRUE(qm_->ExecQuery("update T set A = 1"));
  ASSERT_EQ(recording_->Statements().size(), 1u);
  EXPECT_EQ(recording_->Statements()[0].Text, "update T set A = 1");
  EXPECT_EQ(qm_->RowsAffected(), 3);
  EXPECT_EQ(recording_->TransactionEvents(), (std::vector<std::string>{"start", "commit"}))
      << "a statement outside a unit of work commits itself";

  recording_->AddAnswer({{"X"}, {{Variant(5)}, {Variant(6)}}});
  Ref<TStaticSet> rows = qm_->OpenQuery("select X from T");
  EXPECT_EQ(rows->RecordCount(), 2);
  EXPECT_EQ(qm_->GetDBType(), 1) << "the probe reaches the host's server too";
}

TEST_F(ProjectQueryManagerTest, RowsAffectedComeFromTheProjectInterface) {
  auto project = MakeRef<TAnsweringProjectQueryManager>(Ref<TQueryManager>(recording_));
  auto qm = MakeRef<TURMFixedQueryManager>(Ref<IQueryManager>(project));
  recording_->SetRowsAffected(3);
  qm->ExecQuery("delete from T");
  EXPECT_EQ(qm->RowsAffected(), 41);
  qm->ExecQuery("delete from T");
  EXPECT_EQ(qm->RowsAffected(), 42);
}

TEST_F(ProjectQueryManagerTest, UnitsOfWorkUseTheHostsTransaction) {
  qm_->BeginUpdates();
  qm_->ExecQuery("update T set A = 1");
  qm_->ExecQuery("update T set A = 2");
  EXPECT_TRUE(qm_->EndUpdates());
  EXPECT_EQ(recording_->TransactionEvents(), (std::vector<std::string>{"start", "commit"}));

  recording_->ClearRecord();
  qm_->BeginUpdates();
  qm_->ExecQuery("update T set A = 1");
  recording_->FailNextStatement("отказ");
  EXPECT_THROW(qm_->ExecQuery("update T set A = 2"), std::exception);
  EXPECT_FALSE(qm_->EndUpdates()) << "a failed unit does not commit";
  EXPECT_EQ(recording_->TransactionEvents(), (std::vector<std::string>{"start", "rollback"}));
}

TEST_F(ProjectQueryManagerTest, AHostTransactionStaysWithTheHost) {
  recording_->StartTransaction();
  qm_->BeginUpdates();
  qm_->ExecQuery("update T set A = 1");
  EXPECT_FALSE(qm_->EndUpdates());
  EXPECT_TRUE(recording_->InTransaction()) << "the host ends its own transaction";
  recording_->EndTransaction(true);
  EXPECT_EQ(recording_->TransactionEvents(), (std::vector<std::string>{"start", "commit"}));
}

TEST_F(ProjectQueryManagerTest, WorkWaitingOnTheHostsTransactionHearsItsEndWhoeverEndsIt) {
  // Ended by the host (its own transaction), or by a unit of this manager that owns it.
  for (const bool byHost : {true, false}) {
    SCOPED_TRACE(byHost ? "the host ends it" : "this manager's unit ends it");
    for (const bool commit : {true, false}) {
      std::string heard;
      if (byHost)
        recording_->StartTransaction();
      else
        qm_->BeginUpdates();
      qm_->BeginUpdates();
      qm_->ExecQuery("update T set A = 1");
      EXPECT_FALSE(qm_->EndUpdates());
      qm_->WhenTransactionEnds({nullptr, [&] { heard += "C"; }, [&] { heard += "R"; }});
      EXPECT_EQ(recording_->TransactionWaiters(), 1u) << "the transaction is the host's";
      if (byHost) {
        recording_->EndTransaction(commit);
      } else {
        if (!commit) qm_->SetUpdateError(true);
        qm_->EndUpdates();
      }
      EXPECT_EQ(heard, commit ? "C" : "R");
    }
  }
}

TEST_F(ProjectQueryManagerTest, WithoutADatabaseAccessNothingRuns) {
  auto qm =
      MakeRef<TURMFixedQueryManager>(Ref<IQueryManager>(MakeRef<TProjectQueryManager>(nullptr)));
  EXPECT_FALSE(qm->Connected());
  EXPECT_THROW(qm->ExecQuery("update T set A = 1"), EBaseException);
}

TEST(ProjectQueryManagerDatabaseTest, RunsOnTheHostsConnection) {
  Ref<TQueryManager> host = SharedTestDatabase().Connect();
  auto qm = MakeRef<TURMFixedQueryManager>(Ref<IQueryManager>(MakeRef<TProjectQueryManager>(host)));
  EXPECT_TRUE(qm->Connected());
  EXPECT_TRUE(qm->ExecQuery("update Single set ID = ID"));
  EXPECT_EQ(qm->RowsAffected(), 1);
  EXPECT_EQ(qm->GetDBType(), 0);
  const int64_t before = CurrentGenValue(*host, "G_Shared");
  EXPECT_EQ(qm->GetGenValue("G_Shared", 1), before + 1);
}

}  // namespace
