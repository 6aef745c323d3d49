// Declared views, styles and button panels over the demo metadata of the test database, read
// and built through the running system: the records by kind with their references, setters and
// effective style settings, "System.Views" with the views it builds from descriptions (offscreen,
// on the real widgets), the style registries, and "System.ToolBars" with the controller that
// puts a panel's buttons onto a tool bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "layer-forms/CompositeViewFactory.h"
#include "layer-forms/ToolBarDefs.h"
#include "layer-forms/ViewDefLists.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/InterfaceMap.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/ControlClasses.h"
#include "views/ViewRegistries.h"
#include "views/ui/ViewFactories.h"

namespace {

using namespace Ucontroltest;
using namespace Uviewdefs;

// The demo metadata is in the database before any case starts the layers manager.
struct TDemoMetadata : ::testing::Environment {
  // GoogleTest runs environments after static initialisation and before the first fixture's SetUp,
  // so the rows are written to the shared database file while no test object exists yet.
  void SetUp() override { Udatabase::WriteDemoMetadata(SharedTestDatabase().Path()); }
};
// The variable exists only so that the registration runs during static initialisation, ahead of
// RUN_ALL_TESTS. GoogleTest owns the environment from here on and deletes it itself, so nothing
// may delete it through this pointer.
[[maybe_unused]] const auto* const kDemoMetadata =
    ::testing::AddGlobalTestEnvironment(new TDemoMetadata);

// Builds the value from a std::string, so a literal is stored as text and can stand beside plain
// integers in the field lists below.
Variant S(const char* text) {
  return Variant(std::string(text));
}

// Counts every live widget of the class in the process, hidden and parentless ones included.
// Widgets of other cases may be among them, so compare a count taken before with one taken after
// rather than expect a fixed number.
int AliveControls(const char* className) {
  int n = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (Ucontrolclasses::ControlClassName(w) == className) ++n;
  return n;
}

// Keeps the list's order but drops entries that do not support the interface, so an index into the
// result can differ from the index in the list. A null list gives an empty vector.
template <class I>
std::vector<Ref<I>> Items(const Ref<IList>& list) {
  std::vector<Ref<I>> items;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<I> item = Supports<I>(list->Get(i))) items.push_back(item);
  return items;
}

// Null when the object has no control interface, so a caller either checks the result first or
// passes something already known to be a view over a control.
QWidget* ControlOf(const Ref<IInterface>& view) {
  Ref<IViewControl> control = Supports<IViewControl>(view);
  return control ? control->GetControl() : nullptr;
}

class ViewDefsTest : public LayerControlTest {
 protected:
  // The base fixture is set up first because AddRows works through its Database and Row. The
  // static initialiser then runs AddRows once per process: later cases see the same rows, and a
  // case that changes shared data has to put it back. If AddRows throws, the static stays
  // uninitialised and the next case tries again.
  void SetUp() override {
    LayerControlTest::SetUp();
    static const bool added = (AddRows(), true);
    (void)added;
  }

