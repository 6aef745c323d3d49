// A composite view declared in the stored metadata, built through "System.Views" from the cached
// descriptions: 40 components (20 buttons, 10 labels, 10 edits) laid out by the tool-bar layout
// of a stored layout, 60 handlers (three controllers on the click of every button), every
// component styled by a sheet style that inherits a global style that inherits another (three
// levels of settings), and a setting of its own per component. Before the clock runs the view
// built is checked against its description (values and the handlers of every click), and the
// descriptions are read once, as a running system reads them on the first build. The baseline is
// hand-written code making the same controls by class, giving them the same property values,
// placing them in a box layout and connecting the same controllers, made by name, to the
// buttons' clicks. Prints the ratio of our time to the baseline's (aim: within 3). Runs on the
// offscreen platform over an embedded test database holding the demo metadata.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ObjectPath.h"
#include "layer-forms/ViewDefLists.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/ControlClasses.h"
#include "views/LayoutDefs.h"
#include "views/ViewRegistries.h"
#include "views/ui/LayoutManagersRegistration.h"
#include "views/ui/ViewFactories.h"

namespace {

constexpr int kButtons = 20, kLabels = 10, kEdits = 10;
constexpr int kHandlersPerButton = 3;
constexpr int kViews = 20;
const char* const kViewName = "Тест.Представление.Сорок";
const char* const kController = TObjectSearcher::RegisteredName;

//! One component as both sides make it.
struct TComponent {
  std::string Name, Kind, Class, Own;  // Own: the property its own setting names
};

std::vector<TComponent> Components() {
  std::vector<TComponent> components;
  for (int i = 0; i < kButtons; ++i)
    components.push_back(
        {"Кнопка" + std::to_string(i), "Платформа.Представления.Кнопка", "TButton", "Caption"});
  for (int i = 0; i < kLabels; ++i)
    components.push_back(
        {"Метка" + std::to_string(i), "Платформа.Представления.Метка", "TLabel", "Caption"});
  for (int i = 0; i < kEdits; ++i)
    components.push_back(
        {"Поле" + std::to_string(i), "Платформа.Представления.ОкноВвода", "TEdit", "Text"});
  return components;
}

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    auto first = [&](const std::string& query) {
      Ref<TStaticSet> rows = s.QueryManager->OpenQuery(query);
      rows->First();
      return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
    };
    auto layer = [&](const std::string& alias) {
      return first("select ID from Layers where Alias = '" + alias + "'");
    };
    // A stored row of a layer whose name column holds `name` (and whose INTFIELD00 is `owner`
    // when that is not 0), 0 when none.
    auto named = [&](const std::string& alias, const std::string& name, int owner) {
      return first("select ID from LayerData where LayerRef = " + std::to_string(layer(alias)) +
                   " and STRFIELD00 = '" + name + "'" +
                   (owner ? " and INTFIELD00 = " + std::to_string(owner) : std::string()));
    };
    auto row = [&](const std::string& alias,
                   const std::vector<std::pair<std::string, Variant>>& columns) {
      return builder.AddRow(layer(alias), columns);
    };
    auto text = [](const std::string& value) { return Variant(value); };
    using namespace Uviewdefs;
    using namespace Ulayoutdefs;

    // Three levels of styles: a global root, a global style under it, a sheet style under that.
    const int root = row(kGlobalStylesAlias, {{"STRFIELD00", text("Тест.Корень")}});
    row(kGlobalStyleSettingsAlias,
        {{"INTFIELD00", root}, {"STRFIELD00", text("Enabled")}, {"STRFIELD01", text("1")}});
    const int base =
        row(kGlobalStylesAlias, {{"STRFIELD00", text("Тест.Основа")}, {"INTFIELD00", root}});
    row(kGlobalStyleSettingsAlias,
        {{"INTFIELD00", base}, {"STRFIELD00", text("Hint")}, {"STRFIELD01", text("Подсказка")}});
    const int sheet = row(kStyleSheetsAlias, {{"STRFIELD00", text("Тест.Стили")}});
    const int style =
        row(kStylesAlias,
            {{"STRFIELD00", text("Тест.Компонент")}, {"INTFIELD00", sheet}, {"INTFIELD01", base}});
    row(kStyleSettingsAlias,
        {{"INTFIELD00", style}, {"STRFIELD00", text("Tag")}, {"STRFIELD01", text("3")}});

    // The layout: every component in a row of the tool-bar manager.
    const int manager =
        row(kLayoutManagersAlias, {{"STRFIELD00", text(Ulayoutmanagers::kToolBarLayoutName)}});
    const int layout =
        row(kLayoutsAlias, {{"STRFIELD00", text("Тест.Раскладка.Сорок")}, {"INTFIELD00", manager}});
    for (const TComponent& c : Components())
      row(kLayoutItemsAlias, {{"INTFIELD00", layout},
                              {"STRFIELD00", text(c.Name)},
                              {"INTFIELD01", 0},
                              {"STRFIELD02", text("Представление")}});

