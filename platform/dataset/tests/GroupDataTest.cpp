// GroupData: merge specifications on two small sets → the destination's rows afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/Text.h"
#include "platform/dataset/MergeLimits.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"

namespace {

Ref<TStaticSet> MakeSource() {
  auto s = MakeRef<TStaticSet>();
  s->CreateField("ID", ftInteger);
  s->CreateField("K", ftString, 10);
  s->CreateField("A", ftFloat);
  s->CreateField("Name", ftString, 10);
  s->Open();
  struct Row {
    int Id;
    const char* K;
    double A;
    const char* Name;
  };
  const Row rows[] = {
      {1, "a", 1.5, "x"}, {2, "b", 2, "y"}, {3, "a", 3, "z"}, {4, nullptr, 4, nullptr}};
  for (const Row& r : rows) {
    s->Append();
    s->FieldByName("ID")->SetAsInteger(r.Id);
    if (r.K) s->FieldByName("K")->SetAsString(r.K);
    s->FieldByName("A")->SetAsFloat(r.A);
    if (r.Name) s->FieldByName("Name")->SetAsString(r.Name);
    s->Post();
  }
  return s;
}

Ref<TStaticSet> MakeDest() {
  auto d = MakeRef<TStaticSet>();
  d->CreateField("ID", ftInteger);
  d->CreateField("K", ftString, 10);
  d->CreateField("A", ftFloat);
  d->CreateField("Name", ftString, 10);
  d->CreateField("Cnt", ftInteger);
  d->CreateField("L", ftString, 40);
  d->Open();
  d->Append();
  d->FieldByName("ID")->SetAsInteger(10);
  d->FieldByName("K")->SetAsString("A");
  d->FieldByName("A")->SetAsFloat(10);
  d->FieldByName("Name")->SetAsString("dx");
  d->Post();
  d->Append();
  d->FieldByName("ID")->SetAsInteger(11);
  d->FieldByName("K")->SetAsString("c");
  d->FieldByName("A")->SetAsFloat(1);
  d->FieldByName("Name")->SetAsString("dy");
  d->FieldByName("Cnt")->SetAsInteger(5);
  d->FieldByName("L")->SetAsString("p");
  d->Post();
  return d;
}

// Every record of the layout as "ID|K|A|Name|Cnt|L", null as "-".
std::vector<std::string> Dump(TStaticSet& set) {
  std::vector<std::string> out;
  for (TRecordBuffer r : set.Relation().Records()) {
    std::string line;
    for (int i = 0; i < set.Relation().SectorCount(); ++i) {
      TSector* s = set.Relation().GetSector(i);
      if (i) line += '|';
      line += s->BufIsNull(r) ? std::string("-") : s->GetBufString(r);
    }
    out.push_back(line);
  }
  return out;
}

struct MergeCase {
  const char* Spec;
  bool WithSource;
  std::vector<std::string> Rows;
};

class Merges : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merges, Rows) {
  const MergeCase& c = GetParam();
  auto source = MakeSource();
  auto dest = MakeDest();
  if (c.WithSource)
    dest->GroupData(*source, c.Spec);
  else
    dest->GroupData(c.Spec);
  EXPECT_EQ(Dump(*dest), c.Rows) << c.Spec;
}

const MergeCase kMerges[] = {
    {"keys=K;A=sum(A)", true, {"1|A|14,5|x|-|-", "11|c|1|dy|5|p", "2|b|2|y|-|-", "4|-|4|-|-|-"}},
    {"keys=*;insert=true;default=false;ID=ID;Name=Name+'!'",
     true,
     {"10|A|10|dx|-|-", "11|c|1|dy|5|p", "1|-|-|x!|-|-", "2|-|-|y!|-|-", "3|-|-|z!|-|-",
      "4|-|-|!|-|-"}},
    {"keys=K;insert=false;default=false;Cnt=COUNT(*);L=LIST(ID)",
     true,
     {"10|A|10|dx|2|1,3", "11|c|1|dy|5|p"}},
    {"keys=K;update=false",
     true,
     {"10|A|10|dx|-|-", "11|c|1|dy|5|p", "2|b|2|y|-|-", "4|-|4|-|-|-"}},
    {"A=A*2;L=Name+'_'+K", false, {"10|A|20|dx|-|dx_A", "11|c|2|dy|5|dy_c"}},
    {"keys=K;insert=false;default=false;A=dest.A+1", true, {"10|A|11|dx|-|-", "11|c|1|dy|5|p"}},
    {"keys=K;A=avg(A);Cnt=count(Name)",
     true,
     {"1|A|2,25|x|2|-", "11|c|1|dy|5|p", "2|b|2|y|1|-", "4|-|4|-|0|-"}},
    {"keys=K;insert=false;default=false;A=sum(A),Cnt=sum(1)",
     true,
     {"10|A|14,5|dx|2|-", "11|c|1|dy|5|p"}},
    {"keys=K;insert=false;default=false;L=sum(Name+'$')",
     true,
     {"10|A|10|dx|-|x$z$", "11|c|1|dy|5|p"}},
    {" ; keys = K ; Insert=0 ; Default=0 ; A = max(A) ; ",
     true,
     {"10|A|10|dx|-|-", "11|c|1|dy|5|p"}},
    {"keys=K;insert=0;default=0;A=min(A)", true, {"10|A|1,5|dx|-|-", "11|c|1|dy|5|p"}},
    {"keys=K;insert=0;default=0;A=mul(A)", true, {"10|A|45|dx|-|-", "11|c|1|dy|5|p"}},
    {"keys=Name;Name=K;insert=false;default=false;Cnt=Sum(1)",
     true,
     {"10|A|10|dx|-|-", "11|c|1|dy|5|p"}},
    {"keys=;insert=false;default=false;Cnt=max(ID)", true, {"10|A|10|dx|4|-", "11|c|1|dy|5|p"}},
    {"keys=K;keys=ID;insert=false;default=false;Name='one'",
     true,
     {"10|A|10|dx|-|-", "11|c|1|dy|5|p"}},
    {"A=(dest.A > 5) ? dest.A : 0", false, {"10|A|10|dx|-|-", "11|c|0|dy|5|p"}},
    // A key of a literal puts every source row into one group: it updates the rows of that key,
    // or appends one row.
    {"keys=Cnt;Cnt=5;default=false;A=sum(A);L=list(ID)",
     true,
     {"10|A|10|dx|-|-", "11|c|11,5|dy|5|p,1,2,3,4"}},
    {"keys=Cnt,K;Cnt=7;K='Z';default=false;A=sum(A);Name=max(Name)",
     true,
     {"10|A|10|dx|-|-", "11|c|1|dy|5|p", "-|Z|10,5|z|7|-"}},
    // Without a source each row is its own group: an aggregate gives the row's own value.
    {"A=sum(A);Cnt=count(Name);L=LIST(Name)", false, {"10|A|10|dx|1|dx", "11|c|1|dy|1|dy"}},
    {"A=max(A)+min(A);Cnt=COUNT(*)", false, {"10|A|20|dx|1|-", "11|c|2|dy|1|p"}},
};

