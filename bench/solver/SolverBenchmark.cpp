// A computed layer of 100,000 rows: a keyed fetch from a source layer, two arithmetic fields and
// a division, compiled here by the formula compiler into operation rows and applied with
// GroupData as the calculation runs them (a merge from the source by the keys; regroupings of
// the calculation data for the expressions; the divisor check). The baseline is a hand-written
// loop over the same rows: a hash join of the source on the key, then the arithmetic. Both must
// give the same totals. Prints the ratio of our time to the baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "layer-model/FormulaCompiler.h"
#include "layer-model/LayerSolveInfo.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace {

constexpr int kRows = 100000;

// The fields of the computed layer in the order their levels run them, with their formulas.
const std::vector<std::pair<std::string, std::string>> kFormulas = {
    {"Сумма", "ВзятьИз(\"Источник\",\"Сумма\",\"Код\",нет)"},
    {"Налог", "Умножить(Сумма,0.2)"},
    {"Всего", "Сложить(Сумма,Налог)"},
    {"Доля", "Разделить(Налог,Всего)"},
};

//! One step of the calculation: a merge from the source, a regrouping, or a divisor check.
struct TStep {
  int Kind = 0;       // 1 merge from the source, 2 divisor check, 0 regrouping
  std::string Rule;   // the merge rule
  std::string Field;  // the checked field of a divisor check
};

// The compiled rows completed as the solver completes them (position, merge item, a kind-1 row
// over the calculation data for an expression), each turned into its step with the merge rule
// of the calculation: default, keys, insert flag and the merge items.
std::vector<TStep> CompileSteps() {
  std::vector<TStep> steps;
  for (const auto& [field, formula] : kFormulas) {
    TLayerSolveOperations ops;
    std::string result;
    TLayerSolver::CompileExpression(nullptr, result, ops, formula, field);
    std::vector<TFormulaOperation> rows = ops.Rows();
    if (!result.empty()) {
      TFormulaOperation op;
      op.OperationType = 1;
      op.FieldName = field;
      op.SourceFieldName = TLayerSolver::DecodeSolverEntities(result);
      op.Keys = "*";
      op.InsertFlag = 1;
      rows.push_back(op);
    }
    for (auto& op : rows) {
      TStep step;
      if (op.OperationType == 2) {
        step.Kind = 2;
        step.Field = op.CheckZeroFieldName;
      } else {
        op.FieldsMapping =
            TLayerSolver::BuildFieldsMapping("sum", op.FieldName, op.SourceFieldName);
        step.Kind = op.SourceLayerName.empty() ? 0 : 1;
        step.Rule = std::string(op.Keys == "*" ? "default=true" : "default=false") +
                    Ulayerutils::BuildKeysSpec(op.Keys, false) +
                    (op.InsertFlag == 0 ? ";insert=false" : "") + ";" +
                    TLayerSolver::SubstituteAndDecode(nullptr, op.FieldsMapping + ";");
      }
      steps.push_back(step);
    }
  }
  return steps;
}

Ref<TStaticSet> MakeSource() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Код", ftInteger);
  set->CreateField("Сумма", ftFloat);
  set->Open();
  std::vector<int> keys(kRows);
  for (int i = 0; i < kRows; ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  TRelation& rel = set->Relation();
  for (int i = 0; i < kRows; ++i) {
    TRecordBuffer r = set->AppendRecordRaw();
    rel.GetSector(0)->SetBufInteger(r, i);
    rel.GetSector(1)->SetBufInteger(r, keys[i]);
    rel.GetSector(2)->SetBufFloat(r, 1 + keys[i] % 997);
  }
  set->EndAppendRaw();
  return set;
}

// The calculation data before the calculation: one row per key, the computed fields empty.
Ref<TStaticSet> MakeWork() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftInteger);
  set->CreateField("Сумма", ftFloat);
  set->CreateField("Налог", ftFloat);
  set->CreateField("Всего", ftFloat);
  set->CreateField("Доля", ftFloat);
  set->Open();
  TRelation& rel = set->Relation();
  for (int k = 0; k < kRows; ++k) {
    TRecordBuffer r = set->AppendRecordRaw();
    rel.GetSector(0)->SetBufInteger(r, k);
  }
  set->EndAppendRaw();
  return set;
}

