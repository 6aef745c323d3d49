// The lock model and its decision rule over run-time layers whose descriptions come from a test
// database: lock objects, schemas, the controllers that say whether a lock fired, the visitors
// and the per-record cache of fired locks.
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Logging.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockCtrls.h"
#include "workflow/LockRule.h"
#include "workflow/SimpleLockInfo.h"

namespace {

using namespace Ulocks;

//! A lock controller with a fixed answer that counts how often it is asked.
class TFixedLockController : public TBaseObject, public virtual ILockController {
 public:
  // The second argument sets what the controller reports about caching, so one class serves both
  // the cached and the uncached cases.
  explicit TFixedLockController(bool fired, bool noCache = false)
      : fired_(fired), noCache_(noCache) {}
  bool IsLocked(const Ref<ILayer>&, const Ref<ILayer>&, bool& noCache) override {
    // Counting the calls is how the cache tests see a hit: an answer taken from the cache leaves
    // this number unchanged.
    ++Asked;
    noCache = noCache_;
    return fired_;
  }
  int Asked = 0;

 private:
  bool fired_;
  bool noCache_;
};

// Plain rows that let a test write its lock entries as literal tables; NewLock turns them into
// entry objects.
struct TFieldEntry {
  const char* Name;
  int Action;
};
struct TActionEntry {
  int Operation;
  int Action;
  const char* Path;
};

// Entries go into the lists in the order given, and that order matters because decisions depend on
// the first or the last matching entry. Both lists exist even when empty, since the lock's
// constructor refuses a null list.
Ref<TSimpleLockInfo> NewLock(const std::string& name, int order, std::vector<TFieldEntry> fields,
                             std::vector<TActionEntry> actions, Ref<IInterface> controller) {
  Ref<TArrayList> f = MakeRef<TArrayList>();
  for (const TFieldEntry& e : fields)
    f->Add(Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>(e.Name, e.Action))));
  Ref<TArrayList> a = MakeRef<TArrayList>();
  for (const TActionEntry& e : actions)
    a->Add(Ref<IInterface>(
        Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(e.Operation, e.Action, e.Path))));
  return MakeRef<TSimpleLockInfo>(name, order, Ref<IList>(f), Ref<IList>(a), controller);
}

// Makes a controller with a fixed answer in the form a lock expects. Pass `keep` when the test has
// to read the call counter afterwards, since the returned interface does not expose it.
Ref<IInterface> Fires(bool fired, Ref<TFixedLockController>* keep = nullptr) {
  Ref<TFixedLockController> controller = MakeRef<TFixedLockController>(fired);
  if (keep) *keep = controller;
  return Ref<IInterface>(Ref<ILockController>(controller));
}

// The order of the arguments is not the order in the schema: CreateFromLocks puts locks of higher
// order first. Each call builds a new schema.
Ref<ILockSchema> SchemaOf(std::initializer_list<Ref<TSimpleLockInfo>> locks) {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (const auto& lock : locks) list->Add(Ref<IInterface>(Ref<ILockInfo>(lock)));
  return Ref<ILockSchema>(TEntityBasedLockSchema::CreateFromLocks(list));
}

//! A run-time layer with the field X, the cache field and `records` records.
struct TTestLayer {
  // This reference keeps the layer alive. The raw pointers below lead into its data set, so they
  // hold as long as this struct, or a copy of it, exists.
  Ref<TLayer> Layer;
  TStaticSet* Data = nullptr;
  TField* Cache = nullptr;
  std::string Alias;
  Ref<ILayer> Itf() const { return Ref<ILayer>(Layer.get()); }
};

// Builds a browsable layer with a cache column. Each name has the record number in it, and zero
// records gives the empty data set that one of the cache tests needs.
TTestLayer NewLayer(int records = 1) {
  std::vector<TTestField> fields = StandardTestFields();
  fields.push_back({"X", 3, 2, "", ""});
  TTestLayer t;
  t.Layer = TLayer::Create(MakeTestDescription("Тест.Блокировки", fields), 0, 1);
  t.Alias = t.Layer->GetDescription()->Alias();
  t.Data = t.Layer->GetData().get();
  // The cache field is added to the structure, so the data set is closed first and opened again by
  // OpenEmpty afterwards.
  if (t.Data->Active()) t.Data->Close();
  t.Data->CreateField(kLockCacheFieldForControllers, ftString, 1024);
  t.Layer->OpenEmpty();
  for (int i = 0; i < records; ++i) {
    // Raw appends write straight into the record buffers instead of going through an edit. The
    // tests can then check that nothing is pending and blame the lock code alone if something is.
    TRecordBuffer r = t.Data->AppendRecordRaw();
    t.Data->FieldByName("Name")->Sector()->SetBufString(r, "запись " + std::to_string(i));
  }
  t.Data->EndAppendRaw();
  // Fetched after the data set has been reopened, so the pointer refers to the field in its opened
  // state.
  t.Cache = t.Data->FieldByName(kLockCacheFieldForControllers);
  return t;
}

// Runs the whole decision for one field, with the test layer standing both as the layer and as the
// main layer. `path` places the field in a detail, and `current` says whether the question
// concerns the current record, which matters for writing the cache.
bool CanModify(const Ref<ILockSchema>& schema, const TTestLayer& t, const std::string& field,
               const std::string& path = "", bool current = true) {
  return RunLockVisitor(schema, t.Itf(), t.Itf(), current,
                        Ref<ILockVisitor>(MakeRef<TCanModifyFieldLockVisitor>(field, path)),
                        t.Cache);
}

// Strips the stamp and returns one letter per lock in schema order: E for fired, D for not fired,
// X for not asked yet. Letters stored under another stamp come back as an empty text.
std::string CacheLetters(const TTestLayer& t, const Ref<ILockSchema>& schema) {
  return std::string(CachedLockLetters(t.Cache->AsString(), schema->GetStamp()));
}

