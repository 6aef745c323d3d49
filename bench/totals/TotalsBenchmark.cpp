// Totals of a layer shown in a filtered grid: a layer of 100,000 rows with three money fields
// summed ("AggregateFunc" sum) and a grid filter on its kind, declared in a test database. Ours:
// the totals controller computes both total rows (all records, filtered records) into a totals
// layer prepared after the main one. The baseline is a hand-written aggregation over the same
// rows: one pass summing the three fields, and the filtered sums of the rows of the filter's
// kind. Both must give the same sums. Prints the ratio of our time to the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "layer-controllers/LayerTotals.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostProject.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;
const char* const kMain = "Тест.Итоги.Основной";
const char* const kTotals = "Тест.Итоги.Итоги";
// The position in this array is the index f used throughout: for the column filled, for the sums
// read back and for the baseline's accumulators.
const char* const kSums[] = {"Сумма1", "Сумма2", "Сумма3"};

// Members are destroyed in reverse order, so the layers go before the project and the query
// manager, and the database goes last. Keep Database first when adding members.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  Ref<ILayer> Main, Totals;
};

TSetup& Setup() {
  // Built on the first call. Every benchmark calls Setup before its loop, so none of this is
  // measured, and all of them share the same layers and rows.
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    const int main = builder.AddLayer(kMain, "Основной");
    builder.AddField(main, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(main, FieldSpec("Код", "INTFIELD00", 1, 1));
    builder.AddField(main, FieldSpec("Вид", "INTFIELD01", 1, 2));
    int column = 0;
    // The three names take FLOATFIELD00 to FLOATFIELD02 in turn, and the id returned by AddField
    // is used to mark that same field as summed.
    for (const char* name : kSums) {
      const int field =
          builder.AddField(main, FieldSpec(name, "FLOATFIELD0" + std::to_string(column++), 4, 2));
      TSqlParams p;
      p.SetParam("id", field);
      s.QueryManager->ExecQuery("update LayerFields set AggregateFunc = 'sum' where ID = @id", p);
    }
    // Only ID is declared for this layer; the total-type field and the sum fields read from it
    // later are not part of its declaration.
    const int totals = builder.AddLayer(kTotals, "Итоги");
    builder.AddField(totals, FieldSpec("ID", "ID", 1, 0));
    s.Project = MakeRef<THostProject>();
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    // Manager is a plain pointer, so the reference that keeps it for the life of the setup is
    // taken by hand.
    s.Manager->AddRef();

    s.Main = s.Manager->CreateLayer(Variant(kMain));
    s.Main->OpenEmpty();
    TStaticSet& rows = *s.Main->GetData();
    // The sectors are looked up once, ahead of the loop, and then write straight into each raw
    // record.
    TSector* id = rows.FieldByName("ID")->Sector();
    TSector* code = rows.FieldByName("Код")->Sector();
    TSector* kind = rows.FieldByName("Вид")->Sector();
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = rows.AppendRecordRaw();
      id->SetBufInteger(r, i + 1);
      code->SetBufInteger(r, i);
      kind->SetBufInteger(r, i % 7);
      // For i = 10 the kind is 3, the first sum is 2.5, the second is left empty because 11 % 11
      // is 0, and the third is 4.5.
      for (int f = 0; f < 3; ++f)
        if ((i + f) % 11 != 0)  // some sums are empty
          rows.FieldByName(kSums[f])->Sector()->SetBufFloat(r, (i % 997) * 0.25 + f);
    }
    // The raw append is ended before the filter is set, so the filter meets a complete set of
    // rows.
    rows.EndAppendRaw();
    // The kind must be the one BM_HandWrittenAggregation tests for, or the two totals differ. It
    // lets through 14,286 of the 100,000 rows.
    rows.SetFilter("Вид = 3");
    rows.SetFiltered(true);

    s.Totals = s.Manager->CreateLayer(Variant(kTotals));
    s.Totals->OpenEmpty();
    TPrepareTotalsLayer().Perform(TParamValues::Create(
        {{"Слой", Ref<IInterface>(s.Main)}, {"СлойИтогов", Ref<IInterface>(s.Totals)}}));
    return s;
  }();
  return setup;
}

//! Σ of the three sums of both rows, weighted by the row's kind so that rows cannot swap.
double Total(double all[3], double filtered[3]) {
  // With 10 over all records and 4 over the filtered ones a field adds 18; with the rows swapped
  // it would add 24.
  double t = 0;
  for (int f = 0; f < 3; ++f) t += all[f] + 2 * filtered[f];
  return t;
}

// Seconds and runs add up over the iterations, while the totals keep only the last iteration's
// value for main to compare.
double oursSeconds = 0, baseSeconds = 0, oursTotal = 0, baseTotal = 0;
int oursRuns = 0, baseRuns = 0;

