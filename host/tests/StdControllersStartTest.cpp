// The standard controllers, the formula controllers and the object cache as the running system
// serves them: the test database holds stored pipelines, calculation methods and named
// formulas, and the system is started over it the way quillon starts it; nothing is registered
// by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "controllers/ObjectCache.h"
#include "controllers/StdControllerCaller.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using TColumns = std::vector<std::pair<std::string, Variant>>;

//! A system layer of the test database: the columns of its fields by name.
class TStoredLayer {
 public:
  //! Declares the layer with "ИД" over the row identifier and text (true) or integer fields.
  TStoredLayer(TMetadataBuilder& builder, const std::string& alias,
               const std::vector<std::pair<std::string, bool>>& fields)
      : builder_(builder) {
    id_ = builder.AddSystemLayer(alias, alias);
    builder.AddField(id_, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(id_, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(id_, FieldSpec("ИД", "ID", 1, 2));
    int texts = 0, integers = 0;
    for (const auto& [name, text] : fields) {
      const std::string column =
          text ? "STRFIELD0" + std::to_string(texts++) : "INTFIELD0" + std::to_string(integers++);
      TFieldSpec spec = FieldSpec(name, column, text ? 3 : 1, 2);
      if (text) spec.FieldSize = 200;
      builder.AddField(id_, spec);
      columns_.emplace_back(name, column);
    }
  }
  //! Adds a record (values in the order of the fields); answers its identifier.
  int Add(const std::vector<Variant>& values) {
    TColumns row;
    for (size_t i = 0; i < values.size(); ++i) row.emplace_back(columns_[i].second, values[i]);
    return builder_.AddRow(id_, row);
  }

 private:
  TMetadataBuilder& builder_;
  int id_ = 0;
  std::vector<std::pair<std::string, std::string>> columns_;
};

//! The stored definitions: controllers, their parameters, pipeline steps and their parameter
//! passing, calculation methods and named formulas.
struct TStoredDefinitions {
  explicit TStoredDefinitions(TMetadataBuilder& b)
      : Controllers(b, "Платформа.Контроллеры.ОписаниеКонтроллеров",
                    {{"Наименование", true}, {"Вид", false}, {"Отладка", false}}),
        Params(b, "Платформа.Контроллеры.ОписаниеПараметров",
               {{"ИДКонтроллера", false},
                {"Наименование", true},
                {"Тип", true},
                {"Направление", false},
                {"ПоУмолчанию", true},
                {"Обязательный", false}}),
        Steps(b, "Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера",
              {{"ИДЗаголовка", false},
               {"ИДКонтроллера", false},
               {"Идентификатор", true},
               {"Приоритет", false},
               {"Условие", true}}),
        Passing(b, "Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров",
                {{"ИДДействия", false},
                 {"ИДПараметра", false},
                 {"ИмяИсточника", true},
                 {"СтрокаИсточника", true},
                 {"Направление", false},
                 {"ИмяКонвертера", true}}),
        Methods(b, "Платформа.ФормулыВычислений.СправочникМетодовВычислений",
                {{"ИмяМетода", true}, {"ИмяВычислителя", true}, {"НастройкиВычислителя", true}}),
        Formulas(b, "Платформа.ФормулыВычислений.ОписаниеФормул",
                 {{"ИмяФормулы", true}, {"ИмяМетодаВычисления", true}, {"ТекстФормулы", true}}) {}

  //! A controller definition (kind 0 registered, 1 pipeline) with its parameters; answers the
  //! identifiers of the definition and then of each parameter.
  std::vector<int> Controller(const std::string& name, int kind,
                              const std::vector<std::string>& params) {
    std::vector<int> ids = {Controllers.Add({name, kind, 0})};
    for (const std::string& param : params)
      ids.push_back(Params.Add({ids[0], param, "Variant", 2, Variant::Null(), 0}));
    return ids;
  }
  //! A step of `pipeline` performing the controller `def` (its identifiers as Controller gives).
  int Step(int pipeline, const std::vector<int>& def, const std::string& ident, int priority,
           const std::string& condition = "") {
    return Steps.Add({pipeline, def[0], ident, priority,
                      condition.empty() ? Variant::Null() : Variant(condition)});
  }
  //! A parameter passing of a step: direction 0 in, 1 out.
  void Pass(int step, int param, const std::string& source, const std::string& text,
            int direction = 0, const std::string& converter = "") {
    Passing.Add({step, param, source, text, direction,
                 converter.empty() ? Variant::Null() : Variant(converter)});
  }

  TStoredLayer Controllers, Params, Steps, Passing, Methods, Formulas;
};

constexpr const char* kCopierName =
    "Платформа.Версионность.Формирование.КопироватьДанныеСПерекодировкой";
constexpr const char* kTransitionsAlias = "Тест.Переходы";
constexpr const char* kStepsAlias = "Тест.Переходы.Шаги";

//! Writes the definitions the cases use.
void StoreDefinitions(TQueryManager& db) {
  TMetadataBuilder builder(db);
  TStoredDefinitions d(builder);
  const auto create = d.Controller("Платформа.СоздатьПараметры", 0,
                                   {"ИсточникЗначений", "ИменаПараметров", "Результат"});
  const auto select = d.Controller("Платформа.Селектор", 0,
                                   {"Условие", "ЗначениеЕслиДа", "ЗначениеЕслиНет", "Результат"});
  const auto negate = d.Controller("Платформа.КонтроллерОтрицания", 0, {"Значение"});

  // "Тест.Выбор": copies three parameters, chooses by the negated flag, negates the flag and
  // passes a number through the negation converter.
  const int choice = d.Controller("Тест.Выбор", 1, {})[0];
  int step = d.Step(choice, create, "Копия", 40);
  d.Pass(step, create[1], "Параметры", "");
  d.Pass(step, create[2], "Константа", "Флаг,Да,Нет");
  d.Pass(step, create[3], "Параметры", "Копия", 1);
  step = d.Step(choice, select, "Выбор", 30);
  d.Pass(step, select[1], "Параметры", "Копия.Флаг", 0, "Платформа.КонтроллерОтрицания");
  d.Pass(step, select[2], "Параметры", "Копия.Да");
  d.Pass(step, select[3], "Параметры", "Копия.Нет");
  d.Pass(step, select[4], "Параметры", "Итог", 1);
  step = d.Step(choice, negate, "Отрицание", 20);
  d.Pass(step, negate[1], "Параметры", "Флаг");
  d.Pass(step, negate[1], "Параметры", "НеФлаг", 1);
  step = d.Step(choice, select, "Инверсия", 10);
  d.Pass(step, select[1], "Константа", "true");
  d.Pass(step, select[2], "Параметры", "Число", 0, "Платформа.КонтроллерОтрицания");
  d.Pass(step, select[3], "Константа", "0");
  d.Pass(step, select[4], "Параметры", "НеЧисло", 1);

  // "Тест.Эхо": a calculator known only as a controller; it answers the text it is given.
  const int echo = d.Controller("Тест.Эхо", 1, {})[0];
  step = d.Step(echo, select, "Эхо", 10);
  d.Pass(step, select[1], "Константа", "true");
  d.Pass(step, select[2], "Параметры", "Значение");
  d.Pass(step, select[3], "Константа", "");
  d.Pass(step, select[4], "Параметры", "Результат", 1);

  // "Тест.Условный": two steps of the selector, each under a call condition; the first marks
  // "Отметка" when "Сумма" is above 0, the second's condition cannot be evaluated.
  const auto guarded =
      d.Controller("Платформа.Селектор", 0,
                   {"Условие", "ЗначениеЕслиДа", "ЗначениеЕслиНет", "Результат", "Сумма"});
  const int conditional = d.Controller("Тест.Условный", 1, {})[0];
  for (const auto& [ident, condition, mark, priority] :
       {std::tuple{"Положительная", "%Параметры:Сумма > 0", "Отметка", 20},
        std::tuple{"Сломанная", "%Контроллер:Нет.Такого = 1", "Отметка2", 10}}) {
    step = d.Step(conditional, guarded, ident, priority, condition);
    d.Pass(step, guarded[1], "Константа", "true");
    d.Pass(step, guarded[2], "Константа", "выполнен");
    d.Pass(step, guarded[3], "Константа", "");
    d.Pass(step, guarded[5], "Параметры", "Сумма");
    d.Pass(step, guarded[4], "Параметры", mark, 1);
  }

  d.Methods.Add({"Выражение", "Платформа.ФормулыВычислений.ВычислитьВыражение", Variant::Null()});
  d.Methods.Add({"Путь", "Платформа.ПолучитьОбъект", Variant::Null()});
  d.Methods.Add({"Эхо", "Тест.Эхо", Variant::Null()});
  // A parameter set is neither a calculator nor a controller.
  d.Methods.Add({"Набор", "КоллекцияПараметров", Variant::Null()});
  const std::vector<std::vector<Variant>> formulas = {
      {"Сумма", "Путь", "Сумма"},          {"Целое", "Путь", "Количество"},
      {"Приветствие", "Эхо", "Привет"},    {"Пусто", "Путь", "Ничего"},
      {"Петля", "Выражение", "Петля + 1"}, {"Круг1", "Выражение", "Круг2 * 2"},
      {"Круг2", "Выражение", "Круг1 + 1"}, {"Удвоенная", "Выражение", "Сумма * 2"},
      {"Сломанная", "Набор", "x"},
  };
  for (const auto& formula : formulas) d.Formulas.Add(formula);

  // The copier of transitions is a stored script controller with a parameter it writes back.
  d.Controller(kCopierName, 2, {"Шаг"});
  // Transitions with their steps as a detail "ПорядокПерехода", stored out of their order.
  const int steps = builder.AddLayer(kStepsAlias, "Шаги перехода");
  builder.AddField(steps, FieldSpec("ID", "ID", 1, 0));
  builder.AddField(steps, FieldSpec("LayerRef", "LayerRef", 1, 0));
  builder.AddField(steps, FieldSpec("ИДПерехода", "INTFIELD00", 1, 1));
  builder.AddField(steps, FieldSpec("ИДДействия", "INTFIELD01", 1, 2));
  builder.AddField(steps, FieldSpec("Алиас", "STRFIELD00", 3, 2));
  const int transitions = builder.AddLayer(kTransitionsAlias, "Переходы");
  builder.AddField(transitions, FieldSpec("ID", "ID", 1, 0));
  builder.AddField(transitions, FieldSpec("LayerRef", "LayerRef", 1, 0));
  builder.AddField(transitions, FieldSpec("Имя", "STRFIELD00", 3, 2));
  builder.AddDetailField(transitions, "ПорядокПерехода", kStepsAlias, "ИДПерехода=ID");
  const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> order = {
      {"Первый", {{3, "В"}, {1, "А"}, {2, "Б"}}},
      {"Второй", {{1, "Чужой"}}},
      {"Сбойный", {{1, "А"}, {2, "Сбой"}, {3, "В"}}}};
  for (const auto& [name, actions] : order) {
    const int id = builder.AddRow(transitions, {{"STRFIELD00", Variant(name)}});
    for (const auto& [action, alias] : actions)
      builder.AddRow(steps, {{"INTFIELD00", Variant(id)},
                             {"INTFIELD01", Variant(action)},
                             {"STRFIELD00", Variant(alias)}});
  }
}

//! The system started once over a test database holding the stored definitions.
Uhostsession::THost& Started() {
  static Uhostsession::THost host = [] {
    TTestDatabase& database = SharedTestDatabase();
    StoreDefinitions(*database.Connect());
    return Uhostsession::Start(Uhostsession::Attach(database.Path()),
                               database.Folder() + "/quillon.settings.xml");
  }();
  return host;
}

//! Performs the registered controller `name` with `params`; answers the set.
Ref<IParamValues> Perform(const std::string& name, Ref<IParamValues> params) {
  Ucontrollersitf::CreateController(name)->Perform(params);
  return params;
}

//! What performing raises ("" when nothing).
std::string ErrorOf(const std::string& name, const Ref<IParamValues>& params) {
  try {
    Perform(name, params);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(StdControllersStartTest, RootFactoriesGiveNewObjectsOnEveryRequest) {
  Started();
  auto root = Uglobalvars::ObjectFactory();
  Ref<IVariables> first, second;
  ASSERT_TRUE(root->CreateObjectGetItf<IVariables>("КоллекцияПараметровКом", first));
  ASSERT_TRUE(root->CreateObjectGetItf<IVariables>("КоллекцияПараметровКом", second));
  EXPECT_NE(first.get(), second.get());
  Ref<IParamValues> a = root->CreateObjectAs<IParamValues>("КоллекцияПараметров");
  Ref<IParamValues> b = root->CreateObjectAs<IParamValues>("КоллекцияПараметров");
  a->Set_Value("А", Variant(1));
  EXPECT_FALSE(b->Exists("А"));
}

TEST(StdControllersStartTest, AStoredPipelineSelectsNegatesAndCopies) {
  Started();
  struct Case {
    bool flag;
    int number;
    const char* result;
    int negatedNumber;
  };
  for (const Case& c : {Case{true, 5, "нет", -6}, Case{false, -1, "да", 0}}) {
    Ref<IParamValues> params = TParamValues::Create({{"Флаг", Variant(c.flag)},
                                                     {"Да", "да"},
                                                     {"Нет", "нет"},
                                                     {"Число", Variant(c.number)},
                                                     {"Лишнее", "x"}});
    Perform("Тест.Выбор", params);
    EXPECT_EQ(params->Get_Value("Итог"), Variant(c.result)) << c.flag;
    EXPECT_EQ(params->Get_Value("НеФлаг"), Variant(!c.flag)) << c.flag;
    EXPECT_EQ(params->Get_Value("НеЧисло"), Variant(c.negatedNumber)) << c.flag;
    Ref<IParamValues> copy = params->Get_AsItf<IParamValues>("Копия");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetNames(), "Флаг,Да,Нет");
    copy->Set_Value("Да", "изменено");
    EXPECT_EQ(params->Get_Value("Да"), Variant("да"));
  }
}

//! A call of "Платформа.ФормулыВычислений.ВычислитьФормулу" over a source object.
Ref<IParamValues> FormulaCall(const std::string& formula, const std::string& method) {
  Ref<IParamValues> source = TParamValues::Create(
      {{"Сумма", Variant(2.5)}, {"Количество", 4}, {"Ничего", Variant::Null()}});
  return TParamValues::Create({{"Формула", formula},
                               {"ИмяВычислителя", method},
                               {"ИсходныйОбъект", Variant(Ref<IInterface>(source))}});
}

TEST(StdControllersStartTest, FormulasCombineStoredFormulasOfDifferentCalculators) {
  Started();
  const char* calc = "Платформа.ФормулыВычислений.ВычислитьФормулу";
  struct Case {
    const char* formula;
    const char* method;
    Variant expected;
  };
  const Case cases[] = {
      // A number is a real, also when whole; the method's name is found in any letter case.
      {"Сумма * 2", "выражение", Variant(5.0)},
      {"Целое + Сумма", "ВЫРАЖЕНИЕ", Variant(6.5)},
      {"Целое", "Выражение", Variant(4.0)},
      {"Удвоенная + 1", "Выражение", Variant(6.0)},
      // Text through the wrapped controller.
      {"Приветствие + ', мир'", "Выражение", Variant("Привет, мир")},
      {"Приветствие", "Выражение", Variant("Привет")},
      // 1/0 for a null test.
      {"Пусто is null", "Выражение", Variant(1.0)},
      {"Сумма is null", "Выражение", Variant(0.0)},
      // The calculators themselves.
      {"Количество", "Путь", Variant(4)},
      {"что угодно", "Эхо", Variant("что угодно")},
  };
  for (const Case& c : cases) {
    Ref<IParamValues> params = Perform(calc, FormulaCall(c.formula, c.method));
    const Variant result = params->Get_Value("Результат");
    EXPECT_EQ(result.VarType(), c.expected.VarType()) << c.formula;
    EXPECT_EQ(result, c.expected) << c.formula;
  }
  // Without a source the formula is calculated with none.
  Ref<IParamValues> noSource =
      TParamValues::Create({{"Формула", "Сумма is null"}, {"ИмяВычислителя", "Выражение"}});
  EXPECT_EQ(Perform(calc, noSource)->Get_Value("Результат"), Variant(1.0));
}

TEST(StdControllersStartTest, FormulaErrorsNameTheirCauseAndLeaveTheResultUnwritten) {
  Started();
  const char* calc = "Платформа.ФормулыВычислений.ВычислитьФормулу";
  struct Case {
    Ref<IParamValues> params;
    std::string message;
  };
  Ref<IParamValues> noFormula = TParamValues::Create({{"ИмяВычислителя", "Выражение"}});
  const Case cases[] = {
      {FormulaCall("Неизвестная + 1", "Выражение"),
       "TFormulaExpressionCalculator: не могу создать формулу: Неизвестная"},
      {FormulaCall("1", "НетТакого"),
       "TCalcFormulaWithCalculator: не найдено описание вычислителя формул: НетТакого"},
      {FormulaCall("Петля", "Выражение"),
       "TNamedFormula: формула вычисляется через саму себя: Петля -> Петля"},
      {FormulaCall("Круг1 + 0", "Выражение"),
       "TNamedFormula: формула вычисляется через саму себя: Круг1 -> Круг2 -> Круг1"},
      {FormulaCall("Сломанная", "Выражение"),
       "Объект \"КоллекцияПараметров\" не поддерживает интерфейс контроллера"},
      {noFormula, "TCalcFormulaWithCalculator: не задан обязательный параметр \"Формула\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(calc, c.params), c.message);
    EXPECT_FALSE(c.params->Exists("Результат")) << c.message;
  }
  // After a failed chain a formula calculates again.
  EXPECT_EQ(Perform(calc, FormulaCall("Удвоенная", "Выражение"))->Get_Value("Результат"),
            Variant(5.0));
}

TEST(StdControllersStartTest, TestFormulaShowsAResultOnce) {
  Started();
  const char* test = "Платформа.ФормулыВычислений.ПротестироватьФормулу";
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(host)};
  // An empty formula or method shows and calculates nothing.
  for (const auto& [formula, method] : std::vector<std::pair<Variant, Variant>>{
           {"", "Выражение"}, {Variant::Null(), "Выражение"}, {"Сумма", ""}}) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Формула", formula}, {"ИмяВычислителя", method}});
    Perform(test, params);
    EXPECT_FALSE(params->Exists("Результат"));
  }
  EXPECT_TRUE(host->Shown().empty());
  host->ExpectShowMessage("5");
  Perform(test, FormulaCall("Сумма * 2", "Выражение"));
  EXPECT_TRUE(host->VerifyAllShown());
  EXPECT_EQ(host->Shown().size(), 1u);
  // A Null result shows nothing.
  Perform(test, FormulaCall("Ничего", "Путь"));
  EXPECT_EQ(host->Shown().size(), 1u);
}

TEST(StdControllersStartTest, ObjectCacheControllersAfterStartUp) {
  Started();
  Ref<IParamValues> owner = TParamValues::Create();
  Perform(
      "Платформа.ИнициализироватьКэш",
      TParamValues::Create({{"Владелец", Variant(Ref<IInterface>(owner))}, {"ПутьККэшу", "Кэш"}}));
  Ref<IObjectCache> cache = owner->Get_AsItf<IObjectCache>("Кэш");
  ASSERT_TRUE(cache);
  Ref<IParamValues> held = TParamValues::Create({{"А", 1}});
  cache->Put("Объект", Variant(Ref<IInterface>(held)), true);
  Perform("Платформа.УничтожитьОбъектВКэше",
          TParamValues::Create(
              {{"Кэш", Variant(Ref<IInterface>(owner))}, {"ПутьВКэше", "Кэш.Объект"}}));
  EXPECT_EQ(held->Count(), 0);  // finalized: its entries are gone
  EXPECT_TRUE(cache->Get("Объект").IsNull());
  EXPECT_EQ(cache->GetOwnedCount(), 0);
  Perform("Платформа.ОбновитьОбъект",
          TParamValues::Create({{"Объект", Variant(Ref<IInterface>(cache))}}));
  EXPECT_EQ(cache->GetValues()->Count(), 0);
}

//! Records the warnings shown while it is registered.
class TShownWarnings : public TInterfacedObject, public virtual IController {
 public:
  void Perform(const Ref<IParamValues>& params) override {
    Texts.push_back(params->Get_AsString("Текст"));
  }
  std::vector<std::string> Texts;
};

TEST(StdControllersStartTest, StoredStepsRunOnlyWhenTheirCallConditionsHold) {
  Started();
  Ref<IDynamicObjectFactory> controllers = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  ASSERT_TRUE(controllers);
  const char* warningName = "Платформа.Подсказки.ПоказатьПредупреждение";
  auto warnings = MakeRef<TShownWarnings>();
  controllers->Registrator()->RegisterInstance(warningName,
                                               Ref<IInterface>(Ref<IController>(warnings)));
  struct Case {
    Variant sum;
    bool marked;
  };
  for (const Case& c : {Case{Variant(5), true}, Case{Variant(0), false}, Case{Variant(-2.5), false},
                        Case{Variant(0.5), true}}) {
    warnings->Texts.clear();
    Ref<IParamValues> params = Perform("Тест.Условный", TParamValues::Create({{"Сумма", c.sum}}));
    EXPECT_EQ(params->Exists("Отметка"), c.marked) << VarToStr(c.sum);
    if (c.marked) {
      EXPECT_EQ(params->Get_Value("Отметка"), Variant("выполнен"));
    }
    // The second step's condition fails to evaluate: shown, and the step is skipped.
    EXPECT_FALSE(params->Exists("Отметка2")) << VarToStr(c.sum);
    ASSERT_EQ(warnings->Texts.size(), 1u) << VarToStr(c.sum);
    EXPECT_NE(warnings->Texts[0].find("Ошибка при вычислении условия вызова контроллера"),
              std::string::npos);
    EXPECT_NE(warnings->Texts[0].find("Нет.Такого"), std::string::npos) << warnings->Texts[0];
  }

  // The registered compiler serves callers; its Perform makes a condition, given by handle,
  // hold always, and refuses a handle that names no condition.
  auto caller = MakeRef<TStdControllerCaller>(
      nullptr, "", Ucontrollersitf::CreateController("Платформа.Селектор"));
  caller->AddCondition("%Параметры:Сумма > 0");
  auto call = [&] {
    Ref<IParamValues> params = TParamValues::Create({{"Сумма", Variant(-1)},
                                                     {"Условие", Variant(true)},
                                                     {"ЗначениеЕслиДа", "да"},
                                                     {"ЗначениеЕслиНет", "нет"}});
    caller->Perform(params);
    return params->Exists("Результат");
  };
  EXPECT_FALSE(call());
  const int64_t handle = ObjectHandles::Acquire(Ref<IInterface>(caller->GetCondition()));
  Ref<IController> compiler =
      Ucontrollersitf::CreateController(TAbstractControllerCaller::ConditionCompilerName);
  compiler->Perform(TParamValues::Create({{"Объект", Variant(static_cast<long long>(handle))}}));
  EXPECT_TRUE(call());
  ObjectHandles::Release(handle);
  EXPECT_EQ(ErrorOf(TAbstractControllerCaller::ConditionCompilerName,
                    TParamValues::Create({{"Объект", Variant(static_cast<long long>(handle))}})),
            "Не найдено условие вызова по дескриптору: " + std::to_string(handle));
  caller->Finalize();
  controllers->UnregisterClass(warningName);
}

TEST(StdControllersStartTest, ATransitionRunsTheStoredCopierOncePerStepInStepOrder) {
  Uhostsession::THost& host = Started();
  // The stored copier's script notes each step it is run for in a file, with the number of the
  // step it counts in the parameter set the steps share.
  const std::string notes = SharedTestDatabase().Folder() + "/шаги-перехода.txt";
  std::filesystem::remove(notes);
  Ref<IRegistryEntry> script =
      host.Settings->GetRootNode()
          ->GetNode("Бюджет\\Объекты\\Контроллеры\\Платформа\\Версионность\\Формирование")
          ->GetValue("КопироватьДанныеСПерекодировкой");
  script->SetKind(rekScript);
  script->SetText(
      "v = args[1]\n"
      "with open('" +
      notes +
      "', 'a', encoding='utf-8') as f:\n"
      "    v['Шаг'] = v.get('Шаг', 0) + 1\n"
      "    f.write('%s %d%s\\n' % (v['АлиасСлоя'], v['Шаг'],\n"
      "                            '' if v['Переход'] else ' без перехода'))\n"
      "if v['АлиасСлоя'] == 'Сбой':\n"
      "    raise RuntimeError('копирование не удалось')\n");
  auto read = [&] {
    std::ifstream in(notes);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(notes);
    return lines;
  };
  Ref<ILayer> layer = host.Manager->CreateLayer(Variant(kTransitionsAlias));
  dynamic_cast<TLayer&>(*layer).Open(nullptr);
  auto perform = [&](const std::string& name) {
    EXPECT_TRUE(layer->GetData()->Locate("Имя", Variant(name))) << name;
    Perform("Платформа.Версионность.Формирование.ВыполнитьПереход",
            TParamValues::Create({{"Переход", Variant(Ref<IInterface>(layer))}}));
  };
  perform("Первый");
  EXPECT_EQ(read(), (std::vector<std::string>{"А 1", "Б 2", "В 3"}));
  Ref<TStaticSet> order = layer->GetDetail("ПорядокПерехода", 0, false)->GetData();
  EXPECT_EQ(order->IndexFieldNames(), "") << "the walk's index is removed";
  // A failing step ends the transition there with the copier's error; the index goes too.
  try {
    perform("Сбойный");
    ADD_FAILURE() << "the failing step must fail the transition";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("копирование не удалось"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read(), (std::vector<std::string>{"А 1", "Сбой 2"}));
  EXPECT_EQ(layer->GetDetail("ПорядокПерехода", 0, false)->GetData()->IndexFieldNames(), "");
}

}  // namespace