  //! The rows the cases add to the demo's: plain and composite descriptions, the defaults of
  //! the button kind, parameter passes, a cycle of global styles and a panel of equal indexes.
  void AddRows() {
    // Kinds 0 and 2 stand on either side of 1, the only value that makes a description composite.
    Row(kViewsAlias, {{"STRFIELD00", S("Тест.Вид0")}, {"INTFIELD00", 0}});
    Row(kViewsAlias, {{"STRFIELD00", S("Тест.Вид2")}, {"INTFIELD00", 2}});
    // Composite views without a layout and with one pointing nowhere.
    const int bare = Row(kViewsAlias, {{"STRFIELD00", S("Тест.Составное")}, {"INTFIELD00", 1}});
    // The component points to its owner through INTFIELD00 and to the description of its kind
    // through INTFIELD01. It gives the composite without a layout one child, a label.
    Row(kComponentsAlias,
        {{"STRFIELD00", S("Метка")}, {"INTFIELD00", bare}, {"INTFIELD01", Variant(LabelKind())}});
    // 999999 is meant to match no record, so the layout link is set but dangling, unlike the
    // composite above, which has no link at all.
    Row(kViewsAlias,
        {{"STRFIELD00", S("Тест.БезРаскладки")}, {"INTFIELD00", 1}, {"INTFIELD01", 999999}});
    // The button kind's description (the demo's when it has one: a kind has one description)
    // gives its caption.
    int button = StoredKind("Платформа.Представления.Кнопка");
    // A second description of the same kind would make it ambiguous which one supplies the
    // defaults, so a row is added only when none is stored. The caption setting below then
    // attaches to whichever id was found or made.
    if (!button)
      button = Row(kViewsAlias,
                   {{"STRFIELD00", S("Платформа.Представления.Кнопка")}, {"INTFIELD00", 0}});
    Row(kPropertiesAlias,
        {{"STRFIELD00", S("Caption")}, {"INTFIELD00", button}, {"STRFIELD01", S("Из описания")}});
    // 5 is the out-of-range direction, expected to be read as 2; 1 and 0 are expected to come back
    // unchanged.
    for (auto [name, direction] :
         {std::pair{"Тест.Передача5", 5}, {"Тест.Передача1", 1}, {"Тест.Передача0", 0}})
      Row(kParamPassesAlias, {{"STRFIELD00", S(name)}, {"INTFIELD02", direction}});
    // Global styles that inherit each other, and a sheet style under them.
    const int a = Row(kGlobalStylesAlias, {{"STRFIELD00", S("Тест.Цикл.А")}});
    // The cycle needs two steps, since neither row can name an id that does not exist yet: the
    // first is stored without a parent, the second points to the first, and the update then points
    // the first back to the second.
    const int b = Row(kGlobalStylesAlias, {{"STRFIELD00", S("Тест.Цикл.Б")}, {"INTFIELD00", a}});
    Database->ExecQuery("update LayerData set INTFIELD00 = " + std::to_string(b) +
                        " where ID = " + std::to_string(a));
    Row(kStylesAlias, {{"STRFIELD00", S("Тест.Циклический")}, {"INTFIELD01", a}});
    // A panel whose two buttons share "Индекс" 1 after one of 0, with hints off.
    const int panel =
        Row(Utoolbardefs::kToolBarsAlias, {{"STRFIELD00", S("Тест.Панель")}, {"INTFIELD00", 0}});
    // The rows are stored with indexes 1, 1, 0. Sorting must bring the last row to the front and
    // leave the two equal ones as stored: Нулевая, Первая, Вторая.
    for (auto [name, index] : {std::pair{"Первая", 1}, {"Вторая", 1}, {"Нулевая", 0}})
      Row(Utoolbardefs::kButtonsAlias, {{"STRFIELD00", S(name)},
                                        {"STRFIELD01", S(name)},
                                        {"INTFIELD03", panel},
                                        {"INTFIELD04", index}});
    // The rows went straight into the tables, so lists already loaded would not show them. Each
    // alias written to above has to be listed here; add to this list when AddRows starts using
    // another layer.
    Uentitymanager::ReloadSystemLayers({kViewsAlias, kPropertiesAlias, kComponentsAlias,
                                        kParamPassesAlias, kGlobalStylesAlias, kStylesAlias,
                                        Utoolbardefs::kToolBarsAlias, Utoolbardefs::kButtonsAlias});
  }

  //! "ИД" of the demo's description of the label kind.
  //! The first stored description of a view kind (0: none).
  int StoredKind(const std::string& name) {
    // The name goes in as a parameter. An aggregate without a match still returns one row, holding
    // null, so the missing description shows up as a clear value and becomes 0 rather than an
    // empty result set.
    TSqlParams params;
    params.SetParam("N", Variant(name));
    const Variant id =
        Database
            ->OpenQuery(
                "select min(d.ID) from LayerData d join Layers l on l.ID = d.LayerRef "
                "where l.Alias = '" +
                    std::string(kViewsAlias) + "' and d.STRFIELD00 = @N",
                params)
            ->Fields(0)
            ->Value();
    return id.IsClear() ? 0 : id.AsInteger();
  }
  // Id of the stored label description, used as the component kind in rows added by the cases. It
  // relies on the demo metadata holding that description.
  int LabelKind() {
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = '" +
        std::string(kViewsAlias) + "' and d.STRFIELD00 = 'Платформа.Представления.Метка'");
    rows->First();
    return rows->FieldByName("ID")->AsInteger();
  }

  // Finds a stored description by name in any letter case; an unknown name gives null rather than
  // an exception.
  static Ref<IEntity> Description(const std::string& name) {
    return TViewsFactory::FindDescription(name);
  }

  // Fetches a child registry of the global object factory by name, as the factory interface the
  // cases create objects through.
  static Ref<IDynamicObjectFactory> Registry(const char* name) {
    return Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild(name));
  }
};

