// The standard controllers of start-up: their registration in the table's order, the factories of
// new variables objects and parameter sets, and the controllers that no other unit defines.
#include "controllers/StdControllers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/ObjectCache.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/Variables.h"

namespace {

using Ucontrollersitf::CreateController;

// Converts to Ref<IInterface> before wrapping, so the Variant holds an interface value whichever
// interface type the caller started from.
Variant Itf(const Ref<IInterface>& itf) {
  return Variant(itf);
}

//! A controller that records the value of one parameter on every call.
class TRecorder : public TBaseObject, public virtual IController {
 public:
  // name is the parameter whose text goes in front of the bar in each recorded entry.
  explicit TRecorder(std::string name) : name_(std::move(name)) {}
  void Perform(const Ref<IParamValues>& params) override {
    // An entry reads "value|previous". The second half is what stands under "Прежнее" at the time
    // of the call, and it is empty text when nothing was stored there.
    Seen.push_back(params->Get_AsString(name_) + "|" + params->Get_AsString("Прежнее"));
    // Leaves this call's value in the set. A later call sees it only if it gets the same set, so
    // the entries show whether the caller reuses one set or makes a new one per call.
    params->Set_Value("Прежнее", params->Get_Value(name_));
  }
  // One entry per call in call order. It is public so that a test can compare it as a whole and
  // clear it between runs.
  std::vector<std::string> Seen;

