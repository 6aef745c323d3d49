// Tool panels described in the test database (holding the demo metadata) through the layers
// manager of the real start-up, offscreen: the models by name, their property protocol, and the
// buttons the controllers create in a tool bar view laid out by the tool-bar manager, take away
// and give a new click handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controllers/ObjectCache.h"
#include "controllers/StdControllerCaller.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Logging.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "views/ComponentsPanels.h"
#include "views/LayoutInterfaces.h"
#include "views/ui/ButtonViews.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/PanelControllers.h"
#include "views/ui/ToolBarLayout.h"

namespace {

using namespace Ucomponentspanels;

// Answers the ID of the layer with this alias, or 0 when no row matches. The row set is moved to
// its first row before the end test, which is how an empty result shows itself.
int LayerId(TQueryManager& db, const std::string& alias) {
  TSqlParams p;
  p.SetParam("Alias", alias);
  Ref<TStaticSet> rows = db.OpenQuery("select ID from Layers where Alias = @Alias", p);
  rows->First();
  return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
}

//! Answers "НастройкаКнопки" for one button: hides it, or raises.
class TSetupHandler : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetupHandler, TBaseObject)
  TSetupHandler(std::string hidden, std::string failing)
      : hidden_(std::move(hidden)), failing_(std::move(failing)) {}
  // The answer goes back through the same parameter object the caller passed in. The name is
  // recorded before anything else, so Asked also holds the button for which the handler then
  // raises.
  void Perform(const Ref<IParamValues>& params) override {
    const std::string name = params->Get_AsString("Имя");
    Asked.push_back(name);
    if (name == hidden_) params->Set_Value("Видимость", Variant(false));
    if (name == failing_) {
      // A value is written before the raise, so the test can tell a caller that drops a half-made
      // answer from one that applies it: the caption has to stay "Четыре".
      params->Set_Value("Текст", Variant("не должно остаться"));
      throw EBaseException("отказ настройки");
    }
  }
  // Bare button names in call order, without the panel, so "Один" shows up twice for "Тест.Две".
  std::vector<std::string> Asked;

 private:
  std::string hidden_, failing_;
};

//! Counts "ПослеВставки".
class TCounter : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCounter, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override {
    // Runs and Last change together: a test reads how often the event came and which panel the
    // latest one carried.
    ++Runs;
    Last = params->Get_AsItf<IComponentsPanel>("Панель");
  }
  int Runs = 0;
  Ref<IComponentsPanel> Last;
};

