// The views of the everyday controls and their small controllers over the real widgets,
// offscreen: views made by name through "System.Views" and controllers taken by name from
// "System.Controllers", as the views library's start-up rows register them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QTest>
#include <algorithm>
#include <memory>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"
#include "views/ViewRegistries.h"
#include "views/ui/ButtonViews.h"
#include "views/ui/ControlViewsRegistration.h"
#include "views/ui/EditViews.h"
#include "views/ui/TreeViews.h"
#include "views/ui/ViewFactories.h"

namespace {

//! A controller that writes down the event it hears, with a copy of its parameters, and answers.
class TEventLog : public TBaseObject, public virtual IController {
 public:
  // Holds the caller's log by reference, so that vector must outlive the controller. With no
  // answers given, the controller only listens and leaves the parameters as they came.
  TEventLog(std::vector<std::string>& log, std::string label,
            std::vector<std::pair<std::string, Variant>> answers = {})
      : log_(log), label_(std::move(label)), answers_(std::move(answers)) {}
  // The order matters: the parameters are copied before the answers are written, so Seen shows
  // what arrived and not what this controller replied. A controller answering true to a flag that
  // came in as false therefore still has false in Seen.
  void Perform(const Ref<IParamValues>& params) override {
    log_.push_back(label_);
    Seen = params->CloneParams();
    for (const auto& [name, value] : answers_) params->Set_Value(name, value);
  }
  // Null until the first event, then replaced by each later one, so it describes the last event
  // only. Tests that read it can tell an event that never came by its being null.
  Ref<IParamValues> Seen;

 private:
  std::vector<std::string>& log_;
  std::string label_;
  // Written back into the live parameters in this order; a name given twice would end with its
  // later value.
  std::vector<std::pair<std::string, Variant>> answers_;
};

// Keeps the order of the list, so comparing the result with an expected vector checks the order of
// the connection points and any repeats, not just which names are present.
std::vector<std::string> EventNames(const Ref<IList>& records) {
  std::vector<std::string> names;
  for (int i = 0; i < records->Size(); ++i)
    names.push_back(Supports<IParamValues>(records->Get(i))->Get_AsString("Name"));
  return names;
}

//! The number of property records named `name`, and the value of the last one.
int RecordCount(const Ref<IList>& records, const std::string& name, Variant* value = nullptr) {
  // The whole list is walked instead of stopping at the first match, because the tests need to
  // tell a property listed once from one listed twice.
  int n = 0;
  for (int i = 0; i < records->Size(); ++i) {
    Ref<IParamValues> record = Supports<IParamValues>(records->Get(i));
    // Element 0 of accPropParams is the key under which a record holds the property's name, and
    // element 2 the key of its value.
    if (record->Get_AsString(Ucorecollection::accPropParams[0]) != name) continue;
    ++n;
    // Overwritten at each match, which leaves the last one. With no match the caller's variant is
    // not touched.
    if (value) *value = record->Get_Value(Ucorecollection::accPropParams[2]);
  }
  return n;
}

//! The registries as the start-up makes them; views by name, controllers by name, a form to put
//! controls on.
struct ControlViews : ::testing::Test {
  // The registries are shared by the whole process. The check keeps them from being registered
  // again when something run earlier in the same program has already made them.
  static void SetUpTestSuite() {
    if (!Uviewregistries::RegistriesExist()) {
      Uviewregistries::RegisterViewDefs();
      Uviewregistries::RegisterLayerViews();
    }
  }
  // Makes a view by its registered name and returns it as the implementation class, which gives
  // the tests access to Control(). A name that isn't registered, or a view of another class, fails
  // the test and returns a null reference.
  template <class V = TControlView>
  Ref<V> View(const std::string& name) {
    Ref<IView> view;
    // EXPECT and not ASSERT, since the fatal form returns without a value and can't be used in a
    // function that returns one. The test goes on after a failure here, so a caller that can't
    // rely on the name has to check the result.
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(name, view)) << name;
    Ref<V> typed(dynamic_cast<V*>(view.get()));
    EXPECT_TRUE(typed) << name;
    if (typed) shown.push_back(typed->Control());
    return typed;
  }
  template <class C>
  C& ControlOf(const Ref<TControlView>& view) {
    // The cast gives null for a widget of another class and is dereferenced at once, so C must be
    // the class that the view's name stands for. The reference is good only as long as the widget
    // lives.
    return *qobject_cast<C*>(view->Control());
  }
  static Ref<IController> Controller(const std::string& name) {
    return Ucontrollersitf::CreateController(name);
  }
  // Wraps a view as the controllers' parameters expect it: first as IView, then as the common
  // interface that a variant can hold.
  static Variant AsParam(const Ref<TControlView>& view) {
    return Variant(Ref<IInterface>(Ref<IView>(view)));
  }
  // Performs a controller once on fresh parameters. Whatever the controller writes into them is
  // dropped with them, so tests look at the widget for the effect; exceptions pass straight
  // through, which the EXPECT_THROW cases rely on.
  static void Run(const std::string& controller,
                  std::initializer_list<std::pair<const char*, Variant>> values) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    for (const auto& [name, value] : values) params->Set_Value(name, value);
    Controller(controller)->Perform(params);
  }
  std::vector<QPointer<QWidget>> shown;
  // One log for all the controllers of a test, so the order of labels is the order of events
  // across them. It starts empty in each test because gtest builds a new fixture object every
  // time.
  std::vector<std::string> log;
};

// ---- Buttons, bars, the navigator -----------------------------------------------------------

