// A data set's pending changes written by its query manager: the [InsertData], [ModifyData] and
// [DeleteData] statements per change-log entry, values bound from the record, all entries in one
// unit of work.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/QueryManager.h"
#include "platform/sql/SaveGuards.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

const char* const kScript =
    "[PumpData]{select ID, LayerRef, STRFIELD00 S from LayerData where LayerRef = @pRef "
    "order by ID}"
    "[InsertData]{insert into LayerData (ID, LayerRef, STRFIELD00) values (@ID, @LayerRef, ~S)}"
    "[ModifyData]{update LayerData set ID = @ID, STRFIELD00 = ~S where ID = @OLD_ID}"
    "[DeleteData]{delete from LayerData where ID = @ID}";

class ApplyUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm_ = SharedTestDatabase().Connect();
    qm_->SetStatementLog([this](const std::string& sql) { sent_.push_back(sql); });
    layerRef_ = -2000 - ++counter_;
  }

  //! A new ID from the shared generator, so cases never collide.
  int NewId() { return static_cast<int>(qm_->GetGenValue("G_Shared")); }

  //! Stores a committed row of this case's layer; answers its ID.
  int Store(const std::string& text) {
    const int id = NewId();
    TSqlParams p;
    p.SetParam("ID", id);
    p.SetParam("Ref", layerRef_);
    p.SetParam("Text", text);
    qm_->ExecQuery("insert into LayerData (ID, LayerRef, STRFIELD00) values (@ID, @Ref, @Text)", p);
    return id;
  }

  //! "ID:text" of this case's committed rows in ID order, read through a second connection.
  std::vector<std::string> CommittedRows() {
    static Ref<TQueryManager> observer = SharedTestDatabase().Connect();
    TSqlParams p;
    p.SetParam("Ref", layerRef_);
    auto set = observer->OpenQuery(
        "select ID, STRFIELD00 S from LayerData where LayerRef = @Ref order by ID", p);
    std::vector<std::string> rows;
    for (set->First(); !set->Eof(); set->Next())
      rows.push_back(set->FieldByName("ID")->AsString() + ":" + set->FieldByName("S")->AsString());
    return rows;
  }

  //! The layer's rows loaded into a data set with cached updates over the script.
  Ref<TStaticSet> Load(const std::string& script = kScript) {
    auto set = MakeRef<TStaticSet>();
    set->SetQueryManager(qm_);
    set->SetCachedUpdates(true);
    set->SetSQL(script);
    set->SetParam("pRef", layerRef_);
    set->Open();
    return set;
  }

  //! Positions the set on the row of an ID.
  static void Seek(TStaticSet& set, int id) {
    for (set.First(); !set.Eof(); set.Next())
      if (set.FieldByName("ID")->AsInteger() == id) return;
    FAIL() << "no row " << id;
  }

  static void AppendRow(TStaticSet& set, int id, int layerRef, const std::string& text) {
    set.Append();
    set.FieldByName("ID")->SetAsInteger(id);
    set.FieldByName("LayerRef")->SetAsInteger(layerRef);
    set.FieldByName("S")->SetAsString(text);
    set.Post();
  }

  static std::string Row(int id, const std::string& text) {
    return std::to_string(id) + ":" + text;
  }

  Ref<TQueryManager> qm_;
  std::vector<std::string> sent_;
  int layerRef_ = 0;
  static inline int counter_ = 0;
};

TEST_F(ApplyUpdatesTest, InsertModifyAndDeleteReachTheDatabase) {
  const int kept = Store("kept");
  const int edited = Store("edited");
  const int deleted = Store("deleted");
  auto set = Load();
  ASSERT_EQ(set->RecordCount(), 3);

  // The edited row also gets a new ID: its update finds the row by the old one.
  const int renumbered = NewId();
  Seek(*set, edited);
  set->Edit();
  set->FieldByName("ID")->SetAsInteger(renumbered);
  set->FieldByName("S")->SetAsString("changed");
  set->Post();
  // A row edited, then deleted, is deleted by the ID it was loaded with.
  Seek(*set, deleted);
  set->Edit();
  set->FieldByName("ID")->SetAsInteger(NewId());
  set->Post();
  set->Delete();
  const int added = NewId();
  AppendRow(*set, added, layerRef_, "added");
  ASSERT_EQ(set->ChangeCount(), 3);

  set->ApplyUpdates(true);

  std::vector<std::string> expected{Row(kept, "kept"), Row(renumbered, "changed"),
                                    Row(added, "added")};
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(CommittedRows(), expected);
  EXPECT_FALSE(set->UpdatesPending());
  EXPECT_EQ(qm_->UpdatesDepth(), 0);
  EXPECT_FALSE(qm_->InTransaction());
}

