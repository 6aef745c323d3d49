/*
 * Connects controllers to events of objects found by path, moves and removes those connections,
 * and checks what is heard afterwards. Tests build definitions with Def and List and give
 * ConnectControllers a source tree and a container; it fills a list on which DisconnectControllers
 * and ReconnectControllers then work. Firing an event runs one shared recorder that appends its
 * input to log_, so the log shows which container a caller was bound to. A path with a dynamic
 * segment goes to a holder, TTestLayer or TDynamicObjectContainer, and is connected once the named
 * object is announced. TearDown finalizes the evented objects before it frees the registries.
 */
#include "controllers/ControllerConnections.h"
#include "controllers/StdControllers.h"

#include <gtest/gtest.h>

#include "controllers/StdControllerCaller.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"

namespace {

using namespace Ucontrollerconnections;

//! Records every call with the value of "Имя" in its container-fed parameter.
class TRecorder : public TBaseObject, public virtual IController {
 public:
  // Keeps a reference to the fixture's vector and not a copy, so the recorder must not be called
  // after the fixture is gone; freeing the registries in TearDown drops the registered instance in
  // time.
  explicit TRecorder(std::vector<std::string>& log) : log_(log) {}
  void Perform(const Ref<IParamValues>& params) override {
    log_.push_back(params->Get_AsString("вход"));
  }

 private:
  std::vector<std::string>& log_;
};

//! Stands for a layer: keeps delayed connections of the detail kind and applies them when it
//! announces a detail.
class TTestLayer : public TEventedObject, public virtual IDelayedConnectionContainer {
 public:
  // Accepts kind 2 alone, the number ParseDynamicPath gives for "ДинДетализация". False tells the
  // connecting code that the kind is not supported, which it turns into an error.
  bool AddDelayedConnection(const Ref<IDelayedConnection>& connection) override {
    if (connection->GetKind() != 2) return false;
    kept.push_back(connection);
    // The delayed connection is itself a controller, so hanging it on the layer's own event makes
    // every announced detail run it.
    ConnectController("СозданиеДетализацииКаскад", Supports<IController>(connection));
    return true;
  }
  // Returns whether the connection was made for this detail. The name "*" fits any detail; other
  // names are compared without regard to letter case, so "Д1" fits a detail announced as "д1".
  bool ApplyDelayedConnection(const Ref<IParamValues>& params,
                              const Ref<IDelayedConnection>& connection) override {
    const std::string name = params->Get_AsString("ИмяДетализации");
    if (connection->GetName() != "*" && !Text::SameText(connection->GetName(), name)) return false;
    // The detail becomes the root for the rest of the path, while the container is the one stored
    // when the connection was handed over.
    connection->Connect(params->Get_AsItf("Детализация"), connection->GetContainer(), nullptr);
    return true;
  }
  //! Announces a new detail.
  void CreateDetail(const std::string& name, const Ref<IInterface>& detail) {
    // These parameter names must match the ones ApplyDelayedConnection reads, because the event's
    // parameters are what it decides by.
    FireEvent("СозданиеДетализацииКаскад",
              TParamValues::Create({{"ИмяДетализации", name}, {"Детализация", Variant(detail)}}));
  }
  std::vector<Ref<IDelayedConnection>> kept;

