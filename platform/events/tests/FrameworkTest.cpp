// Binds, interface maps, parameter-passing and parser controllers, dynamic-object containers and
// the registration of the condition constructor.
#include <gtest/gtest.h>

#include "platform/core/GlobalVars.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/events/InterfaceMap.h"
#include "platform/events/Logging.h"

namespace {

// Records the hook calls in order, so a test can check both which hooks ran and with which slot
// name. An empty name after the colon means the call concerned the whole bind.
class TRecordingBind : public TAbstractObjectsBind {
 public:
  QUILLON_CLASS(TRecordingBind, TAbstractObjectsBind)
  using TAbstractObjectsBind::TAbstractObjectsBind;
  std::vector<std::string> calls;
  bool failOnConnect = false;

 protected:
  void DoReconnectObjects(const std::string& name) override {
    calls.push_back("connect:" + name);
    // The call is recorded before the throw, so even a failed connection leaves its entry in the
    // list.
    if (failOnConnect) throw EBaseException("сбой подключения");
  }
  void DoDisconnectObjects(const std::string& name) override {
    calls.push_back("disconnect:" + name);
  }
};

class FrameworkTest : public ::testing::Test {
 protected:
  // The condition constructor is registered in global state. Freeing that state after each test
  // keeps a registration from being found by the next one.
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

}  // namespace

TEST_F(FrameworkTest, BindSlotsConnectAndClear) {
  std::vector<std::string> logged;
  // The sink captures a local vector by reference, so it must not stay installed after this test
  // returns. The previous sink is kept for putting back.
  auto previous = Ulogitf::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  auto bind = MakeRef<TRecordingBind>(std::vector<std::string>{"Слой", "Грид"});
  Ref<IObject> layer = MakeRef<TEventedObject>(), grid = MakeRef<TEventedObject>();
  // The slot was declared as "Слой" and is filled as "слой": slot names match without regard to
  // case.
  bind->Set_Obj("слой", layer);
  EXPECT_FALSE(bind->Connect());  // "Грид" is still empty
  EXPECT_FALSE(bind->IsConnected());
  // The same slots can be filled and read as Variant properties. This fills the second slot, after
  // which Connect succeeds.
  bind->Set_PropValue("ГРИД", Variant(grid));
  EXPECT_TRUE(bind->Connect());
  EXPECT_TRUE(bind->IsConnected());
  EXPECT_TRUE(bind->Get_Obj("Грид") == grid);
  EXPECT_TRUE(bind->Get_PropValue("Слой").AsInterface() == Ref<IInterface>(layer));

  // A name the bind does not declare is logged and ignored.
  bind->Set_Obj("Чужой", layer);
  EXPECT_FALSE(bind->Get_Obj("Чужой"));
  // One line in total also shows that the failed Connect and the lookup of the undeclared name
  // wrote nothing to the log. Stopping here on a mismatch keeps logged[0] from being read out of
  // range.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Чужой"), std::string::npos);
  Ulogitf::SetLogSink(previous);

  bind->ReconnectObjects("Слой");
  bind->DisconnectObjects("Грид");
  // Clear disconnects the whole bind, which gives the final "disconnect:" entry, and empties the
  // slots as well as dropping the connected state.
  bind->Clear();
  EXPECT_FALSE(bind->IsConnected());
  EXPECT_FALSE(bind->Get_Obj("Слой"));
  EXPECT_EQ(bind->calls, (std::vector<std::string>{"connect:", "connect:", "connect:Слой",
                                                   "disconnect:Грид", "disconnect:"}));

  // A hook that raises leaves the bind disconnected and the error reaches the caller.
  bind->Set_Obj("Слой", layer);
  // Clear emptied both slots, so both are filled again. With one still empty, Connect would return
  // false as it did at the start, and the test would not show the error from the hook.
  bind->Set_Obj("Грид", grid);
  bind->failOnConnect = true;
  EXPECT_THROW(bind->Connect(), EBaseException);
  EXPECT_FALSE(bind->IsConnected());

  // A bind is an aspect of an evented object.
  auto owner = MakeRef<TEventedObject>();
  owner->AddAspect(bind);
  EXPECT_EQ(owner->Aspects().size(), 1u);
}

TEST_F(FrameworkTest, InterfaceMapKeepsOrderWithChosenKeyRule) {
  auto a = MakeRef<TParamValues>(), b = MakeRef<TParamValues>();
  // The same steps run under both key rules, and the expectations that differ are chosen by
  // ignoreCase.
  for (bool ignoreCase : {true, false}) {
    SCOPED_TRACE(ignoreCase);
    auto map = MakeRef<TInterfaceMap>(ignoreCase);
    map->Put("Шаг1", a);
    map->Put("Шаг2", b);
    // When case is ignored this replaces the value of the first entry, which keeps its place and
    // its original spelling "Шаг1". Otherwise it becomes a third entry.
    map->Put("ШАГ1", b);
    EXPECT_EQ(map->Count(), ignoreCase ? 2 : 3);
    EXPECT_EQ(map->Get_Key(0), "Шаг1");
    EXPECT_TRUE(map->Get_Value(0) == Ref<IInterface>(ignoreCase ? b : a));
    EXPECT_EQ(map->IndexOf("шаг2"), ignoreCase ? 1 : -1);
    EXPECT_FALSE(map->Get("Нет"));
    EXPECT_TRUE(map->Remove("Шаг1"));
    // Removal closes the gap, so "Шаг2" moves from index 1 to 0. In the case-sensitive run "ШАГ1"
    // is a different key and stays behind it.
    EXPECT_EQ(map->Get_Key(0), "Шаг2");
    EXPECT_THROW(map->Get_Key(5), EIndexOutOfBoundsException);
  }

  auto list = MakeRef<TInterfaceListEx>();
  list->Add(a);
  list->Add(b);
  // The list now holds b, a, b. Duplicates are allowed; IndexOf finds the first b, and Remove
  // takes out only that one and returns its index 0, leaving a, b. Index 2 is then one past the
  // end.
  list->Insert(0, b);
  EXPECT_EQ(list->IndexOf(b), 0);
  EXPECT_EQ(list->Remove(b), 0);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_TRUE(list->GetAs<IParamValues>(1) == Ref<IParamValues>(b));
  EXPECT_THROW(list->Get(2), EIndexOutOfBoundsException);
}

namespace {

// The variant number 5 is the one answer the test looks at. The other getters return empty values
// and the setters ignore their input.
class TFakeAssignEvent : public TInterfacedObject, public virtual IAssignParamsEvent {
 public:
  Ref<IInterface> Get_Source() override { return nullptr; }
  Ref<IInterface> Get_Receiver() override { return nullptr; }
  Ref<IInterface> Get_Object() override { return nullptr; }
  int Get_Variant() override { return 5; }
  void Set_Source(const Ref<IInterface>&) override {}
  void Set_Receiver(const Ref<IInterface>&) override {}
  void Set_Object(const Ref<IInterface>&) override {}
  void Set_Variant(int) override {}
  bool HasMap() override { return false; }
  std::vector<std::string> Get_Map() override { return {}; }
  void Set_Map(const std::string&) override {}
  std::string ReceiverName(const std::string& name) override { return name; }
};

class TVariantCatcher : public TAssignParamsController {
 public:
  QUILLON_CLASS(TVariantCatcher, TAssignParamsController)
  int seen = -1;

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override { seen = event->Get_Variant(); }
};

// Despite its name it changes no letter case. It appends a marker when a context is present, so
// the result shows whether both the text and the context reached Parse.
class TUpperParser : public TAbstractValueParserController {
 public:
  QUILLON_CLASS(TUpperParser, TAbstractValueParserController)
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override {
    value = Variant(text + (context ? "+контекст" : ""));
  }
};

// Two connections may carry the same name, and the tag tells them apart in the log. The log is
// borrowed, not owned, so it must outlive the connection.
class TFakeDelayed : public TInterfacedObject, public virtual IDelayedConnection {
 public:
  TFakeDelayed(std::string name, std::string tag, std::vector<std::string>* log)
      : name_(std::move(name)), tag_(std::move(tag)), log_(log) {}
  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  std::string GetPath() override { return ""; }
  void SetPath(const std::string&) override {}
  Ref<IControllerConnectionDef> GetDef() override { return nullptr; }
  void SetDef(const Ref<IControllerConnectionDef>&) override {}
  // Logs which of the three references are set, not which objects they are. With tag "1" and no
  // owner the entry reads "1 source container".
  void Connect(const Ref<IInterface>& source, const Ref<IInterface>& container,
               const Ref<IInterface>& owner) override {
    log_->push_back(tag_ + (source ? " source" : "") + (container ? " container" : "") +
                    (owner ? " owner" : ""));
  }
  int GetKind() override { return 1; }
  Ref<IInterface> GetContainer() override { return nullptr; }

