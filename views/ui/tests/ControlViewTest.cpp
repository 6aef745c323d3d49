// The view contract on the real widgets, offscreen: property names mapped by adapters, events
// listed and wired through wrappers, and views over controls that have gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <memory>

#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ui/ControlView.h"
#include "views/ui/EventWrappers.h"
#include "views/ui/ViewKinds.h"

namespace {

using Ucontrolclasses::CreateControl;

//! An adapter with a Russian table of properties and five events wired to the control.
class TTestView : public TControlCompositeView {
 public:
  using TControlCompositeView::TControlCompositeView;
  // The table is asked first and an empty result means the name is not in it; the base class then
  // decides. So ВысотаСтроки becomes the path Dimensions.RowHeight, while ReadOnly, which is no
  // key here, goes to the base and comes back unchanged.
  std::string MapPropName(const std::string& name) override {
    static const std::vector<TViewPropRow> table = {{"ТолькоЧтение", "ReadOnly"},
                                                    {"Текст", "Text"},
                                                    {"Заголовок", "Caption"},
                                                    {"ВысотаСтроки", "Dimensions.RowHeight"}};
    std::string internal = MapFromTable(table, name);
    return internal.empty() ? TControlCompositeView::MapPropName(name) : internal;
  }
  // An empty reference from the table lookup passes the name on to the base class, so a derived
  // adapter adds events without hiding inherited ones.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override {
    if (Ref<IControllerDelegate> d = CreateFromTable(Events(), eventName)) return d;
    return TControlCompositeView::CreateDelegateForEvent(eventName);
  }
  // The inherited list is fetched first and this class's rows are appended to it. That order is
  // what callers see and what the listing test compares.
  Ref<IList> EnumConnectionPoints() override {
    Ref<IList> list = TControlCompositeView::EnumConnectionPoints();
    AppendEvents(list, Events());
    return list;
  }

 private:
  // Makes a table row for a standard event. The lambda keeps its own copy of kind, since the row
  // outlives this call; the view and the event name arrive when a delegate is requested.
  static TViewEventRow Std(const char* name, TStdEventKind kind) {
    return {name, [kind](TControlView& view, const std::string& event) {
              return WireStdEvent(view, kind, event);
            }};
  }
  // Wiring and listing both read this one table, so the two cannot drift apart. It is built on
  // first use and shared by the instances, which is why the creators take the view as an argument
  // instead of capturing one.
  static const std::vector<TViewEventRow>& Events() {
    static const std::vector<TViewEventRow> table = {
        Std("Клик", TStdEventKind::Click),
        Std("НажатиеКнопки", TStdEventKind::KeyDown),
        Std("ПечатьСимвола", TStdEventKind::KeyPress),
        Std("ВызовМеню", TStdEventKind::ContextPopup),
        {"Обновление", nullptr},  // fired by the adapter itself
    };
    return table;
  }
};

//! An adapter derived from the first with two events of its own.
class TDerivedTestView : public TTestView {
 public:
  using TTestView::TTestView;
  // Appending after the call to the parent puts Выбор and Сброс behind the five inherited events.
  // Their creators are null: the rows are here to be listed.
  Ref<IList> EnumConnectionPoints() override {
    static const std::vector<TViewEventRow> own = {{"Выбор", nullptr}, {"Сброс", nullptr}};
    Ref<IList> list = TTestView::EnumConnectionPoints();
    AppendEvents(list, own);
    return list;
  }
};

//! A controller that keeps a copy of what it was given and writes its answers.
class TRecorder : public TBaseObject, public virtual IController {
 public:
  // Without answers the recorder just listens and leaves the parameters as they were proposed.
  explicit TRecorder(std::vector<std::pair<std::string, Variant>> answers = {})
      : answers_(std::move(answers)) {}
  // The copy has to be taken before the answers are written. Otherwise Seen would show the
  // recorder's own answer, for example 0 for Клавиша instead of the key code that came in.
  void Perform(const Ref<IParamValues>& params) override {
    ++Calls;
    Seen = params->CloneParams();
    for (const auto& [name, value] : answers_) params->Set_Value(name, value);
  }
  int Calls = 0;
  // Null until the first call and replaced on each later one, so check Calls before reading it.
  Ref<IParamValues> Seen;

