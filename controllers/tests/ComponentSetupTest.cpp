// Property value strings and property settings applied to objects by path.
#include "controllers/ComponentSetup.h"

#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/ControllerCaller.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/EventedObject.h"

namespace {

// Tests here register controllers, object factories and system properties in registries shared by
// the whole process, so TearDown frees them; otherwise a name registered by one test would still
// resolve in the next.
class ComponentSetupTest : public testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

// Two nested containers, so that the path "a.b" needs two lookups: "a" gives the inner container,
// and "b" inside it gives the text.
Ref<IParamValues> Container() {
  Ref<IParamValues> inner = TParamValues::Create({{"b", Variant("значение b")}});
  return TParamValues::Create({{"a", Variant(Ref<IInterface>(inner))}});
}

// Outer blanks are trimmed before the string is judged, so " >Контейнер:a.b " is still a
// reference, while text without a leading ">" stands for itself even if it ends with a colon.
TEST_F(ComponentSetupTest, ValueStringsGiveTextOrTheValueTheyName) {
  struct Case {
    const char* text;
    Variant value;
  } cases[] = {
      {"", Variant("")},
      {"   ", Variant("")},
      {"  текст  ", Variant("текст")},
      {"Фабрика:", Variant("Фабрика:")},  // without ">" it is literal text
      {">Контейнер:a.b", Variant("значение b")},
      {" >Контейнер:a.b ", Variant("значение b")},
      {">Контейнер:нет", Variant()},  // nothing there: no value
  };
  auto parser = MakeRef<TPropValueParser>();
  for (const Case& c : cases) {
    Variant value;
    parser->Parse(c.text, Ref<IInterface>(Container()), value);
    if (c.value.IsClear()) {
      EXPECT_TRUE(value.IsClear()) << c.text;
    } else {
      // The type is compared as well as the text, because AsString alone would not tell a string
      // from another kind of value that prints the same.
      EXPECT_EQ(value.VarType(), c.value.VarType()) << c.text;
      EXPECT_EQ(value.AsString(), c.value.AsString()) << c.text;
    }
  }
}

// The messages quote the string as it was given, blanks included: ">Прочее:x " keeps its last
// blank. A blank right after ">" belongs to the source name, so "> Контейнер:x" asks for "
// Контейнер", which is unknown.
TEST_F(ComponentSetupTest, MalformedValueStringsRaiseTheirMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {">Фабрика:", "Не указано имя объекта в строке значения: >Фабрика:"},
      {">Контейнер", "Неверный формат строки значения: >Контейнер"},
      {"> Контейнер:x", "Неизвестный источник \" Контейнер\" в строке значения: > Контейнер:x"},
      {">Прочее:x ", "Неизвестный источник \"Прочее\" в строке значения: >Прочее:x "},
  };
  auto parser = MakeRef<TPropValueParser>();
  for (const Case& c : cases) {
    Variant value;
    try {
      // The context is null because these strings must fail on their form or source name, before
      // an object to read from matters.
      parser->Parse(c.text, nullptr, value);
      ADD_FAILURE() << c.text;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// There is no rollback: settings before the failing one stay written and those after it are not
// applied.
TEST_F(ComponentSetupTest, SettingsAreWrittenInOrderUntilOneFails) {
  Ref<IParamValues> target = TParamValues::Create({{"x", Variant(1)}, {"y", Variant(2)}});
  Ref<IList> settings = MakeRef<TArrayList>();
  auto add = [&](const char* name, const char* value) {
    settings->Add(Ref<IInterface>(
        Ref<IPropertyValueDef>(MakeRef<TPropertyValueDefImpl>(name, Variant(value)))));
  };
  add("x", "");
  add("y", ">Контейнер:a.b");
  Ucomponentsetup::ApplyPropertySettings(Variant(Ref<IInterface>(target)), settings,
                                         Ref<IInterface>(Container()));
  // "x" begins as the integer 1, so a string type here shows that the blank setting was written
  // and not skipped.
  EXPECT_EQ(target->Get_Value("x").VarType(), Variant("").VarType()) << "blank is \"\", not Null";
  EXPECT_EQ(target->Get_Value("y").AsString(), "значение b");

  // A fresh target with the starting values, so that results of the first half cannot satisfy the
  // checks below.
  target = TParamValues::Create({{"x", Variant(1)}, {"y", Variant(2)}});
  settings->Clear();
  add("x", "первое");
  // This setting names no object and raises. "y" therefore keeps 2, and the third setting, which
  // would turn "x" into "после сбоя", is not reached.
  add("y", ">Фабрика:");
  add("x", "после сбоя");
  EXPECT_THROW(
      Ucomponentsetup::ApplyPropertySettings(Variant(Ref<IInterface>(target)), settings, nullptr),
      EBaseException);
  EXPECT_EQ(target->Get_Value("x").AsString(), "первое");
  EXPECT_EQ(target->Get_Value("y").AsInteger(), 2);
}

// The sources of a controller caller: a controller's "Результат" computed from the object and its
// name, a system property, and an entry of the settings registry.
TEST_F(ComponentSetupTest, CallerSourcesReadForTheContextObject) {
  // The answer joins the name passed in "ИмяОбъекта" with the name read from "Объект", so
  // "Форма/Форма" proves that both parameters were filled from the context object.
  Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
      "Тест.Источник",
      Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
        Ref<IObject> object = p->Get_AsItf<IObject>("Объект");
        p->Set_Value("Результат",
                     Variant(p->Get_AsString("ИмяОбъекта") + "/" +
                             (object ? object->GetInternalObjectName() : std::string("нет"))));
      }))));
  Uglobalvars::SystemProperties()->Set("Тест.Настройка", "значение настройки");
  std::vector<std::pair<std::string, std::string>> asked;
  // The reader is static state and captures the local `asked` by reference, so it has to be reset
  // before this test returns.
  TAbstractControllerCaller::SetRegistryReader(
      [&](const std::string& path, const std::string& entry, Variant& value) {
        asked.emplace_back(path, entry);
        // False reports that the entry does not exist; `value` is left untouched and the parsed
        // result stays clear.
        if (entry != "Запись") return false;
        value = Variant("из реестра");
        return true;
      });
  Ref<IObject> context = MakeRef<TBaseObject>();
  context->SetInternalObjectName("Форма");
  struct Case {
    const char* text;
    Variant value;
  } cases[] = {
      {">Контроллер:Тест.Источник", Variant("Форма/Форма")},
      {">Настройки:Тест.Настройка", Variant("значение настройки")},
      {">Реестр:Раздел\\Подраздел\\Запись", Variant("из реестра")},
      {">Реестр:Раздел\\Нет", Variant()},  // no such entry: no value
  };
  auto parser = MakeRef<TPropValueParser>();
  for (const Case& c : cases) {
    Variant value;
    parser->Parse(c.text, Ref<IInterface>(context), value);
    if (c.value.IsClear())
      EXPECT_TRUE(value.IsClear()) << c.text;
    else
      EXPECT_EQ(value.AsString(), c.value.AsString()) << c.text;
  }
  // The last backslash separates the entry from its path: "Раздел\Подраздел\Запись" is asked as
  // path "Раздел\Подраздел" and entry "Запись". The failed request is listed too, since the reader
  // logs before it decides.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                       {"Раздел\\Подраздел", "Запись"}, {"Раздел", "Нет"}}));
  Variant value;
  // An unknown controller is an error, unlike an absent registry entry, which gives no value.
  EXPECT_THROW(parser->Parse(">Контроллер:Тест.НетТакого", nullptr, value), EBaseException);
  TAbstractControllerCaller::SetRegistryReader(nullptr);
}

