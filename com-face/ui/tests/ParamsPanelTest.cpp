// The main window's parameter panel and the handler objects of its parameters: the handlers made
// by class identifier through the in-process server, initialised with the test project and
// called by name as the panel calls them, on real rows of the panel in the program's main window;
// the panel's events reaching an advised sink through Invoke as the user edits a row.
#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/ParamEventsHandlers.h"
#include "com-face/SpLayer.h"
#include "host/ui/HostMainWindow.h"
#include "layer-forms/ui/LayerHandbookForm.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "layer-runtime/ui/HandbookChoiceForm.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/ui/StdControls.h"

namespace {

namespace E = Uparamspanel;

// Fixture for the cases that call handler objects on panel rows. Project and Database come from
// the base fixture; this class adds a main window of its own and that window's panel. A case that
// replaces Window has to take Panel from the new one, as Fresh does further down, because the
// reference held here would go on naming the panel of the window before.
class ParamsPanelTest : public Ucontroltest::LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    // As the program's start-up does.
    Ulayersman::RegisterComServer();
    // The server is registered before this point because the cases create their objects by
    // identifier right after SetUp, and those identifiers are resolved through the in-process
    // server.
    Window = std::make_unique<TWorkplaceWindow>();
    Panel = Window->ParamsPanel();
  }

  //! A handler made through the server by its coclass name and initialised with the project.
  Ref<IDispatch> Handler(const std::string& coclass) {
    // ProgID turns a coclass name into the program identifier that CreateOleObject takes, so the
    // cases name classes as the type library does and the full identifier is spelled in no case.
    Ref<IDispatch> handler =
        Ucomobj::CreateOleObject(Ulayerstlb::LayersTypeLibrary()->ProgID(coclass));
    // Init has to come before the event members. It raises when the project cannot give it
    // IQueryManager, so a handler returned from here is one whose Init succeeded with the test
    // project.
    Ucomobj::CallMethod(handler, "Init", {TDispArg(Variant(Ref<IInterface>(Project)))});
    return handler;
  }
  //! A new panel row named `name`.
  Ref<IParam> Row(const std::string& name, const std::vector<std::string>& choices = {}) {
    // AddParam at the present count appends the row after the fixed ones and after rows made
    // earlier. The choices are lines of the form "name=value", which the pick-list and enumeration
    // handlers take apart.
    Ref<IParam> param = Panel->AddParam(Panel->GetCount());
    param->SetName(name);
    param->SetCaption(name);
    for (const std::string& line : choices) param->AddChoice(line);
    return param;
  }
  //! Calls a member with the parameter and a value by reference; answers the value after it.
  static Variant Call(const Ref<IDispatch>& handler, const std::string& member,
                      const Ref<IParam>& param, Variant value) {
    // The value is this function's own copy, handed over by reference: the handler writes its
    // answer into the copy and the caller's variant is untouched. When a handler writes nothing,
    // the value passed in comes back, which is how the cases tell "left as it was" from
    // "answered".
    Ucomobj::CallMethod(handler, member,
                        {TDispArg(Variant(Ref<IInterface>(param))), TDispArg::ByRef(value)});
    return value;
  }

  // Object that owns the panel; replacing it ends the previous window, so whatever works on the
  // old panel must be told to finish first.
  std::unique_ptr<TWorkplaceWindow> Window;
  Ref<THostParamsPanel> Panel;
};

TEST_F(ParamsPanelTest, EveryHandlerClassIsServedAndInitNeedsTheDatabaseAccess) {
  // The loop runs over the server's own table of handler classes, so a class added to the table is
  // checked here without a change to the test; the trace gives its name when a check fails.
  for (const Uparamhandlers::THandlerClass& entry : Uparamhandlers::HandlerClasses()) {
    SCOPED_TRACE(entry.Name);
    Ref<IDispatch> handler =
        Ucomobj::CreateOleObject(Ulayerstlb::LayersTypeLibrary()->ProgID(entry.Name));
    ASSERT_NE(handler, nullptr);
    try {
      // A Null project has to be refused at once with the exact text compared below, not later at
      // the first event. The same object is then initialised properly, so a failed Init does not
      // spoil it for a second try.
      Ucomobj::CallMethod(handler, "Init", {TDispArg(Variant::Null())});
      ADD_FAILURE() << "Init without a project";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "TParamEventsHandler.Init: Не могу получить интерфейс IQueryManager");
    }
    // The base behaviour of every class: the result is the value text unless it says otherwise.
    Ucomobj::CallMethod(handler, "Init", {TDispArg(Variant(Ref<IInterface>(Project)))});
  }
  // The fixed rows are in the window's panel from the start.
  for (const char* name : {"СлоиТип", "ТипДатыУнивер", "НачальнаяДата", "КонечнаяДата"})
    EXPECT_TRUE(Panel->HasParam(name)) << name;
  EXPECT_EQ(Supports<IParamsCollection>(Ref<IInterface>(Window->Project())), Panel)
      << "the window's project offers its panel";
}

TEST_F(ParamsPanelTest, MaskAndStringMaskHandlers) {
  Ref<IDispatch> mask = Handler("MaskParamEventsHandler");
  Ref<IParam> code = Row("Код");
  code->SetEditMask("99.99.99");
  // Digits without a point are read as the code's number and shown through the row's edit mask.
  // The expected text is computed with FormatCLS itself, so the case ties the handler to that
  // function and not to a particular way of padding.
  const std::string shown = Call(mask, "OnSetValue", code, Variant("10203")).AsString();
  EXPECT_EQ(shown, Clsmasks::FormatCLS(10203, "99.99.99"));
  EXPECT_EQ(Call(mask, "OnSetValue", code, Variant("1.2")), Variant("1.2"))
      << "a text with a point is a code already";
  EXPECT_EQ(Call(mask, "OnSetValue", code, Variant("")), Variant(""));
  // Call only passes a value to the handler and does not store it in the row, so the row's text is
  // still empty here. OnGetResult looks at that text and therefore leaves its argument alone.
  EXPECT_EQ(Call(mask, "OnGetResult", code, Variant("как было")), Variant("как было"))
      << "an empty value leaves the result";
  // With the formatted text stored, the way back can be checked: OnGetResult reads the row, not
  // its empty argument, and turns the masked text into the number 10203 again.
  code->SetValueText(shown);
  EXPECT_EQ(Call(mask, "OnGetResult", code, Variant()).AsInteger(), 10203);

  Ref<IDispatch> strMask = Handler("StrMaskParamEventsHandler");
  // Spaces are replaced one for one and not collapsed: the two spaces before "3" give two
  // underscores, so the positions of the characters in a pattern are kept.
  EXPECT_EQ(Call(strMask, "OnSetValue", code, Variant("1 2  3")), Variant("1_2__3"));
  EXPECT_EQ(Call(strMask, "OnGetValue", code, Variant()), Variant(shown));
}

TEST_F(ParamsPanelTest, EnumerationHandlerSwitchesTheCheckItemsOfTheNamesTyped) {
  Ref<IDispatch> handler = Handler("EnumParamEventsHandler");
  Ref<IParam> kind = Row("$Layer.Вид", {"Текущие=1", "Капитальные=2", "Прочие=3"});
  int value = 1;
  for (const char* name : {"Текущие", "Капитальные", "Прочие"}) {
    // The item rows are tied to their enumeration by name alone: the row's name, a point and the
    // choice's name. A row named otherwise would not be switched by the handler.
    Ref<IParam> item = Row(std::string("$Layer.Вид.") + name);
    item->SetEditKind(E::ekCheckBox);
    // The integer value is what the result is put together from. The counter starts at 1 and
    // follows the order of the names, so the items carry the same 1, 2 and 3 as the choices of the
    // main row.
    item->SetIntValue(value++);
  }
  struct Case {
    const char* typed;
    const char* result;
  };
  // The cases share the rows and run in this order on purpose. After "Текущие,Прочие" has switched
  // on 1 and 3, "Капитальные" must answer "2" alone, so items not named are switched off. A name
  // without an item is passed over, and an empty text switches everything off.
  for (const Case& c : std::vector<Case>{
           {"Текущие,Прочие", "1,3"}, {"Капитальные", "2"}, {"Прочие,Нет такого", "3"}, {"", ""}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Call(handler, "OnSetValue", kind, Variant(c.typed)), Variant(""))
        << "the text typed only switches the items";
    EXPECT_EQ(Call(handler, "OnGetResult", kind, Variant()), Variant(c.result));
  }
  EXPECT_FALSE(Panel->FindParam("$Layer.Вид.Текущие")->GetChecked());
}