TEST_F(ApplyUpdatesTest, FailingStatementLeavesDatabaseAndLogUnchanged) {
  const int first = Store("first");
  const int second = Store("second");
  auto set = Load();
  Seek(*set, first);
  set->Edit();
  set->FieldByName("S")->SetAsString("first changed");
  set->Post();
  Seek(*set, second);
  set->Delete();
  // The last entry fails: its ID is taken by the first row.
  AppendRow(*set, first, layerRef_, "duplicate");
  const std::vector<std::string> before = CommittedRows();

  EXPECT_THROW(set->ApplyUpdates(true), EDatabaseError);
  EXPECT_EQ(CommittedRows(), before) << "the entries written before the failure are undone";
  EXPECT_EQ(set->ChangeCount(), 3) << "nothing is marked applied";
  EXPECT_EQ(qm_->UpdatesDepth(), 0);
  EXPECT_FALSE(qm_->InTransaction());
  EXPECT_FALSE(qm_->GetUpdateError());

  // Mended, the same log applies in full.
  set->Last();
  set->Edit();
  const int fresh = NewId();
  set->FieldByName("ID")->SetAsInteger(fresh);
  set->Post();
  set->ApplyUpdates(true);
  EXPECT_EQ(CommittedRows(),
            (std::vector<std::string>{Row(first, "first changed"), Row(fresh, "duplicate")}));
  EXPECT_FALSE(set->UpdatesPending());
}

TEST_F(ApplyUpdatesTest, FailureInsideTheCallersUnitRollsTheUnitBack) {
  const int row = Store("row");
  auto set = Load();
  Seek(*set, row);
  set->Edit();
  set->FieldByName("S")->SetAsString("row changed");
  set->Post();
  AppendRow(*set, row, layerRef_, "clash");  // the ID is taken
  {
    TUpdateBlock unit(*qm_);
    Store("written by the caller");
    EXPECT_THROW(set->ApplyUpdates(false), EDatabaseError);
    EXPECT_TRUE(qm_->GetUpdateError());
    EXPECT_FALSE(unit.Commit());
  }
  EXPECT_EQ(CommittedRows(), (std::vector<std::string>{Row(row, "row")}));
  EXPECT_TRUE(set->UpdatesPending());
}

TEST_F(ApplyUpdatesTest, ValuesWithQuotesAreBoundNotSpliced) {
  const std::string hostile = "O'Brien'); delete from LayerData; -- \"~S\" @ID";
  auto set = Load();
  const int id = NewId();
  AppendRow(*set, id, layerRef_, hostile);
  sent_.clear();
  set->ApplyUpdates(true);
  EXPECT_EQ(CommittedRows(), (std::vector<std::string>{Row(id, hostile)}));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], "insert into LayerData (ID, LayerRef, STRFIELD00) values (?, ?, ?)");
}

TEST_F(ApplyUpdatesTest, SetParametersComeBeforeFieldsAndNullsStayNull) {
  auto set = Load(
      "[PumpData]{select ID, LayerRef, STRFIELD00 S from LayerData where LayerRef = @pRef}"
      "[InsertData]{insert into LayerData (ID, LayerRef, STRFIELD00) values (@ID, @pRef, ~S)}");
  const int id = NewId();
  AppendRow(*set, id, -1, "");  // LayerRef of the record is overridden by the set's pRef
  set->Last();
  set->Edit();
  set->FieldByName("S")->Clear();
  set->Post();
  set->ApplyUpdates(true);
  auto check = qm_->OpenQuery("select LayerRef, STRFIELD00 S from LayerData where ID = " +
                              std::to_string(id));
  ASSERT_EQ(check->RecordCount(), 1);
  EXPECT_EQ(check->FieldByName("LayerRef")->AsInteger(), layerRef_);
  EXPECT_TRUE(check->FieldByName("S")->IsNull());
}

