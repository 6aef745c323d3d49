// Grouping and tree building over large in-memory sets, each against a hand-written loop that
// gives the same result in the same run:
//   - the groups of 100,000 rows by 2 columns with 6 totals, against a hash group-by of the same
//     totals over the record layout;
//   - one edit and post of a row of a grouped grid (its top group re-totalled), against the full
//     build;
//   - the classifier tree of 50,000 codes, against a loop that pads, orders, adds the root, works
//     out the same tree values and picks the visible rows;
//   - the ID/ParentID tree of 20,000 rows, against a loop over a parent index doing the same.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-forms/TreeMaker.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"

namespace {

// Divisible by 50, so each G1 value gets exactly 2,000 rows.
constexpr int kRows = 100000;
// Sizes the S fields, the footer columns and the totals array of the baseline alike, so both sides
// total the same number of columns.
constexpr int kSums = 6;

// The set, grid and grouping manager shared by the grouping benchmarks. Grid is a plain pointer
// that main deletes itself, because the static holder outlives the QApplication and a widget must
// not.
struct TGroupedSet {
  Ref<TStaticSet> Set;
  TCoolGrid* Grid = nullptr;
  Ref<TGroupHelperEx> Manager;
};

// Builds the fixture on the first call and hands back the same one afterwards, so what one
// benchmark does to the set or its groups is there for the next. The first call needs a living
// QApplication, as it creates a grid.
TGroupedSet& Grouped() {
  static TGroupedSet g = [] {
    TGroupedSet made;
    made.Set = MakeRef<TStaticSet>();
    made.Set->CreateField("G1", ftString, 10);
    made.Set->CreateField("G2", ftString, 10);
    for (int s = 0; s < kSums; ++s) made.Set->CreateField("S" + std::to_string(s), ftFloat);
    made.Set->Open();
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = made.Set->AppendRecordRaw();
      const TRelation& rel = made.Set->Relation();
      // Sectors are addressed by the order of the CreateField calls: 0 and 1 are G1 and G2, the
      // sums start at 2. Since 50 and 7 share no factor, the two keys form 350 distinct pairs of
      // 285 or 286 rows each.
      rel.GetSector(0)->SetBufString(r, "A" + std::to_string(i % 50));
      rel.GetSector(1)->SetBufString(r, "B" + std::to_string(i % 7));
      for (int s = 0; s < kSums; ++s) rel.GetSector(2 + s)->SetBufFloat(r, (i % 100) + s * 0.25);
    }
    made.Set->EndAppendRaw();
    auto columns = MakeRef<TGridColumns>(made.Set);
    for (const char* name : {"G1", "G2"}) columns->Add().SetFieldName(name);
    for (int s = 0; s < kSums; ++s) {
      TGridColumn& c = columns->Add();
      c.SetFieldName("S" + std::to_string(s));
      // One average and five sums make up the six totals.
      c.SetFooterKind(s == 0 ? TGridFooterKind::Avg : TGridFooterKind::Sum);
    }
    made.Grid = new TCoolGrid();
    made.Grid->SetDataSet(made.Set);
    made.Grid->SetColumns(columns);
    made.Manager = Uautogroup::CreateGroupingManager(made.Grid->Face());
    made.Manager->SetGroupingColumns("G1,G2");
    return made;
  }();
  return g;
}

void BM_Grouping_BuildGroups(benchmark::State& state) {
  TGroupedSet& g = Grouped();
  ICoolGrid& face = *g.Grid->Face();
  for (auto _ : state) {
    // The groups of the previous pass are taken out first, so each pass builds from ungrouped
    // rows. The removal is inside the measured time.
    g.Manager->Engine().RemoveGroupRows(face);
    g.Manager->Engine().BuildGroups(face, true);
  }
}
BENCHMARK(BM_Grouping_BuildGroups)->Unit(benchmark::kMillisecond)->Iterations(5);