TEST_F(ParamsPanelTest, PickListHandlerShowsNamesAndAnswersValues) {
  Ref<IDispatch> handler = Handler("PickListValParamEventsHandler");
  // A choice is split at its first equals sign, and the value may hold such signs itself:
  // "Равно==" is the name "Равно" with the value "=", and "Больше или равно=>=" has the value
  // ">=".
  Ref<IParam> op = Row("Оператор", {"Равно==", "Больше=>", "Больше или равно=>="});
  EXPECT_EQ(Call(handler, "OnSetValue", op, Variant(">=")), Variant("Больше или равно"));
  // The short value is the delicate one: "Больше или равно=>=" ends with an equals sign too, yet
  // "=" must be shown as "Равно".
  EXPECT_EQ(Call(handler, "OnSetValue", op, Variant("=")), Variant("Равно"));
  EXPECT_EQ(Call(handler, "OnSetValue", op, Variant("неизвестно")), Variant("неизвестно"))
      << "a value no choice ends with stays";
  op->SetValueText("Больше");
  EXPECT_EQ(Call(handler, "OnGetResult", op, Variant()), Variant(">"));
  op->SetValueText("Меньше");
  // The two directions treat the unknown differently. A value without a choice stays when it is
  // set, but a name without a choice answers an empty result, and the "x" passed in is
  // overwritten.
  EXPECT_EQ(Call(handler, "OnGetResult", op, Variant("x")), Variant(""));
}

TEST_F(ParamsPanelTest, UserHandlerClearsAndNeedsTheModalForms) {
  Ref<IDispatch> handler = Handler("UserParamEventHandler");
  Ref<IParam> user = Row("Пользователь");
  user->SetValueText("Иванов");
  user->SetIntValue(7);
  // The result is the row's integer value, the user's identifier, and not the name in its text.
  // Typing another text, as the next lines do, changes neither the identifier nor the text typed.
  EXPECT_EQ(Call(handler, "OnGetResult", user, Variant()), Variant(7));
  EXPECT_EQ(Call(handler, "OnSetValue", user, Variant("Иван")), Variant("Иван"));
  EXPECT_EQ(user->GetIntValue(), 7);
  EXPECT_EQ(Call(handler, "OnSetValue", user, Variant("Очистить")), Variant(""));
  EXPECT_EQ(user->GetIntValue(), -1);
  // The integer value -1 stands for no user. It is not answered as a number: the result becomes an
  // empty string, which also replaces the 5 passed in.
  EXPECT_EQ(Call(handler, "OnGetResult", user, Variant(5)), Variant(""));
  // The test project offers no modal forms.
  try {
    Ucomobj::CallMethod(handler, "OnEditButtonClick", {TDispArg(Variant(Ref<IInterface>(user)))});
    ADD_FAILURE() << "no modal forms";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "TUserParamEventsHandler.EditButtonClick: Не могу получить IModalFormX");
  }
}

//! The host's modal forms over the test database offered by the project while a case runs, as
//! the program's session offers them.
class TOfferedForms {
 public:
  TOfferedForms(THostProject& project, const Ref<TQueryManager>& database) : project_(project) {
    Ref<THostModalForms> forms = MakeRef<THostModalForms>();
    // The database reference is captured by value, so the callback keeps the database alive for as
    // long as the forms hold the callback, even after the constructor's argument is gone.
    auto query = [database](const std::string& sql) { return database->OpenQuery(sql); };
    Umodalformx::RegisterLayerHandbooks(*forms, query);
    Umodalformx::RegisterUserHandbooks(*forms, query);
    project_.Offer(Ref<IModalFormX>(forms));
  }
  // Withdrawing the forms here means they are gone however the case ends, also when an ASSERT
  // leaves it early. Other cases rely on a project without modal forms. A copy would withdraw them
  // a second time, hence the deleted copy operations.
  ~TOfferedForms() { project_.Withhold<IModalFormX>(); }
  TOfferedForms(const TOfferedForms&) = delete;
  TOfferedForms& operator=(const TOfferedForms&) = delete;

 private:
  // Held by reference and used in the destructor, so the project has to outlive this object.
  THostProject& project_;
};

//! A form action choosing the row of the choice form whose `field` is `value` (OK), or
//! cancelling when `value` is empty; the chosen row's ID goes to `chosen`.
TScriptedModalHost::TFormAction ChooseRow(const std::string& field, const std::string& value,
                                          int* chosen) {
  // The action runs later, when the form is shown, so the strings are captured by copy. The
  // pointer `chosen` is copied as a pointer only: the variable behind it must still exist when the
  // form opens.
  return [=](const Ref<IInterface>& form) {
    auto* choice = dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form());
    ASSERT_NE(choice, nullptr);
    if (value.empty()) {
      QTest::mouseClick(choice->btnCancel, Qt::LeftButton);
      return;
    }
    Ref<TStaticSet> rows = choice->cgChoice->DataSet();
    // The walk stops on the matching record and leaves the data set's cursor there, because the OK
    // button below chooses the current row. Reaching the end means no record matched, and the next
    // check reports the value looked for. Texts are trimmed before comparing, so padding does not
    // matter.
    for (rows->First(); !rows->Eof(); rows->Next())
      if (Text::Trim(rows->FieldByName(field)->AsString()) == value) break;
    ASSERT_FALSE(rows->Eof()) << value;
    // The identifier is read before the click, while the form is still open with its cursor on the
    // row. Callers that cancel pass a null pointer and never get this far.
    if (chosen) *chosen = rows->FieldByName("ID")->AsInteger();
    QTest::mouseClick(choice->btnOK, Qt::LeftButton);
  };
}

// The user handler's edit button opens the users book: cancelled, the row keeps its user; a
// user chosen gives the row the user's full name and identifier, which the result answers.
TEST_F(ParamsPanelTest, UserHandlerChoosesFromTheUsersBook) {
  TOfferedForms forms(*Project, Database);
  Ref<IDispatch> handler = Handler("UserParamEventHandler");
  Ref<IParam> user = Row("Пользователь");
  user->SetValueText("Прежний");
  user->SetIntValue(7);
  // Starts at -1 so that the check for a positive value below proves the form action ran. Without
  // it the row's integer value could be compared with a variable nobody had set.
  int chosen = -1;
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The expectations are used up in order: the first opening of the book is cancelled, the second
  // picks a user. A form opened beyond these reaches the host's callback and fails the case, and
  // VerifyAllShown at the end catches one that never opened.
  host->ExpectFormAction("Выбор пользователя", ChooseRow("FullName", "", nullptr))
      .ExpectFormAction("Выбор пользователя", ChooseRow("FullName", "Проверяющий", &chosen));
  TModalHostScope scope{Ref<IModalHost>(host)};
  auto click = [&] {
    Ucomobj::CallMethod(handler, "OnEditButtonClick", {TDispArg(Variant(Ref<IInterface>(user)))});
  };
  click();
  EXPECT_EQ(user->GetValueText(), "Прежний");
  EXPECT_EQ(user->GetIntValue(), 7);
  click();
  EXPECT_EQ(user->GetValueText(), "Проверяющий");
  EXPECT_GT(chosen, 0);
  EXPECT_EQ(user->GetIntValue(), chosen);
  EXPECT_EQ(Call(handler, "OnGetResult", user, Variant()), Variant(chosen));
  EXPECT_TRUE(host->VerifyAllShown());
}

