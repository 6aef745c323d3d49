// 1,000 field changes on a layer of 5,000 rows with 20 calculated "Expression" fields that read
// the changed field: each change goes through the data set's field events and the layer
// customizer, which recomputes the 20 fields and writes them into the record. The baseline runs
// the same 20 formulas, compiled once by the same expression engine, in a hand-written loop over
// plain numbers. Prints the ratio; the aim is within 2. A second ratio takes as baseline the
// same loop over the fields of a plain copy of the rows (edit, write, post, no events).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 5000;
constexpr int kChanges = 1000;
constexpr int kFormulas = 20;

//! The formula of calculated field i (1-based): it reads the changed field X and the field Y.
std::string Formula(int i) {
  return "X * " + std::to_string(i) + " + Y / " + std::to_string(i + 1);
}

//! The host project of the run: its database access.
class TBenchProject : public TInterfacedObject, public IInterfaceProvider {
 public:
  explicit TBenchProject(Ref<TQueryManager> database)
      : access_(MakeRef<TProjectQueryManager>(std::move(database))) {}
  Ref<IInterface> ProvideInterface(const TGUID& iid) override {
    return iid == IQueryManager::IID ? Ref<IInterface>(access_) : nullptr;
  }

 private:
  Ref<TProjectQueryManager> access_;
};

struct TSetup {
  Ref<TQueryManager> Database;
  Ref<TLayer> Layer;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = SharedTestDatabase().Connect();
    TMetadataBuilder builder(*s.Database);
    const int layerId = builder.AddLayer("Бенч.Связанные", "Бенч.Связанные");
    builder.AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layerId, FieldSpec("X", "FLOATFIELD00", 2, 2));
    builder.AddField(layerId, FieldSpec("Y", "FLOATFIELD01", 2, 2));
    for (int i = 1; i <= kFormulas; ++i) {
      TFieldSpec spec =
          FieldSpec("F" + std::to_string(i), "FLOATFIELD0" + std::to_string(i + 1), 2, 2);
      spec.Formula = Formula(i);
      builder.AddField(layerId, spec);
    }
    static Ref<IInterface> project = Ref<IInterface>(MakeRef<TBenchProject>(s.Database));
    TLayersManager* manager = GetLayersManager(project);
    Ref<ILayer> layer = manager->CreateLayer(Variant("Бенч.Связанные"));
    s.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(layer.get()));
    std::vector<std::string> calc;
    s.Layer->Customizer()->GetCalcFields(calc);
    if (calc.size() != kFormulas) {
      std::fprintf(stderr, "expected %d calculated fields, got %zu\n", kFormulas, calc.size());
      std::exit(1);
    }
    // The rows are loaded without events, as an open loads them.
    TStaticSet& data = *s.Layer->GetData();
    data.OpenEmpty();
    const TSector* id = data.Relation().SectorByName("ID");
    const TSector* x = data.Relation().SectorByName("X");
    const TSector* y = data.Relation().SectorByName("Y");
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = data.AppendRecordRaw();
      id->SetBufInteger(r, i + 1);
      x->SetBufFloat(r, i);
      y->SetBufFloat(r, i * 0.5);
    }
    data.EndAppendRaw();
    return s;
  }();
  return setup;
}

double layerSeconds = 0, loopSeconds = 0;
int layerRuns = 0, loopRuns = 0;

void BM_FieldChangesThroughTheLayer(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& data = *s.Layer->GetData();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChanges; ++i) {
      data.SetRecNo(i * (kRows / kChanges) + 1);
      data.Edit();
      data.FieldByName("X")->SetAsFloat(i + 0.25 * layerRuns);
      data.Post();
    }
    const auto stop = std::chrono::steady_clock::now();
    if (data.FieldByName("F" + std::to_string(kFormulas))->IsNull())
      state.SkipWithError("the calculated fields were not written");
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
}

void BM_FormulasInAHandWrittenLoop(benchmark::State& state) {
  // The same formulas over plain numbers: X and Y of each row, and the 20 results.
  std::vector<std::array<double, 2 + kFormulas>> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows[i][0] = i;
    rows[i][1] = i * 0.5;
  }
  std::vector<std::unique_ptr<Parsers::TExpressionList>> formulas;
  for (int i = 1; i <= kFormulas; ++i)
    formulas.push_back(Parsers::CreateExpressionList(
        Formula(i), [](Parsers::TExprIdentifier& r, const std::string& name) {
          r.Kind = Parsers::ekNumber;
          r.Tag = name == "X" || name == "x" ? 0 : 1;
        }));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChanges; ++i) {
      auto& row = rows[i * (kRows / kChanges)];
      row[0] = i + 0.25 * loopRuns;
      for (int f = 0; f < kFormulas; ++f) {
        const Parsers::TExprResult result = Parsers::CalcExpressionList(
            *formulas[f], [&row](Parsers::TExprIdentifier& r) { r.Number = row[r.Tag]; });
        row[2 + f] = result.Number;
      }
    }
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rows.data());
    loopSeconds += std::chrono::duration<double>(stop - start).count();
    ++loopRuns;
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
}

double setSeconds = 0;
int setRuns = 0;

void BM_FormulasOverADataSetInAHandWrittenLoop(benchmark::State& state) {
  // The same work on a plain copy of the rows (no events): the field is written, the 20
  // formulas are evaluated by the engine over the record's fields and written back as numbers.
  TSetup& s = Setup();
  auto copy = MakeRef<TStaticSet>();
  copy->Assign(*s.Layer->GetData());
  TField* x = copy->FieldByName("X");
  TField* y = copy->FieldByName("Y");
  std::vector<TField*> results;
  std::vector<std::unique_ptr<Parsers::TExpressionList>> formulas;
  for (int i = 1; i <= kFormulas; ++i) {
    results.push_back(copy->FieldByName("F" + std::to_string(i)));
    formulas.push_back(Parsers::CreateExpressionList(
        Formula(i), [x, y](Parsers::TExprIdentifier& r, const std::string& name) {
          r.Kind = Parsers::ekNumber;
          r.UserData = name == "X" || name == "x" ? x : y;
        }));
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChanges; ++i) {
      copy->SetRecNo(i * (kRows / kChanges) + 1);
      copy->Edit();
      x->SetAsFloat(i + 0.25 * setRuns);
      for (int f = 0; f < kFormulas; ++f) {
        const Parsers::TExprResult result =
            Parsers::CalcExpressionList(*formulas[f], [](Parsers::TExprIdentifier& r) {
              r.Number = static_cast<TField*>(r.UserData)->AsFloat();
            });
        results[f]->SetAsFloat(result.Number);
      }
      copy->Post();
    }
    const auto stop = std::chrono::steady_clock::now();
    setSeconds += std::chrono::duration<double>(stop - start).count();
    ++setRuns;
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
}

BENCHMARK(BM_FieldChangesThroughTheLayer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FormulasInAHandWrittenLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FormulasOverADataSetInAHandWrittenLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the layer and its rows are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (layerRuns && loopRuns) {
    const double ratio = (layerSeconds / layerRuns) / (loopSeconds / loopRuns);
    std::printf(
        "%d field changes on %d rows with %d expression fields: layer / hand-written loop = "
        "%.2f (aim: within 2)\n",
        kChanges, kRows, kFormulas, ratio);
  }
  if (layerRuns && setRuns)
    std::printf(
        "the same over a data set: layer / hand-written loop over the rows' fields = %.2f\n",
        (layerSeconds / layerRuns) / (setSeconds / setRuns));
  return 0;
}
