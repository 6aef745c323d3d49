// The filter-parameter panel of a collection of 500 number parameters, each initialised with its
// operator child (so 1,000 rows) and joined to its row by the stored bind, built by
// "Платформа.ПараметрыОграничений.ПостроитьПараметрыДляПредставления" into the second
// inspector's view over the demo metadata; against a bare QTreeWidget filled with the same
// 1,000 rows (caption, value, the children under their owner) and a line editor on every row.
// Prints the ratio of our time to the baseline's; the aim is within 3x. Offscreen. Each benchmark
// runs in repetitions interleaved with the others' and stands by its median.
// Also: a layer parameter on that panel expanded over a layer of 300 number fields (its children
// and their operator children grown by "…ДобавитьПараметрыПоСлою", their rows and binds added
// below its row by the stored bind's connections), against a hand-written loop adding the same
// 600 rows with the same editors to the same inspector.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "controllers/ObjectCache.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/ConstraintParams.h"
#include "params/ParamInitControllers.h"
#include "params/ParamViewControllers.h"
#include "platform/events/Controller.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/ViewKinds.h"

namespace {

constexpr int kParams = 500;
constexpr int kFields = 300;
constexpr const char* kWideLayer = "Бенч.Слой300";

void Start() {
  static bool started = [] {
    Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    static Ref<IInterface> project =
        Ref<IInterface>(MakeRef<TTestProject>(SharedTestDatabase().Connect()));
    GetLayersManager(project);
    // The layer of 300 number keys the expansion walks.
    Ref<TQueryManager> db = SharedTestDatabase().Connect();
    TMetadataBuilder builder(*db);
    const int layer = builder.AddLayer(kWideLayer, "Слой из 300 полей");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    for (int i = 0; i < kFields; ++i) {
      const std::string n = std::to_string(i);
      const std::string column = std::string(i < 100   ? "FLOATFIELD"
                                             : i < 200 ? "INTFIELD"
                                                       : "STRFIELD") +
                                 (i % 100 < 10 ? "0" : "") + std::to_string(i % 100);
      TFieldSpec field = FieldSpec("Поле" + n, column, 2, 1);
      // Small positions, each from a builder of its own: 300 fields at one builder's step of
      // ten million would overflow its count.
      field.Position = 10 + i;
      TMetadataBuilder(*db).AddField(layer, field);
    }
    GetLayersManager()->GetLayerIDByAlias(kWideLayer, true);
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

//! A panel holding one layer parameter naming the wide layer; its row expanded as a user would.
void BM_LayerExpansion(benchmark::State& state) {
  const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(Uinspectorviews::kParamsPanelExName);
  const std::string id = std::to_string(GetLayersManager()->GetLayerIDByAlias(kWideLayer, false));
  for (auto _ : state) {
    state.PauseTiming();
    auto collection = MakeRef<TConstraintParams>();
    Ref<IParamDescription> layer = Uconstraintparams::CreateParamByDescription(
        nullptr, "Платформа.ПараметрыОграничений.Параметр.Слой");
    layer->SetName("$Layer");
    layer->SetCaption("Слой");
    collection->AddParam(layer);
    layer->Initialize(Variant::Null());
    layer->SetValue(Variant(id));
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
    state.ResumeTiming();
    inspector->Property(0)->SetCollapsed(false);
    state.PauseTiming();
    if (inspector->Count() != 1 + 2 * kFields) state.SkipWithError("rows missing");
    binds->Clear();
    view->Finalize();
    collection->Finalize();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LayerExpansion)->Unit(benchmark::kMillisecond);

//! The same 600 rows (a number row and its operator row per field) written into the same
//! inspector by a plain loop: caption, tab, level, position, kind, pick list and editor style.
void BM_Baseline_LayerRows(benchmark::State& state) {
  const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(Uinspectorviews::kParamsPanelExName);
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TControlView> view = Uviewkinds::CreateViewOfKind(*kind);
    Ref<IParamsPanelView> panel = Supports<IParamsPanelView>(Ref<IInterface>(view));
    Ref<IParamsPanelRow> top = panel->AddRow();
    top->SetCaption("Слой");
    top->SetTab("$Layer");
    state.ResumeTiming();
    // The rows are laid out once, when all are in, as the panel's own building does.
    panel->BeginUpdate();
    for (int i = kFields - 1; i >= 0; --i) {
      const std::string name = "$Layer.Поле" + std::to_string(i);
      Ref<IParamsPanelRow> row = panel->AddRow();
      row->SetCaption("Поле" + std::to_string(i));
      row->SetTab(name);
      row->SetLevel(1);
      row->SetPosition(1);
      row->SetValueKind(2);
      row->SetEditStyle(0);
      Ref<IParamsPanelRow> op = panel->AddRow();
      op->SetCaption("Тип ограничения");
      op->SetTab(name + ".Ограничение");
      op->SetLevel(2);
      op->SetPosition(2);
      op->SetPickList({"Равно==", "Больше=>", "Меньше=<"});
      op->SetEditStyle(Uparamsinspector::Bit(Uparamsinspector::ebsPickList));
      op->SetValueText("=");
    }
    panel->EndUpdate();
    state.PauseTiming();
    view->Finalize();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Baseline_LayerRows)->Unit(benchmark::kMillisecond);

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
  // Each benchmark in nine repetitions, the repetitions of all of them in random order, and each
  // kept by its median: a load of the shared machine that comes and goes falls on both sides of
  // a ratio alike, and one slow repetition moves no ratio. Flags given on the command line come
  // after these and replace them.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=9";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions, interleaving, aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Start();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Wall and processor time of each pair: the machine may be shared, the processor time of the
  // one thread doing the work shows the cost without the waits.
  auto ratio = [&](const char* ours, const char* base) {
    auto a = reporter.times.find(ours), b = reporter.times.find(base);
    auto ca = reporter.cpuTimes.find(ours), cb = reporter.cpuTimes.find(base);
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
    std::printf("ratio %s / %s = %.2f wall, %.2f processor (aim: within 3)\n", ours, base,
                a->second / b->second, cb->second > 0 ? ca->second / cb->second : 0.0);
  };
  ratio("BM_PanelByControllers", "BM_Baseline_TreeWidget");
  ratio("BM_LayerExpansion", "BM_Baseline_LayerRows");
  benchmark::Shutdown();
  return 0;
}