TEST_F(ParamsPanelTest, ScriptHandlerRunsNothingBeforeInitPathAndItsScriptsAfter) {
  Ref<IDispatch> handler = Handler("AblParamEventsHandler");
  Ref<IParam> param = Row("Текстовый");
  param->SetValueText("сохранено");
  // Without a path the handler behaves in the base way: OnGetValue and OnGetResult answer the text
  // stored in the row, and OnSetValue leaves the text it was given.
  EXPECT_EQ(Call(handler, "OnGetValue", param, Variant("x")), Variant("сохранено"));
  EXPECT_EQ(Call(handler, "OnSetValue", param, Variant("как есть")), Variant("как есть"));
  EXPECT_EQ(Call(handler, "OnGetResult", param, Variant()), Variant("сохранено"));

  Ref<IRegistry> registry = Supports<IRegistry>(Project->GetService(IRegistry::IID));
  ASSERT_NE(registry, nullptr);
  // The scripts lie in a folder named after the event, below the path later given to InitPath.
  // That path starts with "%root%" where this one starts with "Бюджет", and both must lead to the
  // same place for the script to be found.
  Ref<IRegistryEntry> script = registry->GetRootNode()
                                   ->GetNode("Бюджет\\Ресурсы\\Панель\\УстановкаЗначения")
                                   ->GetValue("Заглавные");
  script->SetKind(rekScript);
  // The script answers by changing the "Текст" entry of its second argument in place and returns
  // nothing. With "abc" it stores "ABC" and the exclamation mark, so the answer shows that the
  // script ran and not merely that the text was copied.
  script->SetText("v = args[1]\nv['Текст'] = v['Текст'].upper() + '!'\n");
  Ucomobj::CallMethod(handler, "InitPath", {TDispArg(Variant("%root%\\Ресурсы\\Панель"))});
  EXPECT_EQ(Call(handler, "OnSetValue", param, Variant("abc")), Variant("ABC!"));
  EXPECT_EQ(Call(handler, "OnGetValue", param, Variant()), Variant("сохранено"))
      << "a folder without scripts leaves the base answer";
}

//! A sink that records the events it gets and answers set-value by upper-casing.
TEST_F(ParamsPanelTest, UserInputReachesTheAdvisedSinkThroughInvoke) {
  Ref<IParam> param = Row("Поле");
  // The callbacks below capture local variables by reference, so the sink must not get an event
  // after this case has left its scope.
  auto sink = MakeRef<TDispatchSink>(E::IID_ParamEvents);
  std::vector<int> events;
  sink->On(E::peSetValue, [&](TDispParams& p, Variant*) {
    events.push_back(E::peSetValue);
    EXPECT_EQ(Supports<IParam>(p.Args[0].Value.AsInterface()), param);
    // The second argument comes by reference. Writing back into it is the sink's way to change
    // what the row stores, so "abc" typed by the user ends up as "abc!".
    Ucomobj::WriteBack(p.Args[1], Variant(p.Args[1].Value.AsString() + "!"));
  });
  sink->On(E::peGetResult, [&](TDispParams& p, Variant*) {
    events.push_back(E::peGetResult);
    Ucomobj::WriteBack(p.Args[1], Variant(42));
  });
  // One number records both the event and its argument: the state times a hundred plus the event's
  // identifier. Switching the check on therefore adds 100 to the identifier in the list compared
  // below.
  sink->On(E::peSetCheckState, [&](TDispParams& p, Variant*) {
    events.push_back(static_cast<int>(p.Args[1].Value.AsInteger()) * 100 + E::peSetCheckState);
  });
  uint32_t cookie = 0;
  ASSERT_EQ(Ucomobj::InterfaceConnect(Ref<IInterface>(param), E::IID_ParamEvents,
                                      Ref<IInterface>(static_cast<IDispatch*>(sink.get())), cookie),
            Ucomerr::S_OK);
  Window->ShowParamsPanel();
  Window->show();
  TParamsObjectInspector* inspector = Panel->Inspector();
  TParamsProperty* row = inspector->FindProperty("Поле");
  // The inspector makes its edit control for the focused row, so the row has to be focused before
  // the line edit can be looked up among the editor's children.
  inspector->FocusEditor(row);
  auto* edit = inspector->Editor() ? inspector->Editor()->findChild<QLineEdit*>() : nullptr;
  ASSERT_NE(edit, nullptr);
  edit->clear();
  QTest::keyClicks(edit, "abc");
  // Return is what hands the text over. Three keys were pressed, yet the list below holds a single
  // set-value event, so the sink is asked once for the finished text and not for each character.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(param->GetValueText(), "abc!") << "the sink changed what is stored";
  EXPECT_EQ(param->GetResult(), Variant(42));
  param->SetChecked(true);
  EXPECT_EQ(events, (std::vector<int>{E::peSetValue, E::peGetResult, 100 + E::peSetCheckState}));

  // Named arguments are refused by the sink and nothing runs.
  TDispParams named;
  named.Args = {TDispArg(Variant(Ref<IInterface>(param))), TDispArg(Variant("x"))};
  named.NamedArgs = {1};
  EXPECT_EQ(sink->Invoke(E::peSetValue, DISPATCH_METHOD, named, nullptr),
            Ucomerr::DISP_E_NONAMEDARGS);
  EXPECT_EQ(events.size(), 3u);

  // A row deleted while the user edits it: the parameter object says so, nothing is touched.
  Panel->DeleteParam("Поле");
  EXPECT_FALSE(Panel->HasParam("Поле"));
  // The reference still keeps the parameter object alive after its row is gone. Its members have
  // to raise an exception in that state instead of reaching for the deleted row.
  EXPECT_THROW(param->GetValueText(), EBaseException);
}