INSTANTIATE_TEST_SUITE_P(Dataset, Merges, ::testing::ValuesIn(kMerges));

TEST(GroupData, UpdateStatusItemMarksRowsAndKeepsOldValues) {
  auto source = MakeSource();
  auto dest = MakeDest();
  dest->SetCachedUpdates(true);
  dest->GroupData(*source, "keys=K;default=false;$UpdateStatus=1;A=sum(A)");
  ASSERT_EQ(dest->ChangeCount(), 3);  // the matched row and the two appended groups
  TRecordBuffer row10 = dest->Relation().GetRecord(0);
  EXPECT_EQ(dest->UpdateStatusOf(row10), usModified);
  EXPECT_EQ(dest->Relation().SectorByName("A")->GetBufFloat(dest->OldImageOf(row10)), 14.5)
      << "the image is taken when the status is set, after the values";
  EXPECT_EQ(dest->UpdateStatusOf(dest->Relation().GetRecord(1)), usUnmodified);
  // Without the item rows are not marked.
  auto plain = MakeDest();
  plain->SetCachedUpdates(true);
  plain->GroupData(*source, "keys=K;A=sum(A)");
  EXPECT_FALSE(plain->UpdatesPending());
}

TEST(GroupData, OnlyVisibleDestinationRowsAreMatched) {
  auto source = MakeSource();
  auto dest = MakeDest();
  dest->SetFilter("ID <> 10");
  dest->SetFiltered(true);
  dest->GroupData(*source, "keys=K;insert=false;default=false;A=0");
  dest->SetFiltered(false);
  EXPECT_EQ(Dump(*dest), (std::vector<std::string>{"10|A|10|dx|-|-", "11|c|1|dy|5|p"}));
}

TEST(GroupData, KeyFieldsTextWhenTheSpecificationHasNoKeys) {
  auto source = MakeSource();
  auto dest = MakeDest();
  dest->SetKeyFields("K");
  dest->GroupData(*source, "insert=false;default=false;Cnt=COUNT(*)");
  EXPECT_EQ(Dump(*dest).front(), "10|A|10|dx|2|-");
}

TEST(GroupData, BadSpecificationsRaiseWithTheTextAndChangeNothing) {
  const char* const bad[] = {"keys=K;Нет=1", "keys=K;A=sum(Нет)", "keys=K;A=(1",    "insert=maybe",
                             "keys=Нет;A=1", "keys=K;A=sum(A",    "$UpdateStatus=7"};
  for (const char* spec : bad) {
    auto source = MakeSource();
    auto dest = MakeDest();
    try {
      dest->GroupData(*source, spec);
      ADD_FAILURE() << "accepted: " << spec;
    } catch (const Parsers::EExpressionError& e) {
      EXPECT_NE(std::string(e.what()).find(spec), std::string::npos) << e.what();
      if (std::string(spec).find("Нет") != std::string::npos) {
        EXPECT_NE(std::string(e.what()).find("\"Нет\""), std::string::npos)
            << "the unknown field is named: " << e.what();
      }
    }
    EXPECT_EQ(Dump(*dest), (std::vector<std::string>{"10|A|10|dx|-|-", "11|c|1|dy|5|p"})) << spec;
  }
}

}  // namespace

namespace {

TEST(GroupData, PumpHookRunsForUpdatedAndInsertedRowsAndDropsOnlyNewOnes) {
  auto source = MakeSource();
  auto dest = MakeDest();
  struct Log {
    std::vector<std::string> Calls;
  } log;
  dest->OnPumpRecord = {[](void* data, TStaticSet& ds, TRecordHandle, int index, int count) {
                          std::string k = ds.FieldByName("K")->AsString();
                          static_cast<Log*>(data)->Calls.push_back(k + "@" + std::to_string(index) +
                                                                   "/" + std::to_string(count));
                          return k != "b" && k != "A";  // refuses the updated row too
                        },
                        &log};
  dest->GroupData(*source, "keys=K;default=false;A=sum(A)");
  EXPECT_EQ(log.Calls, (std::vector<std::string>{"A@0/3", "b@1/3", "@2/3"}));
  EXPECT_EQ(Dump(*dest),
            (std::vector<std::string>{"10|A|14,5|dx|-|-", "11|c|1|dy|5|p", "-|-|4|-|-|-"}));
}

}  // namespace

