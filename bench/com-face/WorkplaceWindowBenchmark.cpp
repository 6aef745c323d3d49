// Opening the workplace as a user does, over the demo database: the main window with the demo's
// workplace list docked and the budget lines ("Демо.Интерфейс.Расходы") in a tab (the
// interface's components and start pipeline read the layer from the database, the tab's tool
// bar with the navigator and the workflow's state buttons, its status bar), shown and painted,
// then closed. The baseline is the window of `quillon grid Демо.Бюджет.Расходы`: the same layer
// read from the database, its grid form with the save button and the state buttons, shown and
// painted, then closed. Both read the stored rows every time; the descriptions (layers,
// interfaces, views, the workplace) are read once before the clock runs, as a running program has
// read them when it opens a window again. The difference is the price of one more window, the
// workplace list (its read and its tree) and the interface's components. Prints the ratio of our
// time to the baseline's (aim: within 1.2). Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "com-face/LayersMan.h"
#include "com-face/ui/ViewWafer.h"
#include "host/ui/HostMainWindow.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostProject.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "views/ui/ButtonViews.h"
#include "workflow/StateButtons.h"

namespace {

constexpr const char* kList = "Демо.Интерфейс.РабочееМесто";
constexpr const char* kInterface = "Демо.Интерфейс.Расходы";
constexpr const char* kAlias = "Демо.Бюджет.Расходы";

struct TBench {
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  Ref<TScriptedModalHost> Host;
  std::unique_ptr<TModalHostScope> Scope;
};

TBench& Bench() {
  static TBench bench = [] {
    TBench b;
    const std::string ini = (std::filesystem::temp_directory_path() /
                             ("quillon-workplace-" + std::to_string(::getpid()) + ".ini"))
                                .string();
    ::setenv("QUILLON_INI", ini.c_str(), 1);
    std::ofstream(ini) << "[Layers]\nSolverStack=0\n";
    Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    Ref<TQueryManager> db = SharedTestDatabase().Connect();
    b.Project =
        THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
    b.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(db)));
    b.Project->Offer(Ref<IGEN>(MakeRef<TDatabaseGenerators>(db)));
    b.Manager = GetLayersManager(Ref<IInterface>(b.Project));
    b.Manager->AddRef();  // the program holds a use of the manager for its whole run
    // Neither side asks anything: a question would be a fault of the case measured.
    b.Host = MakeRef<TScriptedModalHost>([](const std::string& message) {
      std::cerr << "unexpected question: " << message << "\n";
      std::abort();
    });
    b.Scope = std::make_unique<TModalHostScope>(Ref<IModalHost>(b.Host));
    return b;
  }();
  return bench;
}

//! Opens, shows and closes the main window with the list and the budget lines' tab; answers the
//! rows the tab showed.
int OpenMainWindow() {
  TWorkplaceWindow window;
  window.OpenList(kList);
  window.OpenForm(TaxViewWafer::ClassID, kInterface, "Расходы бюджета");
  window.resize(window.sizeHint());
  window.show();
  QApplication::processEvents();
  const int rows = window.DocumentLayer(0)->GetData()->RecordCount();
  window.FinishWithoutSaving();
  return rows;
}

//! Opens, shows and closes the window `quillon grid` shows for the budget lines; answers the rows
//! its grid showed.
int OpenGridWindow() {
  TBench& b = Bench();
  Ref<ILayer> layer = b.Manager->CreateLayer(Variant(std::string(kAlias)));
  Ulayersman::OpenLayer(layer, nullptr, false);
  std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  form->resize(800, 500);
  auto* view =
      qobject_cast<TfLayerView*>(Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr));
  view->PlaceOn(form.get());
  view->SetLayer(layer, 0x4F);
  view->ShowSaveButton();
  Ref<TToolBarView> bar = MakeRef<TToolBarView>(view->ToolBar(), false);
  try {
    Ucontrollersitf::CreateController(TAddStateButtonsController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(layer)},
             {"Представление", Ref<IInterface>(Ref<ICompositeView>(bar))},
             {"Грид", Ref<IInterface>(view->Grid()->Face())},
             {"СхемаДокументооборота", Variant(Ustatebuttons::SchemeOfLayer(kAlias))},
             {"ПутьККартинкам", Variant(std::string(Ustatebuttons::kButtonPicturesPath))}}));
  } catch (const std::exception&) {
    // Without the buttons' pictures in the settings the window opens without them, as the
    // main window's tab does.
  }
  form->show();
  QApplication::processEvents();
  return layer->GetData()->RecordCount();
}

void BM_MainWindowWithTheBudgetLinesTab(benchmark::State& state) {
  int rows = 0;
  for (auto _ : state) rows = OpenMainWindow();
  if (rows != 4) state.SkipWithError("the tab does not show the budget lines");
}
BENCHMARK(BM_MainWindowWithTheBudgetLinesTab)->Unit(benchmark::kMillisecond);

void BM_Baseline_GridCommandWindow(benchmark::State& state) {
  int rows = 0;
  for (auto _ : state) rows = OpenGridWindow();
  if (rows != 4) state.SkipWithError("the grid does not show the budget lines");
}
BENCHMARK(BM_Baseline_GridCommandWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Bench();
  // The descriptions (layers, interfaces, views, the workplace) are read once, as a running
  // program has read them when it opens a window again; the rows are read every time.
  OpenMainWindow();
  OpenGridWindow();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_MainWindowWithTheBudgetLinesTab");
  auto b = reporter.times.find("BM_Baseline_GridCommandWindow");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "ratio BM_MainWindowWithTheBudgetLinesTab / BM_Baseline_GridCommandWindow = %.2f "
        "(aim: within 1.2)\n",
        a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
