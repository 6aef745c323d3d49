// The data grid over a million rows: first paint, then scrolling to the last row and painting
// again, against a plain QTableView over a trivial model that computes its cells. Prints the
// ratio of our time to the baseline's; the aim is within 2x. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QTableView>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/support/RatioReporter.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"

namespace {

constexpr int kRows = 1000000;

// The grid's data: a million rows of a number and a text, filled once.
const Ref<TStaticSet>& MillionRows() {
  static Ref<TStaticSet> set = [] {
    auto s = MakeRef<TStaticSet>();
    s->CreateField("Номер", ftInteger);
    s->CreateField("Наименование", ftString, 40);
    s->Open();
    TSector* number = s->Relation().GetSector(0);
    TSector* name = s->Relation().GetSector(1);
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = s->AppendRecordRaw();
      number->SetBufInteger(r, i);
      name->SetBufString(r, "строка " + std::to_string(i));
    }
    s->EndAppendRaw();
    return s;
  }();
  return set;
}

// The baseline's model: the same cells, computed.
class TTrivialModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& = {}) const override { return kRows; }
  int columnCount(const QModelIndex& = {}) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (index.column() == 0) return QString::number(index.row());
    return QStringLiteral("строка %1").arg(index.row());
  }
};

// One run: show the view, paint it, scroll to the end, paint again.
void PaintAndScroll(QTableView& view) {
  view.resize(800, 600);
  view.show();
  benchmark::DoNotOptimize(view.grab());
  view.scrollToBottom();
  benchmark::DoNotOptimize(view.grab());
}

void BM_CoolGrid_MillionRows(benchmark::State& state) {
  const Ref<TStaticSet>& set = MillionRows();
  for (auto _ : state) {
    TCoolGrid grid;
    grid.SetDataSet(set);
    PaintAndScroll(grid);
  }
}
BENCHMARK(BM_CoolGrid_MillionRows)->Unit(benchmark::kMillisecond);

void BM_Baseline_QTableView(benchmark::State& state) {
  TTrivialModel model;
  for (auto _ : state) {
    QTableView view;
    view.setModel(&model);
    PaintAndScroll(view);
  }
}
BENCHMARK(BM_Baseline_QTableView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MillionRows();  // filled before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_CoolGrid_MillionRows");
  auto b = reporter.times.find("BM_Baseline_QTableView");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_CoolGrid_MillionRows / BM_Baseline_QTableView = %.2f (aim: within 2)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