namespace {

// A merge that fails on a later row leaves the destination as it was: values, appended rows,
// statuses and the change log.
TEST(GroupData, FailureOnALaterRowChangesNothing) {
  const struct {
    const char* Spec;
    bool WithSource;
  } failing[] = {
      {"keys=K;default=false;A=10/(ID-2)", true},         // "a" updated, then "b" divides by 0
      {"keys=*;default=false;A=ID;Cnt=1/(3-ID)", true},   // two rows appended, then one fails
      {"keys=K;default=false;Cnt=(ID=4)?'zz':ID", true},  // a text the number column refuses
      {"keys=K;insert=false;default=false;Cnt=ID*10000000000*10000000000", true},  // too large
      {"keys=K;$UpdateStatus=1;L=Name;A=1/(ID-2)", true},  // status items too
      {"A=10/(A-1)", false},                               // without a source: the second row fails
  };
  for (const auto& [spec, withSource] : failing) {
    auto source = MakeSource();
    auto dest = MakeDest();
    dest->SetCachedUpdates(true);
    dest->Last();
    dest->Edit();
    dest->FieldByName("Name")->SetAsString("e");
    dest->Post();
    const std::vector<std::string> before = Dump(*dest);
    if (withSource)
      EXPECT_THROW(dest->GroupData(*source, spec), EBaseException) << spec;
    else
      EXPECT_THROW(dest->GroupData(spec), EBaseException) << spec;
    EXPECT_EQ(Dump(*dest), before) << spec;
    EXPECT_EQ(dest->RecordCount(), 2) << spec;
    ASSERT_EQ(dest->ChangeCount(), 1) << spec;
    EXPECT_EQ(dest->UpdateStatusOf(dest->Relation().GetRecord(0)), usUnmodified) << spec;
    // The set works on: the same merge without the failing row succeeds.
    dest->GroupData(*source, "keys=K;insert=false;default=false;A=sum(A)");
    EXPECT_EQ(Dump(*dest).front(), "10|A|14,5|dx|-|-") << spec;
  }
}

TEST(GroupData, PumpHookRaisingStopsTheMergeWithoutLeaks) {
  auto source = MakeSource();
  auto dest = MakeDest();
  dest->OnPumpRecord = {[](void*, TStaticSet& ds, TRecordHandle, int index, int) {
                          if (index == 1) throw EBaseException("Отказ: " + ds.Name());
                          return true;
                        },
                        nullptr};
  EXPECT_THROW(dest->GroupData(*source, "keys=*;default=false;ID=ID"), EBaseException);
  // The first row was written before the hook refused to go on; the set stays usable.
  EXPECT_EQ(dest->RecordCount(), 4);
  dest->OnPumpRecord = {};
  dest->Last();
  EXPECT_EQ(dest->FieldByName("ID")->AsInteger(), 2);
}

}  // namespace

namespace {

// Number keys: an integer source column against a float destination column, nulls as a key of
// their own; read directly (a plain column) or through an expression, with the same groups.
TEST(GroupData, NumberKeysGroupNullsAndMatchAcrossNumberTypes) {
  const char* const specs[] = {"keys=G;V=sum(V)", "keys=G;G=G;V=sum(V)", "keys=G,H;V=sum(V)"};
  for (const char* spec : specs) {
    auto source = MakeRef<TStaticSet>();
    source->CreateField("G", ftInteger);
    source->CreateField("H", ftInteger);
    source->CreateField("V", ftFloat);
    source->Open();
    const int g[] = {1, 2, 1, -1, -1};
    for (int i = 0; i < 5; ++i) {
      TRecordBuffer r = source->AppendRecordRaw();
      if (g[i] >= 0) source->Relation().GetSector(0)->SetBufInteger(r, g[i]);
      source->Relation().GetSector(1)->SetBufInteger(r, 7);
      source->Relation().GetSector(2)->SetBufFloat(r, i + 1);
    }
    source->EndAppendRaw();
    auto dest = MakeRef<TStaticSet>();
    dest->CreateField("G", ftFloat);
    dest->CreateField("H", ftFloat);
    dest->CreateField("V", ftFloat);
    dest->Open();
    for (int i = 0; i < 2; ++i) {
      TRecordBuffer r = dest->AppendRecordRaw();
      if (i == 0) dest->Relation().GetSector(0)->SetBufFloat(r, 1);
      dest->Relation().GetSector(1)->SetBufFloat(r, 7);
      dest->Relation().GetSector(2)->SetBufFloat(r, i == 0 ? 10 : 100);
    }
    dest->EndAppendRaw();
    dest->GroupData(*source, spec);
    EXPECT_EQ(Dump(*dest), (std::vector<std::string>{"1|7|14", "-|7|109", "2|7|2"})) << spec;
  }
}

// Many source rows (several hundred per group, groups interleaved, null keys, null values) merged
// by one number key and by two keys: both give what a plain count over the rows gives, every
// matching destination row is updated, a key without a destination row is appended.
TEST(GroupData, LargeMergesAgreeWithAPlainCount) {
  constexpr int kRows = 5000, kKeys = 37, kMissing = 5, kTwice = 3;
  struct Totals {
    double Sum = 0;
    int Rows = 0;
    int Min = 1 << 30;
  };
  std::map<int, Totals> expected;  // key -1: the null key
  auto source = MakeRef<TStaticSet>();
  source->CreateField("G", ftInteger);
  source->CreateField("H", ftInteger);
  source->CreateField("V", ftFloat);
  source->CreateField("W", ftInteger);
  source->Open();
  for (int i = 0; i < kRows; ++i) {
    TRecordBuffer r = source->AppendRecordRaw();
    const TRelation& rel = source->Relation();
    const int key = i % 50 == 0 ? -1 : (i * 7919) % kKeys;
    if (key >= 0) rel.GetSector(0)->SetBufInteger(r, key);
    rel.GetSector(1)->SetBufInteger(r, 7);
    const double v = (i % 13) * 0.25;
    if (i % 7 != 0) rel.GetSector(2)->SetBufFloat(r, v);
    rel.GetSector(3)->SetBufInteger(r, kRows - i);
    Totals& t = expected[key];
    if (i % 7 != 0) t.Sum += v;
    ++t.Rows;
    t.Min = std::min(t.Min, kRows - i);
  }
  source->EndAppendRaw();

  for (const char* spec : {"keys=G;default=false;V=sum(V);N=sum(1);M=min(W)",
                           "keys=G,H;default=false;V=sum(V);N=sum(1);M=min(W)"}) {
    auto dest = MakeRef<TStaticSet>();
    for (const char* name : {"G", "H", "V"}) dest->CreateField(name, ftFloat);
    dest->CreateField("N", ftInteger);
    dest->CreateField("M", ftInteger);
    dest->Open();
    std::vector<int> destKeys{-1, 1000};  // the null key, and a key no source row has
    for (int k = 0; k < kKeys; ++k)
      if (k != kMissing) destKeys.push_back(k);
    destKeys.push_back(kTwice);
    for (int k : destKeys) {
      TRecordBuffer r = dest->AppendRecordRaw();
      const TRelation& rel = dest->Relation();
      if (k >= 0) rel.GetSector(0)->SetBufFloat(r, k);
      rel.GetSector(1)->SetBufFloat(r, 7);
      rel.GetSector(2)->SetBufFloat(r, 1);
      rel.GetSector(3)->SetBufInteger(r, 0);
      rel.GetSector(4)->SetBufInteger(r, 1 << 30);
    }
    dest->EndAppendRaw();

    dest->GroupData(*source, spec);

    std::vector<int> rowKeys = destKeys;
    rowKeys.push_back(kMissing);  // appended at the end
    const TRelation& rel = dest->Relation();
    ASSERT_EQ(rel.Records().size(), rowKeys.size()) << spec;
    for (size_t i = 0; i < rowKeys.size(); ++i) {
      TRecordBuffer r = rel.Records()[i];
      const int key = rowKeys[i];
      const bool appended = key == kMissing;
      const std::string where = std::string(spec) + ", key " + std::to_string(key);
      EXPECT_EQ(rel.GetSector(0)->BufIsNull(r), key < 0) << where;
      if (key >= 0) {
        EXPECT_EQ(rel.GetSector(0)->GetBufFloat(r), key) << where;
      }
      if (!expected.count(key)) {  // untouched
        EXPECT_EQ(rel.GetSector(2)->GetBufFloat(r), 1) << where;
        EXPECT_EQ(rel.GetSector(3)->GetBufInteger(r), 0) << where;
        continue;
      }
      const Totals& t = expected.at(key);
      EXPECT_EQ(rel.GetSector(2)->GetBufFloat(r), t.Sum + (appended ? 0 : 1)) << where;
      EXPECT_EQ(rel.GetSector(3)->GetBufInteger(r), t.Rows) << where;
      EXPECT_EQ(rel.GetSector(4)->GetBufInteger(r), t.Min) << where;
    }
  }
}

//! Merges in its scope make their number-key tables for at most `keys` keys at their start
//! (Umergelimits::SetPlannedNumberKeys); the limit before is back when it ends.
class TPlannedNumberKeys {
 public:
  explicit TPlannedNumberKeys(size_t keys) : before_(Umergelimits::SetPlannedNumberKeys(keys)) {}
  ~TPlannedNumberKeys() { Umergelimits::SetPlannedNumberKeys(before_); }
  TPlannedNumberKeys(const TPlannedNumberKeys&) = delete;
  TPlannedNumberKeys& operator=(const TPlannedNumberKeys&) = delete;

