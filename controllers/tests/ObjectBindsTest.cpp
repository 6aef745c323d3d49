// Binds without stored definitions: context conditions, the owner event, the cache and child
// binds reached by property, and the accessor over child binds.
#include "controllers/ObjectBinds.h"

#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "controllers/StdControllerCaller.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"

using namespace Uobjectbinds;

namespace {

class ObjectBindsUnitTest : public testing::Test {
 protected:
  // Runs after each test, even one stopped by a failed ASSERT, so global state set up through
  // Uglobalvars does not carry over into the next test.
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

TEST_F(ObjectBindsUnitTest, ContextConditionsCompareSystemPropertiesExactly) {
  Uglobalvars::SystemProperties()->Set("ТипСистемы", "УРМ");
  Uglobalvars::SystemProperties()->Set("Регион", "77");
  // Parts are joined by "and". In "ТипСистемы=УРМ;Регион=78" the first part holds, but Регион is
  // "77", so the whole text fails. Spaces around a part are ignored.
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {
      {"", true},
      {"ТипСистемы=УРМ", true},
      {"ТипСистемы=урм", false},  // letter case counts
      {" ТипСистемы=УРМ ; Регион=77", true},
      {"ТипСистемы=УРМ;Регион=78", false},
      {"ТипСистемы", false},        // a part without "=" fails the whole text
      {"ТипСистемы=УРМ;", false},   // so does an empty trailing part
      {"Неизвестное=", true},       // an unset property reads as ""
      {"ТипСистемы=УРМ=1", false},  // the value is the rest after the first "="
  };
  for (const Case& c : cases) EXPECT_EQ(CheckContextCondition(c.text), c.holds) << c.text;
}

TEST_F(ObjectBindsUnitTest, TheOwnerEventAnswersTheObjectNamedObject) {
  // The constructor takes the object names of the bind, so "Объект" has a slot that Set_Obj can
  // fill without any definition.
  Ref<TStdObjectsBind> bind = MakeRef<TStdObjectsBind>(std::vector<std::string>{"Объект", "Б"});
  Ref<IObject> slot = MakeRef<TBaseObject>();
  bind->Set_Obj("Объект", slot);
  const Variant self = Variant(Ref<IInterface>(Ref<IObjectsBind>(bind)));
  // Without a handler the slot answers.
  EXPECT_EQ(bind->Get_Obj("Объект").get(), slot.get());
  // The slot is converted to IInterface so that both sides are pointers of the same type and the
  // check is one of identity.
  EXPECT_EQ(Uobjectpath::GetValueByPath(self, "Объект").AsInterface().get(),
            Ref<IInterface>(slot).get());
  // Enumerates afresh on each call, so the lists before and after the handler is connected can be
  // compared.
  auto names = [&] {
    std::vector<std::string> found;
    Ref<IList> props = bind->EnumProps();
    for (int i = 0; i < props->Size(); ++i)
      found.push_back(Supports<IParamValues>(props->Get(i))->Get_AsString("Name"));
    return found;
  };
  // The slot is already filled here, yet "Объект" is not listed as a property: a filled slot alone
  // does not add it.
  EXPECT_EQ(names(), (std::vector<std::string>{"Кэш", "Элемент"}));

  Ref<IObject> owner = MakeRef<TEventedObject>();
  // The handler answers by writing the parameter "Объект", and that answer wins over the slot set
  // earlier. It captures owner by reference, so it must not run once the locals of this test are
  // gone.
  bind->ConnectController(kOwnerEvent,
                          MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
                            p->Set_Value("Объект", Variant(Ref<IInterface>(owner)));
                          }));
  EXPECT_EQ(bind->Get_Obj("Объект").get(), owner.get());
  // Object names are matched without regard to letter case, unlike the values in context
  // conditions.
  EXPECT_EQ(bind->Get_Obj("объект").get(), owner.get());
  EXPECT_EQ(Uobjectpath::GetValueByPath(self, "Объект").AsInterface().get(),
            Ref<IInterface>(owner).get());
  EXPECT_EQ(names(), (std::vector<std::string>{"Кэш", "Элемент", "Объект"}));
  bool declared = false;
  Ref<IList> points = bind->EnumConnectionPoints();
  for (int i = 0; i < points->Size(); ++i)
    declared =
        declared || Supports<IParamValues>(points->Get(i))->Get_AsString("Name") == kOwnerEvent;
  EXPECT_TRUE(declared);
  bind->Finalize();
}

