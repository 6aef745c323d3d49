// Operation notifications, data events, hooks and their suppression, in the order the data set
// fires them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"

namespace {

// Turns each callback of a set into one short string, so that a whole run can be compared as a
// list: "B" or "A" plus an operation code, "D" plus a data event code, and a plain word for the
// scroll, new-record and field hooks. The callbacks find the recorder through the address given in
// Attach, so it must stay at that address while the set can still call it.
struct Recorder {
  std::vector<std::string> Log;
  void Attach(TStaticSet& set) {
    set.BeforeOperation = {[](void* d, TStaticSet&, int code) {
                             static_cast<Recorder*>(d)->Log.push_back("B" + std::to_string(code));
                           },
                           this};
    set.AfterOperation = {[](void* d, TStaticSet&, int code) {
                            static_cast<Recorder*>(d)->Log.push_back("A" + std::to_string(code));
                          },
                          this};
    set.AddDataEventHook({[](void* d, TStaticSet&, int code) {
                            static_cast<Recorder*>(d)->Log.push_back("D" + std::to_string(code));
                          },
                          this});
    set.AfterScroll = {
        [](void* d, TStaticSet&) { static_cast<Recorder*>(d)->Log.push_back("scroll"); }, this};
    set.OnNewRecord = {
        [](void* d, TStaticSet&) { static_cast<Recorder*>(d)->Log.push_back("new"); }, this};
    // These two handlers sit on the field itself, so the ID field must exist before Attach is
    // called; MakeSet creates it.
    TField* f = set.FieldByName("ID");
    f->OnValidate = {[](void* d, TField&) { static_cast<Recorder*>(d)->Log.push_back("validate"); },
                     this};
    f->OnChange = {[](void* d, TField&) { static_cast<Recorder*>(d)->Log.push_back("change"); },
                   this};
  }
};

// Gives a set with IDs 1, 2 and 3 and the cursor on the first. Cached updates are turned on only
// after the three posts, so these records are the baseline and UpdatesPending starts out false.
Ref<TStaticSet> MakeSet() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->Open();
  for (int i = 1; i <= 3; ++i) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(i);
    set->Post();
  }
  set->SetCachedUpdates(true);
  set->First();
  return set;
}

// One row of the table: Run drives a set made by MakeSet, and Expected is the full log with
// nothing disabled. The logs for a disabled kind are derived by Without, so a new row needs only
// this one list.
struct Sequence {
  const char* Name;
  std::function<void(TStaticSet&)> Run;
  std::vector<std::string> Expected;
};

const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> sequences = {
      {"append and post",
       [](TStaticSet& s) {
         // Append logs four entries before a value is written. SetAsInteger validates before it
         // reports the change, and Post puts its two data events, 5 and 7, between B7 and A7.
         s.Append();
         s.FieldByName("ID")->SetAsInteger(9);
         s.Post();
       },
       {"B3", "new", "A3", "scroll", "validate", "change", "B7", "D5", "D7", "A7"}},
      {"edit and cancel",
       [](TStaticSet& s) {
         // Edit and Cancel stay on the same record, so neither scrolls. In the next row Insert
         // moves to a new record and its Cancel moves back, which gives two scrolls.
         s.Edit();
         s.FieldByName("ID")->SetAsInteger(9);
         s.Cancel();
       },
       {"B4", "A4", "validate", "change", "B0", "D7", "A0"}},
      {"insert and cancel",
       [](TStaticSet& s) {
         s.Insert();
         s.Cancel();
       },
       {"B3", "new", "A3", "scroll", "B0", "D7", "A0", "scroll"}},
      {"delete", [](TStaticSet& s) { s.Delete(); }, {"B5", "D2", "A5", "scroll"}},
      {"navigation",
       [](TStaticSet& s) {
         // From ID 1, Next goes to 2 and Last to 3, both under code 8. The final Next adds nothing
         // to the log, not even a B8.
         s.Next();
         s.Last();
         s.Next();  // already last: nothing moves
       },
       {"B8", "A8", "scroll", "B8", "A8", "scroll"}},
      {"filter",
       [](TStaticSet& s) {
         s.SetFilter("ID > 1");
         s.SetFiltered(true);
       },
       {"B13", "A13", "scroll", "B13", "A13", "scroll"}},  // the text and the switch each
      {"range",
       [](TStaticSet& s) {
         // Three calls give two B14 groups, so one of them works without notifying.
         s.SetIndexFieldNames("ID");
         s.SetScope({2});
         s.CancelRange();
       },
       {"B14", "A14", "scroll", "B14", "A14", "scroll"}},
      {"revert and cancel updates",
       [](TStaticSet& s) {
         // RevertRecord undoes the posted 7 under code 16 without a scroll, while Delete (5) and
         // CancelUpdates (11) each end with one. All three send data event 2 between their B and A
         // entries.
         s.Edit();
         s.FieldByName("ID")->SetAsInteger(7);
         s.Post();
         s.RevertRecord();
         s.Delete();
         s.CancelUpdates();
       },
       {"B4", "A4", "validate", "change", "B7", "D5", "D7", "A7", "B16", "D2", "A16", "B5", "D2",
        "A5", "scroll", "B11", "D2", "A11", "scroll"}},
      {"reopen",
       [](TStaticSet& s) { s.Reopen(); },
       {"B2", "D2", "A2", "B1", "D9", "D2", "A1", "scroll"}},
      {"clear", [](TStaticSet& s) { s.Clear(); }, {"B6", "D2", "A6", "scroll"}},
  };
  return sequences;
}

