// Evented objects and delegates.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/GlobalVars.h"
#include "platform/events/EventedObject.h"

namespace {

//! A listener that records its calls in a shared log and may answer or raise.
class TRecorder : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecorder, TBaseObject)
  TRecorder(std::string name = "", std::vector<std::string>* log = nullptr)
      : name_(std::move(name)), log_(log) {}
  void Perform(const Ref<IParamValues>& params) override {
    if (log_) log_->push_back(name_);
    seen = params.get();
    if (action) action(params);
  }
  std::function<void(const Ref<IParamValues>&)> action;
  IParamValues* seen = nullptr;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

//! A recorder that guards users: switching its event off leaves it running.
class TGuardRecorder : public TRecorder, public virtual IGuardController {
 public:
  QUILLON_CLASS(TGuardRecorder, TRecorder)
  using TRecorder::TRecorder;
};

//! An evented class with a fixed table of events.
class TFixedEvents : public TEventedObject {
 public:
  QUILLON_CLASS(TFixedEvents, TEventedObject)
  Ref<IList> EnumConnectionPoints() override {
    Ref<IList> list = TEventedObject::EnumConnectionPoints();
    for (const char* name : {"ПередЗаписью", "ПослеЗаписи"}) list->Add(ConnectionPointRecord(name));
    return list;
  }

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& name) override {
    if (name == "ПередЗаписью") return MakeRef<TDirectControllerDelegate>(name, 3);
    if (name == "ПослеЗаписи") return MakeRef<TControllerDelegate>(name, 1);
    throw EIllegalArgumentException(ClassName(), "Событие не поддерживается: " + name);
  }
};

class EventedObjectTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TEventedObject::SetCallerFactory(nullptr);
    Uglobalvars::FreeGlobalVars();
  }
  Ref<TRecorder> Listener(const std::string& name) { return MakeRef<TRecorder>(name, &log); }
  std::vector<std::string> log;
  Ref<TEventedObject> obj = MakeRef<TEventedObject>();
};

}  // namespace

TEST_F(EventedObjectTest, FireEventPerformsListenersInConnectionOrderWithTheFirersSet) {
  auto a = Listener("a"), b = Listener("b"), c = Listener("c");
  obj->ConnectController("Событие", a);
  obj->ConnectController("Событие", b);
  obj->ConnectController("Другое", Listener("x"));
  obj->ConnectController("событие", c);  // event names ignore case
  Ref<IParamValues> params = TParamValues::Create({{"A", 1}});
  obj->FireEvent("СОБЫТИЕ", params);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(a->seen, params.get());
  EXPECT_EQ(c->seen, params.get());
  EXPECT_TRUE(obj->HasHandlers("Событие"));
  EXPECT_EQ(obj->Get_Delegate("Событие")->Get_ListenerCount(), 3);
}

TEST_F(EventedObjectTest, ASwitchedOffEventStillRunsItsGuardsInTheirPlaces) {
  // Each way of switching an event off.
  struct Case {
    const char* what;
    std::function<void(TEventedObject&)> off;
    std::function<void(TEventedObject&)> on;
  } cases[] = {
      {"the object's switch", [](TEventedObject& o) { o.DisableEvents("Сохранение"); },
       [](TEventedObject& o) { o.EnableEvents("Сохранение"); }},
      {"the delegate's own switch",
       [](TEventedObject& o) { o.Get_Delegate("Сохранение")->Set_Disabled(true); },
       [](TEventedObject& o) { o.Get_Delegate("Сохранение")->Set_Disabled(false); }},
      {"switched off twice, on twice",
       [](TEventedObject& o) { o.DisableEvents("Сохранение,Сохранение"); },
       [](TEventedObject& o) { o.EnableEvents("Сохранение,Сохранение"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    Ref<TEventedObject> o = MakeRef<TEventedObject>();
    o->ConnectController("Сохранение", Listener("a"));
    o->ConnectController("Сохранение", Ref<IController>(MakeRef<TGuardRecorder>("права", &log)));
    o->ConnectController("Сохранение", Listener("b"));
    o->ConnectController("Сохранение", Ref<IController>(MakeRef<TGuardRecorder>("счета", &log)));
    c.off(*o);
    o->FireEvent("Сохранение", nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"права", "счета"}));
    c.on(*o);
    log.clear();
    o->FireEvent("Сохранение", nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "права", "b", "счета"})) << "the order kept";
  }

  // Without guards left, a switched-off event runs nobody; a guard removed no longer runs.
  log.clear();
  Ref<IController> guard(MakeRef<TGuardRecorder>("права", &log));
  obj->ConnectController("Сохранение", Listener("a"));
  obj->ConnectController("Сохранение", guard);
  obj->DisableEvents("Сохранение");
  obj->DisconnectController("Сохранение", guard);
  obj->FireEvent("Сохранение", nullptr);
  EXPECT_TRUE(log.empty());
}

