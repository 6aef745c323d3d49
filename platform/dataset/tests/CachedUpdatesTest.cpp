// Cached updates: the transition table of update statuses, old images and change-log kinds, the
// visibility of deleted records, and the saved views.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/dataset/StaticSet.h"

namespace {

// The order matters: OpName uses the enumerator's value as an index into its table, so a new
// operation must be added at the same position in both. Set0 to Set3 stand for SetUpdateStatus
// with the four statuses, as Apply maps them.
enum class Op { EditWrite, EditNoWrite, Delete, Revert, Commit, Cancel, Set0, Set1, Set2, Set3 };

const char* OpName(Op op) {
  static const char* const names[] = {"EditWrite", "EditNoWrite", "Delete", "Revert", "Commit",
                                      "Cancel",    "Set0",        "Set1",   "Set2",   "Set3"};
  return names[static_cast<int>(op)];
}

// A cached set holding one record brought to `start` (its Name: 0 "old", 1 "mod" with old
// image "old", 2 "new", 3 "old" deleted), with every update kind visible.
Ref<TStaticSet> MakeWithStatus(TUpdateStatus start) {
  // The row is posted while cached updates are off, so it counts as stored and unmodified. For
  // usInserted they go on before Append, which is what makes the same Post leave a pending insert.
  auto set = MakeRef<TStaticSet>();
  set->SetName("Cached");
  set->CreateField("ID", ftInteger);
  set->CreateField("Name", ftString, 20);
  set->Open();
  // Deleted records must be shown here, or the record would stop being current after Delete and
  // the tests could not read its status through the cursor.
  set->SetUpdateRecordTypes(rtModified | rtInserted | rtDeleted | rtUnmodified);
  if (start == usInserted) set->SetCachedUpdates(true);
  set->Append();
  set->FieldByName("ID")->SetAsInteger(1);
  set->FieldByName("Name")->SetAsString(start == usInserted ? "new" : "old");
  set->Post();
  // For usInserted this is a second call with the same value, and the pending insert has to
  // survive it; the status assertion in the transition test would catch a loss.
  set->SetCachedUpdates(true);
  if (start == usModified) {
    set->Edit();
    set->FieldByName("Name")->SetAsString("mod");
    set->Post();
  }
  if (start == usDeleted) set->Delete();
  return set;
}

// Runs one operation on the current record. CommitUpdates and CancelUpdates act on the whole set,
// which comes to the same thing here because MakeWithStatus leaves a single record. EditNoWrite
// posts without assigning a field, to show that Post alone is not a change.
void Apply(TStaticSet& set, Op op) {
  switch (op) {
    case Op::EditWrite:
      set.Edit();
      set.FieldByName("Name")->SetAsString("x");
      set.Post();
      break;
    case Op::EditNoWrite:
      set.Edit();
      set.Post();
      break;
    case Op::Delete:
      set.Delete();
      break;
    case Op::Revert:
      set.RevertRecord();
      break;
    case Op::Commit:
      set.CommitUpdates();
      break;
    case Op::Cancel:
      set.CancelUpdates();
      break;
    case Op::Set0:
      set.SetUpdateStatus(usUnmodified);
      break;
    case Op::Set1:
      set.SetUpdateStatus(usModified);
      break;
    case Op::Set2:
      set.SetUpdateStatus(usInserted);
      break;
    case Op::Set3:
      set.SetUpdateStatus(usDeleted);
      break;
  }
}

// One row of the table: a starting status, an operation and the state expected afterwards. When
// Gone is true the test returns early, so the fields after it are placeholders that are not
// compared.
struct Transition {
  TUpdateStatus Start;
  Op Operation;
  bool Gone;  // the record left the set
  TUpdateStatus Status;
  // In the table 2 goes with an inserted record, 4 with a modified one and 8 with a deleted one.
  // These are not the visibility bits of SetUpdateRecordTypes, where 4 is the bit for deleted
  // records.
  int Kind;             // change-log kind, 0 = no entry
  const char* OldName;  // name in the old image; nullptr = no image, "" = null
  const char* Name;     // current name
};

class Transitions : public ::testing::TestWithParam<Transition> {};

TEST_P(Transitions, StatusOldImageAndLogKind) {
  const Transition& t = GetParam();
  auto set = MakeWithStatus(t.Start);
  // Checks the setup first, so that a wrong starting status is not mistaken for a wrong
  // transition.
  ASSERT_EQ(set->UpdateStatus(), t.Start);
  // Both are taken before the operation. The handle is used to ask whether the record still
  // exists, and the buffer pointer to check that a surviving record was changed in place and not
  // replaced by another one.
  TRecordBuffer rec = set->CurrentRecord();
  TRecordHandle handle = set->GetBookmark();
  Apply(*set, t.Operation);
  std::string label = std::string("start ") + std::to_string(t.Start) + " " + OpName(t.Operation);
  if (t.Gone) {
    EXPECT_EQ(set->Relation().FindByHandle(handle), nullptr) << label;
    EXPECT_EQ(set->RecordCount(), 0) << label;
    EXPECT_FALSE(set->UpdatesPending()) << label;
    return;
  }
  ASSERT_EQ(set->Relation().FindByHandle(handle), rec) << label;
  EXPECT_EQ(set->UpdateStatusOf(rec), t.Status) << label;
  // Pending updates and a log entry must agree: with one record in the set, updates are pending
  // exactly when a kind is expected.
  EXPECT_EQ(set->UpdatesPending(), t.Kind != 0) << label;
  if (t.Kind) {
    ASSERT_EQ(set->ChangeCount(), 1) << label;
    EXPECT_EQ(set->ChangeRecord(0), rec);
    EXPECT_EQ(set->ChangeKind(0), t.Kind) << label;
  }
  TSector* name = set->Relation().SectorByName("Name");
  TRecordBuffer old = set->OldImageOf(rec);
  // Three outcomes are told apart: no image at all, an image whose Name is null (a record that
  // counts as inserted has no earlier values), and an image holding the earlier text.
  if (!t.OldName) {
    EXPECT_EQ(old, nullptr) << label;
  } else {
    ASSERT_NE(old, nullptr) << label;
    if (*t.OldName)
      EXPECT_EQ(name->GetBufString(old), t.OldName) << label;
    else
      EXPECT_TRUE(name->BufIsNull(old)) << label;
  }
  EXPECT_EQ(name->GetBufString(rec), t.Name) << label;
  // OldValue reads through the cursor, so the record is made current again before the field is
  // asked.
  ASSERT_TRUE(set->GotoRecord(rec));
  Variant oldValue = set->FieldByName("Name")->OldValue();
  if (t.OldName && *t.OldName)
    EXPECT_EQ(oldValue, Variant(t.OldName)) << label;
  else if (t.OldName)
    EXPECT_TRUE(oldValue.IsNull()) << label;
  else
    EXPECT_EQ(oldValue, Variant(t.Name)) << label << ": unmodified gives the current value";
}

// Pairs of rows show the differences that matter. From usModified, Revert brings "old" back, while
// Set0 drops the image and keeps "mod" as the accepted value. From usInserted, Set1 takes the
// current "new" as the old image, and Set3 removes the record just as Delete does. From usDeleted,
// Set1 yields a modified record whose old and current names are both "old". Changing usModified to
// deleted keeps the first image "old", although the current name stays "mod".
const Transition kTransitions[] = {
    {usUnmodified, Op::EditWrite, false, usModified, 4, "old", "x"},
    {usUnmodified, Op::EditNoWrite, false, usUnmodified, 0, nullptr, "old"},
    {usUnmodified, Op::Delete, false, usDeleted, 8, "old", "old"},
    {usUnmodified, Op::Revert, false, usUnmodified, 0, nullptr, "old"},
    {usUnmodified, Op::Commit, false, usUnmodified, 0, nullptr, "old"},
    {usUnmodified, Op::Set1, false, usModified, 4, "old", "old"},
    {usUnmodified, Op::Set2, false, usInserted, 2, "", "old"},
    {usUnmodified, Op::Set3, false, usDeleted, 8, "old", "old"},
    {usModified, Op::EditWrite, false, usModified, 4, "old", "x"},
    {usModified, Op::EditNoWrite, false, usModified, 4, "old", "mod"},
    {usModified, Op::Delete, false, usDeleted, 8, "old", "mod"},
    {usModified, Op::Revert, false, usUnmodified, 0, nullptr, "old"},
    {usModified, Op::Cancel, false, usUnmodified, 0, nullptr, "old"},
    {usModified, Op::Commit, false, usUnmodified, 0, nullptr, "mod"},
    {usModified, Op::Set0, false, usUnmodified, 0, nullptr, "mod"},
    {usModified, Op::Set2, false, usInserted, 2, "", "mod"},
    {usModified, Op::Set3, false, usDeleted, 8, "old", "mod"},
    {usInserted, Op::EditWrite, false, usInserted, 2, "", "x"},
    {usInserted, Op::Delete, true, usUnmodified, 0, nullptr, ""},
    {usInserted, Op::Revert, true, usUnmodified, 0, nullptr, ""},
    {usInserted, Op::Cancel, true, usUnmodified, 0, nullptr, ""},
    {usInserted, Op::Commit, false, usUnmodified, 0, nullptr, "new"},
    {usInserted, Op::Set0, false, usUnmodified, 0, nullptr, "new"},
    {usInserted, Op::Set1, false, usModified, 4, "new", "new"},
    {usInserted, Op::Set3, true, usUnmodified, 0, nullptr, ""},
    {usDeleted, Op::Delete, false, usDeleted, 8, "old", "old"},
    {usDeleted, Op::Revert, false, usUnmodified, 0, nullptr, "old"},
    {usDeleted, Op::Cancel, false, usUnmodified, 0, nullptr, "old"},
    {usDeleted, Op::Commit, true, usUnmodified, 0, nullptr, ""},
    {usDeleted, Op::Set0, false, usUnmodified, 0, nullptr, "old"},
    {usDeleted, Op::Set1, false, usModified, 4, "old", "old"},
    {usDeleted, Op::Set2, false, usInserted, 2, "", "old"},
};

INSTANTIATE_TEST_SUITE_P(Dataset, Transitions, ::testing::ValuesIn(kTransitions));

// The deleted record is current because MakeWithStatus shows deleted records. Edit must throw
// before it changes the state, so the set is still browsing afterwards.
TEST(CachedUpdates, EditOfADeletedRecordIsRefused) {
  auto set = MakeWithStatus(usDeleted);
  EXPECT_THROW(set->Edit(), EDataSetError);
  EXPECT_EQ(set->State(), dsBrowse);
}

TEST(CachedUpdates, OffMeansChangesActAtOnce) {
  auto set = MakeWithStatus(usUnmodified);
  // Nothing is pending at this point, so switching off has no changes to settle and the edit below
  // is the first one made without the cache.
  set->SetCachedUpdates(false);
  set->Edit();
  set->FieldByName("Name")->SetAsString("x");
  set->Post();
  EXPECT_EQ(set->UpdateStatus(), usUnmodified);
  EXPECT_FALSE(set->UpdatesPending());
  // The bookmark is taken before the delete to show that the record is really gone. Deleted
  // records are visible in this set, so a merely marked one would still be counted and its
  // bookmark would still be valid.
  TRecordHandle b = set->GetBookmark();
  set->Delete();
  EXPECT_TRUE(set->IsEmpty());
  EXPECT_FALSE(set->BookmarkValid(b));
  EXPECT_FALSE(set->UpdatesPending());
}

// Builds rows with IDs 1 to count, posted before cached updates go on, so each starts unmodified
// with an empty log. The visibility types stay at their default, which hides deleted records.
// First is needed because the appends leave the cursor on the last row.
Ref<TStaticSet> MakeRows(int count) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->Open();
  for (int i = 1; i <= count; ++i) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(i);
    set->Post();
  }
  set->SetCachedUpdates(true);
  set->First();
  return set;
}