// ---- Definitions -------------------------------------------------------------------------------

TEST_F(ViewDefsTest, AViewDescriptionIsCompositeOnlyOfKindOne) {
  // The last entry repeats the demo name in other letter case, so the table checks the lookup as
  // well as the choice of class. Composite descriptions must pass both casts, because they are
  // view descriptions too.
  const std::pair<const char*, bool> kinds[] = {{"Тест.Вид0", false},
                                                {"Тест.Вид2", false},
                                                {"Демо.Представление.Расходы", true},
                                                {"демо.ПРЕДСТАВЛЕНИЕ.расходы", true}};
  for (const auto& [name, composite] : kinds) {
    SCOPED_TRACE(name);
    Ref<IEntity> record = Description(name);
    ASSERT_TRUE(record);
    EXPECT_TRUE(dynamic_cast<TViewDef*>(record.get()));
    EXPECT_EQ(dynamic_cast<TCompositeViewDef*>(record.get()) != nullptr, composite);
  }
  EXPECT_FALSE(Description("Тест.НетТакого"));
}

// Follows the links of one description outwards: layout, style sheet, components, then each
// component's kind, style name and settings. The order of components matters here, as the title is
// expected at 0 and the grid at 1.
TEST_F(ViewDefsTest, TheDemoViewReachesItsLayoutSheetComponentsAndSettings) {
  Ref<ICompositeViewDef> def =
      Supports<ICompositeViewDef>(Ref<IInterface>(Description("Демо.Представление.Расходы")));
  ASSERT_TRUE(def);
  ASSERT_TRUE(def->Get_Layout());
  EXPECT_EQ(Supports<ILayoutDef>(def->Get_Layout())->Get_Name(), "Демо.Раскладка.Расходы");
  ASSERT_TRUE(def->Get_StyleSheet());
  EXPECT_EQ(def->Get_StyleSheet()->Get_Name(), "Демо.Стили");
  const std::vector<Ref<IViewComponentDef>> components =
      Items<IViewComponentDef>(def->Get_Components());
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0]->Get_Name(), "Заголовок");
  EXPECT_EQ(components[0]->Get_ComponentType()->Get_Name(), "Платформа.Представления.Метка");
  EXPECT_EQ(components[0]->Get_StyleName(), "Демо.Заголовок");
  const auto settings = Items<IPropertyValueDef>(components[0]->PropertySettings());
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]->Get_Name(), "Caption");
  EXPECT_EQ(VarToStr(settings[0]->Get_Value()), "Расходы бюджета");
  // A null style that is not required: no style, no error.
  EXPECT_EQ(components[1]->Get_Name(), "Грид");
  EXPECT_EQ(components[1]->Get_StyleName(), "");
  // As components, descriptions have no settings of their own; components no delegates.
  EXPECT_EQ(Supports<IComponentDef>(def)->PropertySettings()->Size(), 0);
  EXPECT_FALSE(components[1]->Delegates());
}

// References are read from the stored record only. The exception carries the setter's name, which
// is how a caller can tell which call was refused.
TEST_F(ViewDefsTest, SettersOfReferencesAreNotSupported) {
  auto* def = dynamic_cast<TCompositeViewDef*>(Description("Демо.Представление.Расходы").get());
  ASSERT_TRUE(def);
  try {
    def->Set_Layout(nullptr);
    FAIL() << "Set_Layout";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Method(), "Set_Layout");
  }
  auto* component = dynamic_cast<TViewComponentDef*>(def->Get_Components()->Get(0).get());
  ASSERT_TRUE(component);
  EXPECT_THROW(component->Set_StyleName("x"), ENotImplemented);
}