// Drops from an expected log what a disabled kind holds back.
std::vector<std::string> Without(const std::vector<std::string>& log, int kind) {
  // The first letter tells the coded entries apart: B and A are operations, D is a data event, and
  // the hook words start in lower case. With evDataEvents held, the delete log B5, D2, A5, scroll
  // becomes B5, A5, scroll; the order of the rest is kept.
  std::vector<std::string> out;
  for (const std::string& e : log) {
    bool held = (kind == evOperations && (e[0] == 'B' || e[0] == 'A')) ||
                (kind == evAfterScroll && e == "scroll") || (kind == evRecordHooks && e == "new") ||
                (kind == evDataEvents && e[0] == 'D') ||
                (kind == evFieldEvents && (e == "validate" || e == "change"));
    if (!held) out.push_back(e);
  }
  return out;
}

TEST(DataSetEvents, SequencesAndSuppressionByKind) {
  for (const Sequence& seq : Sequences()) {
    // Kind 0 disables nothing and expects the whole log. Each round takes a fresh set, since the
    // sequences delete, clear and filter records, and the recorder is attached after MakeSet so
    // that the setup is not logged.
    for (int kind = 0; kind <= 5; ++kind) {
      auto set = MakeSet();
      Recorder rec;
      rec.Attach(*set);
      if (kind) set->DisableEvents({kind});
      seq.Run(*set);
      EXPECT_EQ(rec.Log, Without(seq.Expected, kind)) << seq.Name << ", kind " << kind << " held";
    }
  }
}

TEST(DataSetEvents, DisableCountsPerKindAndBeginUpdateHoldsTheScrollHook) {
  auto set = MakeSet();
  Recorder rec;
  rec.Attach(*set);
  // Holds are counted per kind: evOperations is held twice, so one enable still leaves it held and
  // the second releases it. The surplus evDataEvents enable must not take the count below zero, or
  // a later disable would have no effect.
  set->DisableEvents({evOperations, evOperations, evDataEvents});
  set->EnableEvents({evOperations});
  EXPECT_FALSE(set->EventsEnabled(evOperations));
  set->EnableEvents({evOperations, evDataEvents, evDataEvents});  // extra enables are ignored
  EXPECT_TRUE(set->EventsEnabled(evOperations));
  // The first EndUpdate still leaves one bracket open, so both Next calls log B8 and A8 without a
  // scroll. The cursor goes 1, 2, 3, and Prior, outside the brackets, logs the only scroll; the
  // missed ones are not made up at the end.
  set->BeginUpdate();
  set->BeginUpdate();
  set->Next();
  set->EndUpdate();
  set->Next();
  set->EndUpdate();
  set->Prior();
  EXPECT_EQ(rec.Log, (std::vector<std::string>{"B8", "A8", "B8", "A8", "B8", "A8", "scroll"}));
}

TEST(DataSetEvents, BeforeOperationCanRefuse) {
  auto set = MakeSet();
  set->BeforeOperation = {[](void*, TStaticSet&, int code) {
                            // Code 5 is Delete. The exception comes before anything is removed, so
                            // the count stays 3 and no change is pending.
                            if (code == 5) throw EBaseException("Удаление запрещено");
                          },
                          nullptr};
  EXPECT_THROW(set->Delete(), EBaseException);
  EXPECT_EQ(set->RecordCount(), 3);
  EXPECT_FALSE(set->UpdatesPending());
}