TEST_F(ControlViews, StatusPanelsKeepTheirTextsByIndexAlsoBeyondTheCount) {
  // Follows one status bar through a chain of writes; each expectation builds on the texts left by
  // the writes before it.
  Ref<TControlView> view = View("Платформа.Представления.ПанельСтатуса");
  auto& bar = ControlOf<TStatusBar>(view);
  // Joins the panels with a bar between them, so an empty panel still shows: an empty first panel
  // followed by C reads "|C".
  auto texts = [&] {
    std::string joined;
    for (int i = 0; i < bar.PanelCount(); ++i)
      joined += (i ? "|" : "") + bar.PanelText(i).toStdString();
    return joined;
  };
  EXPECT_EQ(RecordCount(view->EnumProps(), "ТекстПанелей"), 0) << "no list before a write";
  EXPECT_TRUE(view->Get_PropValue("ТекстПанелей").IsClear());
  view->Set_PropValue("ЧислоПанелей", 2);
  // Each write changes only the indices it names. After "0=A,1=B" the write "1=C" leaves panel 0
  // alone, giving A|C.
  view->Set_PropValue("ТекстПанелей", "0=A,1=B");
  view->Set_PropValue("ТекстПанелей", "1=C");
  EXPECT_EQ(texts(), "A|C");
  // An index with nothing after the sign empties that panel. The empty panel is then left out of
  // the listed text, which is why only "1=C" is listed below.
  view->Set_PropValue("ТекстПанелей", "0=");
  EXPECT_EQ(texts(), "|C");
  Variant listed;
  EXPECT_EQ(RecordCount(view->EnumProps(), "ТекстПанелей", &listed), 1);
  EXPECT_EQ(VarToStr(listed), "1=C");

  // Texts of panels not there yet are kept for when the bar grows.
  view->Set_PropValue("ТекстПанелей", "0=a,2=c,3=d,4=e");
  // The count may come as a number or as digits in a text. The bar had two panels when texts for
  // 2, 3 and 4 were written: growing to three shows c, growing to five adds d and e, and panel 1
  // keeps its C because the write skipped it.
  view->Set_PropValue("ЧислоПанелей", "3");
  EXPECT_EQ(texts(), "a|C|c");
  view->Set_PropValue("ЧислоПанелей", 5);
  EXPECT_EQ(texts(), "a|C|c|d|e");
  EXPECT_EQ(view->Get_PropValue("ЧислоПанелей").AsInteger(), 5);

  view->Set_PropValue("РазмерыПанелей", "1=90");
  EXPECT_EQ(bar.PanelWidth(1), 90);
  // A text that isn't a number raises instead of being taken as zero.
  EXPECT_THROW(view->Set_PropValue("ЧислоПанелей", "три"), std::exception);

  // The controller's text holds blanks: it fills one panel, as it was written.
  Run("Платформа.Представления.ПанельСтатуса.УстановкаТекста",
      {{"ПанельСтатуса", AsParam(view)}, {"Текст", "Итого 5 записей"}, {"ИндексПанели", 3}});
  // Without an index the text goes to panel 0. Its comma stays part of the text, whereas in the
  // property form above a comma separates panels.
  Run("Платформа.Представления.ПанельСтатуса.УстановкаТекста",
      {{"ПанельСтатуса", AsParam(view)}, {"Текст", "Всего, без отбора"}});
  EXPECT_EQ(texts(), "Всего, без отбора|C|c|Итого 5 записей|e");
  // The text itself is required: with only the bar given the controller raises.
  EXPECT_THROW(Run("Платформа.Представления.ПанельСтатуса.УстановкаТекста",
                   {{"ПанельСтатуса", AsParam(view)}}),
               std::exception);
}

