// The in-memory data set against hand-written baselines, on 1,000,000 rows of 10 columns:
//   append     raw appends into the set    vs  push_back of plain structs
//   FindKey    key search on an index      vs  std::map lookup of the same keys
//   filter     a filter text switched on   vs  a hand-written predicate loop over the same rows
// Each pair prints the ratio of our time to the baseline's, and the set's memory per row
// against the raw bytes of the column values.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset/StaticSet.h"

namespace {

// The two filter benchmarks compare their hits with a literal 100000 that follows from this row
// count, so a change here must be carried into both checks.
constexpr int kRows = 1000000;
constexpr int kLookups = 100000;

std::string NameOf(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "Row-%07d", i);
  return b;
}
std::string TagOf(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "t%d", i % 5);
  return b;
}
std::string NoteOf(int i) {
  return "Запись " + std::to_string(i);
}

// Adds the blocks malloc maps separately to those in its arenas; without the second term a large
// vector or buffer would be missed by the memory figures.
size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The order of these calls is a contract with Fill, which addresses the columns by position 0 to
// 9. A field inserted in the middle would shift its writes onto the wrong columns.
Ref<TStaticSet> MakeSet() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Qty", ftInteger);
  set->CreateField("Kind", ftSmallint);
  set->CreateField("Code", ftLargeint);
  set->CreateField("Price", ftFloat);
  set->CreateField("Weight", ftFloat);
  set->CreateField("Created", ftDateTime);
  set->CreateField("Name", ftString, 40);
  set->CreateField("Tag", ftString, 10);
  set->CreateField("Note", ftString, 60);
  set->Open();
  return set;
}

// Appends rows with ID taken from `ids` (load order = the order of ids).
void Fill(TStaticSet& set, const std::vector<int>& ids) {
  TRelation& rel = set.Relation();
  TSector* s[10];
  // Columns are looked up once, before the row loop, so the timed append doesn't pay for a lookup
  // per value.
  for (int c = 0; c < 10; ++c) s[c] = rel.GetSector(c);
  for (int id : ids) {
    TRecordBuffer r = set.AppendRecordRaw();
    s[0]->SetBufInteger(r, id);
    s[1]->SetBufInteger(r, id % 1000);
    s[2]->SetBufInteger(r, id % 7);
    // Widened before multiplying: the largest id gives 999,999,000, which still fits an int, but
    // ids above 2,147,483 would overflow one.
    s[3]->SetBufInteger(r, int64_t(id) * 1000);
    s[4]->SetBufFloat(r, id * 0.01);
    s[5]->SetBufFloat(r, id * 0.5);
    s[6]->SetBufFloat(r, 45000 + id % 3000);
    s[7]->SetBufString(r, NameOf(id));
    s[8]->SetBufString(r, TagOf(id));
    s[9]->SetBufString(r, NoteOf(id));
  }
  // Called once after the last row and still inside the timed append, so its cost counts towards
  // our side.
  set.EndAppendRaw();
}

// Bytes of the values themselves: 4-byte integers, 8-byte big integers, doubles and dates, the
// bytes of each text.
double RawBytesPerRow(const std::vector<int>& ids) {
  // The fixed part is 44 bytes. Row 0 adds 11 for "Row-0000000", 2 for "t0" and 14 for its note in
  // UTF-8, 71 in total. `ids` must not be empty, since the sum is divided by its size.
  double total = 0;
  for (int id : ids)
    total += 4 + 4 + 4 + 8 + 8 + 8 + 8 + NameOf(id).size() + TagOf(id).size() + NoteOf(id).size();
  return total / ids.size();
}

std::vector<int> SequentialIds() {
  std::vector<int> ids(kRows);
  for (int i = 0; i < kRows; ++i) ids[i] = i;
  return ids;
}

// The fixed seed gives both FindKey benchmarks the same load order, and the shuffle keeps ID order
// from coinciding with row order.
std::vector<int> ShuffledIds() {
  std::vector<int> ids = SequentialIds();
  std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
  return ids;
}