TEST(LockPaths, JoinAndMatch) {
  EXPECT_EQ(JoinLockPath("", "Сумма"), "Сумма");
  EXPECT_EQ(JoinLockPath("Деталь.Подробно", "Сумма"), "Деталь.Подробно.Сумма");
  struct Case {
    const char* Pattern;
    const char* Path;
    bool Matches;
  };
  // Without a star the two texts must be equal, including letter case. A trailing star compares
  // the beginning: "Деталь*" accepts "Деталь" and "Деталь.Подробно", but not the shorter "Детал".
  // The lone star is the special case, because it still refuses the empty path of the main layer.
  const Case cases[] = {
      {"", "", true},
      {"Деталь", "Деталь", true},
      {"Деталь", "деталь", false},  // letter case counts
      {"Деталь", "Деталь.Подробно", false},
      {"Деталь*", "Деталь.Подробно", true},
      {"Деталь*", "Деталь", true},
      {"Деталь*", "Детал", false},
      {"Деталь*", "", false},
      {"*", "Деталь", true},
      {"*", "", false},  // "*" alone needs a path
      {"Деталь.Подробно", "Деталь.Подробно", true},
      {"Деталь.Подробно*", "Деталь", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LockPathMatches(c.Pattern, c.Path), c.Matches) << c.Pattern << " / " << c.Path;
}

// Both locks fire and disagree about X, so the position in the schema decides. The lock of order
// 10 forbids before the one of order 5 is considered; then another lock of order 10 goes in front
// of it and turns the answer round.
TEST(LockRule, AHigherOrderDecidesFirstAndANewEqualOrderComesBefore) {
  TTestLayer t = NewLayer();
  Ref<TSimpleLockInfo> forbids = NewLock("Запрет", 10, {{"X", kForbid}}, {}, Fires(true));
  Ref<TSimpleLockInfo> allows = NewLock("Разрешение", 5, {{"X", kAllow}}, {}, Fires(true));
  Ref<ILockSchema> schema = SchemaOf({allows, forbids});
  ASSERT_EQ(schema->GetLock(0), Ref<ILockInfo>(forbids));
  EXPECT_FALSE(CanModify(schema, t, "X"));
  Ref<TSimpleLockInfo> later = NewLock("Позже", 10, {{"X", kAllow}}, {}, Fires(true));
  schema->AddLock(Ref<ILockInfo>(later));
  EXPECT_EQ(schema->GetLock(0), Ref<ILockInfo>(later)) << "the lock added last comes first";
  EXPECT_EQ(schema->GetLock(1), Ref<ILockInfo>(forbids));
  // The cache needs no clearing here, although the record already holds letters from the first
  // question. Adding a lock gives the schema a new stamp, which makes the old text count as
  // undecided.
  EXPECT_TRUE(CanModify(schema, t, "X"));
}

TEST(LockRule, NoFiredLockThatDecidesMeansForbidden) {
  TTestLayer t = NewLayer();
  struct Case {
    std::vector<Ref<TSimpleLockInfo>> Locks;
    bool Allowed;
    const char* Why;
  };
  // The default is refusal: a change needs a fired lock that allows it. Within one lock the field
  // entry is looked at first; if it is absent or leaves the matter open, the operation entries are
  // used, and if those do not match either, the next lock is tried.
  const Case cases[] = {
      {{}, false, "no lock at all"},
      {{NewLock("А", 1, {{"X", kAllow}}, {}, Fires(false))},
       false,
       "the allowing lock did not fire"},
      {{NewLock("А", 1, {{"Y", kAllow}}, {}, Fires(true))}, false, "a lock about another field"},
      {{NewLock("А", 1, {{"x", kAllow}}, {}, Fires(true))}, true, "field names ignore case"},
      {{NewLock("А", 1, {{"X", 0}}, {}, Fires(true))}, true, "any action but 1 and 3 allows"},
      {{NewLock("А", 1, {{"X", kNoDecision}}, {{kModifyFields, kAllow, ""}}, Fires(true))},
       true,
       "a field entry of action 3 leaves it to the operation entry"},
      {{NewLock("А", 1, {{"X", kNoDecision}}, {}, Fires(true))}, false, "nothing decides"},
      {{NewLock("А", 2, {}, {{kAnyOperation, kForbid, ""}}, Fires(false)),
        NewLock("Б", 1, {}, {{kModifyFields, kAllow, ""}}, Fires(true))},
       true,
       "a lock that did not fire is passed over"},
      {{NewLock("А", 1, {}, {{kModifyFields, kForbid, ""}, {kAnyOperation, kAllow, ""}},
                Fires(true))},
       true,
       "the last matching operation entry wins"},
      {{NewLock("А", 1, {}, {{kAnyOperation, kAllow, ""}, {kModifyFields, kForbid, ""}},
                Fires(true))},
       false,
       "the last matching operation entry wins"},
      {{NewLock("А", 1, {}, {{kInsertRecords, kAllow, ""}}, Fires(true))},
       false,
       "an insertion entry says nothing about fields"},
      {{NewLock("А", 1, {}, {{kModifyFields, kAllow, "Деталь"}}, Fires(true))},
       false,
       "an entry of a detail says nothing about the main layer"},
  };
  for (const Case& c : cases) {
    Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
    for (const auto& lock : c.Locks) schema->AddLock(Ref<ILockInfo>(lock));
    // The layer is shared by all the cases, so the letters of the previous schema are wiped from
    // the record. Each case then starts with no cached answers.
    t.Cache->Sector()->BufClear(t.Data->ActiveBuffer());
    EXPECT_EQ(CanModify(Ref<ILockSchema>(schema), t, "X"), c.Allowed) << c.Why;
  }
}

// Calls the visitor directly, without a schema or a cache, to show its two steps apart. IsUsed
// says whether the lock has something to say about the field and path, and Visit takes the
// decision.
TEST(LockRule, PathsOfDetailsAndWildcards) {
  Ref<TSimpleLockInfo> lock =
      NewLock("Детали", 1, {},
              {{kModifyFields, kAllow, "Деталь*"}, {kModifyFields, kForbid, "Деталь.Подробно"}},
              Fires(true));
  Ref<ILockInfo> itf(lock);
  struct Case {
    const char* Path;
    bool Used;
    bool Allowed;
  };
  // For "Деталь.Подробно" the wildcard entry allows and the exact entry forbids; the exact one
  // wins because it stands last, not because it is more specific. The empty path matches neither
  // entry, so the visitor stays undecided and its result is refusal.
  const Case cases[] = {
      {"Деталь.Подробно", true, false},  // both match; the last decides
      {"Деталь", true, true},
      {"Деталь.Другая", true, true},
      {"", false, false},
  };
  for (const Case& c : cases) {
    // A new visitor for each case, because it keeps its result between calls.
    TCanModifyFieldLockVisitor visitor("Сумма", c.Path);
    EXPECT_EQ(visitor.IsUsed(itf), c.Used) << c.Path;
    bool decided = false;
    visitor.Visit(itf, decided);
    EXPECT_EQ(decided, c.Used) << c.Path;
    EXPECT_EQ(visitor.GetResult(), c.Allowed) << c.Path;
  }
  Ref<ILockInfo> any(NewLock("Все", 1, {}, {{kModifyFields, kAllow, "*"}}, Fires(true)));
  EXPECT_FALSE(TCanModifyFieldLockVisitor("Сумма", "").IsUsed(any));
  EXPECT_TRUE(TCanModifyFieldLockVisitor("Сумма", "Деталь").IsUsed(any));
  // A field entry names its field with the path.
  Ref<ILockInfo> field(NewLock("Поле", 1, {{"Деталь.Сумма", kForbid}}, {}, Fires(true)));
  // The visitor joins path and field into "Деталь.Сумма" before comparing. The same field name
  // with an empty path is therefore a different field, and the entry does not concern it.
  EXPECT_TRUE(TCanModifyFieldLockVisitor("Сумма", "Деталь").IsUsed(field));
  EXPECT_FALSE(TCanModifyFieldLockVisitor("Сумма", "").IsUsed(field));
}

TEST(LockRule, TheFirstInsertEntryDecidesTheLastModifyEntryDoes) {
  TTestLayer t = NewLayer();
  // Same wiring as CanModify but with the visitor for inserting and deleting, which takes the
  // operation in place of a field name.
  auto insert = [&](const Ref<ILockSchema>& schema, int operation, const char* path = "") {
    return RunLockVisitor(
        schema, t.Itf(), t.Itf(), true,
        Ref<ILockVisitor>(MakeRef<TCanInsertOrDeleteLockVisitor>(path, operation)), t.Cache);
  };
  // An entry for any operation comes first and forbids, so the later entry allowing insertion is
  // not reached. Under the rule for modifying fields the last match would count and the answer
  // would be the opposite.
  Ref<ILockSchema> schema = SchemaOf({NewLock(
      "А", 1, {}, {{kAnyOperation, kForbid, ""}, {kInsertRecords, kAllow, ""}}, Fires(true))});
  EXPECT_FALSE(insert(schema, kInsertRecords));
  EXPECT_FALSE(insert(schema, kDeleteRecords));
  // The same two entries swapped. Insertion meets its own entry first and is allowed; deletion
  // skips that entry, reaches the one for any operation and is refused.
  schema = SchemaOf({NewLock(
      "А", 1, {}, {{kInsertRecords, kAllow, ""}, {kAnyOperation, kForbid, ""}}, Fires(true))});
  t.Cache->Sector()->BufClear(t.Data->ActiveBuffer());
  EXPECT_TRUE(insert(schema, kInsertRecords));
  EXPECT_FALSE(insert(schema, kDeleteRecords));
  EXPECT_FALSE(insert(schema, kInsertRecords, "Деталь")) << "no entry for the detail";
  schema = SchemaOf({NewLock("А", 1, {}, {{kModifyFields, kAllow, ""}}, Fires(true))});
  t.Cache->Sector()->BufClear(t.Data->ActiveBuffer());
  EXPECT_FALSE(insert(schema, kInsertRecords)) << "a modify entry says nothing of insertion";
  // The action 0 allows like any action but 1 and 3.
  schema = SchemaOf({NewLock("А", 1, {}, {{kDeleteRecords, 0, "*"}}, Fires(true))});
  t.Cache->Sector()->BufClear(t.Data->ActiveBuffer());
  EXPECT_TRUE(insert(schema, kDeleteRecords, "Деталь"));
}

// A lock that names a main layer applies to that layer alone. The forbidding lock has order 10 and
// the allowing one order 5, so X can be changed just when the forbidding lock is passed over.
TEST(LockRule, ALockOfAnotherMainLayerIsSkipped) {
  TTestLayer t = NewLayer();
  Ref<TSimpleLockInfo> other = NewLock("Чужая", 10, {{"X", kForbid}}, {}, Fires(true));
  Ref<TSimpleLockInfo> own = NewLock("Своя", 5, {{"X", kAllow}}, {}, Fires(true));
  Ref<ILockSchema> schema = SchemaOf({other, own});
  // A lock's alias comes from its description; a test lock answers one directly.
  struct TAliased : TSimpleLockInfo {
    using TSimpleLockInfo::TSimpleLockInfo;
    std::string alias;
    std::string GetLayerAlias() override { return alias; }
  };
  // Builds a firing lock on X with the given alias and action. Its order of 10 puts it before the
  // lock of order 5, so if it applies at all it decides.
  auto aliased = [&](const std::string& alias, int action) {
    Ref<TArrayList> fields = MakeRef<TArrayList>();
    fields->Add(Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>("X", action))));
    Ref<TAliased> lock = MakeRef<TAliased>("Л", 10, Ref<IList>(fields),
                                           Ref<IList>(MakeRef<TArrayList>()), Fires(true));
    lock->alias = alias;
    return lock;
  };
  Ref<TEntityBasedLockSchema> mixed = MakeRef<TEntityBasedLockSchema>();
  mixed->AddLock(Ref<ILockInfo>(aliased("Другой.Слой", kForbid)));
  mixed->AddLock(Ref<ILockInfo>(own));
  EXPECT_TRUE(CanModify(Ref<ILockSchema>(mixed), t, "X")) << "the other layer's lock is skipped";
  Ref<TEntityBasedLockSchema> mine = MakeRef<TEntityBasedLockSchema>();
  // The alias is stored in lower case while the layer has it in mixed case, so the refusal below
  // also proves that aliases are compared without regard to case.
  mine->AddLock(Ref<ILockInfo>(aliased(Text::LowerCase(t.Alias), kForbid)));
  mine->AddLock(Ref<ILockInfo>(own));
  t.Cache->Sector()->BufClear(t.Data->ActiveBuffer());
  EXPECT_FALSE(CanModify(Ref<ILockSchema>(mine), t, "X")) << "its own layer's lock applies";
  EXPECT_FALSE(CanModify(schema, t, "X")) << "an empty alias applies everywhere";
}

