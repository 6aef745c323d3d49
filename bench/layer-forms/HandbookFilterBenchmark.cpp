// Filter-as-you-type in the reference-book selection form over a 100,000-row classifier book:
// at every keystroke the form builds the filter condition of the typed value and filters the
// book's data set by it. Two typings, each against a hand-written predicate pass over the same
// rows that finds the same records in the same run:
//   - an integer classifier code (mask 00.00.000) typed group by group: a range filter;
//   - a part of a name typed letter by letter: containment in either letter case.
// The number of records each keystroke keeps is compared with the baseline's before the clock
// runs, so both sides do the same work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "layer-forms/ui/LayerHandbookForm.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

constexpr int kRows = 100000;
constexpr const char* kMask = "00.00.000";
// The code as the edit shows it while typed: blanks are positions not typed yet.
const std::vector<std::string> kCodeKeys = {"0 .  .   ", "01.  .   ", "01.0 .   ", "01.02.   ",
                                            "01.02.0  ", "01.02.00 ", "01.02.003"};
const std::vector<std::string> kNameKeys = {"ш", "шк", "шко", "школ", "школа", "школа 1"};
const char* const kWords[] = {"Школа", "Библиотека", "Больница", "Дорога", "Театр"};

Ref<TStaticSet>& Book() {
  static Ref<TStaticSet> set = [] {
    auto made = MakeRef<TStaticSet>();
    made->CreateField("Code", ftInteger);
    made->CreateField("Name", ftString, 60);
    made->Open();
    const TRelation& rel = made->Relation();
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = made->AppendRecordRaw();
      // 10 sections of 100 subsections of 100 items: codes 01.00.000 to 10.99.099.
      const int64_t code = (i / 10000 + 1) * 100000 + (i / 100 % 100) * 1000 + i % 100;
      rel.GetSector(0)->SetBufInteger(r, code);
      rel.GetSector(1)->SetBufString(r, std::string(kWords[i % 5]) + " " + std::to_string(i));
    }
    made->EndAppendRaw();
    return made;
  }();
  return set;
}

//! What the form does at a keystroke: the condition of the value, the data set filtered by it.
int FormKeystroke(TStaticSet& set, const std::string& field, int type, const std::string& mask,
                  const std::string& value) {
  set.SetFilter(TfLayerHandbookForm::FilterCondition(field, type, mask, value));
  set.SetFiltered(true);
  return set.RecordCount();
}

//! The typed code's bounds by hand: open positions are 0 in the low and 9 in the high code.
void CodeBounds(const std::string& typed, int64_t& low, int64_t& high) {
  low = high = 0;
  for (char c : typed) {
    if (c == '.') continue;
    const bool digit = c >= '0' && c <= '9';
    low = low * 10 + (digit ? c - '0' : 0);
    high = high * 10 + (digit ? c - '0' : 9);
  }
}

int BaselineCode(TStaticSet& set, const std::string& typed) {
  int64_t low = 0, high = 0;
  CodeBounds(typed, low, high);
  const TSector* code = set.Relation().GetSector(0);
  int kept = 0;
  for (TRecordBuffer r : set.Relation().Records()) {
    const int64_t v = code->GetBufInteger(r) % 10000000;
    kept += v >= low && v <= high ? 1 : 0;
  }
  return kept;
}

int BaselineName(TStaticSet& set, const std::string& typed) {
  const std::string wanted = Text::UpperCase(typed);
  const TSector* name = set.Relation().GetSector(1);
  int kept = 0;
  for (TRecordBuffer r : set.Relation().Records())
    kept += Text::UpperCase(name->GetBufString(r)).find(wanted) != std::string::npos ? 1 : 0;
  return kept;
}

void BM_Form_CodeTyped(benchmark::State& state) {
  TStaticSet& set = *Book();
  for (auto _ : state)
    for (const std::string& key : kCodeKeys)
      benchmark::DoNotOptimize(FormKeystroke(set, "Code", 6, kMask, key));
  set.SetFiltered(false);
}
BENCHMARK(BM_Form_CodeTyped)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Baseline_CodePredicate(benchmark::State& state) {
  TStaticSet& set = *Book();
  for (auto _ : state)
    for (const std::string& key : kCodeKeys) benchmark::DoNotOptimize(BaselineCode(set, key));
}
BENCHMARK(BM_Baseline_CodePredicate)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Form_NameTyped(benchmark::State& state) {
  TStaticSet& set = *Book();
  for (auto _ : state)
    for (const std::string& key : kNameKeys)
      benchmark::DoNotOptimize(FormKeystroke(set, "Name", 3, "", key));
  set.SetFiltered(false);
}
BENCHMARK(BM_Form_NameTyped)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Baseline_NamePredicate(benchmark::State& state) {
  TStaticSet& set = *Book();
  for (auto _ : state)
    for (const std::string& key : kNameKeys) benchmark::DoNotOptimize(BaselineName(set, key));
}
BENCHMARK(BM_Baseline_NamePredicate)->Unit(benchmark::kMillisecond)->Iterations(5);

//! The ratio of the wall times, then of the processor times (on a shared machine the wall time
//! of a short run also counts the waits for a processor).
void Ratio(const TRatioReporter& r, const char* a, const char* b, const char* aim) {
  auto x = r.times.find(a), y = r.times.find(b);
  auto cx = r.cpuTimes.find(a), cy = r.cpuTimes.find(b);
  if (x != r.times.end() && y != r.times.end() && y->second > 0 && cx != r.cpuTimes.end() &&
      cy != r.cpuTimes.end() && cy->second > 0)
    std::printf("ratio %s / %s = %.2f (%s); in processor time %.2f\n", a, b, x->second / y->second,
                aim, cx->second / cy->second);
}

//! Both sides keep the same records at every keystroke.
bool SameCounts() {
  TStaticSet& set = *Book();
  bool same = true;
  for (const std::string& key : kCodeKeys) {
    const int form = FormKeystroke(set, "Code", 6, kMask, key), hand = BaselineCode(set, key);
    if (form != hand) std::printf("code \"%s\": form %d, by hand %d\n", key.c_str(), form, hand);
    same = same && form == hand;
  }
  for (const std::string& key : kNameKeys) {
    const int form = FormKeystroke(set, "Name", 3, "", key), hand = BaselineName(set, key);
    if (form != hand) std::printf("name \"%s\": form %d, by hand %d\n", key.c_str(), form, hand);
    same = same && form == hand;
  }
  set.SetFiltered(false);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!SameCounts()) return EXIT_FAILURE;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Ratio(reporter, "BM_Form_CodeTyped/iterations:5", "BM_Baseline_CodePredicate/iterations:5",
        "aim: within 3");
  Ratio(reporter, "BM_Form_NameTyped/iterations:5", "BM_Baseline_NamePredicate/iterations:5",
        "aim: within 3");
  benchmark::Shutdown();
  return 0;
}