TEST(DataSetEvents, HooksCanBeRemovedAndCompared) {
  auto set = MakeSet();
  int calls = 0;
  // Kept in a variable so that the same value can be handed to RemoveDataEventHook; a second
  // lambda with the same body would be a different one.
  TOperationEvent hook{[](void* d, TStaticSet&, int) { ++*static_cast<int*>(d); }, &calls};
  set->AddDataEventHook(hook);
  set->Clear();
  EXPECT_EQ(calls, 1);
  set->RemoveDataEventHook(hook);
  set->Clear();
  EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// Where a handler raises during Post: before the record is stored (it stays in edit or insert
// state with the values written) or after (the record is stored and the set is in browse state).
struct PostFailure {
  const char* Where;  // "B7", "D5", "D7", "calc", "A7"
  bool Stored;
};

// Throws at one chosen point of a run. The tests clear Armed once the failure has been seen, so
// that the same set, its handlers still attached, can go on to Post, Cancel or be walked.
struct Raiser {
  std::string Where;
  bool Armed = true;
  void Check(const std::string& point) {
    if (Armed && point == Where) throw EBaseException("Отказ в " + point);
  }
};

// Each hook reports its point under the names the recorder uses, and Check throws only at the one
// equal to Where. The exception passes through the data set's own code, so the tests can look at
// the state it leaves behind. The raiser is held by address and must stay in place.
void AttachRaiser(TStaticSet& set, Raiser& r) {
  set.BeforeOperation = {[](void* d, TStaticSet&, int code) {
                           static_cast<Raiser*>(d)->Check("B" + std::to_string(code));
                         },
                         &r};
  set.AfterOperation = {[](void* d, TStaticSet&, int code) {
                          static_cast<Raiser*>(d)->Check("A" + std::to_string(code));
                        },
                        &r};
  set.AddDataEventHook({[](void* d, TStaticSet&, int code) {
                          static_cast<Raiser*>(d)->Check("D" + std::to_string(code));
                        },
                        &r});
  set.OnCalcFields = {[](void* d, TStaticSet&) { static_cast<Raiser*>(d)->Check("calc"); }, &r};
}

// Reads the IDs in visible order straight from the record buffers. Record numbers run from 1 to
// RecordCount, and the walk leaves the cursor on the last record, so a caller that needs another
// one must move again.
std::vector<int> VisibleIds(TStaticSet& set) {
  std::vector<int> ids;
  TSector* id = set.Relation().SectorByName("ID");
  for (int i = 1; i <= set.RecordCount(); ++i) {
    set.SetRecNo(i);
    ids.push_back(static_cast<int>(id->RawInt(set.CurrentRecord())));
  }
  return ids;
}

class PostFailures : public ::testing::TestWithParam<PostFailure> {};

TEST_P(PostFailures, InsertKeepsTheNewRecordOrStoresItWhole) {
  const PostFailure& c = GetParam();
  auto set = MakeSet();
  Raiser raiser{c.Where};
  set->Append();
  set->FieldByName("ID")->SetAsInteger(9);
  // Attached only now, so that the exception can come from Post alone and not from the Append or
  // the write before it.
  AttachRaiser(*set, raiser);
  EXPECT_THROW(set->Post(), EBaseException) << c.Where;
  if (!c.Stored) {
    // A failure at B7 or D5 comes before storing: the set stays in insert state, 9 is still in the
    // record, the count is 3 and no change is pending. Nothing has to be entered again.
    EXPECT_EQ(set->State(), dsInsert) << c.Where;
    EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 9) << c.Where;
    EXPECT_EQ(set->RecordCount(), 3) << c.Where;
    EXPECT_FALSE(set->UpdatesPending()) << c.Where;
    raiser.Armed = false;
    set->Post();  // the same record can be stored once the handler agrees
  }
  // Both ways meet here: stored by the second Post, or already stored when D7, calc or A7 raised.
  // The outcome must be the same, with one logged insert and not two.
  EXPECT_EQ(set->State(), dsBrowse) << c.Where;
  EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 9) << c.Where;
  EXPECT_EQ(set->UpdateStatus(), usInserted) << c.Where;
  ASSERT_EQ(set->ChangeCount(), 1) << c.Where;
  EXPECT_EQ(set->ChangeKind(0), 2) << c.Where;
  // Disarmed before the walk, since VisibleIds moves the cursor with the handlers still attached.
  raiser.Armed = false;
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 2, 3, 9})) << c.Where;
}