 private:
  size_t before_;
};

TEST(GroupData, MergesOfManyNumberKeysAfterAndBeforeSmallOnesAgreeWithAMap) {
  // The number-key table is kept from merge to merge and grows past its first size: a merge
  // of many keys between merges of few must find every key of its own and none of the others.
  // The items are number arithmetic over columns that may be null (read as 0).
  // Runs share keys in different orders, so a key left from a merge before would name
  // another group.
  auto run = [](int keys, int rowsPerKey, bool reversed) {
    auto source = MakeRef<TStaticSet>();
    source->CreateField("K", ftInteger);
    source->CreateField("V", ftFloat);
    source->CreateField("W", ftInteger);
    source->Open();
    std::map<int64_t, double> expected;
    const TRelation& rel = source->Relation();
    for (int i = 0; i < keys * rowsPerKey; ++i) {
      TRecordBuffer r = source->AppendRecordRaw();
      const int64_t key = int64_t(reversed ? keys - 1 - i % keys : i % keys) * 7 + 1;
      rel.GetSector(0)->SetBufInteger(r, key);
      const double v = i % 5 == 0 ? 0 : (i % 9) * 0.5;
      if (i % 5 != 0) rel.GetSector(1)->SetBufFloat(r, v);
      rel.GetSector(2)->SetBufInteger(r, i % 4);
      expected[key] += v * 2 + (i % 4) - 1;
    }
    source->EndAppendRaw();
    auto dest = MakeRef<TStaticSet>();
    dest->CreateField("K", ftInteger);
    dest->CreateField("T", ftFloat);
    dest->Open();
    // Every other key has a row already; the others are appended.
    for (int k = 0; k < keys; k += 2) {
      TRecordBuffer r = dest->AppendRecordRaw();
      dest->Relation().GetSector(0)->SetBufInteger(r, int64_t(k) * 7 + 1);
    }
    dest->EndAppendRaw();
    dest->GroupData(*source, "keys=K;default=false;T=sum(V * 2 + W - 1)");
    const TRelation& out = dest->Relation();
    ASSERT_EQ(out.RecordCount(), keys);
    std::map<int64_t, double> got;
    for (TRecordBuffer r : out.Records())
      got[out.GetSector(0)->GetBufInteger(r)] = out.GetSector(1)->GetBufFloat(r);
    EXPECT_EQ(got, expected) << keys << " keys";
  };
  // Tables made for at most 1024 keys at a merge's start: the large runs grow them as runs of
  // 16 times as many rows grow the tables of the usual 16384.
  const TPlannedNumberKeys planned(1024);
  run(10, 3, false);
  run(2500, 2, true);
  run(25, 4, false);
  run(1875, 1, true);

  // Division by zero inside number arithmetic still stops the merge with nothing changed.
  auto source = MakeRef<TStaticSet>();
  source->CreateField("K", ftInteger);
  source->CreateField("V", ftFloat);
  source->Open();
  for (int i = 0; i < 3; ++i) {
    TRecordBuffer r = source->AppendRecordRaw();
    source->Relation().GetSector(0)->SetBufInteger(r, i);
    source->Relation().GetSector(1)->SetBufFloat(r, 2 - i);
  }
  source->EndAppendRaw();
  auto dest = MakeRef<TStaticSet>();
  dest->CreateField("K", ftInteger);
  dest->CreateField("T", ftFloat);
  dest->Open();
  EXPECT_THROW(dest->GroupData(*source, "keys=K;default=false;T=sum(1 / V)"),
               Parsers::EExpressionError);
  EXPECT_EQ(dest->RecordCount(), 0);
}

}  // namespace