struct Timing {
  double Seconds = 0;
  long Runs = 0;
  double PerRun() const { return Runs ? Seconds / Runs : 0; }
};

// Filled by the benchmark functions and read by main once they have all run. Times add up over
// iterations, while the memory figures keep the last iteration's value.
Timing appendOurs, appendBase, findOurs, findBase, filterOurs, filterBase;
double memoryPerRow = 0, rawPerRow = 0, baseMemoryPerRow = 0;

// Keeps its own clock beside the library's, so the printed ratios cover just the callable, even
// where a loop body also builds or frees a set.
template <class F>
void Timed(Timing& t, F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  t.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++t.Runs;
}

// --- Append
// ----------------------------------------------------------------------------------------

void BM_AppendDataSet(benchmark::State& state) {
  std::vector<int> ids = SequentialIds();
  for (auto _ : state) {
    // Taken before the set exists, so its fixed overhead is counted too. The previous iteration's
    // set has already been released at the end of its scope.
    size_t before = HeapInUse();
    Ref<TStaticSet> set = MakeSet();
    Timed(appendOurs, [&] { Fill(*set, ids); });
    memoryPerRow = double(HeapInUse() - before) / kRows;
    rawPerRow = RawBytesPerRow(ids);
    benchmark::DoNotOptimize(set->RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Built by aggregate initialization, so the member order must match the value list in
// BM_AppendPlainRows.
struct PlainRow {
  int32_t Id, Qty, Kind;
  int64_t Code;
  double Price, Weight, Created;
  std::string Name, Tag, Note;
};

void BM_AppendPlainRows(benchmark::State& state) {
  std::vector<int> ids = SequentialIds();
  for (auto _ : state) {
    size_t before = HeapInUse();
    // Nothing is reserved: the time includes the vector's regrowth, and the memory per row
    // includes its spare capacity.
    std::vector<PlainRow> rows;
    Timed(appendBase, [&] {
      for (int id : ids)
        rows.push_back(PlainRow{id, id % 1000, id % 7, int64_t(id) * 1000, id * 0.01, id * 0.5,
                                double(45000 + id % 3000), NameOf(id), TagOf(id), NoteOf(id)});
    });
    baseMemoryPerRow = double(HeapInUse() - before) / kRows;
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// --- FindKey
// ---------------------------------------------------------------------------------------

std::vector<int> LookupKeys() {
  std::vector<int> keys(kLookups);
  std::mt19937 rng(7);
  // Both bounds are inclusive, so each key is an existing ID and a failed search can only mean an
  // error, hence the aborts. Keys may repeat; the fixed seed gives both searches the same list.
  std::uniform_int_distribution<int> d(0, kRows - 1);
  for (int& k : keys) k = d(rng);
  return keys;
}

void BM_FindKeyDataSet(benchmark::State& state) {
  Ref<TStaticSet> set = MakeSet();
  Fill(*set, ShuffledIds());
  set->SetIndexFieldNames("ID");
  std::vector<int> keys = LookupKeys();
  TSector* qty = set->Relation().SectorByName("Qty");
  for (auto _ : state) {
    int64_t sum = 0;
    Timed(findOurs, [&] {
      for (int k : keys) {
        if (!set->FindKey({k})) std::abort();
        // Reads through the current record, so it relies on FindKey having moved the set to the
        // match. The sum also keeps the search result in use.
        sum += qty->RawInt(set->CurrentRecord());
      }
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_FindKeyStdMap(benchmark::State& state) {
  // The same rows, keyed by ID in a std::map.
  Ref<TStaticSet> set = MakeSet();
  Fill(*set, ShuffledIds());
  // Maps to record handles in the set's own buffers, not to copies, so the set must outlive the
  // map. Both sides then read Qty the same way and differ in the search alone.
  std::map<int, TRecordBuffer> index;
  TSector* id = set->Relation().SectorByName("ID");
  TSector* qty = set->Relation().SectorByName("Qty");
  for (TRecordBuffer r : set->Relation().Records()) index.emplace(int(id->RawInt(r)), r);
  std::vector<int> keys = LookupKeys();
  for (auto _ : state) {
    int64_t sum = 0;
    Timed(findBase, [&] {
      for (int k : keys) {
        auto it = index.find(k);
        if (it == index.end()) std::abort();
        sum += qty->RawInt(it->second);
      }
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

// --- Filter
// ----------------------------------------------------------------------------------------

const char* const kFilter = "(Qty >= 500) and (Tag = 't1')";

void BM_FilterDataSet(benchmark::State& state) {
  Ref<TStaticSet> set = MakeSet();
  Fill(*set, SequentialIds());
  // Set before the loop, so only switching the filter on is timed, not handing over its text.
  set->SetFilter(kFilter);
  for (auto _ : state) {
    Timed(filterOurs, [&] { set->SetFiltered(true); });
    // Qty is id % 1000 and the tag is 't' plus id % 5. In each thousand the matches are 501, 506,
    // ... 996, which is 100 rows, so 1,000 blocks give 100,000.
    if (set->RecordCount() != 100000) std::abort();
    state.PauseTiming();
    // The filter has to be off again before the next iteration, or switching it on would start
    // from an already filtered set. The pause affects the library's clock only; Timed has already
    // stopped.
    set->SetFiltered(false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FilterHandWritten(benchmark::State& state) {
  Ref<TStaticSet> set = MakeSet();
  Fill(*set, SequentialIds());
  TSector* qty = set->Relation().SectorByName("Qty");
  TSector* tag = set->Relation().SectorByName("Tag");
  for (auto _ : state) {
    std::vector<TRecordBuffer> selected;
    // The null test mirrors a general predicate; Fill writes Qty in every row, so it rejects none
    // here. Growth of `selected` is part of the measured time.
    Timed(filterBase, [&] {
      for (TRecordBuffer r : set->Relation().Records())
        if (!qty->BufIsNull(r) && qty->RawInt(r) >= 500 && tag->GetBufText(r) == "t1")
          selected.push_back(r);
    });
    if (selected.size() != 100000) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Iteration counts are fixed instead of being chosen by the library. A pair's counts could differ
// without skewing its ratio, as Report compares averages per run.
BENCHMARK(BM_AppendDataSet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendPlainRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindKeyDataSet)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FindKeyStdMap)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FilterDataSet)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FilterHandWritten)->Unit(benchmark::kMillisecond)->Iterations(10);

// `base` must have at least one run, otherwise its average is 0 and the ratio divides by it. With
// 30 ms against 20 ms it prints 1.50; `aim` is only printed, not compared.
void Report(const char* what, const Timing& ours, const Timing& base, const char* aim) {
  double ratio = ours.PerRun() / base.PerRun();
  std::printf("%-8s ours %9.3f ms  baseline %9.3f ms  ratio %.2f (%s)\n", what, ours.PerRun() * 1e3,
              base.PerRun() * 1e3, ratio, aim);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  // A benchmark filter on the command line can leave out either half of a pair, and then that
  // ratio is skipped. The exit code stays 0 whatever the ratios are.
  if (appendOurs.Runs && appendBase.Runs) Report("append", appendOurs, appendBase, "no aim");
  if (findOurs.Runs && findBase.Runs) Report("FindKey", findOurs, findBase, "aim <= 2");
  if (filterOurs.Runs && filterBase.Runs) Report("filter", filterOurs, filterBase, "aim <= 3");
  if (appendOurs.Runs)
    std::printf(
        "memory   %.1f bytes per row, raw column bytes %.1f, ratio %.2f (aim <= 2); plain "
        "structs %.1f bytes per row\n",
        memoryPerRow, rawPerRow, memoryPerRow / rawPerRow, baseMemoryPerRow);
  return 0;
}
