// Scrolling a decorated grid: a layer of 100,000 rows and 20 described columns (integers, money
// sums, texts and the change status) in a grid set up by the layer's customizer, scrolled to
// 1,000 places and repainted each time. Ours: the same grid with the change highlighter and the
// control-image controller connected through their registered names (each cell asks the change
// colour, each row its control image). The baseline is the grid without them. Prints the ratio
// of our time to the baseline's (aim: within 2).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "layer-forms/GridLayerControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/CoolGrid.h"

namespace {

constexpr int kRows = 100000;
constexpr int kScrolls = 1000;
const char* const kAlias = "Тест.Грид.Прокрутка";

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  Ref<ILayer> Layer;
  std::unique_ptr<TCoolGrid> Plain, Decorated;
};

std::string Two(int i) {
  return (i < 10 ? "0" : "") + std::to_string(i);
}

std::unique_ptr<TCoolGrid> GridOver(const Ref<ILayer>& layer) {
  auto grid = std::make_unique<TCoolGrid>();
  grid->resize(1000, 600);
  grid->SetDataSet(layer->GetData());
  layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
  grid->show();
  return grid;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    const int layer = builder.AddLayer(kAlias, "Прокрутка");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    for (int i = 0; i < 6; ++i) {
      builder.AddField(layer, FieldSpec("Ц" + Two(i), "INTFIELD" + Two(i), 1, i == 0 ? 1 : 2));
      builder.AddField(layer, FieldSpec("Т" + Two(i), "STRFIELD" + Two(i), 3, 2));
    }
    for (int i = 0; i < 7; ++i)
      builder.AddField(layer, FieldSpec("С" + Two(i), "FLOATFIELD" + Two(i), 4, 2));
    builder.AddField(layer, FieldSpec("_History_UpdateStatus", "INTFIELD06", 1, 2));
    s.Project = THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "bench");
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    s.Manager->AddRef();

    s.Layer = s.Manager->CreateLayer(Variant(kAlias));
    s.Layer->OpenEmpty();
    TStaticSet& rows = *s.Layer->GetData();
    std::vector<TSector*> ints, texts, sums;
    for (int i = 0; i < 6; ++i) {
      ints.push_back(rows.FieldByName("Ц" + Two(i))->Sector());
      texts.push_back(rows.FieldByName("Т" + Two(i))->Sector());
    }
    for (int i = 0; i < 7; ++i) sums.push_back(rows.FieldByName("С" + Two(i))->Sector());
    TSector* id = rows.FieldByName("ID")->Sector();
    TSector* status = rows.FieldByName("_History_UpdateStatus")->Sector();
    TSector* control = rows.FieldByName("ControlResult")->Sector();
    for (int r = 0; r < kRows; ++r) {
      TRecordBuffer b = rows.AppendRecordRaw();
      id->SetBufInteger(b, r + 1);
      status->SetBufInteger(b, r % 6);
      control->SetBufInteger(b, r % 4);
      for (size_t i = 0; i < ints.size(); ++i) ints[i]->SetBufInteger(b, r * 31 + int(i));
      for (size_t i = 0; i < texts.size(); ++i)
        texts[i]->SetBufString(b, "строка " + std::to_string(r % 1000));
      for (size_t i = 0; i < sums.size(); ++i) sums[i]->SetBufFloat(b, (r % 997) * 1.5 + i);
    }
    rows.EndAppendRaw();
    s.Layer->GetContextParams()->SetValue("$LayerDocChanges.Data", Variant(true));

    s.Plain = GridOver(s.Layer);
    s.Decorated = GridOver(s.Layer);
    // As metadata connects them: the highlighter by its registered name, and the control image
    // asked of its registered controller for every row drawn.
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_AsItf("Грид", Ref<IInterface>(s.Decorated->Face()));
    params->Set_AsItf("Слой", Ref<IInterface>(s.Layer));
    Ucontrollersitf::CreateController(THighlightChangesInGrid::RegisteredName)
        ->Perform(params);
    Ref<IController> image =
        Ucontrollersitf::CreateController("Платформа.Слои.Грид.ПолучениеИндексаКартинкиКонтроля");
    Ref<ILayer> shown = s.Layer;
    s.Decorated->OnGetImageIndex = [image, shown](QObject*, std::vector<int>& indexes,
                                                  std::string& hint) {
      Ref<IParamValues> event = MakeRef<TParamValues>();
      event->Set_AsItf("Слой", Ref<IInterface>(shown));
      event->Set_AsInteger("Индекс", -1);
      image->Perform(event);
      if (event->Get_AsInteger("Индекс") >= 0) indexes.push_back(event->Get_AsInteger("Индекс"));
      hint = event->Get_AsString("Хинт");
    };
    return s;
  }();
  return setup;
}

//! Scrolls to 1,000 places, drawing the rows shown at each (into a picture: the offscreen
//! platform paints nothing on its own).
void Scroll(benchmark::State& state, TCoolGrid& grid) {
  QScrollBar* bar = grid.verticalScrollBar();
  QPixmap picture(grid.viewport()->size());
  for (auto _ : state) {
    for (int i = 0; i < kScrolls; ++i) {
      bar->setValue(static_cast<int>((static_cast<long long>(i) * 7919) % (bar->maximum() + 1)));
      grid.viewport()->render(&picture);
    }
  }
  if (bar->maximum() < kRows / 2) state.SkipWithError("the grid does not scroll over its rows");
}

void BM_Scroll_Decorated(benchmark::State& state) {
  Scroll(state, *Setup().Decorated);
}
BENCHMARK(BM_Scroll_Decorated)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Baseline_ScrollPlain(benchmark::State& state) {
  Scroll(state, *Setup().Plain);
}
BENCHMARK(BM_Baseline_ScrollPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Setup();  // made before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_Scroll_Decorated/iterations:1");
  auto b = reporter.times.find("BM_Baseline_ScrollPlain/iterations:1");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_Scroll_Decorated / BM_Baseline_ScrollPlain = %.2f (aim: within 2)\n",
                a->second / b->second);
  Setup().Plain.reset();
  Setup().Decorated.reset();
  benchmark::Shutdown();
  return 0;
}
