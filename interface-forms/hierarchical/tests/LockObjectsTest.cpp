// Lock rules of interface views: the cause paths, what a rule locks, the cache against the
// evaluation without it, and the rules that can never apply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "interface-forms/hierarchical/LockObjects.h"

namespace {

// A caption (level 0) with one record and a detail (level 1) below it.
class LockObjectsTest : public testing::TestWithParam<bool> {
 protected:
  // The caption's STATE starts as null. The detail has one record with nothing but its ID filled,
  // so a test sets just the causes it needs.
  void SetUp() override {
    caption_ = new TStaticSet();
    caption_->CreateField("ID", ftInteger);
    caption_->CreateField("STATE", ftString, 10);
    caption_->OpenEmpty();
    caption_->Append();
    caption_->FieldByName("ID")->SetAsInteger(1);
    caption_->Post();
    detail_ = new TStaticSet();
    for (const char* name : {"ID", "A", "B", "C", "KIND"}) detail_->CreateField(name, ftString, 10);
    detail_->OpenEmpty();
    detail_->Append();
    detail_->FieldByName("ID")->SetAsString("7");
    detail_->Post();
  }
  bool Cached() const { return GetParam(); }
  // The position in the list of caption sets is the level, so caption_ is level 0 and the view
  // itself is level 1. That is why the rules are made with 1 as their own level.
  TLocksControl Control() { return TLocksControl(detail_, {caption_}, Cached()); }
  // A null pointer clears the field, which is not the same as storing an empty text.
  void SetCaption(const char* field, const char* value) {
    caption_->Edit();
    if (value)
      caption_->FieldByName(field)->SetAsString(value);
    else
      caption_->FieldByName(field)->Clear();
    caption_->Post();
  }
  void SetDetail(const char* field, const char* value) {
    detail_->Edit();
    detail_->FieldByName(field)->SetAsString(value);
    detail_->Post();
  }
  // A null value makes a rule that compares with no particular text. With all set, the rule locks
  // every field except those listed; without it, just those listed.
  static std::unique_ptr<TLockInfo> Rule(const std::string& path, const char* value, bool all,
                                         std::vector<std::string> fields = {},
                                         bool lockInsert = false, bool lockDelete = false) {
    // The constructor takes the delete lock before the insert lock, the reverse of this helper's
    // parameters. Both are bool, so a swap would compile unnoticed.
    auto rule = std::make_unique<TLockInfo>(1, path, value ? value : "", value != nullptr, all,
                                            lockDelete, lockInsert, false, false, false);
    rule->FieldList() = std::move(fields);
    return rule;
  }