 private:
  std::vector<std::pair<std::string, Variant>> answers_;
};

//! A controller that fails.
class TFailing : public TBaseObject, public virtual IController {
 public:
  // The second argument is the text the user is shown; the message box test expects exactly that
  // string.
  void Perform(const Ref<IParamValues>&) override {
    throw EBaseException("TFailing", "сбой обработчика", "Perform");
  }
};

// Reduces event records to their names, in list order. The check on Count is an EXPECT because
// gtest's ASSERT macros return without a value and cannot be used in a function that returns a
// vector.
std::vector<std::string> Names(const Ref<IList>& records) {
  std::vector<std::string> names;
  for (int i = 0; i < records->Size(); ++i) {
    Ref<IParamValues> record = Supports<IParamValues>(records->Get(i));
    EXPECT_EQ(record->Count(), 1) << "an event record holds its name only";
    names.push_back(record->Get_AsString("Name"));
  }
  return names;
}

// Member order matters. The host's callback writes to failures, so failures is declared before
// host; scope holds the host in place for the test and goes first; form goes last and frees the
// controls made in it, after the views local to a test have ended.
struct ViewFixture : ::testing::Test {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  std::vector<std::string> failures;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([this](const std::string& m) { failures.push_back(m); });
  TModalHostScope scope{host};

  template <class T>
  T* Make(const char* className) {
    // The cast is unchecked: T has to be the class that className creates. The form becomes the
    // parent and owner, which is why views over these controls are made with false.
    auto* control = static_cast<T*>(CreateControl(className, nullptr, form.get()));
    control->resize(120, 30);
    return control;
  }
  // The message after << is evaluated only when the check fails, so front() is not reached on an
  // empty vector.
  void TearDown() override { EXPECT_TRUE(failures.empty()) << failures.front(); }
};

TEST_F(ViewFixture, PropertiesGoThroughTheAdaptersNamesToTheControl) {
  auto* edit = Make<TEdit>("TEdit");
  auto* grid = Make<TCoolGrid>("TCoolGrid");
  auto* button = Make<TButton>("TButton");
  const struct {
    QWidget* control;
    const char* name;  // as a controller writes it
    Variant value;
    const char* internal;  // the control's own property
  } cases[] = {
      {edit, "ТолькоЧтение", true, "ReadOnly"},
      {edit, "ReadOnly", false, "ReadOnly"},  // an internal name passes unchanged
      {edit, "Текст", "сумма", "Text"},
      {grid, "ВысотаСтроки", 27, "Dimensions.RowHeight"},
      {grid, "Dimensions.RowHeight", 31, "Dimensions.RowHeight"},
      {button, "Заголовок", "Привет", "Caption"},
      {button, "Hint", "подсказка", "Hint"},  // a base property the button does not publish
      {button, "Enabled", false, "Enabled"},
      {button, "Tag", 7, "Tag"},
  };
  // A value is written through the view, read from the control under its internal name, then read
  // back through the view. The direct read in the middle catches a mapping that is wrong in the
  // same way in both directions. A fresh view for each case keeps one case from leaning on
  // another's.
  for (const auto& c : cases) {
    auto view = MakeRef<TTestView>(c.control, false);
    view->Set_PropValue(c.name, c.value);
    EXPECT_EQ(Ucontrolclasses::GetControlProperty(c.control, c.internal), c.value) << c.name;
    EXPECT_EQ(view->Get_PropValue(c.name), c.value) << c.name;
  }
  // These look past the property layer at the widgets themselves. The last writes in the table
  // win: ReadOnly went true then false, and the row height 27 then 31.
  EXPECT_TRUE(edit->isReadOnly() == false);
  EXPECT_EQ(grid->Dimensions()->property("RowHeight").toInt(), 31);
  EXPECT_EQ(button->toolTip(), "подсказка");

  auto view = MakeRef<TTestView>(edit, false);
  // The second name has a valid first part and an unknown last one. The message must quote the
  // whole path as the caller wrote it, not just the part that failed.
  for (const char* name : {"Нечто", "Dimensions.Нечто"}) {
    try {
      view->Get_PropValue(name);
      ADD_FAILURE() << name;
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), std::string("Свойство не поддерживается: ") + name);
    }
    EXPECT_THROW(view->Set_PropValue(name, 1), EBaseException) << name;
  }
}

