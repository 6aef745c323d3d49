// The user interface as the program starts it: nothing of it is in the process until a command
// asks for a window; then the program's loader brings the plug-in beside it, whose UI libraries'
// start-up rows have registered every control and dialog class they name. The plug-in works on
// the program's own registry: the platform is in the process once.
#include <gtest/gtest.h>
#include <link.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "com-face/LayersTypeLibrary.h"
#include "host/UiPlugin.h"
#include "layer-forms/LayerViewsTable.h"
#include "layer-runtime/manager/RegistrationList.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/ViewInterfaces.h"
#include "views/LayoutInterfaces.h"
#include "views/SidePictures.h"
#include "views/ViewRegistries.h"

namespace {

//! Whether a library whose file name starts with `prefix` is loaded in the process.
bool LibraryLoaded(const std::string& prefix) {
  struct TSearch {
    std::string Prefix;
    bool Found = false;
  } search{prefix};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<TSearch*>(data);
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        std::string file = path.substr(path.rfind('/') + 1);
        if (file.rfind(s->Prefix, 0) == 0) s->Found = true;
        return 0;
      },
      &search);
  return search.Found;
}

//! What the process holds before its first case runs, whatever order the cases run in.
struct TStartState : ::testing::Environment {
  void SetUp() override {
    PluginLoaded = Uuiplugin::Loaded();
    Ref<IInterface> factory;
    WorkplaceFormServed = Ucomobj::GetClassObject(Ulayerstlb::CLSID_ViewWafer, TGUID{}, factory);
    SidePictureGridsInstalled = Usidepictureviews::SidePictureGrids() != nullptr;
    for (const char* prefix : {"libQt6", "libquillon_ui", "libquillon_gui", "libplatform.so",
                               "libquillon.so", "libquillon_script", "libpython"})
      if (LibraryLoaded(prefix)) Libraries.insert(prefix);
  }
  static inline bool PluginLoaded = true;
  static inline HRESULT WorkplaceFormServed = Ucomerr::S_OK;
  static inline std::set<std::string> Libraries;
  static inline bool SidePictureGridsInstalled = true;
};
[[maybe_unused]] const auto* const kStartState =
    ::testing::AddGlobalTestEnvironment(new TStartState);

TEST(UiStartup, TheProgramRunsWithoutQtUntilAWindowIsAskedFor) {
  // Before any case: nothing loaded the windows (nor the script engine) yet.
  EXPECT_FALSE(TStartState::PluginLoaded);
  EXPECT_EQ(TStartState::Libraries, (std::set<std::string>{"libplatform.so", "libquillon.so"}));

  const Uuiplugin::TUiPlugin& plugin = Uuiplugin::Load();
  EXPECT_TRUE(Uuiplugin::Loaded());
  EXPECT_TRUE(LibraryLoaded("libQt6Widgets"));
  EXPECT_TRUE(LibraryLoaded("libquillon_gui.so"));
  // Loaded once: a second request answers the same table.
  EXPECT_EQ(&Uuiplugin::Load(), &plugin);
  EXPECT_EQ(plugin.Version, Uuiplugin::Version);
}

TEST(UiStartup, TheWorkplaceFormIsMadeByClassIdentifierOnlyWithTheWindows) {
  // A process without the windows has no class of the form to make.
  EXPECT_EQ(TStartState::WorkplaceFormServed, Ucomerr::CLASS_E_CLASSNOTAVAILABLE);
  // Loading the windows registers its class factory (the form itself needs the application the
  // window commands make; the forms' tests make it).
  Uuiplugin::Load();
  Ref<IInterface> factory;
  EXPECT_EQ(Ucomobj::GetClassObject(Ulayerstlb::CLSID_ViewWafer, IClassFactory::IID, factory),
            Ucomerr::S_OK);
  EXPECT_TRUE(Supports<IClassFactory>(factory));
  TGUID byName;
  EXPECT_EQ(Ucomobj::CLSIDFromProgID("Layers.ViewWafer", byName), Ucomerr::S_OK);
  EXPECT_EQ(byName, Ulayerstlb::CLSID_ViewWafer);
}