// Collects the IDs the cursor can reach, so the filter, range, index order and visibility types in
// force all shape the result. The cursor is put back afterwards if its record can still be
// reached, which lets tests check the position after a call.
std::vector<int> Ids(TStaticSet& set) {
  std::vector<int> ids;
  TRecordHandle keep = set.GetBookmark();
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID")->AsInteger());
  if (keep && set.BookmarkValid(keep)) set.GotoBookmark(keep);
  return ids;
}

TEST(CachedUpdates, WalkThatDeletesSeesEveryRecordWhateverTheTypes) {
  // 11 is 15 without the bit 4 that shows deleted records, so the same walk runs once with them
  // hidden and once with them visible.
  for (uint8_t types : {uint8_t(11), uint8_t(15)}) {
    auto set = MakeRows(5);
    set->SetUpdateRecordTypes(types);
    std::vector<int> seen;
    set->First();
    while (!set->Eof()) {
      int id = set->FieldByName("ID")->AsInteger();
      seen.push_back(id);
      // When deleted records are hidden, Delete already moves to the following one: deleting 2
      // lands on 3, and a further Next would skip it. When they are shown the cursor stays on 2,
      // so the walk has to step on itself.
      if (id % 2 == 0) {
        set->Delete();
        if (types & rtDeleted) set->Next();  // a deleted record shown stays current
      } else {
        set->Next();
      }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5})) << int(types);
    const std::vector<int> expected =
        (types & rtDeleted) ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1, 3, 5};
    EXPECT_EQ(Ids(*set), expected);
    EXPECT_EQ(set->ChangeCount(), 2);
    // Both runs now show five rows, which proves that in the first run records 2 and 4 were hidden
    // and not removed.
    set->SetUpdateRecordTypes(13);  // modified, deleted, unmodified
    EXPECT_EQ(Ids(*set), (std::vector<int>{1, 2, 3, 4, 5}));
    // Committing removes the deleted records from storage, so even with deleted records visible
    // only 1, 3 and 5 remain.
    set->CommitUpdates();
    EXPECT_EQ(Ids(*set), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(set->Relation().RecordCount(), 3);
  }
}