TEST(LockRule, FiredLocksAreCachedPerRecord) {
  TTestLayer t = NewLayer(2);
  Ref<TFixedLockController> first, second;
  // The locks speak about different fields, so each question reaches just one controller. That
  // makes it visible which letter each question fills.
  Ref<ILockSchema> schema =
      SchemaOf({NewLock("А", 2, {{"X", kAllow}}, {}, Fires(true, &first)),
                NewLock("Б", 1, {{"Y", kForbid}}, {}, Fires(false, &second))});
  t.Data->First();
  EXPECT_TRUE(CanModify(schema, t, "X"));
  EXPECT_EQ(CacheLetters(t, schema), "EX") << "only the lock asked is cached";
  // The refusal does not come from the entry for Y, since that lock did not fire. No other lock
  // speaks about Y, so the default applies, and the negative answer is cached as D.
  EXPECT_FALSE(CanModify(schema, t, "Y"));
  EXPECT_EQ(CacheLetters(t, schema), "ED");
  EXPECT_TRUE(CanModify(schema, t, "X"));
  EXPECT_FALSE(CanModify(schema, t, "Y"));
  // Four questions were put and each controller was asked once: the repeated ones were answered
  // from the letters.
  EXPECT_EQ(first->Asked, 1);
  EXPECT_EQ(second->Asked, 1);
  // The other record has its own cache.
  t.Data->Next();
  // The letters live in the record's own buffer, so moving to the next record finds an empty cache
  // and the first controller is asked again.
  EXPECT_TRUE(CacheLetters(t, schema).empty());
  EXPECT_TRUE(CanModify(schema, t, "X"));
  EXPECT_EQ(first->Asked, 2);
  // Nothing marks the record changed.
  EXPECT_FALSE(t.Data->UpdatesPending());
  EXPECT_EQ(t.Data->State(), dsBrowse);
}