 private:
  std::string name_, tag_;
  std::vector<std::string>* log_;
};

}  // namespace

TEST_F(FrameworkTest, AssignParamsControllerHandsTheEventToHandle) {
  auto controller = MakeRef<TVariantCatcher>();
  try {
    controller->Perform(MakeRef<TParamValues>());
    // Reached only if Perform accepted the empty parameters. The try block is used instead of
    // EXPECT_THROW so that the message, which names the concrete class, can be compared.
    FAIL();
  } catch (const EParamNotFoundException& e) {
    EXPECT_STREQ(e.what(), "TVariantCatcher: не задан обязательный параметр \"ОписаниеПередачи\"");
  }
  // A parameter that is present but holds a number fails differently from a missing one: as a bad
  // cast, not as a parameter that was not found.
  EXPECT_THROW(controller->Perform(TParamValues::Create({{"ОписаниеПередачи", 1}})), EInvalidCast);
  Ref<IAssignParamsEvent> event = MakeRef<TFakeAssignEvent>();
  controller->Perform(TParamValues::Create({{"ОписаниеПередачи", Variant(event)}}));
  EXPECT_EQ(controller->seen, 5);
}

TEST_F(FrameworkTest, ValueParserControllerReadsAndAnswers) {
  auto parser = MakeRef<TUpperParser>();
  Ref<IParamValues> params =
      TParamValues::Create({{"Значение", "текст"},
                            {"ИсходныйОбъект", Variant(Ref<IInterface>(MakeRef<TParamValues>()))}});
  // The answer is written into the same parameter object that brought the input, so the caller
  // keeps its reference and reads the result from there.
  parser->Perform(params);
  EXPECT_EQ(params->Get_AsString("Результат"), "текст+контекст");
  Variant v;
  // The base class can be created but has no parsing of its own, so a subclass must override
  // Parse.
  EXPECT_THROW(MakeRef<TAbstractValueParserController>()->Parse("x", nullptr, v), ENotImplemented);
}

TEST_F(FrameworkTest, DynamicObjectContainerConnectsByNameInOrderAndKeeps) {
  std::vector<std::string> log;
  auto container = MakeRef<TDynamicObjectContainer>();
  container->AddDelayedConnection(MakeRef<TFakeDelayed>("Деталь", "1", &log));
  container->AddDelayedConnection(MakeRef<TFakeDelayed>("Другая", "2", &log));
  container->AddDelayedConnection(MakeRef<TFakeDelayed>("деталь", "3", &log));
  Ref<IInterface> object = MakeRef<TParamValues>();
  // The name matches tags 1 and 3 regardless of case and skips "Другая". They connect in the order
  // they were added, and the missing third argument means no owner is logged.
  container->DynamicObjectCreated("ДЕТАЛЬ", object, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"1 source container", "3 source container"}));
  // Connections are not used up by the first object. A second object with that name connects both
  // again, which makes four entries, and all three connections are still held.
  container->DynamicObjectCreated("Деталь", object, object);
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "1 source container owner");
  EXPECT_EQ(container->DelayedConnectionCount(), 3);
}