TEST_F(EventedObjectTest, FiringAnEventNobodyConnectedDoesNothing) {
  obj->FireEvent("Никто", MakeRef<TParamValues>());
  EXPECT_FALSE(obj->Get_Delegate("Никто"));
  EXPECT_EQ(obj->Get_ConnectionPoints()->Size(), 0);
  EXPECT_FALSE(obj->HasHandlers("Никто"));
}

TEST_F(EventedObjectTest, DisabledEventsPerformNothingAndCountPerName) {
  obj->ConnectController("A", Listener("a"));
  obj->DisableEvents("A,B");
  obj->DisableEvents("A");
  obj->ConnectController("B", Listener("b"));  // created after the switch-off: still off
  obj->FireEvent("A", nullptr);
  obj->FireEvent("B", nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(obj->Get_Delegate("B")->Get_Disabled());

  obj->EnableEvents("A,B");  // A is still switched off once
  obj->FireEvent("A", nullptr);
  obj->FireEvent("B", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));
  obj->EnableEvents("A");
  obj->EnableEvents("A");  // more enables than disables change nothing
  obj->FireEvent("A", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));

  // A delegate switched off by itself does nothing either.
  obj->Get_Delegate("A")->Set_Disabled(true);
  obj->FireEvent("A", nullptr);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(EventedObjectTest, AnExceptionStopsTheRunAndReachesTheFirer) {
  auto b = Listener("b");
  b->action = [](const Ref<IParamValues>&) { throw EBaseException("сбой b"); };
  obj->ConnectController("E", Listener("a"));
  obj->ConnectController("E", b);
  obj->ConnectController("E", Listener("c"));
  EXPECT_THROW(obj->FireEvent("E", MakeRef<TParamValues>()), EBaseException);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventedObjectTest, DisconnectRemovesTheFirstIdenticalListener) {
  auto a = Listener("a"), b = Listener("b");
  obj->ConnectController("E", a);
  obj->ConnectController("E", b);
  obj->ConnectController("E", a);
  obj->DisconnectController("E", a);
  obj->FireEvent("E", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
  obj->DisconnectController("Нет", a);  // unknown event: nothing

  // A listener that disconnects itself while the event runs: the run goes on safely.
  log.clear();
  auto self = Listener("self");
  TRecorder* raw = self.get();
  self->action = [&](const Ref<IParamValues>&) {
    obj->DisconnectController("E", Ref<IController>(raw));
  };
  obj->ConnectController("E", self);
  self = nullptr;
  obj->FireEvent("E", nullptr);
  obj->FireEvent("E", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "self", "b", "a"}));
}

TEST_F(EventedObjectTest, FixedEventTablesDeclareTheirEvents) {
  auto fixed = MakeRef<TFixedEvents>();
  fixed->ConnectController("ПередЗаписью", Listener("a"));
  EXPECT_EQ(fixed->Get_Delegate("ПередЗаписью")->Get_Option(), 3);
  EXPECT_NE(dynamic_cast<TDirectControllerDelegate*>(fixed->Get_Delegate("ПередЗаписью").get()),
            nullptr);
  try {
    fixed->ConnectController("Чужое", Listener("b"));
    FAIL();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "Событие не поддерживается: Чужое");
  }
  Ref<IList> points = fixed->EnumConnectionPoints();
  ASSERT_EQ(points->Size(), 2);
  EXPECT_EQ(Supports<IParamValues>(points->Get(1))->Get_AsString("Name"), "ПослеЗаписи");
  EXPECT_EQ(obj->EnumConnectionPoints()->Size(), 0);
}