TEST(CachedUpdates, InsertedThenDeletedLeavesNothingAndTheNextRecordBecomesCurrent) {
  auto set = MakeRows(3);
  set->SetIndexFieldNames("ID");
  set->Append();
  set->FieldByName("ID")->SetAsInteger(0);
  set->Post();
  // The delete below relies on 0 standing ahead of 1 in the index order; then there is a next
  // record, 1, to become current.
  set->CheckDataOrder();
  ASSERT_EQ(set->FieldByName("ID")->AsInteger(), 0);
  set->Delete();
  EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 1);
  EXPECT_FALSE(set->UpdatesPending());
  // The insert and the delete cancel out: no log entry stays behind and storage is back to the
  // three original rows.
  EXPECT_EQ(set->Relation().RecordCount(), 3);
  set->Last();
  set->Delete();  // at the end: the previous record becomes current
  EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 2);
}

TEST(CachedUpdates, CancelUpdatesRestoresEverythingInOrder) {
  auto set = MakeRows(4);
  set->SetRecNo(2);
  set->Edit();
  set->FieldByName("ID")->SetAsInteger(20);
  set->Post();
  // Record numbers count visible rows. No index is set, so the edited row keeps its place and
  // number 3 is still the row with ID 3.
  set->SetRecNo(3);
  set->Delete();
  set->Append();
  set->FieldByName("ID")->SetAsInteger(9);
  set->Post();
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 20, 4, 9}));
  EXPECT_EQ(set->ChangeCount(), 3);
  // Entries stand in the order the changes were made: the edit, the delete, the insert.
  EXPECT_EQ(set->ChangeKind(0), 4);
  EXPECT_EQ(set->ChangeKind(1), 8);
  EXPECT_EQ(set->ChangeKind(2), 2);
  set->CancelUpdates();
  // 20 goes back to 2, the deleted 3 returns to its old place between 2 and 4, and the inserted 9
  // disappears.
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(set->UpdatesPending());
}