//! The message of what `call` raises ("" when it raises nothing).
template <class F>
std::string RaisedBy(F call) {
  // Returns the text so that a message can be compared inside one EXPECT_EQ. Only exceptions
  // derived from std::exception are turned into text; another kind would pass through and fail the
  // case.
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// A row names its handler object in "EventsHandler": the panel makes it through the in-process
// server by program or class identifier, initialises it with the window's project and calls it
// for the row's events ahead of the advised sinks; "EventsHandlerPath" gives a script handler its
// path.
TEST_F(ParamsPanelTest, ARowNamingAHandlerObjectIsAnsweredByIt) {
  Ref<IParam> code = Row("Код");
  code->SetEditMask("99.99.99");
  const std::string maskHandler = Ulayerstlb::LayersTypeLibrary()->ProgID("MaskParamEventsHandler");
  // Init needs the project's database access, which the window hands on from the host project.
  EXPECT_EQ(RaisedBy([&] { code->SetExtended("EventsHandler", Variant(maskHandler)); }),
            "TParamEventsHandler.Init: Не могу получить интерфейс IQueryManager");
  code->SetValueText("10203");
  // The edit mask alone does not format the text, so the plain digits prove that no handler is
  // attached. Assigning the handler and starting it therefore succeed or fail together.
  EXPECT_EQ(code->GetValueText(), "10203") << "a handler that failed to start is not kept";
  // From here on the window's project can pass requests on to the test project. The same
  // assignment that raised a moment ago now succeeds, because Init gets its IQueryManager.
  Window->Project()->SetHostProject(Ref<IInterface>(Project));

  code->SetExtended("EventsHandler", Variant(maskHandler));
  code->SetValueText("10203");
  EXPECT_EQ(code->GetValueText(), Clsmasks::FormatCLS(10203, "99.99.99"));
  EXPECT_EQ(code->GetResult().AsInteger(), 10203);
  // The row answers the identifier string it was given, not the object made from it.
  EXPECT_EQ(code->GetExtended("EventsHandler"), Variant(maskHandler));

  // By class identifier; a sink advised too sees what the handler made of the text.
  Ref<IParam> op = Row("Оператор", {"Равно==", "Больше=>"});
  // The row now answers as the pick-list handler does: ">" is shown as "Больше", and the result
  // turns the name back into ">".
  op->SetExtended("EventsHandler", Variant("{3791A520-2EFF-4F1F-BB2F-7DA665660F41}"));
  auto sink = MakeRef<TDispatchSink>(E::IID_ParamEvents);
  std::vector<std::string> seen;
  sink->On(E::peSetValue,
           [&](TDispParams& p, Variant*) { seen.push_back(p.Args[1].Value.AsString()); });
  uint32_t cookie = 0;
  ASSERT_EQ(Ucomobj::InterfaceConnect(Ref<IInterface>(op), E::IID_ParamEvents,
                                      Ref<IInterface>(static_cast<IDispatch*>(sink.get())), cookie),
            Ucomerr::S_OK);
  op->SetValueText(">");
  EXPECT_EQ(op->GetValueText(), "Больше");
  EXPECT_EQ(op->GetResult(), Variant(">"));
  op->SetValueText("=");
  // The sink is handed "Больше" and "Равно", not the ">" and "=" that were set. This is what fixes
  // the order: handler object first, advised sinks after it.
  EXPECT_EQ(seen, (std::vector<std::string>{"Больше", "Равно"}));
  // An empty name takes the handler away: the text stays as typed.
  op->SetExtended("EventsHandler", Variant(""));
  op->SetValueText(">");
  EXPECT_EQ(op->GetValueText(), ">");

  // The users handler through the row's edit button and its "Очистить".
  Ref<IParam> user = Row("Пользователь");
  user->SetExtended("EventsHandler",
                    Variant(Ulayerstlb::LayersTypeLibrary()->ProgID("UserParamEventHandler")));
  user->SetIntValue(7);
  user->SetValueText("Очистить");
  EXPECT_EQ(user->GetValueText(), "");
  EXPECT_EQ(user->GetIntValue(), -1);
  TParamsProperty* userRow = Panel->Inspector()->FindProperty("Пользователь");
  ASSERT_NE(userRow, nullptr);
  // Calling OnEdit with the row itself is what a press of the edit button amounts to. The
  // handler's exception travels through the panel to the caller with its text unchanged.
  EXPECT_EQ(RaisedBy([&] { userRow->OnEdit(userRow); }),
            "TUserParamEventsHandler.EditButtonClick: Не могу получить IModalFormX")
      << "the test project offers no modal forms";

  // A script handler runs the scripts of the folder its path names.
  Ref<IRegistry> registry = Supports<IRegistry>(Project->GetService(IRegistry::IID));
  ASSERT_NE(registry, nullptr);
  Ref<IRegistryEntry> script = registry->GetRootNode()
                                   ->GetNode("Бюджет\\Ресурсы\\Строка\\УстановкаЗначения")
                                   ->GetValue("Заглавные");
  script->SetKind(rekScript);
  script->SetText("v = args[1]\nv['Текст'] = v['Текст'].upper()\n");
  Ref<IParam> text = Row("Текст");
  // A path belongs to a handler, so it is refused while the row has none. Callers must set
  // "EventsHandler" first and "EventsHandlerPath" second.
  EXPECT_EQ(RaisedBy([&] { text->SetExtended("EventsHandlerPath", Variant("x")); }),
            "У параметра Текст нет объекта-обработчика");
  text->SetExtended("EventsHandler",
                    Variant(Ulayerstlb::LayersTypeLibrary()->ProgID("AblParamEventsHandler")));
  text->SetValueText("abc");
  EXPECT_EQ(text->GetValueText(), "abc") << "no script before the path";
  text->SetExtended("EventsHandlerPath", Variant("%root%\\Ресурсы\\Строка"));
  text->SetValueText("abc");
  EXPECT_EQ(text->GetValueText(), "ABC");

  // Names the server does not know are refused; the row keeps the handler it had.
  EXPECT_EQ(RaisedBy([&] { text->SetExtended("EventsHandler", Variant("Layers.НетТакого")); }),
            "Неверная строка с указанием класса: Layers.НетТакого");
  // Here only the beginning of the message is compared: rfind with position 0 answers 0 exactly
  // when the text starts with the prefix, and whatever follows the prefix is left open.
  EXPECT_EQ(RaisedBy([&] {
              text->SetExtended("EventsHandler", Variant("{00000000-0000-0000-0000-0000000000AB}"));
            }).rfind("Класс не зарегистрирован: ", 0),
            0u);
  // The refused names must leave the old handler in working order together with its path: the
  // script still turns "abc" into "ABC".
  text->SetValueText("abc");
  EXPECT_EQ(text->GetValueText(), "ABC");
  EXPECT_EQ(text->GetExtended("EventsHandler"),
            Variant(Ulayerstlb::LayersTypeLibrary()->ProgID("AblParamEventsHandler")));
}

}  // namespace

namespace {

// Alias of the demo layer most of the cases below build their rows from. Their expected row names
// follow this layer's fields, so a change to its metadata changes those lists too.
constexpr const char* kBudget = "Демо.Бюджет.Расходы";

//! The panel object of a fresh main window, made through the server as the host makes it and
//! handed the window's project (which hands on the test project's services).
class SpLayerTest : public ParamsPanelTest {
 protected:
  void SetUp() override {
    ParamsPanelTest::SetUp();
    // The program holds a use of the manager for its whole run.
    static const bool held = (Manager->AddRef(), true);
    (void)held;
    // The demo metadata the program's environment writes before any case.
    ASSERT_GE(Manager->GetLayerIDByAlias(kBudget, true), 0);
    // Replaces the window the base SetUp has just made, since the panel object needs a window
    // whose project is already connected to the test project.
    Fresh();
  }
  void TearDown() override {
    // Item is null when SetUp stopped before Fresh, and also when a case has ended the object
    // itself. The result code of paDone is not looked at, unlike that of paInit.
    if (Item) {
      Variant result;
      Item->ExecAction(paDone, Variant(0), result);
    }
  }
  //! A new window and a new panel object over it.
  void Fresh() {
    // The old panel object gets its paDone while its window still exists; the next line replaces
    // that window.
    if (Item) TearDown();
    Window = std::make_unique<TWorkplaceWindow>();
    Window->Project()->SetHostProject(Ref<IInterface>(Project));
    Panel = Window->ParamsPanel();
    // The order matters: the window's project is connected to its host first, then the object is
    // made, given the project and only then initialised. OleCheck turns a failing code of the last
    // two steps into an exception, so no case runs on a half-started object.
    Object = Ucomobj::CreateOleObject(Ulayerstlb::LayersTypeLibrary()->ProgID("spLayer"));
    Item = Supports<IProjectItem>(Object);
    ASSERT_NE(Item, nullptr);
    Ucomerr::OleCheck(
        Item->Set_Project(Ref<IInterface>(static_cast<IProjectManager*>(Window->Project().get()))));
    Variant result;
    Ucomerr::OleCheck(Item->ExecAction(paInit, Variant(0), result));
  }
  // The five arguments go by position. `fields` is "*" for all fields, a comma list of names, or
  // empty, which gives some fields visible rows and the others invisible ones; `prefix` begins the
  // names of the rows made.
  void AddParams(const Variant& layer, const std::string& fields,
                 const std::string& prefix = "$Layer", int first = 0, int level = 0) {
    Ucomobj::CallMethod(Object, "AddParams",
                        {TDispArg(layer), TDispArg(Variant(fields)), TDispArg(Variant(prefix)),
                         TDispArg(Variant(first)), TDispArg(Variant(level))});
  }
  //! The names of the panel's rows that are not its fixed rows, with "~" before invisible ones.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < Panel->GetCount(); ++i) {
      Ref<IParam> p = Panel->GetParam(i);
      const std::string name = p->GetName();
      // The fixed rows belong to the window and stay when the object clears its own, so they are
      // left out. The rest keep the panel's order, and comparing the lists checks the order of the
      // rows as well.
      if (name == "СлоиТип" || name == "ТипДатыУнивер" || name == "НачальнаяДата" ||
          name == "КонечнаяДата")
        continue;
      names.push_back((p->GetVisible() ? "" : "~") + name);
    }
    return names;
  }
  // Reads the property anew at each call. The cases ask again after changing a row instead of
  // reusing variables obtained before the change.
  Ref<IVariables> Condition() {
    Ref<IVariables> vars =
        Supports<IVariables>(Ucomobj::GetProperty(Object, "Condition").AsInterface());
    EXPECT_NE(vars, nullptr);
    return vars;
  }
  static std::string Value(const Ref<IVariables>& vars, const std::string& name) {
    // Null and unset both become a visible marker, so that a missing condition cannot be mistaken
    // for one whose value is an empty string.
    const Variant v = vars->GetValue(name);
    return v.IsNull() || v.IsEmpty() ? std::string("<нет>") : v.AsString();
  }

  // Two references to one object: Object for calls by name, Item for its project interface. Both
  // have to be released before the object can end.
  Ref<IDispatch> Object;
  Ref<IProjectItem> Item;
};

