// Controllers by name, required parameters, callers and their mappings.
#include <gtest/gtest.h>

#include <map>

#include "platform/core/GlobalVars.h"
#include "platform/events/ControllerCaller.h"

namespace {

//! A controller that runs a function.
class TFn : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFn, TBaseObject)
  explicit TFn(std::function<void(const Ref<IParamValues>&)> fn = {}) : fn_(std::move(fn)) {}
  // Counts the call before running the function, so a call whose function throws is still counted.
  // The null test on fn_ matters because a TFn may be built without a function, and calling an
  // empty std::function throws std::bad_function_call.
  void Perform(const Ref<IParamValues>& params) override {
    ++calls;
    if (fn_) fn_(params);
  }
  int calls = 0;

 private:
  std::function<void(const Ref<IParamValues>&)> fn_;
};

//! A converter registered as a controller: negates booleans.
class TNegation : public TBaseObject, public virtual IController, public virtual IValueConverter {
 public:
  QUILLON_CLASS(TNegation, TBaseObject)
  void Perform(const Ref<IParamValues>&) override {}
  // Writes the negation into result and leaves value alone: the mapping test feeds true through it
  // and expects the parameter to arrive as false.
  void Convert(const Variant& value, Variant& result) override {
    result = Variant(!VariantToBool(value));
  }
};

//! A condition compiler whose conditions name one parameter of the call set that must be true.
class TParamCondition : public TBaseObject,
                        public virtual IController,
                        public virtual IConditionCompiler {
 public:
  QUILLON_CLASS(TParamCondition, TBaseObject)
  void Perform(const Ref<IParamValues>&) override {}
  // Accepts whatever text it is given and stores it as the right operand of a single operation.
  // Evaluate reads the parameter name back from there, so the two methods must agree on that slot.
  bool Compile(const std::string& text, TControllerCallerCondition& condition) override {
    condition.Count = 1;
    condition.Operations.resize(1);
    condition.Operations[0].Code = 8;
    condition.Operations[0].Right = Variant(text);
    condition.Operations[0].RightKind = 3;
    return true;
  }
  // Looks the name up in the call set, not in the caller's sources, so the outcome depends on what
  // the input mappings have already put there. Operations[0] is read without a size check: Compile
  // must have filled the condition first.
  bool Evaluate(TAbstractControllerCaller&, const Ref<IParamValues>& params,
                TControllerCallerCondition& condition) override {
    return params->Get_AsBoolean(condition.Operations[0].Right.AsString());
  }
};

//! A caller whose sources are a map (source "Карта") and a record of writes: the fake of the
//! source resolution hook that object paths plug into.
class TMapCaller : public TAbstractControllerCaller {
 public:
  QUILLON_CLASS(TMapCaller, TAbstractControllerCaller)
  TMapCaller(Ref<IController> controller = nullptr, const std::string& mapping = "")
      : TAbstractControllerCaller(std::move(controller), mapping) {}
  // Answers from the map for "Карта" and hands other sources to the base class, so constants,
  // settings and nested controllers in these tests go through the real resolution.
  bool GetValueFromSource(const Ref<IParamValues>& params, const std::string& source,
                          Variant& value, const std::string& text) override {
    if (source != "Карта")
      return TAbstractControllerCaller::GetValueFromSource(params, source, value, text);
    auto it = map.find(text);
    // False means that the source has no value, which differs from a Null value: the caller then
    // leaves the parameter as it was.
    if (it == map.end()) return false;
    value = it->second;
    return true;
  }
  // Records the write as "source:text=value", for example "Карта:б=10", for whatever source is
  // named. The map is not changed, so a written value cannot be read back by a later mapping.
  void SetValueToSource(const Ref<IParamValues>&, const std::string& source, const Variant& value,
                        const std::string& text) override {
    writes.push_back(source + ":" + text + "=" + VarToStr(value));
  }
  // Keyed by the text after the colon in a mapping, so "Вход<Карта:а" reads map["а"]. Tests fill
  // it before Perform.
  std::map<std::string, Variant> map;
  std::vector<std::string> writes;
};

