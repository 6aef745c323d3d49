// The computed layer of the formula benchmark calculated by the layers manager's solver: a
// CalcData layer of 100,000 rows (one per key) whose fields are a keyed fetch from a source
// layer, two arithmetic fields and a division, declared in a test database and calculated
// through TLayerSolver.CalculateLayer with the source given (no database read in the timed
// part). The baseline is the hand-written loop of the formula benchmark: a hash join of the
// source on the key, then the arithmetic. Both must give the same totals. Prints the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_map>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/solver/LayerSolveContext.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostProject.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;
const char* const kSource = "Тест.Решатель.Источник";
const char* const kLayer = "Тест.Решатель.Вычисляемый";

// Shared by both benchmarks. Source and Keys are only read by them: every iteration works on a
// fresh copy of Keys, so no result carries over into the next run.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  Ref<ILayer> Source;
  Ref<TStaticSet> Keys;  // the layer's rows before a calculation
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    const int source = builder.AddLayer(kSource, "Источник");
    builder.AddField(source, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(source, FieldSpec("Код", "INTFIELD00", 1, 1));
    builder.AddField(source, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    const int layer = builder.AddLayer(kLayer, "Вычисляемый", "CalcData");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layer, FieldSpec("Код", "INTFIELD00", 1, 1));
    // Each formula uses only the key or fields defined above it. For key 5 the source holds 6, so
    // the tax is 1.2, the total 7.2 and the share 1.2 / 7.2, about 0.1667.
    const std::vector<std::pair<std::string, std::string>> formulas = {
        {"Сумма", std::string("ВзятьИз(\"") + kSource + "\",\"Сумма\",\"Код\",нет)"},
        {"Налог", "Умножить(Сумма,0.2)"},
        {"Всего", "Сложить(Сумма,Налог)"},
        {"Доля", "Разделить(Налог,Всего)"},
    };
    int column = 0;
    for (const auto& [name, formula] : formulas) {
      // The counter gives each computed field a column of its own, FLOATFIELD00 to FLOATFIELD03.
      TFieldSpec spec = FieldSpec(name, "FLOATFIELD0" + std::to_string(column++), 2, 3);
      spec.Formula = formula;
      builder.AddField(layer, spec);
    }
    s.Project = MakeRef<THostProject>();
    // The project gets its query manager before the layers manager is asked for.
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    // Manager is a plain pointer, so the reference is taken by hand to keep the object alive as
    // long as the setup uses it.
    s.Manager->AddRef();

    // The source's rows (keys shuffled, as the formula benchmark has them), given to the solver.
    s.Source = s.Manager->CreateLayer(Variant(kSource));
    // Opened without rows; the loop below supplies them directly in memory.
    s.Source->OpenEmpty();
    TStaticSet& rows = *s.Source->GetData();
    std::vector<int> keys(kRows);
    for (int i = 0; i < kRows; ++i) keys[i] = i;
    // The fixed seed repeats the same order on every run. As the source is shuffled and the
    // calculated layer ascends by key, rows can only be paired by key and not by position.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    TSector* code = rows.FieldByName("Код")->Sector();
    TSector* sum = rows.FieldByName("Сумма")->Sector();
    TSector* id = rows.FieldByName("ID")->Sector();
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = rows.AppendRecordRaw();
      id->SetBufInteger(r, i + 1);
      code->SetBufInteger(r, keys[i]);
      // The amount depends on the key and not on the row's position: key 996 gives 997 and key 997
      // gives 1 again. It is never below 1, so the total that the share is divided by can't be
      // zero.
      sum->SetBufFloat(r, 1 + keys[i] % 997);
    }
    rows.EndAppendRaw();
    // The layer's rows: one per key, the computed fields empty.
    Ref<ILayer> probe = s.Manager->CreateLayer(Variant(kLayer));
    // This layer is opened only for its field list, which Keys copies so that its rows can later
    // be pumped into a layer of the same structure.
    probe->OpenEmpty();
    s.Keys = MakeRef<TStaticSet>();
    s.Keys->AssignFields(*probe->GetData());
    s.Keys->Open();
    TSector* key = s.Keys->FieldByName("Код")->Sector();
    // Only the key is written, in ascending order from 0 to 99,999. Each occurs exactly once in
    // the source as well, so every row finds one match.
    for (int k = 0; k < kRows; ++k) key->SetBufInteger(s.Keys->AppendRecordRaw(), k);
    s.Keys->EndAppendRaw();
    return s;
  }();
  return setup;
}

// Adds the four computed fields and skips nulls, so a value left unfilled shows up as a smaller
// total. Key 5 contributes 6 + 1.2 + 7.2 + 0.1667, about 14.567.
double Total(TStaticSet& set) {
  double t = 0;
  for (const char* name : {"Сумма", "Налог", "Всего", "Доля"}) {
    TField* field = set.FieldByName(name);
    const TSector* sector = field->Sector();
    for (TRecordBuffer r : set.Relation().Records())
      if (!sector->BufIsNull(r)) t += sector->GetBufFloat(r);
  }
  return t;
}