TEST_F(SpLayerTest, AddParamsMakesTheRowsOfTheFieldsAdmitted) {
  struct Case {
    const char* fields;
    std::vector<std::string> names;
  };
  // What the cases tell apart: "*" gives text and numeric fields a restriction row before the
  // value row, and the enumeration its check items. An empty list keeps the remaining fields as
  // single invisible rows. A list of names leaves the fields not named out altogether, with no
  // invisible row.
  const std::vector<Case> cases = {
      {"*",
       {"$Layer.КБК", "$Layer.КодКБК.Ограничение", "$Layer.КодКБК",
        "$Layer.Наименование.Ограничение", "$Layer.Наименование", "$Layer.Вид",
        "$Layer.Вид.Текущие", "$Layer.Вид.Капитальные", "$Layer.Сумма2025.Ограничение",
        "$Layer.Сумма2025", "$Layer.Сумма2026.Ограничение", "$Layer.Сумма2026",
        "$Layer.Сумма2027.Ограничение", "$Layer.Сумма2027", "$Layer.Значок.Ограничение",
        "$Layer.Значок"}},
      {"",
       {"$Layer.КБК", "$Layer.КодКБК.Ограничение", "$Layer.КодКБК", "~$Layer.Наименование",
        "~$Layer.Вид", "~$Layer.Сумма2025", "~$Layer.Сумма2026", "~$Layer.Сумма2027",
        "~$Layer.Значок"}},
      {"Наименование,Вид",
       {"$Layer.Наименование.Ограничение", "$Layer.Наименование", "$Layer.Вид",
        "$Layer.Вид.Текущие", "$Layer.Вид.Капитальные"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // A fresh window for each case, so rows of one cannot appear in the next. The checks after the
    // loop read the panel left by the last case, so that case has to stay last.
    Fresh();
    AddParams(Variant(kBudget), c.fields);
    EXPECT_EQ(Names(), c.names);
  }
  // The last case: a text field's restriction and value one level deeper, the enumeration's
  // check items, the layer type shown through its mask.
  Ref<IParam> op = Panel->FindParam("$Layer.Наименование.Ограничение");
  Ref<IParam> value = Panel->FindParam("$Layer.Наименование");
  EXPECT_EQ(op->GetValueText(), "Содержит строку");
  EXPECT_EQ(op->GetChoiceCount(), 3);
  // The restriction sits at the level asked for and its value row one below it, which is why the
  // value's caption can be a plain "Значение": its parent row names the field.
  EXPECT_EQ(op->GetLevel(), 0);
  EXPECT_EQ(value->GetLevel(), 1);
  EXPECT_EQ(value->GetCaption(), "Значение");
  Ref<IParam> item = Panel->FindParam("$Layer.Вид.Капитальные");
  // The item carries the enumeration's own value, from which the result of the main row is put
  // together once the item is checked.
  EXPECT_EQ(item->GetIntValue(), 2);
  EXPECT_EQ(item->GetEditKind(), Uparamspanel::ekCheckBox);
  EXPECT_EQ(
      Panel->FindParam("СлоиТип")->GetValueText(),
      Clsmasks::FormatCLS(Manager->CreateLayer(Variant(kBudget))->GetDescription()->LayerType(),
                          "99.99.99.99"));
  // A numeric field: "Равно" and six operators.
  Fresh();
  AddParams(Variant(kBudget), "Сумма2025");
  Ref<IParam> sum = Panel->FindParam("$Layer.Сумма2025.Ограничение");
  EXPECT_EQ(sum->GetValueText(), "Равно");
  EXPECT_EQ(sum->GetChoiceCount(), 6);
  EXPECT_EQ(Panel->FindParam("$Layer.Сумма2025")->GetLevel(), 1);
}

TEST_F(SpLayerTest, AddParamsNeedsTheLayerAndTheLayerTypeRowAndRestoresTheTyped) {
  try {
    AddParams(Variant("Нет.Такого.Слоя"), "*");
    ADD_FAILURE() << "unknown layer";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Нет.Такого.Слоя"), std::string::npos) << e.what();
  }
  AddParams(Variant(kBudget), "Наименование");
  Panel->FindParam("$Layer.Наименование")->SetValueText("Школ");
  // Clearing removes the rows together with their texts. "Школ" can come back below only because
  // the panel object remembers what was typed, apart from the rows.
  Ucomobj::CallMethod(Object, "ClearParams");
  EXPECT_EQ(Names(), std::vector<std::string>{});
  AddParams(Variant(kBudget), "Наименование");
  EXPECT_EQ(Panel->FindParam("$Layer.Наименование")->GetValueText(), "Школ")
      << "a rebuild restores what the user typed";

  // A new window brings the fixed rows back; the case then deletes the layer-type row alone. The
  // layer is a known one, so the error below can only come from that missing row.
  Fresh();
  Panel->DeleteParam("СлоиТип");
  try {
    AddParams(Variant(kBudget), "*");
    ADD_FAILURE() << "no layer-type row";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "LayerParamEvents.GetLayerTypeParam: Параметр с табом СлоиТип на найден");
  }
}

TEST_F(SpLayerTest, SinksTurnTheTypedIntoWhatTheConditionsNeed) {
  const std::string alias = Alias("Панель");
  AddLayer(alias, {{"Номер", 1, 2, ""}, {"Доля", 2, 2, ""}, {"Имя", 3, 1, ""}});
  // The layer has just been written by the test, so the manager refreshes its cache before
  // AddParams asks it for the alias.
  Manager->RefreshCache();
  AddParams(Variant(alias), "*");
  struct Case {
    const char* name;
    const char* typed;
    const char* stored;
  };
  // A comma means different things here: in "Номер" it separates the members of a list and is
  // kept, in "Доля" it is a decimal sign and becomes a point. Text that is no number is stored as
  // an empty one. "Очистить" has to be the last case, as it removes the rows the others need.
  for (const Case& c : std::vector<Case>{{"$Layer.Номер", "1,2,3", "1,2,3"},
                                         {"$Layer.Номер", "42", "42"},
                                         {"$Layer.Номер", "abc", ""},
                                         {"$Layer.Доля", "1,5", "1.5"},
                                         {"$Layer.Доля", "1.5", "1.5"},
                                         {"$Layer.Доля", " 2 ", "2"},
                                         {"$Layer.Доля", "x", ""},
                                         {"$Layer.Имя", "Очистить", ""}}) {
    SCOPED_TRACE(std::string(c.name) + " " + c.typed);
    Ref<IParam> param = Panel->FindParam(c.name);
    // Records the failure and goes on, so that one missing row neither ends in a null dereference
    // nor hides the outcome of the remaining cases.
    if (!param) {
      ADD_FAILURE() << "no row";
      continue;
    }
    param->SetValueText(c.typed);
    EXPECT_EQ(param->GetValueText(), c.stored);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{}) << "\"Очистить\" cleared the panel";

  // Flags and enumerations answer their results.
  Fresh();
  AddParams(Variant(kBudget), "Вид");
  Ref<IParam> kind = Panel->FindParam("$Layer.Вид");
  EXPECT_EQ(kind->GetResult(), Variant(""));
  Panel->FindParam("$Layer.Вид.Капитальные")->SetChecked(true);
  EXPECT_EQ(kind->GetResult(), Variant("2"));
  // The second value is switched on first and the first one after it, yet the answer is "1,2": the
  // result follows the order of the items, not the order of the clicks.
  Panel->FindParam("$Layer.Вид.Текущие")->SetChecked(true);
  EXPECT_EQ(kind->GetResult(), Variant("1,2"));
}

// A flag's three choices answer "", 1 and 0; an enumeration of three values answers the values
// of the two items checked.
TEST_F(SpLayerTest, FlagsAndEnumerationsAnswerTheirValues) {
  const std::string alias = Alias("Флаги");
  const int id = Builder->AddLayer(alias, alias);
  Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(id, FieldSpec("Признак", "INTFIELD00", 7, 2));
  TFieldSpec kind = FieldSpec("Тип", "INTFIELD01", 8, 2);
  // The field points to its enumeration by the identifier AddEnum answers. The captions given here
  // become the last part of the item rows' names, as in "$Layer.Тип.Первый".
  kind.EnumRef = Builder->AddEnum(Alias("Типы"), {{1, "Первый"}, {2, "Второй"}, {3, "Третий"}});
  Builder->AddField(id, kind);
  Manager->RefreshCache();
  AddParams(Variant(alias), "*");
  Ref<IParam> flag = Panel->FindParam("$Layer.Признак");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->GetValueText(), "Не ограничивать");
  struct Case {
    const char* typed;
    Variant result;
  };
  // "Нет" answers the number 0 while "Не ограничивать" answers an empty string. The two must stay
  // distinct: one asks for records whose flag is off, the other asks for no condition at all.
  for (const Case& c : std::vector<Case>{
           {"Да", Variant(1)}, {"Нет", Variant(0)}, {"Не ограничивать", Variant("")}}) {
    SCOPED_TRACE(c.typed);
    flag->SetValueText(c.typed);
    EXPECT_EQ(flag->GetResult(), c.result);
  }
  Ref<IParam> kinds = Panel->FindParam("$Layer.Тип");
  ASSERT_NE(kinds, nullptr);
  for (const char* item : {"Первый", "Второй", "Третий"})
    ASSERT_NE(Panel->FindParam(std::string("$Layer.Тип.") + item), nullptr) << item;
  Panel->FindParam("$Layer.Тип.Первый")->SetChecked(true);
  Panel->FindParam("$Layer.Тип.Третий")->SetChecked(true);
  EXPECT_EQ(kinds->GetResult(), Variant("1,3"));
}