// Fills both grouping levels in one pass: outer is keyed by G1 (50 entries), inner by the pair
// (350 entries). The maps are created anew in each iteration, so their growth is timed too.
void BM_Baseline_HashGroupBy(benchmark::State& state) {
  TGroupedSet& g = Grouped();
  const TRelation& rel = g.Set->Relation();
  const TSector* data = rel.FindSector(Uautogroup::kGroupDataField);
  struct TTotals {
    // Kept beside the sums because the average of S0 needs the number of rows.
    int Count = 0;
    double Sums[kSums] = {};
  };
  for (auto _ : state) {
    std::unordered_map<std::string, TTotals> outer, inner;
    for (TRecordBuffer r : rel.Records()) {
      // The set is the one the grid groups, so it can hold rows that are not source records.
      // Counting those marked as fictive would distort the totals.
      if (Ucooltree::FictiveNode(static_cast<int32_t>(data->GetBufInteger(r)))) continue;
      const std::string a = rel.GetSector(0)->GetBufString(r);
      TTotals& o = outer[a];
      // The separator keeps pairs apart that would otherwise join into the same text: "A1" with
      // "1B" and "A11" with "B" would both give "A11B".
      TTotals& i = inner[a + "\x1f" + rel.GetSector(1)->GetBufString(r)];
      ++o.Count;
      ++i.Count;
      for (int s = 0; s < kSums; ++s) {
        const double v = rel.GetSector(2 + s)->GetBufFloat(r);
        o.Sums[s] += v;
        i.Sums[s] += v;
      }
    }
    // Gives the maps a visible use, so the optimizer cannot drop the work that filled them.
    benchmark::DoNotOptimize(outer.size() + inner.size());
  }
}
BENCHMARK(BM_Baseline_HashGroupBy)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Grouping_EditAndPost(benchmark::State& state) {
  TGroupedSet& g = Grouped();
  TStaticSet& set = *g.Set;
  // Done before the loop, so the expansion is not part of the measured time.
  g.Manager->Engine().ExpandAll(*g.Grid->Face());
  // A row of the last group.
  set.Last();
  // Makes every post write a different value (1, 2, 3 and so on), so no edit after the first
  // repeats the value already stored.
  int n = 0;
  for (auto _ : state) {
    set.Edit();
    set.FieldByName("S1")->SetAsFloat(++n);
    set.Post();
  }
}
BENCHMARK(BM_Grouping_EditAndPost)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- Trees ------------------------------------------------------------------------------------

constexpr int kCodes = 50000;

// Makes the codes in ascending order and without the all-zero root. Each value of a gives 1 + 50 ×
// 101 = 5,051 rows; ten of them would be 50,510, so the limit cuts the last section short at code
// 1045095.
Ref<TStaticSet> Codes() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftString, 7);
  set->CreateField("Name", ftString, 20);
  set->CreateField("_Tree", ftInteger);
  set->Open();
  // Levels of 2, 2 and 3 characters: 10 × 50 × 100 leaves, no parent missing below the root.
  for (int a = 1; a <= 10; ++a)
    for (int b = 0; b <= 50; ++b)
      for (int c = 0; c <= 100 && set->Relation().RecordCount() < kCodes; ++c) {
        // With b at 0 only the section's own row is made, such as 0100000; rows like 0100001 would
        // have no second-level parent.
        if (b == 0 && c > 0) break;
        char code[16];
        std::snprintf(code, sizeof code, "%02d%02d%03d", a, b, c);
        TRecordBuffer r = set->AppendRecordRaw();
        set->Relation().GetSector(0)->SetBufString(r, code);
      }
  set->EndAppendRaw();
  set->SetIndexFieldNames("ID");
  return set;
}