// Gives each test a fresh controller registry under the name where CreateController looks, and
// frees the global variables afterwards so that registrations do not carry over to the next test.
class ControllerCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controllers = MakeRef<TDynamicObjectFactory>("Контроллеры");
    Uglobalvars::ObjectFactory()->RegisterChild("System.Controllers", controllers);
  }
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
  void Register(const std::string& name, const Ref<IInterface>& instance) {
    controllers->RegisterInstance(name, instance);
  }
  Ref<TDynamicObjectFactory> controllers;
};

}  // namespace

TEST_F(ControllerCallerTest, CreateControllerAsksTheRegistry) {
  auto controller = MakeRef<TFn>();
  Register("Платформа.Тест", Ref<IInterface>(static_cast<IController*>(controller.get())));
  // Registered in mixed case and asked for in lower case: the lookup ignores case for Cyrillic
  // letters too, and it returns the registered instance itself, not a copy.
  EXPECT_EQ(Ucontrollersitf::CreateController("платформа.тест").get(),
            static_cast<IController*>(controller.get()));

  // Caught by hand because both the message and Name() are checked; EXPECT_THROW would check the
  // type alone.
  try {
    Ucontrollersitf::CreateController("Платформа.Неизвестный");
    FAIL() << "no exception";
  } catch (const EControllerNotRegistered& e) {
    EXPECT_STREQ(e.what(), "Контроллер не зарегистрирован: Платформа.Неизвестный");
    EXPECT_EQ(e.Name(), "Платформа.Неизвестный");
  }
  // Handlers of the registry's class-not-supported error catch it as well.
  EXPECT_THROW(Ucontrollersitf::CreateController("Нет"), EClassNotSupported);

  // A registered object that is no controller is no controller.
  Register("Платформа.НеКонтроллер", Ref<IInterface>(MakeRef<TParamValues>()));
  // The name is found here, but the object behind it does not implement IController. The error is
  // the same as for an unknown name.
  EXPECT_THROW(Ucontrollersitf::CreateController("Платформа.НеКонтроллер"),
               EControllerNotRegistered);
}

namespace {
//! A controller registry that also resolves unregistered names on demand, as the stored
//! definitions of pipelines do: names beginning with "Конвейер." get a new controller; any
//! other unregistered name is not served.
class TOnDemandControllers : public TDynamicObjectFactory {
 public:
  QUILLON_CLASS(TOnDemandControllers, TDynamicObjectFactory)
  Ref<IObjectFactory> GetChild(const std::string& name) override {
    // A registered child wins over one built on demand; a null result falls through to the prefix
    // rule.
    if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
    // rfind with position 0 can match at the very start alone, so this is a "starts with" test,
    // and it is case-sensitive.
    if (name.rfind("Конвейер.", 0) != 0) throw EClassNotSupported(name);
    ++built;
    // The temporary from MakeRef keeps the new TFn alive until the end of the full expression, by
    // which time Ref<IInterface> holds its own reference to it.
    return MakeRef<TSingletoneBasedFactory>(
        Ref<IInterface>(static_cast<IController*>(MakeRef<TFn>().get())));
  }
  // Has to agree with GetChild: a name with the prefix counts as supported although nothing is
  // registered under it.
  bool ClassSupported(const std::string& name) override {
    return name.rfind("Конвейер.", 0) == 0 || TDynamicObjectFactory::ClassSupported(name);
  }
  int built = 0;
};
}  // namespace

TEST_F(ControllerCallerTest, CreateControllerReachesNamesTheRegistryResolvesItself) {
  // Drops the registry that SetUp installed, so that onDemand can take its place. From here on the
  // fixture's Register would fill the old registry, which CreateController no longer asks.
  Uglobalvars::FreeGlobalVars();
  auto onDemand = MakeRef<TOnDemandControllers>();
  onDemand->Set_Caption("Контроллеры");
  Uglobalvars::ObjectFactory()->RegisterChild("System.Controllers", onDemand);
  Ref<IController> a = Ucontrollersitf::CreateController("Конвейер.Первый");
  Ref<IController> b = Ucontrollersitf::CreateController("Конвейер.Первый");
  EXPECT_TRUE(a && b);
  EXPECT_FALSE(a == b);  // resolved anew on every request, as the registry decides
  // One build for each of the two requests above: neither the registry nor CreateController kept
  // the first controller.
  EXPECT_EQ(onDemand->built, 2);
  EXPECT_THROW(Ucontrollersitf::CreateController("Сценарий.Нет"), EControllerNotRegistered);
}