TEST_F(SpLayerTest, ConditionsOfThePanelAndTheirCopies) {
  const std::string alias = Alias("Условия");
  AddLayer(alias, {{"Номер", 1, 2, ""}, {"Имя", 3, 1, ""}});
  Manager->RefreshCache();
  Panel->FindParam("НачальнаяДата")->SetValueText("01.01.2025");
  Ref<IVariables> before = Condition();
  EXPECT_EQ(before->Count(), 3) << "before AddParams only the copies";
  EXPECT_EQ(Value(before, "НачальнаяДата"), "01.01.2025");

  AddParams(Variant(alias), "*");
  struct Case {
    const char* name;
    const char* typed;
    const char* value;
    const char* op;
    const char* opChoice;  // the restriction chosen (nil: as made)
  };
  // The operation depends on both rows. "Номер" with "Равно" gives "=" for 5 but "in" for "1,2",
  // since a list cannot be compared with a plain equals sign. For "Имя" the choice alone decides
  // between "containing" and "starting".
  for (const Case& c : std::vector<Case>{
           {"Номер", "1,2", "1,2", "in", nullptr},
           {"Номер", "5", "5", "=", nullptr},
           {"Номер", "5", "5", ">", "Больше"},
           {"Имя", "Нов", "Нов", "containing", nullptr},
           {"Имя", "Нов", "Нов", "starting", "Начинается с"},
       }) {
    SCOPED_TRACE(std::string(c.name) + " " + c.typed);
    const std::string n = std::string("$Layer.") + c.name;
    Panel->FindParam(n)->SetValueText(c.typed);
    Ref<IParam> op = Panel->FindParam(n + ".Ограничение");
    // The restriction is set in each case, also where the default is wanted, because the rows are
    // shared: without this the choice of one case, such as "Больше", would still hold in the next.
    op->SetValueText(c.opChoice ? c.opChoice
                                : (std::string(c.name) == "Имя" ? "Содержит строку" : "Равно"));
    Ref<IVariables> vars = Condition();
    EXPECT_EQ(Value(vars, n), c.value);
    EXPECT_EQ(Value(vars, n + ".Ограничение"), c.op);
    EXPECT_EQ(Value(vars, "НачальнаяДата"), "01.01.2025");
  }
  Ref<IVariables> other = Supports<ICustomConditionSource>(Object)->GetCustomCondition("Нет");
  EXPECT_EQ(other->Count(), 3) << "a prefix without a layer gives the copies only";
}

TEST_F(SpLayerTest, ClassifierCodesAndPatternsBecomeListsAndLikes) {
  const std::string alias = Alias("Коды");
  const int id = Builder->AddLayer(alias, alias);
  Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 6, 2);
  // The field's mask is written with zeros, while the row's edit mask checked below has nines in
  // their place: "00.00" becomes "99.99".
  code.Mask = "00.00";
  Builder->AddField(id, code);
  Builder->AddField(id, FieldSpec("Шаблон", "STRFIELD01", 6, 2));
  TFieldSpec hidden = FieldSpec("Скрытое", "STRFIELD02", 3, 2);
  hidden.Hidden = 1;
  Builder->AddField(id, hidden);
  Manager->RefreshCache();
  AddParams(Variant(alias), "*");
  EXPECT_EQ(Names(), (std::vector<std::string>{"$Layer.Код", "$Layer.Шаблон", "~$Layer.Скрытое"}));
  Ref<IParam> codes = Panel->FindParam("$Layer.Код");
  EXPECT_EQ(codes->GetEditMask(), "99.99");
  EXPECT_EQ(codes->GetExtended("EditStyle"), Variant("+ebsCheck")) << "a mask with a point";
  // Several codes chosen, as the reference book leaves them.
  codes->SetValueKind(Uparamspanel::vkSeveral);
  codes->SetChecked(true);
  codes->SetValueText("01.02,03.04");
  // A field without a mask takes a pattern. The two leading underscores become a single percent
  // sign, so "__12" reaches the condition as "%12" with the operation LIKE.
  Panel->FindParam("$Layer.Шаблон")->SetValueText("__12");
  Ref<IVariables> vars = Condition();
  EXPECT_EQ(Value(vars, "$Layer.Код.Ограничение"), "in");
  EXPECT_EQ(Value(vars, "$Layer.Код"), std::to_string(Clsmasks::UnFormatCLS("01.02", "99.99")) +
                                           "," +
                                           std::to_string(Clsmasks::UnFormatCLS("03.04", "99.99")));
  EXPECT_EQ(Value(vars, "$Layer.Шаблон.Ограничение"), "LIKE");
  EXPECT_EQ(Value(vars, "$Layer.Шаблон"), "%12");
  EXPECT_EQ(Value(vars, "$Layer.Скрытое"), "<нет>") << "an invisible parameter gives Null";
  // One code, the check off: "=" is left to the layer's own operation.
  codes->SetChecked(false);
  codes->SetValueKind(0);
  codes->SetValueText("01.02");
  vars = Condition();
  // A single code is passed on as the masked text typed, unlike the list above, whose codes were
  // turned into numbers.
  EXPECT_EQ(Value(vars, "$Layer.Код"), "01.02");
  EXPECT_EQ(Value(vars, "$Layer.Код.Ограничение"), "<нет>");
}

TEST_F(SpLayerTest, TheLayerParameterClearsAndRebuildsAndSinksOutliveTheObject) {
  const int id = Manager->GetLayerIDByAlias(kBudget, false);
  Ucomobj::CallMethod(Object, "AddLayerParam",
                      {TDispArg(Variant("")), TDispArg(Variant(0)), TDispArg(Variant(id)),
                       TDispArg(Variant(false))});
  Ref<IParam> layer = Panel->FindParam("$Layer");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetIntValue(), id);
  EXPECT_EQ(layer->GetChoice(0), "Очистить=");
  EXPECT_EQ(layer->GetResult(), Variant(id));
  // The line joins a name to a layer's identifier. Setting the text to that name on the next line
  // lets the sink find the identifier in the list and rebuild the rows for it.
  layer->AddChoice("Расходы бюджета=" + std::to_string(id));
  layer->SetValueText("Расходы бюджета");
  EXPECT_EQ(Ucomobj::GetProperty(Object, "LayerId").AsInteger(), id);
  EXPECT_EQ(Names(), (std::vector<std::string>{
                         "$Layer", "$Layer.КБК", "$Layer.КодКБК.Ограничение", "$Layer.КодКБК",
                         "~$Layer.Наименование", "~$Layer.Вид", "~$Layer.Сумма2025",
                         "~$Layer.Сумма2026", "~$Layer.Сумма2027", "~$Layer.Значок"}))
      << "choosing a listed layer rebuilds the panel under the layer parameter";
  // Without a layer parameter a value row under its restriction stands at level 1; under the layer
  // parameter the whole group moves one level down.
  EXPECT_EQ(Panel->FindParam("$Layer.КодКБК")->GetLevel(), 2);

  // "Очистить" is a command, not a value: it leaves the text empty, sets LayerId to Null and
  // removes the field rows, while the layer parameter itself stays in the panel.
  layer->SetValueText("Очистить");
  EXPECT_EQ(layer->GetValueText(), "");
  EXPECT_TRUE(Ucomobj::GetProperty(Object, "LayerId").IsNull());
  EXPECT_EQ(Panel->FindParam("$Layer.КБК"), nullptr);

  // The host keeps the parameter and its sink; the panel object ends first.
  Variant result;
  // The object is told to finish and both references are dropped, while `layer` keeps the
  // parameter alive. With Item null, TearDown does not send paDone again.
  Item->ExecAction(paDone, Variant(0), result);
  Item = nullptr;
  Object = nullptr;
  layer->SetValueText("Очистить");
  EXPECT_EQ(layer->GetValueText(), "Очистить") << "a sink without its object does nothing";
}

