// The recording fake of an Oracle-like server: the probe answers 1, generators are sequences,
// units of work behave as on Firebird.
#include "platform/sql/OracleLikeQueryManager.h"

#include <gtest/gtest.h>

namespace {

// Drives a query manager that is never connected here: it answers selects from scripted data,
// records the text and values of the statements it is given, and logs how transactions start and
// end. Scripted answers, affected counts and failures are set before the statement they are meant
// for, and the tests then read the records back.
TEST(OracleLikeQueryManager, ProbeAnswersOneAndGeneratorsAreSequences) {
  auto qm = MakeRef<TOracleLikeQueryManager>();
  EXPECT_EQ(qm->GetDBType(), 1);
  EXPECT_EQ(qm->GetServerKind(), 1);
  EXPECT_EQ(qm->GetGenValue("G_Shared", 5), 1);  // the count does not apply to a sequence
  EXPECT_EQ(qm->GetGenValue("g_shared"), 2);
  EXPECT_EQ(qm->SequenceValue("G_SHARED"), 2);
  // One probe serves both GetDBType and GetServerKind, and the two generator calls make three;
  // SequenceValue sends nothing.
  ASSERT_EQ(qm->Statements().size(), 3u);
  EXPECT_EQ(qm->Statements()[1].Text, "select G_Shared.NextVal Gen from Single");
  // Each statement outside a unit ran in a short transaction of its own.
  EXPECT_EQ(qm->TransactionEvents(),
            (std::vector<std::string>{"start", "commit", "start", "commit", "start", "commit"}));
}

TEST(OracleLikeQueryManager, ProbeIntoADataSet) {
  auto qm = MakeRef<TOracleLikeQueryManager>();
  auto set = qm->OpenQuery(
      "/*$T-*/ select case when '' is null then 1 else 0 end DBType from Single /*$T=*/");
  EXPECT_EQ(set->FieldByName("DBType")->AsInteger(), 1);
}

TEST(OracleLikeQueryManager, FirebirdGeneratorSyntaxFails) {
  auto qm = MakeRef<TOracleLikeQueryManager>();
  // Gen_Id is Firebird's function, so code that sends it to this manager fails here instead of
  // passing unnoticed.
  EXPECT_THROW(qm->OpenQuery("select Gen_Id(G_Shared, 1) Gen from Single"), EDatabaseError);
}

TEST(OracleLikeQueryManager, RecordsBoundValuesAndAnswersScriptedSelects) {
  auto qm = MakeRef<TOracleLikeQueryManager>();
  // Column names come first, then the rows.
  qm->AddAnswer({{"ID", "NAME"}, {{Variant(1), Variant("а")}, {Variant(2), Variant("б")}}});
  TSqlParams p;
  p.SetParam("pAlias", "Слой");
  auto set = qm->OpenQuery("[PumpData] {select ID, NAME from Layers where Alias = @pAlias}", p);
  ASSERT_EQ(set->RecordCount(), 2);
  set->Last();
  EXPECT_EQ(set->FieldByName("NAME")->AsString(), "б");
  ASSERT_EQ(qm->Statements().size(), 1u);
  EXPECT_EQ(qm->Statements()[0].Text, "select ID, NAME from Layers where Alias = ?");
  EXPECT_EQ(qm->Statements()[0].Values.at(0).AsString(), "Слой");
  qm->SetRowsAffected(3);
  qm->ExecQuery("delete from LayerData where LayerRef = @pID");
  EXPECT_EQ(qm->RowsAffected(), 3);
}

TEST(OracleLikeQueryManager, UnitsOfWorkCommitOnceOrRollBack) {
  auto qm = MakeRef<TOracleLikeQueryManager>();
  qm->BeginUpdates();
  qm->BeginUpdates();
  qm->ExecQuery("update t set a = 1");
  qm->EndUpdates();
  EXPECT_TRUE(qm->EndUpdates());
  EXPECT_EQ(qm->TransactionEvents(), (std::vector<std::string>{"start", "commit"}));
  // Drops the first unit's events, so the last check sees the second unit alone.
  qm->ClearRecord();
  qm->BeginUpdates();
  qm->FailNextStatement("ORA-00001: unique constraint violated");
  EXPECT_THROW(qm->ExecQuery("insert into t values (1)"), EDatabaseError);
  // The failed statement has flagged the unit by itself, so its end rolls back although the test
  // caught the exception.
  EXPECT_FALSE(qm->EndUpdates());
  EXPECT_EQ(qm->TransactionEvents(), (std::vector<std::string>{"start", "rollback"}));
}

}  // namespace