namespace {

// A set of the columns given (name, type, size), filled with rows of values in those columns
// ("" is null).
Ref<TStaticSet> MakeSet(const std::vector<std::tuple<const char*, TFieldType, int>>& columns,
                        const std::vector<std::vector<std::string>>& rows) {
  auto set = MakeRef<TStaticSet>();
  for (const auto& [name, type, size] : columns) set->CreateField(name, type, size);
  set->Open();
  for (const auto& row : rows) {
    TRecordBuffer r = set->AppendRecordRaw();
    for (size_t c = 0; c < row.size(); ++c)
      if (!row[c].empty()) set->Relation().GetSector(static_cast<int>(c))->SetBufString(r, row[c]);
  }
  set->EndAppendRaw();
  return set;
}

// A source holding its values in the same slots as the destination gives appended rows their
// values whole (merges and pumps); a source with one more column goes column by column. Both give
// the same rows: long texts, nulls, currency and dates included.
TEST(GroupData, SourcesOfTheSameSlotsGiveWhatTheColumnByColumnCopyGives) {
  const std::vector<std::tuple<const char*, TFieldType, int>> columns = {
      {"K", ftInteger, 0},  {"T", ftString, 60}, {"C", ftCurrency, 0},
      {"D", ftDateTime, 0}, {"M", ftMemo, 0},    {"V", ftFloat, 0}};
  const std::string longText(50, 'z');
  const std::vector<std::vector<std::string>> rows = {
      {"1", "short", "12,5", "01.02.2020", longText + "1", "1,5"},
      {"2", longText, "", "", "", "2"},
      {"", "", "-3", "03.04.2021 10:20:30", std::string(300, 'm'), ""}};
  auto same = MakeSet(columns, rows);
  auto wider = columns;
  wider.emplace_back("Extra", ftInteger, 0);
  auto widerRows = rows;
  for (auto& r : widerRows) r.push_back("7");
  auto other = MakeSet(wider, widerRows);
  const char* const specs[] = {"keys=*;V=V*2", "keys=*;T=T+'!';default=true", "keys=K;V=sum(V)",
                               "keys=*;insert=true"};
  for (const char* spec : specs) {
    auto a = MakeSet(columns, {{"1", "kept", "", "", "", "10"}});
    auto b = MakeSet(columns, {{"1", "kept", "", "", "", "10"}});
    a->GroupData(*same, spec);
    b->GroupData(*other, spec);
    EXPECT_EQ(Dump(*a), Dump(*b)) << spec;
    EXPECT_EQ(a->RecordCount(), spec == std::string("keys=K;V=sum(V)") ? 3 : 4) << spec;
  }
  auto a = MakeSet(columns, {});
  auto b = MakeSet(columns, {});
  a->PumpData(*same);
  b->PumpData(*other);
  EXPECT_EQ(Dump(*a), Dump(*b));
  EXPECT_EQ(Dump(*a), Dump(*same));
  // The copies own their texts: the source goes, the copies read on.
  same = nullptr;
  EXPECT_EQ(a->Relation().GetSector(4)->GetBufString(a->Relation().GetRecord(2)),
            std::string(300, 'm'));
}

// Updated rows take over the staged values, long texts and values apart included, and a merge
// run from a pump hook inside another merge keeps both right.
TEST(GroupData, UpdatesAndMergesInsideMergesKeepEveryValue) {
  const std::vector<std::tuple<const char*, TFieldType, int>> columns = {
      {"K", ftInteger, 0}, {"L", ftString, 100}, {"V", ftFloat, 0}, {"N", ftInteger, 0}};
  auto source = MakeSet(columns, {{"1", "", "1", ""}, {"2", "", "2", ""}, {"1", "", "3", ""}});
  auto dest = MakeSet(columns, {{"2", "a", "", ""}, {"1", "b", "", "5"}, {"3", "c", "", ""}});
  auto inner = MakeSet(columns, {{"1", "", "", ""}});
  struct Nested {
    TStaticSet* Inner;
    TStaticSet* Source;
    int Calls = 0;
  } nested{inner.get(), source.get()};
  dest->OnPumpRecord = {[](void* data, TStaticSet&, TRecordHandle, int, int) {
                          auto* n = static_cast<Nested*>(data);
                          ++n->Calls;
                          n->Inner->GroupData(*n->Source,
                                              "keys=K;insert=false;default=false;N=sum(1)");
                          return true;
                        },
                        &nested};
  const std::string tail(40, 'q');
  dest->GroupData(*source, "keys=K;insert=false;default=false;V=sum(V);L=dest.L+'" + tail + "'");
  EXPECT_EQ(nested.Calls, 2);
  EXPECT_EQ(Dump(*dest),
            (std::vector<std::string>{"2|a" + tail + "|2|-", "1|b" + tail + "|4|5", "3|c|-|-"}));
  // The inner merge counted the source's rows of key 1 on each call.
  EXPECT_EQ(Dump(*inner), (std::vector<std::string>{"1|-|-|4"}));
  // A later merge with other keys and fewer rows.
  dest->OnPumpRecord = {};
  auto few = MakeSet(columns, {{"3", "", "9", ""}});
  dest->GroupData(*few, "keys=K;insert=false;default=false;V=sum(V)");
  EXPECT_EQ(Dump(*dest).back(), "3|c|9|-");
}

}  // namespace