TEST(CachedUpdates, OldImagesAreWritable) {
  auto set = MakeWithStatus(usModified);
  TRecordBuffer old = set->OldBuffer();
  ASSERT_NE(old, nullptr);
  // OldBuffer gives the image itself and not a copy: what is written into it is seen by OldValue
  // and becomes the value that RevertRecord restores.
  set->Relation().SectorByName("Name")->SetBufString(old, "written");
  EXPECT_EQ(set->FieldByName("Name")->OldValue(), Variant("written"));
  set->RevertRecord();
  EXPECT_EQ(set->FieldByName("Name")->AsString(), "written");
}

TEST(Views, PushResetPop) {
  auto set = MakeRows(6);
  set->SetIndexFieldNames("ID");
  set->SetScope({Variant(2)});
  set->CancelRange();
  // The range leaves 2, 3, 4 and 5 and the filter takes out 3, so record number 2 below is ID 4.
  // Deleting it leaves 2 and 5 visible.
  set->SetRange({2}, {5});
  set->SetFilter("ID <> 3");
  set->SetFiltered(true);
  set->SetRecNo(2);
  set->Delete();  // 4: hidden under the default types
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 5}));
  set->PushView();
  // The reset drops the filter and the range and also shows the deleted 4, so all six rows appear.
  // What is set from here on must be gone after PopView.
  set->ResetView(30);
  EXPECT_FALSE(set->Filtered());
  EXPECT_FALSE(set->HasRange());
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  set->SetFilter("ID > 4");
  set->SetFiltered(true);
  EXPECT_EQ(Ids(*set), (std::vector<int>{5, 6}));
  set->PopView();
  EXPECT_EQ(set->Filter(), "ID <> 3");
  EXPECT_TRUE(set->Filtered());
  EXPECT_TRUE(set->HasRange());
  EXPECT_EQ(set->GetUpdateRecordTypes(), 11);
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 5}));
  EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 2) << "the cursor goes to the first record";
  // One view was pushed and it has already been popped, so a second PopView has nothing to restore
  // and must throw.
  EXPECT_THROW(set->PopView(), EDataSetError);
}

