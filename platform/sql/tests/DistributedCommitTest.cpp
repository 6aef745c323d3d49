// Units of work of two databases ended as one: both keep the work or neither does, whatever
// fails on the way (a statement, the first phase of either database, the first commit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A query manager whose two-phase steps can be refused; it counts the prepares it ran.
class TTwoPhaseQueryManager : public TQueryManager {
 public:
  bool FailPrepare = false;
  bool FailCommit = false;
  int Prepared = 0;

 protected:
  void PhysicalPrepare() override {
    if (FailPrepare) throw EDatabaseError("подготовка отклонена");
    TQueryManager::PhysicalPrepare();
    ++Prepared;
  }
  void PhysicalCommit() override {
    if (FailCommit) throw EDatabaseError("фиксация отклонена");
    TQueryManager::PhysicalCommit();
  }
};

//! The second database of the program (the first is the shared one).
TTestDatabase& OtherDatabase() {
  static TTestDatabase database;
  return database;
}

class DistributedCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Main = MakeRef<TTwoPhaseQueryManager>();
    Main->Connect(SharedTestDatabase().Path());
    Other = MakeRef<TTwoPhaseQueryManager>();
    Other->Connect(OtherDatabase().Path());
    LayerRef = -3000 - ++counter_;
  }

  //! Inserts a row of this case into a database inside its unit of work.
  void Write(TQueryManager& manager, const std::string& text) {
    TSqlParams p;
    p.SetParam("ID", static_cast<int>(manager.GetGenValue("G_Shared")));
    p.SetParam("Ref", LayerRef);
    p.SetParam("Text", text);
    manager.ExecQuery("insert into LayerData (ID, LayerRef, STRFIELD00) values (@ID, @Ref, @Text)",
                      p);
  }

  //! The committed texts of this case in a database, read through a fresh connection.
  std::vector<std::string> Committed(const TTestDatabase& database) {
    Ref<TQueryManager> observer = database.Connect();
    TSqlParams p;
    p.SetParam("Ref", LayerRef);
    Ref<TStaticSet> rows = observer->OpenQuery(
        "select STRFIELD00 from LayerData where LayerRef = @Ref order by ID", p);
    std::vector<std::string> texts;
    for (rows->First(); !rows->Eof(); rows->Next()) texts.push_back(rows->Fields(0)->AsString());
    return texts;
  }

  Ref<TTwoPhaseQueryManager> Main, Other;
  int LayerRef = 0;
  static inline int counter_ = 0;
};

TEST_F(DistributedCommitTest, BothDatabasesKeepTheWorkAfterBothWerePrepared) {
  Main->BeginUpdates();
  Other->BeginUpdates();
  Write(*Main, "заголовок");
  Write(*Other, "детализация");
  EXPECT_TRUE(Uquerymanager::EndUpdatesTogether({Main.get(), Other.get()}));
  EXPECT_EQ(Main->Prepared, 1);
  EXPECT_EQ(Other->Prepared, 1);
  EXPECT_EQ(Main->UpdatesDepth(), 0);
  EXPECT_EQ(Other->UpdatesDepth(), 0);
  EXPECT_FALSE(Main->InTransaction());
  EXPECT_FALSE(Other->InTransaction());
  EXPECT_EQ(Committed(SharedTestDatabase()), std::vector<std::string>{"заголовок"});
  EXPECT_EQ(Committed(OtherDatabase()), std::vector<std::string>{"детализация"});
}

TEST_F(DistributedCommitTest, AFailureBeforeEveryDatabaseCommittedLeavesBothAsTheyWere) {
  struct Case {
    const char* name;
    bool mainPrepare, otherPrepare, mainCommit, flagOther, expectThrow;
  };
  const Case cases[] = {
      {"the first phase of the second database fails", false, true, false, false, true},
      {"the first phase of the first database fails", true, false, false, false, true},
      {"the first commit fails after both were prepared", false, false, true, false, true},
      {"a unit was flagged for rollback", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Main->FailPrepare = c.mainPrepare;
    Other->FailPrepare = c.otherPrepare;
    Main->FailCommit = c.mainCommit;
    Main->BeginUpdates();
    Other->BeginUpdates();
    Write(*Main, "заголовок");
    Write(*Other, "детализация");
    if (c.flagOther) Other->SetUpdateError(true);
    if (c.expectThrow)
      EXPECT_THROW(Uquerymanager::EndUpdatesTogether({Main.get(), Other.get()}), EDatabaseError);
    else
      EXPECT_FALSE(Uquerymanager::EndUpdatesTogether({Main.get(), Other.get()}));
    EXPECT_EQ(Main->UpdatesDepth(), 0);
    EXPECT_EQ(Other->UpdatesDepth(), 0);
    EXPECT_FALSE(Main->InTransaction());
    EXPECT_FALSE(Other->InTransaction());
    EXPECT_TRUE(Committed(SharedTestDatabase()).empty());
    EXPECT_TRUE(Committed(OtherDatabase()).empty());
    // The connections serve the next unit of work.
    Main->FailCommit = Main->FailPrepare = Other->FailPrepare = false;
    Main->BeginUpdates();
    Other->BeginUpdates();
    Write(*Main, "снова");
    Write(*Other, "снова");
    EXPECT_TRUE(Uquerymanager::EndUpdatesTogether({Main.get(), Other.get()}));
    EXPECT_EQ(Committed(SharedTestDatabase()), std::vector<std::string>{"снова"});
    EXPECT_EQ(Committed(OtherDatabase()), std::vector<std::string>{"снова"});
  }
}

}  // namespace