TEST_F(ObjectBindsUnitTest, ABindWithoutChildrenAnswersNullForEveryChildName) {
  Ref<TStdObjectsBind> bind = MakeRef<TStdObjectsBind>(std::vector<std::string>{"А"});
  const Variant self = Variant(Ref<IInterface>(Ref<IObjectsBind>(bind)));
  // With no children the direct read gives an Empty variant, while the path read below gives Null.
  // The two states need different checks.
  EXPECT_TRUE(bind->Get_PropValue("Item").IsEmpty());
  EXPECT_TRUE(Uobjectpath::GetValueByPath(self, "Элемент").IsNull());
  // Going further down from the missing accessor stays Null instead of failing. Even the count is
  // Null here, not 0, whereas GetChildBinds still returns a list, an empty one.
  for (const char* path : {"Элемент.Количество", "Элемент.Count", "Элемент[0]", "Элемент.Любое"})
    EXPECT_TRUE(Uobjectpath::GetValueByPath(self, path).IsNull()) << path;
  EXPECT_EQ(bind->GetChildBinds()->Size(), 0);
  // The accessor accepts a null list and still reports its one fixed property name.
  Ref<IList> names = TChildObjectsBindAccessor(nullptr).GetPropNames();
  ASSERT_EQ(names->Size(), 1);
  EXPECT_EQ(Supports<IParamValues>(names->Get(0))->Get_AsString("Name"), "Количество");
  bind->Finalize();
}

TEST_F(ObjectBindsUnitTest, TheCacheIsMadeOnceAndClearedWhenObjectsAreDisconnected) {
  Ref<TStdObjectsBind> bind = MakeRef<TStdObjectsBind>(std::vector<std::string>{"А"});
  const Variant self = Variant(Ref<IInterface>(Ref<IObjectsBind>(bind)));
  // Nothing prepares the cache beforehand; this first write through the path is enough to bring it
  // into being.
  Uobjectpath::SetValueByPath(self, "Кэш.x", Variant("значение"));
  EXPECT_EQ(Uobjectpath::GetValueByPath(self, "Кэш.x").AsString(), "значение");
  EXPECT_EQ(Uobjectpath::GetValueByPath(self, "Cache").AsInterface().get(),
            Uobjectpath::GetValueByPath(self, "Кэш").AsInterface().get());
  // Disconnecting "А" empties the cache although "x" was never tied to that object. An unset name
  // then reads as Null.
  bind->DisconnectObjects("А");
  EXPECT_TRUE(Uobjectpath::GetValueByPath(self, "Кэш.x").IsNull());
  bind->Finalize();
}

// Child binds over definitions held in memory.
class TMemoryBindDef : public TBaseObject, public virtual IObjectsBindDef {
 public:
  explicit TMemoryBindDef(std::string name) : name_(std::move(name)) {}
  std::string Name() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  Ref<IObjectsBindTypeDef> Get_BindType() override { return nullptr; }
  void Set_BindType(const Ref<IObjectsBindTypeDef>&) override {}
  Ref<IList> ControllerConnections() override { return connections_; }
  Ref<IList> ChildBinds() override { return children_; }
  // The getters hand out these same lists, so tests fill them directly, before the definition goes
  // to TStdObjectsBind::Create.
  Ref<IList> children_ = MakeRef<TArrayList>();
  Ref<IList> connections_ = MakeRef<TArrayList>();

 private:
  std::string name_;
};

class TMemoryChildDef : public TBaseObject, public virtual IChildObjectsBindDef {
 public:
  // Here path is the prefix used on the parent's side and object is the name that replaces it on
  // the child's side.
  TMemoryChildDef(Ref<IObjectsBindDef> bind, std::string object, std::string path)
      : bind_(std::move(bind)) {
    paths_->Add(
        Ref<IInterface>(Ref<IChildObjectPathDef>(MakeRef<TChildObjectPathDefImpl>(object, path))));
  }
  Ref<IObjectsBindDef> Get_ChildBind() override { return bind_; }
  void Set_ChildBind(const Ref<IObjectsBindDef>&) override {}
  // All children rank equally, so the test below expects them in the order they were added.
  int Priority() override { return 0; }
  Ref<IList> Paths() override { return paths_; }

 private:
  Ref<IObjectsBindDef> bind_;
  Ref<IList> paths_ = MakeRef<TArrayList>();
};