// The layer parameter's edit button opens the layers book: cancelled, nothing changes; a layer
// chosen becomes the parameter's value, goes first into its list of recent layers and the panel
// is rebuilt under it with that layer's fields.
TEST_F(SpLayerTest, TheLayersBookChoosesTheLayerOfTheLayerParameter) {
  TOfferedForms forms(*Project, Database);
  const std::string alias = Alias("Книга");
  AddLayer(alias, {{"Номер", 1, 1, ""}, {"Имя", 3, 2, ""}});
  Manager->RefreshCache();
  const int budget = Manager->GetLayerIDByAlias(kBudget, false);
  Ucomobj::CallMethod(Object, "AddLayerParam",
                      {TDispArg(Variant("")), TDispArg(Variant(0)), TDispArg(Variant(budget)),
                       TDispArg(Variant(false))});
  Ref<IParam> layer = Panel->FindParam("$Layer");
  ASSERT_NE(layer, nullptr);
  // Taken before the book opens, so that the cancelled choice can be compared with the complete
  // list of rows and not just with the layer's value.
  const std::vector<std::string> before = Names();
  int chosen = -1;
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectFormAction("Справочник слоев", ChooseRow("ALIAS", "", nullptr))
      .ExpectFormAction("Справочник слоев", ChooseRow("ALIAS", alias, &chosen));
  TModalHostScope scope{Ref<IModalHost>(host)};
  TParamsProperty* row = Panel->Inspector()->FindProperty("$Layer");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->OnEdit);
  row->OnEdit(row);
  EXPECT_EQ(layer->GetIntValue(), budget);
  EXPECT_EQ(Names(), before) << "cancelled: nothing rebuilt";
  // The row is looked up again for the second press. It is a plain pointer into the inspector, and
  // a rebuild of the panel would be able to replace the row behind it.
  row = Panel->Inspector()->FindProperty("$Layer");
  row->OnEdit(row);
  EXPECT_EQ(chosen, Manager->GetLayerIDByAlias(alias, false));
  EXPECT_EQ(layer->GetIntValue(), chosen);
  EXPECT_EQ(layer->GetValueText(), alias);
  // Position 0 belongs to "Очистить=", so the recent layers start at 1, and the newest is put
  // there in the form "name=identifier".
  EXPECT_EQ(layer->GetChoice(1), alias + "=" + std::to_string(chosen))
      << "the chosen layer leads the recent ones";
  EXPECT_EQ(Ucomobj::GetProperty(Object, "LayerId").AsInteger(), chosen);
  EXPECT_EQ(Names(), (std::vector<std::string>{"$Layer", "$Layer.Номер.Ограничение", "$Layer.Номер",
                                               "~$Layer.Имя"}));
  EXPECT_TRUE(host->VerifyAllShown());
}