TEST_F(ControlViews, AModalResultIsWrittenAsANumberOrAWordAndReadBackAsAWord) {
  Ref<TControlView> view = View("Платформа.Представления.Кнопка");
  auto& button = ControlOf<TButton>(view);
  struct TCase {
    // A variant, because the property takes both a word and a number.
    Variant Written;
    int Result;  // -1: raises, the button keeps its value
    // The text the property list must show after the write; for a refused write that is the word
    // of the value kept.
    const char* Listed;
  };
  // The rows run in order on one button. The refused word comes right after the row that sets 6,
  // so its expected text is still that row's word. The two OK rows differ in alphabet, Cyrillic
  // and Latin, and both give 1 and read back alike.
  const TCase cases[] = {
      {"Нет", 7, "Нет"}, {2, 2, "Отмена"},     {"ОК", 1, "OK"}, {"OK", 1, "OK"},
      {"да", 6, "Да"},   {"Хорошо", -1, "Да"}, {0, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(VarToStr(c.Written));
    const int before = button.ModalResult();
    if (c.Result < 0) {
      // Caught by hand and not with EXPECT_THROW, because the message is compared too: it must
      // name the property and repeat the refused value.
      try {
        view->Set_PropValue("МодальныйРезультат", c.Written);
        ADD_FAILURE() << "accepted";
      } catch (const EBaseException& e) {
        EXPECT_EQ(e.Message(),
                  "Неверное значение для свойства \"МодальныйРезультат\": " + VarToStr(c.Written));
      }
      EXPECT_EQ(button.ModalResult(), before);
    } else {
      view->Set_PropValue("МодальныйРезультат", c.Written);
      EXPECT_EQ(button.ModalResult(), c.Result);
    }
    Variant listed;
    // ASSERT, because the value read next is only filled in when a record was found.
    ASSERT_EQ(RecordCount(view->EnumProps(), "МодальныйРезультат", &listed), 1);
    EXPECT_EQ(VarToStr(listed), c.Listed);
    // What the list reads can be written back (no word for 0: an empty text is refused).
    if (!VarToStr(listed).empty()) {
      view->Set_PropValue("МодальныйРезультат", listed);
      // Writing back the listed word must change nothing. For the refused row that means the
      // result from before the write, not the -1 in the table.
      EXPECT_EQ(button.ModalResult(), c.Result < 0 ? before : c.Result);
    }
  }
  EXPECT_EQ(EventNames(view->EnumConnectionPoints()),
            (std::vector<std::string>{"Клик", "ВызовМеню", "НажатиеКнопкиМыши",
                                      "ОтпусканиеКнопкиМыши", "ПеремещениеМыши"}));
}

TEST_F(ControlViews, ToolBarEdgesAndNavigatorButtonsAreWordsBetweenCommasInAnyCase) {
  Ref<TControlView> bar = View("Платформа.Представления.ПанельИнструментов");
  auto& toolBar = ControlOf<TToolBar>(bar);
  EXPECT_TRUE(Supports<ICompositeView>(Ref<IInterface>(Ref<IView>(bar))));
  struct TCase {
    const char* Words;
    int Borders;
  };
  // The same bar takes all rows, so they also show that a write replaces the whole set: after left
  // and top, the second row ends with left alone. All four edges together make 15, and an empty
  // text clears them.
  const TCase edges[] = {
      {"СЛЕВА,вверху", TToolBar::ebLeft | TToolBar::ebTop},
      {"слева, вверху", TToolBar::ebLeft},  // the blank keeps the second word out
      {"внизу,справа,вверху,слева", 15},
      {"", 0},
  };
  for (const TCase& c : edges) {
    SCOPED_TRACE(c.Words);
    bar->Set_PropValue("ВнутренниеБордюры", c.Words);
    EXPECT_EQ(toolBar.EdgeBorders(), c.Borders);
  }
  // One word sets two edges at once, the inner raised and the outer lowered. It is matched in any
  // case but reads back in its own spelling, with a capital.
  bar->Set_PropValue("СтильВнутреннихБордюров", "канавка");
  EXPECT_EQ(toolBar.EdgeInner(), TToolBar::esRaised);
  EXPECT_EQ(toolBar.EdgeOuter(), TToolBar::esLowered);
  EXPECT_EQ(VarToStr(bar->Get_PropValue("СтильВнутреннихБордюров")), "Канавка");
  bar->Set_PropValue("СтильВнутреннихБордюров", "Никакой");
  EXPECT_EQ(toolBar.EdgeInner() + toolBar.EdgeOuter(), TToolBar::esNone);
  // The word for no border doesn't read back as itself: the property gives an empty text.
  EXPECT_EQ(VarToStr(bar->Get_PropValue("СтильВнутреннихБордюров")), "");
  bar->Set_PropValue("АвтоРазмер", "1");
  EXPECT_TRUE(toolBar.AutoSize());
  bar->Set_PropValue("ШиринаКнопок", 40);
  EXPECT_EQ(toolBar.ButtonWidth(), 40);

  Ref<TControlView> navigator = View("Платформа.Представления.НавигаторДанных");
  auto& nav = ControlOf<TDBNavigatorEx>(navigator);
  navigator->Set_PropValue("Кнопки", "ВНачало,вконец,Обновление");
  EXPECT_EQ(nav.VisibleButtons(), nbFirst | nbLast | nbRefresh);
  // The list is split at commas only and blanks aren't trimmed, so " удаление" matches no button
  // and just the insert button is disabled.
  navigator->Set_PropValue("ЗапрещенныеКнопки", "вставка, удаление");
  EXPECT_EQ(nav.DisabledButtons(), nbInsert);
  // A small in-memory set with one integer field, opened before the navigator gets it, is enough
  // to give the property list a data set to show.
  auto data = MakeRef<TStaticSet>();
  data->CreateField("N", ftInteger);
  data->Open();
  nav.SetDataSet(data);
  Variant address;
  // The data set is listed as its address, so the test can only ask that it isn't zero.
  EXPECT_EQ(RecordCount(navigator->EnumProps(), "Dataset", &address), 1);
  EXPECT_NE(address.AsInteger(), 0);
  Run("Платформа.Представления.Навигатор.ОтвязкаДанных", {{"Навигатор", AsParam(navigator)}});
  EXPECT_FALSE(nav.DataSet());
}

TEST_F(ControlViews, ACheckToolButtonFiresThreeEventsPerClickAPlainOneOnlyTheClick) {
  Ref<TControlView> view = View("Платформа.Представления.ПанельИнструментов.Кнопка");
  auto& button = ControlOf<TToolButton>(view);
  // QTest clicks the middle of the widget when no point is given, so the button needs a real size
  // and must be shown.
  button.resize(40, 24);
  button.show();
  // The first and last controllers are kept in variables because their copied parameters are read
  // later; for the click itself the label in the log is enough.
  auto before = MakeRef<TEventLog>(log, "до");
  auto after = MakeRef<TEventLog>(log, "после");
  view->ConnectController("ДоПереключенияСостояния", before);
  view->ConnectController("Клик", MakeRef<TEventLog>(log, "клик"));
  view->ConnectController("ПослеПереключенияСостояния", after);

  QTest::mouseClick(&button, Qt::LeftButton);
  // In the plain style the two state events stay silent although controllers are connected to
  // them.
  EXPECT_EQ(log, (std::vector<std::string>{"клик"}));

  log.clear();
  view->Set_PropValue("СтильКнопки", TToolButton::tbsCheck);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"до", "клик", "после"}));
  // The state as the click left it: down.
  EXPECT_TRUE(view->Get_PropValue("Нажата").AsBoolean());
  // The event before the switch carries the state still in force. The state comes as two opposite
  // flags, so up reads as false in one and true in the other.
  EXPECT_FALSE(before->Seen->Get_AsBoolean("Состояние.Нажата"));
  EXPECT_TRUE(before->Seen->Get_AsBoolean("Состояние.НеНажата"));
  EXPECT_TRUE(after->Seen->Get_AsBoolean("Состояние.Нажата"));
  // The sender is given as the address of the widget, not of its view.
  EXPECT_EQ(after->Seen->Get_Value("Объект").AsPointer(), reinterpret_cast<intptr_t>(&button));
  EXPECT_EQ(EventNames(view->EnumConnectionPoints()),
            (std::vector<std::string>{"Клик", "ВызовМеню", "НажатиеКнопкиМыши",
                                      "ОтпусканиеКнопкиМыши", "ПеремещениеМыши",
                                      "ДоПереключенияСостояния", "ПослеПереключенияСостояния"}));
}