void BM_Tree_MakeTree(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Made afresh for each pass, outside the timing, because building the tree writes into the
    // set.
    Ref<TStaticSet> set = Codes();
    state.ResumeTiming();
    // The mask's groups of 2, 2 and 3 digits match the seven-character codes; the baseline has the
    // same split in its tails.
    TTreeMaker maker(nullptr, "00.00.000", set->FieldByName("_Tree"));
    maker.MakeTree(true);
  }
}
BENCHMARK(BM_Tree_MakeTree)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same work as the maker: codes padded to the mask's length, the rows in code order, the
// missing root row added, the tree values, and the visible rows picked out (the set's view).
void BM_Baseline_TreeLoop(benchmark::State& state) {
  // Characters that follow the prefix of each level: level 1 fixes 2 of the 7 and leaves 5, level
  // 2 leaves 3, level 3 none. The entry for the root is not used as a prefix length.
  const int tails[] = {0, 5, 3, 0};
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> set = Codes();
    state.ResumeTiming();
    const TSector* code = set->Relation().GetSector(0);
    const TSector* tree = set->Relation().GetSector(2);
    // A copy, since the rows are sorted and the root is inserted at the front here without
    // disturbing the relation's own order.
    std::vector<TRecordBuffer> records = set->Relation().Records();
    for (TRecordBuffer r : records) {
      const std::string c = code->GetBufString(r);
      // Padding on the left makes all codes equally long, so that comparing them as text gives
      // their numeric order: "12" becomes "0000012".
      if (c.size() < 7) code->SetBufString(r, std::string(7 - c.size(), '0') + c);
    }
    auto byCode = [&](TRecordBuffer a, TRecordBuffer b) {
      return code->GetBufText(a) < code->GetBufText(b);
    };
    // Codes() already delivers ascending codes, so normally only the linear check is paid for.
    if (!std::is_sorted(records.begin(), records.end(), byCode))
      std::stable_sort(records.begin(), records.end(), byCode);
    // Looking at the first row is enough: after ordering, nothing can stand before the all-zero
    // code.
    if (code->GetBufText(records.front()) != "0000000") {
      TRecordBuffer root = set->AppendRecordRaw();
      code->SetBufString(root, "0000000");
      records.insert(records.begin(), root);
    }
    // Finds the level from the trailing zeros, taking the shallowest level whose tail is all
    // zeros: 0100000 has 5 and is level 1, 0102000 has 3 and is level 2, 0102100 has only 2 and is
    // level 3.
    auto level = [&](const std::string& c) {
      size_t zeros = 0;
      while (zeros < c.size() && c[c.size() - 1 - zeros] == '0') ++zeros;
      // Must come before the loop, where seven zeros would also satisfy level 1.
      if (zeros == c.size()) return 0;
      for (int k = 1; k <= 3; ++k)
        if (static_cast<size_t>(tails[k]) <= zeros) return k;
      return 3;
    };
    // These starting values make the last row a leaf, as its level is never below 0.
    std::string next(7, '0');
    int nextLevel = 0;
    // Walks backwards so that the following row's code and level are known. In code order a row's
    // first child comes directly after it, so one neighbour decides whether the row is a leaf.
    for (size_t i = records.size(); i-- > 0;) {
      const std::string c = code->GetBufString(records[i]);
      const int l = level(c);
      // A row has children only if the next row is deeper and begins with the same prefix. The
      // root skips the prefix test, since any deeper row after it belongs to it.
      const bool leaf =
          l >= nextLevel || (l > 0 && next.compare(0, 7 - tails[l], c, 0, 7 - tails[l]) != 0);
      // Thousands hold the level, hundreds the kind (3 leaf, 1 parent, 2 root with children), and
      // the last digit is 1 for the rows shown at first. So the root gets 201, 0100000 gets 1101,
      // 0101000 gets 2100 and 0101001 gets 3300.
      tree->SetBufInteger(records[i], (leaf    ? 3
                                       : l > 0 ? 1
                                               : 2) *
                                              100 +
                                          l * 1000 + (l < 2 ? 1 : 0));
      next = c;
      nextLevel = l;
    }
    // Only the root and the ten sections end in a non-zero digit, so 11 rows are picked.
    std::vector<TRecordBuffer> visible;
    for (TRecordBuffer r : records)
      if (tree->GetBufInteger(r) % 10 != 0) visible.push_back(r);
    benchmark::DoNotOptimize(visible.data());
  }
}
BENCHMARK(BM_Baseline_TreeLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kIdRows = 20000;

// Builds a binary tree: row i hangs under row i / 2, so 2 and 3 are under 1. Row 1 gets no parent,
// and every parent is appended before its children, which the baseline's single downward pass
// relies on.
Ref<TStaticSet> IdRows() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID_", ftInteger);
  set->CreateField("ParentID", ftInteger);
  set->CreateField("_Tree", ftInteger);
  set->Open();
  for (int i = 1; i <= kIdRows; ++i) {
    TRecordBuffer r = set->AppendRecordRaw();
    set->Relation().GetSector(0)->SetBufInteger(r, i);
    if (i > 1) set->Relation().GetSector(1)->SetBufInteger(r, i / 2);
  }
  set->EndAppendRaw();
  return set;
}