TEST_P(PostFailures, EditKeepsTheEditedValuesOrStoresThemWhole) {
  const PostFailure& c = GetParam();
  auto set = MakeSet();
  Raiser raiser{c.Where};
  // The middle record is edited, from 2 to 20, so a value landing on the wrong record would show
  // in the list 1, 20, 3.
  set->Next();
  set->Edit();
  set->FieldByName("ID")->SetAsInteger(20);
  AttachRaiser(*set, raiser);
  EXPECT_THROW(set->Post(), EBaseException) << c.Where;
  if (!c.Stored) {
    EXPECT_EQ(set->State(), dsEdit) << c.Where;
    EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 20) << c.Where;
    EXPECT_TRUE(set->Modified()) << c.Where;
    EXPECT_FALSE(set->UpdatesPending()) << c.Where;
    raiser.Armed = false;
    set->Cancel();  // the edit can still be undone as a whole
    EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 2) << c.Where;
    EXPECT_EQ(set->UpdateStatus(), usUnmodified) << c.Where;
    EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 2, 3})) << c.Where;
    return;
  }
  raiser.Armed = false;
  EXPECT_EQ(set->State(), dsBrowse) << c.Where;
  EXPECT_EQ(set->UpdateStatus(), usModified) << c.Where;
  ASSERT_EQ(set->ChangeCount(), 1) << c.Where;
  // OldBuffer still holds 2, the value from before the edit, and RevertRecord brings that value
  // back below.
  EXPECT_EQ(set->Relation().SectorByName("ID")->RawInt(set->OldBuffer()), 2) << c.Where;
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 20, 3})) << c.Where;
  // VisibleIds has left the cursor on the third record. RevertRecord works on the current one, so
  // go back to the edited record first.
  set->SetRecNo(2);
  set->RevertRecord();
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 2, 3})) << c.Where;
}

// Where doubles as the suffix of the test name, so it may hold only letters, digits and
// underscores and must differ from row to row.
INSTANTIATE_TEST_SUITE_P(Dataset, PostFailures,
                         ::testing::Values(PostFailure{"B7", false}, PostFailure{"D5", false},
                                           PostFailure{"D7", true}, PostFailure{"calc", true},
                                           PostFailure{"A7", true}),
                         [](const auto& info) { return std::string(info.param.Where); });

TEST(DataSetEvents, RequiredCheckFailureKeepsTheRecordInInsertState) {
  auto set = MakeSet();
  // The bit is or-ed in so that the other options stay as they are. The first Post meets a
  // required ID with no value and raises; once 4 is written, the same pending record is stored as
  // the fourth.
  set->SetOptions(set->Options() | 0x20);
  set->FieldByName("ID")->SetRequired(true);
  set->Append();
  EXPECT_THROW(set->Post(), EBaseException);
  EXPECT_EQ(set->State(), dsInsert);
  EXPECT_EQ(set->RecordCount(), 3);
  set->FieldByName("ID")->SetAsInteger(4);
  set->Post();
  EXPECT_EQ(set->RecordCount(), 4);
  EXPECT_EQ(set->UpdateStatus(), usInserted);
}

}  // namespace