TEST(UiStartup, ThePluginSharesTheProgramsRegistry) {
  // A second copy of the platform in the plug-in would have a registry of its own: what the
  // program's start-up registers would be unknown to the windows, and the reverse.
  const Uuiplugin::TUiPlugin& plugin = Uuiplugin::Load();
  EXPECT_EQ(plugin.ObjectRegistry(), Uglobalvars::ObjectFactory().get());
}

TEST(UiStartup, TheLoadedLibrariesRegisteredEveryClassTheirRowsName) {
  const Uuiplugin::TUiPlugin& plugin = Uuiplugin::Load();
  std::set<std::string> rows;
  size_t classes = 0;
  for (const Uuiplugin::TUiClassCheck& check : plugin.CheckStartup()) {
    SCOPED_TRACE(check.Row + ": " + check.Name);
    rows.insert(check.Row);
    ASSERT_FALSE(check.Name.empty()) << "a row lists no class";
    EXPECT_TRUE(check.Registered);
    // A class made under another name would answer it here.
    EXPECT_TRUE(Text::SameText(check.MadeAs, check.Name)) << check.MadeAs;
    ++classes;
  }
  EXPECT_GT(classes, rows.size());
  // The platform's controls, the layer runtime's dialogs and the workflow's windows all come
  // with the plug-in.
  EXPECT_TRUE(rows.count("RegisterStdControlClasses"));
  EXPECT_TRUE(rows.count("RegisterExtControlClasses"));
  EXPECT_TRUE(rows.count("Umultinumericform::Register"));
  EXPECT_TRUE(rows.count("Usetuserpasswordwindow::Register"));
  // The layer forms: the layer grid form and the natural-key form.
  EXPECT_TRUE(rows.count("Ulayerview::Register"));
  EXPECT_TRUE(rows.count("Unaturalkeyform::Register"));
  // The forms of user interfaces: the modal layer form is made by name (above), and an
  // interface's plain form is a dialog of the modal host.
  EXPECT_TRUE(rows.count("Uuserinterfaceforms::Register"));
  // The developer's windows: the class map, the interface structure and the object properties,
  // each registered by one row only, so that no load order decides which form a name makes.
  EXPECT_TRUE(rows.count("Udeveloperforms::Register"));
  for (const char* name : {"TfClassFactoriesMap", "TfControlsListForm", "TfPropView"}) {
    std::vector<std::string> listing;
    for (const Uuiplugin::TUiClassCheck& check : plugin.CheckStartup())
      if (check.Name == name) listing.push_back(check.Row);
    EXPECT_EQ(listing, (std::vector<std::string>{"Udeveloperforms::Register"})) << name;
  }
  // The workplace form of the automation face.
  EXPECT_TRUE(rows.count("Uviewwafer::Register"));
  for (const char* dialog :
       {"TUserInterfaceForm", "TfControlsListForm", "TfPropView", "TfClassFactoriesMap",
        "TfLayerGridDialog"})
    EXPECT_TRUE(plugin.DialogClassRegistered(dialog)) << dialog;
  // The reference-book forms and the image button come with the layer forms' row; both forms
  // are dialogs of the modal host.
  std::set<std::string> handbookClasses;
  for (const Uuiplugin::TUiClassCheck& check : plugin.CheckStartup())
    if (check.Row == "Ulayerhandbookform::Register" && check.Registered)
      handbookClasses.insert(check.Name);
  EXPECT_EQ(handbookClasses, (std::set<std::string>{"TfLayerHandbookForm", "TfClsTreeHandbookForm",
                                                    "TImageButton"}));
  for (const char* dialog : {"TfLayerHandbookForm", "TfClsTreeHandbookForm"})
    EXPECT_TRUE(plugin.DialogClassRegistered(dialog)) << dialog;
  // The set-password form finds its window by class name.
  EXPECT_TRUE(plugin.DialogClassRegistered("TfSetUserPassword"));
  EXPECT_FALSE(plugin.DialogClassRegistered("TfНетТакогоОкна"));
}