// Fixture for the tool-panel tests. It declares the test panels, collects the log lines of the
// running case, and offers helpers that build a bar, run a controller by its registered name and
// read back what was placed. GoogleTest makes a new fixture object for each case, so Log and the
// bar start empty every time, while the declared metadata stays.
class PanelControllersTest : public TLayersManagerFixture {
 protected:
  // The base set-up comes first because Declare works with Database and Builder, which the base
  // fixture provides.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Declare(*Database, *Builder);
    // The sink captures this fixture by pointer, so it must not outlive the case. The sink and the
    // level found here are kept for TearDown to put back.
    previousSink_ = Ulogitf::SetLogSink([this](const std::string& line) { Log.push_back(line); });
    previousLevel_ = Ulogitf::LayerLogLevel();
    Ulogitf::SetLayerLogLevel(2);
  }
  void TearDown() override {
    Ulogitf::SetLayerLogLevel(previousLevel_);
    Ulogitf::SetLogSink(previousSink_);
  }

  //! "Тест.Пустая": no member. "Тест.Две": "Тест.П1" (Один index 2, Два index 1) and "Тест.П2"
  //! (Три, Один, Четыре by index). "Тест.П3": a panel of no group.
  static void Declare(TQueryManager& db, TMetadataBuilder& b) {
    // The rows are written once per program run. Without this guard each case would add another
    // set of rows with the same names, and the expected counts of panels and buttons would no
    // longer hold.
    static bool done = false;
    if (done) return;
    done = true;
    const int groups = LayerId(db, kGroupsAlias), members = LayerId(db, kMembersAlias),
              panels = LayerId(db, kPanelsAlias), buttons = LayerId(db, kButtonsAlias);
    // Adds a row that has only a name and answers its ID, which the member and button rows below
    // use to point at their group or panel.
    auto named = [&](int layer, const char* name) {
      return b.AddRow(layer, {{"STRFIELD00", Variant(name)}});
    };
    // INTFIELD00 ties the button to its panel, and INTFIELD04 is the index that decides its place
    // among the panel's buttons. The -1 in INTFIELD01 is what the first test reads back as
    // "ImageIndex".
    auto button = [&](int panel, const char* name, int index, const char* hint) {
      b.AddRow(buttons, {{"INTFIELD00", Variant(panel)},
                         {"STRFIELD00", Variant(name)},
                         {"STRFIELD02", Variant(hint)},
                         {"INTFIELD01", Variant(-1)},
                         {"INTFIELD02", Variant(0)},
                         {"INTFIELD03", Variant(0)},
                         {"INTFIELD04", Variant(index)}});
    };
    named(groups, "Тест.Пустая");
    const int two = named(groups, "Тест.Две");
    const int p1 = named(panels, "Тест.П1"), p2 = named(panels, "Тест.П2");
    named(panels, "Тест.П3");
    // A member row links a group to a panel by their two IDs. "Тест.П3" gets none, so it can be
    // created by name but is in no group until a test adds it.
    for (int panel : {p1, p2})
      b.AddRow(members, {{"INTFIELD00", Variant(two)}, {"INTFIELD01", Variant(panel)}});
    // Rows are written out of index order. Row order would give "Один", "Два" here, while the
    // indexes 2 and 1 give "Два", "Один", so the test notices a model that does not sort.
    button(p1, "Один", 2, "первая");
    button(p1, "Два", 1, "вторая");
    button(p2, "Три", 1, "третья");
    button(p2, "Четыре", 3, "четвёртая");
    // The name "Один" occurs in both panels, so a bare button name is ambiguous and only the panel
    // name with it makes a unique key.
    button(p2, "Один", 2, "пятая");
    // The lists of the tool-panel layers are read again, as after any change of the metadata.
    if (TLayersManager* manager = GetLayersManager()) manager->RefreshCache();
  }

  // Goes through the registered group factory, as the running system would. A name without
  // description raises out of CreateObject, so callers that expect a failure wrap this call.
  static Ref<IComponentsPanels> Group(const std::string& name) {
    return Supports<IComponentsPanels>(
        Uglobalvars::ObjectFactory()->GetChild(kGroupsFactoryName)->CreateObject(name));
  }

  //! A tool bar view in a form, laid out by the tool-bar manager of "System.Layouts".
  void MakeBar() {
    form_.reset(Ucontrolclasses::CreateControl("TForm", nullptr, nullptr));
    Ref<IView> view;
    ASSERT_TRUE(
        Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(TToolBarView::ViewName, view));
    Bar = Supports<ICompositeView>(view);
    ASSERT_TRUE(Bar);
    BarControl = Supports<IViewControl>(Bar)->GetControl();
    // The inject controller does nothing for a bar without a parent. In Qt the parent also owns
    // its children, so from here on the form deletes the bar's widget.
    BarControl->setParent(form_.get());
    // Wide enough for every button: a bar hides the buttons that overflow it.
    form_->resize(800, 100);
    BarControl->setGeometry(0, 0, 800, 40);
    Ref<ILayoutFactory> layouts =
        Supports<ILayoutFactory>(Uglobalvars::ObjectFactory()->FindChild("System.Layouts"));
    Container = Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(BarControl, true));
    ASSERT_TRUE(Container);
    // The layout manager is what Placed reads and what the inject controller requires. With no
    // manager set, nothing is created.
    Container->SetLayout(
        layouts->GetLayoutManager("Платформа.Представления.РаскладчикПанелиИнструментов"));
    // In Qt a child widget counts as visible only once its window is shown, and the button tests
    // read "Visible".
    form_->show();
  }

  static void Run(const char* controller,
                  std::initializer_list<std::pair<std::string, Variant>> p) {
    // Each call makes a controller and a parameter object of its own, so nothing carries over
    // between runs except what the caller passes in: the model, the bar and the cache.
    Ucontrollersitf::CreateController(controller)->Perform(TParamValues::Create(p));
  }

  //! The keys of the cached views in the order the tool-bar manager holds their controls.
  std::vector<std::string> Placed(const Ref<IObjectCache>& cache) {
    // The outer loop follows the manager's controls and the inner one looks for the cached view
    // that is the same object, so the keys come out in bar order and not in cache order. A control
    // that is not in the cache adds no key.
    std::vector<std::string> keys;
    auto* manager = dynamic_cast<TToolBarLayout*>(Container->GetLayout().get());
    // No tool-bar manager gives the same empty answer as a bar with nothing placed on it.
    if (!manager) return keys;
    Ref<IParamValues> values = cache->GetValues();
    for (const Ref<ILayoutControl>& control : manager->Controls())
      for (int i = 0; i < values->Count(); ++i)
        if (Supports<ILayoutControl>(values->Get_ValueByIndex(i).AsInterface()) == control)
          keys.push_back(values->Get_Name(i));
    return keys;
  }

  // The pointer is borrowed: the widget stays under the control of its view and its parent, and
  // callers must not delete it.
  static QWidget* ControlOf(const Ref<IObjectCache>& cache, const std::string& key) {
    return Supports<IViewControl>(cache->Get(key).AsInterface())->GetControl();
  }

  // Counts the log lines that report a view being created since SetUp installed the sink.
  // Comparing the count before and after a run shows whether views were made or taken from the
  // cache.
  int Creations() const {
    return static_cast<int>(std::count_if(Log.begin(), Log.end(), [](const std::string& line) {
      return line.find("Создание представления") != std::string::npos;
    }));
  }

  // Members are destroyed in reverse order of declaration, so Container and Bar let go of their
  // references before the form deletes the widgets parented to it. Keep the form declared first.
  std::unique_ptr<QWidget> form_;
  Ref<ICompositeView> Bar;
  QWidget* BarControl = nullptr;
  Ref<ILayoutContainer> Container;
  std::vector<std::string> Log;

 private:
  Ulogitf::TLogSink previousSink_;
  int previousLevel_ = 0;
};

