// A second-generation parameter inspector filled with 2,000 rows through row adapters (key name,
// caption, value) and each row's value read back by the path "Параметры.<key>.Значение" from the
// inspector's view, as controllers reach it; against a bare QTreeWidget filled with the same rows
// by hand and read through a hash of its items. Prints the ratio of our time to the baseline's;
// the aim is within 3x. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QTreeWidget>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/support/RatioReporter.h"
#include "controllers/ObjectPath.h"
#include "views/ui/InspectorViews.h"

namespace {

constexpr int kRows = 2000;

std::string Key(int i) {
  return "Параметр" + std::to_string(i);
}

void BM_InspectorThroughViews(benchmark::State& state) {
  for (auto _ : state) {
    auto inspector = std::make_unique<TParamsObjectInspectorEx>();
    auto view = MakeRef<TParamsObjectInspectorExView>(inspector.get(), false);
    const Variant source{Ref<IInterface>(view)};
    inspector->BeginUpdate();
    for (int i = 0; i < kRows; ++i) {
      auto row = MakeRef<TPropertyAccessAdapter>(inspector->AddProperty(), true);
      row->SetValue("Имя", Key(i));
      row->SetValue("Заголовок", "Строка " + std::to_string(i));
      row->SetValue("Значение", std::to_string(i));
    }
    inspector->EndUpdate();
    size_t total = 0;
    for (int i = 0; i < kRows; ++i)
      total +=
          VarToStr(Uobjectpath::GetValueByPath(source, "Параметры." + Key(i) + ".Значение")).size();
    benchmark::DoNotOptimize(total);
    view->Finalize();
  }
}
BENCHMARK(BM_InspectorThroughViews)->Unit(benchmark::kMillisecond);

void BM_Baseline_TreeWidget(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = std::make_unique<QTreeWidget>();
    tree->setColumnCount(2);
    QHash<QString, QTreeWidgetItem*> byKey;
    tree->setUpdatesEnabled(false);
    for (int i = 0; i < kRows; ++i) {
      auto* item = new QTreeWidgetItem(tree.get());
      item->setText(0, QString::fromStdString("Строка " + std::to_string(i)));
      item->setText(1, QString::number(i));
      byKey.insert(QString::fromStdString(Key(i)).toCaseFolded(), item);
    }
    tree->setUpdatesEnabled(true);
    size_t total = 0;
    for (int i = 0; i < kRows; ++i)
      total +=
          byKey.value(QString::fromStdString(Key(i)).toCaseFolded())->text(1).toStdString().size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_Baseline_TreeWidget)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_InspectorThroughViews");
  auto b = reporter.times.find("BM_Baseline_TreeWidget");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_InspectorThroughViews / BM_Baseline_TreeWidget = %.2f (aim: within 3)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