TEST(LockRule, AShortCacheIsReadAsUndecided) {
  TTestLayer t = NewLayer();
  Ref<TFixedLockController> first, second;
  // Both locks fire and the first forbids. If a wrong cached "D" were believed for the first, the
  // second would allow X and the test would notice.
  Ref<ILockSchema> schema = SchemaOf({NewLock("А", 2, {{"X", kForbid}}, {}, Fires(true, &first)),
                                      NewLock("Б", 1, {{"X", kAllow}}, {}, Fires(true, &second))});
  // One letter for two locks: "D" would say the first lock did not fire.
  t.Cache->Sector()->SetBufString(t.Data->ActiveBuffer(), LockCacheText(schema->GetStamp(), "D"));
  EXPECT_FALSE(CanModify(schema, t, "X"));
  EXPECT_EQ(first->Asked, 1);
  // The first lock has decided, so the second is not asked and keeps X.
  EXPECT_EQ(CacheLetters(t, schema), "EX");
  // A text of another stamp (or none, or garbage) is undecided as well.
  for (const char* text : {"", "D", "DD", "17", "x:DD", ":DD"}) {
    t.Cache->Sector()->SetBufString(t.Data->ActiveBuffer(), text);
    EXPECT_FALSE(CanModify(schema, t, "X")) << text;
  }
  // One call from the short text plus one for each of the six texts in the loop. The count is the
  // real evidence, because a believed "DD" would also end in refusal, for lack of a fired lock.
  EXPECT_EQ(first->Asked, 7);
}

// The letters are positional, so a lock inserted in front would shift their meaning. The stamp
// guards against this: each change to the schema makes a new one, and a text written under the old
// one is discarded as a whole.
TEST(LockRule, ALockAddedAfterTheCacheIsFilledShiftsNoLetters) {
  TTestLayer t = NewLayer();
  Ref<TFixedLockController> old, added;
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  schema->AddLock(Ref<ILockInfo>(NewLock("Старая", 5, {{"X", kForbid}}, {}, Fires(true, &old))));
  ASSERT_FALSE(CanModify(Ref<ILockSchema>(schema), t, "X"));
  ASSERT_EQ(CacheLetters(t, Ref<ILockSchema>(schema)), "E");
  // The new lock comes first; the cached "E" was the old lock's and must not be read as the new
  // lock having fired.
  schema->AddLock(Ref<ILockInfo>(NewLock("Новая", 10, {{"X", kAllow}}, {}, Fires(false, &added))));
  // Had the old "E" been read for the new lock, that lock would have allowed X. Instead both
  // controllers are asked: the new one did not fire, and the old one forbids as before.
  EXPECT_FALSE(CanModify(Ref<ILockSchema>(schema), t, "X"));
  EXPECT_EQ(added->Asked, 1);
  EXPECT_EQ(old->Asked, 2);
  EXPECT_EQ(CacheLetters(t, Ref<ILockSchema>(schema)), "DE");
  // Removing a lock, or changing the live list, takes a new stamp as well.
  schema->RemoveLock(schema->GetLock(0));
  // The record still holds the text written under the previous stamp, and it yields no letters
  // now, even though the remaining lock is one it had covered.
  EXPECT_EQ(CacheLetters(t, Ref<ILockSchema>(schema)), "");
  // GetLocks hands out the schema's own list, not a copy, so adding to it changes the schema and
  // its stamp. The old controller is therefore asked a third time.
  schema->GetLocks()->Add(Ref<IInterface>(Ref<ILockInfo>(NewLock("Ещё", 1, {}, {}, Fires(true)))));
  EXPECT_FALSE(CanModify(Ref<ILockSchema>(schema), t, "X"));
  EXPECT_EQ(old->Asked, 3);
  // The list checks what is added to it, so an object that is not a lock is refused at the moment
  // of adding rather than when the schema is next used.
  EXPECT_THROW(schema->GetLocks()->Add(Ref<IInterface>(MakeRef<TStringValue>("не блокировка"))),
               EInvalidCast);
}