// Walks the group, its panels and their elements, and flattens them into "panel.button" names so
// that one comparison covers both the order of the panels and the order of the buttons.
TEST_F(PanelControllersTest, ModelsAreBuiltByNameSortedAndUnknownNamesRefused) {
  Ref<IComponentsPanels> two = Group("тест.ДВЕ");  // letter case ignored
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Get_Name(), "Тест.Две");
  std::vector<std::string> layout;
  Ref<IList> panels = two->Get_Panels();
  for (int i = 0; i < panels->Size(); ++i) {
    Ref<IComponentsPanel> panel = Supports<IComponentsPanel>(panels->Get(i));
    // A panel's position is its zero-based place in the group: 0 for "Тест.П1" and 1 for
    // "Тест.П2".
    EXPECT_EQ(panel->Get_Position(), i);
    Ref<IList> elements = panel->Get_Elements();
    for (int j = 0; j < elements->Size(); ++j) {
      Ref<IComponentsPanelElement> element = Supports<IComponentsPanelElement>(elements->Get(j));
      layout.push_back(panel->Get_Name() + "." + element->Get_Name());
      EXPECT_EQ(element->Get_ViewKind(), kButtonViewKind);
    }
  }
  // By index "Тест.П1" has "Два" (1), "Один" (2), and "Тест.П2" has "Три" (1), "Один" (2),
  // "Четыре" (3).
  EXPECT_EQ(layout, (std::vector<std::string>{"Тест.П1.Два", "Тест.П1.Один", "Тест.П2.Три",
                                              "Тест.П2.Один", "Тест.П2.Четыре"}));
  Ref<IComponentsPanelElement> first = Supports<IComponentsPanelElement>(
      Supports<IComponentsPanel>(panels->Get(0))->Get_Elements()->Get(0));
  Ref<IParamValues> props = first->Get_Properties();
  // The names come back as one comma-separated text. The button's index is not among them: it
  // shows only in the order of the elements.
  EXPECT_EQ(props->GetNames(), "Caption,Down,Hint,ImageIndex,Style");
  EXPECT_EQ(props->Get_AsString("Caption"), "Два");
  EXPECT_EQ(props->Get_AsString("Hint"), "вторая");
  EXPECT_EQ(props->Get_Value("ImageIndex").AsInteger(), -1);

  // A group that exists but has no members is a valid empty model. Only a name without description
  // is refused, as the loop below checks.
  EXPECT_EQ(Group("Тест.Пустая")->Get_Panels()->Size(), 0);
  for (const char* name : {"Тест.Нет", ""}) {
    try {
      Group(name);
      ADD_FAILURE() << "a group without description: " << name;
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), kNoDescriptionMessage) << name;
    }
  }
  try {
    Uglobalvars::ObjectFactory()->GetChild(kPanelFactoryName)->CreateObject("Тест.Нет");
    ADD_FAILURE() << "a panel without description";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), kNoDescriptionMessage);
  }
}