    // The kinds with the properties the settings name, the button's click, the controller.
    const int controller = named(Ucontrollerdefs::kControllersAlias, kController, 0);
    struct TKind {
      int Id, Own, Click;
    };
    std::map<std::string, TKind> kinds;
    for (const TComponent& c : Components()) {
      if (kinds.count(c.Kind)) continue;
      TKind kind{};
      // The demo describes some kinds already: their rows are taken.
      kind.Id = named(kViewsAlias, c.Kind, 0);
      if (!kind.Id) kind.Id = row(kViewsAlias, {{"STRFIELD00", text(c.Kind)}, {"INTFIELD00", 0}});
      kind.Own = named(kPropertiesAlias, c.Own, kind.Id);
      if (!kind.Own)
        kind.Own = row(kPropertiesAlias, {{"STRFIELD00", text(c.Own)}, {"INTFIELD00", kind.Id}});
      if (c.Class == "TButton")
        kind.Click =
            row(kConnectionPointsAlias, {{"STRFIELD00", text("Клик")}, {"INTFIELD00", kind.Id}});
      kinds[c.Kind] = kind;
    }
    const int view = row(kViewsAlias, {{"STRFIELD00", text(kViewName)},
                                       {"INTFIELD00", 1},
                                       {"INTFIELD01", layout},
                                       {"INTFIELD02", sheet}});
    for (const TComponent& c : Components()) {
      const TKind& kind = kinds[c.Kind];
      const int component = row(kComponentsAlias, {{"STRFIELD00", text(c.Name)},
                                                   {"INTFIELD00", view},
                                                   {"INTFIELD01", kind.Id},
                                                   {"INTFIELD02", style}});
      row(kComponentSettingsAlias,
          {{"INTFIELD00", component}, {"INTFIELD01", kind.Own}, {"STRFIELD00", text(c.Name)}});
      if (c.Class == "TButton")
        for (int h = 0; h < kHandlersPerButton; ++h)
          row(kComponentHandlersAlias,
              {{"INTFIELD00", component}, {"INTFIELD01", kind.Click}, {"INTFIELD02", controller}});
    }

    s.Project = THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "bench");
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    s.Manager->AddRef();
    return s;
  }();
  return setup;
}

//! The declared view as "System.Views" builds it (its panel and everything under it).
Ref<IView> Declared() {
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  Ref<IView> view;
  if (!views || !views->CreateObjectGetItf(kViewName, view) || !view) std::abort();
  return view;
}

void BM_DeclaredView_FromStoredMetadata(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kViews; ++i) {
      Ref<IView> view = Declared();
      benchmark::DoNotOptimize(view.get());
      Supports<IObject>(view)->Finalize();
    }
  }
}
BENCHMARK(BM_DeclaredView_FromStoredMetadata)->Unit(benchmark::kMillisecond);

void BM_Baseline_HandWritten(benchmark::State& state) {
  using Ucontrolclasses::SetControlProperty;
  const std::vector<TComponent> components = Components();
  for (auto _ : state) {
    for (int i = 0; i < kViews; ++i) {
      std::unique_ptr<QWidget> panel{Ucontrolclasses::CreateControl("TPanel", nullptr, nullptr)};
      SetControlProperty(panel.get(), "BevelOuter", Variant(0));
      SetControlProperty(panel.get(), "BevelInner", Variant(0));
      auto* row = new QHBoxLayout(panel.get());
      for (const TComponent& c : components) {
        QWidget* control = Ucontrolclasses::CreateControl(c.Class, nullptr, panel.get());
        control->setObjectName(QString::fromStdString(c.Name));
        row->addWidget(control);
        SetControlProperty(control, c.Own, Variant(c.Name));
        SetControlProperty(control, "Enabled", Variant(true));
        SetControlProperty(control, "Hint", Variant(std::string("Подсказка")));
        SetControlProperty(control, "Tag", Variant(3));
        if (auto* button = qobject_cast<QPushButton*>(control))
          for (int h = 0; h < kHandlersPerButton; ++h) {
            Ref<IController> controller = Ucontrollersitf::CreateController(kController);
            QObject::connect(button, &QPushButton::clicked, button,
                             [controller] { controller->Perform(MakeRef<TParamValues>()); });
          }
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
  benchmark::Initialize(&argc, argv);
  // The views' window library is loaded as the window plug-in loads it (its rows register the
  // view kinds and the hidden form); then the system starts and the descriptions are read once
  // (cached), before the clock runs.
  if (Uviewfactories::ServedControlClasses().empty()) return 1;
  Setup();
  {
    // The view built is the one described: every component with its own and its styles' values.
    Ref<IView> view = Declared();
    Ref<ICompositeView> composite = Supports<ICompositeView>(view);
    for (const TComponent& c : Components()) {
      Ref<IObjectPropsAccessor> props =
          Supports<IObjectPropsAccessor>(composite ? composite->GetElement(c.Name) : nullptr);
      if (!props || props->GetValue(c.Own).AsString() != c.Name ||
          props->GetValue("Hint").AsString() != "Подсказка" ||
          props->GetValue("Tag").AsInteger() != 3 || !props->GetValue("Enabled").AsBoolean()) {
        std::fprintf(stderr, "the declared view differs at %s\n", c.Name.c_str());
        return 1;
      }
      // Every button's click has its three handlers, and nothing else has any.
      Ref<IConnectionPoints> events = Supports<IConnectionPoints>(props);
      Ref<IControllerDelegate> click = events ? events->Get_Delegate("Клик") : nullptr;
      const int handlers = click ? click->Get_ListenerCount() : 0;
      if (handlers != (c.Class == "TButton" ? kHandlersPerButton : 0)) {
        std::fprintf(stderr, "%s has %d handlers of its click\n", c.Name.c_str(), handlers);
        return 1;
      }
    }
    Supports<IObject>(view)->Finalize();
  }
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_DeclaredView_FromStoredMetadata");
  auto b = reporter.times.find("BM_Baseline_HandWritten");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "ratio BM_DeclaredView_FromStoredMetadata / BM_Baseline_HandWritten = %.2f (aim: within "
        "3)\n",
        a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
