// Cached edit checks: may each of 100 fields of each of 10,000 records be modified, under a
// schema of 8 locks whose fired state every record already holds in its cache field. The
// decision rule (a visitor per check over the schema, RunLockVisitor reading the record's cache)
// against a hand-written loop over the same strings: the cache text of the record, the folded
// field name looked up in plain maps of each lock's field entries, the operation entries walked
// as plain values.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockRule.h"
#include "workflow/SimpleLockInfo.h"

namespace {

using namespace Ulocks;

// Sets up one layer of empty records and one schema of fixed locks, then counts the editable cells
// in two ways. RulePass asks RunLockVisitor about each cell, while PlainPass takes the letters
// from the same cache field and walks the plain copies of the locks. The cache is filled only by
// the rule, so both benchmarks run RulePass once before timing. Timings and answers collect in
// globals that main compares at the end.
constexpr int kRecords = 10000;
constexpr int kFields = 100;

class TFixedLock : public TBaseObject, public virtual ILockController {
 public:
  explicit TFixedLock(bool fired) : fired_(fired) {}
  bool IsLocked(const Ref<ILayer>&, const Ref<ILayer>&, bool& noCache) override {
    // The answer never changes for a lock, so it is reported as cacheable; the benchmark depends
    // on the fired state being kept in the record's cache.
    noCache = false;
    return fired_;
  }

 private:
  bool fired_;
};

//! One lock as plain values (the baseline's view of it).
struct TPlainLock {
  // Used only to build the schema's TFixedLock. The plain loop takes the fired state from the
  // cached letters instead.
  bool Fired;
  std::vector<std::pair<std::string, int>> Fields;
  std::vector<std::tuple<int, int, std::string>> Operations;  // operation, action, path
};

std::string FieldName(int i) {
  // In UTF-8 the four Cyrillic letters take 8 bytes, so with three digits and the terminator a
  // name needs 12 of the 16 bytes.
  char name[16];
  std::snprintf(name, sizeof name, "Поле%03d", i);
  return name;
}

// The upper bound is excluded: 50 to 60 names fields 050 to 059.
std::vector<std::string> FieldRange(int from, int to) {
  std::vector<std::string> names;
  for (int i = from; i < to; ++i) names.push_back(FieldName(i));
  return names;
}

// The 8 locks, from the highest order: which fire, which fields and operations they name.
std::vector<TPlainLock> PlainLocks() {
  auto fields = [](int from, int to, int action) {
    std::vector<std::pair<std::string, int>> entries;
    for (const std::string& name : FieldRange(from, to)) entries.emplace_back(name, action);
    return entries;
  };
  // Position in this list is precedence, so reordering changes the outcome. With the fired states
  // given here, fields 0 to 9 are allowed by the second lock, 10 to 19 are forbidden by the fifth,
  // and the rest fall through to the last lock, which allows them: 90 editable fields a record.
  return {
      {false, fields(50, 60, kForbid), {}},
      {true, fields(0, 10, kAllow), {}},
      {true, {}, {{kModifyFields, kNoDecision, ""}}},
      {false, {}, {{kAnyOperation, kForbid, ""}}},
      {true, fields(10, 20, kForbid), {}},
      {true, {}, {{kInsertRecords, kForbid, ""}, {kDeleteRecords, kForbid, ""}}},
      {false, fields(20, 50, kAllow), {}},
      {true, {}, {{kModifyFields, kAllow, ""}}},
  };
}

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TLayer> Layer;
  // Data and Cache are plain pointers into the layer's dataset and own nothing; Layer is held
  // beside them so that they stay usable.
  TStaticSet* Data = nullptr;
  TField* Cache = nullptr;
  Ref<ILockSchema> Schema;
  std::vector<std::string> Names;
  std::vector<TPlainLock> Plain;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> qm = s.Database->Connect();
    TMetadataBuilder builder(*qm);
    const int layerId = builder.AddLayer("Тест.Блокировки.Скорость", "Проверки блокировок");
    builder.AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layerId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (int i = 0; i < kFields; ++i) {
      // The hundred fields are split over three column families: field 5 uses STRFIELD05, field 45
      // INTFIELD05 and field 95 FLOATFIELD15.
      char column[16];
      if (i < 40)
        std::snprintf(column, sizeof column, "STRFIELD%02d", i);
      else if (i < 80)
        std::snprintf(column, sizeof column, "INTFIELD%02d", i - 40);
      else
        std::snprintf(column, sizeof column, "FLOATFIELD%02d", i - 80);
      builder.AddField(layerId, FieldSpec(FieldName(i), column, i < 40 ? 3 : i < 80 ? 1 : 2, 2));
      s.Names.push_back(FieldName(i));
    }
    auto description = MakeRef<TLayerDescription>();
    description->SetQueryManager(qm);
    description->Open(layerId);
    s.Layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
    s.Data = s.Layer->GetData().get();
    // The cache field is added while the dataset is closed, and the layer is opened with it
    // afterwards. Cache is looked up only once the records are in place.
    if (s.Data->Active()) s.Data->Close();
    s.Data->CreateField(kLockCacheFieldForControllers, ftString, 1024);
    s.Layer->OpenEmpty();
    for (int i = 0; i < kRecords; ++i) s.Data->AppendRecordRaw();
    s.Data->EndAppendRaw();
    s.Cache = s.Data->FieldByName(kLockCacheFieldForControllers);

