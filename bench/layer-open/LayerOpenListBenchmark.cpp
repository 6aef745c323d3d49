// Opening a layer of 100,000 rows restricted by a list of 1,500, 20,000 and 100,000 of its IDs
// (the field restriction "$Layer.ID" with "in"), against opening all its rows, in the same run.
// A list longer than a bound IN takes goes to the server as one list parameter read through the
// list table's index, so the open costs about the rows it reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/layer-open/LayerOpenFixture.h"
#include "host/HostSession.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;
constexpr int kListSizes[] = {1500, 20000, 100000};
using layeropen::kAlias;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TLayer> Layer;
  std::vector<int> IDs;  // of the layer's rows
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> db = s.Database->Connect();
    const int layerId = layeropen::MakeLayer(*db, s.Database->Path(), kRows);
    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    Ref<ILayer> created = s.Host.Manager->CreateLayer(Variant(std::string(kAlias)));
    s.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(created.get()));
    if (s.Layer->GetData()->FieldCount() == 0) s.Layer->Customize(1);
    s.Layer->Customizer()->SetQueryManager(db);
    Ref<IAdvancedConditionConstructor> c = s.Layer->GetConditionConstructor();
    s.Layer->ConnectController(
        "ПолучениеОграниченийДляСлоя",
        Ref<IController>(MakeRef<TFunctionController>([c, layerId](const Ref<IParamValues>& p) {
          p->Set_Value("Результат",
                       Ref<IInterface>(c->CreateCondition(
                           1, {Ref<IInterface>(c->CreateFieldOperand("LayerRef")),
                               Ref<IInterface>(c->CreateValueOperand(Variant(layerId)))})));
        })));
    s.Layer->ConnectController("ПолучениеОграниченийДляСлоя",
                               Ref<IController>(MakeRef<TLayerFieldsConditionController>()));
    Ref<TStaticSet> ids = db->OpenQuery(
        "select ID from LayerData where LayerRef = " + std::to_string(layerId) + " order by ID");
    for (ids->First(); !ids->Eof(); ids->Next()) s.IDs.push_back(ids->Fields(0)->AsInteger());
    return s;
  }();
  return setup;
}

//! Seconds and runs by list size (0: all rows).
std::map<int, std::pair<double, int>> timings;

//! Opens the layer restricted by `count` IDs spread over its rows (all rows for 0).
void Open(benchmark::State& state, int count) {
  TSetup& s = Setup();
  Ref<IVariables> context = CoVariables::Create();
  if (count > 0) {
    std::string list;
    const size_t step = s.IDs.size() / static_cast<size_t>(count);
    for (size_t i = 0; i < s.IDs.size() && i / step < static_cast<size_t>(count); i += step)
      list += (list.empty() ? "" : ",") + std::to_string(s.IDs[i]);
    context->SetValue("$Layer.ID", list);
    context->SetValue("$Layer.ID.Ограничение", "in");
  }
  for (auto _ : state) {
    s.Layer->GetData()->Close();
    const auto start = std::chrono::steady_clock::now();
    s.Layer->Open(Ref<IInterface>(context), false);
    const auto stop = std::chrono::steady_clock::now();
    if (s.Layer->GetData()->RecordCount() != (count ? count : kRows))
      state.SkipWithError("wrong row count");
    timings[count].first += std::chrono::duration<double>(stop - start).count();
    ++timings[count].second;
  }
  state.SetItemsProcessed(state.iterations() * (count ? count : kRows));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the host are made before anything is timed
  benchmark::RegisterBenchmark("BM_OpenAllRows", Open, 0)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  for (int count : kListSizes)
    benchmark::RegisterBenchmark(("BM_OpenByList/" + std::to_string(count)).c_str(), Open, count)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& all = timings[0];
  if (!all.second) return 0;
  const double allMs = 1000 * all.first / all.second;
  for (int count : kListSizes) {
    const auto& t = timings[count];
    if (!t.second) continue;
    const double ms = 1000 * t.first / t.second;
    std::printf("open %d of %d rows by a list of their IDs: %.0f ms / all rows %.0f ms = %.2f%s\n",
                count, kRows, ms, allMs, ms / allMs, count == 20000 ? " (aim: at most 2.00)" : "");
  }
  return 0;
}