 private:
  std::string name_;
};

//! Something that can be refreshed, counting the refreshes.
class TRefreshCounter : public TBaseObject, public virtual IRefreshable {
 public:
  void Refresh() override { ++Refreshes; }
  int Refreshes = 0;
};

// Registers the standard controllers before each test and frees the global variables after it. A
// test that needs further registrations, such as its own handler or the no-action controller,
// makes them in its own body.
class StdControllersTest : public ::testing::Test {
 protected:
  void SetUp() override { Ustdcontrollers::RegisterStdControllers(); }
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
  //! Performs the controller of `name` with `params` and answers the set.
  static Ref<IParamValues> Run(const std::string& name, Ref<IParamValues> params) {
    // Controllers write their answer into the set they are given, so returning that same set lets
    // a test read "Результат" directly from the call.
    CreateController(name)->Perform(params);
    return params;
  }
  //! The message of what performing raises ("" when nothing is raised).
  static std::string ErrorOf(const std::string& name, Ref<IParamValues> params) {
    // Turns a raised exception into text. An empty answer stands for success, so tests compare
    // with "" both ways: equal when nothing may be raised, unequal when some error is expected but
    // its wording is not fixed.
    try {
      Run(name, std::move(params));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(StdControllersTest, TheTableIsRegisteredInOrderWithTheDelayedConnectionClass) {
  const std::vector<std::string> table = {
      "Платформа.ПолучитьОбъект",
      "Платформа.СоздатьОбъект",
      "Платформа.ЗаписатьОбъект",
      "Платформа.Селектор",
      "Платформа.ФормулыВычислений.ВычислитьФормулу",
      "Платформа.ФормулыВычислений.ПротестироватьФормулу",
      "Платформа.ФормулыВычислений.ВычислитьВыражение",
      "Платформа.Контроллеры.Конвейеры.ЗагрузчикОписанийКонвейеров",
      "Платформа.ФинализироватьОбъект",
      "Платформа.ВыполнитьАБЛ",
      "Платформа.ПодключитьКонтроллер",
      "Платформа.ОбновитьОбъект",
      "Платформа.УничтожитьОбъектВКэше",
      "Платформа.СоздатьПараметрыКом",
      "Платформа.СоздатьПараметры",
      "Платформа.ОбработатьКаждуюСтрокуВСписке",
      "Платформа.КонтроллерОтрицания",
      "Платформа.ВызватьСобытиеУОбъекта",
      "Платформа.ВыполнитьПодключения",
      "Платформа.ПодключитьStdCaller",
  };
  std::vector<std::string> rows;
  // The names are compared as whole vectors, so a missing, an additional or a moved row fails the
  // test. Adding a controller to the table means adding its name at the same place here.
  for (const auto& row : Ustdcontrollers::StdControllerRows()) rows.push_back(row.Name);
  EXPECT_EQ(rows, table);
  for (const std::string& name : table) EXPECT_TRUE(CreateController(name)) << name;
  // One shared instance of each.
  EXPECT_EQ(CreateController("Платформа.Селектор").get(),
            CreateController("Платформа.Селектор").get());
  // The list of names is longer than the table by three: 20 rows give 23 names, and the delayed
  // connection class has to be the last one.
  TRegisteredNames names = Ustdcontrollers::StdControllerNames();
  // Stops the test on a wrong size, so that back() below is not reached with an empty list.
  ASSERT_EQ(names.size(), table.size() + 3);
  EXPECT_EQ(names.back().Name, "Платформа.Системные.ОтложенноеПодключение");
}

TEST_F(StdControllersTest, RootRegistryMakesNewVariablesAndCopiesOfTheEmptySet) {
  auto root = Uglobalvars::ObjectFactory();
  Ref<IVariables> first, second;
  // Asking by interface fills the reference and answers true. Two requests under the same name
  // must give two different objects.
  ASSERT_TRUE(root->CreateObjectGetItf<IVariables>("КоллекцияПараметровКом", first));
  ASSERT_TRUE(root->CreateObjectGetItf<IVariables>("КоллекцияПараметровКом", second));
  EXPECT_NE(first.get(), second.get());
  // The name can be used only through the request for an interface; a plain CreateObject for it
  // raises.
  EXPECT_THROW(root->CreateObject("КоллекцияПараметровКом"), ECreateObjectNotSupported);
  Ref<IController> notVariables;
  // An interface that the made object does not support gives false instead of an exception.
  EXPECT_FALSE(root->CreateObjectGetItf<IController>("КоллекцияПараметровКом", notVariables));

  Ref<IParamValues> a = root->CreateObjectAs<IParamValues>("КоллекцияПараметров");
  Ref<IParamValues> b = root->CreateObjectAs<IParamValues>("КоллекцияПараметров");
  // Writes into one copy only. The name must not appear in the other copy, nor in a set requested
  // afterwards, which would happen if the requests handed out the shared empty set itself.
  a->Set_Value("Имя", Variant(1));
  EXPECT_FALSE(b->Exists("Имя"));
  EXPECT_EQ(root->CreateObjectAs<IParamValues>("КоллекцияПараметров")->Count(), 0);
}

TEST_F(StdControllersTest, SelectorAnswersOneOfTwoValues) {
  struct Case {
    Variant condition, yes, no, expected;
  };
  // The value that is not chosen may be Null without effect, and a chosen Null comes through as
  // Null. Conditions need not be Boolean: the text "да" counts as true and the number 0 as false.
  const Case cases[] = {
      {Variant(true), Variant(1), Variant(2), Variant(1)},
      {Variant(false), Variant::Null(), Variant(2), Variant(2)},
      {Variant(false), Variant(1), Variant::Null(), Variant::Null()},
      {Variant("да"), Variant("а"), Variant("б"), Variant("а")},
      {Variant(0), Variant("а"), Variant("б"), Variant("б")},
  };
  for (const Case& c : cases) {
    auto params = Run("Платформа.Селектор", TParamValues::Create({{"Условие", c.condition},
                                                                  {"ЗначениеЕслиДа", c.yes},
                                                                  {"ЗначениеЕслиНет", c.no}}));
    const Variant result = params->Get_Value("Результат");
    // The types are compared first, which tells Null from Empty and a number from a text. For an
    // expected Null this is the whole check, as the value comparison below is skipped.
    EXPECT_EQ(result.VarType(), c.expected.VarType()) << VarToStr(c.condition);
    if (!c.expected.IsNull()) {
      EXPECT_EQ(result, c.expected);
    }
  }
  // Both values are required even though the condition is true and "ЗначениеЕслиНет" would not be
  // chosen. The set stays without "Результат" after the failure.
  auto missing = TParamValues::Create({{"Условие", Variant(true)}, {"ЗначениеЕслиДа", 1}});
  EXPECT_EQ(ErrorOf("Платформа.Селектор", missing),
            "TSelectorController: не задан обязательный параметр \"ЗначениеЕслиНет\"");
  EXPECT_FALSE(missing->Exists("Результат"));
  // A text that cannot be read as a Boolean raises rather than counting as false. Only the fact of
  // an error is checked, not its message.
  EXPECT_NE(ErrorOf("Платформа.Селектор", TParamValues::Create({{"Условие", "не логическое"},
                                                                {"ЗначениеЕслиДа", 1},
                                                                {"ЗначениеЕслиНет", 2}})),
            "");
}

TEST_F(StdControllersTest, CreateParamsCopiesSetsAndVariables) {
  Ref<IParamValues> source = TParamValues::Create({{"А", Variant(1)}, {"Б", Variant("два")}});
  // Performs the controller and reads its answer as a parameter set; the set passed in also
  // receives "Результат".
  auto result = [](const Ref<IParamValues>& params) {
    Run("Платформа.СоздатьПараметры", params);
    return params->Get_AsItf<IParamValues>("Результат");
  };
  // Writes the set as "name=value;" in index order, so one string comparison covers names, values
  // and their order.
  auto names = [](const Ref<IParamValues>& set) {
    std::string text;
    for (int i = 0; i < set->Count(); ++i)
      text += set->Get_Name(i) + "=" + VarToStr(set->Get_ValueByIndex(i)) + ";";
    return text;
  };

  // A copy: changing it leaves the source as it was.
  Ref<IParamValues> copy = result(TParamValues::Create({{"ИсточникЗначений", Itf(source)}}));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), source.get());
  // The write goes to the copy, so the source must still answer 1 while the copy shows 10 in the
  // same position.
  copy->Set_Value("А", Variant(10));
  EXPECT_EQ(source->Get_Value("А"), Variant(1));
  EXPECT_EQ(names(copy), "А=10;Б=два;");

  // Listed names in list order; a name the source lacks takes the source's answer (Empty).
  Ref<IParamValues> listed = result(
      TParamValues::Create({{"ИсточникЗначений", Itf(source)}, {"ИменаПараметров", "Б,Нет,А"}}));
  EXPECT_EQ(names(listed), "Б=два;Нет=;А=1;");
  // The text "Нет=;" above would look the same for an empty string, so the type is checked
  // separately.
  EXPECT_TRUE(listed->Get_Value("Нет").IsEmpty());

  // A variables object: all of it in its order, or the listed names.
  Ref<IVariables> variables = CoVariables::Create();
  // Values go in as "Я" and then "Ты". The copy has to keep this order, and listing only "Ты" has
  // to leave "Я" out.
  variables->SetValue("Я", Variant(3));
  variables->SetValue("Ты", Variant("четыре"));
  EXPECT_EQ(names(result(TParamValues::Create({{"ИсточникЗначений", Itf(variables)}}))),
            "Я=3;Ты=четыре;");
  EXPECT_EQ(names(result(TParamValues::Create(
                {{"ИсточникЗначений", Itf(variables)}, {"ИменаПараметров", "Ты"}}))),
            "Ты=четыре;");

  // No source, a Null source or another kind of source: a new empty set.
  for (const Variant& other :
       {Variant(), Variant::Null(), Variant(5), Itf(Ref<IInterface>(MakeRef<TRefreshCounter>()))}) {
    // Empty stands for the case without a source: the parameter is then not set at all, whereas
    // Null, 5 and the refresh counter are really passed.
    auto params = TParamValues::Create();
    if (!other.IsEmpty()) params->Set_Value("ИсточникЗначений", other);
    Ref<IParamValues> made = result(params);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Count(), 0);
  }
}

TEST_F(StdControllersTest, CreateVariablesCopiesTheSourceVariables) {
  Ref<IVariables> source = CoVariables::Create();
  source->SetValue("Х", Variant(1));
  // The variables counterpart of the previous test: the answer is a separate object with the
  // source's values, so changing "Х" to 2 in it leaves 1 in the source.
  auto params = Run("Платформа.СоздатьПараметрыКом",
                    TParamValues::Create({{"ИсточникЗначений", Itf(source)}}));
  Ref<IVariables> made = params->Get_AsItf<IVariables>("Результат");
  ASSERT_TRUE(made);
  EXPECT_NE(made.get(), source.get());
  EXPECT_EQ(made->GetValue("Х"), Variant(1));
  made->SetValue("Х", Variant(2));
  EXPECT_EQ(source->GetValue("Х"), Variant(1));
  // Without a source the answer is still an object, with no values in it, and not a nil reference.
  Ref<IVariables> empty = Run("Платформа.СоздатьПараметрыКом", TParamValues::Create())
                              ->Get_AsItf<IVariables>("Результат");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Count(), 0);
}