void BM_CalcTotalsByLayer(benchmark::State& state) {
  TSetup& s = Setup();
  TCalcTotalsByLayer calc;
  for (auto _ : state) {
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(s.Main)},
                                                     {"СлойИтогов", Ref<IInterface>(s.Totals)},
                                                     {"ТипыИтогов", 3}});
    // The parameters are made before the stopwatch starts, so the printed ratio covers Perform
    // alone.
    const auto start = std::chrono::steady_clock::now();
    calc.Perform(params);
    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++oursRuns;
    // Reading the result back is a check and not part of the work, so the library's clock is
    // stopped for it as well.
    state.PauseTiming();
    double sums[2][3] = {};
    TStaticSet& totals = *s.Totals->GetData();
    // The array below has room for exactly two rows, and a missing row would leave zeros in the
    // sum, so any other count ends the run.
    if (totals.RecordCount() != 2) std::abort();
    for (totals.First(); !totals.Eof(); totals.Next()) {
      // The total type counts from 1: type 1, the row over all records, goes to sums[0] and type
      // 2, the filtered row, to sums[1], the order Total expects.
      const int row = totals.FieldByName(Ulayertotals::kTotalTypeField)->AsInteger() - 1;
      for (int f = 0; f < 3; ++f) sums[row][f] = totals.FieldByName(kSums[f])->AsFloat();
    }
    oursTotal = Total(sums[0], sums[1]);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_HandWrittenAggregation(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& rows = *s.Main->GetData();
  // Field lookups by name are done once here, which leaves the measured loop with record reads and
  // additions only.
  const TSector* kind = rows.FieldByName("Вид")->Sector();
  const TSector* sums[3];
  for (int f = 0; f < 3; ++f) sums[f] = rows.FieldByName(kSums[f])->Sector();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double all[3] = {}, filtered[3] = {};
    // The walk goes over the relation's records because the data set's filter is on and the full
    // sums need the rows it hides; the filter's condition is tested by hand instead.
    for (TRecordBuffer r : rows.Relation().Records()) {
      const bool passes = !kind->BufIsNull(r) && kind->RawInt(r) == 3;
      for (int f = 0; f < 3; ++f) {
        // An empty sum is skipped and so counts as nothing in either total.
        if (sums[f]->BufIsNull(r)) continue;
        const double v = sums[f]->GetBufFloat(r);
        all[f] += v;
        if (passes) filtered[f] += v;
      }
    }
    baseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++baseRuns;
    baseTotal = Total(all, filtered);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Where the time goes: the merge of every row into the row over all records.
double mergeSeconds = 0;
int mergeRuns = 0;

void BM_MergeOfAllRows(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& rows = *s.Main->GetData();
  std::vector<std::string> summed;
  // The key _total_type is given the constant 1, so all source rows fall into a single group; the
  // rest of the rule names the fields to sum.
  const std::string rule =
      std::string("keys=_total_type;_total_type=1;") +
      Ulayertotals::BuildTotalsSumSpec(s.Main->GetDescription()->GetFieldsDescription(), summed);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration merges into a new, empty set with the totals layer's fields, so nothing
    // carries over from the previous one.
    auto target = MakeRef<TStaticSet>();
    target->AssignFields(*s.Totals->GetData());
    target->Open();
    // The merge has to see every row, so the filter is lifted for it.
    rows.SetFiltered(false);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    target->GroupData(rows, rule);
    mergeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++mergeRuns;
    state.PauseTiming();
    // The rows are shared through Setup, and BM_CalcTotalsByLayer needs the filter for its second
    // row, so it is put back after each merge.
    rows.SetFiltered(true);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_CalcTotalsByLayer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenAggregation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MergeOfAllRows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (oursRuns && baseRuns) {
    // The tolerance is relative, because floating-point sums depend on the order of addition: for
    // a total of 1,000,000 a difference up to 0.001 passes. A larger one returns 1 before any
    // ratio is printed.
    if (std::fabs(oursTotal - baseTotal) > 1e-9 * std::fabs(baseTotal)) {
      std::printf("Totals %.3f differ from the baseline's %.3f\n", oursTotal, baseTotal);
      return 1;
    }
    const double ours = oursSeconds / oursRuns, base = baseSeconds / baseRuns;
    std::printf("\nTotals ours %9.3f ms  baseline %9.3f ms  ratio %.2f (aim <= 3)\n", ours * 1e3,
                base * 1e3, ours / base);
    // This is the mean merge time as a share of the mean time of our whole calculation: 0.60 means
    // the merge takes three fifths of it.
    if (mergeRuns)
      std::printf("  of which: merge of all rows %.2f of ours\n", mergeSeconds / mergeRuns / ours);
  }
  return 0;
}