TEST(LockRule, AnAnswerThatMustNotBeCachedIsAskedEveryTime) {
  TTestLayer t = NewLayer();
  // The second argument makes the controller forbid caching. Its letter must stay X, so the second
  // question reaches the controller again.
  Ref<TFixedLockController> controller = MakeRef<TFixedLockController>(true, true);
  Ref<ILockSchema> schema = SchemaOf(
      {NewLock("А", 1, {{"X", kAllow}}, {}, Ref<IInterface>(Ref<ILockController>(controller)))});
  EXPECT_TRUE(CanModify(schema, t, "X"));
  EXPECT_TRUE(CanModify(schema, t, "X"));
  EXPECT_EQ(controller->Asked, 2);
  EXPECT_EQ(CacheLetters(t, schema), "X");
}

TEST(LockRule, TheCacheIsWrittenOnlyWhereNoEditIsUnderWay) {
  struct Case {
    bool Edit;
    bool Current;
    bool Empty;
    bool Written;
  };
  // Writing into the record being edited is the case to avoid. When the question concerns another
  // record, as `current` being false says, the edit under way does not stand in the way.
  const Case cases[] = {
      {false, true, false, true},  // browsing
      {true, true, false, false},  // the record being edited
      {true, false, false, true},  // another record while one is edited
      {false, true, true, false},  // an empty data set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Edit << c.Current << c.Empty);
    TTestLayer t = NewLayer(c.Empty ? 0 : 1);
    Ref<ILockSchema> schema = SchemaOf({NewLock("А", 1, {{"X", kAllow}}, {}, Fires(true))});
    if (c.Edit) t.Data->Edit();
    // The answer is the same in each case; whether it can be cached must not change the decision.
    EXPECT_TRUE(CanModify(schema, t, "X", "", c.Current));
    // Without a record there is no cache value to inspect, so this case ends once the answer has
    // been checked.
    if (c.Empty) {
      EXPECT_TRUE(t.Data->IsEmpty());
      continue;
    }
    EXPECT_EQ(!t.Cache->IsNull(), c.Written);
    // The edit opened by the test is cancelled first, so anything still pending afterwards would
    // come from writing the cache.
    if (c.Edit) t.Data->Cancel();
    EXPECT_FALSE(t.Data->UpdatesPending());
  }
}

TEST(LockTriggers, ControllersEventedObjectsAndOtherObjects) {
  TTestLayer t = NewLayer();
  // Set to true beforehand so that the next check shows the call resets it when the controller has
  // no objection to caching.
  bool noCache = true;
  EXPECT_TRUE(IsLockTriggered(t.Itf(), t.Itf(), Fires(true), noCache));
  EXPECT_FALSE(noCache);
  EXPECT_FALSE(IsLockTriggered(t.Itf(), t.Itf(), Fires(false), noCache));
  // An object that is neither a lock controller nor able to raise the event counts as not fired,
  // and so does null. Neither raises an error.
  EXPECT_FALSE(
      IsLockTriggered(t.Itf(), t.Itf(), Ref<IInterface>(MakeRef<TStringValue>("x")), noCache));
  EXPECT_FALSE(IsLockTriggered(t.Itf(), t.Itf(), nullptr, noCache));

  // An evented object answers through its event.
  Ref<TEventedObject> evented = MakeRef<TEventedObject>();
  const Ref<IInterface> eventedObject = Ref<IObject>(evented);
  EXPECT_FALSE(IsLockTriggered(t.Itf(), t.Itf(), eventedObject, noCache))
      << "nothing answers: false";
  // Keeps the parameters beyond the call, so the layers passed to the handler can be checked after
  // it has returned.
  Ref<IParamValues> seen;
  evented->ConnectController(kLockFiredEvent, Fn([&](const Ref<IParamValues>& p) {
                               seen = p;
                               p->Set_Value("Результат", Variant(true));
                               p->Set_Value("ЗапретитьКэшированиеРезультата", Variant(true));
                             }));
  EXPECT_TRUE(IsLockTriggered(t.Itf(), t.Itf(), eventedObject, noCache));
  EXPECT_TRUE(noCache);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Get_AsItf<ILayer>("Слой"), t.Itf());
  EXPECT_EQ(seen->Get_AsItf<ILayer>("ГлавныйСлой"), t.Itf());
}