// A merge over records picked without changing the source's view: the range and the visible
// update kinds count, the filter text and the record-filter handler do not, `accept` does.
TEST(GroupData, RecordsInRangePickRowsWithoutTouchingTheView) {
  auto source = MakeSource();
  source->SetIndexFieldNames("ID");
  source->SetFilter("K='a'");
  source->SetFiltered(true);
  source->SetOnFilterRecord(
      {[](void*, TStaticSet& s, bool& accept) { accept = s.FieldByName("ID")->AsInteger() != 3; },
       nullptr});
  ASSERT_EQ(source->RecordCount(), 1);  // ID 1: K='a' and not 3
  auto ids = [&](const std::vector<TRecordBuffer>& rows) {
    std::vector<int> out;
    const TSector* id = source->Relation().FindSector("ID");
    for (TRecordBuffer r : rows) out.push_back(static_cast<int>(id->GetBufVariant(r).AsInteger()));
    return out;
  };
  struct TCase {
    const char* What;
    std::function<void()> Setup;
    std::function<bool(TRecordBuffer)> Accept;
    std::vector<int> Ids;
  };
  const std::vector<TCase> cases = {
      {"everything", [] {}, {}, {1, 2, 3, 4}},
      {"a range", [&] { source->SetRange({Variant(2)}, {Variant(3)}); }, {}, {2, 3}},
      {"by the filter text only",
       [&] { source->CancelRange(); },
       [&](TRecordBuffer r) { return source->AcceptedByFilter(r, true, false); },
       {1, 3}},
      {"by the handler only",
       [] {},
       [&](TRecordBuffer r) { return source->AcceptedByFilter(r, false, true); },
       {1, 2, 4}},
  };
  for (const TCase& c : cases) {
    c.Setup();
    EXPECT_EQ(ids(source->RecordsInRange(c.Accept)), c.Ids) << c.What;
  }
  // Deleted records are not visible, so not picked either.
  source->SetFiltered(false);
  source->Locate("ID", Variant(2));
  source->Delete();
  source->SetFiltered(true);
  EXPECT_EQ(ids(source->RecordsInRange()), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(source->RecordCount(), 1);  // the view is as it was

  auto dest = MakeRef<TStaticSet>();
  dest->CreateField("K", ftString, 10);
  dest->CreateField("A", ftFloat);
  dest->Open();
  dest->GroupData(*source, source->RecordsInRange(), "keys=K;A=sum(A)");
  std::map<std::string, double> sums;
  for (dest->First(); !dest->Eof(); dest->Next())
    sums[dest->FieldByName("K")->AsString()] = dest->FieldByName("A")->AsFloat();
  EXPECT_EQ(sums, (std::map<std::string, double>{{"", 4}, {"a", 4.5}}));
  EXPECT_EQ(source->RecordCount(), 1);
}

TEST(GroupData, ChosenDestinationRowsAreUpdatedAsUnderAFilterThatLetsThemThrough) {
  // A merge into the visible rows a test lets through against the same merge under a filter
  // that lets the same rows through: the rows afterwards, and the view and filter, agree.
  const std::string spec = "keys=K;insert=false;default=false;A=sum(A);Name=max(Name)";
  auto makeDest = [] {
    auto d = MakeDest();
    d->Append();  // a row without a key
    d->FieldByName("ID")->SetAsInteger(12);
    d->FieldByName("A")->SetAsFloat(7);
    d->Post();
    d->Append();  // a row the set's own filter hides
    d->FieldByName("ID")->SetAsInteger(13);
    d->FieldByName("K")->SetAsString("b");
    d->Post();
    d->SetFilter("ID <> 13");
    d->SetFiltered(true);
    d->First();
    d->Edit();  // a pending edit, posted before the rows are chosen
    d->FieldByName("K")->SetAsString("a");
    return d;
  };
  auto source = MakeSource();
  auto oracle = makeDest();
  oracle->SetFilter("(ID <> 13) and not (K is null)");
  oracle->GroupData(*source, spec);
  oracle->SetFilter("ID <> 13");

  auto dest = makeDest();
  const TSector* id = dest->Relation().FindSector("ID");
  const TSector* key = dest->Relation().FindSector("K");
  std::vector<std::string> asked;
  dest->GroupDataWhere(
      [&](TRecordBuffer r) {
        asked.push_back(id->GetBufString(r) + ":" + key->GetBufString(r));
        return !key->BufIsNull(r);
      },
      *source, spec);
  // Visible rows only, in view order, the edit posted.
  EXPECT_EQ(asked, (std::vector<std::string>{"10:a", "11:c", "12:"}));
  EXPECT_EQ(dest->Filter(), "ID <> 13");
  EXPECT_TRUE(dest->Filtered());
  EXPECT_EQ(dest->RecordCount(), 3);
  EXPECT_EQ(Dump(*dest), Dump(*oracle));
  // Group "a" adds to row 10; row 12 (null key) would take the null group's values if chosen.
  EXPECT_EQ(Dump(*dest), (std::vector<std::string>{"10|a|14,5|z|-|-", "11|c|1|dy|5|p",
                                                   "12|-|7|-|-|-", "13|b|-|-|-|-"}));
}

TEST(GroupData, GivenDestinationRowsAreUpdatedAsTheRowsATestLetsThrough) {
  // A merge into given rows (found by the caller's own index) against the same merge into the
  // rows a test lets through: updated and appended rows agree, rows not given are left alone,
  // and a group whose rows are given is not appended again by an insert-only merge.
  for (const std::string spec : {"keys=K;insert=false;update=true;default=false;A=sum(A)",
                                 "keys=K;insert=true;update=false;default=false;A=sum(A)",
                                 "keys=K;insert=true;update=true;default=false;A=sum(A)"}) {
    SCOPED_TRACE(spec);
    auto source = MakeSource();
    auto oracle = MakeDest();
    const TSector* key = oracle->Relation().FindSector("K");
    auto chosen = [&](TRecordBuffer r) { return Text::SameText(key->GetBufString(r), "a"); };
    oracle->GroupDataWhere(chosen, *source, spec);
    auto dest = MakeDest();
    const TSector* destKey = dest->Relation().FindSector("K");
    std::vector<TRecordBuffer> targets;
    for (int i = 0; i < dest->RecordCount(); ++i)
      if (Text::SameText(destKey->GetBufString(dest->VisibleRecord(i)), "a"))
        targets.push_back(dest->VisibleRecord(i));
    dest->GroupDataInto(targets, *source, spec);
    EXPECT_EQ(Dump(*dest), Dump(*oracle));
  }
}

namespace {

// How the keys of a large merge come: the number-key table grows from what the rows so far
// tell about the rows to come, so it must find every key however wrong that guess is.
TEST(GroupData, NumberKeyTablesGrowRightWhateverOrderTheKeysComeIn) {
  struct Case {
    const char* Name;
    int Rows;
    std::function<int64_t(int, std::mt19937&)> Key;  // the key of row i; -1 for null
  };
  // Tables made for at most 1024 keys at a merge's start, and rows as many times that as runs
  // of 16 times as many rows have times the usual 16384: each case grows its table as those do.
  const TPlannedNumberKeys planned(1024);
  const Case cases[] = {
      // every key once: the guess is right
      {"distinct", 3750, [](int i, std::mt19937&) { return int64_t(i) * 3 + 1; }},
      // every key in the first rows, then repeated: the guess is too large
      {"early", 5000, [](int i, std::mt19937&) { return int64_t(i % 1875); }},
      // few keys first, then many: the guess is too small, the table grows again
      {"late", 5000,
       [](int i, std::mt19937&) { return i < 2500 ? int64_t(i % 100) : int64_t(i) * 5; }},
      // random keys and nulls
      {"random", 4375,
       [](int, std::mt19937& random) {
         const int64_t k = int64_t(random() % 3125);
         return k % 13 == 0 ? int64_t(-1) : k;
       }},
  };
  // Twice over, so that the second round runs on tables kept from the first.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      std::mt19937 random(static_cast<unsigned>(round * 100 + c.Rows));
      auto source = MakeRef<TStaticSet>();
      source->CreateField("K", ftInteger);
      source->CreateField("V", ftFloat);
      source->Open();
      std::map<int64_t, std::pair<double, int>> expected;  // key (-1 null) → sum, rows
      const TRelation& rel = source->Relation();
      for (int i = 0; i < c.Rows; ++i) {
        TRecordBuffer r = source->AppendRecordRaw();
        const int64_t key = c.Key(i, random);
        if (key >= 0) rel.GetSector(0)->SetBufInteger(r, key);
        const double v = double(random() % 1000) / 4;
        if (i % 7 != 0) rel.GetSector(1)->SetBufFloat(r, v);
        auto& e = expected[key];
        e.first += i % 7 != 0 ? v : 0;
        ++e.second;
      }
      source->EndAppendRaw();
      auto dest = MakeRef<TStaticSet>();
      dest->CreateField("K", ftInteger);
      dest->CreateField("S", ftFloat);
      dest->CreateField("N", ftInteger);
      dest->Open();
      dest->GroupData(*source, "keys=K;default=false;S=sum(V);N=count(*)");
      const TRelation& out = dest->Relation();
      std::map<int64_t, std::pair<double, int>> got;
      for (TRecordBuffer r : out.Records()) {
        const int64_t key = out.GetSector(0)->BufIsNull(r) ? -1 : out.GetSector(0)->RawInt(r);
        EXPECT_TRUE(got.count(key) == 0) << c.Name << ": key " << key << " twice";
        got[key] = {out.GetSector(1)->GetBufFloat(r),
                    static_cast<int>(out.GetSector(2)->GetBufInteger(r))};
      }
      EXPECT_EQ(got, expected) << c.Name << " round " << round;
    }
}

// Items of literals alone give every row the same values, kept once: every matched row gets
// them, whatever its null pattern, as a plain loop writing them row by row gives, rows not
// matched keep theirs, and a literal the column refuses changes no row.
TEST(GroupData, ItemsOfLiteralsReachEveryRowAsAPlainLoopWritesThem) {
  std::mt19937 random(11);
  auto make = [&](int rows) {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("K", ftInteger);
    set->CreateField("A", ftFloat);
    set->CreateField("B", ftInteger);
    set->CreateField("Name", ftString, 20);
    set->Open();
    const TRelation& rel = set->Relation();
    for (int i = 0; i < rows; ++i) {
      TRecordBuffer r = set->AppendRecordRaw();
      rel.GetSector(0)->SetBufInteger(r, i % 50);
      if (random() % 2) rel.GetSector(1)->SetBufFloat(r, double(random() % 100));
      if (random() % 2) rel.GetSector(2)->SetBufInteger(r, int64_t(random() % 100));
      if (random() % 2) rel.GetSector(3)->SetBufString(r, "n" + std::to_string(random() % 9));
    }
    set->EndAppendRaw();
    return set;
  };
  struct Item {
    int Column;
    const char* Text;  // nullptr: the number
    double Number;
  };
  const struct {
    const char* Spec;
    bool WithSource;  // a source holding the even keys
    std::vector<Item> Items;
  } cases[] = {
      {"A=0;B=7;Name='тот же'", false, {{1, nullptr, 0}, {2, nullptr, 7}, {3, "тот же", 0}}},
      {"A=-1.5;Name=''", false, {{1, nullptr, -1.5}, {3, "", 0}}},
      {"keys=K;insert=false;default=false;A=2;Name='есть'",
       true,
       {{1, nullptr, 2}, {3, "есть", 0}}},
  };
  for (const auto& c : cases) {
    auto dest = make(3000);
    auto oracle = MakeRef<TStaticSet>();
    oracle->AssignFields(*dest);
    oracle->Open();
    oracle->PumpData(*dest);
    auto source = MakeRef<TStaticSet>();
    source->CreateField("K", ftInteger);
    source->Open();
    for (int k = 0; k < 50; k += 2)
      source->Relation().GetSector(0)->SetBufInteger(source->AppendRecordRaw(), k);
    source->EndAppendRaw();
    if (c.WithSource)
      dest->GroupData(*source, c.Spec);
    else
      dest->GroupData(c.Spec);
    const TRelation& rel = oracle->Relation();
    for (TRecordBuffer r : rel.Records()) {
      if (c.WithSource && rel.GetSector(0)->RawInt(r) % 2 != 0) continue;
      for (const Item& item : c.Items) {
        if (item.Text)
          rel.GetSector(item.Column)->SetBufString(r, item.Text);
        else
          rel.GetSector(item.Column)->SetBufFloat(r, item.Number);
      }
    }
    EXPECT_EQ(Dump(*dest), Dump(*oracle)) << c.Spec;
    for (TRecordBuffer r : dest->Relation().Records())
      EXPECT_EQ(dest->UpdateStatusOf(r), usUnmodified) << c.Spec;
  }
  // A literal the number column refuses: nothing changes, however many rows share it.
  auto dest = make(500);
  const std::vector<std::string> before = Dump(*dest);
  EXPECT_THROW(dest->GroupData("A=1;B='не число'"), EBaseException);
  EXPECT_EQ(Dump(*dest), before);
}

}  // namespace