TEST_F(StdControllersTest, StringIteratorCallsTheHandlerOncePerString) {
  Ref<TRecorder> handler = MakeRef<TRecorder>("Строка");
  // The iterator receives its handler by name, so the recorder is registered as a ready instance.
  // The test keeps its own reference to the same object and reads Seen from it.
  Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
      "Тест.Обработчик", Ref<IInterface>(Ref<IController>(handler)));
  // "Параметры" is added only when a call set is given; with nullptr the iterator has to manage
  // without one.
  auto run = [](const char* lines, const Ref<IParamValues>& call) {
    auto params = TParamValues::Create(
        {{"Строки", lines}, {"Обработчик", "Тест.Обработчик"}, {"ИмяПараметраСтроки", "Строка"}});
    if (call) params->Set_Value("Параметры", Variant(Ref<IInterface>(call)));
    Run("Платформа.ОбработатьКаждуюСтрокуВСписке", params);
  };
  // An empty list gives no calls at all, rather than one call with an empty string.
  run("", nullptr);
  EXPECT_TRUE(handler->Seen.empty());
  // One call set serves every call: what the first call left is seen by the second.
  Ref<IParamValues> call = TParamValues::Create({{"Прежнее", "нет"}});
  // The first call finds "нет" under "Прежнее", records "a|нет" and stores "a" there; the second
  // therefore records "b|a". The caller's set keeps the last string, "b", afterwards.
  run("a,b", call);
  EXPECT_EQ(handler->Seen, (std::vector<std::string>{"a|нет", "b|a"}));
  EXPECT_EQ(call->Get_Value("Строка"), Variant("b"));
  handler->Seen.clear();
  // The comma inside the quotes does not split, so there are two strings, x,y and z. The first
  // entry has nothing after the bar, and the second sees x,y, which shows that one set serves both
  // calls even when the caller gave none.
  run("\"x,y\",z", nullptr);
  EXPECT_EQ(handler->Seen, (std::vector<std::string>{"x,y|", "z|x,y"}));

  EXPECT_EQ(ErrorOf("Платформа.ОбработатьКаждуюСтрокуВСписке",
                    TParamValues::Create({{"Строки", "a"},
                                          {"Обработчик", "Тест.НетТакого"},
                                          {"ИмяПараметраСтроки", "Строка"}})),
            "Контроллер не зарегистрирован: Тест.НетТакого");
}