TEST(LockTriggers, TheControllersOfALock) {
  TTestLayer t = NewLayer();
  bool noCache = false;
  Ref<TLockCtrls> empty = MakeRef<TLockCtrls>();
  EXPECT_FALSE(empty->IsLocked(t.Itf(), t.Itf(), noCache)) << "nothing connected: never fires";

  // Controllers that say nothing let the lock fire.
  Ref<TLockCtrls> silent = MakeRef<TLockCtrls>();
  // The starting answer depends on whether something is connected: true once there is at least one
  // controller, false when there is none, as the case above shows. A handler that sets no result
  // therefore lets the lock fire.
  int performed = 0;
  silent->ConnectController(kLockFiredEvent, Fn([&](const Ref<IParamValues>&) { ++performed; }));
  EXPECT_TRUE(silent->IsLocked(t.Itf(), t.Itf(), noCache));
  EXPECT_EQ(performed, 1);

  // Answers fold by AND; a lock controller is asked only while the answer is still true; other
  // controllers always run.
  Ref<TLockCtrls> mixed = MakeRef<TLockCtrls>();
  Ref<TFixedLockController> no = MakeRef<TFixedLockController>(false);
  Ref<TFixedLockController> yes = MakeRef<TFixedLockController>(true);
  std::vector<std::string> order;
  mixed->ConnectController(kLockFiredEvent, Fn([&](const Ref<IParamValues>& p) {
                             order.push_back("первый");
                             EXPECT_EQ(p->Get_AsItf<ILayer>("Слой"), t.Itf());
                             p->Set_Value("Результат", Variant(true));
                           }));
  // Implements both interfaces to show which one is preferred. Its Perform fails the test, so the
  // lock must recognise the lock controller and call IsLocked instead.
  struct TLockAndController : TBaseObject, ILockController, IController {
    Ref<TFixedLockController> Inner;
    bool IsLocked(const Ref<ILayer>& l, const Ref<ILayer>& m, bool& n) override {
      return Inner->IsLocked(l, m, n);
    }
    void Perform(const Ref<IParamValues>&) override { ADD_FAILURE() << "performed"; }
  };
  auto wrap = [](Ref<TFixedLockController> inner) {
    Ref<TLockAndController> both = MakeRef<TLockAndController>();
    both->Inner = std::move(inner);
    return Ref<IController>(both);
  };
  // The order of connection is the order of asking. The first handler leaves the answer true, `no`
  // makes it false, `yes` is then skipped, and the plain handler at the end still runs. It can no
  // longer change the answer but does forbid caching.
  mixed->ConnectController(kLockFiredEvent, wrap(no));
  mixed->ConnectController(kLockFiredEvent, wrap(yes));
  mixed->ConnectController(kLockFiredEvent, Fn([&](const Ref<IParamValues>& p) {
                             order.push_back("последний");
                             p->Set_Value("ЗапретитьКэшированиеРезультата", Variant(true));
                           }));
  EXPECT_FALSE(mixed->IsLocked(t.Itf(), t.Itf(), noCache));
  EXPECT_TRUE(noCache);
  EXPECT_EQ(no->Asked, 1);
  EXPECT_EQ(yes->Asked, 0) << "asked after the answer was already false";
  EXPECT_EQ(order, (std::vector<std::string>{"первый", "последний"}));

  // Performed as a delegate it answers in the parameters.
  Ref<IControllerDelegate> delegate = mixed->Get_Delegate(kLockFiredEvent);
  ASSERT_TRUE(dynamic_cast<TLockControllerDelegate*>(delegate.get()));
  EXPECT_EQ(delegate->Get_Option(), 4);
  // A delegate has no return value or output flag, so the layers go in and both answers come out
  // through this one parameter object.
  Ref<TParamValues> params =
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(t.Itf()))},
                            {"ГлавныйСлой", Variant(Ref<IInterface>(t.Itf()))}});
  delegate->Perform(params);
  EXPECT_FALSE(params->Get_AsBoolean("Результат"));
  EXPECT_TRUE(params->Get_AsBoolean("ЗапретитьКэшированиеРезультата"));
}

TEST(LockTriggers, QuietControllersUnderTheLogLevel) {
  TTestLayer t = NewLayer();
  Ref<TLockCtrls> lock = MakeRef<TLockCtrls>();
  bool quiet = false;
  // The handler records whether the marker parameter was passed to it. At log level 3 it is
  // present, at level 4 it is not, so level 4 is where these controllers stop being quiet.
  lock->ConnectController(kLockFiredEvent, Fn([&](const Ref<IParamValues>& p) {
                            quiet = p->Exists("$Платформа.DisableLog");
                          }));
  bool noCache = false;
  // The level is global to the process. It is saved here and put back at the end so that other
  // tests are not affected.
  const int level = Ulogitf::LayerLogLevel();
  Ulogitf::SetLayerLogLevel(3);
  lock->IsLocked(t.Itf(), t.Itf(), noCache);
  EXPECT_TRUE(quiet);
  Ulogitf::SetLayerLogLevel(4);
  lock->IsLocked(t.Itf(), t.Itf(), noCache);
  EXPECT_FALSE(quiet);
  Ulogitf::SetLayerLogLevel(level);
}

TEST(LockObjects, EntriesIndexAndProperties) {
  // A null list is refused in the constructor with the class name inside the text and an empty
  // method name, unlike the removal errors further down, which report their method separately.
  try {
    MakeRef<TSimpleLockInfo>("А", 1, nullptr, Ref<IList>(MakeRef<TArrayList>()), Fires(true));
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TSimpleLockInfo.Create: Неверные параметры!");
    EXPECT_EQ(e.Method(), "");
  }
  EXPECT_THROW(MakeRef<TSimpleLockInfo>("А", 1, Ref<IList>(MakeRef<TArrayList>()),
                                        Ref<IList>(MakeRef<TArrayList>()), nullptr),
               EBaseException);

  Ref<TSimpleLockInfo> lock =
      NewLock("А", 1, {{"Сумма", kForbid}}, {{kModifyFields, kAllow, "Деталь"}}, Fires(true));
  EXPECT_EQ(lock->FindFieldInfo("СУММА")->GetLockAction(), kForbid);
  EXPECT_FALSE(lock->FindFieldInfo("Прочее"));
  // A later entry of the same name takes the index; removing it gives the name back.
  Ref<ILockFieldInfo> again = MakeRef<TSimpleFieldInfo>("сумма", kAllow);
  lock->AddFieldInfo(again);
  // Both entries remain in the list; just the lookup by name moves to the later one. When that one
  // is removed, the lookup has to fall back to the entry still present, or the name would be lost.
  EXPECT_EQ(lock->GetFieldInfoCount(), 2);
  EXPECT_EQ(lock->FindFieldInfo("Сумма"), again);
  lock->RemoveFieldInfo(again);
  ASSERT_TRUE(lock->FindFieldInfo("Сумма"));
  EXPECT_EQ(lock->FindFieldInfo("Сумма")->GetLockAction(), kForbid);

  // The path is compared as plain text with letter case, unlike field names. An empty path finds
  // nothing here because the single entry belongs to a detail.
  EXPECT_EQ(lock->GetActionInfosByPath("Деталь")->Size(), 1);
  EXPECT_EQ(lock->GetActionInfosByPath("деталь")->Size(), 0);
  EXPECT_EQ(lock->GetActionInfosByPath("")->Size(), 0);

  struct Case {
    std::function<void()> Call;
    const char* Message;
    const char* Method;
  };
  // Removal goes by the object itself. `again` was already taken out above, and the action entry
  // is a new object that was never added, so both calls must report a failure instead of passing
  // silently.
  const Case errors[] = {
      {[&] { lock->RemoveFieldInfo(again); }, "Не удалось удалить объект FieldInfo из блокировки",
       "RemoveFieldInfo"},
      {[&] { lock->RemoveActionInfo(MakeRef<TSimpleActionInfo>(1, 1, "")); },
       "Не удалось удалить объект ActionInfo из блокировки", "RemoveActionInfo"},
  };
  for (const Case& c : errors) {
    try {
      c.Call();
      ADD_FAILURE() << c.Message;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), c.Message);
      EXPECT_EQ(e.Method(), c.Method);
    }
  }
  lock->RemoveActionInfo(lock->GetActionInfo(0));
  EXPECT_EQ(lock->GetActionInfoCount(), 0);

  EXPECT_EQ(lock->GetProperty("Подсказка"), "");
  // Property names ignore letter case: the second call overwrites the first value rather than
  // adding another, and a third spelling reads it back.
  lock->SetProperty("Подсказка", "закрыто");
  lock->SetProperty("ПОДСКАЗКА", "закрыт период");
  EXPECT_EQ(lock->GetProperty("подсказка"), "закрыт период");
}