TEST(UiStartup, TheViewsLibraryFillsTheRegistriesOfViewsWhateverComesFirst) {
  // The registries as the view command makes them without a database; the plug-in may be loaded
  // already (another case) or load now: either way its views row fills them.
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  const Uuiplugin::TUiPlugin& plugin = Uuiplugin::Load();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  Ref<IDynamicObjectFactory> views =
      Supports<IDynamicObjectFactory>(root->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_TRUE(views);
  // Every control class the views row names is served by name through "System.Views".
  size_t served = 0;
  for (const Uuiplugin::TUiClassCheck& check : plugin.CheckStartup()) {
    if (check.Row != "Uviewfactories::RegisterViewClasses") continue;
    SCOPED_TRACE(check.Name);
    EXPECT_TRUE(views->FindChild(check.Name));
    EXPECT_EQ(root->ResolveFactory(check.Name), Ref<IObjectFactory>(views));
    ++served;
  }
  EXPECT_GE(served, 34u);
  // The hidden form is a named object of the root itself.
  EXPECT_TRUE(root->FindChild("FictiveForm"));
}

TEST(UiStartup, TheViewKindsOfTabsButtonsFramesAndInspectorsAreServedByName) {
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  Uuiplugin::Load();
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_TRUE(views);
  // The adapter and its control under each view name (the views library's tests make them).
  for (const char* name :
       {"Платформа.Представления.ПанельЗакладок", "Платформа.Представления.КнопкаСКартинкой",
        "Платформа.Представления.ОффисныйБраузер", "Платформа.Представления.ПанельПараметров",
        "Платформа.Представления.ПанельПараметровНовая"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(views->FindChild(name));
    EXPECT_TRUE(views->FindChild(std::string("_") + name));
  }
  // The tab strip's controllers, one shared instance each.
  for (const char* name : {"Платформа.Представления.ПанельЗакладок.ДобавитьЗакладку",
                           "Платформа.Представления.ПанельЗакладок.ПодсветкаВкладки"}) {
    SCOPED_TRACE(name);
    Ref<IController> first = Ucontrollersitf::CreateController(name);
    EXPECT_TRUE(first);
    EXPECT_EQ(Ucontrollersitf::CreateController(name), first);
  }
}

TEST(UiStartup, TheGridSideOfTheSidePictureControllersComesWithTheWindows) {
  // The controllers that attach side pictures to a grid and detach them are the start-up's (a
  // layer whose grid set-up attaches pictures opens in any command); what they do to a grid
  // comes with the views library and is there only once the windows are loaded.
  EXPECT_FALSE(TStartState::SidePictureGridsInstalled);
  Uuiplugin::Load();
  EXPECT_TRUE(Usidepictureviews::SidePictureGrids());
  std::set<std::string> listed;
  for (const TRegisteredName& name : Usidepictureviews::SidePicturesNames())
    listed.insert(name.Name);
  for (const char* name : {"Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки",
                           "Платформа.Интерфейсы.РедакторДокументов.ОтключитьБоковыеКартинки"})
    EXPECT_TRUE(listed.count(name)) << name;
}

TEST(UiStartup, TheViewsOfTheEverydayControlsAndTheirControllersAreServedByName) {
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  Uuiplugin::Load();
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_TRUE(views);
  // Each view name with the control class it wraps: three names each.
  const std::pair<const char*, const char*> kinds[] = {
      {"Платформа.Представления.ПанельИнструментов.Кнопка", "TToolButton"},
      {"Платформа.Представления.Кнопка", "TButton"},
      {"Платформа.Представления.ПанельСтатуса", "TStatusBar"},
      {"Платформа.Представления.ПанельИнструментов", "TToolBar"},
      {"Платформа.Представления.Грид.КнопкаУправления", "TGridToolButton"},
      {"Платформа.Представления.НавигаторДанных", "TDBNavigatorEx"},
      {"Платформа.Представления.Дерево", "TTreeView"},
      {"Платформа.Представления.ДеревоБлоков", "TBlockTree"},
      {"Платформа.Представления.ОкноВвода", "TEdit"},
      {"Платформа.Представления.РедакторТекста", "TMemo"},
      {"Платформа.Представления.ОкноСписка", "TListBox"},
      {"Платформа.Представления.ОкноСпискаЧек", "TCheckListBox"},
      {"Платформа.Представления.ОкноВводаСВыбором", "TComboBox"},
      {"Платформа.Представления.КнопкаРедактор", "TButtonEdit"},
  };
  for (const auto& [view, control] : kinds) {
    SCOPED_TRACE(view);
    for (const std::string& name :
         {std::string(view), "_" + std::string(view), std::string(control)})
      EXPECT_TRUE(views->FindChild(name)) << name;
  }
  for (const char* name : {"Платформа.Представления.ПанельСтатуса.УстановкаТекста",
                           "Платформа.Представления.Грид.КнопкаУправления.ЗажечьКристалл",
                           "Платформа.Представления.Грид.КнопкаУправления.ПогаситьКристалл",
                           "Платформа.Представления.Навигатор.ОтвязкаДанных",
                           "Платформа.Представления.ДеревоБлоков.ОчиститьДеревоБлоков",
                           "Платформа.Представления.Дерево.Очистить",
                           "Платформа.Представления.ПанельИнструментов.Кнопка.НажатьКнопку",
                           "Платформа.Представления.Грид.УточнитьСтатусИзменения",
                           "Платформа.Представления.ПанельИнструментов.ЗагрузитьКартинки"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Ucontrollersitf::CreateController(name));
  }
}

TEST(UiStartup, EveryNameTheViewsLibrariesListIsServed) {
  // The catalogue of the window libraries: what their fillers of the view registries list, asked
  // of the running registries.
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  Uuiplugin::Load();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  std::set<std::string> listed;
  for (const TRegisteredName& name : Uviewregistries::LayerViewsNames()) {
    SCOPED_TRACE(name.Registry + " " + name.Name);
    listed.insert(name.Name);
    if (name.Registry.empty()) {
      EXPECT_TRUE(root->FindChild(name.Name));
      continue;
    }
    Ref<IDynamicObjectFactory> registry =
        Supports<IDynamicObjectFactory>(root->GetChild(name.Registry));
    ASSERT_TRUE(registry);
    if (name.Registry == Ucontrollersitf::ControllersFactoryName) {
      Ref<IController> controller;
      EXPECT_TRUE(registry->CreateObjectGetItf<IController>(name.Name, controller));
    } else {
      EXPECT_TRUE(registry->FindChild(name.Name));
    }
  }
  // The grid view under its three names and the grid controllers are among them.
  for (const char* name : {"Платформа.Представления.Грид", "_Платформа.Представления.Грид",
                           "TCoolGrid", "Платформа.Представления.Грид.ОтвязатьОтДанных",
                           "Платформа.Представления.Грид.ПолучитьЧислоЗаписей",
                           "Платформа.Представления.Грид.СохранитьСостояние",
                           "Платформа.Представления.Грид.ЗагрузитьСостояние",
                           "Платформа.Представления.Грид.СброситьСостояние"})
    EXPECT_TRUE(listed.count(name)) << name;
}

//! The rows of the presentation side's table of controllers whose classes are not built yet. A
//! listed row that the running system serves fails the test as well, so the list shrinks as
//! the classes land.
const std::set<int>& PendingControllerRows() {
  static const std::set<int> rows = {};
  return rows;
}

//! Runs a row of the program's start-up list by its name, as the layers manager runs it.
void RunStartupRow(const std::string& name) {
  for (const TRegistrationEntry& row : Ulayersmanager::RegistrationProcedures())
    if (row.Name == name && row.Procedure) return row.Procedure();
  FAIL() << "no start-up row " << name;
}

TEST(UiStartup, EveryControllerOfThePresentationTableIsServedUnlessPending) {
  Uviewregistries::RegisterViewDefs();
  // The views' row registers the first parameter panel's controllers with the views' own.
  RunStartupRow("RegisterLayerViews");
  Uuiplugin::Load();
  std::vector<std::string> failures, unresolved;
  std::map<std::string, Ref<IController>> first;
  for (const Ulayerviews::TControllerRow& row : Ulayerviews::ControllerRows()) {
    const bool pending = PendingControllerRows().count(row.Row) > 0;
    Ref<IController> one, two;
    try {
      one = Ucontrollersitf::CreateController(row.Name);
      two = Ucontrollersitf::CreateController(row.Name);
    } catch (const std::exception&) {
      one = nullptr;
    }
    const std::string label = std::to_string(row.Row) + " \"" + row.Name + "\"";
    if (!one) {
      unresolved.push_back(std::to_string(row.Row));
      if (!pending) failures.push_back(label + ": не обслуживается");
      continue;
    }
    if (pending) failures.push_back(label + ": обслуживается, хотя числится не построенным");
    // A class row makes an object per use; any other row is one shared object.
    if ((one.get() != two.get()) != row.NewPerUse)
      failures.push_back(label + (row.NewPerUse ? ": одна копия на все обращения"
                                                : ": новая копия на каждое обращение"));
    // One class under two names: two instances.
    if (auto it = first.find(row.ClassName);
        it != first.end() && !row.NewPerUse && it->second.get() == one.get())
      failures.push_back(label + ": тот же объект, что под другим именем");
    first.emplace(row.ClassName, one);
  }
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  std::string rows;
  for (const std::string& row : unresolved) rows += row + ", ";
  EXPECT_TRUE(failures.empty()) << report << "\n  не обслуживаются: " << rows;
  EXPECT_EQ(Ulayerviews::ControllerRows().size(), 131u);
}

TEST(UiStartup, TheHubRegistersLayoutsPerRequestAndTheNamedObjects) {
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  Uuiplugin::Load();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  Ref<IDynamicObjectFactory> views =
      Supports<IDynamicObjectFactory>(root->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_TRUE(views);
  // The new parameter inspector's control has no class-name row.
  EXPECT_FALSE(views->FindChild("TParamsObjectInspectorEx"));
  EXPECT_TRUE(views->FindChild("_Платформа.Представления.ПанельПараметровНовая"));
  // A layout manager per request.
  Ref<ILayoutFactory> layouts = Uviewregistries::Layouts();
  ASSERT_TRUE(layouts);
  for (const char* name : {"Платформа.Представления.РаскладчикПоБордюрам",
                           "Платформа.Представления.РаскладчикПанелиИнструментов",
                           "Платформа.Представления.РаскладчикДвойнойПанели",
                           "Платформа.Представления.РаскладчикПанелейИнструментов"}) {
    SCOPED_TRACE(name);
    Ref<ILayoutManager> a = layouts->GetLayoutManager(name), b = layouts->GetLayoutManager(name);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
  }
  Ref<IDynamicObjectFactory> registry =
      Supports<IDynamicObjectFactory>(root->GetChild(Uviewregistries::kLayoutsFactoryName));
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry->Get_Caption(), "Раскладки");
  EXPECT_TRUE(root->FindChild("FictiveForm"));
  EXPECT_TRUE(root->FindChild("FictiveDataset"));
}

}  // namespace