// Walks the whole list because the demo may hold passes of its own; those are skipped by name.
TEST_F(ViewDefsTest, AParameterPassReadsDirectionsOtherThanZeroAndOneAsTwo) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  Ref<TLayerEntityList> passes = manager->GetEntityList(kParamPassesAlias);
  const std::map<std::string, int> expected = {
      {"Тест.Передача5", 2}, {"Тест.Передача1", 1}, {"Тест.Передача0", 0}};
  // Counts the matches, since the loop would otherwise pass without checking anything if the rows
  // were absent from the list.
  int seen = 0;
  for (int i = 0; i < passes->Size(); ++i) {
    Ref<ICallerParamMappingDef> pass = Supports<ICallerParamMappingDef>(passes->Get(i));
    if (!pass) continue;
    auto it = expected.find(pass->Get_SourceName());
    if (it == expected.end()) continue;
    EXPECT_EQ(pass->Get_Direction(), it->second) << it->first;
    // No handler and no parameter: nothing to name, nothing raised.
    EXPECT_EQ(pass->Get_ParamName(), "");
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

// Effective settings merge a style with the global style above it. Names are matched without
// regard to case, and an own setting replaces the inherited one in its position instead of being
// appended. The walk up the parents must also end when they form a loop.
TEST_F(ViewDefsTest, AnOwnSettingTakesTheInheritedPlaceAndACycleRaisesNamingTheStyle) {
  Ref<IViewStyleSheetDef> sheet;
  ASSERT_TRUE(Registry(kStyleSheetDefsName)->CreateObjectGetItf("демо.стили", sheet));
  Ref<IViewStyleDef> title;
  for (const Ref<IViewStyleDef>& style : Items<IViewStyleDef>(sheet->Get_Styles()))
    if (style->Get_Name() == "Демо.Заголовок") title = style;
  ASSERT_TRUE(title);
  // "alignment" over the global style's "Alignment": one setting, the own value, first place.
  const auto settings = Items<IPropertyValueDef>(title->Get_EffectiveSettings());
  // Two settings and not three: \"alignment\" and \"Alignment\" count as one name.
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0]->Get_Name(), "alignment");
  EXPECT_EQ(VarToStr(settings[0]->Get_Value()), "2");
  EXPECT_EQ(settings[1]->Get_Name(), "Hint");
  // The global style has no parent: its own settings.
  Ref<IViewStyleDef> global;
  ASSERT_TRUE(Registry(kGlobalStyleDefsName)->CreateObjectGetItf("Демо.Надпись", global));
  EXPECT_EQ(global->Get_EffectiveSettings()->Size(), 2);
  // For an unknown name this registry answers false and does not throw, unlike the views factory,
  // which raises EClassNotSupported.
  EXPECT_FALSE(Registry(kGlobalStyleDefsName)->CreateObjectGetItf("Тест.НетСтиля", global));
  // A style under two global styles that inherit each other.
  Ref<TLayerEntityList> styles = Uentitymanager::SystemEntityManager()->GetEntityList(kStylesAlias);
  Ref<IViewStyleDef> cyclic;
  ASSERT_TRUE(styles->FindByKey("ИмяСтиля", Variant(std::string("Тест.Циклический")), cyclic));
  try {
    cyclic->Get_EffectiveSettings();
    FAIL() << "a cycle of styles";
  } catch (const EBaseException& e) {
    // The text matches either style of the loop, so the case does not depend on where the walk
    // notices it. It cannot match the style the call started from: in \"Тест.Циклический\" a
    // letter, not a dot, follows \"Цикл\".
    EXPECT_NE(std::string(e.what()).find("Тест.Цикл."), std::string::npos) << e.what();
  }
}

// The same dangling link is read twice, first with the field optional and then with it required.
// Only the flag in the field's metadata decides between a null layout and an exception.
TEST_F(ViewDefsTest, ARequiredLayoutPointingNowhereRaisesNamingItsGetter) {
  auto* def = dynamic_cast<TCompositeViewDef*>(Description("Тест.БезРаскладки").get());
  ASSERT_TRUE(def);
  // Optional in the demo: a dangling link is no layout.
  EXPECT_FALSE(def->Get_Layout());
  // Switches the Required flag of the layout field and makes the running system see it. Updating
  // the table alone would not be enough, since both the field descriptions and the view records
  // are held in memory.
  auto required = [&](int value) {
    Database->ExecQuery("update LayerFields set Required = " + std::to_string(value) +
                        " where RecordIndex = " + std::to_string(LayerId(kViewsAlias)) +
                        " and FieldName = 'ИДРаскладки'");
    // Field descriptions are metadata: the manager reads them again after its cache reset.
    Manager->RefreshCache();
    Uentitymanager::ReloadSystemLayers({kViewsAlias});
  };
  required(1);
  // The record is looked up again because the reload came after the first lookup.
  auto* again = dynamic_cast<TCompositeViewDef*>(Description("Тест.БезРаскладки").get());
  ASSERT_TRUE(again);
  try {
    again->Get_Layout();
    // ADD_FAILURE lets the case go on, where FAIL would return at once and leave the field
    // required for the cases that follow.
    ADD_FAILURE() << "no EUnresolvRef";
  } catch (const EUnresolvRef& e) {
    EXPECT_EQ(e.Method(), "Get_Layout");
  }
  // Puts the flag back, as the database is shared by all cases of the process.
  required(0);
}