//! Makes direct delegates (option 10) for the event named in "ИмяСобытия".
class TDirectDelegateFactory : public TAbstractObjectFactory {
 public:
  QUILLON_CLASS(TDirectDelegateFactory, TAbstractObjectFactory)
  Ref<IInterface> CreateObject(const std::string&, const Ref<IParamValues>& params) override {
    // The cast chooses the base through which the delegate is handed out. The returned reference
    // is built while the temporary from MakeRef still holds the object.
    return Ref<IInterface>(static_cast<IControllerDelegate*>(
        MakeRef<TDirectControllerDelegate>(params->Get_AsString("ИмяСобытия"), 10).get()));
  }
};

//! A description whose only part is its delegate records.
class TDelegatesOnly : public TBaseObject, public virtual IComponentDef {
 public:
  explicit TDelegatesOnly(Ref<IList> delegates) : delegates_(std::move(delegates)) {}
  Ref<IList> ControllerConnections() override { return MakeRef<TArrayList>(); }
  Ref<IList> PropertySettings() override { return MakeRef<TArrayList>(); }
  Ref<IList> AspectConnections() override { return MakeRef<TArrayList>(); }
  // May be null: the last part of the delegate test passes null to stand for a description without
  // delegates.
  Ref<IList> Delegates() override { return delegates_; }

