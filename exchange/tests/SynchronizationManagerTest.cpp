// The synchronization manager without a database: its parameters and their cache, its clone, its
// registration as a prototype and the connection of its default handlers.
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "exchange/sync/LinkedDataWithNaturalKey.h"
#include "exchange/sync/SynchronizationManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"

namespace {

//! Answers "ПолучениеПараметра" from a table and counts what it is asked.
struct TParameterAnswers {
  // The names with an answer. A name that maps to null counts as answered, which is not the same
  // as a name that is missing here.
  std::map<std::string, Variant> Answers;
  // The names in the order in which the event was fired for them; the tests clear it to count one
  // step at a time.
  std::vector<std::string> Asked;
  Ref<IController> Controller() {
    // The controller keeps a pointer to this struct, so the struct must still exist whenever the
    // event is fired.
    return Ref<IController>(MakeRef<TFunctionController>([this](const Ref<IParamValues>& params) {
      const std::string name = params->Get_AsString("ИмяПараметра");
      Asked.push_back(name);
      EXPECT_TRUE(params->Get_AsItf<ISynchronizationManager>("Менеджер"));
      // For an unknown name "Результат" is not set at all. This is how the manager can tell a
      // missing answer from an answer of null.
      if (auto it = Answers.find(name); it != Answers.end())
        params->Set_Value("Результат", it->second);
    }));
  }
};

// An answer is kept after the first request, while a name nobody answered is asked for again each
// time, so that a handler connected later can still supply it.
TEST(SynchronizationManagerTest, ParametersAreAskedOnceWhenAnsweredAndAgainWhenNot) {
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  TParameterAnswers answers;
  answers.Answers = {{"Каталог", Variant("/tmp/обмен")}, {"Пусто", Variant::Null()}};
  manager->ConnectController("ПолучениеПараметра", answers.Controller());

  struct TCase {
    std::string Name;
    Variant Expected;       // GetParameter
    Variant Default;        // GetParameterDef's default
    Variant ExpectedDef;    // GetParameterDef
    size_t AskedAfterBoth;  // how often the event was fired for the name by both calls
  };
  // For "Никто" both calls fire the event, which makes 2. For the other names GetParameter fires
  // it once and GetParameterDef finds the stored answer, null included, which makes 1.
  const std::vector<TCase> cases = {
      {"Каталог", Variant("/tmp/обмен"), Variant("другой"), Variant("/tmp/обмен"), 1},
      {"Никто", Variant::Null(), Variant(7), Variant(7), 2},
      // An answer of null is an answer: it is kept, and the default stands in for it.
      {"Пусто", Variant::Null(), Variant("d"), Variant("d"), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    answers.Asked.clear();
    Variant value = manager->GetParameter(c.Name);
    EXPECT_EQ(VarToStr(value), VarToStr(c.Expected));
    // As text, null and an empty string look the same, so it is compared separately whether the
    // value is null.
    EXPECT_EQ(value.IsNull(), c.Expected.IsNull());
    Variant def = manager->GetParameterDef(c.Name, c.Default);
    EXPECT_EQ(VarToStr(def), VarToStr(c.ExpectedDef));
    EXPECT_EQ(answers.Asked.size(), c.AskedAfterBoth);
  }
  EXPECT_TRUE(manager->Parameters()->Exists("Каталог"));
  // An unanswered request leaves no entry behind; a stored null would stop the later requests for
  // that name.
  EXPECT_FALSE(manager->Parameters()->Exists("Никто"));

  // The end of an export forgets the answers: the next one asks again.
  manager->ClearParameters();
  answers.Asked.clear();
  EXPECT_EQ(VarToStr(manager->GetParameter("Каталог")), "/tmp/обмен");
  EXPECT_EQ(answers.Asked, std::vector<std::string>{"Каталог"});
}

// The parameter set can be reached both as an object and as text through the manager's properties,
// and both must be listed when the properties are enumerated.
TEST(SynchronizationManagerTest, PropertiesShowTheParameterSet) {
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  manager->Parameters()->Set_Value("Год", Variant(2027));
  Ref<IParamValues> set = Supports<IParamValues>(manager->Get_PropValue("Параметры").AsInterface());
  ASSERT_TRUE(set);
  EXPECT_EQ(set->Get_AsInteger("Год"), 2027);
  // The text form has one name=value line for each parameter, and the last line too ends with CR
  // LF.
  EXPECT_EQ(VarToStr(manager->Get_PropValue("СохраненныеПараметры")), "Год=2027\r\n");
  std::vector<std::string> names;
  Ref<IList> props = manager->EnumProps();
  for (int i = 0; i < props->Size(); ++i)
    names.push_back(Supports<IParamValues>(props->Get(i))->Get_AsString("Name"));
  EXPECT_NE(std::find(names.begin(), names.end(), "Параметры"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "СохраненныеПараметры"), names.end());
}

TEST(SynchronizationManagerTest, AcloneHasNoHandlersAndNoCachedParameters) {
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>(false);
  TParameterAnswers answers;
  answers.Answers = {{"Каталог", Variant("x")}};
  manager->ConnectController("ПолучениеПараметра", answers.Controller());
  // Fills the original's parameter cache, so that the empty set of the clone below shows that it
  // was not copied.
  manager->GetParameter("Каталог");
  ASSERT_TRUE(manager->HasHandlers("ПолучениеПараметра"));

  Ref<TSynchronizationManager> clone =
      Ref<TSynchronizationManager>(dynamic_cast<TSynchronizationManager*>(manager->Clone().get()));
  ASSERT_TRUE(clone);
  EXPECT_NE(clone.get(), manager.get());
  EXPECT_FALSE(clone->HasHandlers("ПолучениеПараметра"));
  EXPECT_EQ(clone->Parameters()->Count(), 0);
  // The original was made with false, yet the clone reports true: the clone does not take this
  // over from it.
  EXPECT_TRUE(clone->ClearRequired());
  // With no handler and no stored value of its own the clone has nowhere to get an answer,
  // although the original knows "x".
  EXPECT_TRUE(clone->GetParameter("Каталог").IsNull());
}

// The kind of delegate and its option do not depend on the event: three different names have to
// give the same result. The controllers wrap no function, as they are connected but never fired.
TEST(SynchronizationManagerTest, EveryEventGetsADirectDelegateWithOptionOne) {
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  for (const char* event : {"ПолучениеПараметра", "ЭкспортХМЛДокумента", "ПослеИмпортa"}) {
    manager->ConnectController(event, Ref<IController>(MakeRef<TFunctionController>(nullptr)));
    Ref<IControllerDelegate> delegate = manager->Get_Delegate(event);
    ASSERT_TRUE(delegate) << event;
    EXPECT_TRUE(dynamic_cast<TDirectControllerDelegate*>(delegate.get())) << event;
    EXPECT_EQ(delegate->Get_Option(), 1) << event;
  }
}

TEST(SynchronizationManagerTest, AnImportWithoutItsDocumentNamesTheMissingParameter) {
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  EXPECT_THROW(manager->Import(MakeRef<TParamValues>()), EParamNotFoundException);
}

// The name is registered with a prototype, and each request has to give a separate manager. A
// handler connected to the first one would show up on the second if both were the same object or
// the prototype itself were handed out.
TEST(SynchronizationManagerTest, TwoRequestsOfTheNameGiveTwoManagersWithoutEachOthersHandlers) {
  Usynchronization::RegisterSynchronizationManager();
  auto fetch = [] {
    Ref<ISynchronizationManager> manager;
    // The lambda returns a value, and fatal assertions can be used only in functions that return
    // void. The check here is therefore non-fatal, and the callers test the result with
    // ASSERT_TRUE.
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISynchronizationManager>(
        Usynchronization::kSynchronizationManagerName, manager));
    return manager;
  };
  Ref<ISynchronizationManager> first = fetch();
  ASSERT_TRUE(first);
  first->ConnectController("ПолучениеПараметра",
                           Ref<IController>(MakeRef<TFunctionController>(nullptr)));
  Ref<ISynchronizationManager> second = fetch();
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_FALSE(second->HasHandlers("ПолучениеПараметра"));
  // The object factory is global to the process, so the name is taken out again to leave no
  // registration to the tests that follow.
  Uglobalvars::ObjectFactory()->Registrator()->UnregisterClass(
      Usynchronization::kSynchronizationManagerName);
}

TEST(SynchronizationManagerTest, DefaultHandlersAreMadeByNameAndAnUnknownNameFails) {
  // Pairs each event with the registered name of its default controller. The order matters: the
  // last row is the one the first half of the test leaves unregistered.
  const std::vector<std::pair<std::string, std::string>> named = {
      {"ПолучитьКлюч", "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьНатуральныйКлюч"},
      {"ПолучитьСписокПолей", "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьСвойства"},
      {"ЗагрузкаОписаний", "Платформа.Синхронизация.ЭкспортИмпорт.ЗагрузитьКомпонентСДиска"},
      {"ПолучениеПараметра", "Платформа.ФайловаяСистема.ДиалогВыбораКаталога"}};
  Ref<IClassRegistrator> registry = Ucontrollerfactory::ControllersRegistrator();

  // With no controller of the folder dialog the connection fails naming it.
  for (size_t i = 0; i + 1 < named.size(); ++i)
    registry->RegisterInstance(
        named[i].second, Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(nullptr))));
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  try {
    Usynchronization::ConnectDefaultSyncHandlers(Ref<ISynchronizationManager>(manager));
    ADD_FAILURE() << "an unknown controller name was connected";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(named.back().second), std::string::npos) << e.what();
  }

  std::map<std::string, Ref<IController>> fakes;
  for (const auto& [event, name] : named) {
    fakes[event] = Ref<IController>(MakeRef<TFunctionController>(nullptr));
    // Three of the names still have the controllers from the first half, so each is removed before
    // its new one is registered.
    registry->UnregisterClass(name);
    registry->RegisterInstance(name, Ref<IInterface>(fakes[event]));
  }
  // A new manager is needed because the failed call may have left handlers on the old one, and
  // every event is expected to have exactly one listener.
  manager = MakeRef<TSynchronizationManager>();
  Usynchronization::ConnectDefaultSyncHandlers(Ref<ISynchronizationManager>(manager));
  for (const auto& [event, name] : named) {
    Ref<IControllerDelegate> delegate = manager->Get_Delegate(event);
    ASSERT_TRUE(delegate) << event;
    ASSERT_EQ(delegate->Get_ListenerCount(), 1) << event;
    // Comparing the objects shows that each event got the controller registered under its own
    // name, and that no two were swapped.
    EXPECT_EQ(delegate->Get_Listener(0).get(), fakes[event].get()) << event;
  }
  // This event has no row in the table: its handler is not among the controllers registered here
  // and is recognised by its class.
  Ref<IControllerDelegate> references = manager->Get_Delegate("ОбработатьСсылку");
  ASSERT_TRUE(references);
  ASSERT_EQ(references->Get_ListenerCount(), 1);
  EXPECT_TRUE(
      dynamic_cast<TGetLayerFieldLinkedDataWithNaturalKey*>(references->Get_Listener(0).get()));
  // The registry is shared by the whole process, so all four names are removed again.
  for (const auto& [event, name] : named) registry->UnregisterClass(name);
}

}  // namespace