// The seconds come from a clock around the calculation alone, and main builds its ratio from them
// and not from the library's figures. The totals are those of the last iteration.
double oursSeconds = 0, baseSeconds = 0, oursTotal = 0, baseTotal = 0;
int oursRuns = 0, baseRuns = 0;

void BM_SolverCalculateLayer(benchmark::State& state) {
  TSetup& s = Setup();
  auto sources = MakeRef<TInterfaceMap>();
  // The entry's name has to be the one the fetch formula uses, which is why both are built from
  // kSource.
  sources->Put(kSource, Ref<IInterface>(s.Source));
  for (auto _ : state) {
    state.PauseTiming();
    // The calculation fills the layer in place, so each iteration needs a new one with empty
    // computed fields and its own solve context. All of that is done while the library's timer is
    // paused.
    Ref<ILayer> layer = s.Manager->CreateLayer(Variant(kLayer));
    layer->OpenEmpty();
    layer->GetData()->PumpData(*s.Keys);
    layer->SetSolveContext(Ref<ILayerSolveContext>(MakeRef<TLayerSolveContext>()));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    bool used = false;
    s.Manager->GetSolver().CalculateLayer(layer, nullptr, Ref<IInterfaceMap>(sources), used);
    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++oursRuns;
    state.PauseTiming();
    // The merge must fill the existing rows and neither add nor drop any; a different count stops
    // the program, since the times would no longer compare equal work.
    if (layer->GetData()->RecordCount() != kRows) std::abort();
    oursTotal = Total(*layer->GetData());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The sectors of the source are looked up once before the loop, and those of the work set while
// the timer is paused, so the measured part has no search by field name.
void BM_HandWrittenLoop(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& source = *s.Source->GetData();
  const TSector* sk = source.FieldByName("Код")->Sector();
  const TSector* ss = source.FieldByName("Сумма")->Sector();
  for (auto _ : state) {
    state.PauseTiming();
    auto work = MakeRef<TStaticSet>();
    work->AssignFields(*s.Keys);
    work->Open();
    work->PumpData(*s.Keys);
    const TRelation& dst = work->Relation();
    const TSector* k = work->FieldByName("Код")->Sector();
    const TSector* sum = work->FieldByName("Сумма")->Sector();
    const TSector* tax = work->FieldByName("Налог")->Sector();
    const TSector* total = work->FieldByName("Всего")->Sector();
    const TSector* share = work->FieldByName("Доля")->Sector();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // The join's build side: amounts are added up per key, so repeated keys would be summed.
    // Reserving room for all keys up front avoids rehashing while the map grows.
    std::unordered_map<int64_t, double> sums;
    sums.reserve(kRows);
    for (TRecordBuffer r : source.Relation().Records())
      if (!ss->BufIsNull(r)) sums[sk->RawInt(r)] += ss->GetBufFloat(r);
    for (TRecordBuffer r : dst.Records()) {
      auto it = sums.find(k->RawInt(r));
      // A key the source lacks would leave its computed fields empty, and Total would then skip
      // them.
      if (it == sums.end()) continue;
      const double v = it->second;
      const double t = v * 0.2;
      const double all = v + t;
      // The same condition the division needs in the computed layer: a zero divisor ends the run
      // instead of putting an infinity or NaN into the totals.
      if (all == 0) std::abort();
      sum->SetBufFloat(r, v);
      tax->SetBufFloat(r, t);
      total->SetBufFloat(r, all);
      share->SetBufFloat(r, t / all);
    }
    baseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++baseRuns;
    // Taken after the clock above has stopped, so summing doesn't enter the seconds the ratio is
    // built from.
    baseTotal = Total(*work);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_SolverCalculateLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (oursRuns && baseRuns) {
    // The tolerance is relative, because sums of doubles can differ slightly in rounding with the
    // order of the steps. The baseline's total is about 119,525,747, so a difference up to roughly
    // 119.5 is accepted. Beyond that the program returns 1 without printing a ratio, as the two
    // ways did not compute the same thing.
    if (std::fabs(oursTotal - baseTotal) > 1e-6 * std::fabs(baseTotal)) {
      std::printf("Calculated layer totals %.3f differ from the baseline's %.3f\n", oursTotal,
                  baseTotal);
      return 1;
    }
    // Averages per run, so the ratio holds even if the two ran a different number of times.
    const double ours = oursSeconds / oursRuns, base = baseSeconds / baseRuns;
    std::printf("\nCalculateLayer ours %9.3f ms  baseline %9.3f ms  ratio %.2f (aim <= 3)\n",
                ours * 1e3, base * 1e3, ours / base);
  }
  return 0;
}