    s.Plain = PlainLocks();
    Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
    // Orders run from 80 down to 10 in list order. This keeps the schema's precedence in step with
    // the positions PlainPass uses to index the cached letters.
    int order = 80;
    for (const TPlainLock& plain : s.Plain) {
      Ref<TArrayList> fields = MakeRef<TArrayList>();
      for (const auto& [name, action] : plain.Fields)
        fields->Add(Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>(name, action))));
      Ref<TArrayList> operations = MakeRef<TArrayList>();
      for (const auto& [operation, action, path] : plain.Operations)
        operations->Add(
            Ref<IInterface>(Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(operation, action, path))));
      schema->AddLock(Ref<ILockInfo>(MakeRef<TSimpleLockInfo>(
          "Блокировка" + std::to_string(order), order, Ref<IList>(fields), Ref<IList>(operations),
          Ref<IInterface>(Ref<ILockController>(MakeRef<TFixedLock>(plain.Fired))))));
      order -= 10;
    }
    s.Schema = Ref<ILockSchema>(schema);
    return s;
  }();
  return setup;
}

// One pass of the rule over every field of every record; answers the number of editable cells.
long RulePass(TSetup& s) {
  long editable = 0;
  const Ref<ILayer> layer(s.Layer.get());
  // The record loop has to be the outer one, because s.Cache reads the current record. A fresh
  // visitor is made per cell, a million in each pass.
  for (s.Data->First(); !s.Data->Eof(); s.Data->Next())
    for (const std::string& name : s.Names)
      editable +=
          RunLockVisitor(s.Schema, layer, layer, true,
                         Ref<ILockVisitor>(MakeRef<TCanModifyFieldLockVisitor>(name, "")), s.Cache);
  return editable;
}

struct TPlainIndex {
  std::vector<std::unordered_map<std::string, int>> Fields;  // folded name -> action, per lock
};

// The baseline: the same decision written out over plain values and the same strings.
long PlainPass(TSetup& s, const TPlainIndex& index) {
  long editable = 0;
  const uint64_t stamp = s.Schema->GetStamp();
  const size_t count = s.Plain.size();
  for (s.Data->First(); !s.Data->Eof(); s.Data->Next()) {
    // The letters are a view, so the text is held in a named local while the fields of the record
    // are checked.
    const std::string text = s.Cache->AsString();
    const std::string_view letters = CachedLockLetters(text, stamp);
    for (const std::string& name : s.Names) {
      const std::string folded = Text::FoldCase(name);
      // A field that no fired lock decides on counts as not editable.
      bool allowed = false;
      for (size_t i = 0; i < count; ++i) {
        std::optional<int> action;
        auto found = index.Fields[i].find(folded);
        // A field entry with a decision beats the operation entries of the same lock; an entry of
        // kNoDecision falls through to them. Among matching operations the last one wins.
        if (found != index.Fields[i].end() && found->second != kNoDecision) {
          action = found->second;
        } else {
          for (const auto& [operation, opAction, path] : s.Plain[i].Operations)
            if ((operation == kAnyOperation || operation == kModifyFields) &&
                opAction != kNoDecision && LockPathMatches(path, ""))
              action = opAction;
        }
        // A lock is passed over if it has no say on this field, has no cached letter, or its
        // letter is not 'E'.
        if (!action || i >= letters.size() || letters[i] != 'E') continue;
        allowed = *action != kForbid;
        // The first deciding lock settles the field. Without the break, field 10, forbidden by the
        // fifth lock, would be allowed again by the eighth.
        break;
      }
      editable += allowed;
    }
  }
  return editable;
}

double ruleSeconds = 0, plainSeconds = 0;
int ruleRuns = 0, plainRuns = 0;
long ruleAnswer = -1, plainAnswer = -2;

void BM_LockRuleCachedChecks(benchmark::State& state) {
  TSetup& s = Setup();
  RulePass(s);  // fills every record's cache
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ruleAnswer = RulePass(s);
    ruleSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++ruleRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kFields);
}

void BM_PlainLoopOverTheSameStrings(benchmark::State& state) {
  TSetup& s = Setup();
  // The plain loop reads the cache but never writes it, so it needs this pass even when it is the
  // only benchmark run.
  RulePass(s);
  TPlainIndex index;
  for (const TPlainLock& lock : s.Plain) {
    // A map is added even for a lock without field entries, so that index positions match s.Plain.
    index.Fields.emplace_back();
    for (const auto& [name, action] : lock.Fields)
      index.Fields.back()[Text::FoldCase(name)] = action;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    plainAnswer = PlainPass(s, index);
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++plainRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kFields);
}

BENCHMARK(BM_LockRuleCachedChecks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainLoopOverTheSameStrings)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ruleRuns && plainRuns) {
    if (ruleAnswer != plainAnswer)
      std::printf("the rule and the loop disagree: %ld editable cells against %ld\n", ruleAnswer,
                  plainAnswer);
    // Mean time per run on each side, so unequal run counts would not distort the ratio.
    const double ratio = (ruleSeconds / ruleRuns) / (plainSeconds / plainRuns);
    std::printf(
        "cached edit checks, %d records x %d fields, 8 locks: lock rule / plain loop = %.2f "
        "(aim: at most 3.00)\n",
        kRecords, kFields, ratio);
  }
  return 0;
}