TEST_F(EventedObjectTest, BoolResultDelegateFoldsAnswersByAnd) {
  // Each row: what the firer put there, what each listener answers (nullopt: nothing), the
  // answer expected afterwards (nullopt: absent).
  struct Case {
    std::optional<bool> preset;
    std::vector<std::optional<bool>> answers;
    std::optional<bool> expected;
    std::optional<bool> defaultAnswer = std::nullopt;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {true, true}, true},
      {std::nullopt, {true, false}, false},
      {std::nullopt, {false, true}, false},
      {std::nullopt, {std::nullopt, std::nullopt}, std::nullopt},
      {std::nullopt, {std::nullopt, true}, true},
      {true, {std::nullopt, std::nullopt}, true},
      {false, {true, true}, false},
      {true, {true, false, true}, false},
      {true, {std::nullopt, false}, false},
      // A default answer is the start when the firer put nothing.
      {std::nullopt, {std::nullopt}, true, true},
      {std::nullopt, {true}, false, false},
      {true, {std::nullopt}, true, false},
  };
  for (size_t row = 0; row < cases.size(); ++row) {
    SCOPED_TRACE(row);
    const Case& c = cases[row];
    auto delegate =
        MakeRef<TBoolResultControllerDelegate>("МожноВыполнять", 3, c.defaultAnswer, "Разрешено");
    int ran = 0;
    for (const auto& answer : c.answers) {
      auto listener = MakeRef<TRecorder>();
      listener->action = [answer, &ran](const Ref<IParamValues>& p) {
        ++ran;
        if (answer) p->Set_Value("Разрешено", Variant(*answer));
      };
      delegate->AddListener(listener);
    }
    Ref<IParamValues> params = MakeRef<TParamValues>();
    if (c.preset) params->Set_Value("Разрешено", Variant(*c.preset));
    delegate->Perform(params);
    EXPECT_EQ(ran, static_cast<int>(c.answers.size()));  // no short cut
    if (c.expected) {
      ASSERT_TRUE(params->Exists("Разрешено"));
      EXPECT_EQ(params->Get_AsBoolean("Разрешено"), *c.expected);
    } else {
      EXPECT_FALSE(params->Exists("Разрешено"));
    }
  }
}