TEST_F(ApplyUpdatesTest, ProcessSectionHandlerSkipsStatementsByTheRecordWritten) {
  const int a = Store("a");
  const int b = Store("b");
  const int c = Store("c");
  auto set = Load(
      "[PumpData]{select ID, LayerRef, STRFIELD00 S from LayerData where LayerRef = @pRef}"
      "[DeleteData]{update LayerData set STRFIELD00 = 'marked' where ID = @ID}"
      "{delete from LayerData where ID = @ID}");
  struct Asked {
    std::vector<std::string> Calls;
  } asked;
  // Statement 0 (marking) always runs; statement 1 (deleting) only for the row loaded as "b".
  set->OnProcessSection = {
      [](void* data, TStaticSet& ds, const std::string& section, int index, bool& run) {
        const TSector* text = ds.Relation().SectorByName("S");
        const std::string old = text->GetBufString(ds.ApplyingOldRecord());
        static_cast<Asked*>(data)->Calls.push_back(section + " " + std::to_string(index) + " " +
                                                   old);
        run = index == 0 || old == "b";
      },
      &asked};
  Seek(*set, a);
  set->Delete();
  Seek(*set, b);
  set->Delete();
  set->ApplyUpdates(true);
  EXPECT_EQ(asked.Calls, (std::vector<std::string>{"DeleteData 0 a", "DeleteData 1 a",
                                                   "DeleteData 0 b", "DeleteData 1 b"}));
  EXPECT_EQ(CommittedRows(), (std::vector<std::string>{Row(a, "marked"), Row(c, "c")}));
}

// A row the open transaction locked or inserted is locked once: nobody else can change it until
// that transaction ends, and then it is forgotten.
TEST_F(ApplyUpdatesTest, ARowIsLockedOnceATransactionAndForgottenWhenItEnds) {
  const int stored = Store("stored");
  const int missing = NewId();
  auto locks = [&] {
    return std::count_if(sent_.begin(), sent_.end(), [](const std::string& sql) {
      return sql.find(" with lock") != std::string::npos;
    });
  };
  // Outside a unit of work each lock runs alone and holds nothing afterwards.
  EXPECT_TRUE(Usaveguards::LockRow(*qm_, "LayerData", stored));
  EXPECT_TRUE(Usaveguards::LockRow(*qm_, "LayerData", stored));
  EXPECT_EQ(locks(), 2);
  EXPECT_FALSE(Usaveguards::HoldsRow(*qm_, "LayerData", stored));
  Usaveguards::NoteInsertedRow(*qm_, "LayerData", stored);
  EXPECT_FALSE(Usaveguards::HoldsRow(*qm_, "LayerData", stored))
      << "nothing is noted outside a transaction";

  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    sent_.clear();
    qm_->BeginUpdates();
    EXPECT_TRUE(Usaveguards::LockRow(*qm_, "LayerData", stored));
    EXPECT_TRUE(Usaveguards::LockRow(*qm_, "LAYERDATA", stored))
        << "table names compare case-blind";
    EXPECT_FALSE(Usaveguards::LockRow(*qm_, "LayerData", missing));
    EXPECT_FALSE(Usaveguards::LockRow(*qm_, "LayerData", missing)) << "a missing row is not held";
    EXPECT_EQ(locks(), 3);
    EXPECT_TRUE(Usaveguards::HoldsRow(*qm_, "layerdata", stored));
    EXPECT_FALSE(Usaveguards::HoldsRow(*qm_, "LayerData", missing));
    EXPECT_FALSE(Usaveguards::HoldsRow(*qm_, "Layers", stored))
        << "another table's row of the same ID";
    Ref<TQueryManager> other = SharedTestDatabase().Connect();
    other->BeginUpdates();
    EXPECT_FALSE(Usaveguards::HoldsRow(*other, "LayerData", stored))
        << "another connection's transaction";
    other->EndUpdates();
    // A row the transaction wrote itself is held as it is noted: no statement locks it.
    const int inserted = NewId();
    TSqlParams p;
    p.SetParam("ID", inserted);
    p.SetParam("Ref", layerRef_);
    qm_->ExecQuery("insert into LayerData (ID, LayerRef) values (@ID, @Ref)", p);
    Usaveguards::NoteInsertedRow(*qm_, "LayerData", inserted);
    EXPECT_TRUE(Usaveguards::LockRow(*qm_, "LayerData", inserted));
    EXPECT_EQ(locks(), 3);
    if (!commit) qm_->SetUpdateError(true);
    EXPECT_EQ(qm_->EndUpdates(), commit);
    EXPECT_FALSE(Usaveguards::HoldsRow(*qm_, "LayerData", stored));
    EXPECT_FALSE(Usaveguards::HoldsRow(*qm_, "LayerData", inserted));
    // The next unit of work is another transaction: it locks the row again.
    qm_->BeginUpdates();
    EXPECT_TRUE(Usaveguards::LockRow(*qm_, "LayerData", stored));
    EXPECT_EQ(locks(), 4);
    qm_->EndUpdates();
  }
}