TEST_F(ObjectBindsUnitTest, ChildBindsAreReachedByCountIndexAndName) {
  auto parent = MakeRef<TMemoryBindDef>("Родитель");
  for (const char* name : {"Первый", "Второй"})
    parent->children_->Add(Ref<IInterface>(Ref<IChildObjectsBindDef>(MakeRef<TMemoryChildDef>(
        Ref<IObjectsBindDef>(MakeRef<TMemoryBindDef>(name)), "Источник", "Объект"))));
  Ref<TStdObjectsBind> bind = TStdObjectsBind::Create(Ref<IObjectsBindDef>(parent));
  EXPECT_EQ(bind->GetInternalObjectName(), "Родитель");
  TChildObjectsBindAccessor accessor(Supports<IList>(bind->Get_PropValue("Item").AsInterface()));
  // With two children the valid indexes are 0 and 1. "99999999999" does not fit a 32-bit int (at
  // most 2147483647) and must give Null like "2" does. Text that is not an index is looked up as a
  // child name, ignoring case.
  struct Case {
    const char* name;
    int child;  // -1: Null
  } cases[] = {{"0", 0},      {"1", 1},       {"2", -1}, {"99999999999", -1},
               {"второй", 1}, {"Третий", -1}, {"-1", -1}};
  Ref<IList> children = bind->GetChildBinds();
  // An ASSERT, because the code below takes elements 0 and 1 without checking again.
  ASSERT_EQ(children->Size(), 2);
  EXPECT_EQ(accessor.GetValue("count").AsInteger(), 2);
  EXPECT_EQ(accessor.GetValue("КОЛИЧЕСТВО").AsInteger(), 2);
  for (const Case& c : cases) {
    const Variant value = accessor.GetValue(c.name);
    if (c.child < 0) {
      EXPECT_TRUE(value.IsNull()) << c.name;
      // Skips the comparison below, which would otherwise ask the list for element -1.
      continue;
    }
    EXPECT_EQ(
        value.AsInterface().get(),
        Ref<IInterface>(Supports<IChildObjectsBind>(children->Get(c.child))->ObjectsBind()).get())
        << c.name;
  }
  // The child's names follow the parent's: a path prefix is translated, others do not concern it.
  auto* child = dynamic_cast<TChildObjectsBind*>(children->Get(0).get());
  std::string translated;
  // "объект" matches the path "Объект" ignoring case and is replaced by "Источник"; the rest,
  // ".Период", is kept.
  EXPECT_TRUE(child->TranslateChildObjectName("объект.Период", translated));
  EXPECT_EQ(translated, "Источник.Период");
  // "Объект" occurs here too, but not as the first part, so the name is refused.
  EXPECT_FALSE(child->TranslateChildObjectName("Другой.Объект", translated));
  bind->Finalize();
}

TEST_F(ObjectBindsUnitTest, CallersReachTheirContainerThroughAWeakStandIn) {
  Ref<IObject> object = MakeRef<TBaseObject>();
  // The caller is given a TWeakContainer around the object, not the object itself, so it can find
  // its container without owning it.
  auto caller = MakeRef<TStdControllerCaller>(
      Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(Ref<IInterface>(object)))), "",
      nullptr);
  Variant value;
  ASSERT_TRUE(caller->GetValueFromSource(nullptr, "Контейнер", value, ""));
  EXPECT_EQ(value.AsInterface().get(), Ref<IInterface>(object).get()) << "the object itself";
  EXPECT_EQ(caller->GetContainer().get(), Ref<IInterface>(object).get());
  // value still holds a strong reference from the lookup above. Unless it is cleared first,
  // dropping object would not release the container and the next check would fail.
  value = Variant();
  object = nullptr;
  EXPECT_FALSE(caller->GetContainer()) << "the stand-in did not keep it";
  // Once the container is gone the name is reported as not found.
  EXPECT_FALSE(caller->GetValueFromSource(nullptr, "Контейнер", value, ""));
}

TEST_F(ObjectBindsUnitTest, ABindsOwnHandlersDoNotKeepItAlive) {
  int heard = 0;
  // The connection definition below refers to the handler by this name alone, so it is registered
  // before the bind is created.
  Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
      "Тест.Связь.Слушатель", Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(
                                  [&](const Ref<IParamValues>&) { ++heard; }))));
  auto def = MakeRef<TMemoryBindDef>("Связь");
  // The blank path attaches the handler to the bind's own event, which is why FireEvent on the
  // bind reaches it.
  def->connections_->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(
      MakeRef<TControllerConnectionDefImpl>(" ", "Событие", "Тест.Связь.Слушатель"))));
  Ref<TStdObjectsBind> bind = TStdObjectsBind::Create(Ref<IObjectsBindDef>(def));
  EXPECT_EQ(bind->Connections()->Size(), 0) << "a blank path is not listed";
  bind->FireEvent("Событие", MakeRef<TParamValues>());
  EXPECT_EQ(heard, 1);
  WeakRef<IObjectsBind> watch = Ref<IObjectsBind>(bind);
  // Finalize is left out on purpose here: if the connected handler held a strong reference back to
  // the bind, the two would form a cycle and Lock would still succeed.
  bind = nullptr;
  EXPECT_FALSE(watch.Lock()) << "released with its last reference";
}

}  // namespace