TEST_F(ViewFixture, PropertyRecordsListTheBasePropertiesFirstWithTheirCodes) {
  auto* button = Make<TButton>("TButton");
  // Name and caption are set so that their records carry known values; the other expected values
  // are the ones the button starts with.
  button->setObjectName("knopka");
  button->setText("Да");
  Ref<IList> records = MakeRef<TTestView>(button, false)->EnumProps();
  std::vector<std::tuple<std::string, int, std::string>> got;
  for (int i = 0; i < records->Size(); ++i) {
    Ref<IParamValues> r = Supports<IParamValues>(records->Get(i));
    // The field order is part of the check, since GetNames joins the names in sequence.
    EXPECT_EQ(r->GetNames(), "Name,Type,Object");
    got.emplace_back(r->Get_AsString("Name"), r->Get_AsInteger("Type"), r->Get_AsString("Object"));
  }
  // Six base properties come first, then the three the button adds. In these rows code 3 goes with
  // text, 4 with booleans and 2 with values written as numbers. Object holds the current value as
  // text, so false reads False and an empty hint stays empty.
  const std::vector<std::tuple<std::string, int, std::string>> expected = {
      {"Name", 3, "knopka"},  {"Align", 2, "0"},       {"Visible", 4, "True"},
      {"Enabled", 4, "True"}, {"Hint", 3, ""},         {"Tag", 2, "0"},
      {"Caption", 3, "Да"},   {"ModalResult", 2, "0"}, {"Default", 4, "False"}};
  EXPECT_EQ(got, expected);
}

TEST_F(ViewFixture, EventsAreListedBaseFirstThenInTableOrder) {
  auto* button = Make<TButton>("TButton");
  // Обновление is listed although its creator is null: being listed does not depend on a wrapper.
  // The composite base adds no event of its own, so exactly the table's five appear.
  EXPECT_EQ(Names(MakeRef<TTestView>(button, false)->EnumConnectionPoints()),
            (std::vector<std::string>{"Клик", "НажатиеКнопки", "ПечатьСимвола", "ВызовМеню",
                                      "Обновление"}));
  EXPECT_EQ(Names(MakeRef<TDerivedTestView>(button, false)->EnumConnectionPoints()),
            (std::vector<std::string>{"Клик", "НажатиеКнопки", "ПечатьСимвола", "ВызовМеню",
                                      "Обновление", "Выбор", "Сброс"}));
  // The view over a bare control offers properties only.
  EXPECT_EQ(Uviewkinds::MakeControlView(button, false)->EnumConnectionPoints()->Size(), 0);
}

