// The grid view over a million rows: first paint, then scrolling to the last row and painting
// again, with one controller answering the image index of each row and one colouring each row,
// against the bare grid given the same answers by plain callbacks. Prints the ratio of the view's
// time to the bare grid's; the aim is within 2x. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <map>

#include "bench/support/RatioReporter.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/ui/CoolGrid.h"
#include "views/ui/GridView.h"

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

// The answers both sides give: odd rows get picture 1 and a hint, even rows a colour.
int ImageOf(const TStaticSet& set) {
  return set.FieldByName("Номер")->AsInteger() % 2;
}

void PaintAndScroll(TCoolGrid& grid) {
  grid.resize(800, 600);
  grid.show();
  benchmark::DoNotOptimize(grid.grab());
  grid.scrollToBottom();
  benchmark::DoNotOptimize(grid.grab());
}

void BM_GridView_MillionRows(benchmark::State& state) {
  const Ref<TStaticSet>& set = MillionRows();
  for (auto _ : state) {
    TCoolGrid grid;
    grid.SetDataSet(set);
    auto view = MakeRef<TCoolGridView>(&grid, false);
    view->ConnectController(
        "ПолучениеИндексаКартинки",
        Ref<IController>(MakeRef<TFunctionController>([&set](const Ref<IParamValues>& p) {
          const int image = ImageOf(*set);
          p->Set_AsInteger("Индекс", image);
          if (image) p->Set_AsString("Хинт", "нечётная");
        })));
    view->ConnectController(
        "ОтрисовкаСтроки",
        Ref<IController>(MakeRef<TFunctionController>([&set](const Ref<IParamValues>& p) {
          if (!ImageOf(*set)) p->Set_AsInteger("ЦветПанели", 0xEEEEEE);
        })));
    PaintAndScroll(grid);
  }
}
BENCHMARK(BM_GridView_MillionRows)->Unit(benchmark::kMillisecond);

void BM_Baseline_BareGrid(benchmark::State& state) {
  const Ref<TStaticSet>& set = MillionRows();
  for (auto _ : state) {
    TCoolGrid grid;
    grid.SetDataSet(set);
    grid.OnGetImageIndex = [&set](QObject*, std::vector<int>& indexes, std::string& hint) {
      const int image = ImageOf(*set);
      indexes = {image};
      hint = image ? "нечётная" : "";
    };
    grid.OnDrawRow = [&set](QObject*, int&, QFont&, TColor&, TColor& panelColor) {
      if (!ImageOf(*set)) panelColor = 0xEEEEEE;
    };
    PaintAndScroll(grid);
  }
}
BENCHMARK(BM_Baseline_BareGrid)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MillionRows();  // filled before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_GridView_MillionRows");
  auto b = reporter.times.find("BM_Baseline_BareGrid");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_GridView_MillionRows / BM_Baseline_BareGrid = %.2f (aim: within 2)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
