// A declared composite view of 50 components (buttons, labels and edits) built 100 times: the
// panel and its components made by name through "System.Views", laid out by the tool-bar layout
// from a layout description, the composite given its default values, the components their
// type's and their own styles and their settings, against the same controls made by class, placed
// into a box layout and given the same property values by hand-written code. Prints the ratio of
// our time to the baseline's; the aim is within 3x. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "platform/core/GlobalVars.h"
#include "platform/ui/ControlClasses.h"
#include "views/ViewRegistries.h"
#include "views/ui/CompositeViewBuilders.h"
#include "views/ui/LayoutManagersRegistration.h"

namespace {

constexpr int kComponents = 50;
constexpr int kViews = 100;
const char* const kClasses[] = {"TButton", "TLabel", "TEdit"};

//! One component as both sides make it.
struct TComponent {
  std::string Name, Class;
  bool OwnStyle;
};

std::vector<TComponent> Components() {
  std::vector<TComponent> components;
  for (int i = 0; i < kComponents; ++i)
    components.push_back({"Компонент" + std::to_string(i), kClasses[i % 3], i % 5 == 0});
  return components;
}

//! The property a component's name goes to: its caption, the hint of an edit (which has none).
const char* CaptionOf(const TComponent& c) {
  return c.Class == "TEdit" ? "Hint" : "Caption";
}

//! The declared view: a type style per class, an own style for every fifth component, two
//! settings per component, two default values of the composite.
struct TDeclared {
  TDeclared() {
    auto bold = MakeRef<TViewStyleDefImpl>("Жирный");
    bold->AddSetting("Hint", "Своя подсказка");
    sheet->AddStyle(bold);
    std::map<std::string, Ref<TViewDefImpl>> types;
    for (const char* cls : kClasses) {
      types[cls] = MakeRef<TViewDefImpl>(cls);
      auto style = MakeRef<TViewStyleDefImpl>(cls);
      style->AddSetting("Hint", "Подсказка");
      style->AddSetting("Enabled", "1");
      sheet->AddStyle(style);
    }
    def->SetStyleSheet(sheet);
    auto layout = MakeRef<TLayoutDescription>(Ulayoutmanagers::kToolBarLayoutName);
    for (const TComponent& c : Components()) {
      Ref<TViewComponentDefImpl> component =
          def->AddComponent(c.Name, types[c.Class], c.OwnStyle ? "Жирный" : "");
      component->AddSetting(CaptionOf(c), c.Name);
      component->AddSetting("Tag", "2");
      layout->Add(MakeRef<TLayoutDescriptionControl>(c.Name, "", "Представление", ""));
    }
    def->SetLayout(layout);
    def->AddProperty("Hint", "Составное");
    def->AddProperty("Tag", "1");
  }
  Ref<TCompositeViewDefImpl> def = MakeRef<TCompositeViewDefImpl>("Тест.Составное");
  Ref<TViewStyleSheetDefImpl> sheet = MakeRef<TViewStyleSheetDefImpl>("Тест.Стили");
};

void BM_DeclaredCompositeView(benchmark::State& state) {
  TDeclared declared;
  auto builder = MakeRef<TCompositeViewConstructor>();
  auto layouts = MakeRef<TViewLayoutConstructor>();
  auto styles = MakeRef<TViewStyleInstaller>();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  for (auto _ : state) {
    for (int i = 0; i < kViews; ++i) {
      Ref<ICompositeView> view;
      root->CreateObjectGetItf<ICompositeView>("TPanel", view);
      builder->BuildCompositeView(declared.def, view);
      layouts->SetViewLayout(declared.def->Get_Layout(), view);
      styles->ApplyDefaultValues(view, declared.def);
      styles->ApplyStyleSheet(view, declared.def, declared.sheet);
      benchmark::DoNotOptimize(view.get());
      Supports<IObject>(view)->Finalize();
    }
  }
}
BENCHMARK(BM_DeclaredCompositeView)->Unit(benchmark::kMillisecond);

void BM_Baseline_HandWritten(benchmark::State& state) {
  using Ucontrolclasses::SetControlProperty;
  const std::vector<TComponent> components = Components();
  for (auto _ : state) {
    for (int i = 0; i < kViews; ++i) {
      std::unique_ptr<QWidget> panel{Ucontrolclasses::CreateControl("TPanel", nullptr, nullptr)};
      auto* row = new QHBoxLayout(panel.get());
      SetControlProperty(panel.get(), "Hint", Variant("Составное"));
      SetControlProperty(panel.get(), "Tag", Variant(1));
      for (const TComponent& c : components) {
        QWidget* control = Ucontrolclasses::CreateControl(c.Class, nullptr, panel.get());
        control->setObjectName(QString::fromStdString(c.Name));
        row->addWidget(control);
        SetControlProperty(control, "Hint", Variant("Подсказка"));
        SetControlProperty(control, "Enabled", Variant(true));
        if (c.OwnStyle) SetControlProperty(control, "Hint", Variant("Своя подсказка"));
        SetControlProperty(control, CaptionOf(c), Variant(c.Name));
        SetControlProperty(control, "Tag", Variant(2));
      }
      benchmark::DoNotOptimize(panel.get());
    }
  }
}
BENCHMARK(BM_Baseline_HandWritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The two registries as the start-up makes them; the views library's row fills them.
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_DeclaredCompositeView");
  auto b = reporter.times.find("BM_Baseline_HandWritten");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_DeclaredCompositeView / BM_Baseline_HandWritten = %.2f (aim: within 3)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