TEST_F(FrameworkTest, ConditionConstructorIsANamedObject) {
  Ref<IAdvancedConditionConstructor> registered = Uconditions::RegisterConditionConstructor();
  Ref<IAdvancedConditionConstructor> found;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
      Uconditions::ConditionConstructorName, found));
  EXPECT_TRUE(found == registered);
  Ref<IAdvancedConditionConstructor> again;
  // Creating by class name returns the registered instance and not a new one, so both ways of
  // asking the factory lead to the same constructor.
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IAdvancedConditionConstructor>(
      "DocumentConditions.ConditionConstructor", again));
  EXPECT_TRUE(again == registered);  // shared
  EXPECT_EQ(again->ParseCondition("IsDeleted <> 1")->GetFilterText(), "IsDeleted <> 1");
}

TEST_F(FrameworkTest, DetailRefFieldInfoKeepsItsArguments) {
  auto info = MakeRef<TDetailRefFieldInfo>("HeaderRef", rfsConstant, "ID", true);
  EXPECT_EQ(info->GetDetailFieldName(), "HeaderRef");
  EXPECT_EQ(info->GetSource(), rfsConstant);
  EXPECT_EQ(info->GetValue(), "ID");
  EXPECT_TRUE(info->GetRestricting());
  EXPECT_EQ(info->ClassName(), "TDetailRefFieldInfo");
}