namespace {

// Without keys every row is a group of its own, and a sum of number arithmetic is that
// arithmetic over the row: the merges give what the same sums give inside larger expressions
// (fed row by row through the aggregate) and what a plain loop gives, nulls read as 0; a
// division by zero on a later row changes nothing.
TEST(GroupData, SumsOfArithmeticOverRowsOfTheirOwnAgreeWithAPlainLoop) {
  std::mt19937 random(5);
  auto make = [&](int rows, bool zeros) {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("A", ftFloat);
    set->CreateField("B", ftInteger);
    set->CreateField("X", ftFloat);
    set->Open();
    const TRelation& rel = set->Relation();
    for (int i = 0; i < rows; ++i) {
      TRecordBuffer r = set->AppendRecordRaw();
      if (random() % 4) rel.GetSector(0)->SetBufFloat(r, double(random() % 400) / 8 - 20);
      if (random() % 3) rel.GetSector(1)->SetBufInteger(r, int64_t(random() % 50) - 10);
      if (random() % 2) rel.GetSector(2)->SetBufFloat(r, 1);
    }
    if (zeros) rel.GetSector(0)->SetBufFloat(rel.GetRecord(rows - 2), 0);
    set->EndAppendRaw();
    return set;
  };
  const struct {
    const char* Expr;
    std::function<double(double, double, double)> Loop;  // over A, B and X (nulls 0)
  } cases[] = {
      {"A * 0.2", [](double a, double, double) { return a * 0.2; }},
      {"A + B", [](double a, double b, double) { return a + b; }},
      {"A - B * 2 + X", [](double a, double b, double x) { return a - b * 2 + x; }},
  };
  for (const auto& c : cases)
    for (bool withSource : {false, true}) {
      const std::string where = std::string(c.Expr) + (withSource ? " from a source" : "");
      auto rows = make(2000, false);
      auto direct = MakeRef<TStaticSet>(), fed = MakeRef<TStaticSet>();
      for (TStaticSet* set : {direct.get(), fed.get()}) {
        set->AssignFields(*rows);
        set->Open();
        set->PumpData(*rows);
      }
      const std::string expr = c.Expr;
      if (withSource) {
        direct->Clear();
        fed->Clear();
        direct->GroupData(*rows, "keys=*;X=sum(" + expr + ")");
        fed->GroupData(*rows, "keys=*;X=sum(" + expr + ") + 0");
      } else {
        direct->GroupData("X=sum(" + expr + ")");
        fed->GroupData("X=sum(" + expr + ") + 0");
      }
      EXPECT_EQ(Dump(*direct), Dump(*fed)) << where;
      const TRelation& in = rows->Relation();
      const TRelation& out = direct->Relation();
      ASSERT_EQ(out.RecordCount(), in.RecordCount()) << where;
      for (int i = 0; i < in.RecordCount(); ++i) {
        TRecordBuffer r = in.GetRecord(i);
        const double expected =
            c.Loop(in.GetSector(0)->GetBufFloat(r), in.GetSector(1)->GetBufFloat(r),
                   in.GetSector(2)->GetBufFloat(r));
        ASSERT_EQ(out.GetSector(2)->GetBufFloat(out.GetRecord(i)), expected) << where << " " << i;
        ASSERT_FALSE(out.GetSector(2)->BufIsNull(out.GetRecord(i))) << where;
      }
    }
  // A division by zero (a divisor null or 0): nothing changes, with a source or without.
  auto rows = make(300, true);
  const std::vector<std::string> before = Dump(*rows);
  EXPECT_THROW(rows->GroupData("X=sum(B / A)"), EBaseException);
  EXPECT_EQ(Dump(*rows), before);
  auto dest = MakeRef<TStaticSet>();
  dest->AssignFields(*rows);
  dest->Open();
  EXPECT_THROW(dest->GroupData(*rows, "keys=*;X=sum(B / A)"), EBaseException);
  EXPECT_EQ(dest->RecordCount(), 0);
}

}  // namespace