TEST_F(EventedObjectTest, DelegatesPerformedWithoutASetGiveTheirListenersOne) {
  auto delegate = MakeRef<TBoolResultControllerDelegate>("E", 1, "Р");
  auto listener = Listener("a");
  listener->action = [](const Ref<IParamValues>& p) { p->Set_Value("Р", true); };
  delegate->AddListener(listener);
  delegate->Perform(nullptr);
  EXPECT_NE(listener->seen, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

TEST_F(EventedObjectTest, AllErrorsDelegateRunsEveryListenerAndJoinsTheMessages) {
  auto delegate =
      MakeRef<TBoolResultAllErrorsControllerDelegate>("E", 1, std::nullopt, "МожноВыполнять");
  auto first = Listener("1"), second = Listener("2"), third = Listener("3");
  first->action = [](const Ref<IParamValues>&) { throw EBaseException("первая ошибка"); };
  second->action = [](const Ref<IParamValues>& p) { p->Set_Value("МожноВыполнять", false); };
  third->action = [](const Ref<IParamValues>&) { throw EBaseException("третья ошибка"); };
  for (auto& l : {first, second, third}) delegate->AddListener(l);
  Ref<IParamValues> params = MakeRef<TParamValues>();
  try {
    delegate->Perform(params);
    FAIL() << "no exception";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "первая ошибка\nтретья ошибка");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(params->Exists("МожноВыполнять"));
  EXPECT_FALSE(params->Get_AsBoolean("МожноВыполнять"));
}

TEST_F(EventedObjectTest, MergeListsDelegateAppendsEveryListenersList) {
  auto delegate = MakeRef<TMergeListsControllerDelegate>("СписокБлокировок", 1);
  auto item = [](int n) {
    return Ref<IInterface>(static_cast<IParamValues*>(TParamValues::Create({{"N", n}}).get()));
  };
  for (int start : {1, 3}) {
    auto listener = MakeRef<TRecorder>();
    listener->action = [start, item](const Ref<IParamValues>& p) {
      EXPECT_TRUE(p->Get_Value("СписокБлокировок").IsNull());  // cleared before each
      auto list = MakeRef<TArrayList>();
      list->Add(item(start));
      list->Add(item(start + 1));
      p->Set_AsItf("СписокБлокировок", Ref<IInterface>(static_cast<IList*>(list.get())));
    };
    delegate->AddListener(listener);
  }
  delegate->AddListener(MakeRef<TRecorder>());  // answers nothing
  Ref<IParamValues> params = MakeRef<TParamValues>();
  delegate->Perform(params);
  Ref<IList> merged = params->Get_AsItf<IList>("СписокБлокировок");
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->Size(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Supports<IParamValues>(merged->Get(i))->Get_AsInteger("N"), i + 1);
}

TEST_F(EventedObjectTest, CopyingConnectionsKeepsTheirOrderPerEvent) {
  auto a = Listener("a"), b = Listener("b"), c = Listener("c");
  obj->ConnectController("Первое", a);
  obj->ConnectController("Второе", c);
  obj->ConnectController("Первое", b);
  auto copy = MakeRef<TFixedEvents>();
  auto prototype = MakeRef<TFixedEvents>();
  prototype->ConnectController("ПослеЗаписи", b);
  prototype->ConnectController("ПередЗаписью", a);
  prototype->ConnectController("ПослеЗаписи", c);
  copy->CopyConnectionsFrom(prototype);
  copy->FireEvent("ПослеЗаписи", nullptr);
  copy->FireEvent("ПередЗаписью", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
  // The copy's delegates are its own, made by its own table.
  EXPECT_NE(copy->Get_Delegate("ПослеЗаписи").get(), prototype->Get_Delegate("ПослеЗаписи").get());
  EXPECT_EQ(copy->Get_Delegate("ПередЗаписью")->Get_Option(), 3);

  log.clear();
  auto plain = MakeRef<TEventedObject>();
  plain->CopyConnectionsFrom(obj);
  plain->FireEvent("Первое", nullptr);
  plain->FireEvent("Второе", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

  // An object copying its own connections keeps them as they are (no endless walk of a list
  // that grows with every copied listener).
  log.clear();
  plain->CopyConnectionsFrom(Ref<IConnectionPoints>(plain));
  EXPECT_EQ(plain->Get_Delegate("Первое")->Get_ListenerCount(), 2);
  EXPECT_EQ(plain->Get_Delegate("Второе")->Get_ListenerCount(), 1);
  plain->FireEvent("Первое", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventedObjectTest, DelegatesKeepTheirEventNamesAsSpeltWhereverTheyAreMade) {
  // Names are kept as given: letter case included, beyond the text they were made from.
  std::vector<Ref<TControllerDelegate>> made;
  for (std::string name : {"ПослеОткрытия", "послеоткрытия", "ПослеОткрытия", "", "A"})
    made.push_back(MakeRef<TControllerDelegate>(std::string(name)));
  EXPECT_EQ(made[0]->Get_EventName(), "ПослеОткрытия");
  EXPECT_EQ(made[1]->Get_EventName(), "послеоткрытия");
  EXPECT_EQ(made[2]->Get_EventName(), "ПослеОткрытия");
  EXPECT_EQ(made[3]->Get_EventName(), "");
  EXPECT_EQ(made[4]->Get_EventName(), "A");

  // Objects are made on several threads (the host's workers): delegates of the same and of new
  // names made at once all keep theirs.
  constexpr int kThreads = 4, kNames = 200;
  std::latch start(kThreads);
  std::vector<std::vector<Ref<TControllerDelegate>>> byThread(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kNames; ++i)
        byThread[t].push_back(MakeRef<TControllerDelegate>("Событие потока " + std::to_string(i)));
    });
  for (std::thread& thread : threads) thread.join();
  for (const auto& delegates : byThread)
    for (int i = 0; i < kNames; ++i)
      EXPECT_EQ(delegates[i]->Get_EventName(), "Событие потока " + std::to_string(i));
}

TEST_F(EventedObjectTest, CopiedConnectionsJoinTheObjectsOwnEventsAndItsSwitchedOffOnes) {
  obj->ConnectController("Первое", Listener("a"));
  obj->ConnectController("Второе", Listener("c"));
  obj->ConnectController("Первое", Listener("b"));
  // An object with an event of its own, spelt in another letter case, and a new one; each has
  // "Второе" switched off before the copy.
  auto joined = MakeRef<TEventedObject>();
  joined->ConnectController("первое", Listener("x"));
  auto fresh = MakeRef<TEventedObject>();
  const struct {
    Ref<TEventedObject> Copy;
    std::vector<std::string> First;
  } cases[] = {{joined, {"x", "a", "b"}}, {fresh, {"a", "b"}}};
  for (const auto& c : cases) {
    c.Copy->DisableEvents("Второе");
    c.Copy->CopyConnectionsFrom(obj);
    EXPECT_EQ(c.Copy->Get_ConnectionPoints()->Size(), 2);
    log.clear();
    c.Copy->FireEvent("Первое", nullptr);
    c.Copy->FireEvent("Второе", nullptr);
    EXPECT_EQ(log, c.First);
    c.Copy->EnableEvents("Второе");
    log.clear();
    c.Copy->FireEvent("Второе", nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"c"}));
  }
}

TEST_F(EventedObjectTest, AspectsLiveUntilRemovedOrFinalized) {
  auto aspect = MakeRef<TEventedObject>();
  WeakRef<TEventedObject> watch(aspect);
  obj->AddAspect(aspect);
  obj->AddAspect(MakeRef<TEventedObject>());
  aspect = nullptr;
  EXPECT_FALSE(watch.Expired());
  obj->RemoveAspect(Ref<IObject>(watch.Lock()));
  EXPECT_TRUE(watch.Expired());
  EXPECT_EQ(obj->Aspects().size(), 1u);

  obj->ConnectController("E", Listener("a"));
  obj->Finalize();
  EXPECT_TRUE(obj->Aspects().empty());
  EXPECT_EQ(obj->Get_ConnectionPoints()->Size(), 0);
}

TEST_F(EventedObjectTest, SecondConnectFormNeedsTheInstalledCallerFactory) {
  auto a = Listener("a");
  EXPECT_THROW(obj->ConnectController1("E", a, "X<Параметры:Y", nullptr, nullptr), ENotImplemented);
  std::string seenMapping;
  TEventedObject::SetCallerFactory([&](const Ref<IInterface>&, const std::string& mapping,
                                       const Ref<IController>& controller,
                                       const Ref<IControllerConnectionDef>&) {
    seenMapping = mapping;
    return controller;  // a pass-through caller is enough to see the wiring
  });
  Ref<IController> caller = obj->ConnectController1("E", a, "X<Параметры:Y", nullptr, nullptr);
  EXPECT_EQ(seenMapping, "X<Параметры:Y");
  obj->FireEvent("E", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

namespace {
//! Makes boolean-result delegates for the event named in "ИмяСобытия".
class TBoolDelegateFactory : public TAbstractObjectFactory {
 public:
  QUILLON_CLASS(TBoolDelegateFactory, TAbstractObjectFactory)
  Ref<IInterface> CreateObject(const std::string&, const Ref<IParamValues>& params) override {
    return Ref<IInterface>(static_cast<IControllerDelegate*>(
        MakeRef<TBoolResultControllerDelegate>(params->Get_AsString("ИмяСобытия"), 1, "Р").get()));
  }
};
}  // namespace

TEST_F(EventedObjectTest, AddDelegateForEventReplacesTheDelegateAndKeepsItsListeners) {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterClass(
      "Тест.БулевДелегат", Ref<IObjectFactory>(MakeRef<TBoolDelegateFactory>()));
  auto yes = Listener("yes"), no = Listener("no");
  yes->action = [](const Ref<IParamValues>& p) { p->Set_Value("Р", true); };
  no->action = [](const Ref<IParamValues>& p) { p->Set_Value("Р", false); };
  obj->ConnectController("Проверка", no);
  obj->ConnectController("Проверка", yes);
  // Fired before with the plain delegate: the last answer stands.
  Ref<IParamValues> before = MakeRef<TParamValues>();
  obj->FireEvent("Проверка", before);
  EXPECT_TRUE(before->Get_AsBoolean("Р"));
  log.clear();
  obj->AddDelegateForEvent("Проверка", "Тест.БулевДелегат");
  Ref<IControllerDelegate> delegate = obj->Get_Delegate("Проверка");
  EXPECT_EQ(delegate->Get_EventName(), "Проверка");
  EXPECT_EQ(delegate->Get_ListenerCount(), 2);
  Ref<IParamValues> params = MakeRef<TParamValues>();
  obj->FireEvent("Проверка", params);
  EXPECT_EQ(log, (std::vector<std::string>{"no", "yes"}));
  EXPECT_FALSE(params->Get_AsBoolean("Р"));  // the folding kind is in use: false AND true
  EXPECT_THROW(obj->AddDelegateForEvent("Проверка", "Нет.Такого"), EClassNotSupported);
  // A delegate taken out of the table runs no more, however recently it was fired.
  log.clear();
  obj->Get_ConnectionPoints()->Remove("ПРОВЕРКА");
  obj->FireEvent("Проверка", Ref<IParamValues>(MakeRef<TParamValues>()));
  EXPECT_TRUE(log.empty());
}

TEST_F(EventedObjectTest, ADelegateSlotFollowsEveryChangeOfTheDelegateTable) {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterClass(
      "Тест.БулевДелегат", Ref<IObjectFactory>(MakeRef<TBoolDelegateFactory>()));
  TEventedObject::TDelegateSlot slot;
  EXPECT_FALSE(obj->HasHandlers("Проверка", slot));
  auto listener = Listener("a");
  obj->ConnectController("Проверка", listener);  // the delegate is made: the table changes
  EXPECT_TRUE(obj->HasHandlers("Проверка", slot));
  obj->DisconnectController("Проверка", listener);  // the same delegate, without listeners
  EXPECT_FALSE(obj->HasHandlers("Проверка", slot));
  obj->ConnectController("проверка", listener);
  obj->AddDelegateForEvent("Проверка", "Тест.БулевДелегат");
  EXPECT_EQ(obj->SlotDelegate("Проверка", slot).get(), obj->Get_Delegate("Проверка").get());
  EXPECT_TRUE(obj->HasHandlers("Проверка", slot));
  log.clear();
  obj->FireEvent("Проверка", nullptr, slot);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  // Firing by name keeps the slot of the event fired last: one that found no delegate finds the
  // delegate made after it, and a delegate taken out of the table runs no more.
  obj->FireEvent("Другое", nullptr);
  obj->ConnectController("Другое", Listener("b"));
  obj->FireEvent("Другое", nullptr);
  obj->Get_ConnectionPoints()->Remove("Проверка");
  obj->FireEvent("Проверка", nullptr, slot);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  obj->Finalize();  // the table is emptied
  EXPECT_FALSE(obj->HasHandlers("Проверка", slot));
  EXPECT_FALSE(slot.Delegate);
}

// Slots of a fixed set share one generation: a change of the table makes every slot look again,
// each when it is asked, and a slot answers its own event, not the one looked up last.
TEST_F(EventedObjectTest, SlotsOfAFixedSetFollowTheDelegateTableEachForItsEvent) {
  TEventedObject::TDelegateSlots<2> slots;
  EXPECT_FALSE(obj->SlotDelegate("Проверка", slots, 0));
  EXPECT_FALSE(obj->SlotDelegate("Другое", slots, 1));
  obj->ConnectController("Другое", Listener("b"));
  EXPECT_FALSE(obj->SlotDelegate("Проверка", slots, 0));
  EXPECT_EQ(obj->SlotDelegate("Другое", slots, 1).get(), obj->Get_Delegate("Другое").get());
  obj->ConnectController("Проверка", Listener("a"));
  EXPECT_EQ(obj->SlotDelegate("Проверка", slots, 0).get(), obj->Get_Delegate("Проверка").get());
  EXPECT_NE(obj->SlotDelegate("Проверка", slots, 0).get(),
            obj->SlotDelegate("Другое", slots, 1).get());
  obj->Get_ConnectionPoints()->Remove("Другое");
  EXPECT_FALSE(obj->SlotDelegate("Другое", slots, 1));
  EXPECT_TRUE(obj->SlotDelegate("Проверка", slots, 0));
}

// A run performs the listeners as they stood when it began: a listener removed by an earlier one
// still performs in this run (and is kept alive until the run ends), one connected during the run
// performs from the next run on, and a run inside the run sees the removal at once.
TEST_F(EventedObjectTest, ListenersChangedWhileTheEventRunsCountFromTheNextRun) {
  auto a = Listener("a"), b = Listener("b"), c = Listener("c"), d = Listener("d");
  WeakRef<TRecorder> removed(c);
  IController* removedRaw = c.get();
  int run = 1;
  a->action = [&](const Ref<IParamValues>&) {
    if (run != 1) return;
    obj->DisconnectController("E", Ref<IController>(removedRaw));
    obj->ConnectController("E", d);
    // The count and the listeners by index are those of the list after the change.
    Ref<IControllerDelegate> delegate = obj->Get_Delegate("E");
    ASSERT_EQ(delegate->Get_ListenerCount(), 3);
    EXPECT_EQ(delegate->Get_Listener(2).get(), static_cast<IController*>(d.get()));
  };
  b->action = [&](const Ref<IParamValues>&) {
    if (run != 1) return;
    run = 2;
    obj->FireEvent("E", nullptr);  // a run inside the run
  };
  for (const auto& listener : {a, b, c}) obj->ConnectController("E", listener);
  c = nullptr;  // the delegate holds the only reference now
  obj->FireEvent("E", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a", "b", "d", "c"}));
  EXPECT_TRUE(removed.Expired());  // released once the run ended
  log.clear();
  run = 3;
  obj->FireEvent("E", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));

  // A listener finalizing its delegate: the run ends with the listeners it began with, and the
  // delegate has none afterwards.
  log.clear();
  a->action = [&](const Ref<IParamValues>&) {
    Supports<IObject>(obj->Get_Delegate("E"))->Finalize();
  };
  obj->FireEvent("E", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(obj->Get_Delegate("E")->Get_ListenerCount(), 0);
  log.clear();
  obj->FireEvent("E", nullptr);
  EXPECT_TRUE(log.empty());
}

// A listener may take the event away from its firer, replace the event's delegate, finalize the
// firer or drop the last reference to it: the run ends with the listeners it began with, nothing
// is freed while it runs, and the next firing runs what the firer has then.
TEST_F(EventedObjectTest, ListenersThatDisconnectTheEventOrEndTheFirerLetTheRunEnd) {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterClass(
      "Тест.БулевДелегат", Ref<IObjectFactory>(MakeRef<TBoolDelegateFactory>()));
  struct TCase {
    const char* Name;
    std::function<void(Ref<TEventedObject>&)> Action;
    std::vector<std::string> NextRun;  // the log of the next firing
  };
  const std::vector<TCase> cases = {
      {"the delegate taken out of the table",
       [](Ref<TEventedObject>& firer) { firer->Get_ConnectionPoints()->Remove("E"); },
       {}},
      {"the delegate replaced",
       [](Ref<TEventedObject>& firer) { firer->AddDelegateForEvent("E", "Тест.БулевДелегат"); },
       {"first", "second"}},
      {"the firer finalized", [](Ref<TEventedObject>& firer) { firer->Finalize(); }, {}},
      {"the last reference to the firer dropped",
       [](Ref<TEventedObject>& firer) { firer = nullptr; },
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    log.clear();
    Ref<TEventedObject> firer = MakeRef<TEventedObject>();
    WeakRef<TEventedObject> watch(firer);
    auto first = Listener("first"), second = Listener("second");
    WeakRef<TRecorder> watchSecond(second);
    bool acted = false;
    first->action = [&](const Ref<IParamValues>&) {
      if (!acted) c.Action(firer);
      acted = true;
    };
    firer->ConnectController("E", first);
    firer->ConnectController("E", second);
    second = nullptr;
    TEventedObject* raw = firer.get();
    raw->FireEvent("E", nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    if (!firer) {
      EXPECT_TRUE(watch.Expired());
      EXPECT_TRUE(watchSecond.Expired());
      continue;
    }
    log.clear();
    firer->FireEvent("E", nullptr);
    EXPECT_EQ(log, c.NextRun);
  }
}