namespace {

// A view attached to a set: the data events it was told, "gone" when the set went first.
class RecordingLink : public TInterfacedObject, public IDataLink {
 public:
  std::vector<std::string> Log;
  TStaticSet* DetachOn = nullptr;  // detaches itself at its first event
  // The event is logged before the link detaches, so a link with DetachOn set keeps exactly one
  // entry. The detach happens while the set is still telling its links, so the set must cope with
  // the list changing under it.
  void DataSetEvent(TStaticSet& ds, int code) override {
    Log.push_back(std::to_string(code));
    if (DetachOn) ds.DetachLink(this);
  }
  void DataSetDestroying(TStaticSet&) override { Log.push_back("gone"); }
};

// Link and Hooks are listed apart because disabling the controls holds back only the views; hooks
// on the same set still see the events.
struct LinkCase {
  const char* Name;
  std::function<void(TStaticSet&)> Run;
  std::vector<std::string> Link;   // what the view is told
  std::vector<std::string> Hooks;  // what data-event hooks see meanwhile
};

TEST(DataLinks, ViewsAreToldDataEventsUnlessHeldBack) {
  const LinkCase cases[] = {
      {"append and post",
       [](TStaticSet& s) {
         s.Append();
         s.FieldByName("ID")->SetAsInteger(9);
         s.Post();
       },
       {"5", "7"},
       {"5", "7"}},
      {"controls disabled: one change at the outermost enable",
       [](TStaticSet& s) {
         // Two holds need two enables. The hooks hear Delete (2) and Cancel (7) and nothing from
         // Edit. The view hears neither of them, only one 2 at the second outer enable, and the
         // last call sends nothing more.
         s.DisableControls();
         s.DisableControls();
         s.Delete();
         s.EnableControls();
         s.Edit();
         s.Cancel();
         s.EnableControls();
         s.EnableControls();  // extra enables are ignored
       },
       {"2"},
       {"2", "7"}},
      {"update bracket: one change at the outermost end",
       [](TStaticSet& s) {
         s.BeginUpdate();
         s.BeginUpdate();
         s.Clear();
         s.EndUpdate();
         s.EndUpdate();
       },
       {"2"},
       {"2"}},
      {"both held: told when the last of them ends",
       [](TStaticSet& s) {
         // The two holds overlap. EndUpdate tells the view nothing because the controls are still
         // disabled; its one 2 comes with EnableControls.
         s.BeginUpdate();
         s.DisableControls();
         s.Delete();
         s.EndUpdate();
         s.EnableControls();
       },
       {"2"},
       {"2"}},
      {"data events disabled",
       [](TStaticSet& s) {
         // The first Delete is lost to views and hooks alike, and neither the update bracket nor
         // the enable makes up for it. The single 2 comes from the second Delete.
         s.DisableEvents({evDataEvents});
         s.Delete();
         s.BeginUpdate();
         s.EndUpdate();
         s.EnableEvents({evDataEvents});
         s.Delete();
       },
       {"2"},
       {"2"}},
      {"reopen", [](TStaticSet& s) { s.Reopen(); }, {"2", "9", "2"}, {"2", "9", "2"}},
  };
  for (const LinkCase& c : cases) {
    auto set = MakeSet();
    auto link = MakeRef<RecordingLink>();
    set->AttachLink(link.get());
    set->AttachLink(link.get());  // attached once only
    std::vector<std::string> hooks;
    set->AddDataEventHook({[](void* d, TStaticSet&, int code) {
                             static_cast<std::vector<std::string>*>(d)->push_back(
                                 std::to_string(code));
                           },
                           &hooks});
    c.Run(*set);
    EXPECT_EQ(link->Log, c.Link) << c.Name;
    EXPECT_EQ(hooks, c.Hooks) << c.Name;
    // The link is declared after the set and so its reference ends first; detaching here keeps the
    // set from telling a view that has ended.
    set->DetachLink(link.get());
  }
}

TEST(DataLinks, DetachingWhileToldAndTheSetGoingFirst) {
  // Both links live outside the block, so they outlast the set and their logs can be read after it
  // has gone.
  auto link = MakeRef<RecordingLink>();
  auto other = MakeRef<RecordingLink>();
  {
    auto set = MakeSet();
    link->DetachOn = set.get();
    set->AttachLink(link.get());
    set->AttachLink(other.get());
    // The first Delete reaches link, which detaches itself, and must still reach other, the next
    // one attached. The second reaches other alone, which ends up with 2, 2 and, when the block
    // releases the set, gone.
    set->Delete();
    set->Delete();
    EXPECT_EQ(link->Log, (std::vector<std::string>{"2"})) << "detached itself at the first";
    EXPECT_EQ(set->LinkCount(), 1);
  }
  EXPECT_EQ(other->Log, (std::vector<std::string>{"2", "2", "gone"}));
}

}  // namespace