TEST_F(ControlViews, TheGridButtonsCrystalAndItsSaveEvents) {
  Ref<TControlView> view = View("Платформа.Представления.Грид.КнопкаУправления");
  auto& button = ControlOf<TGridToolButton>(view);
  Run("Платформа.Представления.Грид.КнопкаУправления.ЗажечьКристалл", {{"Кнопка", AsParam(view)}});
  // The controller's effect is checked twice, on the widget and through the view's property, to
  // show that both read the same state.
  EXPECT_TRUE(button.UpdatesPending());
  EXPECT_TRUE(view->Get_PropValue("ЕстьИзменения").AsBoolean());
  Run("Платформа.Представления.Грид.КнопкаУправления.ПогаситьКристалл",
      {{"Кнопка", AsParam(view)}});
  EXPECT_FALSE(button.UpdatesPending());
  EXPECT_FALSE(view->Get_PropValue("ЕстьИзменения").AsBoolean());

  // The grid is given as its view.
  std::unique_ptr<QWidget> grid{Ucontrolclasses::CreateControl("TCoolGrid", nullptr, nullptr)};
  // The property takes a view, but the button ends up with the widget behind it, and the list then
  // gives that widget's address and not the view.
  view->Set_PropValue(
      "Грид", Variant(Ref<IInterface>(Ref<IView>(Uviewkinds::MakeControlView(grid.get(), false)))));
  EXPECT_EQ(button.CoolGrid(), grid.get());
  Variant listed;
  EXPECT_EQ(RecordCount(view->EnumProps(), "Грид", &listed), 1);
  EXPECT_EQ(listed.AsPointer(), reinterpret_cast<intptr_t>(grid.get()));

  auto saved = MakeRef<TEventLog>(log, "после");
  view->ConnectController("ДоСохраненияДанных", MakeRef<TEventLog>(log, "до"));
  view->ConnectController("ПослеСохраненияДанных", saved);
  // The callbacks are called directly, so no data is saved here; only the way from callback to
  // controller is tested. The true passed to the second one must arrive as the failure flag.
  button.OnBeforeSave(&button);
  button.OnAfterSave(&button, true);
  EXPECT_EQ(log, (std::vector<std::string>{"до", "после"}));
  EXPECT_TRUE(saved->Seen->Get_AsBoolean("ФлагСбоя"));
  EXPECT_EQ(saved->Seen->Get_Value("Объект").AsPointer(), reinterpret_cast<intptr_t>(&button));
}

// ---- Trees ------------------------------------------------------------------------------------

TEST_F(ControlViews, AnyControllerRefusingAnExpansionKeepsTheNodeShutAndEveryControllerRuns) {
  Ref<TControlView> view = View("Платформа.Представления.Дерево");
  auto& tree = ControlOf<TTreeView>(view);
  // Size and showing give the rows a layout, without which the click below would have no expander
  // to hit.
  tree.resize(200, 120);
  QTreeWidgetItem* root = tree.AddNode(nullptr, "Корень", 7);
  tree.AddNode(root, "Лист", 8);
  tree.show();
  // The refusal comes from the controller connected first, which shows that a silent one after it
  // doesn't turn the answer back.
  auto refusing = MakeRef<TEventLog>(
      log, "первый", std::vector<std::pair<std::string, Variant>>{{"РазрешитьДействие", false}});
  auto silent = MakeRef<TEventLog>(log, "второй");
  view->ConnectController("ЗапросНаРаскрытиеУзла", refusing);
  view->ConnectController("ЗапросНаРаскрытиеУзла", silent);
  view->ConnectController("РаскрытиеУзла", MakeRef<TEventLog>(log, "раскрыт"));

  // The user clicks the node's expander.
  const QRect row = tree.visualItemRect(root);
  // The expander lies in the indentation left of the row. With a row starting at x = 20 and an
  // indentation of 20, the click lands at 10, in the middle of that strip.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                    QPoint(row.left() - tree.indentation() / 2, row.center().y()));
  EXPECT_FALSE(root->isExpanded());
  // Both controllers were asked, yet the third label is missing: a refused expansion never reports
  // the node as expanded.
  EXPECT_EQ(log, (std::vector<std::string>{"первый", "второй"}));
  EXPECT_EQ(refusing->Seen->Get_Value("Узел").AsPointer(), reinterpret_cast<intptr_t>(root));
  EXPECT_EQ(refusing->Seen->Get_Value("Объект").AsPointer(), reinterpret_cast<intptr_t>(&tree));
  // Each runs on a copy of the event's answers so far: the second sees the refusal.
  EXPECT_FALSE(silent->Seen->Get_AsBoolean("РазрешитьДействие"));

  // With the refusing controller gone nobody answers, and the expansion goes ahead: silence means
  // consent.
  view->DisconnectController("ЗапросНаРаскрытиеУзла", refusing);
  log.clear();
  // Expanding from code takes the same way as the user's click: first the query, then the report.
  tree.SetNodeExpanded(root, true);
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(log, (std::vector<std::string>{"второй", "раскрыт"}));
}