TEST_F(ViewFixture, ANewDelegateForAnEventRewiresTheControlToIt) {
  auto* button = Make<TButton>("TButton");
  auto view = MakeRef<TTestView>(button, false);
  auto first = MakeRef<TRecorder>();
  auto second = MakeRef<TRecorder>();
  view->ConnectController("Клик", Ref<IController>(first));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(first->Calls, 1);

  // Asking for a delegate directly builds a fresh wrapper and hooks the control to it. The first
  // recorder is still a listener of the old wrapper, so after the second click its count must stay
  // at 1 while the second recorder reaches 1.
  Ref<IControllerDelegate> newest = view->CreateDelegateForEvent("Клик");
  newest->AddListener(Ref<IController>(second));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(first->Calls, 1) << "the replaced wrapper still heard the click";
  ASSERT_EQ(second->Calls, 1);
  // Объект carries the control's address as an integer, so it is compared with the pointer cast
  // the same way.
  EXPECT_EQ(second->Seen->Get_AsObject("Объект"), reinterpret_cast<intptr_t>(button));

  // Over a control without a click handler of its own the wrapper is an event filter; the newer
  // filter replaces the older one the same way.
  auto* panel = Make<TPanel>("TPanel");
  auto panelView = MakeRef<TTestView>(panel, false);
  auto onPanel = MakeRef<TRecorder>();
  auto newer = MakeRef<TRecorder>();
  panelView->ConnectController("Клик", Ref<IController>(onPanel));
  QTest::mouseClick(panel, Qt::LeftButton);
  // The old filter has to be taken off the panel here. If both stayed installed, the next click
  // would bring onPanel to 2.
  Ref<IControllerDelegate> replacing = panelView->CreateDelegateForEvent("Клик");
  replacing->AddListener(Ref<IController>(newer));
  QTest::mouseClick(panel, Qt::LeftButton);
  EXPECT_EQ(onPanel->Calls, 1);
  EXPECT_EQ(newer->Calls, 1);
}

TEST_F(ViewFixture, AKeyAnsweredZeroDoesNotReachTheControl) {
  auto* edit = Make<TEdit>("TEdit");
  form->show();
  auto view = MakeRef<TTestView>(edit, false);
  // Zero written back to Клавиша is how a controller swallows a key; the edit must then stay
  // empty.
  auto swallow = MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Клавиша", 0}});
  view->ConnectController("НажатиеКнопки", Ref<IController>(swallow));
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(edit->text(), "");
  ASSERT_EQ(swallow->Calls, 1);
  // The controller receives the key code, 65 for A, although the character typed would be a
  // lower-case a. It is not 0 because the recorder copies the parameters before answering.
  EXPECT_EQ(swallow->Seen->Get_AsInteger("Клавиша"), 'A');
  EXPECT_EQ(swallow->Seen->Get_AsObject("Объект"), reinterpret_cast<intptr_t>(edit));

  // A controller that lets the key through: the edit takes it.
  view->DisconnectController("НажатиеКнопки", Ref<IController>(swallow));
  // With no answers the key code goes back unchanged and b is typed. The swallowing recorder had
  // to be disconnected first, since its zero would still win over this one.
  auto pass = MakeRef<TRecorder>();
  view->ConnectController("НажатиеКнопки", Ref<IController>(pass));
  QTest::keyClick(edit, Qt::Key_B);
  EXPECT_EQ(edit->text(), "b");

  // The character of a key press: replaced, or refused by an empty answer.
  auto upper = MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Символ", "Я"}});
  // The key-down recorder stays connected, so the C key passes it first and its character then
  // comes here. The answer Я replaces c, and the text grows from b to bЯ.
  view->ConnectController("ПечатьСимвола", Ref<IController>(upper));
  QTest::keyClick(edit, Qt::Key_C);
  EXPECT_EQ(edit->text(), "bЯ");
  EXPECT_EQ(upper->Seen->Get_AsString("Символ"), "c");
}