TEST_F(PanelControllersTest, PanelsArePropertiesByExactNameAndANewOneIsAnnounced) {
  Ref<IComponentsPanels> two = Group("Тест.Две");
  // The property protocol is called on the concrete class. This is a plain pointer, kept valid by
  // the reference in two.
  auto* model = dynamic_cast<TComponentsPanels*>(two.get());
  ASSERT_TRUE(model);
  auto counter = MakeRef<TCounter>();
  model->ConnectController(kAfterInsertEvent, counter);
  Ref<IInterface> p3 =
      Uglobalvars::ObjectFactory()->GetChild(kPanelFactoryName)->CreateObject("Тест.П3");

  EXPECT_TRUE(model->Get_PropValue("Тест.П1").IsInterface());
  EXPECT_TRUE(model->Get_PropValue("тест.п1").IsNull()) << "names compared exactly";

  // An existing name: replaced in place, nothing announced.
  Ref<IInterface> p1 =
      Uglobalvars::ObjectFactory()->GetChild(kPanelFactoryName)->CreateObject("Тест.П1");
  model->Set_PropValue("Тест.П1", Variant(p1));
  EXPECT_EQ(two->Get_Panels()->Size(), 2);
  // Compares object identity: the list holds the very panel that was passed in, still at place 0.
  EXPECT_EQ(two->Get_Panels()->Get(0), p1);
  EXPECT_EQ(counter->Runs, 0);
  // A new name: appended and announced once.
  model->Set_PropValue("Тест.П3", Variant(p3));
  EXPECT_EQ(two->Get_Panels()->Size(), 3);
  EXPECT_EQ(counter->Runs, 1);
  EXPECT_EQ(counter->Last, Supports<IComponentsPanel>(p3));
  // One property record per panel after the base's, of kind 5.
  Ref<IList> props = model->EnumProps();
  Ref<IParamValues> last = Supports<IParamValues>(props->Get(props->Size() - 1));
  EXPECT_EQ(last->Get_AsString("Name"), "Тест.П3");
  EXPECT_EQ(last->Get_AsInteger("Type"), 5);
  // Counted from the end, because the base class contributes records of its own in front. With
  // three panels, the last record is "Тест.П3" and the third from the end is "Тест.П1".
  EXPECT_EQ(Supports<IParamValues>(props->Get(props->Size() - 3))->Get_AsString("Name"), "Тест.П1");
  try {
    model->Set_PropValue("Тест.П4", Variant("не панель"));
    ADD_FAILURE() << "a text accepted as a panel";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Не верный тип свойства.");
  }
  // The refused value must not have been announced, so the count stays at the one real insertion.
  EXPECT_EQ(counter->Runs, 1);
  // The set-up event is declared after the base's events.
  Ref<IList> events = model->EnumConnectionPoints();
  EXPECT_EQ(Supports<IParamValues>(events->Get(events->Size() - 1))->Get_AsString("Name"),
            kSetupButtonEvent);
}

