// Positional codes of a classifier of 20,000 records (20 roots, ten children a node, five
// levels) in an in-memory data set: the generator the system registers (ordinals in classifier
// order, level by level, codes padded to the full depth) against a hand-written tree walk over
// the same rows (children lists by parent, sorted by code, walked from the roots). Both must give
// the same codes. Prints the ratio of our time to the baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "layer-controllers/GenPositionKey.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace {

// Builds the same shuffled classifier for two benchmarks, has each fill in the positional codes
// its own way, and then compares the results. Each iteration makes a new data set, runs one side
// under Timed, and reads the codes back into a global vector indexed by ID. These globals and the
// two timers carry the results to main, which checks the codes before it prints the ratio. The
// timers keep their own clock, separate from the library's reported times.
constexpr int kNodes = 20000;
constexpr int kRoots = 20;

struct TTimer {
  double Seconds = 0;
  int Runs = 0;
  double PerRun() const { return Runs ? Seconds / Runs : 0; }
};
TTimer ours, base;
// Overwritten on each iteration, so main compares the codes of each side's last run.
std::vector<std::string> oursCodes, baseCodes;

template <class F>
void Timed(TTimer& t, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  t.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++t.Runs;
}

std::string Code(int i) {
  // The offset keeps every number at six digits (k100001 to k120000), so sorting the codes as text
  // gives the same order as sorting by node number.
  return "k" + std::to_string(100000 + i);
}

//! A fresh classifier: node i's parent is node (i - 1) / 10 past the roots.
Ref<TStaticSet> MakeWork() {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("ID", ftInteger);
  data->CreateField("Код", ftString, 20);
  data->CreateField("ParentRef", ftString, 20);
  data->CreateField("__poskey__", ftString, 64);
  data->Open();
  // Rows in a shuffled order, so that the classifier order is the generator's own work.
  std::vector<int> order(kNodes);
  for (int i = 0; i < kNodes; ++i) order[i] = i + 1;
  // The swap index is computed, not random, and lies within 0..i, so both sides get the same row
  // order on every run.
  for (int i = kNodes - 1; i > 0; --i) std::swap(order[i], order[(i * 7919) % (i + 1)]);
  for (int i : order) {
    data->Append();
    data->FieldByName("ID")->SetValue(Variant(i));
    data->FieldByName("Код")->SetAsString(Code(i));
    // Roots leave ParentRef unset, which the walk reads as clear. Node 21 gets parent 20 / 10 = 2.
    if (i > kRoots) data->FieldByName("ParentRef")->SetAsString(Code((i - 1) / 10));
    data->Post();
  }
  return data;
}

//! The codes by ID.
std::vector<std::string> Codes(TStaticSet& data) {
  // IDs start at 1, so slot 0 stays empty. Indexing by ID makes the result independent of row
  // order.
  std::vector<std::string> codes(kNodes + 1);
  TField* id = data.FieldByName("ID");
  TField* code = data.FieldByName("__poskey__");
  for (int i = 0; i < data.RecordCount(); ++i) {
    TRecordBuffer r = data.VisibleRecord(i);
    codes[id->Sector()->GetBufVariant(r).AsInteger()] = VarToStr(code->Sector()->GetBufVariant(r));
  }
  return codes;
}

void BM_Generator(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> work = MakeWork();
    state.ResumeTiming();
    Timed(ours, [&] { Upositionkey::GenerateCodes(*work, "__poskey__", "ParentRef", "Код"); });
    state.PauseTiming();
    oursCodes = Codes(*work);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_HandWrittenWalk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> work = MakeWork();
    state.ResumeTiming();
    Timed(base, [&] {
      TStaticSet& data = *work;
      const TSector* cls = data.FieldByName("Код")->Sector();
      const TSector* ref = data.FieldByName("ParentRef")->Sector();
      const TSector* out = data.FieldByName("__poskey__")->Sector();
      const int count = data.RecordCount();
      std::vector<TRecordBuffer> rows(count);
      std::vector<std::string> keys(count);
      for (int i = 0; i < count; ++i) {
        rows[i] = data.VisibleRecord(i);
        keys[i] = VarToStr(cls->GetBufVariant(rows[i]));
      }
      std::vector<int> order(count);
      for (int i = 0; i < count; ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
      std::unordered_map<std::string, std::vector<int>> children;
      std::vector<int> roots;
      // Going through the rows in key order leaves the roots and each children list already
      // sorted.
      for (int i : order) {
        const Variant parent = ref->GetBufVariant(rows[i]);
        if (parent.IsClear())
          roots.push_back(i);
        else
          children[VarToStr(parent)].push_back(i);
      }
      // Counts the decimal digits of the row count, so any sibling ordinal fits: 20000 gives 5.
      int width = 1;
      for (int n = count; n >= 10; n /= 10) ++width;
      auto padded = [&](int ordinal) {
        std::string text = std::to_string(ordinal);
        return std::string(width - std::min<int>(width, text.size()), '0') + text;
      };
      std::vector<std::string> codes(count);
      int levels = 0;
      std::function<void(int, const std::string&, int)> walk =
          [&](int node, const std::string& code, int level) {
            codes[node] = code;
            levels = std::max(levels, level);
            auto it = children.find(keys[node]);
            if (it == children.end()) return;
            // Ordinals restart at 1 under each parent, so a block of zeros never stands for a real
            // node. Node 21, first child of root 2, gets 0000200001.
            int ordinal = 0;
            for (int child : it->second) walk(child, code + padded(++ordinal), level + 1);
          };
      int ordinal = 0;
      for (int root : roots) walk(root, padded(++ordinal), 1);
      // One block more than the deepest level: 4 levels of width 5 give 25 characters, within the
      // field's 64. Code lengths are multiples of the width, so the padding ends exactly there.
      const size_t full = static_cast<size_t>(width) * (levels + 1);
      for (int i = 0; i < count; ++i) {
        std::string text = codes[i];
        while (text.size() < full) text.append(width, '0');
        out->SetBufVariant(rows[i], Variant(text));
      }
    });
    state.PauseTiming();
    baseCodes = Codes(*work);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

BENCHMARK(BM_Generator)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // If a filter leaves out one side, there is nothing to compare and the program exits with 0.
  if (ours.Runs && base.Runs) {
    if (oursCodes != baseCodes) {
      std::printf("The generator's codes differ from the tree walk's\n");
      return 1;
    }
    std::printf("\nPositional codes ours %9.3f ms  baseline %9.3f ms  ratio %.2f (aim <= 3)\n",
                ours.PerRun() * 1e3, base.PerRun() * 1e3, ours.PerRun() / base.PerRun());
  }
  return 0;
}