TEST_F(ControllerCallerTest, CheckRequiredParamsNamesControllerAndParameter) {
  Ref<IParamValues> params = TParamValues::Create({{"Слой", 1}, {"Пусто", Variant::Null()}});
  struct Case {
    std::vector<std::string> names;
    const char* missing;  // nullptr: passes
  };
  // The third row lacks both "Данные" and "Поле" and expects "Данные": the check reports the first
  // missing name in list order.
  const std::vector<Case> cases = {
      {{"Слой"}, nullptr},
      {{"слой", "Пусто"}, nullptr},  // case ignored; Null counts as present
      {{"Слой", "Данные", "Поле"}, "Данные"},
      {{"  ", "", "Поле"}, "Поле"},  // blank names skipped
  };
  for (const auto& c : cases) {
    if (!c.missing) {
      EXPECT_NO_THROW(Ucontrollersitf::CheckRequiredParams("TMyController", params, c.names));
      continue;
    }
    try {
      Ucontrollersitf::CheckRequiredParams("TMyController", params, c.names);
      ADD_FAILURE() << "no exception for " << c.missing;
    } catch (const EParamNotFoundException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("TMyController: не задан обязательный параметр \"") + c.missing + "\"");
    }
  }
  // A null set counts as a set without parameters, so a required name is reported as missing.
  EXPECT_THROW(Ucontrollersitf::CheckRequiredParams("T", nullptr, {"A"}), EParamNotFoundException);
}

TEST_F(ControllerCallerTest, MappingTextsParse) {
  struct Item {
    const char* name;
    const char* source;
    const char* text;
    int direction;
  };
  struct Case {
    std::string text;
    std::vector<Item> items;
  };
  // An entry is name, operator, source, colon, text. Both "<" and "=" give mdIn, ">" gives mdOut;
  // "Значение>Параметры:Значение" thus yields "Значение", "Параметры", "Значение", mdOut. The
  // source ends at the first colon, so later colons stay in the text, which may also be empty, as
  // in "Владелец<Контейнер:". Quotes may enclose a whole entry and are not part of its name or
  // text.
  const std::vector<Case> cases = {
      {"Справочник<Параметры:СлойСправочника",
       {{"Справочник", "Параметры", "СлойСправочника", mdIn}}},
      {"Слой=Параметры:Слой", {{"Слой", "Параметры", "Слой", mdIn}}},
      {"ИмяСобытия=Константа:РедактироватьПоКлику,Модель=Параметры:Модель",
       {{"ИмяСобытия", "Константа", "РедактироватьПоКлику", mdIn},
        {"Модель", "Параметры", "Модель", mdIn}}},
      {"Мастер<Контейнер:Мастер,Команда<Константа:ПредыдущийШаг",
       {{"Мастер", "Контейнер", "Мастер", mdIn}, {"Команда", "Константа", "ПредыдущийШаг", mdIn}}},
      {"Параметр<Параметры:Параметр,Значение>Параметры:Значение",
       {{"Параметр", "Параметры", "Параметр", mdIn}, {"Значение", "Параметры", "Значение", mdOut}}},
      {"Параметр<Параметры:Параметр,Текст<Параметры:Текст,Владелец<Контейнер:,Объект<Параметры:"
       "Объект,ТипВызова<Константа:1",
       {{"Параметр", "Параметры", "Параметр", mdIn},
        {"Текст", "Параметры", "Текст", mdIn},
        {"Владелец", "Контейнер", "", mdIn},
        {"Объект", "Параметры", "Объект", mdIn},
        {"ТипВызова", "Константа", "1", mdIn}}},
      {"ИмяПараметра<Параметры:ИмяПараметра,ПутьКПараметрам<Константа:Платформа.Разработка."
       "ПутьЭкспортаОписанийКомпонентов,СпрашиватьПутьЕслиЗначениеОтсутсвует<Константа:0,"
       "Результат>Параметры:Результат",
       {{"ИмяПараметра", "Параметры", "ИмяПараметра", mdIn},
        {"ПутьКПараметрам", "Константа", "Платформа.Разработка.ПутьЭкспортаОписанийКомпонентов",
         mdIn},
        {"СпрашиватьПутьЕслиЗначениеОтсутсвует", "Константа", "0", mdIn},
        {"Результат", "Параметры", "Результат", mdOut}}},
      {"\"ТекстОшибки=Константа:Поле не заполнено: Сумма\",Б<Параметры:Б",
       {{"ТекстОшибки", "Константа", "Поле не заполнено: Сумма", mdIn},
        {"Б", "Параметры", "Б", mdIn}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto items = TAbstractControllerCaller::ParseMappingText(c.text);
    // An ASSERT, not an EXPECT: the loop below indexes c.items by the parsed size and would run
    // past its end if the sizes differed.
    ASSERT_EQ(items.size(), c.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i]->Get_ParamName(), c.items[i].name);
      EXPECT_EQ(items[i]->Get_SourceName(), c.items[i].source);
      EXPECT_EQ(items[i]->Get_SourceString(), c.items[i].text);
      EXPECT_EQ(items[i]->Get_Direction(), c.items[i].direction);
    }
  }
  // Empty text is a valid mapping with no items, but an entry without an operator, or with nothing
  // before the operator, is an error.
  EXPECT_THROW(TAbstractControllerCaller::ParseMappingText("БезОперации"), EBaseException);
  EXPECT_THROW(TAbstractControllerCaller::ParseMappingText("<Параметры:А"), EBaseException);
}