// Runs one model, one bar and one cache through inject, removal and a second inject. The cache is
// the link between the steps: it keeps the views while they are off the bar, so the second inject
// can place the same objects.
TEST_F(PanelControllersTest, ButtonsAndSeparatorsAreCreatedRemovedAndCreatedAgainFromTheCache) {
  MakeBar();
  auto cache = MakeRef<TObjectCache>();
  // A group without members places nothing, not even a separator.
  Run(TComponentPanelsInjectController::RegisteredName,
      {{"Модель", Variant(Group("Тест.Пустая"))},
       {"Подложка", Variant(Ref<IInterface>(Bar))},
       {"Кэш", Variant(Ref<IObjectCache>(cache))}});
  EXPECT_EQ(cache->GetValues()->Count(), 0);

  Ref<IComponentsPanels> two = Group("Тест.Две");
  auto handler = MakeRef<TSetupHandler>("Три", "Четыре");
  // The handler has to be connected before the inject run, since it is asked about each button
  // while that button is being created.
  dynamic_cast<TComponentsPanels*>(two.get())->ConnectController(kSetupButtonEvent, handler);
  Run(TComponentPanelsInjectController::RegisteredName,
      {{"Модель", Variant(two)},
       {"Подложка", Variant(Ref<IInterface>(Bar))},
       {"Кэш", Variant(Ref<IObjectCache>(cache))}});
  // A button's key is the panel name, a dot and the button name. After each panel's buttons comes
  // a separator numbered from 0, so the two panels give 2 + 1 + 3 + 1 = 7 keys.
  const std::vector<std::string> seven = {"Тест.П1.Два", "Тест.П1.Один", "separator0",
                                          "Тест.П2.Три", "Тест.П2.Один", "Тест.П2.Четыре",
                                          "separator1"};
  EXPECT_EQ(Placed(cache), seven);
  // The bar shows its buttons when its own layout runs (the next event loop pass).
  BarControl->layout()->activate();
  // Seven views are placed but five creations are logged: the two separators leave no such entry.
  EXPECT_EQ(Creations(), 5) << "one log entry per button";
  EXPECT_EQ(handler->Asked, (std::vector<std::string>{"Два", "Один", "Три", "Один", "Четыре"}));
  // The bar knows its elements by the name after the last dot: "Тест.П1.Два" is looked up as
  // "Два". "separator0" has no dot, so rfind gives npos, adding 1 wraps to 0, and the whole key is
  // used.
  for (const std::string& key : seven) EXPECT_TRUE(Bar->GetElement(key.substr(key.rfind('.') + 1)));

  QWidget* two1 = ControlOf(cache, "Тест.П1.Два");
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(two1, "Caption").AsString(), "Два");
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(two1, "Hint").AsString(), "вторая");
  EXPECT_TRUE(Ucontrolclasses::GetControlProperty(two1, "Visible").AsBoolean());
  // "Видимость" false hides its button.
  EXPECT_FALSE(
      Ucontrolclasses::GetControlProperty(ControlOf(cache, "Тест.П2.Три"), "Visible").AsBoolean());
  // A handler that raises leaves the metadata's properties, and the failure is logged.
  QWidget* four = ControlOf(cache, "Тест.П2.Четыре");
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(four, "Caption").AsString(), "Четыре");
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(four, "Hint").AsString(), "четвёртая");
  // Both texts must stand in the same log line, which ties the handler's own message to the button
  // and panel it was raised for. Exactly one such line is expected.
  EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                          [](const std::string& line) {
                            return line.find("Кнопка Четыре компонентной панели Тест.П2") !=
                                       std::string::npos &&
                                   line.find("отказ настройки") != std::string::npos;
                          }),
            1);
  // A separator is a control of the bar like the buttons, told apart here by being disabled.
  EXPECT_FALSE(
      Ucontrolclasses::GetControlProperty(ControlOf(cache, "separator0"), "Enabled").AsBoolean());

  // Removed: out of the bar, still in the cache; created again: the same views, no new entry.
  std::vector<Ref<IInterface>> views;
  // These references keep the first views alive, so an equal pointer later proves the same object
  // and not a new one at a reused address.
  for (const std::string& key : seven) views.push_back(cache->Get(key).AsInterface());
  // Whatever the class name suggests, this run takes the group's views off the bar. It needs the
  // same model, bar and cache as the inject run.
  Run(TComponentPanelsReInjectController::RegisteredName,
      {{"Модель", Variant(two)},
       {"Подложка", Variant(Ref<IInterface>(Bar))},
       {"Кэш", Variant(Ref<IObjectCache>(cache))}});
  EXPECT_TRUE(Placed(cache).empty());
  EXPECT_FALSE(Bar->GetElement("Два"));
  for (size_t i = 0; i < seven.size(); ++i) EXPECT_EQ(cache->Get(seven[i]).AsInterface(), views[i]);
  Run(TComponentPanelsInjectController::RegisteredName,
      {{"Модель", Variant(two)},
       {"Подложка", Variant(Ref<IInterface>(Bar))},
       {"Кэш", Variant(Ref<IObjectCache>(cache))}});
  EXPECT_EQ(Placed(cache), seven);
  for (size_t i = 0; i < seven.size(); ++i) EXPECT_EQ(cache->Get(seven[i]).AsInterface(), views[i]);
  // Still the five entries of the first run: the second inject made no button anew.
  EXPECT_EQ(Creations(), 5);
}

