// The grid view over real grids, offscreen: the master-detail hot keys on a layer form laid out
// as the form's layout names its parts, in both host windows; the view's properties, column
// adapters and events with the answers they carry back; the grid controllers; and the user's
// column arrangement in the host's settings registry (a settings file) through the running
// layers manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "layer-model/ProjectUtils.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/MasterDetailKeys.h"
#include "platform/ui/StdControls.h"
#include "views/ColumnState.h"
#include "views/ViewRegistries.h"
#include "views/ui/GridView.h"

using namespace Ucontrolclasses;
using namespace Umasterdetail;

// The two host windows of the hot keys: the modal layer form, and the automation face's form
// window. Each switches the detail tab when asked and counts the requests for the properties
// dialog.
template <class Base>
class THostWindow : public Base {
 public:
  using Base::Base;
  // Counts requests received by this window, so a test can tell one key press from none or
  // several.
  int propertiesAsked = 0;

 protected:
  // Stands in for the real windows' side of the hot keys. The key handler of a grid only sends a
  // request; the window acts on it here. Returning true marks the two requests as handled, and
  // everything else goes to the base class, without which the panel would not work as a widget.
  bool event(QEvent* e) override {
    if (e->type() == DetailTabEventType) {
      // The event type has just been compared, which is what permits the unchecked cast. The event
      // carries both the grid the key was pressed in and the step, so the window needs no state of
      // its own.
      auto* ask = static_cast<TDetailTabEvent*>(e);
      SwitchDetailTab(ask->Grid, ask->Step);
      return true;
    }
    if (e->type() == PropertiesEventType) {
      ++propertiesAsked;
      return true;
    }
    return Base::event(e);
  }
};

// Qt's moc does not support class templates with Q_OBJECT, so the shared behaviour sits in the
// template and each window is a plain class over it with a meta-object and class name of its own.
class TLayerModalForm : public THostWindow<TPanel> {
  Q_OBJECT
 public:
  using THostWindow::THostWindow;
};

// The second kind of host. Unlike the modal form it counts as a host only while its object name is
// "axViewWafer", as a test below shows.
class TaxViewWafer : public THostWindow<TPanel> {
  Q_OBJECT
 public:
  using THostWindow::THostWindow;
};

// A tab control of a class derived from the platform's.
class TDerivedTabs : public TTabControl {
  Q_OBJECT
 public:
  using TTabControl::TTabControl;
};

namespace {

// Creates a control by class name and gives it the object name under which the hot keys look for
// the parts of the form. The parent owns the widget, so callers keep only a borrowed pointer.
QWidget* Named(const char* className, const char* name, QWidget* parent) {
  QWidget* w = CreateControl(className, nullptr, parent);
  w->setObjectName(name);
  return w;
}

//! A grid of a layer form, wrapped in its view as the form's layout wraps it.
TCoolGrid* GridIn(QWidget* parent, std::vector<Ref<TCoolGridView>>& views) {
  // The cast is unchecked and relies on the class name in the same statement.
  auto* grid = static_cast<TCoolGrid*>(Named("TCoolGrid", kGrid, parent));
  // The view is put into the caller's list, which holds the reference to it for as long as the
  // test wants.
  views.push_back(MakeRef<TCoolGridView>(grid, false));
  return grid;
}

// host → body → wrapper → main panel → { table editor → { tool panel → button, grid },
//   details panel → selector (three tabs) → page → table editor → grid }. The host is a modal
// layer form, or the automation face's window "axViewWafer" on a form.
template <class Host>
struct LayerForm : ::testing::Test {
  // Owns every widget of the form through Qt's parents. Members are destroyed in reverse order, so
  // the views declared below go first, while their grids still exist.
  std::unique_ptr<QWidget> window{CreateControl("TForm", nullptr, nullptr)};
  Host* host = nullptr;
  std::vector<Ref<TCoolGridView>> views;
  TCoolGrid* master = nullptr;
  TToolButton* button = nullptr;
  TTabControl* selector = nullptr;
  TCoolGrid* detail = nullptr;
  int clicks = 0;
  int previousKeys = 0;

