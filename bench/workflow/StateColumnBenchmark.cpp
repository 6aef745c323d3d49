// The state column over 100,000 documents: the data grid showing each row's state by name
// through the column's display hook, painted, scrolled to the last row and painted again, against
// a plain QTableView whose delegate maps the same codes to the same names through a QHash. Prints
// the ratio of our time to the baseline's; the aim is within 2x. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstdio>

#include "bench/support/RatioReporter.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"
#include "workflow/StateDocControllers.h"

namespace {

constexpr int kRows = 100000;
const char* const kNames[] = {"Черновик", "На рассмотрении", "Утверждён", "Отклонён"};

int CodeOf(int row) {
  return row % 5 == 4 ? 99 : 10 + row % 4;  // every fifth code is no state
}

const Ref<TStaticSet>& Documents() {
  static Ref<TStaticSet> set = [] {
    auto s = MakeRef<TStaticSet>();
    s->CreateField("DocStateRef", ftInteger);
    s->Open();
    TSector* code = s->Relation().GetSector(0);
    for (int i = 0; i < kRows; ++i) code->SetBufInteger(s->AppendRecordRaw(), CodeOf(i));
    s->EndAppendRaw();
    return s;
  }();
  return set;
}

class TCodesModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& = {}) const override { return kRows; }
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? QVariant(CodeOf(index.row())) : QVariant();
  }
};

class TNamesDelegate : public QStyledItemDelegate {
 public:
  TNamesDelegate() {
    for (int i = 0; i < 4; ++i) names_.insert(10 + i, QString::fromUtf8(kNames[i]));
  }
  QString displayText(const QVariant& value, const QLocale&) const override {
    return names_.value(value.toInt());
  }

 private:
  QHash<int, QString> names_;
};

void PaintAndScroll(QTableView& view) {
  view.resize(400, 600);
  view.show();
  benchmark::DoNotOptimize(view.grab());
  view.scrollToBottom();
  benchmark::DoNotOptimize(view.grab());
}

void BM_StateColumn(benchmark::State& state) {
  auto names = std::make_shared<Ustatecontrollers::TStateNames>();
  for (int i = 0; i < 4; ++i) names->emplace(10 + i, kNames[i]);
  for (auto _ : state) {
    TCoolGrid grid;
    grid.SetDataSet(Documents());
    Ref<TGridColumns> columns = MakeRef<TGridColumns>(Documents());
    TGridColumn& column = columns->Add();
    column.SetFieldName("DocStateRef");
    Ustatecontrollers::ShowStateNames(column, names);
    grid.SetColumns(columns);
    PaintAndScroll(grid);
  }
}
BENCHMARK(BM_StateColumn)->Unit(benchmark::kMillisecond);

void BM_Baseline_QHashDelegate(benchmark::State& state) {
  TCodesModel model;
  TNamesDelegate delegate;
  for (auto _ : state) {
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    PaintAndScroll(view);
  }
}
BENCHMARK(BM_Baseline_QHashDelegate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Documents();  // filled before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_StateColumn");
  auto b = reporter.times.find("BM_Baseline_QHashDelegate");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_StateColumn / BM_Baseline_QHashDelegate = %.2f (aim: within 2)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