namespace {

// Without a source each row is its own group, updated where it lies: the pump hook hears every
// row in view order with its index, sees the row's new values, and a hook that refuses to go on
// leaves the rows before it written and the rest as they were.
TEST(GroupData, RowsOfTheirOwnAreWrittenInViewOrderBeforeTheHookHearsThem) {
  // The destination's rows and three more, the middle one without A.
  auto makeRows = [] {
    auto rows = MakeDest();
    for (int i = 0; i < 3; ++i) {
      rows->Append();
      rows->FieldByName("ID")->SetAsInteger(20 + i);
      if (i != 1) rows->FieldByName("A")->SetAsFloat(i);
      rows->Post();
    }
    return rows;
  };
  for (const char* spec : {"A=A * 2 + 1;Name='w'", "A=sum(A * 2 + 1);Name='w'", "A=7;Name='w'"}) {
    auto dest = makeRows();
    const std::vector<std::string> before = Dump(*dest);
    const bool constant = std::string(spec).find("A=7") == 0;
    struct Log {
      std::vector<std::string> Calls;
      int StopAt = -1;
    } log;
    dest->OnPumpRecord = {[](void* data, TStaticSet& ds, TRecordHandle, int index, int count) {
                            auto& l = *static_cast<Log*>(data);
                            if (index == l.StopAt) throw EBaseException("Отказ");
                            l.Calls.push_back(ds.FieldByName("ID")->AsString() + ":" +
                                              ds.FieldByName("A")->AsString() + ":" +
                                              ds.FieldByName("Name")->AsString() + "@" +
                                              std::to_string(index) + "/" + std::to_string(count));
                            return true;
                          },
                          &log};
    dest->GroupData(spec);
    auto a = [&](double was) { return constant ? std::string("7") : FloatToStr(was * 2 + 1); };
    EXPECT_EQ(log.Calls,
              (std::vector<std::string>{"10:" + a(10) + ":w@0/5", "11:" + a(1) + ":w@1/5",
                                        "20:" + a(0) + ":w@2/5", "21:" + a(0) + ":w@3/5",
                                        "22:" + a(2) + ":w@4/5"}))
        << spec;
    // Again from the rows as they were, the hook refusing at the third row.
    auto rows = makeRows();
    log.Calls.clear();
    log.StopAt = 2;
    rows->OnPumpRecord = dest->OnPumpRecord;
    EXPECT_THROW(rows->GroupData(spec), EBaseException) << spec;
    const std::vector<std::string> after = Dump(*rows);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0].substr(0, 3), "10|") << spec;
    EXPECT_NE(after[0], before[0]) << spec;  // written before the refusal
    EXPECT_NE(after[1], before[1]) << spec;
    EXPECT_EQ(after[3], before[3]) << spec;  // not reached
    EXPECT_EQ(after[4], before[4]) << spec;
  }
}

}  // namespace