// Σ over the rows of every computed field, to check both ways agree.
double Total(TStaticSet& set) {
  double t = 0;
  const TRelation& rel = set.Relation();
  for (TRecordBuffer r : rel.Records())
    for (int f = 1; f <= 4; ++f)
      if (!rel.GetSector(f)->BufIsNull(r)) t += rel.GetSector(f)->GetBufFloat(r);
  return t;
}

// Seconds spent per step kind (regrouping, merge, check) over every run, to show where the time
// goes.
double stepSeconds[3] = {0, 0, 0};

void RunSteps(const std::vector<TStep>& steps, TStaticSet& source, TStaticSet& work) {
  auto scratch = MakeRef<TStaticSet>();
  scratch->AssignFields(work);
  scratch->Open();
  for (const auto& step : steps) {
    const auto start = std::chrono::steady_clock::now();
    work.SetKeyFields("");
    if (step.Kind == 1) {
      work.GroupData(source, step.Rule);
    } else if (step.Kind == 0) {
      scratch->Clear();
      scratch->PumpData(work);
      work.Clear();
      work.GroupData(*scratch, step.Rule);
    } else {
      TField* field = work.FieldByName(step.Field);
      for (work.First(); !work.Eof(); work.Next())
        if (field->IsNull() || field->AsFloat() == 0) std::abort();
    }
    stepSeconds[step.Kind] +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

struct Timing {
  double Seconds = 0;
  long Runs = 0;
  double PerRun() const { return Runs ? Seconds / Runs : 0; }
};

Timing ours, base;
double oursTotal = 0, baseTotal = 0;

template <class F>
void Timed(Timing& t, F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  t.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++t.Runs;
}

TStaticSet& Source() {
  static Ref<TStaticSet> source = MakeSource();
  return *source;
}

void BM_CompiledLayer(benchmark::State& state) {
  TStaticSet& source = Source();
  const std::vector<TStep> steps = CompileSteps();
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> work = MakeWork();
    state.ResumeTiming();
    Timed(ours, [&] { RunSteps(steps, source, *work); });
    oursTotal = Total(*work);
    if (work->RecordCount() != kRows) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_HandWrittenLoop(benchmark::State& state) {
  const TRelation& src = Source().Relation();
  const TSector* sk = src.GetSector(1);
  const TSector* ss = src.GetSector(2);
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> work = MakeWork();
    state.ResumeTiming();
    Timed(base, [&] {
      const TRelation& dst = work->Relation();
      const TSector* k = dst.GetSector(0);
      const TSector* sum = dst.GetSector(1);
      const TSector* tax = dst.GetSector(2);
      const TSector* total = dst.GetSector(3);
      const TSector* share = dst.GetSector(4);
      std::unordered_map<int64_t, double> sums;
      sums.reserve(kRows);
      for (TRecordBuffer r : src.Records())
        if (!ss->BufIsNull(r)) sums[sk->RawInt(r)] += ss->GetBufFloat(r);
      for (TRecordBuffer r : dst.Records()) {
        auto it = sums.find(k->RawInt(r));
        if (it == sums.end()) continue;
        const double s = it->second;
        const double t = s * 0.2;
        const double all = s + t;
        if (all == 0) std::abort();
        sum->SetBufFloat(r, s);
        tax->SetBufFloat(r, t);
        total->SetBufFloat(r, all);
        share->SetBufFloat(r, t / all);
      }
    });
    baseTotal = Total(*work);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_CompiledLayer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  for (const auto& step : CompileSteps())
    std::printf("step %d %s%s\n", step.Kind, step.Rule.c_str(), step.Field.c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ours.Runs && base.Runs) {
    if (std::fabs(oursTotal - baseTotal) > 1e-6 * std::fabs(baseTotal)) {
      std::printf("Computed layer totals %.3f differ from the baseline's %.3f\n", oursTotal,
                  baseTotal);
      return 1;
    }
    std::printf("\nComputed layer ours %9.3f ms  baseline %9.3f ms  ratio %.2f (aim <= 3)\n",
                ours.PerRun() * 1e3, base.PerRun() * 1e3, ours.PerRun() / base.PerRun());
    std::printf("Per run: keyed merge %.3f ms, regroupings %.3f ms, divisor check %.3f ms\n",
                stepSeconds[1] * 1e3 / ours.Runs, stepSeconds[0] * 1e3 / ours.Runs,
                stepSeconds[2] * 1e3 / ours.Runs);
  }
  return 0;
}
