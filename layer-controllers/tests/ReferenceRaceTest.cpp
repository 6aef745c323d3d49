// Two workplaces (two processes on the loopback server, through cmake/server-test.sh): one
// deletes a book, the other writes a loan of it, at the same moment. Whichever starts first stops
// between its checks and its commit until the other's check waits on its guard row; never do both
// commit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "layer-controllers/testing/UsersAndRights.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/sql/testing/WorkerProcess.h"
#include "workflow/LayerRights.h"
#include "workflow/UserDef.h"

namespace {

//! A layer_reference_worker process over the test database, working as the user `user`.
class TReferenceWorker : public TWorkerProcess {
 public:
  explicit TReferenceWorker(int user)
      : TWorkerProcess(QUILLON_REFERENCE_WORKER,
                       {SharedTestDatabase().Path(), std::to_string(user)}) {}
};

class ReferenceRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedTestDatabase().OnServer()) << "run through cmake/server-test.sh";
    Db = SharedTestDatabase().Connect();
    Builder = std::make_unique<TMetadataBuilder>(*Db);
  }
  int AddLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, alias);
    for (const char* field : {"ID", "LayerRef", "RVersion"})
      Builder->AddField(id, FieldSpec(field, field, 1, 0));
    return id;
  }
  //! Whether a row of a layer holds `value` in `column`.
  bool Stored(int layerId, const std::string& column, int value) {
    TSqlParams p;
    p.SetParam("L", layerId);
    p.SetParam("V", value);
    return Db->OpenQuery(
                 "select count(*) cnt from LayerData where LayerRef = @L and " + column + " = @V",
                 p)
               ->FieldByName("cnt")
               ->AsInteger() > 0;
  }
  Ref<TQueryManager> Db;
  std::unique_ptr<TMetadataBuilder> Builder;
};

TEST_F(ReferenceRaceTest, TwoWorkplacesNeverCommitALoanAndTheDeleteOfItsBook) {
  static int declared = 0;
  const std::string tag = std::to_string(++declared) + "." + std::to_string(Builder->NewID());
  const std::string books = "Гонка.Книги." + tag, loans = "Гонка.Выдачи." + tag;
  const int booksId = AddLayer(books);
  Builder->AddField(booksId, FieldSpec("Код", "INTFIELD00", 1, 1));
  const int loansId = AddLayer(loans);
  TFieldSpec reference = FieldSpec("Книга", "INTFIELD00", 13, 2);
  reference.ClsName = books;
  const int referenceId = Builder->AddField(loansId, reference);
  const int linkedId = Builder->AddField(loansId, FieldSpec("КодКниги", "INTFIELD01", 1, 2));
  Builder->AddField(loansId, FieldSpec("Номер", "INTFIELD02", 1, 2));
  TSqlParams link;
  link.SetParam("M", referenceId);
  link.SetParam("ID", linkedId);
  Db->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = 'Код' where ID = @ID", link);

  // The users and rights layers the workplaces read when they write new records.
  const int worker = AddUser(*Builder, DeclareUsersAndRightsLayers(*Builder), "worker");

  TReferenceWorker deleter(worker), lender(worker);
  const int64_t deleterConnection = std::stoll(deleter.Ask("attachment"));
  const int64_t lenderConnection = std::stoll(lender.Ask("attachment"));
  constexpr int kRounds = 20;
  for (const bool deleteFirst : {true, false}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(deleteFirst ? "delete first" : "loan first") + ", round " +
                   std::to_string(round));
      const int code = 1000 + round * 2 + (deleteFirst ? 0 : 1);
      const int book = Builder->AddRow(booksId, {{"INTFIELD00", Variant(code)}});
      ASSERT_EQ(deleter.Ask("open " + books), "ok");
      ASSERT_EQ(deleter.Ask("delete " + std::to_string(book)), "ok");
      ASSERT_EQ(lender.Ask("open " + loans), "ok");
      ASSERT_EQ(
          lender.Ask("append КодКниги=" + std::to_string(code) + " Номер=" + std::to_string(code)),
          "ok");
      TReferenceWorker& first = deleteFirst ? deleter : lender;
      TReferenceWorker& second = deleteFirst ? lender : deleter;
      ASSERT_EQ(first.Ask("hold"), "ok");
      ASSERT_EQ(second.Ask("announce"), "ok");
      // The first side checks and stops before its commit; the second begins its save and
      // meets the first one's guard; then the first commits. A check that does not wait on the
      // guard answers on its own while the first is still uncommitted.
      ASSERT_EQ(first.Ask("save"), "checked");
      ASSERT_EQ(second.Ask("save"), "begun");
      const bool waited = Ustatementbarrier::WaitForRunningStatement(
          deleteFirst ? lenderConnection : deleterConnection, "SaveGuards",
          [&] { return second.HasAnswer(); });
      first.Send("go");
      EXPECT_TRUE(waited) << "the second side's check did not wait on the first's guard row";
      EXPECT_EQ(first.Answer(), "saved");
      // The loser is refused with the integrity message of its side (after the record prefix):
      // a loan finds its book gone, a delete finds a loan of its book.
      const std::string refused = second.Answer();
      EXPECT_EQ(refused.rfind("failed ", 0), 0u) << refused;
      const std::string why =
          deleteFirst
              ? "Нарушение ссылочной целостности: в слое \"" + books +
                    "\" нет записи, на которую ссылается сохраняемая запись слоя \"" + loans + "\""
              : "Нарушение ссылочной целостности: в слое \"" + loans +
                    "\" присутствуют ссылки на удаляемую из слоя \"" + books + "\" запись";
      EXPECT_NE(refused.find(why), std::string::npos) << refused;
      EXPECT_EQ(second.Ask("pending"), "1") << "the refused side keeps its edits";
      const bool bookStored = Stored(booksId, "INTFIELD00", code);
      const bool loanStored = Stored(loansId, "INTFIELD01", code);
      EXPECT_NE(bookStored, deleteFirst);
      EXPECT_NE(loanStored, deleteFirst);
      EXPECT_FALSE(loanStored && !bookStored) << "a loan refers to a deleted book";
    }
  }
}

}  // namespace