  Ref<TStaticSet> caption_;
  Ref<TStaticSet> detail_;
};

TEST_P(LockObjectsTest, ACaptionValueLocksOnlyWhileItsTextIsTheSameCharacterForCharacter) {
  // This rule is just inspected for its parsed cause. Add takes ownership, so each round below
  // makes its own.
  auto rule = Rule("Caption.STATE", "5", true, {"A"});
  EXPECT_EQ(rule->CauseLevel(), 0);
  EXPECT_EQ(rule->CauseField(), "STATE");
  // "05" equals 5 as a number and "5 " differs by one trailing blank; neither matches, and null
  // does not either.
  for (const auto& [value, locked] : std::vector<std::pair<const char*, bool>>{
           {"5", true}, {"05", false}, {"5 ", false}, {nullptr, false}}) {
    SetCaption("STATE", value);
    // A new control for each value, so no stored answer of the round before can play a part.
    TLocksControl control = Control();
    control.Add(Rule("Caption.STATE", "5", true, {"A"}));
    const std::string trace = value ? value : "null";
    EXPECT_EQ(control.IsFieldLocked("B"), locked) << trace;
    EXPECT_FALSE(control.IsFieldLocked("A")) << trace;  // the excepted field
  }
}

TEST_P(LockObjectsTest, ARuleWithoutFieldsLocksNoFieldButInsertsAndDeletes) {
  SetCaption("STATE", "1");
  TLocksControl control = Control();
  // No value to compare with: it is enough that STATE holds "1". The field list is empty and all
  // is off, so no field is locked.
  control.Add(Rule("Caption.STATE", nullptr, false, {}, true, true));
  for (const char* name : {"ID", "A", "B", "C", "KIND"}) EXPECT_FALSE(control.IsFieldLocked(name));
  EXPECT_TRUE(control.IsInsertLocked());
  EXPECT_TRUE(control.IsDeleteLocked());
  // Flags 2 and 4 ask about inserting and deleting in details; the rule's locks on inserts and
  // deletes concern this view's own rows.
  EXPECT_FALSE(control.IsDetailLocked(2 | 4));
}

TEST_P(LockObjectsTest, LockInsertOnACauseInTheViewItselfHasNoEffect) {
  SetDetail("KIND", "x");
  TLocksControl control = Control();
  control.Add(Rule("KIND", nullptr, false, {"A"}, true, true));
  // The rule was made with the insert lock on and reads back with it off, because KIND belongs to
  // the view being locked. The delete lock stays.
  EXPECT_FALSE(control.Rules()[0]->LockInsert());
  EXPECT_FALSE(control.IsInsertLocked());
  EXPECT_TRUE(control.IsDeleteLocked());
  EXPECT_TRUE(control.IsFieldLocked("A"));
  EXPECT_FALSE(control.IsFieldLocked("B"));
}

TEST_P(LockObjectsTest, AChangedCauseCountsOnlyAfterARefreshWhenCached) {
  TLocksControl control = Control();
  control.Add(Rule("KIND", "x", true));
  EXPECT_FALSE(control.IsFieldLocked("A"));
  SetDetail("KIND", "x");
  // The first question stored "not locked". With the cache that answer stands until a refresh;
  // without it the new "x" counts at once.
  EXPECT_EQ(control.IsFieldLocked("A"), !Cached());
  control.RefreshCurrent();
  EXPECT_TRUE(control.IsFieldLocked("A"));
  SetDetail("KIND", "y");
  // Now it is the other way round: the refresh stored "locked", so the cached control still says
  // so after the cause became "y".
  EXPECT_EQ(control.IsFieldLocked("A"), Cached());
  // After clearing, the next question is evaluated again and sees "y".
  control.ClearCache();
  EXPECT_FALSE(control.IsFieldLocked("A"));
  // An unknown field name is simply not locked; it raises nothing.
  EXPECT_FALSE(control.IsFieldLocked("NOFIELD"));
}

TEST_P(LockObjectsTest, DetailsLockByTheFlagsAsked) {
  SetCaption("STATE", "1");
  struct Case {
    // Details locks a detail whatever is asked. Insert locks it when the flags contain 2 and
    // Delete when they contain 4, so a rule with Insert alone gives no lock for flags 0.
    bool Details, Insert, Delete;
    int Flags;
    bool Locked;
  } cases[] = {
      {true, false, false, 0, true}, {false, true, false, 0, false},
      {false, true, false, 2, true}, {false, false, true, 2, false},
      {false, false, true, 4, true}, {false, false, false, 6, false},
  };
  for (const Case& c : cases) {
    TLocksControl control = Control();
    control.Add(std::make_unique<TLockInfo>(1, "Caption.STATE", "", false, true, false, false,
                                            c.Details, c.Insert, c.Delete));
    EXPECT_EQ(control.IsDetailLocked(c.Flags), c.Locked)
        << c.Details << c.Insert << c.Delete << " flags " << c.Flags;
  }
}

INSTANTIATE_TEST_SUITE_P(CachedOrNot, LockObjectsTest, testing::Bool());

TEST(LockInfoTest, CausePathsClimbLevels) {
  struct Case {
    // Each "Caption" climbs one level from Own and "Root" goes to level 0, in any letter case;
    // another prefix such as "Other" moves nothing. From 2, "Other.Caption.X" gives 1. From 1, two
    // captions give 1, 0, -1, a level that does not exist, and the path is still parsed.
    int Own;
    const char* Path;
    int Level;
    const char* Field;
  } cases[] = {
      {1, "STATE", 1, "STATE"},         {1, "Caption.STATE", 0, "STATE"},
      {2, "caption.CAPTION.X", 0, "X"}, {2, "Root.X", 0, "X"},
      {2, "Other.Caption.X", 1, "X"},   {1, "Caption.Caption.X", -1, "X"},
      {0, "ROOT.Caption.X", -1, "X"},
  };
  for (const Case& c : cases) {
    TLockInfo rule(c.Own, c.Path, "", false, true, false, false, false, false, false);
    EXPECT_EQ(rule.CauseLevel(), c.Level) << c.Path;
    EXPECT_EQ(rule.CauseField(), c.Field) << c.Path;
  }
}

TEST(LockInfoTest, RulesThatCanNeverApplyAreNamedAndLockNothing) {
  Ref<TStaticSet> caption(new TStaticSet());
  caption->CreateField("ID", ftInteger);
  caption->OpenEmpty();
  Ref<TStaticSet> detail(new TStaticSet());
  detail->CreateField("ID", ftInteger);
  detail->CreateField("A", ftInteger);
  detail->OpenEmpty();
  detail->Append();
  detail->FieldByName("ID")->SetAsInteger(1);
  detail->FieldByName("A")->SetAsInteger(1);
  detail->Post();
  TLocksControl control(detail, {caption}, false);
  // Each kind of lock is switched on in this rule and the next, so any effect of a broken rule
  // would show in the checks below.
  control.Add(std::make_unique<TLockInfo>(1, "Caption.Caption.A", "", false, true, true, true, true,
                                          true, true));
  // The level exists here, but the view has no field of this name.
  control.Add(
      std::make_unique<TLockInfo>(1, "NOPE", "", false, true, true, true, true, true, true));
  // The cause can be found, so this rule is not reported; it locks nothing because no lock is on
  // and its field list is empty.
  control.Add(
      std::make_unique<TLockInfo>(1, "A", "", false, false, false, false, false, false, false));
  EXPECT_THAT(control.BrokenRules(),
              testing::ElementsAre(
                  "Правило блокировки (причина \"A\" на уровне -1) не действует: нет уровня -1",
                  "Правило блокировки (причина \"NOPE\" на уровне 1) не действует: нет поля "
                  "\"NOPE\""));
  EXPECT_FALSE(control.IsFieldLocked("A"));
  EXPECT_FALSE(control.IsDeleteLocked());
  EXPECT_FALSE(control.IsDetailLocked(6));
}

// Seeded: 500 records of random cause values under 5 rules; after each record's refresh the
// cached answers are those of the evaluation without cache, for every field, and again for every
// record at the end.
TEST(LockCacheTest, CachedAnswersAreThoseOfTheEvaluationAfterEachRefresh) {
  // The generator's sequence is fixed by the C++ standard and its raw output is used with a plain
  // remainder, so each run sees the same records.
  std::mt19937 random(20261218);
  Ref<TStaticSet> caption(new TStaticSet());
  caption->CreateField("ID", ftInteger);
  caption->CreateField("CSTATE", ftString, 4);
  caption->OpenEmpty();
  caption->Append();
  caption->FieldByName("ID")->SetAsInteger(1);
  caption->Post();
  Ref<TStaticSet> detail(new TStaticSet());
  const std::vector<std::string> names = {"ID", "A", "B", "C", "D", "STATE"};
  detail->CreateField("ID", ftInteger);
  for (size_t i = 1; i < names.size(); ++i) detail->CreateField(names[i], ftString, 4);
  detail->OpenEmpty();
  // Makes a new list on each call: both controls need equal rules, and Add takes ownership of the
  // ones it gets.
  auto rules = [] {
    std::vector<std::unique_ptr<TLockInfo>> list;
    auto add = [&](const char* path, const char* value, bool all, std::vector<std::string> f) {
      list.push_back(std::make_unique<TLockInfo>(1, path, value ? value : "", value != nullptr, all,
                                                 false, false, false, false, false));
      list.back()->FieldList() = std::move(f);
    };
    // The five rules mix causes in the view and in the caption, with and without a value, and
    // lists that lock with lists that except. A and B are also causes or exceptions of other
    // rules, so several rules can meet on one field.
    add("STATE", "1", true, {"A"});
    add("Caption.CSTATE", nullptr, false, {"B", "C"});
    add("B", "x", true, {});
    add("Root.CSTATE", "2", false, {"D"});
    add("C", nullptr, true, {"A", "B"});
    return list;
  };
  TLocksControl cached(detail, {caption}, true);
  TLocksControl plain(detail, {caption}, false);
  for (auto& rule : rules()) cached.Add(std::move(rule));
  for (auto& rule : rules()) plain.Add(std::move(rule));
  const char* values[] = {nullptr, "1", "2", "x", ""};
  // A null pointer leaves the field of a new row null, which keeps null and the empty text apart
  // as causes.
  auto pick = [&] { return values[random() % 5]; };
  auto compare = [&](int record) {
    // A failed ASSERT leaves this lambda and not the test, so the loop over the records goes on.
    for (const std::string& name : names)
      ASSERT_EQ(cached.IsFieldLocked(name), plain.IsFieldLocked(name))
          << "record " << record << " field " << name;
    ASSERT_FALSE(cached.IsFieldLocked("NOFIELD"));
  };
  for (int record = 1; record <= 500; ++record) {
    if (record % 50 == 0) {  // the caption changes: every detail's cache is cleared
      caption->Edit();
      if (const char* v = pick())
        caption->FieldByName("CSTATE")->SetAsString(v);
      else
        caption->FieldByName("CSTATE")->Clear();
      caption->Post();
      // The stored answers of the details also depend on CSTATE, and a change in the caption set
      // does not reach them by itself.
      cached.ClearCache();
    }
    detail->Append();
    detail->FieldByName("ID")->SetAsInteger(record);
    for (size_t i = 1; i < names.size(); ++i)
      if (const char* v = pick()) detail->FieldByName(names[i])->SetAsString(v);
    detail->Post();
    // Comes after the Post, so the stored answers are worked out from the finished record.
    cached.RefreshCurrent();
    compare(record);
    if (record % 7 == 0) {  // an edit of a cause, posted and refreshed
      detail->Edit();
      // "1" meets the first rule and "0" does not, so the edit can switch that lock either way.
      detail->FieldByName("STATE")->SetAsString(random() % 2 ? "1" : "0");
      detail->Post();
      cached.RefreshCurrent();
      compare(record);
    }
  }
  int record = 0;
  // Nothing is refreshed on this walk, so the answers have to suit whichever record the cursor
  // moves to.
  for (detail->First(); !detail->Eof(); detail->Next()) compare(++record);
}

}  // namespace
