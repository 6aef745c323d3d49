// Case-insensitive comparison and upper-casing on the hot paths (registry lookups, Locate):
// ours against the C library's ASCII-only routines over the same texts. Prints the ratio of our
// time to the baseline's for each pair.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "platform/core/Text.h"

namespace {

// Names as the registry and data sets compare them: equal ignoring case, and near misses.
std::vector<std::pair<std::string, std::string>> AsciiPairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  const char* names[] = {"LayerFieldTypes.FieldName",
                         "System.Layers",
                         "TQueryManager",
                         "DocumentConditions.ConditionConstructor",
                         "FacialAccCls",
                         "ID"};
  // Each name gives two pairs, twelve in all: "ID" is paired with "ID" and with "IX".
  for (const char* n : names) {
    std::string upper = n;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    pairs.emplace_back(n, upper);
    std::string miss = upper;
    // Only the last character differs and the length stays the same, so a length check cannot
    // settle the near miss and the comparison has to reach the end. No name here ends in X, which
    // would turn the miss into a match.
    miss.back() = 'X';
    pairs.emplace_back(n, miss);
  }
  return pairs;
}

void BM_SameText_Ascii(benchmark::State& state) {
  const auto pairs = AsciiPairs();
  for (auto _ : state)
    for (const auto& [a, b] : pairs) benchmark::DoNotOptimize(Text::SameText(a, b));
}
BENCHMARK(BM_SameText_Ascii);

void BM_Baseline_strcasecmp(benchmark::State& state) {
  const auto pairs = AsciiPairs();
  // The two texts of every pair are equally long, so the size test always passes and strcasecmp
  // always runs.
  for (auto _ : state)
    for (const auto& [a, b] : pairs)
      benchmark::DoNotOptimize(a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0);
}
BENCHMARK(BM_Baseline_strcasecmp);

void BM_UpperCase_Ascii(benchmark::State& state) {
  const auto pairs = AsciiPairs();
  // Each name is the first of two pairs and so is converted twice per iteration, here and in the
  // baseline alike.
  for (auto _ : state)
    for (const auto& p : pairs) benchmark::DoNotOptimize(Text::UpperCase(p.first));
}
BENCHMARK(BM_UpperCase_Ascii);

void BM_Baseline_toupper(benchmark::State& state) {
  const auto pairs = AsciiPairs();
  for (auto _ : state)
    for (const auto& p : pairs) {
      // The transform works in place and the pairs are const, so the copy is needed and counts in
      // the baseline's time.
      std::string s = p.first;
      std::transform(s.begin(), s.end(), s.begin(), ::toupper);
      benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Baseline_toupper);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the registered functions exactly. If a filter left either one out, find
  // fails and the line is not printed.
  auto ratio = [&](const char* ours, const char* baseline) {
    auto a = reporter.times.find(ours), b = reporter.times.find(baseline);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      std::printf("ratio %s / %s = %.2f\n", ours, baseline, a->second / b->second);
  };
  ratio("BM_SameText_Ascii", "BM_Baseline_strcasecmp");
  ratio("BM_UpperCase_Ascii", "BM_Baseline_toupper");
  benchmark::Shutdown();
  return 0;
}