// What a check read of a row its transaction holds stands for that transaction's later checks
// while the transaction writes nothing but noted inserts; any other write, another transaction, or
// a row not held leaves nothing known.
TEST_F(ApplyUpdatesTest, WhatACheckReadOfAHeldRowStandsUntilTheTransactionRewritesRows) {
  const int stored = Store("stored");
  const int unlocked = Store("unlocked");
  auto insert = [&](bool note) {
    const int id = NewId();
    TSqlParams p;
    p.SetParam("ID", id);
    p.SetParam("Ref", layerRef_);
    qm_->ExecQuery("insert into LayerData (ID, LayerRef) values (@ID, @Ref)", p);
    if (note) Usaveguards::NoteInsertedRow(*qm_, "LayerData", id);
    return id;
  };
  // Outside a unit of work nothing is held, so nothing is noted.
  Usaveguards::NoteRowFact(*qm_, "LayerData", stored, "RVersion=1");
  EXPECT_FALSE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=1"));

  qm_->BeginUpdates();
  ASSERT_TRUE(Usaveguards::LockRow(*qm_, "LayerData", stored));
  Usaveguards::NoteRowFact(*qm_, "LayerData", stored, "RVersion=1");
  Usaveguards::NoteRowFact(*qm_, "LayerData", unlocked, "RVersion=1");
  EXPECT_TRUE(Usaveguards::KnownRowFact(*qm_, "layerdata", stored, "RVersion=1"))
      << "table names compare case-blind";
  EXPECT_FALSE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=2"))
      << "another answer is not known";
  EXPECT_FALSE(Usaveguards::KnownRowFact(*qm_, "LayerData", unlocked, "RVersion=1"))
      << "a row the transaction does not hold keeps nothing";
  // Selects and the inserts the save queries note change no row: the answer stands, and a row
  // the transaction inserted holds what its insert wrote.
  qm_->OpenQuery("select count(*) from LayerData");
  const int first = insert(true);
  insert(true);
  EXPECT_TRUE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=1"));
  EXPECT_TRUE(Usaveguards::UntouchedSinceInserted(*qm_, "LayerData", first));
  EXPECT_FALSE(Usaveguards::UntouchedSinceInserted(*qm_, "LayerData", stored))
      << "a row the transaction only locked";
  // An insert nobody noted may be anything: the answers are forgotten.
  insert(false);
  EXPECT_FALSE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=1"));
  EXPECT_FALSE(Usaveguards::UntouchedSinceInserted(*qm_, "LayerData", first));
  EXPECT_TRUE(Usaveguards::InsertedRow(*qm_, "LayerData", first)) << "still the transaction's";
  // Noted again, then the transaction updates the row itself: forgotten again.
  Usaveguards::NoteRowFact(*qm_, "LayerData", stored, "RVersion=1");
  EXPECT_TRUE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=1"));
  TSqlParams p;
  p.SetParam("ID", stored);
  qm_->ExecQuery("update LayerData set STRFIELD00 = 'changed' where ID = @ID", p);
  EXPECT_FALSE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=1"));
  Usaveguards::NoteRowFact(*qm_, "LayerData", stored, "RVersion=2");
  qm_->SetUpdateError(true);
  EXPECT_FALSE(qm_->EndUpdates());

  // The next unit of work holds nothing yet and knows nothing of the last one.
  qm_->BeginUpdates();
  EXPECT_FALSE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=2"));
  ASSERT_TRUE(Usaveguards::LockRow(*qm_, "LayerData", stored));
  EXPECT_FALSE(Usaveguards::KnownRowFact(*qm_, "LayerData", stored, "RVersion=2"));
  qm_->EndUpdates();
}

TEST(QueryManagerWriteSections, WhichScriptsHaveWriteStatements) {
  struct Case {
    const char* Script;
    bool Writes;
  };
  const Case cases[] = {
      {"select ID from LayerData", false},
      {"[PumpData]{select ID from LayerData}", false},
      {"[PumpData]{select ID from LayerData}[GroupData]{keys=ID}", false},
      {"[PumpData]{select 1 from Single}[ModifyData]", false},
      {"[PumpData]{select 1 from Single}[ModifyData]{update X set A = @A}", true},
      {"[Insertdata]{insert into X (A) values (@A)}", true},
      {"[DELETEDATA] {delete from X where ID = @ID}", true},
  };
  auto qm = MakeRef<TQueryManager>();  // no connection needed to read a script
  for (const Case& c : cases) EXPECT_EQ(qm->HasWriteStatements(c.Script), c.Writes) << c.Script;
}

}  // namespace