// Checks the two conditions under which the inject controller returns without effect, one at a
// time, and then the one that raises. The cache is shared by both quiet runs, so an empty cache at
// the end covers them together.
TEST_F(PanelControllersTest, ABackingWithoutParentOrManagerIsLeftAlone) {
  MakeBar();
  auto cache = MakeRef<TObjectCache>();
  // In Qt this takes the widget away from the form, which then no longer owns it, until the parent
  // is set again below.
  BarControl->setParent(nullptr);
  auto inject = [&] {
    Run(TComponentPanelsInjectController::RegisteredName,
        {{"Модель", Variant(Group("Тест.Две"))},
         {"Подложка", Variant(Ref<IInterface>(Bar))},
         {"Кэш", Variant(Ref<IObjectCache>(cache))}});
  };
  inject();
  EXPECT_EQ(cache->GetValues()->Count(), 0) << "no parent";
  // The controller must not give the bar a parent on its own account.
  EXPECT_FALSE(BarControl->parentWidget());
  // The parent goes back first, so that the missing manager is the only reason left for the next
  // run to do nothing.
  BarControl->setParent(form_.get());
  Container->SetLayout(nullptr);
  inject();
  EXPECT_EQ(cache->GetValues()->Count(), 0) << "no manager";
  // Without a required parameter: the error names the controller.
  try {
    Run(TComponentPanelsInjectController::RegisteredName, {{"Модель", Variant(Group("Тест.Две"))}});
    ADD_FAILURE() << "no backing accepted";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(TComponentPanelsInjectController::RegisteredName),
              std::string::npos);
  }
}