TEST_F(ControllerCallerTest, MappingsFeedTheCallAndWriteBackByDirection) {
  std::vector<std::string> order;
  // Runs in the middle of Perform, so its expectations see the call set after the inputs were read
  // and before the outputs are written.
  auto controller = MakeRef<TFn>([&](const Ref<IParamValues>& p) {
    order.push_back("call");
    EXPECT_EQ(p->Get_AsInteger("Вход"), 5);
    EXPECT_EQ(p->Get_AsInteger("Оба"), 7);
    EXPECT_EQ(p->Get_AsString("Старое"), "было");  // a source without a value leaves it as is
    EXPECT_FALSE(p->Exists("Выход"));              // outputs are not read before the call
    p->Set_Value("Выход", 10);
    p->Set_Value("Оба", 8);
  });
  auto caller = MakeRef<TMapCaller>(
      controller, "Вход<Карта:а,Выход>Карта:б,Старое<Карта:нет,Отсутствует>Карта:в");
  // Read as 7 from "г" before the call, set to 8 by the controller and written back, which is why
  // the record ends with "Карта:г=8".
  caller->AddParamMapping(MakeRef<TCallerParamMappingDefImpl>("Оба", "Карта", "г", 2));
  // The map has no "д" and the controller does not set "Пятый", so this mapping neither feeds the
  // call nor adds a write.
  caller->AddParamMapping(MakeRef<TCallerParamMappingDefImpl>("Пятый", "Карта", "д", 5));
  // The 99 under "б" is there to be ignored: if the output mapping were read before the call,
  // "Выход" would already exist inside the controller.
  caller->map = {{"а", 5}, {"г", 7}, {"б", 99}};
  Ref<IParamValues> params = TParamValues::Create({{"Старое", "было"}});
  caller->Perform(params);
  EXPECT_EQ(controller->calls, 1);
  // Output and in-out mappings, in mapping order; stored direction 5 reads as in and out; a
  // parameter the call set lacks ("Отсутствует") is not written.
  EXPECT_EQ(caller->writes, (std::vector<std::string>{"Карта:б=10", "Карта:г=8"}));
  // The call set is the firer's set: answers reach it.
  EXPECT_EQ(params->Get_AsInteger("Выход"), 10);
}