 protected:
  void DoFinalize() override {
    // Drops the layer's own references first; the same connections are also listeners of its
    // event, which the base class deals with next.
    kept.clear();
    TEventedObject::DoFinalize();
  }
};

class ControllerConnectionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // One recorder instance serves the name "Записать", so all connections made from Def write to
    // the same log.
    Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
        "Записать", Ref<IInterface>(Ref<IController>(MakeRef<TRecorder>(log_))));
    Ustdcontrollers::RegisterStdControllers();
    // The source offers three situations: "Кнопка" is reached directly, "Панель.Кнопка2" through a
    // nested container, and "Текст" is reachable but is a plain string without events.
    source_ = TParamValues::Create(
        {{"Кнопка", Variant(button_)},
         {"Панель", Variant(TParamValues::Create({{"Кнопка2", Variant(button2_)}}))},
         {"Текст", "не объект"}});
  }
  void TearDown() override {
    // Finalizing comes before the registries are freed, so that the objects let go of their
    // listeners while the registered recorder still exists.
    for (auto& e : evented_) e->Finalize();
    Uglobalvars::FreeGlobalVars();
  }

  //! A definition of "Записать" on `event` at `path` whose "вход" comes from the container's
  //! "Имя".
  static Ref<TControllerConnectionDefImpl> Def(const std::string& path,
                                               const std::string& event = "Нажатие") {
    // With the mapping below, a container made by Container("форма") puts "форма" into "вход",
    // which the recorder then logs. mdIn passes the value into the controller only.
    auto def = MakeRef<TControllerConnectionDefImpl>(path, event, "Записать");
    def->Get_ParamsMapping()->Add(Ref<IInterface>(Ref<ICallerParamMappingDef>(
        MakeRef<TCallerParamMappingDefImpl>("вход", "Контейнер", "Имя", mdIn))));
    return def;
  }
  static Ref<IList> List(std::initializer_list<Ref<TControllerConnectionDefImpl>> defs) {
    auto list = MakeRef<TArrayList>();
    for (const auto& d : defs) list->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(d)));
    return list;
  }
  // Objects made here are remembered for TearDown; layers and containers that tests create on
  // their own must be finalized by those tests.
  Ref<TEventedObject> Evented() {
    auto e = MakeRef<TEventedObject>();
    evented_.push_back(e);
    return e;
  }
  Ref<IInterface> Container(const std::string& name) {
    return Ref<IInterface>(TParamValues::Create({{"Имя", name}}));
  }

  // Must stay declared before the buttons: their initializers call Evented(), which appends to
  // this vector, and members are initialized in order of declaration.
  std::vector<Ref<TEventedObject>> evented_;
  std::vector<std::string> log_;
  Ref<TEventedObject> button_ = Evented();
  Ref<TEventedObject> button2_ = Evented();
  Ref<IParamValues> source_;
};

TEST_F(ControllerConnectionsTest, StoredConnectionsHangTheControllerOnTheEventAtTheirPath) {
  // It shares the path "Кнопка" with an enabled definition but uses another event, so its absence
  // can be checked on the same object.
  auto disabled = Def("Кнопка", "Другое");
  disabled->Set_Disabled(true);
  Ref<IList> made;
  ConnectControllers(Ref<IInterface>(source_), Container("форма"),
                     List({Def("Кнопка"), Def("Панель.Кнопка2"), disabled}), false, "", made);
  ASSERT_EQ(made->Size(), 2) << "a disabled definition is not listed";
  EXPECT_FALSE(button_->HasHandlers("Другое")) << "a disabled definition is not connected";
  // Two events on two objects give two log entries, both with the name of the one container passed
  // to ConnectControllers.
  button_->FireEvent("Нажатие", MakeRef<TParamValues>());
  button2_->FireEvent("Нажатие", MakeRef<TParamValues>());
  EXPECT_EQ(log_, (std::vector<std::string>{"форма", "форма"}));

  Ref<IControllerConnection> first = Supports<IControllerConnection>(made->Get(0));
  EXPECT_EQ(first->Get_ObjectPath(), "Кнопка");
  EXPECT_EQ(first->Get_EventName(), "Нажатие");
  EXPECT_TRUE(first->Get_Target() == Ref<IConnectionPoints>(button_));

  // With false the entries are removed from the list as they are disconnected; the empty prefix
  // selects all paths.
  DisconnectControllers(made, false, "");
  EXPECT_EQ(made->Size(), 0);
  EXPECT_FALSE(button_->HasHandlers("Нажатие"));
  EXPECT_FALSE(button2_->HasHandlers("Нажатие"));
}