// Connects handlers to the model's elements, creates the buttons, replaces the handler by button
// name and then reads the listeners back. No button is clicked: the test looks only at which
// controllers are connected.
TEST_F(PanelControllersTest, TheClickHandlerOfEveryButtonOfThatNameIsReplacedOnce) {
  MakeBar();
  auto cache = MakeRef<TObjectCache>();
  Ref<IComponentsPanels> two = Group("Тест.Две");
  // Two standard callers on "Клик" of each "Один", as stored connections make them.
  const char* oldHandler = "Платформа.Представления.УбратьПредставление";
  const char* newHandler = "Платформа.Представления.ПоместитьПредставление";
  // Filled in panel order, so entry 0 belongs to "Тест.П1" and entry 1 to "Тест.П2". The checks at
  // the end rely on these places.
  std::vector<Ref<IConnectionPoints>> ones;
  for (int p = 0; p < two->Get_Panels()->Size(); ++p) {
    Ref<IList> elements = Supports<IComponentsPanel>(two->Get_Panels()->Get(p))->Get_Elements();
    for (int e = 0; e < elements->Size(); ++e)
      if (Supports<IComponentsPanelElement>(elements->Get(e))->Get_Name() == "Один") {
        Ref<IConnectionPoints> points = Supports<IConnectionPoints>(elements->Get(e));
        // Two equal listeners per button make it visible that just one of them is exchanged.
        for (int k = 0; k < 2; ++k)
          points->ConnectController(
              "Клик", MakeRef<TStdControllerCaller>(Ref<IInterface>(Bar), "",
                                                    Ucontrollersitf::CreateController(oldHandler)));
        ones.push_back(points);
      }
  }
  ASSERT_EQ(ones.size(), 2u);
  // The buttons are created before the replacement, so the test also covers buttons that already
  // stand on the bar.
  Run(TComponentPanelsInjectController::RegisteredName,
      {{"Модель", Variant(two)},
       {"Подложка", Variant(Ref<IInterface>(Bar))},
       {"Кэш", Variant(Ref<IObjectCache>(cache))}});
  Run(TComponentPanelsReplaceController::RegisteredName,
      {{"Панель", Variant(two)},
       {"Представление", Variant(Ref<IInterface>(Bar))},
       {"Кнопка", Variant("Один")},
       {"НовыйОбработчик", Variant(newHandler)},
       {"МаппингПараметров", Variant("")}});
  // Unwraps a listener to the class name of the controller it calls. A listener that is not a
  // standard caller, or whose controller is not a TBaseObject, gives an empty text and so fails
  // the comparison instead of crashing.
  auto controllerClass = [](const Ref<IController>& listener) {
    Ref<IStdControllerCaller> caller = Supports<IStdControllerCaller>(listener);
    auto* controller = caller ? dynamic_cast<TBaseObject*>(caller->GetController().get()) : nullptr;
    return controller ? controller->ClassName() : std::string();
  };
  for (const Ref<IConnectionPoints>& points : ones) {
    Ref<IControllerDelegate> click = points->Get_Delegate("Клик");
    // Still two: the new handler takes the place of the first old one and is not added beside it.
    // The fatal check also guards the two index reads below.
    ASSERT_EQ(click->Get_ListenerCount(), 2);
    EXPECT_EQ(controllerClass(click->Get_Listener(0)), "TPlaceViewToCompositeView");
    EXPECT_EQ(controllerClass(click->Get_Listener(1)), "TRemoveViewFromCompositeView");
  }
  // The buttons made from the elements share the element's delegate.
  const std::pair<const char*, int> made[] = {{"Тест.П1.Один", 0}, {"Тест.П2.Один", 1}};
  // The second value of each pair is the index into ones. Because the delegate is the same object,
  // a handler replaced on the element takes effect on the button too.
  for (const auto& [key, element] : made)
    EXPECT_EQ(Supports<IConnectionPoints>(cache->Get(key).AsInterface())->Get_Delegate("Клик"),
              ones[element]->Get_Delegate("Клик"))
        << key;
  // "Два" was given no handler and must not gain one from a replacement addressed to "Один".
  EXPECT_FALSE(
      Supports<IConnectionPoints>(cache->Get("Тест.П1.Два").AsInterface())->HasHandlers("Клик"));
}

}  // namespace
