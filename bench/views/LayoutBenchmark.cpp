// A form laid out by the border layout (a tool bar of 200 buttons laid out by the tool-bar
// layout at the top, a status bar at the bottom, panels at the left, the right and in the
// middle) resized a thousand times, against the same widgets placed by a hand-written
// QVBoxLayout/QHBoxLayout set-up. Prints the ratio of our time to the baseline's; the aim is
// within 2x. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/support/RatioReporter.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "views/ui/BorderLayout.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/ToolBarLayout.h"

namespace {

constexpr int kButtons = 200;
constexpr int kResizes = 1000;

using Ucontrolclasses::CreateControl;

// The widgets of both set-ups.
struct TForm {
  TForm() : Panel(CreateControl("TPanel", nullptr, nullptr)) {
    Bar = CreateControl("TToolBar", nullptr, Panel.get());
    for (int i = 0; i < kButtons; ++i) {
      QWidget* button = CreateControl("TToolButton", nullptr, Bar);
      button->setObjectName(QString("b%1").arg(i));
      Ucontrolclasses::SetControlProperty(button, "Caption", std::to_string(i));
      Buttons.push_back(button);
    }
    Status = CreateControl("TStatusBar", nullptr, Panel.get());
    West = CreateControl("TPanel", nullptr, Panel.get());
    East = CreateControl("TPanel", nullptr, Panel.get());
    Center = CreateControl("TPanel", nullptr, Panel.get());
    West->resize(120, 10);
    East->resize(80, 10);
  }
  void Resize() {
    for (int i = 0; i < kResizes; ++i) Panel->resize(800 + i % 7, 600 + i % 5);
  }
  std::unique_ptr<QWidget> Panel;
  QWidget* Bar;
  std::vector<QWidget*> Buttons;
  QWidget *Status, *West, *East, *Center;
};

void BM_BorderAndToolBarLayouts(benchmark::State& state) {
  TForm form;
  Ref<ILayoutContainer> container =
      Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(form.Panel.get(), true));
  auto border = MakeRef<TBorderLayout>();
  container->SetLayout(border);
  Ref<ILayoutContainer> bar =
      Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(form.Bar, true));
  auto tools = MakeRef<TToolBarLayout>();
  bar->SetLayout(tools);
  for (QWidget* button : form.Buttons) {
    Ref<ILayoutControl> item = Ulayoutcontrol::LayoutItemOf(button);
    bar->Add(item);
    tools->AddLayoutComponent(item, "");
  }
  const std::pair<QWidget*, const char*> borders[] = {{form.Bar, "NORTH"},
                                                      {form.Status, "SOUTH"},
                                                      {form.West, "WEST"},
                                                      {form.East, "EAST"},
                                                      {form.Center, "CENTER"}};
  for (const auto& [widget, constraint] : borders) {
    Ref<ILayoutControl> item = Ulayoutcontrol::LayoutItemOf(widget);
    container->Add(item);
    border->AddLayoutComponent(item, constraint);
  }
  form.Panel->show();
  for (auto _ : state) form.Resize();
  benchmark::DoNotOptimize(form.Center->geometry());
}
BENCHMARK(BM_BorderAndToolBarLayouts)->Unit(benchmark::kMillisecond);

void BM_Baseline_BoxLayouts(benchmark::State& state) {
  TForm form;
  auto* column = new QVBoxLayout(form.Panel.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The buttons are the bar's since they were made on it.
  column->addWidget(form.Bar);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addWidget(form.West);
  row->addWidget(form.Center, 1);
  row->addWidget(form.East);
  column->addLayout(row, 1);
  column->addWidget(form.Status);
  form.Panel->show();
  for (auto _ : state) form.Resize();
  benchmark::DoNotOptimize(form.Center->geometry());
}
BENCHMARK(BM_Baseline_BoxLayouts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_BorderAndToolBarLayouts");
  auto b = reporter.times.find("BM_Baseline_BoxLayouts");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "ratio BM_BorderAndToolBarLayouts / BM_Baseline_BoxLayouts = %.2f (aim: within 2)\n",
        a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