TEST_F(StdControllersTest, FinalizeRefreshAndDestroyInCache) {
  // Refresh: what can refresh is refreshed, anything else is left alone.
  Ref<TRefreshCounter> counter = MakeRef<TRefreshCounter>();
  // The counter is passed as an object reference converted to IInterface, so the controller itself
  // has to find out that the object can be refreshed.
  Run("Платформа.ОбновитьОбъект",
      TParamValues::Create({{"Объект", Itf(Ref<IInterface>(Ref<IObject>(counter)))}}));
  EXPECT_EQ(counter->Refreshes, 1);
  Ref<TParamValues> plain = TParamValues::Create({{"А", 1}});
  for (const Variant& other : {Variant::Null(), Variant(5), Itf(Ref<IInterface>(plain))})
    EXPECT_EQ(ErrorOf("Платформа.ОбновитьОбъект", TParamValues::Create({{"Объект", other}})), "");
  // The parameter set cannot be refreshed; it must come out with its one value still in it, before
  // it is used for finalizing below.
  EXPECT_EQ(plain->Count(), 1);

  // Finalize: an object is finalized; Null does nothing; a value that is no object raises.
  Run("Платформа.ФинализироватьОбъект",
      TParamValues::Create({{"Объект", Itf(Ref<IInterface>(plain))}}));
  EXPECT_TRUE(plain->Finalized());
  EXPECT_EQ(ErrorOf("Платформа.ФинализироватьОбъект",
                    TParamValues::Create({{"Объект", Variant::Null()}})),
            "");
  EXPECT_THROW(Run("Платформа.ФинализироватьОбъект", TParamValues::Create({{"Объект", 5}})),
               EInvalidCast);
  // A missing parameter is an error, unlike a parameter that is present and Null, which was
  // accepted above.
  EXPECT_EQ(ErrorOf("Платформа.ФинализироватьОбъект", TParamValues::Create()),
            "TFinalizeObjectController: не задан обязательный параметр \"Объект\"");

  // Destroy in a cache: the value at the path is finalized and Null is written there.
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
  // held is kept outside the cache too, so its finalized state can still be checked after the
  // cache has dropped it.
  Ref<TParamValues> held = TParamValues::Create({{"А", 1}});
  cache->Put("Объект", Itf(Ref<IInterface>(held)), false);
  cache->Put("Число", Variant(3), false);
  const Variant cacheValue = Itf(Ref<IInterface>(Ref<IObjectCache>(cache)));
  Run("Платформа.УничтожитьОбъектВКэше",
      TParamValues::Create({{"Кэш", cacheValue}, {"ПутьВКэше", "Объект"}}));
  EXPECT_TRUE(held->Finalized());
  EXPECT_TRUE(cache->Get("Объект").IsNull());
  // A Null value at the path and a Null cache change nothing.
  Run("Платформа.УничтожитьОбъектВКэше",
      TParamValues::Create({{"Кэш", cacheValue}, {"ПутьВКэше", "Нет"}}));
  // Null must not be written for a path the cache did not have, as that would create an entry.
  EXPECT_FALSE(cache->GetValues()->Exists("Нет"));
  Run("Платформа.УничтожитьОбъектВКэше",
      TParamValues::Create({{"Кэш", Variant::Null()}, {"ПутьВКэше", "Объект"}}));
  // A plain value is not finalized, but its entry is cleared.
  Run("Платформа.УничтожитьОбъектВКэше",
      TParamValues::Create({{"Кэш", cacheValue}, {"ПутьВКэше", "Число"}}));
  EXPECT_FALSE(cache->Contains("Число"));
}

