// The filter-parameter panel of a collection of 500 number parameters, each initialised with its
// operator child (so 1,000 rows) and joined to its row by the stored bind, built by
// "Платформа.ПараметрыОграничений.ПостроитьПараметрыДляПредставления" into the second
// inspector's view over the demo metadata; against a bare QTreeWidget filled with the same
// 1,000 rows (caption, value, the children under their owner) and a line editor on every row.
// Prints the ratio of our time to the baseline's; the aim is within 3x. Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstdio>
#include <memory>

#include "bench/support/RatioReporter.h"
#include "controllers/ObjectCache.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/ConstraintParams.h"
#include "params/ParamInitControllers.h"
#include "platform/events/Controller.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/ViewKinds.h"

namespace {

constexpr int kParams = 500;

void Start() {
  static bool started = [] {
    Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    static Ref<IInterface> project =
        Ref<IInterface>(MakeRef<TTestProject>(SharedTestDatabase().Connect()));
    GetLayersManager(project);
    return true;
  }();
  (void)started;
}

//! The collection: number parameters with their operator child, as the kind initialises them.
Ref<TConstraintParams> MakeCollection() {
  auto collection = MakeRef<TConstraintParams>();
  auto init = Ucontrollersitf::CreateController(TInitParamFloatController::RegisteredName);
  for (int i = 0; i < kParams; ++i) {
    auto param = MakeRef<TParamDescription>();
    param->SetName("$Layer.Сумма" + std::to_string(i));
    param->SetCaption("Сумма " + std::to_string(i));
    param->SetValueType(2);
    Ref<IParamDescription> itf(param.get());
    collection->AddParam(itf);
    init->Perform(TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(itf))}}));
  }
  return collection;
}

void BM_PanelByControllers(benchmark::State& state) {
  Ref<TConstraintParams> collection = MakeCollection();
  const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(Uinspectorviews::kParamsPanelExName);
  for (auto _ : state) {
    Ref<TControlView> view = Uviewkinds::CreateViewOfKind(*kind);
    auto binds = MakeRef<TObjectCache>();
    Ucontrollersitf::CreateController(
        "Платформа.ПараметрыОграничений.ПостроитьПараметрыДляПредставления")
        ->Perform(TParamValues::Create(
            {{"ПараметрыОграничений",
              Variant(Ref<IInterface>(Ref<IConstraintParams>(collection.get())))},
             {"Представление", Variant(Ref<IInterface>(Ref<IView>(view.get())))},
             {"Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(binds.get())))}}));
    auto* inspector = qobject_cast<TParamsObjectInspector*>(view->GetControl());
    if (!inspector || inspector->Count() != 2 * kParams) state.SkipWithError("rows missing");
    binds->Clear();
    view->Finalize();
  }
  collection->Finalize();
}
BENCHMARK(BM_PanelByControllers)->Unit(benchmark::kMillisecond);

void BM_Baseline_TreeWidget(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = std::make_unique<QTreeWidget>();
    tree->setColumnCount(2);
    for (int i = 0; i < kParams; ++i) {
      auto* item = new QTreeWidgetItem(tree.get());
      item->setText(0, QString::fromStdString("Сумма " + std::to_string(i)));
      auto* child = new QTreeWidgetItem(item);
      child->setText(0, QStringLiteral("Тип ограничения"));
      child->setText(1, QStringLiteral("Равно"));
      tree->setItemWidget(item, 1, new QLineEdit);
      tree->setItemWidget(child, 1, new QLineEdit);
    }
    benchmark::DoNotOptimize(tree->topLevelItemCount());
  }
}
BENCHMARK(BM_Baseline_TreeWidget)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Start();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_PanelByControllers");
  auto b = reporter.times.find("BM_Baseline_TreeWidget");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_PanelByControllers / BM_Baseline_TreeWidget = %.2f (aim: within 3)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