void BM_Tree_IdParentId(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> set = IdRows();
    state.ResumeTiming();
    TIDParentIDTreeMaker maker(nullptr, set->FieldByName("_Tree"));
    maker.MakeTree(true);
  }
}
BENCHMARK(BM_Tree_IdParentId)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same work as the maker: rows whose parent no row holds stand under the root, the tree
// values, and the visible rows picked out (the set's view).
void BM_Baseline_IdParentIdLoop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> set = IdRows();
    state.ResumeTiming();
    const TSector* id = set->Relation().GetSector(0);
    const TSector* parent = set->Relation().GetSector(1);
    const TSector* tree = set->Relation().GetSector(2);
    // A reference is enough here, as no row is added while it is in use.
    const std::vector<TRecordBuffer>& records = set->Relation().Records();
    std::unordered_map<int64_t, std::vector<TRecordBuffer>> children;
    std::unordered_set<int64_t> ids;
    for (TRecordBuffer r : records) {
      if (!id->BufIsNull(r)) ids.insert(id->GetBufInteger(r));
      if (!parent->BufIsNull(r)) children[parent->GetBufInteger(r)].push_back(r);
    }
    // The first row is taken as the root: level 0, kind 2, shown.
    tree->SetBufInteger(records.front(), 201);
    // Gives level 1 to rows without a known parent, before the downward pass, which reads each
    // parent's level from its tree value. The rows of IdRows() all have their parent, so none
    // takes this branch.
    for (size_t i = 1; i < records.size(); ++i)
      if (parent->BufIsNull(records[i]) || !ids.count(parent->GetBufInteger(records[i])))
        tree->SetBufInteger(records[i],
                            (children.count(id->GetBufInteger(records[i])) ? 1 : 3) * 100 + 1001);
    // Each row passes its level plus one to its children, which works in one pass because a parent
    // is valued before it is reached. Row 1 (201) gives rows 2 and 3 the value 1101, they give
    // rows 4 to 7 the value 2100, and the childless row 20,000 ends at 14300.
    for (TRecordBuffer r : records) {
      auto it = children.find(id->GetBufInteger(r));
      if (it == children.end()) continue;
      const int l = static_cast<int>(tree->GetBufInteger(r) / 1000);
      for (TRecordBuffer c : it->second)
        tree->SetBufInteger(c, (children.count(id->GetBufInteger(c)) ? 1 : 3) * 100 +
                                   (l + 1) * 1000 + (l == 0 ? 1 : 0));
    }
    std::vector<TRecordBuffer> visible;
    for (TRecordBuffer r : records)
      if (!tree->BufIsNull(r) && tree->GetBufInteger(r) % 10 != 0) visible.push_back(r);
    benchmark::DoNotOptimize(visible.data());
  }
}
BENCHMARK(BM_Baseline_IdParentIdLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints nothing when either benchmark has no recorded time, as when a command-line filter left it
// out, or when the divisor is zero.
void Ratio(const TRatioReporter& reporter, const char* a, const char* b, const char* aim) {
  auto x = reporter.times.find(a);
  auto y = reporter.times.find(b);
  if (x != reporter.times.end() && y != reporter.times.end() && y->second > 0)
    std::printf("ratio %s / %s = %.2f (%s)\n", a, b, x->second / y->second, aim);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to precede the QApplication, which picks its platform plugin when constructed. A value
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Grouped();  // made before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The library appends the fixed iteration count to the name, so these strings must change
  // together with the Iterations() calls; otherwise the lookup fails and the ratio is silently not
  // printed.
  Ratio(reporter, "BM_Grouping_BuildGroups/iterations:5", "BM_Baseline_HashGroupBy/iterations:5",
        "aim: within 3");
  Ratio(reporter, "BM_Grouping_EditAndPost/iterations:20", "BM_Grouping_BuildGroups/iterations:5",
        "one post re-totals its top group: well below 1");
  Ratio(reporter, "BM_Tree_MakeTree/iterations:5", "BM_Baseline_TreeLoop/iterations:5",
        "aim: within 3");
  Ratio(reporter, "BM_Tree_IdParentId/iterations:5", "BM_Baseline_IdParentIdLoop/iterations:5",
        "aim: within 3");
  // The manager was created over the grid's face, so it is finalized while the grid still exists.
  // Both steps come before the QApplication goes away at the end of main.
  Grouped().Manager->Finalize();
  delete Grouped().Grid;
  benchmark::Shutdown();
  return 0;
}