  void SetUp() override {
    // Made with new because the class belongs to this test. InitControl is therefore called by
    // hand, where Named would have gone through CreateControl.
    host = new Host(window.get());
    InitControl(host, nullptr, window.get());
    // Both kinds of host get this name, though only the automation window needs it to be
    // recognised.
    host->setObjectName("axViewWafer");
    SetControlProperty(host, "Align", alClient);
    QWidget* body = Named("TPanel", "telo", host);
    QWidget* main = Named("TPanel", kMainPanel, Named("TPanel", "obyortka", body));
    QWidget* editor = Named("TPanel", kTableEditor, main);
    QWidget* tools = Named("TToolBar", kToolPanel, editor);
    button = static_cast<TToolButton*>(Named("TToolButton", kDetailsButton, tools));
    // In the check style a click toggles the button, so its checked state tells the tests whether
    // the details are open.
    SetControlProperty(button, "Style", TToolButton::tbsCheck);
    // Counts clicks apart from the checked state: two unwanted clicks would cancel out in the
    // state but not in the count.
    button->OnClick = [this](QObject*) { ++clicks; };
    // The master grid had a key handler before its view came: keys the view does not take
    // reach it.
    master = static_cast<TCoolGrid*>(Named("TCoolGrid", kGrid, editor));
    // The handler receives the key by reference. It only counts the letter P and leaves the key as
    // it is.
    master->OnKeyDown = [this](QObject*, int& key, Qt::KeyboardModifiers) {
      if (key == Qt::Key_P) ++previousKeys;
    };
    views.push_back(MakeRef<TCoolGridView>(master, false));
    QWidget* panel = Named("TPanel", kDetailsPanel, main);
    selector = static_cast<TTabControl*>(Named("TTabControl", kDetailSelector, panel));
    // Three captions give the tab indexes 0 to 2, enough to test a step, the stop at the end and a
    // step back.
    SetControlProperty(selector, "Tabs", Variant::ArrayOf({"Первая", "Вторая", "Третья"}));
    // The tab control shows one page: its first child control.
    QWidget* page = Named("TPanel", "stranica", selector);
    detail = GridIn(Named("TPanel", kTableEditor, page), views);
    // The window is sized, shown and waited for before a test starts, because the tests follow the
    // focus from one visible grid to the other.
    window->resize(600, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Asks the window and not the application, so the answer does not depend on the window being the
  // active one on the desktop.
  QWidget* Focused() { return window->focusWidget(); }
};

using Hosts = ::testing::Types<TLayerModalForm, TaxViewWafer>;
// Each test of the suite runs once per host class. The fixture is a dependent base there, which is
// why its members are written with "this->".
TYPED_TEST_SUITE(LayerForm, Hosts);

// Follows the focus: Ctrl+L opens the details and goes to their grid, Ctrl+; returns to the
// master, Ctrl+' goes to the detail again, and a second Ctrl+L closes the details with the focus
// on the master.
TYPED_TEST(LayerForm, CtrlKeysMoveBetweenTheMasterAndTheDetail) {
  QTest::keyClick(this->master, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(this->button->isChecked());
  EXPECT_EQ(this->clicks, 1);
  EXPECT_EQ(this->Focused(), this->detail) << "shown details take the focus";
  QTest::keyClick(this->detail, Qt::Key_Semicolon, Qt::ControlModifier);
  EXPECT_EQ(this->Focused(), this->master);
  QTest::keyClick(this->master, Qt::Key_Apostrophe, Qt::ControlModifier);
  EXPECT_EQ(this->Focused(), this->detail);
  // The focus is put back by hand so that the next key press starts from the master, as the first
  // one did.
  this->master->setFocus();
  QTest::keyClick(this->master, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(this->button->isChecked());
  EXPECT_EQ(this->Focused(), this->master);
  // A disabled or a hidden button makes the key do nothing.
  this->button->setEnabled(false);
  QTest::keyClick(this->master, Qt::Key_L, Qt::ControlModifier);
  // Enabled again before the button is hidden, so that each of the two obstacles is tested alone.
  this->button->setEnabled(true);
  this->button->SetVisible(false);
  QTest::keyClick(this->master, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(this->button->isChecked());
  // Two clicks came from the two effective presses of Ctrl+L; the disabled and the hidden button
  // added none.
  EXPECT_EQ(this->clicks, 2);
}

TYPED_TEST(LayerForm, BracketsSwitchTheDetailTabThroughTheHostWindow) {
  int changing = 0;
  // The handler refuses every change. The counter shows that it is still asked, while the index
  // checked later shows that the answer is not heeded.
  this->selector->OnChanging = [&](QObject*, bool& allow) {
    ++changing;
    allow = false;  // a refusal does not stop the switch
  };
  QTest::keyClick(this->detail, Qt::Key_BracketRight, Qt::ControlModifier);
  // The index is still 0 right after the key because the request is only queued for the window.
  // Without the call to processEvents below, the switch would not be seen.
  EXPECT_EQ(this->selector->TabIndex(), 0) << "the switch runs after the key handler";
  QApplication::processEvents();
  EXPECT_EQ(this->selector->TabIndex(), 1);
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(this->Focused(), this->detail) << "the page's grid";
  // Two requests are queued at once, starting from index 1: the first moves to 2, the second finds
  // no further tab and leaves it at 2.
  QTest::keyClick(this->detail, Qt::Key_BracketRight, Qt::ControlModifier);
  QTest::keyClick(this->detail, Qt::Key_BracketRight, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(this->selector->TabIndex(), 2) << "the last tab stays";
  QTest::keyClick(this->detail, Qt::Key_BracketLeft, Qt::ControlModifier);
  QApplication::processEvents();
  // From 2 one step to the left gives 1, so the step refused at the end was not remembered.
  EXPECT_EQ(this->selector->TabIndex(), 1);

  // Ctrl+P without Alt is not taken: it goes on to the grid's previous handler.
  QTest::keyClick(this->master, Qt::Key_P, Qt::ControlModifier);
  // The letter alone does not decide: with Ctrl but without Alt the window hears nothing and the
  // older handler counts the key.
  EXPECT_EQ(this->host->propertiesAsked, 0);
  EXPECT_EQ(this->previousKeys, 1);
  QTest::keyClick(this->master, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  // No events are processed between the key and this check, so the request for the properties
  // reaches the window during the key press, unlike the queued tab switch.
  EXPECT_EQ(this->host->propertiesAsked, 1);
  EXPECT_EQ(this->previousKeys, 1) << "a key taken is not passed on";
}

TYPED_TEST(LayerForm, TheHotKeysComeWithTheView) {
  // Drops the test's references to the views before any key is pressed; the grid has to go on
  // working without them.
  this->views.clear();
  QTest::keyClick(this->master, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(this->clicks, 1) << "the view's handler stays with the grid";
  // This grid stands inside the host but was never given a view, so the same key finds no handler
  // that would ask the window to switch tabs.
  auto* bare = static_cast<TCoolGrid*>(Named("TCoolGrid", kGrid, this->host));
  QTest::keyClick(bare, Qt::Key_BracketRight, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(this->selector->TabIndex(), 0);
}

// Checks what does not count as a host or a selector: a plain form, the automation window under
// another name, and a tab control of a derived class.
TEST(MasterDetailKeys, AGridOutsideALayerFormHasNoHostWindow) {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  std::vector<Ref<TCoolGridView>> views;
  TCoolGrid* grid = GridIn(form.get(), views);
  // There is no host among the grid's parents, so the search ends with null. The keys pressed next
  // have to cope with that answer.
  EXPECT_EQ(HostWindow(grid), nullptr);
  QTest::keyClick(grid, Qt::Key_BracketRight, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  QApplication::processEvents();
  // The automation window is a host only under its own name.
  auto* wafer = new TaxViewWafer(form.get());
  // As in the fixture, a control made with new has to be initialised by hand.
  InitControl(wafer, nullptr, form.get());
  // One extra character is enough to be refused, so the name is compared whole and not by its
  // beginning.
  wafer->setObjectName("axViewWafer2");
  TCoolGrid* inner = GridIn(wafer, views);
  EXPECT_EQ(HostWindow(inner), nullptr);
  // Only the name changes and the same grid now finds its host, so the search looks at the current
  // name each time it is called.
  wafer->setObjectName("axViewWafer");
  EXPECT_EQ(HostWindow(inner), wafer);

  // A selector of a class derived from the tab control is not switched.
  auto* tabs = new TDerivedTabs(form.get());
  InitControl(tabs, nullptr, form.get());
  tabs->setObjectName(kDetailSelector);
  tabs->SetTabs({"а", "б"});
  // The chain from selector through page and table editor to the grid matches the fixture's, which
  // leaves the class of the tab control as the reason why nothing is switched.
  QWidget* editor = Named("TPanel", kTableEditor, Named("TPanel", "stranica", tabs));
  QWidget* detail = Named("TCoolGrid", kGrid, editor);
  // Called directly, since there is no host window here that would receive a request. A step of 1
  // would otherwise lead from index 0 to 1.
  SwitchDetailTab(detail, 1);
  EXPECT_EQ(tabs->TabIndex(), 0);
}

// ---- The view over a grid ------------------------------------------------------------------

//! Four records: "Код" 1..4, "Имя", "Сумма".
Ref<TStaticSet> Rows() {
  // The fields are created before the set is opened, and the records are added afterwards.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftInteger);
  set->CreateField("Имя", ftString, 20);
  set->CreateField("Сумма", ftFloat);
  set->Open();
  // Gives the records (1, "а1", 10), (2, "а2", 20), (3, "а3", 30) and (4, "а4", 40).
  for (int i = 1; i <= 4; ++i) {
    set->Append();
    set->FieldByName("Код")->SetAsInteger(i);
    set->FieldByName("Имя")->SetAsString("а" + std::to_string(i));
    set->FieldByName("Сумма")->SetAsFloat(i * 10.0);
    set->Post();
  }
  // Appending leaves the set on its last record. The tests expect the first to be current, for
  // example when row 0 is painted as the current row.
  set->First();
  return set;
}

// Wraps a lambda as a controller, so that a test can connect it to an event of the view and answer
// through the parameters it is handed.
Ref<IController> Body(TFunctionController::TBody body) {
  return Ref<IController>(MakeRef<TFunctionController>(std::move(body)));
}

//! A form holding a grid over the rows with one column per field, and the grid's view.
struct GridView : TLayersManagerFixture {
  // The form is the parent of the grid and owns it. Being the first member it is destroyed last,
  // after the view, the columns and the data set.
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  Ref<TStaticSet> set = Rows();
  Ref<TGridColumns> columns = MakeRef<TGridColumns>(set);
  TCoolGrid* grid = static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, form.get()));
  Ref<TCoolGridView> view;

  void SetUp() override {
    // The running system comes first, because controllers are later made by their registered
    // names.
    TLayersManagerFixture::SetUp();
    // The columns get the indexes 0, 1 and 2 in this order; the tests address "Код" as 0 and "Имя"
    // as 1.
    for (const char* name : {"Код", "Имя", "Сумма"}) {
      TGridColumn& c = columns->Add();
      c.SetFieldName(name);
      c.SetTitleCaption(name);
      c.SetWidth(80);
    }
    grid->SetDataSet(set);
    grid->SetColumns(columns);
    form->resize(400, 300);
    // The view comes last, onto a grid that already has its data and columns, which is the state a
    // view meets when it wraps an existing grid.
    view = MakeRef<TCoolGridView>(grid, false);
  }
  //! The view's "Колонки"."Текущая".
  Variant Current() {
    // Goes through two adapters: the view gives one for its columns, and that one gives the
    // current column. The answer is null while no column is selected.
    Ref<IObject> adapter = Supports<IObject>(view->Get_PropValue("Колонки").AsInterface());
    return dynamic_cast<TBaseObject&>(*adapter).Get_PropValue("Текущая");
  }
};

TEST_F(GridView, TheSelectedColumnAndItsFrozenFlag) {
  // Clears the grid's current cell, so that the test starts with no selected column: the name is
  // then empty and the adapter null.
  grid->setCurrentIndex({});
  EXPECT_EQ(view->Get_PropValue("ИмяВыделеннойКолонки").AsString(), "");
  EXPECT_TRUE(Current().IsNull());
  grid->SetSelectedColumn(&columns->Items(1));
  EXPECT_EQ(view->Get_PropValue("ИмяВыделеннойКолонки").AsString(), "Имя");
  // This reference keeps the column's adapter alive while "column", a plain C++ reference, is in
  // use.
  Ref<IObject> current = Supports<IObject>(Current().AsInterface());
  auto& column = dynamic_cast<TBaseObject&>(*current);
  struct TCase {
    const char* Text;
    bool Fixed;
  };
  // Only "да" in any mixture of cases freezes the column, Cyrillic capitals included; every other
  // text, "1" and the empty one among them, releases it. The expected values alternate, so each
  // case has to change the state left by the one before.
  for (const TCase& c :
       {TCase{"ДА", true}, {"нет", false}, {"да", true}, {"1", false}, {"Да", true}, {"", false}}) {
    SCOPED_TRACE(c.Text);
    column.Set_PropValue("Зафиксирована", std::string(c.Text));
    EXPECT_EQ(columns->Items(1).Fixed(), c.Fixed);
    EXPECT_EQ(column.Get_PropValue("Зафиксирована").AsBoolean(), c.Fixed);
    // The title is bold exactly while the column is frozen.
    const QFont font = grid->Model().headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>();
    EXPECT_EQ(font.bold(), c.Fixed);
    // The bold style is checked on the column as well as in the painted header, since the style is
    // also what the column-state text stores.
    EXPECT_EQ((columns->Items(1).TitleFontStyle() & gfsBold) != 0, c.Fixed);
  }
}

TEST_F(GridView, TheDataSetIsAttachedThroughTheViewsOwnSource) {
  int changes = 0;
  // Reading "Dataset" makes the view's source the grid's: the set the grid had is gone.
  EXPECT_EQ(view->Get_PropValue("Dataset").AsInt64(), 0);
  // Merely reading the property had this effect: the data set given to the grid in SetUp is no
  // longer attached.
  EXPECT_FALSE(grid->DataSet());
  view->ConnectController("ИзменениеСостоянияДанных", Body([&](auto&) { ++changes; }));
  // Moved to the third record, so that a return to the first on attaching can be seen.
  set->SetRecNo(3);
  // A data set passes through the property as a number. The handle is acquired here and has to be
  // released by the test, at the end.
  const int64_t handle = ObjectHandles::Acquire(Ref<IInterface>(set));
  view->Set_PropValue("Dataset", Variant(static_cast<long long>(handle)));
  EXPECT_EQ(grid->DataSet(), set);
  EXPECT_EQ(set->RecNo(), 1) << "a browsing set is attached at its first record";
  EXPECT_EQ(ObjectHandles::Resolve(view->Get_PropValue("Dataset").AsInt64()), Ref<IInterface>(set));
  // Attaching counts as one change of state, although the position moved as well.
  EXPECT_EQ(changes, 1);
  set->Edit();
  EXPECT_EQ(changes, 2) << "the set went into edit";
  set->Cancel();
  EXPECT_EQ(changes, 3);
  // A handle of 0 detaches the set, and the event comes once more.
  view->Set_PropValue("Dataset", Variant(0LL));
  EXPECT_FALSE(grid->DataSet());
  EXPECT_EQ(changes, 4);
  // Given back only after the view has let go of the set.
  ObjectHandles::Release(handle);

  // The record count controller reads the set through the view.
  auto count = Ucontrollersitf::CreateController(TGetGridRecordCount::RegisteredName);
  Ref<IParamValues> params =
      TParamValues::Create({{"Грид", Variant(Ref<IInterface>(static_cast<IView*>(view.get())))}});
  count->Perform(params);
  // The set was detached above, so there is nothing to count; the controller answers -1, which
  // cannot be confused with an empty set's 0.
  EXPECT_EQ(params->Get_AsInteger("ЧислоЗаписей"), -1);
}

TEST_F(GridView, ImageIndexesAndHintsOfEveryController) {
  // The first controller answers nothing on purpose, to show what the view puts in the place of a
  // missing answer.
  view->ConnectController("ПолучениеИндексаКартинки", Body([](auto&) {}));
  view->ConnectController("ПолучениеИндексаКартинки", Body([](const Ref<IParamValues>& p) {
                            p->Set_AsInteger("Индекс", 3);
                            p->Set_AsString("Хинт", "H");
                          }));
  std::vector<int> indexes;
  std::string hint;
  grid->RecordImage(0, indexes, hint);
  // One entry per controller in order of connection: -1 for the silent one, then 3. The hints are
  // joined by ";" in the same order, so the empty first hint leaves ";H".
  EXPECT_EQ(indexes, (std::vector<int>{-1, 3}));
  EXPECT_EQ(hint, ";H");
  // A disabled event answers nothing.
  view->DisableEvents("ПолучениеИндексаКартинки");
  grid->RecordImage(0, indexes, hint);
  // Both outputs still held the previous answer, so they are cleared by the call and not just left
  // alone.
  EXPECT_TRUE(indexes.empty());
  EXPECT_EQ(hint, "");
}

TEST_F(GridView, AnActionRunsEveryControllerAndIsHandledWhenAnyHandlesIt) {
  std::vector<int> ran;
  // Only the second of the three controllers marks the action as handled. The third has to run all
  // the same, and its silence must not undo the mark.
  for (int i = 1; i <= 3; ++i)
    view->ConnectController("ДействиеГрида", Body([&ran, i](const Ref<IParamValues>& p) {
                              ran.push_back(i);
                              EXPECT_EQ(p->Get_AsInteger("Действие"), gaInsert);
                              if (i == 2) p->Set_AsBoolean("Обработано", true);
                            }));
  // Counted beforehand because gaInsert would add a record if the grid carried the action out
  // itself.
  const int records = set->RecordCount();
  EXPECT_TRUE(grid->DoAction(gaInsert));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(set->RecordCount(), records) << "a handled action is not carried out by the grid";
}

TEST_F(GridView, RowsArePaintedByTheControllersAnswers) {
  view->ConnectController("ОтрисовкаСтроки", Body([](const Ref<IParamValues>& p) {
                            auto* font =
                                reinterpret_cast<QFont*>(p->Get_Value("Шрифт").AsPointer());
                            // The font is passed by address and changed in place in the caller's
                            // variable, so the pointer is good only during the call. The two
                            // colours are answered by value instead.
                            font->setItalic(true);
                            p->Set_AsInteger("Цвет", 0x0000FF);
                            p->Set_AsInteger("ЦветПанели", 0x00FF00);
                          }));
  int state = 0;
  QFont font;
  // Both colours start as clNone, so the values found afterwards must come from the controller.
  TColor color = clNone, panel = clNone;
  grid->RowStyle(0, state, font, color, panel);
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(color, 0x0000FF);
  EXPECT_EQ(panel, 0x00FF00);
  // Row 0 is the current record because the rows were left on their first one; the flag was not
  // set in "state" before the call.
  EXPECT_EQ(state & TCoolGrid::rsCurrent, TCoolGrid::rsCurrent);
}

TEST_F(GridView, SortingIsRefinedFirst) {
  std::vector<std::string> seen;
  // This event comes first and may replace the sort key in its parameters; what it leaves there is
  // what the sorting event receives.
  view->ConnectController("УточнитьИндексДляСортировки", Body([&](const Ref<IParamValues>& p) {
                            seen.push_back("уточнить " + p->Get_AsString("Индекс"));
                            p->Set_AsString("Индекс", "Имя");
                          }));
  view->ConnectController("СортировкаПоКолонкам", Body([&](const Ref<IParamValues>& p) {
                            seen.push_back("сортировать " + p->Get_AsString("Индекс"));
                          }));
  // Direction 2 on "Код" appears in the key as a leading minus, "-Код".
  columns->Items(0).SetTitleSortDirection(2);
  grid->ResortColumns();
  // The trace shows both the order and the handover: "-Код" goes into the first event, "Имя" comes
  // out of it and goes into the second.
  EXPECT_EQ(seen, (std::vector<std::string>{"уточнить -Код", "сортировать Имя"}));
}

TEST_F(GridView, ColumnSettingEventsComeOnlyOnceANotificationEventIsConnected) {
  std::vector<int> kinds;
  view->ConnectController("ИзменениеНастроекКолонок", Body([&](const Ref<IParamValues>& p) {
                            kinds.push_back(p->Get_AsInteger("ВидИзменения"));
                          }));
  // The event above is connected already, yet freezing a column reports nothing.
  grid->SetColumnFixed(columns->Items(0), true);
  EXPECT_TRUE(kinds.empty()) << "the grid does not notify the view yet";
  int inserts = 0;
  // Connecting this second event is what makes the grid notify the view, and the earlier
  // connection comes to life with it.
  view->ConnectController("ПослеВставкиЗаписей", Body([&](const Ref<IParamValues>& p) {
                            ++inserts;
                            // The parameters name the view as the event's object, so one
                            // controller can serve several grids.
                            EXPECT_EQ(Supports<IView>(p->Get_Value("Объект").AsInterface()),
                                      Ref<IView>(view.get()));
                          }));
  grid->SetColumnFixed(columns->Items(0), false);
  // There is one entry, from the release just now; the freezing done before is not reported
  // afterwards.
  EXPECT_EQ(kinds, (std::vector<int>{gnColumnFixed}));
  // No controller handles the action here, so the grid inserts the record itself and then reports
  // it.
  grid->DoAction(gaInsert);
  EXPECT_EQ(inserts, 1);
}

TEST_F(GridView, TheFormsOwnNotificationHandlerKeepsRunningBesideTheViewsEvents) {
  std::vector<int> formCodes;
  // The form's handler is set before the view connects anything, so the view finds it there and
  // has to keep calling it.
  grid->OnNotify = [&](ICoolGrid&, int code) { formCodes.push_back(code); };
  int chosen = 0;
  int inserts = 0;
  // Two events connected: each notification still reaches the form and the view once.
  view->ConnectController("ВыделениеЗаписей", Body([&](const Ref<IParamValues>&) { ++chosen; }));
  view->ConnectController("ПослеВставкиЗаписей",
                          Body([&](const Ref<IParamValues>&) { ++inserts; }));
  // Selection of several records is an option and has to be on before rows are selected.
  grid->SetOptions(grid->Options() | TCoolGrid::goMultiSelect);
  // The Rows flag widens the one index to the whole third row. Several cells change, but only one
  // notification is expected.
  grid->selectionModel()->select(grid->model()->index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(chosen, 1);
  // Other notifications may reach the form too, so only the code in question is counted.
  EXPECT_EQ(std::count(formCodes.begin(), formCodes.end(), gnRecordsSelected), 1);
  grid->DoAction(gaInsert);
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(std::count(formCodes.begin(), formCodes.end(), gnAfterInsert), 1);
}

TEST_F(GridView, DetachingTakesTheDataColumnsAndGroupingAwayAndKeepsTheExpandedView) {
  // Set before detaching, because the expanded view has to survive while the grouping set next has
  // to go.
  grid->SetPlaneView(true);
  grid->SetGroupedColumns({"Код"});
  auto detach = Ucontrollersitf::CreateController(TDisconnectGridFromData::RegisteredName);
  // A grid outside a form stands under the hidden form meanwhile, and on its own after.
  form.release()->deleteLater();
  // Taking the grid out at once keeps it alive: deleteLater only marks the form, which would
  // delete its children with it when events are next processed.
  grid->setParent(nullptr);
  // The grid has no parent any more, so the test owns it. The pointer is local and deletes the
  // grid at the end of the test, before the fixture lets go of the view.
  std::unique_ptr<QWidget> own{grid};
  detach->Perform(
      TParamValues::Create({{"Грид", Variant(Ref<IInterface>(static_cast<IView*>(view.get())))}}));
  EXPECT_FALSE(grid->DataSet());
  EXPECT_EQ(grid->Columns()->Count(), 0);
  EXPECT_TRUE(grid->GroupedColumns().empty());
  EXPECT_TRUE(grid->PlaneView());
  // The temporary parent used during the work must not remain.
  EXPECT_EQ(grid->parentWidget(), nullptr);
}

TEST_F(GridView, ThePropertiesAndEventsInTheirOrder) {
  const std::vector<std::string> events = TCoolGridView::EventNames();
  // The number is asserted before the list is indexed at 12.
  ASSERT_EQ(events.size(), 21u);
  EXPECT_EQ(events.front(), "ДвойнойКлик");
  EXPECT_EQ(events[12], "ИзменениеНастроекКолонок");
  EXPECT_EQ(events.back(), "ПоказХинта");
  Ref<IList> points = view->EnumConnectionPoints();
  ASSERT_GE(points->Size(), 21);
  // The view's own events stand at the end of the list, after any inherited ones. With 25 points,
  // for example, they would take the places 4 to 24.
  for (int i = 0; i < 21; ++i) {
    Ref<IParamValues> record = Supports<IParamValues>(points->Get(points->Size() - 21 + i));
    EXPECT_EQ(record->Get_AsString("Name"), events[static_cast<size_t>(i)]);
  }
  Ref<IList> props = view->EnumProps();
  // The same arithmetic as for the events, with the number taken from the list itself: the own
  // properties close the list in their declared order.
  const std::vector<std::string> own = TCoolGridView::OwnPropertyNames();
  for (size_t i = 0; i < own.size(); ++i) {
    Ref<IParamValues> record = Supports<IParamValues>(
        props->Get(props->Size() - static_cast<int>(own.size()) + static_cast<int>(i)));
    EXPECT_EQ(record->Get_AsString("Name"), own[i]);
  }
  // Russian names reach the grid's own properties.
  view->Set_PropValue("ТолькоЧтение", true);
  EXPECT_TRUE(grid->ReadOnly());
  // A name with a dot reaches a value inside a group of properties.
  view->Set_PropValue("Размеры.ВысотаСтрок", 30);
  EXPECT_EQ(view->Get_PropValue("Размеры.ВысотаСтрок").AsInteger(), 30);
  view->Set_PropValue("Размеры.ВысотаЗаголовков", 25);
  EXPECT_EQ(view->Get_PropValue("Размеры.ВысотаЗаголовков").AsInteger(), 25);
}

// ---- The column-state text -----------------------------------------------------------------

//! A bare grid (no data) with columns of the given field names, each 80 wide.
struct StateGrid {
  // The grid has no parent, so this structure owns it. No data set is attached, because the state
  // text concerns only the columns and the grouping.
  std::unique_ptr<TCoolGrid> grid{
      static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
  Ref<TGridColumns> columns = MakeRef<TGridColumns>();
  explicit StateGrid(const std::vector<std::string>& fields) {
    for (const std::string& name : fields) {
      TGridColumn& c = columns->Add();
      c.SetFieldName(name);
      c.SetWidth(80);
    }
    grid->SetColumns(columns);
  }
  // A borrowed pointer for the functions under test; the grid has to outlive its use.
  ICoolGrid* Face() { return grid->Face().get(); }
  // The result of the search is dereferenced unchecked, so the field must be one of those given to
  // the constructor.
  TGridColumn& Column(const std::string& field) { return *columns->FindByFieldName(field); }
  // Reads the order of the column collection, hidden columns included, since moving a column
  // changes its place there.
  std::vector<std::string> Order() const {
    std::vector<std::string> names;
    for (int i = 0; i < columns->Count(); ++i) names.push_back(columns->Items(i).FieldName());
    return names;
  }
};

TEST(ColumnState, TheTextOfAColumnAndOfTheGrouping) {
  StateGrid empty({});
  // The grouping is an item like a column but has a backslash where a field name would stand, and
  // it is written even when nothing is grouped.
  EXPECT_EQ(Ucolumnstate::GridStateText(empty.Face()), "\\=Группировка:");
  StateGrid one({"KBK"});
  one.Column("KBK").SetTitleFontStyle(gfsBold);
  // Commas separate the items. Within a column each property is a key and a value joined by ":",
  // and backslashes separate the properties. The title style reads 1 because gfsBold was set
  // above.
  EXPECT_EQ(Ucolumnstate::GridStateText(one.Face()),
            "\\=Группировка:,KBK=Индекс:0\\Видимость:1\\Ширина:80\\Марка:0\\"
            "ТекстовоеЗначениеПоУмолчанию:\\ЗначениеОтметкиПоУмолчанию:0\\Свернуто:0\\"
            "Зафиксировано:0\\СтильШрифтаЗаголовка:1\\Сортировка:0");
  // A default text with a blank quotes the whole column item.
  one.Column("KBK").SetDefaultText("а б");
  // The blank in the default text makes the writer quote the item, so that the comma-separated
  // list can be split again. Only the beginning of the item is compared.
  EXPECT_NE(Ucolumnstate::GridStateText(one.Face()).find(",\"KBK=Индекс:0"), std::string::npos);
  // With a mapping the column is written under each mapped name instead of its own.
  EXPECT_EQ(Ucolumnstate::GridStateText(one.Face(), "KBK=K1,K2;Нет=X").find(",\"KBK="),
            std::string::npos);
  // Both names of the mapping get an item; the second is checked here. The quotes are still there
  // because the default text with the blank is.
  EXPECT_NE(Ucolumnstate::GridStateText(one.Face(), "KBK=K1,K2").find(",\"K2=Индекс:0"),
            std::string::npos);

  StateGrid grouped({"KBK", "GOD"});
  // A leading minus belongs to the grouping entry and has to survive both writing and reading.
  grouped.grid->SetGroupedColumns({"KBK", "-GOD"});
  const std::string text = Ucolumnstate::GridStateText(grouped.Face());
  // Searching backwards from position 0 can match only at the very start, so this is a test of the
  // beginning of the text. Grouped fields are joined by ";" because the comma ends the item.
  EXPECT_EQ(text.rfind("\\=Группировка:KBK;-GOD,", 0), 0u) << text;
  // Read into a grid without KBK: only the grouping it can show.
  StateGrid god({"GOD", "Summa"});
  // Columns missing from the grid do not make the text fail; the call still reports success.
  EXPECT_TRUE(Ucolumnstate::ApplyGridStateText(god.Face(), text));
  EXPECT_EQ(god.grid->GroupedColumns(), (std::vector<std::string>{"-GOD"}));
}

TEST(ColumnState, ItemsAreAppliedInTextOrder) {
  StateGrid grid({"A", "B", "C", "D", "E"});
  struct TCase {
    const char* Text;
    std::vector<std::string> Order;
  };
  // The cases build on one another. Index 7 is beyond the end, so A goes last. Then E moves to 0,
  // giving E B C D A, and D to 1, giving E D B C A. The last case names no index for C, so the
  // order stays.
  for (const TCase& c :
       {TCase{"A=Индекс:7", {"B", "C", "D", "E", "A"}},
        {"E=Индекс:0,D=Индекс:1", {"E", "D", "B", "C", "A"}},
        {"Нет=Индекс:0,C=Ширина:55\\Мусор\\Неизвестный:1", {"E", "D", "B", "C", "A"}}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_TRUE(Ucolumnstate::ApplyGridStateText(grid.Face(), c.Text));
    EXPECT_EQ(grid.Order(), c.Order);
  }
  EXPECT_EQ(grid.Column("C").Width(), 55) << "items without \":\" and unknown keys are skipped";
  EXPECT_TRUE(
      Ucolumnstate::ApplyGridStateText(grid.Face(), "B=Видимость:2\\Ширина:33,C=Видимость:0"));
  // Any number other than 0 counts as visible, here 2.
  EXPECT_TRUE(grid.Column("B").Visible());
  EXPECT_EQ(grid.Column("B").Width(), 33);
  EXPECT_FALSE(grid.Column("C").Visible());
  // A bad number in this key is tolerated: the text is accepted and the state reads 0. For the
  // visibility below, the same letter spoils the whole text.
  EXPECT_TRUE(Ucolumnstate::ApplyGridStateText(grid.Face(), "B=ЗначениеОтметкиПоУмолчанию:x"));
  EXPECT_EQ(grid.Column("B").DefaultCheckState(), 0);
  // One bad number: nothing of the text is applied.
  const std::vector<std::string> before = grid.Order();
  // The bad value stands in the middle, with valid items on both sides of it. Neither the width
  // before it nor the index after it may show in the grid.
  EXPECT_FALSE(Ucolumnstate::ApplyGridStateText(grid.Face(),
                                                "A=Индекс:0\\Ширина:1,C=Видимость:x,B=Индекс:0"));
  EXPECT_EQ(grid.Order(), before);
  EXPECT_EQ(grid.Column("A").Width(), 80);
  // C was hidden by an earlier text and stays so; the failed text did not touch it.
  EXPECT_FALSE(grid.Column("C").Visible());
}

TEST(ColumnState, ValueListsAndDefaultTextsWithBackslashesComeBackWhole) {
  StateGrid grid({"A", "B"});
  TGridColumn& a = grid.Column("A");
  a.SetOptions(a.Options() | gcoValueList);
  a.ValueList() = {"A", "B"};
  // The value is the three characters a\b. The backslash also separates properties in the text, so
  // without escaping the value would be cut in two.
  a.SetDefaultText("a\\b");
  a.SetFixed(true);
  a.SetTitleMark(true);
  a.SetTitleSortDirection(2);
  a.SetTitleFontStyle(gfsItalic | gfsUnderline);
  const std::string text = Ucolumnstate::GridStateText(grid.Face());
  // Every listed value ends with a backslash and the letter n, two ordinary characters and not a
  // line break, so the state stays on one line.
  EXPECT_NE(text.find("\\СписокВозможныхЗначений:A\\nB\\n"), std::string::npos) << text;
  // The columns stand in the opposite order here, so the original order can only come back from
  // the indexes in the text.
  StateGrid fresh({"B", "A"});
  ASSERT_TRUE(Ucolumnstate::ApplyGridStateText(fresh.Face(), text));
  TGridColumn& back = fresh.Column("A");
  EXPECT_EQ(back.ValueList(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(back.DefaultText(), "a\\b");
  EXPECT_TRUE(back.Fixed());
  EXPECT_TRUE(back.TitleMark());
  EXPECT_EQ(back.TitleSortDirection(), 2);
  EXPECT_EQ(back.TitleFontStyle(), gfsItalic | gfsUnderline);
  EXPECT_EQ(fresh.Order(), (std::vector<std::string>{"A", "B"}));
  // A text written before default texts were escaped reads as it did.
  EXPECT_TRUE(Ucolumnstate::ApplyGridStateText(
      fresh.Face(), "B=ТекстовоеЗначениеПоУмолчанию:Итого\\ЗначениеОтметкиПоУмолчанию:1"));
  EXPECT_EQ(fresh.Column("B").DefaultText(), "Итого");
  EXPECT_EQ(fresh.Column("B").DefaultCheckState(), 1);
}

// ---- The user's arrangement in the settings registry ----------------------------------------

//! The running system of the program over the shared test database, its host project given a
//! settings file and the logged-on user "user1"; a layer "Расходы.Сметы.Смета" with its grid.
class GridStateStore : public TLayersManagerFixture {
 protected:
  // The dots matter: the settings path below is made of the parts of this alias.
  static inline const std::string kAlias = "Расходы.Сметы.Смета";
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The host application has to be the test project, since only that class lets a test offer and
    // withdraw services.
    project = dynamic_cast<TTestProject*>(Uprojectutils::GetHostApplication().get());
    ASSERT_TRUE(project);
    file = Utesting::ScratchPath("grid-state.xml");
    // A file left by an earlier run is removed before the registry opens it, or old column states
    // would be loaded as the user's own.
    std::filesystem::remove(file);
    registry = TSettingsRegistry::Open(file.string());
    project->Offer(IRegistry::IID, Ref<IInterface>(static_cast<IRegistry*>(registry.get())));
    // Comes after the registry is opened, because the rights object made inside is given a
    // reference to it.
    User("user1");
    // The database is shared by the tests of the process, so the layer may be added only once. The
    // flag is set before the work starts, so a failure half way is not followed by a second
    // attempt.
    static bool made = false;
    if (!made) {
      made = true;
      const int id = Builder->AddLayer(kAlias, kAlias, "LayerData");
      Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
      int position = 1;
      for (auto [name, column] : {std::pair{"KBK", "INTFIELD00"},
                                  {"GOD", "INTFIELD01"},
                                  {"DocStateRef", "INTFIELD02"},
                                  {"Summa", "FLOATFIELD00"}}) {
        TFieldSpec field = FieldSpec(name, column, 1, 2);
        // The visible fields get the positions 10, 20, 30 and 40, and the hidden one below is put
        // at 15, between the first two.
        field.Position = 10 * position++;
        Builder->AddField(id, field);
      }
      TFieldSpec hidden = FieldSpec("Skryt", "STRFIELD00", 3, 2);
      hidden.Hidden = 1;
      hidden.Position = 15;
      Builder->AddField(id, hidden);
    }
  }
  // Takes back both services offered in SetUp, so the next fixture does not meet a user or a
  // registry of this one, and then removes the settings file.
  void TearDown() override {
    project->Withdraw(IRegistry::IID);
    project->Withdraw(IRightInfo::IID);
    std::filesystem::remove(file);
  }
  // A test may call this again to go on as another user; the rights object is made anew over the
  // same registry.
  void User(const std::string& login) {
    project->Offer(IRightInfo::IID,
                   Ref<IInterface>(static_cast<IRightInfo*>(
                       MakeRef<TRightInfo>(Ref<IRegistry>(registry), login).get())));
  }
  //! The layer opened, its grid set up by the layer's customizer, and the grid's view.
  struct TShown {
    // The members are destroyed from the last to the first: the view, then the grid it wraps, then
    // the layer whose data the grid shows.
    Ref<ILayer> Layer;
    std::unique_ptr<TCoolGrid> Grid{
        static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
    Ref<TCoolGridView> View = MakeRef<TCoolGridView>(Grid.get(), false);
    // Lists visible columns only, unlike the helper of the same name in StateGrid, because what
    // the user sees is compared here.
    std::vector<std::string> Order() const {
      std::vector<std::string> names;
      for (int i = 0; i < Grid->Columns()->Count(); ++i)
        if (Grid->Columns()->Items(i).Visible())
          names.push_back(Grid->Columns()->Items(i).FieldName());
      return names;
    }
    TGridColumn& Column(const std::string& field) {
      return *Grid->Columns()->FindByFieldName(field);
    }
  };
  // Repeats the steps of showing a layer. The owner path is set before opening, the data reach the
  // grid next, and the customizer comes last, when both are there. An empty path means that the
  // layer stands alone.
  std::unique_ptr<TShown> Show(const std::string& masters = {}) {
    auto shown = std::make_unique<TShown>();
    shown->Layer = Manager->CreateLayer(Variant(kAlias));
    shown->Layer->SetOwnerPath(masters);
    shown->Layer->OpenEmpty();
    shown->Grid->SetDataSet(shown->Layer->GetData());
    shown->Layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(shown->Grid->Face()));
    return shown;
  }
  //! Runs a grid-state controller by its registered name, as stored metadata does.
  void Run(const char* name, TShown& shown, const std::string& branch = "Формы",
           const std::string& more = "1") {
    // The two branch parameters are joined without a separator: "Формы" and "1" become the node
    // "Формы1" that Entry looks under.
    Ref<IParamValues> params = TParamValues::Create(
        {{"Грид", Variant(Ref<IInterface>(static_cast<IView*>(shown.View.get())))},
         {"Слой", Variant(Ref<IInterface>(shown.Layer))},
         {"ВеткаРеестра", Variant(branch)},
         {"ДополнительнаяВеткаРеестра", Variant(more)}});
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  // The alias turns into a path: "Расходы.Сметы.Смета" is the value "Смета" in the node
  // "Расходы\Сметы". The answer is null while nothing has been stored.
  Ref<IRegistryEntry> Entry(const std::string& user = "user1") {
    Ref<IRegistryNode> node = registry->GetRootNode()->GetNode("Бюджет\\Пользователи\\" + user +
                                                               "\\Формы1\\Расходы\\Сметы");
    return node->HasValue("Смета") ? node->GetValue("Смета") : nullptr;
  }

  TTestProject* project = nullptr;
  std::filesystem::path file;
  Ref<TSettingsRegistry> registry;
};

TEST_F(GridStateStore, EachMasterChainKeepsItsOwnLineAndResetRemovesOnlyItsOwn) {
  std::unique_ptr<TShown> alone = Show();
  const std::vector<std::string> initial = alone->Order();
  ASSERT_GE(initial.size(), 3u);
  // The hidden field does not appear among the visible columns, so it cannot disturb the orders
  // compared later.
  EXPECT_EQ(std::find(initial.begin(), initial.end(), "Skryt"), initial.end());
  // The user moves Summa first and widens it.
  alone->Grid->Columns()->Move(alone->Grid->Columns()->IndexOf(&alone->Column("Summa")), 0);
  // A width that neither the customizer nor the reset gives, so it can be recognised after
  // loading.
  alone->Column("Summa").SetWidth(211);
  Run(TCoolGridSaveState::RegisteredName, *alone);
  Run(TCoolGridSaveState::RegisteredName, *alone);
  Ref<IRegistryEntry> entry = Entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetKind(), 3);
  // The key of a line is "@" followed by the path of the masters. Shown alone, the layer has an
  // empty path, so its line begins with "@=".
  const std::string line = "@=" + Ucolumnstate::GridStateText(alone->Grid->Face().get());
  EXPECT_EQ(entry->GetText(), line + "\r\n") << "saving twice keeps one line";

  // The same layer shown under a master adds its own line.
  std::unique_ptr<TShown> detail = Show("Расходы.Сметы.Свод");
  detail->Column("GOD").SetWidth(99);
  Run(TCoolGridSaveState::RegisteredName, *detail);
  // Both lines now live in the same entry, told apart by the master path in the key.
  EXPECT_EQ(Ucolumnstate::ReadStateLine(*Entry(), "@Расходы.Сметы.Свод"),
            Ucolumnstate::GridStateText(detail->Grid->Face().get()));
  // Cuts off "@=", the first two characters, to compare the bare state: the second save has left
  // the first line as it was.
  EXPECT_EQ(Ucolumnstate::ReadStateLine(*Entry(), "@"), line.substr(2));

  // Loading into a fresh grid of the layer gives the arrangement back; under the master, its own.
  std::unique_ptr<TShown> again = Show();
  Run(TCoolGridLoadState::RegisteredName, *again);
  EXPECT_EQ(again->Order(), alone->Order());
  EXPECT_EQ(again->Column("Summa").Width(), 211);
  std::unique_ptr<TShown> underMaster = Show("Расходы.Сметы.Свод");
  Run(TCoolGridLoadState::RegisteredName, *underMaster);
  EXPECT_EQ(underMaster->Column("GOD").Width(), 99);
  // The width of 211 belongs to the other line and must not show through under the master.
  EXPECT_NE(underMaster->Column("Summa").Width(), 211);

  // A reset takes its own line away and puts the fields' order back: widths 65, the document
  // state first at 110.
  Run(TCoolGridResetState::RegisteredName, *again);
  // A line that is not there reads as an empty text, so this means that the line was removed. The
  // check after it makes sure that the line of the master chain is still there.
  EXPECT_EQ(Ucolumnstate::ReadStateLine(*Entry(), "@"), "");
  EXPECT_NE(Ucolumnstate::ReadStateLine(*Entry(), "@Расходы.Сметы.Свод"), "");
  const std::vector<std::string> reset = again->Order();
  ASSERT_GE(reset.size(), 4u);
  EXPECT_EQ(reset[0], "DocStateRef");
  EXPECT_EQ(again->Column("DocStateRef").Width(), 110);
  EXPECT_EQ(again->Column("KBK").Width(), 65);
  EXPECT_EQ(again->Column("Summa").Width(), 65);
  // Summa had been moved to the front, so finding KBK before it shows that the order was restored
  // and not just the widths.
  EXPECT_LT(std::find(reset.begin(), reset.end(), "KBK"),
            std::find(reset.begin(), reset.end(), "Summa"));
  // A load of nothing stored changes nothing.
  again->Column("KBK").SetWidth(7);
  Run(TCoolGridLoadState::RegisteredName, *again);
  // The reset removed the line, so the load finds nothing and keeps even this odd width, without
  // falling back to the defaults.
  EXPECT_EQ(again->Column("KBK").Width(), 7);
}

TEST_F(GridStateStore, AUserNameWithABackslashIsOneNode) {
  // The registry separates its nodes with the same backslash, so the name taken as it is would
  // lead two levels down.
  User("dom\\user2");
  std::unique_ptr<TShown> shown = Show();
  Run(TCoolGridSaveState::RegisteredName, *shown);
  // The backslash was replaced by an underscore, which keeps the user on one level; no node "dom"
  // is made on the way.
  EXPECT_TRUE(Entry("dom_user2"));
  EXPECT_FALSE(registry->GetRootNode()->GetNode("Бюджет\\Пользователи\\dom")->Exists());
}

TEST_F(GridStateStore, WithoutASettingsRegistryOnlyTheResetActs) {
  // Withdrawn before the layer is shown, so nothing in this test finds a registry.
  project->Withdraw(IRegistry::IID);
  std::unique_ptr<TShown> shown = Show();
  shown->Column("KBK").SetWidth(7);
  Run(TCoolGridSaveState::RegisteredName, *shown);
  Run(TCoolGridLoadState::RegisteredName, *shown);
  // Neither saving nor loading raises an error without a registry, and the width set by hand
  // stays.
  EXPECT_EQ(shown->Column("KBK").Width(), 7);
  Run(TCoolGridResetState::RegisteredName, *shown);
  // The reset takes its widths from the layer's fields, so it needs no stored settings: 7 becomes
  // the usual 65.
  EXPECT_EQ(shown->Column("KBK").Width(), 65);
  // A missing required parameter names the controller.
  try {
    // An empty record lacks the grid, and the failure has to mention the missing parameter by its
    // name.
    Ucontrollersitf::CreateController(TCoolGridSaveState::RegisteredName)
        ->Perform(MakeRef<TParamValues>());
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Грид"), std::string::npos) << e.what();
  }
}

}  // namespace

#include "GridViewTest.moc"