TEST(LockObjects, SchemaRemovalAndStructure) {
  Ref<TSimpleLockInfo> a = NewLock("А", 3, {}, {}, Fires(true));
  Ref<TSimpleLockInfo> b = NewLock("Б", 2, {}, {}, Fires(true));
  Ref<TSimpleLockInfo> a2 = NewLock("а", 1, {}, {}, Fires(true));
  Ref<TEntityBasedLockSchema> schema =
      TEntityBasedLockSchema::CreateFromLocks(Ref<IList>(MakeRef<TArrayList>()));
  // Added from the lowest order to the highest, so the schema has to sort them to 3, 2, 1. The
  // names "А" and "а" count as one, which leaves two children for three locks.
  for (const auto& lock : {a2, b, a}) schema->AddLock(Ref<ILockInfo>(lock));
  Ref<IStringKeyMap> children = schema->GetChildObjects();
  ASSERT_EQ(children->Size(), 2);
  EXPECT_EQ(children->ValueAt(0), Ref<IInterface>(Ref<ILockInfo>(a))) << "the first of a name";
  // Lists each child name once, in schema order, joined by a carriage return and line feed.
  EXPECT_EQ(schema->GetStructureText(), "А\r\nБ");
  try {
    schema->RemoveLock(Ref<ILockInfo>(NewLock("Чужая", 1, {}, {}, Fires(true))));
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Неп удалось удалить объект ILockInfo из схемы блокировок");
    // The reported method is RemoveLockInfo, not the name of the RemoveLock that was called. Text
    // and method are compared literally, so a change to either breaks this check.
    EXPECT_EQ(e.Method(), "RemoveLockInfo");
  }
  schema->RemoveLock(Ref<ILockInfo>(b));
  EXPECT_EQ(schema->GetCount(), 2);
}

TEST(LockHints, TheHintControllersSeeEveryLockOfTheField) {
  TTestLayer t = NewLayer();
  std::vector<std::string> calls;
  // The registered handlers write to local variables by reference. They must be unregistered
  // before the test ends, or a later call would reach variables that no longer exist.
  auto registrator = Ucontrollerfactory::ControllersRegistrator();
  registrator->RegisterInstance("Платформа.Подсказки.СброситьКонтекст",
                                Ref<IInterface>(Fn([&](const Ref<IParamValues>& p) {
                                  calls.push_back("сброс " + p->Get_AsString("Контекст"));
                                })));
  registrator->RegisterInstance(
      "Платформа.Подсказки.ПолучитьТекст", Ref<IInterface>(Fn([&](const Ref<IParamValues>& p) {
        calls.push_back("текст " + p->Get_AsString("Контекст") + " " + p->Get_AsString("Сбросить"));
        p->Set_Value("Результат", Variant("Период закрыт"));
      })));
  Ref<TFixedLockController> about, other, unfired;
  Ref<ILockSchema> schema = SchemaOf(
      {NewLock("Поле", 3, {{"X", kForbid}}, {}, Fires(true, &about)),
       NewLock("Другое", 2, {{"Y", kForbid}}, {}, Fires(true, &other)),
       NewLock("Не сработала", 1, {}, {{kModifyFields, kAllow, ""}}, Fires(false, &unfired))});
  std::string text = "старое";
  // Collecting hints differs from deciding: it does not stop at the first lock that settles the
  // matter. Both locks concerning X are asked, one through its field entry and one through its
  // operation entry, while the lock on Y is left alone.
  CollectLockHints(schema, t.Itf(), t.Itf(), text, "", "X");
  EXPECT_EQ(text, "Период закрыт");
  EXPECT_EQ(about->Asked, 1);
  EXPECT_EQ(unfired->Asked, 1) << "every lock of the field is asked, fired or not";
  EXPECT_EQ(other->Asked, 0);
  // The context is reset before the locks are asked for hints, and the text is fetched from the
  // same context with the flag to reset it again, so hints do not build up between calls.
  EXPECT_EQ(calls, (std::vector<std::string>{"сброс $Locks", "текст $Locks 1"}));
  registrator->UnregisterClass("Платформа.Подсказки.СброситьКонтекст");
  registrator->UnregisterClass("Платформа.Подсказки.ПолучитьТекст");
  // The old text is put back to show that the output is overwritten with an empty one, not left as
  // it was.
  text = "старое";
  CollectLockHints(schema, t.Itf(), t.Itf(), text, "", "X");
  EXPECT_EQ(text, "") << "without the hint controllers there is no text";
}

}  // namespace