TEST_F(ControlViews, AnEditedNodeTextIsReplacedOnlyWhereAControllerSetsIt) {
  Ref<TControlView> view = View("Платформа.Представления.Дерево");
  auto& tree = ControlOf<TTreeView>(view);
  QTreeWidgetItem* node = tree.AddNode(nullptr, "Было");
  // This controller gives no answer, so the typed text must reach the node unchanged.
  view->ConnectController("ИменениеТекстаУзла", MakeRef<TEventLog>(log, "смотрит"));
  tree.EditNodeText(node, "Набрано");
  EXPECT_EQ(node->text(0).toStdString(), "Набрано");
  view->ConnectController(
      "ИменениеТекстаУзла",
      MakeRef<TEventLog>(log, "меняет",
                         std::vector<std::pair<std::string, Variant>>{{"Текст", "Исправлено"}}));
  // Connected after the one that sets the text, to show that a later controller without an answer
  // doesn't bring the typed text back.
  view->ConnectController("ИменениеТекстаУзла", MakeRef<TEventLog>(log, "смотрит после"));
  tree.EditNodeText(node, "Снова");
  EXPECT_EQ(node->text(0).toStdString(), "Исправлено");
  // Editing refused by one controller: the text stays.
  view->ConnectController(
      "ЗапросНаРедактирование",
      MakeRef<TEventLog>(
          log, "нет", std::vector<std::pair<std::string, Variant>>{{"РазрешитьДействие", false}}));
  // The controller that replaces texts is still connected, but the refusal comes first: neither
  // the typed text nor a replacement is written, and the node keeps the earlier one.
  tree.EditNodeText(node, "Третий");
  EXPECT_EQ(node->text(0).toStdString(), "Исправлено");
}

TEST_F(ControlViews, TreeDrawingCarriesItsAreaAndARefusalStopsTheDefaultDrawing) {
  Ref<TControlView> view = View("Платформа.Представления.Дерево");
  auto& tree = ControlOf<TTreeView>(view);
  tree.resize(160, 90);
  tree.AddNode(nullptr, "Узел");
  auto drawing = MakeRef<TEventLog>(log, "дерево");
  view->ConnectController("ПрорисовкаДерева", drawing);
  view->ConnectController("ПрорисовкаУзлаДерева", MakeRef<TEventLog>(log, "узел"));
  // Rendering the widget into a pixmap runs its painting without a visible window. The picture
  // itself isn't needed, only the events it causes.
  tree.grab();
  ASSERT_TRUE(drawing->Seen);
  const QRect area = tree.viewport()->rect();
  EXPECT_EQ(drawing->Seen->Get_AsInteger("Область.Лево"), area.left());
  EXPECT_EQ(drawing->Seen->Get_AsInteger("Область.Верх"), area.top());
  // The right and bottom edges are the first pixels outside the area. QRect::right() is one less:
  // for 160 pixels from 0 it gives 159, while the event carries 160.
  EXPECT_EQ(drawing->Seen->Get_AsInteger("Область.Право"), area.left() + area.width());
  EXPECT_EQ(drawing->Seen->Get_AsInteger("Область.Низ"), area.top() + area.height());
  // Searched for and not compared as a whole log, since the test doesn't fix how many drawing
  // events one grab brings.
  EXPECT_NE(std::find(log.begin(), log.end(), "узел"), log.end()) << "the default drawing ran";

  // Refused: the nodes are not drawn at all, and the picture is the bare background.
  view->ConnectController("ПрорисовкаДерева",
                          MakeRef<TEventLog>(log, "отказ",
                                             std::vector<std::pair<std::string, Variant>>{
                                                 {"РазрешитьДействие", false}}));
  // The labels of the first drawing have to go, or the node's label from it would still be found
  // below.
  log.clear();
  tree.grab();
  EXPECT_NE(std::find(log.begin(), log.end(), "отказ"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "узел"), log.end());
}