// PopView does not bring the index back: the one in force at that moment stays, and the saved
// range returns only if it fits that index. In the last case the range 2 to 3 was set on the
// integer ID, but the index is now the string Name, so the range is dropped and the rows come in
// name order, a to d, which is 4, 3, 2, 1.
TEST(Views, ARangeIsRestoredOnlyAgainstTheIndexItWasSetOn) {
  struct Case {
    const char* what;
    const char* index;  // the index the range is set on
    std::vector<Variant> low, high;
    std::vector<const char*> between;  // indexes set between PushView and PopView
    bool kept;
    std::vector<int> ids;  // visible after PopView, in the index order then in force
  } cases[] = {
      {"the same index: the range comes back", "K;ID", {1, 1}, {1, 2}, {}, true, {1, 2}},
      {"an index changed and changed back: the range comes back",
       "K;ID",
       {1, 1},
       {1, 2},
       {"K", "K;ID"},
       true,
       {1, 2}},
      {"fewer index fields than bound values: dropped",
       "K;ID",
       {1, 1},
       {1, 2},
       {"K"},
       false,
       {1, 2, 3, 4}},
      {"another column of another kind: dropped", "ID", {2}, {3}, {"Name"}, false, {4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto set = MakeRef<TStaticSet>();
    set->CreateField("ID", ftInteger);
    set->CreateField("K", ftInteger);
    set->CreateField("Name", ftString, 10);
    set->Open();
    const std::pair<int, const char*> rows[] = {{1, "d"}, {2, "c"}, {3, "b"}, {4, "a"}};
    for (const auto& [id, name] : rows) {
      set->Append();
      set->FieldByName("ID")->SetAsInteger(id);
      // IDs 1 and 2 share K = 1, so on the index "K;ID" the bounds {1, 1} to {1, 2} select exactly
      // these two rows.
      set->FieldByName("K")->SetAsInteger(id <= 2 ? 1 : 2);
      set->FieldByName("Name")->SetAsString(name);
      set->Post();
    }
    set->SetIndexFieldNames(c.index);
    set->SetRange(c.low, c.high);
    // The filter lets all four rows through, so the visible IDs depend on the range alone while
    // the checks below can still tell that the filter came back.
    set->SetFilter("ID <> 5");
    set->SetFiltered(true);
    set->PushView();
    set->ResetView(30);
    for (const char* index : c.between) set->SetIndexFieldNames(index);
    set->PopView();
    EXPECT_EQ(set->HasRange(), c.kept);
    EXPECT_TRUE(set->Filtered()) << "the rest of the view comes back in any case";
    EXPECT_EQ(set->Filter(), "ID <> 5");
    EXPECT_EQ(Ids(*set), c.ids);
  }
}

}  // namespace

namespace {

// An updater that records the changes it is handed ("kind:new ID/old ID") and can fail on one.
class FakeUpdater : public TInterfacedObject, public IDataSetUpdater {
 public:
  bool Writes = true;
  // Compared with the number of calls recorded so far: 0 fails the first change, 1 the second, and
  // -1 never matches.
  int FailAt = -1;
  std::string Script;
  Variant Param;
  std::vector<std::string> Calls;
  // False either when a test turns writing off or when the set has no script.
  bool HasWriteStatements(const std::string& script) override { return Writes && !script.empty(); }
  void ApplyChange(TStaticSet& ds, const std::string& script,
                   const std::map<std::string, Variant>& params, int kind, TRecordBuffer record,
                   TRecordBuffer old) override {
    // Thrown before the call is recorded, so Calls lists just the changes that went through: with
    // FailAt = 1 it ends with one entry.
    if (static_cast<int>(Calls.size()) == FailAt) throw EBaseException("Ошибка записи");
    Script = script;
    Param = params.count("pUser") ? params.at("pUser") : Variant();
    const TSector* id = ds.Relation().SectorByName("ID");
    // A null ID is written as "-". This is how the old image of an inserted record shows up, as in
    // "2:9/-".
    auto text = [&](TRecordBuffer r) {
      return id->BufIsNull(r) ? std::string("-") : std::to_string(id->RawInt(r));
    };
    Calls.push_back(std::to_string(kind) + ":" + text(record) + "/" + text(old));
    // A mismatch is reported as an extra entry in Calls, which makes the comparison with the
    // expected list fail in the test.
    if (ds.ApplyingRecord() != record || ds.ApplyingOldRecord() != old)
      Calls.push_back("the set does not name the record being written");
  }
  std::vector<std::string> Units;  // "begin", "end written" / "end failed"
  void BeginApply() override { Units.push_back("begin"); }
  void EndApply(bool written) override { Units.push_back(written ? "end written" : "end failed"); }
};

// Manager, Writes and FailAt set up the updater, and Commit is passed to ApplyUpdates.
// PendingAfter tells whether the change log must still be there when the call is over.
struct ApplyCase {
  const char* Name;
  bool Manager, Writes, Commit;
  int FailAt;
  std::vector<std::string> Calls;
  bool PendingAfter;
};

class ApplyUpdatesCases : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyUpdatesCases, WritesEveryEntryInLogOrder) {
  const ApplyCase& c = GetParam();
  auto set = MakeRows(3);
  auto updater = MakeRef<FakeUpdater>();
  updater->Writes = c.Writes;
  updater->FailAt = c.FailAt;
  if (c.Manager) set->SetQueryManager(updater);
  set->SetSQL("[InsertData]{insert ...}[ModifyData]{update ...}[DeleteData]{delete ...}");
  set->SetParam("pUser", 7);
  std::vector<int> codes;
  // The handlers record the code as it is before an operation and negated after it, so {10, -10}
  // means both ran and {10} means the operation did not finish.
  set->BeforeOperation = {
      [](void* d, TStaticSet&, int code) { static_cast<std::vector<int>*>(d)->push_back(code); },
      &codes};
  set->AfterOperation = {
      [](void* d, TStaticSet&, int code) { static_cast<std::vector<int>*>(d)->push_back(-code); },
      &codes};
  // The changes are made in another order than the rows stand in: row 2 is edited before row 1 is
  // deleted. A write in layout order would therefore give a different list of calls.
  set->SetRecNo(2);
  set->Edit();
  set->FieldByName("ID")->SetAsInteger(20);
  set->Post();
  set->First();
  set->Delete();
  set->Append();
  set->FieldByName("ID")->SetAsInteger(9);
  set->Post();
  // Drops whatever the edits above reported, leaving the codes of ApplyUpdates alone.
  codes.clear();
  if (c.FailAt >= 0) {
    EXPECT_THROW(set->ApplyUpdates(c.Commit), EBaseException) << c.Name;
    EXPECT_EQ(codes, (std::vector<int>{10})) << c.Name;
  } else {
    set->ApplyUpdates(c.Commit);
    EXPECT_EQ(codes, (std::vector<int>{10, -10})) << c.Name;
  }
  EXPECT_EQ(updater->Calls, c.Calls) << c.Name;
  // Every entry goes in one unit of work, closed as failed when an entry fails.
  std::vector<std::string> units;
  // Without a manager, or without write statements, no unit of work may be opened at all.
  if (c.Manager && c.Writes) units = {"begin", c.FailAt >= 0 ? "end failed" : "end written"};
  EXPECT_EQ(updater->Units, units) << c.Name;
  // The set must forget the record being written on every path, also when the updater threw in the
  // middle of the log.
  EXPECT_EQ(set->ApplyingRecord(), nullptr) << c.Name;
  EXPECT_EQ(set->ApplyingOldRecord(), nullptr) << c.Name;
  EXPECT_EQ(set->UpdatesPending(), c.PendingAfter) << c.Name;
  if (c.PendingAfter) {
    EXPECT_EQ(set->ChangeCount(), 3) << c.Name;
  }
  // The parameter is stored by a write that succeeded, so it can be checked only if there was one.
  if (!updater->Calls.empty()) {
    EXPECT_EQ(updater->Param, Variant(7)) << c.Name;
  }
}

// Committing clears the log even when there is nothing to write with, as the third row shows. In
// the last row the first change was written, yet all three entries stay pending because the second
// one failed.
const ApplyCase kApplyCases[] = {
    {"written, not committed", true, true, false, -1, {"4:20/2", "8:1/1", "2:9/-"}, true},
    {"written and committed", true, true, true, -1, {"4:20/2", "8:1/1", "2:9/-"}, false},
    {"no write statements", true, false, true, -1, {}, false},
    {"no query manager", false, true, false, -1, {}, true},
    {"failing write keeps the log", true, true, true, 1, {"4:20/2"}, true},
};

INSTANTIATE_TEST_SUITE_P(Dataset, ApplyUpdatesCases, ::testing::ValuesIn(kApplyCases),
                         [](const auto& info) {
                           std::string n = info.param.Name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "written, not committed" becomes "written__not_committed".
                           // Two cases must not become equal this way, since the names have to be
                           // unique.
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// ---- Taking records with their pending changes into another set ----------------------------

// Every record of a set in layout order ("status:ID/Name"), then the change log ("kind:ID/Name
// old ID/Name").
std::string State(TStaticSet& set) {
  auto text = [&](TRecordBuffer r) {
    std::string t;
    // Fields are looked up by name, so sets with different column orders give the same text, and a
    // column such as Extra does not show in it.
    for (const char* name : {"ID", "Name"}) {
      const TSector* s = set.Relation().FindSector(name);
      const Variant v = s->GetBufVariant(r);
      t += (t.empty() ? "" : "/") + (v.IsClear() ? std::string("-") : v.AsString());
    }
    return t;
  };
  std::string out;
  // AllRecords also covers records the view hides, so a deleted one appears here with status 3.
  for (TRecordBuffer r : set.AllRecords())
    out += std::to_string(static_cast<int>(set.UpdateStatusOf(r))) + ":" + text(r) + " ";
  out += "|";
  // Each logged record is expected to have an old image; for an inserted one its fields are empty
  // and come out as "-/-".
  for (int i = 0; i < set.ChangeCount(); ++i) {
    TRecordBuffer r = set.ChangeRecord(i);
    out +=
        " " + std::to_string(set.ChangeKind(i)) + ":" + text(r) + " old " + text(set.OldImageOf(r));
  }
  return out;
}

// A cached set of five records 1..5 named a..e; then 4 is deleted, 2 and 1 modified (in that
// order), 6 "f" inserted: the log is 8:4, 4:2, 4:1, 2:6.
Ref<TStaticSet> PendingSet(const std::vector<const char*>& fields = {"ID", "Name"}) {
  auto set = MakeRef<TStaticSet>();
  set->SetName("Source");
  for (const char* f : fields)
    set->CreateField(f, std::string(f) == "ID" ? ftInteger : ftString, 20);
  set->Open();
  for (int i = 1; i <= 5; ++i) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(i);
    set->FieldByName("Name")->SetAsString(std::string(1, static_cast<char>('a' + i - 1)));
    set->Post();
  }
  // Switched on after the five rows are posted, so these are the stored rows and the log begins
  // with the delete below.
  set->SetCachedUpdates(true);
  auto edit = [&](int id, const char* name) {
    EXPECT_TRUE(set->Locate("ID", Variant(id)));
    set->Edit();
    set->FieldByName("Name")->SetAsString(name);
    set->Post();
  };
  // The log order 4, 2, 1, 6 differs from the layout order on purpose: a test can then see which
  // of the two a transfer follows. Records 3 and 5 stay unmodified.
  EXPECT_TRUE(set->Locate("ID", Variant(4)));
  set->Delete();
  edit(2, "b2");
  edit(1, "a2");
  set->Append();
  set->FieldByName("ID")->SetAsInteger(6);
  set->FieldByName("Name")->SetAsString("f");
  set->Post();
  return set;
}

// Without a field list the target gets the columns of the source; with one, the given names in the
// given order. Cached updates are on, so the target can hold pending changes.
Ref<TStaticSet> EmptyLike(TStaticSet& source, const std::vector<const char*>& fields = {}) {
  auto set = MakeRef<TStaticSet>();
  set->SetName("Target");
  if (fields.empty())
    set->AssignFields(source);
  else
    for (const char* f : fields)
      set->CreateField(f, std::string(f) == "ID" ? ftInteger : ftString, 20);
  set->SetCachedUpdates(true);
  set->Open();
  return set;
}

// The result follows the order of the requested IDs, not the layout, and hidden deleted records
// are found as well. An ID that does not exist adds nothing, so callers that take element 0 must
// ask for one that does.
std::vector<TRecordBuffer> ById(TStaticSet& set, std::initializer_list<int> ids) {
  std::vector<TRecordBuffer> out;
  for (int id : ids)
    for (TRecordBuffer r : set.AllRecords())
      if (set.Relation().FindSector("ID")->GetBufVariant(r) == Variant(id)) out.push_back(r);
  return out;
}

TEST(TakeRecords, MovedRecordsKeepStatusOldImageAndLogOrder) {
  struct Case {
    const char* Name;
    std::vector<const char*> TargetFields;  // empty: the source's
    bool Move;
  };
  const Case cases[] = {
      {"move, same columns", {}, true},
      {"copy, same columns", {}, false},
      {"move, columns in another order", {"Name", "Extra", "ID"}, true},
  };
  for (const Case& c : cases) {
    Ref<TStaticSet> source = PendingSet();
    const std::string before = State(*source);
    ASSERT_EQ(before,
              "1:1/a2 1:2/b2 0:3/c 3:4/d 0:5/e 2:6/f | 8:4/d old 4/d 4:2/b2 old 2/b 4:1/a2 old "
              "1/a 2:6/f old -/-")
        << c.Name;
    Ref<TStaticSet> target = EmptyLike(*source, c.TargetFields);
    // Records taken in another order than the layout's: the log follows the source's order.
    const std::vector<TRecordBuffer> copies =
        target->TakeRecords(*source, ById(*source, {6, 1, 4, 3}), c.Move);
    ASSERT_EQ(copies.size(), 4u) << c.Name;
    // The layout follows the request, 6, 1, 4, 3, while the log keeps the order of the source: 4,
    // then 1, then 6. The entry of record 2 is left out because that record was not taken.
    EXPECT_EQ(State(*target),
              "2:6/f 1:1/a2 3:4/d 0:3/c | 8:4/d old 4/d 4:1/a2 old 1/a 2:6/f old -/-")
        << c.Name;
    EXPECT_EQ(target->RecordCount(), 3) << c.Name << ": the deleted record stays hidden";
    // A move takes the records and their log entries out of the source, leaving 2 and 5 with the
    // one change of 2. A copy leaves the source as it was.
    EXPECT_EQ(State(*source), c.Move ? "1:2/b2 0:5/e | 4:2/b2 old 2/b" : before) << c.Name;
    // The old images are the real ones: cancelling gives back the stored rows.
    target->CancelUpdates();
    // The inserted 6 disappears, 1 gets its name "a" back and 4 is no longer deleted.
    EXPECT_EQ(State(*target), "0:1/a 0:4/d 0:3/c |") << c.Name;
  }
}

TEST(TakeRecords, OutAndBackLeavesTheSetAsItWas) {
  Ref<TStaticSet> set = PendingSet();
  const std::string before = State(*set);
  Ref<TStaticSet> aside = EmptyLike(*set);
  // Takes all records, the hidden deleted one included, so the set must end up with no rows and no
  // log before they are brought back.
  aside->TakeRecords(*set, set->AllRecords(), true);
  EXPECT_EQ(set->AllRecords().size(), 0u);
  EXPECT_FALSE(set->UpdatesPending());
  set->TakeRecords(*aside, aside->AllRecords(), true);
  EXPECT_EQ(State(*set), before);
  EXPECT_EQ(aside->AllRecords().size(), 0u);
  EXPECT_FALSE(aside->UpdatesPending());
  // The changes stay editable as before: a further edit keeps the first old image.
  ASSERT_TRUE(set->Locate("ID", Variant(2)));
  set->Edit();
  set->FieldByName("Name")->SetAsString("b3");
  set->Post();
  // The old name must be the stored "b" and not "b2", the value the record held when it was moved.
  EXPECT_NE(State(*set).find("4:2/b3 old 2/b"), std::string::npos) << State(*set);
}

TEST(TakeRecords, ForeignOrRepeatedRecordsAreRefusedBeforeAnythingChanges) {
  Ref<TStaticSet> source = PendingSet();
  Ref<TStaticSet> other = PendingSet();
  Ref<TStaticSet> target = EmptyLike(*source);
  const std::string before = State(*source);
  // Each list begins with a valid record, so the whole list has to be checked before the first one
  // is moved. The foreign record has an ID that also exists in the source, so it must be
  // recognised by the record itself and not by its key.
  const std::vector<std::vector<TRecordBuffer>> bad = {
      {ById(*source, {1})[0], ById(*other, {2})[0]},
      {ById(*source, {1})[0], ById(*source, {1})[0]},
  };
  for (const auto& records : bad) {
    EXPECT_THROW(target->TakeRecords(*source, records, true), EDataSetError);
    EXPECT_EQ(State(*source), before);
    EXPECT_EQ(State(*target), "|");
  }
  // A set may not take records from itself, even if they are its own and not repeated.
  EXPECT_THROW(source->TakeRecords(*source, ById(*source, {1}), true), EDataSetError);
}

}  // namespace