namespace {

//! A lock that answers every question through its entries one by one (it keeps no plain
//! values), forwarding to a simple lock.
class TForwardingLock : public TBaseObject, public virtual ILockInfo {
 public:
  // GetEntries is deliberately not forwarded, so this lock offers no plain entries and visitors
  // have to go through the counted getters. The decisions must still match those of the lock
  // inside.
  explicit TForwardingLock(Ref<ILockInfo> inner) : inner_(std::move(inner)) {}
  std::string GetName() override { return inner_->GetName(); }
  int GetOrder() override { return inner_->GetOrder(); }
  std::string GetLayerAlias() override { return inner_->GetLayerAlias(); }
  int GetFieldInfoCount() override { return inner_->GetFieldInfoCount(); }
  Ref<ILockFieldInfo> GetFieldInfo(int i) override { return inner_->GetFieldInfo(i); }
  int GetActionInfoCount() override { return inner_->GetActionInfoCount(); }
  Ref<IActionInfo> GetActionInfo(int i) override { return inner_->GetActionInfo(i); }
  Ref<IInterface> GetController() override { return inner_->GetController(); }
  void SetProperty(const std::string& n, const std::string& v) override {
    inner_->SetProperty(n, v);
  }
  std::string GetProperty(const std::string& n) override { return inner_->GetProperty(n); }
  Ref<ILockFieldInfo> FindFieldInfo(const std::string& n) override {
    return inner_->FindFieldInfo(n);
  }
  Ref<IList> GetActionInfosByPath(const std::string& p) override {
    return inner_->GetActionInfosByPath(p);
  }
  void AddActionInfo(const Ref<IActionInfo>& e) override { inner_->AddActionInfo(e); }
  void AddFieldInfo(const Ref<ILockFieldInfo>& e) override { inner_->AddFieldInfo(e); }
  void RemoveActionInfo(const Ref<IActionInfo>& e) override { inner_->RemoveActionInfo(e); }
  void RemoveFieldInfo(const Ref<ILockFieldInfo>& e) override { inner_->RemoveFieldInfo(e); }

 private:
  Ref<ILockInfo> inner_;
};

TEST(LockRule, LocksWithAndWithoutPlainEntriesAnswerAlike) {
  Ref<TArrayList> actions = MakeRef<TArrayList>();
  Ref<TArrayList> fields = MakeRef<TArrayList>();
  // The lock takes over the two lists rather than copying them, which is why an entry added to
  // `actions` later becomes part of the lock.
  Ref<TSimpleLockInfo> simple =
      MakeRef<TSimpleLockInfo>("А", 1, Ref<IList>(fields), Ref<IList>(actions), Fires(true));
  simple->AddFieldInfo(MakeRef<TSimpleFieldInfo>("X", kForbid));
  simple->AddFieldInfo(MakeRef<TSimpleFieldInfo>("Деталь.Сумма", kNoDecision));
  simple->AddActionInfo(MakeRef<TSimpleActionInfo>(kModifyFields, kAllow, "Деталь*"));
  simple->AddActionInfo(MakeRef<TSimpleActionInfo>(kAnyOperation, kForbid, "Деталь.Подробно"));
  simple->AddActionInfo(MakeRef<TSimpleActionInfo>(kInsertRecords, kAllow, ""));
  // An entry appended to the taken-over list directly is seen as well.
  actions->Add(
      Ref<IInterface>(Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(kDeleteRecords, kAllow, "*"))));
  ASSERT_TRUE(simple->GetEntries());
  Ref<ILockInfo> plain(simple);
  Ref<ILockInfo> forwarded(MakeRef<TForwardingLock>(plain));
  ASSERT_FALSE(forwarded->GetEntries());

  // Packs the outcome into three digits: used, decided, result. For example "110" is a lock that
  // applies and decides to refuse. Expects a fresh visitor, since an earlier result could show in
  // the last digit.
  auto answer = [](ILockVisitor& visitor, const Ref<ILockInfo>& lock) {
    bool decided = false;
    const bool used = visitor.IsUsed(lock);
    visitor.Visit(lock, decided);
    return std::to_string(used) + std::to_string(decided) + std::to_string(visitor.GetResult());
  };
  int asked = 0;
  for (const char* path : {"", "Деталь", "Деталь.Подробно", "Другая"})
    for (const char* field : {"X", "x", "Сумма", "Y"}) {
      // One visitor per lock, so that the result of the first run cannot hide a difference in the
      // second.
      TCanModifyFieldLockVisitor a(field, path), b(field, path);
      EXPECT_EQ(answer(a, plain), answer(b, forwarded)) << path << " " << field;
      ++asked;
    }
  for (const char* path : {"", "Деталь", "Деталь.Подробно"})
    for (int operation : {kInsertRecords, kDeleteRecords}) {
      TCanInsertOrDeleteLockVisitor a(path, operation), b(path, operation);
      EXPECT_EQ(answer(a, plain), answer(b, forwarded)) << path << " " << operation;
      ++asked;
    }
  // A few answers pinned down as well.
  TCanModifyFieldLockVisitor sum("Сумма", "Деталь");
  // "Деталь.Сумма" has a field entry that leaves the matter open, so the operation entries follow.
  // "Деталь*" allows modification, and the entry for "Деталь.Подробно" does not match the path
  // "Деталь".
  EXPECT_EQ(answer(sum, forwarded), "111") << "the field entry of action 3 leaves it to the path";
  TCanInsertOrDeleteLockVisitor remove("Деталь", kDeleteRecords);
  // The wildcard entry for "Деталь*" is about modifying fields and is skipped; the deletion entry
  // with "*" matches because the path is not empty.
  EXPECT_EQ(answer(remove, plain), "111") << "the entry appended to the list directly";
  TCanInsertOrDeleteLockVisitor inner("Деталь.Подробно", kInsertRecords);
  // The entry for any operation on "Деталь.Подробно" matches and refuses. The insertion entry has
  // an empty path and belongs to the main layer.
  EXPECT_EQ(answer(inner, forwarded), "110") << "the first matching entry forbids";
  // Four paths by four fields give 16 questions, three paths by two operations give 6. The total
  // guards against loops that silently compare nothing.
  EXPECT_EQ(asked, 22);
}

}  // namespace