TEST_F(ControlViews, TheSelectedNodesDataIsListedOnlyWhileANodeIsSelected) {
  Ref<TControlView> view = View("Платформа.Представления.Дерево");
  auto& tree = ControlOf<TTreeView>(view);
  QTreeWidgetItem* node = tree.AddNode(nullptr, "Узел", 42);
  // Adding a node doesn't select it. Read by name, the property then gives 0, while the list
  // leaves it out altogether; the two ways of reading differ on purpose of the check.
  EXPECT_EQ(view->Get_PropValue("Данные").AsInteger(), 0);
  EXPECT_EQ(RecordCount(view->EnumProps(), "Данные"), 0);
  tree.SelectNode(node);
  Variant data;
  EXPECT_EQ(RecordCount(view->EnumProps(), "Данные", &data), 1);
  EXPECT_EQ(data.AsInteger(), 42);
  view->Set_PropValue("РежимБуксировки", 1);
  EXPECT_EQ(tree.DragMode(), 1);
  // Only the number of connection points is checked here, not their names or order.
  EXPECT_EQ(EventNames(view->EnumConnectionPoints()).size(), 24u);

  Run("Платформа.Представления.Дерево.Очистить", {{"Дерево", AsParam(view)}});
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST_F(ControlViews, ABlockTreesClickNamesTheBlockAndTheControllerClearsTheBlocks) {
  Ref<TControlView> view = View("Платформа.Представления.ДеревоБлоков");
  auto& tree = ControlOf<TBlockTree>(view);
  // The name and the longer caption differ, which lets the test see that the click event carries
  // the name.
  TBlock* block = tree.AddBlock(nullptr, "Доходы", "Доходы бюджета");
  auto click = MakeRef<TEventLog>(log, "клик");
  view->ConnectController("Клик", click);
  // Calls the widget's callback directly, so neither geometry nor a mouse is involved.
  tree.OnBlockClick(&tree, block);
  ASSERT_TRUE(click->Seen);
  EXPECT_EQ(click->Seen->Get_AsString("ИмяБлока"), "Доходы");
  EXPECT_EQ(click->Seen->Get_Value("Блок").AsPointer(), reinterpret_cast<intptr_t>(block));
  // The current block is written as its address, in the same form in which the event gave it.
  view->Set_PropValue("ТекущийБлок", Variant::FromPointer(reinterpret_cast<intptr_t>(block)));
  EXPECT_EQ(tree.Selected(), block);

  Run("Платформа.Представления.ДеревоБлоков.ОчиститьДеревоБлоков", {{"Блоки", AsParam(view)}});
  EXPECT_EQ(tree.BlockCount(), 0);
  // A view of another control: the platform's cast error.
  EXPECT_THROW(Run("Платформа.Представления.ДеревоБлоков.ОчиститьДеревоБлоков",
                   {{"Блоки", AsParam(View("Платформа.Представления.Дерево"))}}),
               EInvalidCast);
}

// ---- Edits and lists --------------------------------------------------------------------------

TEST_F(ControlViews, TheSelectedItemsOfAListReadAsOneTextJoinedByCommas) {
  Ref<TControlView> view = View("Платформа.Представления.ОкноСписка");
  auto& list = ControlOf<TListBox>(view);
  list.SetItems({"A", "B", "C"});
  // In the default single mode selecting the third item would drop the first; this mode keeps
  // both.
  list.setSelectionMode(QAbstractItemView::MultiSelection);
  EXPECT_EQ(VarToStr(view->Get_PropValue("ТекстВыбранногоЭлемента")), "");
  list.item(0)->setSelected(true);
  list.item(2)->setSelected(true);
  // The items are joined in list order by a comma without a blank, and B between them is left out
  // because it isn't selected.
  EXPECT_EQ(VarToStr(view->Get_PropValue("ТекстВыбранногоЭлемента")), "A,C");
  // The index counts from 0, so 1 makes B the current row.
  view->Set_PropValue("ВыбранныйЭлемент", 1);
  EXPECT_EQ(list.currentRow(), 1);
}

TEST_F(ControlViews, ACheckListListsTheListEventsThenItsCheckClickAndItsCheckOnce) {
  Ref<TControlView> view = View("Платформа.Представления.ОкноСпискаЧек");
  auto& list = ControlOf<TCheckListBox>(view);
  list.SetItems({"Первый", "Второй"});
  // The list must match in full and in order, so an event offered twice would fail just like a
  // missing one. The check event comes last, after the nine others.
  const std::vector<std::string> own = {"Клик",
                                        "НажатиеКнопкиМыши",
                                        "ОтпусканиеКнопкиМыши",
                                        "ПеремещениеМыши",
                                        "ОтпусканиеКнопки",
                                        "НажатиеКнопки",
                                        "ПечатьСимвола",
                                        "ДвойнойКлик",
                                        "ВызовМеню",
                                        "КликЧек"};
  EXPECT_EQ(EventNames(view->EnumConnectionPoints()), own);
  // No current item: both read 0, each listed once.
  for (const char* name : {"ItemIndexChecked", "ItemIndexState"}) {
    SCOPED_TRACE(name);
    Variant value;
    EXPECT_EQ(RecordCount(view->EnumProps(), name, &value), 1);
    EXPECT_EQ(value.AsInteger(), 0);
  }
  auto check = MakeRef<TEventLog>(log, "чек");
  view->ConnectController("КликЧек", check);
  // Both properties speak of the current item, so it has to be chosen before they can show the
  // check set next. Choosing it fires no check event: the log below has a single entry.
  list.setCurrentRow(1);
  list.item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(log, (std::vector<std::string>{"чек"}));
  EXPECT_TRUE(view->Get_PropValue("ItemIndexChecked").AsBoolean());
  list.item(1)->setCheckState(Qt::PartiallyChecked);
  // The property numbers the states in its own way: partly checked reads 2, although Qt's own
  // value for it is 1 and 2 is Qt's fully checked.
  EXPECT_EQ(view->Get_PropValue("ItemIndexState").AsInteger(), 2);
}

TEST_F(ControlViews, MemoScrollBarsAreOneOfFourWordsExactly) {
  Ref<TControlView> view = View("Платформа.Представления.РедакторТекста");
  auto& memo = ControlOf<TMemo>(view);
  view->Set_PropValue("ПанелиПрокрутки", "Обе");
  EXPECT_EQ(memo.ScrollBars(), TMemo::ssBoth);
  EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // A trailing blank, another case and an unknown word are refused alike. The words are compared
  // exactly here, unlike those of the tool bar, which match in any case.
  for (const char* wrong : {"Обе ", "обе", "Все"}) {
    SCOPED_TRACE(wrong);
    try {
      view->Set_PropValue("ПанелиПрокрутки", wrong);
      ADD_FAILURE() << "accepted";
    } catch (const EBaseException& e) {
      // The message ends with the text just as it was written, trailing blank included.
      EXPECT_EQ(e.Message(),
                std::string("Неверное значение свойства \"ПанелиПрокрутки\" для класса "
                            "\"РедакторТекста\": ") +
                    wrong);
    }
    // A refused word leaves the bars as they were.
    EXPECT_EQ(memo.ScrollBars(), TMemo::ssBoth);
  }
  view->Set_PropValue("ПанелиПрокрутки", TMemo::ssVertical);  // not a text: the base's
  EXPECT_EQ(memo.ScrollBars(), TMemo::ssVertical);
  view->Set_PropValue("Текст", "две\nстроки");
  Variant text;
  EXPECT_EQ(RecordCount(view->EnumProps(), "Текст", &text), 1);
  EXPECT_EQ(VarToStr(text), "две\nстроки");
  // The two switches are opposite: when tabs aren't allowed in the text, the key moves the focus,
  // so Qt's property turns true.
  view->Set_PropValue("РазрешитьТабуляцию", false);
  EXPECT_TRUE(memo.tabChangesFocus());

  // "Изменение" of an edit hears the typing.
  Ref<TControlView> edit = View("Платформа.Представления.ОкноВвода");
  edit->ConnectController("Изменение", MakeRef<TEventLog>(log, "изменение"));
  // Each typed character is a change of its own, so two keys give two entries.
  QTest::keyClicks(edit->Control(), "ab");
  EXPECT_EQ(log, (std::vector<std::string>{"изменение", "изменение"}));
}

TEST_F(ControlViews, ButtonEditStyleWordsAddButtonsAndTheCloseUpTakesTheControllersText) {
  struct TCase {
    const char* Words;
    int Buttons;
  };
  // The blank after the comma again keeps the second word out of the first row, while the last row
  // shows that case doesn't matter.
  const TCase cases[] = {
      {"Календарь, чек", TButtonEdit::ebsCalendar},
      {"чек,списокчек", TButtonEdit::ebsCheck | TButtonEdit::ebsCheckList},
      {"СПРАВОЧНИК,вверхниз,выпадающийсписок",
       TButtonEdit::ebsEllipsis | TButtonEdit::ebsUpDown | TButtonEdit::ebsPickList},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Words);
    // A new view for each row, because words only add buttons: on a shared one the buttons of
    // earlier rows would remain.
    Ref<TControlView> view = View("Платформа.Представления.КнопкаРедактор");
    view->Set_PropValue("Стиль", c.Words);
    EXPECT_EQ(ControlOf<TButtonEdit>(view).EditButtons(), c.Buttons);
  }
  Ref<TControlView> view = View("Платформа.Представления.КнопкаРедактор");
  auto& edit = ControlOf<TButtonEdit>(view);
  view->Set_PropValue("Стиль", "чек");
  view->Set_PropValue("Стиль", "календарь");
  // The second write didn't clear the first: both buttons are there.
  EXPECT_EQ(edit.EditButtons(), TButtonEdit::ebsCheck | TButtonEdit::ebsCalendar) << "kept";

  edit.SetItems({"Один", "Два"});
  // Gives a text of its own and marks the event as handled, which should win over the line chosen
  // from the list.
  auto first = MakeRef<TEventLog>(
      log, "первый",
      std::vector<std::pair<std::string, Variant>>{{"Текст", "X"}, {"Обработано", true}});
  auto second = MakeRef<TEventLog>(log, "второй");
  view->ConnectController("ЗакрытьСписок", first);
  view->ConnectController("ЗакрытьСписок", second);
  edit.DropDown();
  // ASSERT, since the list's address is passed to the callback just below.
  ASSERT_TRUE(edit.DropDownList());
  bool handled = false;
  // The chosen index is 1, which is the line "Два", but the controller's text X must end up in the
  // edit. The flag is passed by reference and comes back true although the second controller gave
  // no answer.
  edit.OnCloseUp(&edit, reinterpret_cast<qlonglong>(edit.DropDownList()), 1, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(edit.Text().toStdString(), "X");
  EXPECT_EQ(first->Seen->Get_AsInteger("Индекс"), 1);
  // The copy was taken before the controller answered, so it still shows the flag as it arrived.
  EXPECT_FALSE(first->Seen->Get_AsBoolean("Обработано"));
  // Closed by the user's choice with nobody handling it: the chosen line is the text.
  view->DisconnectController("ЗакрытьСписок", first);
  edit.DropDown();
  edit.CloseUp(0);
  EXPECT_EQ(edit.Text().toStdString(), "Один");
  EXPECT_FALSE(edit.DropDownList());
}

// ---- Small controllers ------------------------------------------------------------------------

TEST_F(ControlViews, PressingAToolButtonClicksUnlessToldNotToAndSetsACheckButtonFirst) {
  Ref<TControlView> view = View("Платформа.Представления.ПанельИнструментов.Кнопка");
  auto& button = ControlOf<TToolButton>(view);
  auto click = MakeRef<TEventLog>(log, "клик");
  view->ConnectController("Клик", click);
  const char* press = "Платформа.Представления.ПанельИнструментов.Кнопка.НажатьКнопку";
  struct TCase {
    int Style;
    Variant Press;  // Empty: not given
    Variant Down;
    bool Clicked;
    bool DownAfter;
  };
  // Null counts as not given: the third row still clicks. A check button ends in the state asked
  // for, down in the fourth row and up in the fifth, so the click doesn't turn it over again. In
  // the last row the refused press also leaves the state alone, although down was asked for.
  const TCase cases[] = {
      {TToolButton::tbsButton, false, Variant(), false, false},
      {TToolButton::tbsButton, Variant(), Variant(), true, false},
      {TToolButton::tbsButton, Variant::Null(), true, true, false},  // plain: "Нажата" ignored
      {TToolButton::tbsCheck, true, true, true, true},
      {TToolButton::tbsCheck, Variant(), false, true, false},
      {TToolButton::tbsCheck, false, true, false, false},
  };
  for (const TCase& c : cases) {
    // The row's position in the table names the failing case, since the values themselves may be
    // empty.
    SCOPED_TRACE(std::to_string(&c - cases));
    log.clear();
    button.SetStyle(c.Style);
    // The rows share one button and some leave it down, so each starts again from up.
    button.SetDown(false);
    Ref<IParamValues> params = TParamValues::Create({{"Кнопка", AsParam(view)}});
    // Only an empty variant leaves the parameter out; a null one is passed on, which is how the
    // third row tests it.
    if (!c.Press.IsEmpty()) params->Set_Value("Нажать", c.Press);
    if (!c.Down.IsEmpty()) params->Set_Value("Нажата", c.Down);
    Controller(press)->Perform(params);
    // Only the click controller is connected at this point, so the size of the log is the number
    // of clicks.
    EXPECT_EQ(log.size(), c.Clicked ? 1u : 0u);
    EXPECT_EQ(button.isChecked(), c.DownAfter);
  }
  // A check button that "Нажата" put down is down when the click is heard.
  button.SetStyle(TToolButton::tbsCheck);
  button.SetDown(false);
  auto before = MakeRef<TEventLog>(log, "до");
  view->ConnectController("ДоПереключенияСостояния", before);
  Run(press, {{"Кнопка", AsParam(view)}, {"Нажата", true}});
  // Although down was asked for, the event before the switch still reports the button as up.
  EXPECT_TRUE(before->Seen->Get_AsBoolean("Состояние.НеНажата"));
  EXPECT_TRUE(click->Seen);
}

TEST_F(ControlViews, TheGridsStateQueryIsAskedForKindsZeroAndOneWhenTheGridHasOne) {
  std::unique_ptr<QWidget> control{Ucontrolclasses::CreateControl("TCoolGrid", nullptr, nullptr)};
  auto* grid = qobject_cast<TCoolGrid*>(control.get());
  Ref<TControlView> view = Uviewkinds::MakeControlView(grid, false);
  const char* name = "Платформа.Представления.Грид.УточнитьСтатусИзменения";
  // A grid without the callback is a valid case: the controller returns quietly and doesn't raise.
  Run(name, {{"Грид", AsParam(view)}});  // no callback: nothing
  std::vector<int> kinds;
  grid->OnCanAction = [&](ICoolGrid& face, int kind, bool&) {
    // The callback must get the grid's own face, compared by address and not just by type.
    EXPECT_EQ(&face, grid->Face().get());
    kinds.push_back(kind);
  };
  Run(name, {{"Грид", AsParam(view)}});
  // Exactly one question for each kind, 0 before 1.
  EXPECT_EQ(kinds, (std::vector<int>{0, 1}));
  // A view over another control: the platform's cast error.
  Ref<TControlView> button = View("Платформа.Представления.Кнопка");
  EXPECT_THROW(Run(name, {{"Грид", AsParam(button)}}), EInvalidCast);
}

//! A picture collection of two pictures, registered by name as the collections are.
class TTwoPictures : public TBaseObject, public virtual IPictureCollection {
 public:
  int PictureCount() override { return 2; }
  std::string PictureName(int index) override { return "p" + std::to_string(index); }
  // Gives each index the same picture, an 8 by 8 red square encoded as PNG, since the test counts
  // pictures and doesn't compare them.
  std::string PictureData(int) override {
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // A QBuffer has to be open for writing before the pixmap can be saved into it; what is written
    // lands directly in the byte array.
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "PNG");
    return bytes.toStdString();
  }
};