namespace {

TEST(HookHandleTest, TheHandleTakesItsHookBackAndOutlivesWhatItHooked) {
  int changes = 0, events = 0;
  const TFieldNotifyEvent onChange{[](void* d, TField&) { ++*static_cast<int*>(d); }, &changes};
  const TOperationEvent onData{[](void* d, TStaticSet&, int) { ++*static_cast<int*>(d); }, &events};
  Ref<TStaticSet> set = MakeSet();
  // One full edit and post calls OnChange once and the data-event hook at least once, so the
  // counters can be compared before and after the handles end.
  auto write = [&](int value) {
    set->Edit();
    set->FieldByName("ID")->SetAsInteger(value);
    set->Post();
  };
  {
    // Both handles live only in this block, and their destructors take the hooks back. The write
    // of 10 inside is counted, the write of 11 outside is not.
    THookHandle change = Udatasethooks::ConnectOnChange(*set->FieldByName("ID"), onChange);
    THookHandle data = Udatasethooks::ConnectDataEventHook(*set, onData);
    write(10);
    EXPECT_EQ(changes, 1);
    EXPECT_GT(events, 0);
  }
  const int eventsBefore = events;
  write(11);
  EXPECT_EQ(changes, 1) << "the field's hook stayed after its handle ended";
  EXPECT_EQ(events, eventsBefore) << "the data-event hook stayed after its handle ended";

  // A handle whose hook was replaced leaves the newer hook alone.
  THookHandle replaced = Udatasethooks::ConnectOnChange(*set->FieldByName("ID"), onChange);
  int other = 0;
  // Assigning the slot directly replaces the handle's hook behind its back. Remove must find that
  // the slot no longer holds its own hook and leave this one, so the write of 12 still counts in
  // other.
  set->FieldByName("ID")->OnChange = {[](void* d, TField&) { ++*static_cast<int*>(d); }, &other};
  replaced.Remove();
  write(12);
  EXPECT_EQ(other, 1);

  // Handles that end after the set (and its fields) are gone do nothing.
  THookHandle late = Udatasethooks::ConnectOnChange(*set->FieldByName("ID"), onChange);
  THookHandle lateData = Udatasethooks::ConnectDataEventHook(*set, onData);
  // Drops the last reference while two handles are still live. They have to know that their
  // targets have ended, or Remove would reach into a destroyed field and set.
  set = nullptr;
  late.Remove();
  lateData.Remove();
  EXPECT_FALSE(late);
}

TEST(HookHandleTest, ASingleSlotHookGivesBackWhatItReplacedWhenAsked) {
  Ref<TStaticSet> set = MakeSet();
  TField& field = *set->FieldByName("ID");
  int outer = 0, inner = 0;
  // Outer and inner hooks differ in data pointer as well as in function, so the comparisons below
  // cannot take one for the other.
  const TFieldNotifyEvent outerField{[](void*, TField&) {}, &outer};
  const TFieldNotifyEvent innerField{[](void*, TField&) {}, &inner};
  const TPumpRecordEvent outerPump{[](void*, TStaticSet&, TRecordHandle, int, int) { return true; },
                                   &outer};
  const TPumpRecordEvent innerPump{[](void*, TStaticSet&, TRecordHandle, int, int) { return true; },
                                   &inner};
  const TFilterRecordEvent outerFilter{[](void*, TStaticSet&, bool&) {}, &outer};
  const TFilterRecordEvent innerFilter{[](void*, TStaticSet&, bool& accept) { accept = false; },
                                       &inner};
  {
    THookHandle change = Udatasethooks::ConnectOnChange(field, outerField);
    THookHandle validate = Udatasethooks::ConnectOnValidate(field, outerField);
    THookHandle pump = Udatasethooks::ConnectPumpRecord(*set, outerPump);
    THookHandle filter = Udatasethooks::ConnectFilterRecord(*set, outerFilter);
    {
      // With RestorePrevious a handle puts back the hook it found in the slot. The inner handles
      // end first, so the outer hooks return at the closing brace; the outer handles use the
      // default and later leave the slots empty.
      constexpr auto kBack = Udatasethooks::TOnRemove::RestorePrevious;
      THookHandle innerChange = Udatasethooks::ConnectOnChange(field, innerField, kBack);
      THookHandle innerValidate = Udatasethooks::ConnectOnValidate(field, innerField, kBack);
      THookHandle innerPumpHandle = Udatasethooks::ConnectPumpRecord(*set, innerPump, kBack);
      THookHandle innerFilterHandle = Udatasethooks::ConnectFilterRecord(*set, innerFilter, kBack);
      EXPECT_EQ(field.OnChange, innerField);
      EXPECT_EQ(field.OnValidate, innerField);
      EXPECT_EQ(set->OnPumpRecord, innerPump);
      // Filtering makes the installed hook run over the records, which shows that the inner one
      // works and does not merely sit in the slot.
      set->SetFiltered(true);
      EXPECT_EQ(set->RecordCount(), 0) << "the inner filter refuses every record";
      set->SetFiltered(false);
    }
    EXPECT_EQ(field.OnChange, outerField);
    EXPECT_EQ(field.OnValidate, outerField);
    EXPECT_EQ(set->OnPumpRecord, outerPump);
    EXPECT_EQ(set->OnFilterRecord(), outerFilter);
  }
  EXPECT_FALSE(field.OnChange);
  EXPECT_FALSE(field.OnValidate);
  EXPECT_FALSE(set->OnPumpRecord);
  EXPECT_FALSE(set->OnFilterRecord());

  // By default a hook leaves its slot empty, whatever it replaced.
  set->OnPumpRecord = outerPump;
  Udatasethooks::ConnectPumpRecord(*set, innerPump).Remove();
  EXPECT_FALSE(set->OnPumpRecord);
}

//! The owner of a hook that counts its calls; the hook goes with it.
struct THookOwner {
  // Members end in reverse order, so Hook is taken back while Calls still exists. The hook carries
  // the owner's address, so an owner must not be moved once it is connected.
  int Calls = 0;
  THookHandle Hook;
};

void CountField(void* owner, TField&) {
  ++static_cast<THookOwner*>(owner)->Calls;
}
void CountNotify(void* owner, TStaticSet&) {
  ++static_cast<THookOwner*>(owner)->Calls;
}
void CountOperation(void* owner, TStaticSet&, int) {
  ++static_cast<THookOwner*>(owner)->Calls;
}
void CountFilter(void* owner, TStaticSet&, bool&) {
  ++static_cast<THookOwner*>(owner)->Calls;
}
bool CountPump(void* owner, TStaticSet&, TRecordHandle, int, int) {
  // The count has just been raised above zero, so the answer is true.
  return ++static_cast<THookOwner*>(owner)->Calls > 0;
}
bool CountProgress(void* owner, TStaticSet&, int) {
  return ++static_cast<THookOwner*>(owner)->Calls > 0;
}

//! Moves, edits, posts, inserts, cancels and filters: what calls most of a set's hooks.
void Exercise(TStaticSet& set) {
  // The run ends unfiltered and in browse state, so it can be repeated on one set, as the next
  // test does.
  set.First();
  set.Edit();
  set.FieldByName("ID")->SetAsInteger(7);
  set.Post();
  set.Append();
  set.Cancel();
  set.SetFiltered(true);
  set.Refilter();
  set.SetFiltered(false);
  set.Next();
}

TEST(HookHandleTest, AHookWhoseOwnerEndedUnderANewerHookIsNeverPutBack) {
  using Udatasethooks::TOnRemove;
  // One row for each hook slot under test, so that they are held to the same rule: Connect fills
  // the slot for a given owner and Installed tells whether anything is in it.
  struct TCase {
    const char* Slot;
    std::function<THookHandle(TStaticSet&, THookOwner&, TOnRemove)> Connect;
    std::function<bool(TStaticSet&)> Installed;
  };
  auto field = [](TStaticSet& set) -> TField& { return *set.FieldByName("ID"); };
  const std::vector<TCase> cases = {
      {"OnChange",
       [&](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectOnChange(field(s), {&CountField, &o}, r);
       },
       [&](TStaticSet& s) { return static_cast<bool>(field(s).OnChange); }},
      {"OnValidate",
       [&](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectOnValidate(field(s), {&CountField, &o}, r);
       },
       [&](TStaticSet& s) { return static_cast<bool>(field(s).OnValidate); }},
      {"OnPumpRecord",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectPumpRecord(s, {&CountPump, &o}, r);
       },
       [](TStaticSet& s) { return static_cast<bool>(s.OnPumpRecord); }},
      {"OnLoadProgress",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectLoadProgress(s, {&CountProgress, &o}, r);
       },
       [](TStaticSet& s) { return static_cast<bool>(s.OnLoadProgress); }},
      {"OnFilterRecord",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectFilterRecord(s, {&CountFilter, &o}, r);
       },
       [](TStaticSet& s) { return s.HasRecordFilter(); }},
      {"AfterScroll",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectAfterScroll(s, {&CountNotify, &o}, r);
       },
       [](TStaticSet& s) { return static_cast<bool>(s.AfterScroll); }},
      {"OnNewRecord",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectNewRecord(s, {&CountNotify, &o}, r);
       },
       [](TStaticSet& s) { return static_cast<bool>(s.OnNewRecord); }},
      {"OnCalcFields",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectCalcFields(s, {&CountNotify, &o}, r);
       },
       [](TStaticSet& s) { return static_cast<bool>(s.OnCalcFields); }},
      {"BeforeOperation",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectBeforeOperation(s, {&CountOperation, &o}, r);
       },
       [](TStaticSet& s) { return static_cast<bool>(s.BeforeOperation); }},
      {"AfterOperation",
       [](TStaticSet& s, THookOwner& o, TOnRemove r) {
         return Udatasethooks::ConnectAfterOperation(s, {&CountOperation, &o}, r);
       },
       [](TStaticSet& s) { return static_cast<bool>(s.AfterOperation); }},
  };
  for (const TCase& c : cases) {
    Ref<TStaticSet> set = MakeSet();
    // Held by unique_ptr so that it can be ended on command, in the middle of the newer hook's
    // life.
    auto older = std::make_unique<THookOwner>();
    older->Hook = c.Connect(*set, *older, TOnRemove::Clear);
    {
      THookOwner newer;
      newer.Hook = c.Connect(*set, newer, TOnRemove::RestorePrevious);
      older.reset();  // ends first, while the newer hook covers its own
      // Runs the newer hook with the older owner already freed. At the closing brace newer asks
      // for the previous hook back, and the slot must come out empty, since that hook's data
      // pointer leads to freed memory.
      Exercise(*set);
    }
    EXPECT_FALSE(c.Installed(*set)) << c.Slot << ": the hook of an owner that has ended came back";
    Exercise(*set);  // calls nothing that has ended (the sanitizer watches)

    // A newer hook that covers an older one ending last: the older one is back.
    THookOwner oldest;
    oldest.Hook = c.Connect(*set, oldest, TOnRemove::Clear);
    // The cover has the same function and owner as the hook beneath, so the two are equal by
    // value; taking one away must still leave the other installed.
    c.Connect(*set, oldest, TOnRemove::RestorePrevious).Remove();
    EXPECT_TRUE(c.Installed(*set)) << c.Slot;
  }
}