// A description keeps its component list once read, and only a reload of the components layer
// drops it. The same description object is used throughout, so the new count comes from a fresh
// selection and not from a new record.
TEST_F(ViewDefsTest, AClearedListOfComponentsIsSelectedAnew) {
  Ref<ICompositeViewDef> def =
      Supports<ICompositeViewDef>(Ref<IInterface>(Description("Тест.Составное")));
  ASSERT_TRUE(def);
  // This first read fills the list, which the check after the insert depends on. The count is
  // compared relatively, so the case does not rely on how many components the view starts with.
  const int before = def->Get_Components()->Size();
  const int owner = dynamic_cast<TRecordAdapter&>(*def).FieldAsInteger("ИД");
  const int id = Row(kComponentsAlias, {{"STRFIELD00", S("Вторая")},
                                        {"INTFIELD00", Variant(owner)},
                                        {"INTFIELD01", Variant(LabelKind())}});
  EXPECT_EQ(def->Get_Components()->Size(), before) << "kept until its list is cleared";
  Uentitymanager::ReloadSystemLayers({kComponentsAlias});
  EXPECT_EQ(def->Get_Components()->Size(), before + 1);
  // Removes the added component and reloads, so that later cases find the composite as AddRows
  // left it.
  Database->ExecQuery("delete from LayerData where ID = " + std::to_string(id));
  Uentitymanager::ReloadSystemLayers({kComponentsAlias});
}

// ---- Views -------------------------------------------------------------------------------------

TEST_F(ViewDefsTest, ARegisteredKindGetsTheDefaultsOfItsDescription) {
  // The views factory makes the registered view and then applies the property settings of the
  // description with the same name, here the Caption stored by AddRows.
  Ref<IView> button;
  ASSERT_TRUE(Registry(Uviewregistries::kViewsFactoryName)
                  ->CreateObjectGetItf("Платформа.Представления.Кнопка", button));
  EXPECT_EQ(VarToStr(Supports<IObjectPropsAccessor>(button)->GetValue("Caption")), "Из описания");
  // A kind without a description is left as made.
  Ref<IView> edit;
  ASSERT_TRUE(Registry(Uviewregistries::kViewsFactoryName)
                  ->CreateObjectGetItf("Платформа.Представления.ОкноВвода", edit));
}

// One registered kind can be asked for in three ways: its plain name gives the adapter with its
// control, while the name with a leading underscore and the control's class name both give the
// control without the adapter.
TEST_F(ViewDefsTest, AKindIsItsAdapterOverItsControlAndItsControlNamesTheControlAlone) {
  Ref<IDynamicObjectFactory> views = Registry(Uviewregistries::kViewsFactoryName);
  Ref<IView> label;
  ASSERT_TRUE(views->CreateObjectGetItf("Платформа.Представления.Метка", label));
  EXPECT_EQ(Supports<IObject>(label)->GetClass()->ClassName(), "TControlView");
  EXPECT_EQ(Ucontrolclasses::ControlClassName(ControlOf(label)), "TLabel");
  for (const char* name : {"_Платформа.Представления.Метка", "TLabel"}) {
    SCOPED_TRACE(name);
    Ref<IInterface> control = views->CreateObject(name);
    // The control alone, no view around it.
    EXPECT_EQ(Ucontrolclasses::ControlClassName(ControlOf(control)), "TLabel");
    EXPECT_FALSE(Supports<IView>(control));
  }
  // The main and the context menu: two controls under one adapter class.
  Ref<IView> mainMenu, popup;
  ASSERT_TRUE(views->CreateObjectGetItf("Платформа.Представления.ГлавноеМеню", mainMenu));
  ASSERT_TRUE(views->CreateObjectGetItf("Платформа.Представления.КонтекстноеМеню", popup));
  // Compares the class objects themselves, so the two menus must share one adapter class and
  // differ only in the control beneath.
  EXPECT_EQ(Supports<IObject>(mainMenu)->GetClass(), Supports<IObject>(popup)->GetClass());
  EXPECT_NE(Ucontrolclasses::ControlClassName(ControlOf(mainMenu)),
            Ucontrolclasses::ControlClassName(ControlOf(popup)));
}