// Connections sharing a path reach one object and move together; a path not yet reachable is
// not taken for a reachable one of the same pass.
TEST_F(ControllerConnectionsTest, ConnectionsSharingAPathReachOneObjectAndMoveTogether) {
  Ref<IList> made;
  // The delayed flag is true here, so the two "Позже" definitions are listed without a target
  // instead of being skipped. Entries keep the order of the definitions, hence indexes 1 and 4
  // below.
  ConnectControllers(Ref<IInterface>(source_), Container("к"),
                     List({Def("Кнопка"), Def("Позже"), Def("Кнопка", "Другое"),
                           Def("Панель.Кнопка2"), Def("Позже", "Другое")}),
                     true, "", made);
  ASSERT_EQ(made->Size(), 5);
  for (int i : {1, 4})
    EXPECT_FALSE(Supports<IControllerConnection>(made->Get(i))->Get_Target()) << i;
  EXPECT_TRUE(button_->HasHandlers("Нажатие"));
  EXPECT_TRUE(button_->HasHandlers("Другое"));
  EXPECT_TRUE(button2_->HasHandlers("Нажатие"));

  // In the new source "Кнопка" leads to another object, "Позже" becomes reachable for the first
  // time and "Панель" is absent. One reconnection must therefore move two connections, attach two
  // and detach one.
  auto later = Evented(), third = Evented();
  ReconnectControllers(Ref<IInterface>(TParamValues::Create(
                           {{"Кнопка", Variant(third)}, {"Позже", Variant(later)}})),
                       made, "");
  // Both events are checked because two entries share each path: had only the first entry of a
  // path been handled, "Другое" would remain on the old object.
  for (const char* event : {"Нажатие", "Другое"}) {
    EXPECT_FALSE(button_->HasHandlers(event)) << event;
    EXPECT_TRUE(third->HasHandlers(event)) << event;
    EXPECT_TRUE(later->HasHandlers(event)) << event;
  }
  EXPECT_FALSE(button2_->HasHandlers("Нажатие")) << "its path reaches nothing in the new source";
  DisconnectControllers(made, false, "");
}

