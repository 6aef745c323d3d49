/*
 * Checks how a TURMFixedQueryManager behaves over a project's IQueryManager that hands out the
 * host's query manager. In the fixture a call goes from qm_ through the project interface to
 * recording_, which keeps the statements and transaction events, returns prepared answers and
 * fails on demand, so a test acts on qm_ and then reads recording_. The transaction cases differ
 * in who began the transaction, because the beginner is the one who ends it. The last two tests
 * run on a test database and judge by stored rows, a generator and the server's own list of open
 * transactions.
 */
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
  // The increment comes first, so from 40 the answers are 41 and then 42. A changing number also
  // shows how often it was asked: a second read per statement would skip a value.
  int64_t GetRowsAffected() override { return ++calls; }
  int64_t calls = 40;

 private:
  Ref<TQueryManager> database_;
};

class ProjectQueryManagerTest : public testing::Test {
 protected:
  // Must stay above qm_: members are initialised in declaration order, and qm_'s initialiser
  // passes this reference on.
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

  // Prepares the result of the next select: one column X with the rows 5 and 6, hence the two
  // records expected below.
  recording_->AddAnswer({{"X"}, {{Variant(5)}, {Variant(6)}}});
  Ref<TStaticSet> rows = qm_->OpenQuery("select X from T");
  EXPECT_EQ(rows->RecordCount(), 2);
  EXPECT_EQ(qm_->GetDBType(), 1) << "the probe reaches the host's server too";
}

TEST_F(ProjectQueryManagerTest, RowsAffectedComeFromTheProjectInterface) {
  auto project = MakeRef<TAnsweringProjectQueryManager>(Ref<TQueryManager>(recording_));
  auto qm = MakeRef<TURMFixedQueryManager>(Ref<IQueryManager>(project));
  // A decoy: if the count came from the host's manager, the checks below would see 3 instead of 41
  // and 42.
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
  // Armed after the first update, so the failure hits a unit that has already done work. The
  // exception reaches the caller, yet the unit stays open until EndUpdates, which answers false
  // and rolls back.
  recording_->FailNextStatement("отказ");
  EXPECT_THROW(qm_->ExecQuery("update T set A = 2"), std::exception);
  EXPECT_FALSE(qm_->EndUpdates()) << "a failed unit does not commit";
  EXPECT_EQ(recording_->TransactionEvents(), (std::vector<std::string>{"start", "rollback"}));
}

TEST_F(ProjectQueryManagerTest, AHostTransactionStaysWithTheHost) {
  recording_->StartTransaction();
  qm_->BeginUpdates();
  qm_->ExecQuery("update T set A = 1");
  // False does not mean failure here. The unit ended inside a transaction it did not begin, so
  // nothing is committed until the host calls EndTransaction(true).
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
      // In the host's case this is the first unit inside a foreign transaction; in the other it is
      // nested in the unit begun above. Either way its EndUpdates leaves the transaction open and
      // answers false.
      qm_->BeginUpdates();
      qm_->ExecQuery("update T set A = 1");
      EXPECT_FALSE(qm_->EndUpdates());
      // The second callback runs on commit and the third on rollback. Both write to `heard` by
      // reference, so the transaction has to end within this pass of the loop.
      qm_->WhenTransactionEnds({nullptr, [&] { heard += "C"; }, [&] { heard += "R"; }});
      EXPECT_EQ(recording_->TransactionWaiters(), 1u) << "the transaction is the host's";
      if (byHost) {
        recording_->EndTransaction(commit);
      } else {
        // Marks the outer unit as failed without a failing statement, so that its EndUpdates rolls
        // back.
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
  // Setting ID to itself counts the single row as affected but leaves the shared database's data
  // as it was for other tests.
  EXPECT_TRUE(qm->ExecQuery("update Single set ID = ID"));
  EXPECT_EQ(qm->RowsAffected(), 1);
  EXPECT_EQ(qm->GetDBType(), 0);
  const int64_t before = CurrentGenValue(*host, "G_Shared");
  EXPECT_EQ(qm->GetGenValue("G_Shared", 1), before + 1);
}

TEST(ProjectQueryManagerDatabaseTest, SelectsOutsideUnitsReadInTheHostsKeptReadOnlyTransaction) {
  // A database of its own: the procedure below writes.
  TTestDatabase database;
  CreateRowAddingProcedure(database);
  Ref<TQueryManager> host = database.Connect();
  auto qm = MakeRef<TURMFixedQueryManager>(Ref<IQueryManager>(MakeRef<TProjectQueryManager>(host)));
  // A second connection sees just what has been committed, and its own transactions stay out of
  // open(), which filters by the attachment of the host's connection.
  Ref<TQueryManager> observer = database.Connect();
  const int64_t attachment =
      qm->OpenQuery("select CURRENT_CONNECTION A from Single")->FieldByName("A")->AsLargeInt();
  // The transactions of the host's connection open now: how many, and how many read-only.
  const auto open = [&] {
    TSqlParams p;
    p.SetParam("A", Variant(static_cast<long long>(attachment)));
    Ref<TStaticSet> row = observer->OpenQuery(
        "select Count(*) N, Coalesce(Sum(MON$READ_ONLY), 0) RO from MON$TRANSACTIONS "
        "where MON$ATTACHMENT_ID = @A",
        p);
    return std::pair{row->FieldByName("N")->AsInteger(), row->FieldByName("RO")->AsInteger()};
  };
  const auto committed = [&] {
    return observer->OpenQuery("select Count(*) cnt from LayerData where LayerRef = 7")
        ->FieldByName("cnt")
        ->AsInteger();
  };
  // Taken after the attachment select, which already ran through qm. The stamp still has to grow
  // by 2 for the next select, although the same read-only transaction stays open.
  const auto stamp = host->ChangeStamp();
  EXPECT_EQ(qm->OpenQuery("select ID from Single")->RecordCount(), 1);
  EXPECT_EQ(open(), (std::pair{1, 1})) << "the select left the host's read-only transaction open";
  EXPECT_EQ(host->ChangeStamp().Transactions, stamp.Transactions + 2)
      << "counted as a transaction begun and ended";
  EXPECT_FALSE(qm->InTransaction());
  // A write outside a unit commits at once in a transaction of its own.
  EXPECT_TRUE(qm->ExecQuery("insert into LayerData (LayerRef) values (7)"));
  EXPECT_EQ(committed(), 1);
  EXPECT_EQ(open(), (std::pair{1, 1}));
  // A select from a procedure that writes runs and commits, as the host runs it.
  EXPECT_EQ(qm->OpenQuery("select N from AddRow(7)")->FieldByName("N")->AsInteger(), 2);
  EXPECT_EQ(committed(), 2);
  EXPECT_FALSE(qm->InTransaction());
  // Inside a unit a select reads in the unit's transaction, its own rows too.
  qm->BeginUpdates();
  qm->ExecQuery("insert into LayerData (LayerRef) values (7)");
  // Two committed rows and the unit's own uncommitted one make three; a read in the kept read-only
  // transaction could not include the third.
  EXPECT_EQ(qm->OpenQuery("select ID from LayerData where LayerRef = 7 with lock")->RecordCount(),
            3);
  // The kept read-only transaction plus the unit's writing one: two open, one of them read-only.
  EXPECT_EQ(open(), (std::pair{2, 1}));
  qm->SetUpdateError(true);
  EXPECT_FALSE(qm->EndUpdates());
  EXPECT_EQ(committed(), 2);
}

}  // namespace