 private:
  Ref<IList> delegates_;
};

TEST_F(ComponentSetupTest, DelegateRecordsInstallTheirDelegatesOnEvents) {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterClass(
      "Тест.ПрямойДелегат", Ref<IObjectFactory>(MakeRef<TDirectDelegateFactory>()));
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("ИмяДелегата", ftString, 100);
  set->CreateField("ИмяТочкиПодключения", ftString, 100);
  set->Open();
  Ref<IList> records = MakeRef<TArrayList>();
  // Two records, one per event, naming the same delegate class. Fields are addressed by index in
  // the order of the CreateField calls: 0 is the class name, 1 the event. EndAppendRaw closes the
  // run of raw appends before the records are used.
  for (const char* event : {"Первое", "Второе"}) {
    TRecordBuffer r = set->AppendRecordRaw();
    set->Fields(0)->Sector()->SetBufVariant(r, Variant("Тест.ПрямойДелегат"));
    set->Fields(1)->Sector()->SetBufVariant(r, Variant(event));
    records->Add(Ref<IInterface>(Ref<IEntity>(MakeRef<TRecordAdapter>(set, r))));
  }
  set->EndAppendRaw();
  Ref<TEventedObject> object = MakeRef<TEventedObject>();
  int heard = 0;
  // Connected before the delegates are installed, so that hearing the event afterwards proves that
  // existing listeners move to the new delegate.
  object->ConnectController(
      "Первое", MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++heard; }));
  Ucomponentsetup::ConnectComponentDelegates(Ref<IInterface>(Ref<IEventedObject>(object)),
                                             MakeRef<TDelegatesOnly>(records));
  for (const char* event : {"Первое", "Второе"}) {
    Ref<IControllerDelegate> delegate = object->Get_Delegate(event);
    ASSERT_TRUE(delegate) << event;
    // The concrete type shows that the delegate came from the factory registered above and is not
    // one the object made for itself.
    EXPECT_NE(dynamic_cast<TDirectControllerDelegate*>(delegate.get()), nullptr) << event;
    EXPECT_EQ(delegate->Get_EventName(), event);
  }
  object->FireEvent("Первое", MakeRef<TParamValues>());
  EXPECT_EQ(heard, 1) << "the new delegate took over the listeners";

  // Objects without events and descriptions without delegates are left alone.
  Ref<TBaseObject> plain = MakeRef<TBaseObject>();
  // TBaseObject has no events to connect to, so even real records must pass without an error.
  EXPECT_NO_THROW(Ucomponentsetup::ConnectComponentDelegates(Ref<IInterface>(Ref<IObject>(plain)),
                                                             MakeRef<TDelegatesOnly>(records)));
  Ref<TEventedObject> other = MakeRef<TEventedObject>();
  Ucomponentsetup::ConnectComponentDelegates(Ref<IInterface>(Ref<IEventedObject>(other)),
                                             MakeRef<TDelegatesOnly>(nullptr));
  EXPECT_EQ(other->Get_ConnectionPoints()->Size(), 0);
  // Finalized while `heard`, which the connected listener captures by reference, is still in
  // scope.
  object->Finalize();
}

}  // namespace