TEST_F(ControllerCallerTest, ACallerWhoseConditionIsFalseDoesNotCall) {
  // AddCondition finds the compiler in the controller registry under this name, so it must be
  // registered before a condition is attached.
  Register(TAbstractControllerCaller::ConditionCompilerName,
           Ref<IInterface>(static_cast<IController*>(MakeRef<TParamCondition>().get())));
  auto controller = MakeRef<TFn>([](const Ref<IParamValues>& p) { p->Set_Value("Выход", 1); });
  // "Можно" is both a mapped input and the name the condition tests. The sets passed to Perform
  // are empty, so the condition can hold only if the inputs are read before it is evaluated.
  auto caller = MakeRef<TMapCaller>(controller, "Можно<Карта:можно,Выход>Карта:выход");
  caller->AddCondition("Можно");
  EXPECT_EQ(caller->ConditionText(), "Можно");

  caller->map = {{"можно", false}};
  caller->Perform(MakeRef<TParamValues>());
  EXPECT_EQ(controller->calls, 0);
  EXPECT_TRUE(caller->writes.empty());  // no output either

  caller->map = {{"можно", true}};
  caller->Perform(MakeRef<TParamValues>());
  EXPECT_EQ(controller->calls, 1);
  EXPECT_EQ(caller->writes, (std::vector<std::string>{"Карта:выход=1"}));

  // An empty condition attaches nothing; without the compiler a condition cannot be attached.
  auto plain = MakeRef<TMapCaller>(controller);
  plain->AddCondition("  ");
  plain->Perform(MakeRef<TParamValues>());
  // One call from the run whose condition was true plus this unconditional one.
  EXPECT_EQ(controller->calls, 2);
  controllers->UnregisterClass(TAbstractControllerCaller::ConditionCompilerName);
  EXPECT_THROW(plain->AddCondition("X"), EControllerNotRegistered);
}

TEST_F(ControllerCallerTest, ConvertersAndBaseSources) {
  Register("Платформа.Отрицание",
           Ref<IInterface>(static_cast<IController*>(MakeRef<TNegation>().get())));
  // Serves the "Контроллер" source: it is called with a copy of the call set and its "Результат"
  // becomes the mapped value, here 21 * 2 = 42.
  Register("Платформа.Вычислить",
           Ref<IInterface>(static_cast<IController*>(MakeRef<TFn>([](const Ref<IParamValues>& p) {
                                                       p->Set_Value("Результат",
                                                                    p->Get_AsInteger("X") * 2);
                                                       p->Set_Value("X", 0);  // works on a copy
                                                     }).get())));
  Uglobalvars::SystemProperties()->Set("ТипСистемы", "УРМ");

  Ref<IParamValues> seen;
  // Keeps a clone, so that the expectations below see the parameters as they were at the moment of
  // the call.
  auto controller = MakeRef<TFn>([&](const Ref<IParamValues>& p) { seen = p->CloneParams(); });
  // The first entry is quoted as a whole, with its inner quotes doubled. The expected value has
  // neither pair, so the quotes around the constant are removed as well.
  auto caller =
      MakeRef<TMapCaller>(controller,
                          "\"Текст<Константа:\"\"в "
                          "кавычках\"\"\",Число<Константа:1,Удвоено<Контроллер:Платформа.Вычислить,"
                          "Тип<Настройки:ТипСистемы,Ничего<Неизвестный:х");
  caller->AddParamMapping(
      MakeRef<TCallerParamMappingDefImpl>("Флаг", "Карта", "ф", mdIn, "Платформа.Отрицание"));
  caller->map = {{"ф", true}};
  Ref<IParamValues> params = TParamValues::Create({{"X", 21}});
  caller->Perform(params);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Get_AsString("Текст"), "в кавычках");
  EXPECT_EQ(seen->Get_AsString("Число"), "1");
  EXPECT_EQ(seen->Get_AsInteger("Удвоено"), 42);
  // The nested controller set X to 0 in its own copy; the firer's set keeps 21.
  EXPECT_EQ(params->Get_AsInteger("X"), 21);
  EXPECT_EQ(seen->Get_AsString("Тип"), "УРМ");
  // An unknown source name is not an error: the parameter is simply not set.
  EXPECT_FALSE(seen->Exists("Ничего"));
  EXPECT_EQ(seen->Get_Value("Флаг"), Variant(false));

  // "Настройки" falls back to the contextual property; "Реестр" reads the settings registry
  // through the installed reader, path and entry split at the last backslash.
  Uglobalvars::ContextualProperties()->SetProperty("Цвет", "синий");
  std::string readPath, readEntry;
  // The reader is static, shared by all callers, and this one captures local variables by
  // reference. It has to be uninstalled before the test returns, or a later read would touch dead
  // variables.
  TAbstractControllerCaller::SetRegistryReader(
      [&](const std::string& path, const std::string& entry, Variant& value) {
        readPath = path;
        readEntry = entry;
        value = Variant("из реестра");
        return true;
      });
  auto settings =
      MakeRef<TMapCaller>(controller, "Цвет<Настройки:Цвет,Путь<Реестр:Ветка\\Подветка\\Ключ");
  settings->Perform(MakeRef<TParamValues>());
  TAbstractControllerCaller::SetRegistryReader(nullptr);
  EXPECT_EQ(seen->Get_AsString("Цвет"), "синий");
  EXPECT_EQ(seen->Get_AsString("Путь"), "из реестра");
  EXPECT_EQ(readPath, "Ветка\\Подветка");
  EXPECT_EQ(readEntry, "Ключ");
  settings->Perform(MakeRef<TParamValues>());  // without a reader the source has no value
  EXPECT_FALSE(seen->Exists("Путь"));

  // A converter name that is no converter is an invalid cast.
  caller->AddParamMapping(
      MakeRef<TCallerParamMappingDefImpl>("Ещё", "Карта", "ф", mdIn, "Платформа.Вычислить"));
  // The name is registered, but to a TFn, which is no IValueConverter. The map still holds "ф", so
  // there is a value to convert and the converter is needed.
  EXPECT_THROW(caller->Perform(params), EInvalidCast);
}