TEST_F(ViewDefsTest, TheDemoCompositeIsBuiltLaidOutAndStyledInAnyLetterCase) {
  Ref<ICompositeView> view;
  // The description's name is given to the global object factory, which reaches the described
  // views just as it does registered kinds.
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf("демо.ПРЕДСТАВЛЕНИЕ.расходы", view));
  QWidget* panel = ControlOf(view);
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->parentWidget()) << "the caller places the view";
  EXPECT_EQ(Ucontrolclasses::ControlClassName(panel), "TPanel");
  Ref<IView> title = view->GetElement("Заголовок");
  Ref<IView> grid = view->GetElement("Грид");
  ASSERT_TRUE(title && grid);
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(title);
  // The three values come by different routes: the caption is the component's own setting, the
  // alignment 2 is the style's own value over the global one, and the hint is the other effective
  // setting of that style.
  EXPECT_EQ(VarToStr(props->GetValue("Caption")), "Расходы бюджета");
  EXPECT_EQ(props->GetValue("Alignment").AsInteger(), 2);
  EXPECT_EQ(VarToStr(props->GetValue("Hint")), "Расходы бюджета по строкам КБК");
  // The border layout: the caption along the top, the grid filling the rest.
  panel->resize(400, 300);
  panel->show();
  QApplication::processEvents();
  const QRect top = ControlOf(title)->geometry(), middle = ControlOf(grid)->geometry();
  EXPECT_EQ(top.top(), 0);
  EXPECT_EQ(top.width(), 400);
  // QRect::bottom() is top + height - 1, so a grid directly under a caption 20 high starts at 20
  // while bottom() gives 19. The check allows a gap but no real overlap.
  EXPECT_GE(middle.top(), top.bottom());
  // Out of a height of 300 this leaves the caption less than 100.
  EXPECT_GT(middle.height(), 200);
}

TEST_F(ViewDefsTest, UnknownNamesAndCompositesWithoutALayoutRaise) {
  Ref<IDynamicObjectFactory> views = Registry(Uviewregistries::kViewsFactoryName);
  Ref<IView> view;
  EXPECT_THROW(views->CreateObjectGetItf("Тест.НетТакого", view), EClassNotSupported);
  // The counts are taken just before the failing build, so widgets left by earlier cases do not
  // disturb the comparison.
  const int labels = AliveControls("TLabel"), panels = AliveControls("TPanel");
  try {
    views->CreateObjectGetItf("Тест.Составное", view);
    FAIL() << "built without a layout";
  } catch (const EBaseException& e) {
    // The message is the factory's constant followed directly by the view's name, which tells the
    // user which description lacks a layout.
    EXPECT_EQ(std::string(e.what()),
              std::string(TCompositeViewFactory::kNoLayout) + "Тест.Составное");
  }
  EXPECT_FALSE(view);
  // Nothing of the half-built view stays: not under the hidden form, not anywhere.
  EXPECT_TRUE(Uviewfactories::FictiveForm()
                  ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                  .isEmpty());
  // Checking the hidden form alone would miss a widget that was detached from it but not
  // destroyed, so all widgets of both classes are counted as well.
  EXPECT_EQ(AliveControls("TLabel"), labels);
  EXPECT_EQ(AliveControls("TPanel"), panels);
}