// Connecting is all or nothing: when a later definition raises, the connections made earlier in
// the same call are taken off again.
TEST_F(ControllerConnectionsTest, AFailingDefinitionUndoesTheConnectionsMadeBefore) {
  auto unknown = MakeRef<TControllerConnectionDefImpl>("Кнопка", "Нажатие", "Нет.Такого");
  // Two different failures for the third place: a controller name that is not registered, and a
  // path that leads to a string without connection points.
  struct Case {
    Ref<TControllerConnectionDefImpl> third;
    std::string message;
  } cases[] = {
      {unknown, "Класс не зарегистрирован: Нет.Такого"},
      {Def("Текст"), "Объект \"Текст\" не поддерживает интерфейс подключения обработчиков"},
  };
  for (const auto& c : cases) {
    Ref<IList> made;
    try {
      // The first two definitions are valid and come before the failing one, so there is something
      // to undo. No event is fired, which is why a null container is enough.
      ConnectControllers(Ref<IInterface>(source_), nullptr,
                         List({Def("Кнопка"), Def("Панель.Кнопка2"), c.third}), false, "", made);
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_FALSE(button_->HasHandlers("Нажатие"));
    EXPECT_FALSE(button2_->HasHandlers("Нажатие"));
  }
}

// Covers the life of a delayed entry: listed without a target, attached by a reconnection,
// detached but kept, then attached again.
TEST_F(ControllerConnectionsTest, DelayedModeListsUnreachableObjectsAndReconnectAttachesThem) {
  Ref<IList> made;
  ConnectControllers(Ref<IInterface>(source_), Container("к"), List({Def("Позже")}), false, "",
                     made);
  EXPECT_EQ(made->Size(), 0) << "not delayed: an unreachable object is skipped";

  ConnectControllers(Ref<IInterface>(source_), Container("к"), List({Def("Позже"), Def("Кнопка")}),
                     true, "", made);
  ASSERT_EQ(made->Size(), 2);
  EXPECT_FALSE(Supports<IControllerConnection>(made->Get(0))->Get_Target());

  auto later = Evented();
  // "Кнопка" now leads to button2_, so the entry that was on button_ has to move, while "Позже"
  // gets its first target.
  auto newSource = TParamValues::Create({{"Позже", Variant(later)}, {"Кнопка", Variant(button2_)}});
  ReconnectControllers(Ref<IInterface>(newSource), made, "");
  EXPECT_TRUE(later->HasHandlers("Нажатие"));
  EXPECT_TRUE(button2_->HasHandlers("Нажатие"));
  EXPECT_FALSE(button_->HasHandlers("Нажатие")) << "moved away from the old source";

  // With true the entries stay in the list with their targets cleared, which is what lets the next
  // ReconnectControllers use them again.
  DisconnectControllers(made, true, "");
  EXPECT_EQ(made->Size(), 2) << "cleared targets keep the entries";
  EXPECT_FALSE(later->HasHandlers("Нажатие"));
  // The old source has no "Позже", so only the "Кнопка" entry finds an object. The log then shows
  // "к", the container given at the very first connection.
  ReconnectControllers(Ref<IInterface>(source_), made, "");
  EXPECT_TRUE(button_->HasHandlers("Нажатие"));
  button_->FireEvent("Нажатие", MakeRef<TParamValues>());
  EXPECT_EQ(log_, std::vector<std::string>{"к"}) << "the same caller, with its container";
}

// The prefix selects entries by the beginning of their path. It applies equally to connecting,
// disconnecting and moving, and what falls outside it is left as it was.
TEST_F(ControllerConnectionsTest, APrefixLimitsWhatIsConnectedDisconnectedAndMoved) {
  Ref<IList> made;
  // "Панель." leaves out the definition for "Кнопка" altogether: it is neither connected nor
  // listed.
  ConnectControllers(Ref<IInterface>(source_), nullptr,
                     List({Def("Кнопка"), Def("Панель.Кнопка2")}), false, "Панель.", made);
  ASSERT_EQ(made->Size(), 1);
  EXPECT_FALSE(button_->HasHandlers("Нажатие"));
  EXPECT_TRUE(button2_->HasHandlers("Нажатие"));
  DisconnectControllers(made, false, "");

  ConnectControllers(Ref<IInterface>(source_), nullptr,
                     List({Def("Кнопка"), Def("Панель.Кнопка2")}), false, "", made);
  // Only "Панель.Кнопка2" begins with the prefix, so one of the two entries is removed and the one
  // for "Кнопка" stays connected.
  DisconnectControllers(made, false, "Панель.");
  EXPECT_EQ(made->Size(), 1);
  EXPECT_TRUE(button_->HasHandlers("Нажатие"));
  EXPECT_FALSE(button2_->HasHandlers("Нажатие"));
  // A null source detaches what it touches, but the remaining path "Кнопка" does not begin with
  // "Пане" and is not touched. The same call with an empty prefix below does detach it.
  ReconnectControllers(nullptr, made, "Пане");
  EXPECT_TRUE(button_->HasHandlers("Нажатие")) << "a path outside the prefix is not moved";
  ReconnectControllers(nullptr, made, "");
  EXPECT_FALSE(button_->HasHandlers("Нажатие")) << "a nil source only disconnects";
}

// ParseDynamicPath splits a path at its dynamic segment. "Слой.ДинДетализация[Д1].Кнопка" gives
// prefix "Слой." with its dot, name "Д1", rest "Кнопка" and kind 2. "ДинОбъект" is kind 1 and
// "ДинПредставлениеДетали" kind 3. Dots inside the brackets belong to the name, and the rest is
// empty when nothing follows.
TEST_F(ControllerConnectionsTest, DynamicSegmentsAreFoundInPaths) {
  struct Case {
    const char* path;
    bool found;
    const char* name;
    const char* rest;
    int kind;
    const char* prefix;
  } cases[] = {
      {"Слой.ДинДетализация[Д1].Кнопка", true, "Д1", "Кнопка", 2, "Слой."},
      {"ДинОбъект[Форма.Главная].Панель.Кнопка", true, "Форма.Главная", "Панель.Кнопка", 1, ""},
      {"А.Б.ДинПредставлениеДетали[*]", true, "*", "", 3, "А.Б."},
      {"Слой.ДинДетализация.Кнопка", false, "", "", 0, ""},
      {"Слой[x].Кнопка", false, "", "", 0, ""},
      {"А[ДинОбъект].Б", false, "", "", 0, "А[ДинОбъект]."},
  };
  for (const auto& c : cases) {
    std::string name, rest, prefix;
    int kind = 0;
    EXPECT_EQ(ParseDynamicPath(c.path, name, rest, kind, prefix), c.found) << c.path;
    // When no dynamic segment is found, the returned false is the whole result checked. That
    // covers a keyword without brackets, brackets after an ordinary name, and a keyword that is
    // itself inside brackets.
    if (!c.found) continue;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(prefix, c.prefix) << c.path;
  }
}

TEST_F(ControllerConnectionsTest, ADelayedConnectionToADetailIsMadeWhenTheDetailIsCreated) {
  auto layer = MakeRef<TTestLayer>();
  auto source = TParamValues::Create({{"Слой", Variant(layer)}});
  Ref<IList> made;
  // The delayed flag is false, yet the missing detail is no error: the layer exists and takes the
  // connection over, so nothing is left for the caller's list.
  ConnectControllers(Ref<IInterface>(source), Container("деталь"),
                     List({Def("Слой.ДинДетализация[Д1].Кнопка")}), false, "", made);
  EXPECT_EQ(made->Size(), 0) << "a handed-over connection is not listed";
  ASSERT_EQ(layer->kept.size(), 1u);
  EXPECT_EQ(layer->kept[0]->GetName(), "Д1");
  EXPECT_EQ(layer->kept[0]->GetPath(), "Кнопка");
  // The definition kept by the layer carries the path shortened to the part after the dynamic
  // segment, because the detail, not the original source, will be its root.
  EXPECT_EQ(layer->kept[0]->GetDef()->Get_ObjectPath(), "Кнопка");

  auto otherButton = Evented();
  // A detail with the right button but another name: the layer's name comparison must turn it
  // away.
  layer->CreateDetail("Д2",
                      Ref<IInterface>(TParamValues::Create({{"Кнопка", Variant(otherButton)}})));
  EXPECT_FALSE(otherButton->HasHandlers("Нажатие")) << "another detail is not connected";

  auto detailButton = Evented();
  // Announced in lower case while the path says "Д1"; the match ignores case, and the log shows
  // the container passed long before the detail existed.
  layer->CreateDetail("д1",
                      Ref<IInterface>(TParamValues::Create({{"Кнопка", Variant(detailButton)}})));
  detailButton->FireEvent("Нажатие", MakeRef<TParamValues>());
  EXPECT_EQ(log_, std::vector<std::string>{"деталь"});
  layer->Finalize();
}

// Errors quote either the whole path or the prefix up to the holder, so a maintainer changing the
// path handling has to keep both available where the message is made.
TEST_F(ControllerConnectionsTest, DelayedConnectionFailuresNameThePath) {
  auto layer = MakeRef<TTestLayer>();
  auto source = TParamValues::Create({{"Слой", Variant(layer)}, {"Кнопка", Variant(button_)}});
  // The rows cover a holder that refuses kind 3, an object without support for delayed
  // connections, and a holder that is not there. The second row runs in delayed mode and still
  // fails: that mode forgives an absent object, not an unsuitable one.
  struct Case {
    const char* path;
    bool delayed;
    std::string message;
  } cases[] = {
      {"Слой.ДинПредставлениеДетали[Д].Кнопка", false,
       "Ошибка при отложенном подключении к объекту по пути: "
       "Слой.ДинПредставлениеДетали[Д].Кнопка\r\nОбъектом не поддерживается указанный тип "
       "подключения"},
      {"Кнопка.ДинДетализация[Д].Кнопка", true,
       "Объект по пути Кнопка. не может быть контейнером для отложенных подключений"},
      {"Нет.ДинДетализация[Д].Кнопка", false,
       "Не определён объект для отложенного подключения к объекту по пути: "
       "Нет.ДинДетализация[Д].Кнопка"},
      {"Кнопка.ДинОбъект[Д].Кнопка", false,
       "Объект по пути Кнопка. не может быть контейнером для отложенных подключений"},
  };
  for (const auto& c : cases) {
    Ref<IList> made;
    try {
      ConnectControllers(Ref<IInterface>(source), nullptr, List({Def(c.path)}), c.delayed, "",
                         made);
      ADD_FAILURE() << c.path;
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  try {
    // Calls the lower step directly with the parts of a parsed path: kind 1, name "Д", rest
    // "Кнопка" and prefix "Слой.". Without a source, no prefix can be resolved.
    ConnectDynamicPath(1, nullptr, nullptr, false, "Д", "Кнопка", "Слой.", Def("x"));
    ADD_FAILURE() << "no source";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "Не возможно найти объект по пути Слой. для отложенного подключения. Исходный "
                 "объект отсутствует.");
  }

  Ref<IList> made;
  // The same path raised an error above with the delayed flag off; with it on, the connection
  // waits in the list.
  ConnectControllers(Ref<IInterface>(source), nullptr, List({Def("Нет.ДинДетализация[Д].Кнопка")}),
                     true, "", made);
  ASSERT_EQ(made->Size(), 1) << "delayed mode lists a dynamic connection whose holder is missing";
  Ref<IStdControllerCaller> caller = Supports<IStdControllerCaller>(
      Supports<IControllerConnection>(made->Get(0))->Get_Controller());
  ASSERT_TRUE(caller->GetConnectionDef()) << "it keeps its definition for a later reconnection";
  // "Нет" now leads to the layer. Reconnecting uses the kept definition to pass the connection on
  // to the layer, and it is not attached to any button yet.
  auto newSource = TParamValues::Create({{"Нет", Variant(layer)}});
  ReconnectControllers(Ref<IInterface>(newSource), made, "");
  EXPECT_EQ(layer->kept.size(), 1u) << "reconnecting hands it to the holder now reached";
  layer->Finalize();
}

// The path is handed to a dynamic object container, and a separate controller announces the object
// by name. The container counts one waiting connection until then.
TEST_F(ControllerConnectionsTest, DynamicObjectsOfAContainerConnectWhenAnnounced) {
  auto container = MakeRef<TDynamicObjectContainer>();
  auto source = TParamValues::Create({{"Контейнер", Variant(container)}});
  Ref<IList> made;
  ConnectControllers(Ref<IInterface>(source), Container("дин"),
                     List({Def("Контейнер.ДинОбъект[Форма].Кнопка")}), false, "", made);
  EXPECT_EQ(container->DelayedConnectionCount(), 1);

  auto form = TParamValues::Create({{"Кнопка", Variant(button_)}});
  Ref<IController> announce = Ucontrollersitf::CreateController("Платформа.ВыполнитьПодключения");
  // "Владелец" takes the place of the container given at connection time: the log shows "владелец"
  // and not "дин".
  announce->Perform(TParamValues::Create({{"Объект", Variant(form)},
                                          {"ИмяДинОбъекта", "Форма"},
                                          {"Контейнер", Variant(container)},
                                          {"Владелец", Variant(Container("владелец"))}}));
  button_->FireEvent("Нажатие", MakeRef<TParamValues>());
  EXPECT_EQ(log_, std::vector<std::string>{"владелец"});

  try {
    // Here "Контейнер" is a plain parameter set that cannot hold delayed connections, and the
    // error is about that.
    announce->Perform(TParamValues::Create(
        {{"Объект", 1}, {"ИмяДинОбъекта", "Форма"}, {"Контейнер", Variant(source_)}}));
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TDelayedEventController: контейнер не поддерживает отложенных подключений");
  }
  container->Finalize();
}

// Covers three controllers that connect or fire at run time, driven by named parameters instead of
// stored definitions.
TEST_F(ControllerConnectionsTest, RunTimeConnectionControllers) {
  Ref<IController> connect = Ucontrollersitf::CreateController("Платформа.ПодключитьКонтроллер");
  struct Bad {
    std::vector<std::pair<std::string, Variant>> given;
    const char* message;
  } bad[] = {
      {{{"ИмяТочкиПодключения", "Нажатие"}, {"ТипКонтроллера", "Записать"}},
       "TConnectToConnectionPointContoller.Perform: Не указан объект для подключения или он не "
       "поддерживает интерфейс IEventedObject"},
      {{{"Объект", Variant(button_)}, {"ТипКонтроллера", "Записать"}},
       "TConnectToConnectionPointContoller.Perform: не задано имя точки поключения. Параметр "
       "\"ИмяТочкиПодключения\""},
      {{{"Объект", Variant(button_)}, {"ИмяТочкиПодключения", "Нажатие"}},
       "TConnectToConnectionPointContoller.Perform: не задан тип контроллера. Параметр "
       "\"ТипКонтроллера\""},
  };
  // Each row leaves out one of the three required parameters, and the message must name what is
  // lacking.
  for (const auto& b : bad) {
    auto p = MakeRef<TParamValues>();
    for (const auto& [n, v] : b.given) p->Set_Value(n, v);
    try {
      connect->Perform(p);
      ADD_FAILURE() << b.message;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }

  // "вход<Имя" fills "вход" from "Имя" without naming a source. It is read from "Владелец", which
  // is why firing this button later logs "вл".
  connect->Perform(TParamValues::Create({{"Объект", Variant(button_)},
                                         {"ИмяТочкиПодключения", "Нажатие"},
                                         {"ТипКонтроллера", "Записать"},
                                         {"Владелец", Variant(Container("вл"))},
                                         {"МаппингПараметров", "вход<Имя"}}));
  connect->Perform(TParamValues::Create({{"Объект", Variant(button2_)},
                                         {"ИмяТочкиПодключения", "Нажатие"},
                                         {"ТипКонтроллера", "Записать"}}));
  // A mapping needs a caller around the controller to carry it out, so the listener's type shows
  // whether one was put in between.
  EXPECT_TRUE(Supports<IStdControllerCaller>(button_->Get_Delegate("Нажатие")->Get_Listener(0)));
  EXPECT_FALSE(Supports<IStdControllerCaller>(button2_->Get_Delegate("Нажатие")->Get_Listener(0)))
      << "without mapping or condition the controller itself is connected";

  Ref<IController> fire = Ucontrollersitf::CreateController("Платформа.ВызватьСобытиеУОбъекта");
  fire->Perform(TParamValues::Create({{"Объект", Variant(button_)}, {"ИмяСобытия", "Нажатие"}}));
  EXPECT_TRUE(log_.empty()) << "without \"Вызвать\" nothing is fired";
  // The controller acts on whether "Вызвать" holds a value, not on its truth: absent and Null do
  // nothing, and false fires.
  fire->Perform(TParamValues::Create(
      {{"Объект", Variant(button_)}, {"ИмяСобытия", "Нажатие"}, {"Вызвать", Variant::Null()}}));
  EXPECT_TRUE(log_.empty()) << "a Null \"Вызвать\" fires nothing";
  fire->Perform(TParamValues::Create(
      {{"Объект", Variant(button_)}, {"ИмяСобытия", "Нажатие"}, {"Вызвать", false}}));
  EXPECT_EQ(log_, std::vector<std::string>{"вл"}) << "any other value, false too, fires";

  // The earlier firing left "вл" in the log, which would spoil the comparison at the end of this
  // test.
  log_.clear();
  // A variable named std does not hide the namespace in std::vector further down, since lookup of
  // a name before "::" does not consider variables.
  Ref<IController> std = Ucontrollersitf::CreateController("Платформа.ПодключитьStdCaller");
  auto later = Evented();
  // "Панель" exists but is empty, so "Панель.Кнопка" ends at nothing. The Perform call below must
  // accept that without an error.
  auto host = TParamValues::Create({{"Панель", Variant(TParamValues::Create())}});
  // Mappings may be given as ready objects in a container, as here, or as text, as in the last
  // call of this test.
  auto mappings = TParamValues::Create(
      {{"m", Variant(Ref<ICallerParamMappingDef>(
                 MakeRef<TCallerParamMappingDefImpl>("вход", "Параметры", "кто", mdIn)))}});
  std->Perform(TParamValues::Create({{"Объект", Variant(host)},
                                     {"ТочкаПодключения", "Клик"},
                                     {"ИмяКонтроллера", "Записать"},
                                     {"Путь", "Панель.Кнопка"},
                                     {"Параметры", Variant(mappings)}}));
  EXPECT_FALSE(later->HasHandlers("Клик")) << "the object is not there yet: delayed, no target";
  try {
    // There is no "Путь" here. The unknown controller name raises EClassNotSupported, a more
    // specific type than the one caught elsewhere in these tests.
    std->Perform(TParamValues::Create(
        {{"Объект", Variant(host)}, {"ТочкаПодключения", "Клик"}, {"ИмяКонтроллера", "Нет"}}));
    ADD_FAILURE();
  } catch (const EClassNotSupported& e) {
    EXPECT_STREQ(e.what(), "Класс не зарегистрирован: Нет");
  }
  // In "вход<Параметры:кто" the part before the colon names the source. The value comes from the
  // parameters of the fired event, so the log holds "я".
  std->Perform(TParamValues::Create({{"Объект", Variant(later)},
                                     {"ТочкаПодключения", "Клик"},
                                     {"ИмяКонтроллера", "Записать"},
                                     {"МаппингПараметров", "вход<Параметры:кто"}}));
  later->FireEvent("Клик", TParamValues::Create({{"кто", "я"}}));
  EXPECT_EQ(log_, std::vector<std::string>{"я"});
}

}  // namespace
