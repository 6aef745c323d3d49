// The lock rules of a configured interface's view as the grid asks them: whether each cell of
// 10,000 records x 20 columns is locked under 5 rules, with the per-record cache. The baseline is
// a hand-written loop that evaluates the same rules once per record (the same rule objects) and
// answers the record's cells from an array. Both evaluate the rules once per record; the cache adds
// a keyed look-up of the record and of the field per cell. Prints the ratio; the aim is within 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "interface-forms/hierarchical/LockObjects.h"

namespace {

constexpr int kRecords = 10000;
constexpr int kColumns = 20;

struct TSetup {
  Ref<TStaticSet> Caption;
  Ref<TStaticSet> View;
  std::vector<std::string> Names;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Caption = new TStaticSet();
    s.Caption->CreateField("ID", ftInteger);
    s.Caption->CreateField("STATE", ftString, 10);
    s.Caption->OpenEmpty();
    s.Caption->Append();
    s.Caption->FieldByName("ID")->SetAsInteger(1);
    s.Caption->FieldByName("STATE")->SetAsString("open");
    s.Caption->Post();
    s.View = new TStaticSet();
    s.View->CreateField("ID", ftInteger);
    s.Names.push_back("ID");
    for (int c = 1; c < kColumns; ++c) {
      s.Names.push_back("F" + std::to_string(c));
      s.View->CreateField(s.Names.back(), ftString, 10);
    }
    s.View->OpenEmpty();
    for (int r = 1; r <= kRecords; ++r) {
      s.View->Append();
      s.View->FieldByName("ID")->SetAsInteger(r);
      for (int c = 1; c < kColumns; ++c)
        if ((r + c) % 3 != 0) s.View->Fields(c)->SetAsString(std::to_string((r * c) % 5));
      s.View->Post();
    }
    return s;
  }();
  return setup;
}

//! The five rules: causes in the view and in the caption, with and without values.
std::vector<std::unique_ptr<TLockInfo>> Rules() {
  std::vector<std::unique_ptr<TLockInfo>> rules;
  auto add = [&](const char* path, const char* value, bool all, std::vector<std::string> fields) {
    rules.push_back(std::make_unique<TLockInfo>(1, path, value ? value : "", value != nullptr, all,
                                                false, false, false, false, false));
    rules.back()->FieldList() = std::move(fields);
  };
  add("F1", "1", true, {"F2", "F3"});
  add("F2", nullptr, false, {"F4", "F5", "F6"});
  add("Caption.STATE", "closed", true, {});
  add("F3", "4", false, {"F7", "F8", "F9", "F10"});
  add("Root.STATE", nullptr, false, {"F19"});
  return rules;
}

int64_t Cached() {
  TSetup& s = Setup();
  TLocksControl control(s.View, {s.Caption}, true);
  for (auto& rule : Rules()) control.Add(std::move(rule));
  int64_t locked = 0;
  for (s.View->First(); !s.View->Eof(); s.View->Next())
    for (const std::string& name : s.Names) locked += control.IsFieldLocked(name) ? 1 : 0;
  return locked;
}

int64_t HandWritten() {
  TSetup& s = Setup();
  std::vector<std::unique_ptr<TLockInfo>> rules = Rules();
  const std::vector<Ref<TStaticSet>> masters = {s.Caption};
  std::vector<char> cells(s.Names.size());
  int64_t locked = 0;
  for (s.View->First(); !s.View->Eof(); s.View->Next()) {
    for (auto& rule : rules) rule->Evaluate(*s.View, masters);
    for (size_t c = 0; c < s.Names.size(); ++c) {
      cells[c] = 0;
      for (auto& rule : rules)
        if (rule->LocksField(s.Names[c])) {
          cells[c] = 1;
          break;
        }
    }
    for (size_t c = 0; c < s.Names.size(); ++c) locked += cells[c];
  }
  return locked;
}

double Seconds(int64_t (*run)(), int64_t& result) {
  const auto start = std::chrono::steady_clock::now();
  result = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LockCache(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Cached());
}
void BM_LockHandWritten(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(HandWritten());
}
BENCHMARK(BM_LockCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockHandWritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The ratio of the best of five runs of each, in alternation.
  double cached = 1e9, baseline = 1e9;
  int64_t a = 0, b = 0;
  for (int i = 0; i < 5; ++i) {
    cached = std::min(cached, Seconds(&Cached, a));
    baseline = std::min(baseline, Seconds(&HandWritten, b));
  }
  if (a != b) {
    std::printf("lock cache: %lld locked cells, hand-written loop %lld\n",
                static_cast<long long>(a), static_cast<long long>(b));
    return 1;
  }
  std::printf("lock cache: %d records x %d columns, 5 rules, %lld locked cells\n", kRecords,
              kColumns, static_cast<long long>(a));
  std::printf("lock cache: cached %.2f ms, hand-written loop %.2f ms, ratio %.2f (aim 2)\n",
              cached * 1000, baseline * 1000, cached / baseline);
  return 0;
}