// Names reach the set from registered kinds, bare controls and stored descriptions, and the button
// is both registered and described. Counting by folded case reveals a name listed twice in
// different spelling, and a missing name reads as 0 and fails too.
TEST_F(ViewDefsTest, TheSupportedNamesHoldEachKindAndDescribedViewOnce) {
  std::map<std::string, int> counts;
  Ref<ISet> names = Registry(Uviewregistries::kViewsFactoryName)->GetSupportedClassNames();
  for (Ref<IIterator> it = names->Iterator(); it->HasNext();)
    if (Ref<IStringValue> name = Supports<IStringValue>(it->Next()))
      ++counts[Text::FoldCase(name->GetValue())];
  for (const char* name :
       {"Платформа.Представления.Метка", "_Платформа.Представления.Метка", "TLabel",
        "Платформа.Представления.Кнопка", "Демо.Представление.Расходы", "Тест.Вид0"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(counts[Text::FoldCase(name)], 1);
  }
}

// ---- Button panels -----------------------------------------------------------------------------

std::vector<std::string> Names(const TButtonListHolder& holder) {
  std::vector<std::string> names;
  for (const Ref<IView>& view : holder.Views()) names.push_back(view->GetName());
  return names;
}

// The panel factory sorts the buttons when it creates the holder. The second name is written in
// lower case, so the panel lookup is checked for case as well.
TEST_F(ViewDefsTest, APanelsButtonsComeInTheirIndexOrder) {
  Ref<IDynamicObjectFactory> toolbars = Registry(Utoolbardefs::kToolBarsFactoryName);
  ASSERT_TRUE(toolbars);
  const std::pair<const char*, std::vector<std::string>> panels[] = {
      {"Демо.Панель", {"Добавить", "Удалить", "Сохранить"}},  // stored as 3, 1, 2
      {"тест.панель", {"Нулевая", "Первая", "Вторая"}},       // equal indexes keep their rows
  };
  for (const auto& [name, order] : panels) {
    SCOPED_TRACE(name);
    Ref<IInterface> made = toolbars->CreateObject(name);
    // A plain pointer into the object owned by the reference above, valid only while that
    // reference lives.
    auto* holder = dynamic_cast<TButtonListHolder*>(made.get());
    ASSERT_TRUE(holder);
    EXPECT_EQ(Names(*holder), order);
    // The holder also offers its views as a map through the \"Элемент\" property; its count of 3
    // shows that no button is lost on the way into it.
    Ref<IInterfaceMap> byName =
        Supports<IInterfaceMap>(holder->Get_PropValue("Элемент").AsInterface());
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->Count(), 3);
  }
  try {
    toolbars->CreateObject("Нет");
    FAIL() << "a panel without a description";
  } catch (const EBaseException& e) {
    // The user sees this text, with the requested name in brackets, so it is compared in full.
    EXPECT_EQ(
        std::string(e.what()),
        "Не удалось получить описание панели кнопок [Нет]. Возможно оно не зарегистрировано.");
  }
}

// The controller takes the button holder as \"Источник\" and the tool bar as \"Назначение\", moves
// the buttons over and sets the bar's properties along with them.
TEST_F(ViewDefsTest, ThePanelControllerPutsTheButtonsOntoAToolBarWithItsHints) {
  Ref<IInterface> holder =
      Registry(Utoolbardefs::kToolBarsFactoryName)->CreateObject("Тест.Панель");
  Ref<ICompositeView> bar;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf(
      "Платформа.Представления.ПанельИнструментов", bar));
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(bar);
  // Both properties start at the opposite of the expected result, so the checks after Perform can
  // pass only if the controller sets them. The panel was stored with hints 0, hence ShowHint must
  // turn false.
  props->SetValue("ShowHint", Variant(true));
  props->SetValue("List", Variant(false));
  Ref<IController> inject =
      Ucontrollersitf::CreateController(TToolBarInjectController::RegisteredName);
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_Value("Источник", Variant(holder));
  params->Set_Value("Назначение", Variant(bar));
  inject->Perform(params);
  EXPECT_FALSE(props->GetValue("ShowHint").AsBoolean());
  EXPECT_TRUE(props->GetValue("List").AsBoolean());
  for (const char* name : {"Нулевая", "Первая", "Вторая"}) {
    // A button must arrive in two places: among the bar's elements, found by name, and in the
    // widget tree as a direct child of the bar's control.
    Ref<IView> button = bar->GetElement(name);
    ASSERT_TRUE(button) << name;
    EXPECT_EQ(ControlOf(button)->parentWidget(), ControlOf(bar)) << name;
  }
  // A view over another control is no tool bar.
  Ref<ICompositeView> panel;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf("TPanel", panel));
  // Only the destination is replaced. The panel also supports the composite view interface, so it
  // is the control beneath it that the controller must refuse.
  params->Set_Value("Назначение", Variant(panel));
  EXPECT_THROW(inject->Perform(params), EInvalidCast);
}

}  // namespace