//! A hook that counts the edits it hears of and hands every operation on to the live hook under
//! it.
void HandOnOperation(void* owner, TStaticSet& set, int code) {
  if (code == 4) ++static_cast<THookOwner*>(owner)->Calls;
  // The hook names itself, function and owner, so that the lookup can return the one below it. It
  // looks again on each call and remembers nothing, so a hook that has ended since is not called;
  // an empty result ends the chain.
  if (const TOperationEvent next =
          Udatasethooks::NextBeforeOperation(set, {&HandOnOperation, owner}))
    next.Code(next.Data, set, code);
}

TEST(HookHandleTest, AHookHandsOnToTheLiveHookUnderIt) {
  using Udatasethooks::TOnRemove;
  Ref<TStaticSet> set = MakeSet();
  auto bottom = std::make_unique<THookOwner>();
  auto countEdit = [](void* owner, TStaticSet&, int code) {
    if (code == 4) ++static_cast<THookOwner*>(owner)->Calls;
  };
  bottom->Hook = Udatasethooks::ConnectBeforeOperation(*set, {countEdit, bottom.get()});
  THookOwner middle, top;
  middle.Hook = Udatasethooks::ConnectBeforeOperation(*set, {&HandOnOperation, &middle},
                                                      TOnRemove::RestorePrevious);
  top.Hook = Udatasethooks::ConnectBeforeOperation(*set, {&HandOnOperation, &top},
                                                   TOnRemove::RestorePrevious);
  // Cancel returns the set to browse state for the next round. Its operation has code 0, so only
  // the Edit is counted.
  auto edit = [&] {
    set->Edit();
    set->Cancel();
  };
  edit();
  EXPECT_EQ(top.Calls, 1);
  EXPECT_EQ(middle.Calls, 1);
  EXPECT_EQ(bottom->Calls, 1);

  bottom.reset();  // the hook at the bottom ends while two hand on to it
  // Now middle finds nothing below it and stops there, while top must still reach middle.
  edit();
  EXPECT_EQ(top.Calls, 2);
  EXPECT_EQ(middle.Calls, 2);

  // Removing top puts middle back in the slot, so only middle goes up, to 3. When middle goes too,
  // the slot ends empty, because the bottom hook it once covered has ended.
  top.Hook.Remove();
  edit();
  EXPECT_EQ(top.Calls, 2);
  EXPECT_EQ(middle.Calls, 3);
  middle.Hook.Remove();
  EXPECT_FALSE(set->BeforeOperation);
  // Asking what lies below a hook that is no longer installed gives an empty event and no error.
  EXPECT_FALSE(Udatasethooks::NextBeforeOperation(*set, {&HandOnOperation, &middle}));
}

}  // namespace