TEST_F(StdControllersTest, NegationAsControllerAndAsConverter) {
  struct Case {
    Variant value, expected;
  };
  // The controller reads the value as a Boolean and writes the negation back under the same name:
  // 0 becomes true and "да" becomes false.
  for (const Case& c : {Case{Variant(true), Variant(false)}, Case{Variant(false), Variant(true)},
                        Case{Variant(0), Variant(true)}, Case{Variant("да"), Variant(false)}}) {
    auto params =
        Run("Платформа.КонтроллерОтрицания", TParamValues::Create({{"Значение", c.value}}));
    EXPECT_EQ(params->Get_Value("Значение"), c.expected) << VarToStr(c.value);
  }
  // Without "Значение" the value read is false.
  EXPECT_EQ(Run("Платформа.КонтроллерОтрицания", TParamValues::Create())->Get_Value("Значение"),
            Variant(true));

  // The same registered name also answers as a value converter, so one object has to support both
  // interfaces.
  Ref<IValueConverter> converter;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IValueConverter>(
      "Платформа.КонтроллерОтрицания", converter));
  Variant out;
  converter->Convert(Variant(true), out);
  EXPECT_EQ(out, Variant(false));
  // The converter keeps the kind of the value: a number is inverted bit by bit, and 6 becomes -7.
  // The controller above would treat a number as a Boolean instead.
  converter->Convert(Variant(6), out);
  EXPECT_EQ(out, Variant(-7));
}

TEST_F(StdControllersTest, NoActionDoesNothing) {
  // This controller has its own registration call. The count of one after the run shows that not
  // even a result is added to the set.
  Ustdcontrollers::RegisterNoActionController();
  auto params = TParamValues::Create({{"А", 1}});
  Run("Платформа.КонтроллерБезДействия", params);
  EXPECT_EQ(params->Count(), 1);
  EXPECT_EQ(Ustdcontrollers::NoActionControllerNames().size(), 1u);
}

}  // namespace