TEST_F(ViewFixture, AnswersOfSeveralControllersAreFolded) {
  auto* edit = Make<TEdit>("TEdit");
  form->show();
  auto view = MakeRef<TTestView>(edit, false);
  // Each controller gets its own copy: the second does not see the first one's answer.
  auto refuse = MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Клавиша", 0}});
  // The answers are 0 and then 66. If the last one simply won, the result would be 66 and a key
  // would go through; the empty text shows that zero takes precedence whatever follows it.
  auto other = MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Клавиша", 66}});
  view->ConnectController("НажатиеКнопки", Ref<IController>(refuse));
  view->ConnectController("НажатиеКнопки", Ref<IController>(other));
  QTest::keyClick(edit, Qt::Key_A);
  // The proposal is still 65 here, so the first controller's 0 did not leak into the second one's
  // copy.
  EXPECT_EQ(other->Seen->Get_AsInteger("Клавиша"), 'A');
  EXPECT_EQ(edit->text(), "") << "a refusal lost to a later answer";

  // "Обработано": true when any controller says so.
  const struct {
    bool first;
    bool second;
    bool handled;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
  for (const auto& c : cases) {
    // A new delegate for each case starts without listeners, so answers from the previous case
    // cannot mix in.
    Ref<IControllerDelegate> popup = view->CreateDelegateForEvent("ВызовМеню");
    popup->AddListener(
        MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Обработано", c.first}}));
    popup->AddListener(
        MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Обработано", c.second}}));
    // The delegate is performed by hand, with no menu event involved. The parameters go both ways:
    // they start as false and hold the folded answer afterwards. For true then false the result
    // stays true, so a later false does not cancel an earlier true.
    Ref<IParamValues> params = TParamValues::Create({{"Обработано", false}});
    popup->Perform(params);
    EXPECT_EQ(params->Get_AsBoolean("Обработано"), c.handled) << c.first << c.second;
  }
}

//! An adapter over any table of standard events.
class TStdEventsView : public TControlView {
 public:
  // The table belongs to the instance, as each test passes its own rows. The capture kind = kind
  // makes a copy under a new name, because C++17 does not let a lambda capture a structured
  // binding directly.
  TStdEventsView(QWidget* control, std::vector<std::pair<const char*, TStdEventKind>> events)
      : TControlView(control, false) {
    for (const auto& [name, kind] : events)
      table_.push_back({name, [kind = kind](TControlView& view, const std::string& event) {
                          return WireStdEvent(view, kind, event);
                        }});
  }
  // The rows are used for wiring alone. This class does not override EnumConnectionPoints, so they
  // are not added to the event list.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override {
    if (Ref<IControllerDelegate> d = CreateFromTable(table_, eventName)) return d;
    return TControlView::CreateDelegateForEvent(eventName);
  }

 private:
  std::vector<TViewEventRow> table_;
};

TEST_F(ViewFixture, MouseEventsCarryTheButtonThePointAndTheShiftState) {
  auto* panel = Make<TPanel>("TPanel");
  panel->resize(200, 100);
  form->show();
  auto view = MakeRef<TStdEventsView>(panel, std::vector<std::pair<const char*, TStdEventKind>>{
                                                 {"НажатиеКнопкиМыши", TStdEventKind::MouseDown},
                                                 {"ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp},
                                                 {"ДвойнойКлик", TStdEventKind::DblClick}});
  auto down = MakeRef<TRecorder>();
  auto up = MakeRef<TRecorder>();
  auto dbl = MakeRef<TRecorder>();
  view->ConnectController("НажатиеКнопкиМыши", Ref<IController>(down));
  view->ConnectController("ОтпусканиеКнопкиМыши", Ref<IController>(up));
  view->ConnectController("ДвойнойКлик", Ref<IController>(dbl));
  // Press and release use different points, so parameters taken from the wrong event would show up
  // in X and Y.
  QTest::mousePress(panel, Qt::RightButton, Qt::ControlModifier, QPoint(10, 5));
  QTest::mouseRelease(panel, Qt::RightButton, Qt::ControlModifier, QPoint(12, 7));
  ASSERT_EQ(down->Calls, 1);
  ASSERT_EQ(up->Calls, 1);
  const struct {
    Ref<IParamValues> seen;
    int button, x, y, shift;
  } cases[] = {{down->Seen, 1, 10, 5, 4 | 16},  // Ctrl, the right button held
               {up->Seen, 1, 12, 7, 4}};        // released: no button held
  // The right button is reported as 1. On the press Shift is 4 + 16 = 20; Qt leaves the button
  // being released out of the held ones, so the release gives 4 with Ctrl still down.
  for (const auto& c : cases) {
    EXPECT_EQ(c.seen->Get_AsObject("Объект"), reinterpret_cast<intptr_t>(panel));
    EXPECT_EQ(c.seen->Get_AsInteger("Кнопка"), c.button);
    EXPECT_EQ(c.seen->Get_AsInteger("X"), c.x);
    EXPECT_EQ(c.seen->Get_AsInteger("Y"), c.y);
    EXPECT_EQ(c.seen->Get_AsInteger("Shift"), c.shift);
  }
  QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(dbl->Calls, 1);
  // A double click hands over the control and nothing else: no button, point or shift state.
  EXPECT_EQ(dbl->Seen->GetNames(), "Объект");
}

TEST_F(ViewFixture, AHintAnsweredHandledIsNotShown) {
  auto* button = Make<TButton>("TButton");
  button->setToolTip("своя");
  form->show();
  auto view = MakeRef<TStdEventsView>(button, std::vector<std::pair<const char*, TStdEventKind>>{
                                                  {"ПоказПодсказки", TStdEventKind::HintShow}});
  auto handled =
      MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Обработано", true}});
  view->ConnectController("ПоказПодсказки", Ref<IController>(handled));
  // The event is built by hand, so there is no hover delay to wait for. Its local point is (3, 4),
  // and that is what X and Y must report, not the global point beside it.
  QHelpEvent help(QEvent::ToolTip, QPoint(3, 4), button->mapToGlobal(QPoint(3, 4)));
  EXPECT_TRUE(QApplication::sendEvent(button, &help)) << "the hint was not swallowed";
  ASSERT_EQ(handled->Calls, 1);
  // The control's own tooltip is offered to the controller as the proposed text.
  EXPECT_EQ(handled->Seen->Get_AsString("Подсказка"), "своя");
  EXPECT_EQ(handled->Seen->Get_AsInteger("X"), 3);
  EXPECT_EQ(handled->Seen->Get_AsInteger("Y"), 4);
}

TEST_F(ViewFixture, DragOverIsAcceptedOnlyWhenNoControllerRefuses) {
  auto* panel = Make<TPanel>("TPanel");
  form->show();
  auto view = MakeRef<TStdEventsView>(panel, std::vector<std::pair<const char*, TStdEventKind>>{
                                                 {"ПеретаскиваниеНад", TStdEventKind::DragOver}});
  // The drag event keeps a plain pointer to this object, so it has to outlive the events sent in
  // the loop.
  QMimeData data;
  data.setText("строка");
  const struct {
    // Must not be empty: the loop reads front() and uses the last recorder afterwards.
    std::vector<bool> answers;  // "Принять" of each controller
    bool accepted;
  } cases[] = {{{true}, true}, {{false}, false}, {{true, false}, false}, {{false, true}, false}};
  for (const auto& c : cases) {
    // The new delegate replaces the one from the previous case, whose listeners would otherwise go
    // on answering.
    Ref<IControllerDelegate> drag = view->CreateDelegateForEvent("ПеретаскиваниеНад");
    Ref<TRecorder> last;
    for (bool answer : c.answers) {
      last = MakeRef<TRecorder>(std::vector<std::pair<std::string, Variant>>{{"Принять", answer}});
      drag->AddListener(Ref<IController>(last));
    }
    // A drag entering the control (Qt sends the moves that follow to the widget that took it).
    QDragEnterEvent event(QPoint(8, 9), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
    EXPECT_EQ(event.isAccepted(), c.accepted) << c.answers.size() << c.answers.front();
    EXPECT_EQ(last->Seen->Get_AsInteger("X"), 8);
    // The case false then true shows both rules. The last controller still sees the proposal as
    // true after the first has refused, and its own acceptance does not undo that refusal. Принять
    // thus needs agreement from all, whereas one true is enough for Обработано.
    EXPECT_TRUE(last->Seen->Get_AsBoolean("Принять")) << "proposed as accepted";
  }
}

TEST_F(ViewFixture, AViewFinalizedFromItsOwnEventLeavesTheControlUnhooked) {
  // The click of a panel runs through an event filter; the controller ends the view and with it
  // the wrapper whose filter is running.
  auto* panel = Make<TPanel>("TPanel");
  // Held by the test through both clicks, because the controller reaches the view by reference.
  auto view = MakeRef<TTestView>(panel, false);
  int calls = 0;
  view->ConnectController("Клик", MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
                            ++calls;
                            // Ends the view while its wrapper's filter is still on the call stack,
                            // so that wrapper must survive until the filter returns.
                            view->Finalize();
                          }));
  QTest::mouseClick(panel, Qt::LeftButton);
  // No event loop runs in the test, so objects waiting on deleteLater are destroyed here. The
  // second click then meets the panel as it is after the cleanup; a hook left behind would raise
  // the count to 2 or touch a dead object.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::mouseClick(panel, Qt::LeftButton);
  EXPECT_EQ(calls, 1);
}

TEST_F(ViewFixture, AControllersExceptionIsShownAndStaysInsideTheEventLoop) {
  auto* button = Make<TButton>("TButton");
  auto view = MakeRef<TTestView>(button, false);
  view->ConnectController("Клик", MakeRef<TFailing>());
  // The expectation must be in place before the click, because the box is answered during it. The
  // host's complaints go to failures, which TearDown checks.
  host->ExpectMessageBox("сбой обработчика", mrOK);
  QTest::mouseClick(button, Qt::LeftButton);  // an exception here would end the test program
}

TEST_F(ViewFixture, AViewWhoseControlHasGoneRaisesOnEveryAccess) {
  auto* edit = Make<TEdit>("TEdit");
  auto view = MakeRef<TTestView>(edit, false);
  // Wires an event before the control goes, so the test also covers a wrapper whose control is
  // deleted under it.
  view->ConnectController("Клик", MakeRef<TRecorder>());
  delete edit;
  // The view notices the deletion and returns null instead of a dangling pointer.
  EXPECT_EQ(view->GetControl(), nullptr);
  // Kept as separate callables because the first exception would otherwise skip the accesses after
  // it. They cover reading, writing, listing, refreshing, geometry and event wiring.
  const std::vector<std::function<void()>> accesses = {
      [&] { view->Get_PropValue("Text"); },
      [&] { view->Set_PropValue("Текст", "x"); },
      [&] { view->EnumProps(); },
      [&] { view->Refresh(); },
      [&] { view->GetWidth(); },
      [&] { view->CreateDelegateForEvent("НажатиеКнопки"); },
  };
  for (size_t i = 0; i < accesses.size(); ++i) {
    try {
      accesses[i]();
      ADD_FAILURE() << "access " << i << " did not raise";
    } catch (const EBaseException& e) {
      // One shared text is expected for each kind of access; the index tells which one differed.
      EXPECT_EQ(e.Message(), TControlView::kControlGone) << i;
    }
  }
}

TEST(ControlViewOwnership, AnOwningViewFreesItsControlOnceAndOnlyWhenItHasNoParent) {
  // Owned: the view frees the control when it ends.
  QPointer<QWidget> owned = CreateControl("TEdit", nullptr, nullptr);
  // The reference is a temporary, so the view ends with this statement and takes the parentless
  // control with it. The QPointer turns null when the widget is destroyed.
  MakeRef<TControlView>(owned.data(), true);
  EXPECT_TRUE(owned.isNull());

  // Owned, but the control went first: nothing is freed twice.
  QPointer<QWidget> early = CreateControl("TEdit", nullptr, nullptr);
  {
    auto view = MakeRef<TControlView>(early.data(), true);
    // The control goes while the view still counts itself as owner. At the end of the block the
    // view must find it gone rather than delete it again.
    delete early.data();
  }
  EXPECT_TRUE(early.isNull());

  // Owned, then placed into a container: the container frees it, not the view.
  std::unique_ptr<QWidget> container{CreateControl("TPanel", nullptr, nullptr)};
  QPointer<QWidget> placed = CreateControl("TEdit", nullptr, nullptr);
  {
    auto view = MakeRef<TControlView>(placed.data(), true);
    // The control had no parent when the view took it, so ownership has to be decided when the
    // view ends, not when it is made.
    placed->setParent(container.get());
  }
  EXPECT_FALSE(placed.isNull());
  container.reset();
  EXPECT_TRUE(placed.isNull());

  // A control with a parent belongs to the parent; a view made with false never frees.
  std::unique_ptr<QWidget> parent{CreateControl("TPanel", nullptr, nullptr)};
  QPointer<QWidget> child = CreateControl("TEdit", nullptr, parent.get());
  // The flag is true here and the child still survives, so having a parent outweighs it.
  MakeRef<TControlView>(child.data(), true);
  QPointer<QWidget> loose = CreateControl("TEdit", nullptr, nullptr);
  MakeRef<TControlView>(loose.data(), false);
  EXPECT_FALSE(child.isNull());
  EXPECT_FALSE(loose.isNull());
  // With false passed and no parent, nothing else would free this control.
  delete loose.data();
}

TEST(ControlViewOwnership, AFailingAdapterInTheFactoryLeavesTheControlFreedOnce) {
  // By the time this body throws, the TControlView part is complete and already holds the control.
  // C++ then destroys that part, so the control may be freed on this path, and the factory must
  // not free it a second time.
  struct TFailingView : TControlView {
    TFailingView(QWidget* control, bool owns) : TControlView(control, owns) {
      throw EBaseException("TFailingView", "адаптер не создан", "Create");
    }
  };
  QPointer<QWidget> seen;
  const Uviewkinds::TViewKind afterBase{"Тест.ПослеБазы", "TEdit",
                                        [&](QWidget* control, bool owns) -> Ref<TControlView> {
                                          // Noted before anything throws, so the test can tell
                                          // whether the control was freed after the failed
                                          // creation.
                                          seen = control;
                                          return MakeRef<TFailingView>(control, owns);
                                        }};
  EXPECT_THROW(Uviewkinds::CreateViewOfKind(afterBase), EBaseException);
  EXPECT_TRUE(seen.isNull());
  // Here the failure comes before a view exists, so no view can free the control. CreateViewOfKind
  // has to do it, and both paths must end with seen null.
  const Uviewkinds::TViewKind beforeBase{"Тест.ДоБазы", "TEdit",
                                         [&](QWidget* control, bool) -> Ref<TControlView> {
                                           seen = control;
                                           throw EBaseException("адаптер не создан");
                                         }};
  EXPECT_THROW(Uviewkinds::CreateViewOfKind(beforeBase), EBaseException);
  EXPECT_TRUE(seen.isNull());

  const Uviewkinds::TViewKind good{"Тест.Кнопка", "TButton", [&](QWidget* c, bool owns) {
                                     seen = c;
                                     // Converted explicitly to the base reference, because the
                                     // lambda's return type is deduced from this expression.
                                     return Ref<TControlView>(MakeRef<TTestView>(c, owns));
                                   }};
  {
    Ref<TControlView> view = Uviewkinds::CreateViewOfKind(good);
    // The factory makes the view an owner, so the control is freed when the block ends, as the
    // check on seen after it confirms.
    EXPECT_TRUE(view->OwnsControl());
    EXPECT_EQ(Ucontrolclasses::ControlClassName(view->GetControl()), "TButton");
  }
  EXPECT_TRUE(seen.isNull());
}

TEST_F(ViewFixture, ACompositeViewFindsItsElementsByName) {
  auto* panel = Make<TPanel>("TPanel");
  auto composite = MakeRef<TControlCompositeView>(panel, false);
  auto element = MakeRef<TControlView>(Make<TEdit>("TEdit"), false);
  element->SetName("ПолеВвода");
  composite->AddElement(Ref<IView>(element));
  // Adding the same element again must change nothing: the count stays at 1, and a single removal
  // later is enough to make the name unknown.
  composite->AddElement(Ref<IView>(element));
  EXPECT_EQ(composite->Elements().size(), 1u);
  // The lookup ignores case for Cyrillic too: полеввода finds the element named ПолеВвода.
  EXPECT_EQ(composite->GetElement("полеввода"), Ref<IView>(element));
  // An unknown name gives null and does not raise, so callers need to test the result.
  EXPECT_EQ(composite->GetElement("Другое"), nullptr);
  composite->RemoveElement(Ref<IView>(element));
  EXPECT_EQ(composite->GetElement("ПолеВвода"), nullptr);
}

}  // namespace