TEST_F(ControllerCallerTest, ConnectionDefinitionsCopyTheirMappings) {
  auto def = MakeRef<TControllerConnectionDefImpl>("Грид.Колонка", "Клик", "Платформа.Тест");
  def->Set_Priority(5);
  def->Set_Condition("%А");
  def->Set_Disabled(true);
  def->Get_ParamsMapping()->Add(Ref<IInterface>(static_cast<ICallerParamMappingDef*>(
      MakeRef<TCallerParamMappingDefImpl>("А", "Параметры", "Б", mdOut).get())));
  // The copy must be deep. The lines below change both the definition and the mapping object
  // inside its list, so a copy that shared the list or its elements would show "В" instead of "Б".
  auto copy = TControllerConnectionDefImpl::CopyOf(def);
  def->Set_ObjectPath("Другой");
  Supports<ICallerParamMappingDef>(def->Get_ParamsMapping()->Get(0))->Set_SourceString("В");
  EXPECT_EQ(copy->Get_ObjectPath(), "Грид.Колонка");
  EXPECT_EQ(copy->Get_ConnectionPointName(), "Клик");
  EXPECT_EQ(copy->Get_ControllerName(), "Платформа.Тест");
  EXPECT_EQ(copy->Get_Priority(), 5);
  EXPECT_EQ(copy->Get_Condition(), "%А");
  EXPECT_TRUE(copy->Get_Disabled());
  // Stops the test here if the list is not copied, since Get(0) below needs an element.
  ASSERT_EQ(copy->Get_ParamsMapping()->Size(), 1);
  auto mapping = Supports<ICallerParamMappingDef>(copy->Get_ParamsMapping()->Get(0));
  EXPECT_EQ(mapping->Get_SourceString(), "Б");
  EXPECT_EQ(mapping->Get_Direction(), mdOut);

  EXPECT_EQ(NormalizeMappingDirection(0), mdIn);
  EXPECT_EQ(NormalizeMappingDirection(1), mdOut);
  // A stored number outside the named directions is not rejected: 7 becomes in and out, as 5 does
  // in the mapping test above.
  EXPECT_EQ(NormalizeMappingDirection(7), mdInOut);
}