// The edit button of a classifier row: a classifier field's codes are chosen in the host's
// classifier, a secondary field's in its main field's reference book (the records' values of
// its own linked name); several codes become a checked list of several values, one code the
// row's text; a cancel, or a field without a link, leaves the row; a secondary field whose
// main field is no field of the layer breaks the link.
TEST_F(SpLayerTest, TheClassifierButtonChoosesCodesInTheClassifierOrTheReferenceBook) {
  const std::string alias = Alias("Классификаторы");
  const int id = Builder->AddLayer(alias, alias, "LayerData");
  Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
  TFieldSpec book = FieldSpec("КБК", "INTFIELD00", 13, 2);
  book.ClsName = "Демо.Справочник.КБК";
  const int bookField = Builder->AddField(id, book);
  const int secondary = Builder->AddField(id, FieldSpec("КодКБК", "STRFIELD00", 3, 4));
  Builder->AddField(id, FieldSpec("Раздел", "STRFIELD01", 3, 4));
  const int orphan = Builder->AddField(id, FieldSpec("Сирота", "STRFIELD02", 3, 4));
  TFieldSpec code = FieldSpec("Клс", "INTFIELD01", 6, 2);
  code.ClsName = "ТестКлс";
  code.Mask = "0.00.00";
  const int cls = Builder->AddField(id, code);
  // The link is written straight into the metadata table, naming the main field by the identifier
  // AddField answered. "Код" is the field of the linked book whose values this secondary field
  // takes.
  Database->ExecQuery("update LayerFields set LinkedField = " + std::to_string(bookField) +
                      ", LinkedName = 'Код' where ID = " + std::to_string(secondary));
  // No field has this identifier, so the link of "Сирота" leads nowhere. "Раздел" gets no link at
  // all, and the end of the case checks that the two are treated differently: one raises, the
  // other does nothing.
  Database->ExecQuery(
      "update LayerFields set LinkedField = 999999999, LinkedName = 'Код' "
      "where ID = " +
      std::to_string(orphan));
  Database->ExecQuery("update LayerFields set HandlerName = 'Cls' where ID = " +
                      std::to_string(cls));
  // Has to follow the direct updates as well as the new fields, or the manager could go on working
  // with metadata read before the links were written.
  Manager->RefreshCache();

  // The host's classifier of three codes.
  Ref<TStaticSet> rows = MakeRef<TStaticSet>();
  rows->CreateField("ID", ftInteger);
  rows->CreateField("Name", ftString, 50);
  rows->Open();
  // The codes are numbers here and get their points from the field's mask: 10203 appears in the
  // row as "1.02.03".
  for (auto [code, name] : {std::pair{10203, "Первый"}, {30405, "Второй"}, {50607, "Третий"}}) {
    rows->Append();
    rows->FieldByName("ID")->SetAsInteger(code);
    rows->FieldByName("Name")->SetAsString(name);
    rows->Post();
  }
  auto books = MakeRef<THandBookCollection>();
  books->AddHandbook("ТестКлс", Ref<IHandbook>(MakeRef<THandbook>(rows)));
  Project->Offer(Ref<IHandBookCollection>(books));
  struct TWithhold {
    THostProject& Project;
    // Done in a destructor so that the classifier is withdrawn from the project also when an
    // ASSERT returns from the middle of the case.
    ~TWithhold() { Project.Withhold<IHandBookCollection>(); }
  } withhold{*Project};

  // The demo user "tester" is the one logged in, as the program's session logs its user in: the
  // reference books narrow their records by the user's rights.
  Ref<TStaticSet> tester = Database->OpenQuery(
      "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = "
      "'Платформа.Права.Пользователи' and d.STRFIELD00 = 'tester'");
  ASSERT_FALSE(tester->IsEmpty());
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
  rights->AddUser("tester", static_cast<int32_t>(tester->Fields(0)->AsInteger()), "Проверяющий",
                  {});
  struct TLogin {
    THostProject& Project;
    // What the project offered before this login, taken in the initialiser ahead of the Offer that
    // replaces it. The destructor offers it again, or withdraws the interface when there was none.
    Ref<IRightInfo> Before;
    ~TLogin() {
      if (Before)
        Project.Offer(Before);
      else
        Project.Withhold<IRightInfo>();
    }
  } login{*Project, Supports<IRightInfo>(Ref<IInterface>(Project))};
  Project->Offer(Ref<IRightInfo>(rights));

  AddParams(Variant(alias), "*");
  Ref<IParam> clsRow = Panel->FindParam("$Layer.Клс");
  Ref<IParam> codeRow = Panel->FindParam("$Layer.КодКБК");
  ASSERT_NE(clsRow, nullptr);
  ASSERT_NE(codeRow, nullptr);
  // The edit kind is a set of flags, so the button's bit is picked out with a mask; the row may
  // have other bits set as well.
  EXPECT_EQ(clsRow->GetEditKind() & E::ekEditButton, E::ekEditButton);
  EXPECT_EQ(clsRow->GetEditMask(), "9.99.99");
  EXPECT_EQ(codeRow->GetEditKind() & E::ekEditButton, E::ekEditButton);

  auto markRows = [](const std::vector<int>& marked) {
    return [marked](const Ref<IInterface>& form) {
      auto* choice = dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form());
      ASSERT_TRUE(choice);
      if (marked.empty()) {
        QTest::mouseClick(choice->btnCancel, Qt::LeftButton);
        return;
      }
      QAbstractItemModel* model = choice->cgChoice->model();
      // The first row clears whatever the form had selected on opening and the following ones add
      // to it. For rows 0 and 1 this leaves exactly those two selected. An empty list means cancel
      // and has returned above.
      auto flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
      for (int row : marked) {
        choice->cgChoice->selectionModel()->select(model->index(row, 0), flags);
        flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
      }
      QTest::mouseClick(choice->btnOK, Qt::LeftButton);
    };
  };
  //! Marks the reference-book records of the codes with the space bar and confirms.
  const std::string bookCaption = "Коды бюджетной классификации";
  // The codes are copied into the action, but `offered` stays a pointer, so the vector must live
  // until the form has been shown.
  auto markCodes = [](const std::vector<std::string>& codes, std::vector<std::string>* offered) {
    return [codes, offered](const Ref<IInterface>& face) {
      auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
      auto* form = adapter ? dynamic_cast<TfLayerHandbookForm*>(adapter->Form()) : nullptr;
      ASSERT_NE(form, nullptr);
      TCoolGrid& grid = *form->View()->cgLayerView;
      TStaticSet& shown = *grid.DataSet();
      // Goes through the whole book before anything is marked, so the case can later check that
      // codes other than the chosen ones were on offer.
      for (shown.First(); !shown.Eof(); shown.Next())
        offered->push_back(Text::Trim(shown.FieldByName("Код")->AsString()));
      for (const std::string& c : codes) {
        ASSERT_TRUE(shown.Locate("Код", Variant(c), 0)) << c;
        // Locate moves only the data set's cursor. The grid has to follow it, because the space
        // bar marks the row that is current in the grid.
        grid.SyncWithCursor();
        QTest::keyClick(&grid, Qt::Key_Space);
      }
      QTest::mouseClick(form->tbOK, Qt::LeftButton);
    };
  };
  std::vector<std::string> offered;
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // One entry for each press that should open a form: two codes, one code, a cancel, then the
  // reference book. The presses on "Раздел" and "Сирота" have none, so a form opened by them would
  // fail the case.
  host->ExpectFormAction("ТестКлс", markRows({0, 1}))
      .ExpectFormAction("ТестКлс", markRows({2}))
      .ExpectFormAction("ТестКлс", markRows({}))
      .ExpectFormAction(bookCaption,
                        markCodes({"0702 0210100590 611", "0409 1210100010 244"}, &offered));
  TModalHostScope scope{Ref<IModalHost>(host)};
  auto press = [&](const std::string& name) {
    TParamsProperty* row = Panel->Inspector()->FindProperty(name);
    ASSERT_NE(row, nullptr) << name;
    ASSERT_TRUE(row->OnEdit) << name;
    row->OnEdit(row);
  };

  press("$Layer.Клс");
  // Rows 0 and 1 are 10203 and 30405; masked with "9.99.99" and joined by a comma they give this
  // text. A single code chosen next must also take the check mark off again.
  EXPECT_EQ(clsRow->GetValueText(), "1.02.03,3.04.05");
  EXPECT_TRUE(clsRow->GetChecked());
  EXPECT_EQ(clsRow->GetValueKind(), E::vkSeveral);
  press("$Layer.Клс");
  EXPECT_EQ(clsRow->GetValueText(), "5.06.07");
  EXPECT_FALSE(clsRow->GetChecked());
  // A version row the panel object adopted: its text becomes the data version of the layer the
  // books read, before the choice (here cancelled: the row keeps its code).
  Ref<IParam> version = Panel->AddParam(Panel->GetCount());
  // The version row is made by the test and not by AddParams, so the panel object learns of it
  // only through AddChildParam below. The next press is what carries its text over to the layer.
  version->SetName("$Version.ВерсияДанных");
  version->SetValueText("7");
  Ucomobj::CallMethod(Object, "AddChildParam", {TDispArg(Variant(Ref<IInterface>(version)))});
  press("$Layer.Клс");
  EXPECT_EQ(clsRow->GetValueText(), "5.06.07");
  // The server is in-process, so the interface leads to the real object and the cast can reach a
  // member that is not called by name. It is needed to look into the layer's context parameters.
  auto* object = dynamic_cast<TspLayer*>(Object.get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->LayerOfPrefix("$Layer")->GetContextParams()->GetValue("$Version.ВерсияДанных"),
            Variant("7"));

  // "0702" is marked before "0409", but the row lists them the other way round, in the book's
  // order. Each code is put in double quotes and the two are joined by a comma.
  press("$Layer.КодКБК");
  EXPECT_NE(std::find(offered.begin(), offered.end(), "0801 0810100590 611"), offered.end())
      << "the book's other codes are offered too";
  // The records' codes in the book's order (the "Код" of the link's linked name).
  EXPECT_EQ(codeRow->GetValueText(), "\"0409 1210100010 244\",\"0702 0210100590 611\"");
  EXPECT_TRUE(codeRow->GetChecked());
  EXPECT_TRUE(host->VerifyAllShown());

  // No link: nothing is shown, the row stays.
  press("$Layer.Раздел");
  EXPECT_EQ(Panel->FindParam("$Layer.Раздел")->GetValueText(), "");
  // The main field of "Сирота" is no field of the layer.
  Ref<IParam> orphanRow = Panel->FindParam("$Layer.Сирота");
  ASSERT_NE(orphanRow, nullptr);
  TParamsProperty* row = Panel->Inspector()->FindProperty("$Layer.Сирота");
  ASSERT_NE(row, nullptr);
  // The inner try checks the message and throws again for EXPECT_THROW. A try and catch alone
  // would also be passed by a call that raises nothing.
  EXPECT_THROW(
      {
        try {
          row->OnEdit(row);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Нарушение ссылочной целосности.");
          throw;
        }
      },
      std::exception);
  EXPECT_EQ(orphanRow->GetValueText(), "");
}

TEST_F(SpLayerTest, TypedTextIsBoundNeverPastedIntoTheSelect) {
  AddParams(Variant(kBudget), "Наименование");
  // The quotes would close a string literal and add a condition true for all records if this text
  // were joined into a statement.
  const std::string typed = "x' or '1'='1";
  Panel->FindParam("$Layer.Наименование")->SetValueText(typed);
  Ref<IVariables> vars = Condition();
  Ref<ILayer> layer = Manager->CreateLayer(Variant(kBudget));
  // Collects the statements run while the callback opens the layer. The text must not occur in
  // them, and no record may be found, since the text is just a value that no name contains.
  const std::vector<std::string> statements =
      Statements([&] { Ulayersman::OpenLayer(layer, vars, false); });
  EXPECT_EQ(layer->GetData()->RecordCount(), 0);
  // Guards the loop against passing on nothing: with no statement collected, the check inside it
  // would never run.
  bool selected = false;
  for (const std::string& sql : statements) {
    EXPECT_EQ(sql.find("or '1'='1"), std::string::npos) << sql;
    selected = selected || Text::UpperCase(sql).find("SELECT") != std::string::npos;
  }
  EXPECT_TRUE(selected);
  // The counterpart with an ordinary text: two records are found, so the empty answer above comes
  // from the value and not from a condition that finds nothing whatever is typed.
  Panel->FindParam("$Layer.Наименование")->SetValueText("Субсидии");
  vars = Condition();
  layer = Manager->CreateLayer(Variant(kBudget));
  Ulayersman::OpenLayer(layer, vars, false);
  EXPECT_EQ(layer->GetData()->RecordCount(), 2);
}

}  // namespace
