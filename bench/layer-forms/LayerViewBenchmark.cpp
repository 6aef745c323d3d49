// The layer grid form binding a layer: a layer of 100,000 rows and 50 columns (integers, money
// sums and texts) declared in a test database, its rows appended in memory, with the user's
// saved column state in the settings (columns moved and widened). Ours: TfLayerView::SetLayer
// (the grid set up by the customizer, the system columns, the titles from the context, the tool
// bar, the status bar and the saved state read back). The baseline is the bare set-up of the
// same layer on a grid: SetDataSet and the customizer's CustomizeGrid. Prints the ratio of our
// time to the baseline's (aim: within 2).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "layer-forms/LayerGridSettings.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;
constexpr int kPerKind = 16;  // 16 integers, 16 sums, 17 texts and the ID: 50 columns
const char* const kAlias = "Тест.Форма.Большой";

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  Ref<ILayer> Layer;
};

std::string Two(int i) {
  return (i < 10 ? "0" : "") + std::to_string(i);
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    const int layer = builder.AddLayer(kAlias, "Большой");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    for (int i = 0; i < kPerKind; ++i) {
      builder.AddField(layer, FieldSpec("Ц" + Two(i), "INTFIELD" + Two(i), 1, i == 0 ? 1 : 2));
      builder.AddField(layer, FieldSpec("С" + Two(i), "FLOATFIELD" + Two(i), 4, 2));
    }
    for (int i = 0; i <= kPerKind; ++i)
      builder.AddField(layer, FieldSpec("Т" + Two(i), "STRFIELD" + Two(i), 3, 2));
    s.Project = THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "bench");
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    s.Manager->AddRef();

    s.Layer = s.Manager->CreateLayer(Variant(kAlias));
    s.Layer->OpenEmpty();
    TStaticSet& rows = *s.Layer->GetData();
    std::vector<TSector*> ints, sums, texts;
    for (int i = 0; i < kPerKind; ++i) {
      ints.push_back(rows.FieldByName("Ц" + Two(i))->Sector());
      sums.push_back(rows.FieldByName("С" + Two(i))->Sector());
    }
    for (int i = 0; i <= kPerKind; ++i) texts.push_back(rows.FieldByName("Т" + Two(i))->Sector());
    TSector* id = rows.FieldByName("ID")->Sector();
    for (int r = 0; r < kRows; ++r) {
      TRecordBuffer b = rows.AppendRecordRaw();
      id->SetBufInteger(b, r + 1);
      for (int i = 0; i < kPerKind; ++i) {
        ints[i]->SetBufInteger(b, r * 31 + i);
        sums[i]->SetBufFloat(b, (r % 997) * 1.5 + i);
      }
      for (TSector* text : texts) text->SetBufString(b, "строка " + std::to_string(r % 1000));
    }
    rows.EndAppendRaw();

    // The user's saved state: the last text column first and wide, two columns narrowed.
    TfLayerView view;
    view.SetLayer(s.Layer, 0x43);
    TGridColumns& columns = *view.cgLayerView->Columns();
    columns.Move(columns.IndexOf(columns.FindByFieldName("Т16")), 0);
    columns.FindByFieldName("Т16")->SetWidth(300);
    columns.FindByFieldName("Ц01")->SetWidth(40);
    columns.FindByFieldName("С01")->SetWidth(40);
    Ref<IRegistryNode> node = Ulayergridsettings::LayerNode(kAlias);
    node->GetValue("cgLayerView_State")->SetText(view.cgLayerView->SaveState());
    node->GetValue("cgLayerView_Sort")->SetText("");
    view.SetLayer(nullptr, 0);
    return s;
  }();
  return setup;
}

void BM_LayerView_SetLayer(benchmark::State& state) {
  TSetup& s = Setup();
  TfLayerView view;
  view.resize(1000, 600);
  for (auto _ : state) {
    view.SetLayer(s.Layer, 0x43);
    state.PauseTiming();
    if (view.cgLayerView->Columns()->Items(0).FieldName() != "Т16")
      state.SkipWithError("the saved state was not applied");
    view.SetLayer(nullptr, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LayerView_SetLayer)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Baseline_GridSetUp(benchmark::State& state) {
  TSetup& s = Setup();
  TCoolGrid grid;
  grid.resize(1000, 600);
  for (auto _ : state) {
    grid.SetDataSet(s.Layer->GetData());
    s.Layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(grid.Face()));
    state.PauseTiming();
    grid.SetColumns(nullptr);
    grid.SetDataSet(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Baseline_GridSetUp)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Setup();  // made before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_LayerView_SetLayer/iterations:20");
  auto b = reporter.times.find("BM_Baseline_GridSetUp/iterations:20");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_LayerView_SetLayer / BM_Baseline_GridSetUp = %.2f (aim: within 2)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