TEST_F(ControlViews, AToolBarGetsThePicturesOfACollectionNamedByItsPath) {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  // Registered under the collections' prefix, while the controller below is given only the part
  // after it. The doubled backslash is a single one in the name.
  root->Registrator()->RegisterObject("КоллекцииКартинок.Тест\\Кнопки",
                                      Ref<IInterface>(MakeRef<TTwoPictures>()));
  // An object that exists but isn't a picture collection, for the cast error further down.
  root->Registrator()->RegisterObject("КоллекцииКартинок.Не коллекция",
                                      Ref<IInterface>(MakeRef<TBaseObject>()));
  Ref<TControlView> bar = View("Платформа.Представления.ПанельИнструментов");
  auto& toolBar = ControlOf<TToolBar>(bar);
  const char* load = "Платформа.Представления.ПанельИнструментов.ЗагрузитьКартинки";
  // The second round loads the same pictures into a bar that already has a list, to show that the
  // old list is removed and not left beside the new one.
  for (int round = 0; round < 2; ++round) {
    Run(load, {{"ПанельИнструментов", AsParam(bar)}, {"ПутьВРеестре", "Тест\\Кнопки"}});
    auto* images = reinterpret_cast<TImageList*>(toolBar.Images());
    // Stops here without a list, since it is dereferenced next.
    ASSERT_TRUE(images);
    EXPECT_EQ(images->Count(), 2);
    // Loaded again: one list, the new one.
    EXPECT_EQ(toolBar.findChildren<TImageList*>().size(), 1);
  }
  EXPECT_THROW(Run(load, {{"ПанельИнструментов", AsParam(bar)}, {"ПутьВРеестре", "Не коллекция"}}),
               EInvalidCast);
  // Without a path the controller raises and doesn't load anything.
  EXPECT_THROW(Run(load, {{"ПанельИнструментов", AsParam(bar)}}), std::exception);
  // The root factory outlives the test, so both objects are taken out again; left in, they would
  // stay visible to the tests that run after it.
  root->Registrator()->UnregisterClass("КоллекцииКартинок.Тест\\Кнопки");
  root->Registrator()->UnregisterClass("КоллекцииКартинок.Не коллекция");
}

// ---- Registration ---------------------------------------------------------------------------

TEST_F(ControlViews, EveryKindIsServedUnderItsThreeNamesAndEveryControllerByName) {
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_TRUE(views);
  // Walks the table of kinds itself, so a kind added there is tested without a change here.
  for (const Uviewkinds::TViewKind& kind : Ucontrolviews::ViewKinds()) {
    SCOPED_TRACE(kind.ViewName);
    // The three names are the view's own, the same with an underscore in front, and the class of
    // its control.
    for (const std::string& name : {kind.ViewName, "_" + kind.ViewName, kind.ControlClass})
      EXPECT_TRUE(views->FindChild(name)) << name;
    Ref<TControlView> view = View(kind.ViewName);
    ASSERT_TRUE(view);
    // Being registered isn't enough: the view is really made, and its widget must be of the class
    // that the row promises.
    EXPECT_EQ(Ucontrolclasses::ControlClassName(view->Control()), kind.ControlClass);
  }
  for (const auto& row : Ucontrolviews::ControllerRows()) {
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(Controller(row.Name));
  }
}

}  // namespace
