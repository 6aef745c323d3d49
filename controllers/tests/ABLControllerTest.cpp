/*
 * Stores short scripts in a settings registry and runs them through the controllers, delegates and
 * layer handlers that wrap them, then checks which values come back and which errors surface.
 * Parameters usually travel from the caller's set into variables the script sees as args[1], and
 * the tests follow what returns to the caller. The fixture links registry, host project and layers
 * manager, and the manager is published through the global object factory. Key state, system type
 * and registered constructors are global too, so each test registers what it needs before running,
 * and the teardown undoes the shared settings.
 */
#include "controllers/ABLController.h"
#include "controllers/StdControllers.h"

#include <gtest/gtest.h>

#include "controllers/Pipeline.h"
#include "controllers/StdControllerCaller.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostSystem.h"
#include "platform/host/KeyState.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"

namespace {

//! Stands for the layers manager: it only hands out the project.
class TManager : public TInterfacedObject, public ILayersManagerLink {
 public:
  // Nil until the fixture's SetUp fills the field.
  Ref<IInterface> GetProject() override { return project; }
  Ref<IInterface> GetQueryManagerObject() override { return nullptr; }
  void SetCurrentBudget(int) override {}
  Ref<IInterface> project;
};

// Definitions reach this folder as "%root%\\Объекты\\Контроллеры", so "%root%" corresponds to
// "Бюджет" here.
const char kControllers[] = "Бюджет\\Объекты\\Контроллеры";
// The restriction delegates are given this path without the leading "Бюджет\\", because they
// resolve it from the project's own root.
const char kLayerFolder[] = "Бюджет\\Ресурсы\\Макросы\\Слои\\Слой1";

class ABLControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_->project = Ref<IInterface>(project_);
    Uglobalvars::ObjectFactory()->RegisterSingleton(kLayersManagerClassName,
                                                    Ref<IInterface>(manager_));
    // The mode is global, so it is set here rather than assumed from whatever ran before.
    Uhostsystem::SetWorkplaceMode(false);
    // Puts Shift under the test's control; no key counts as held until a test presses it.
    Ukeystate::SetKeyState(Ref<IKeyState>(keys_));
  }
  void TearDown() override {
    Ukeystate::SetKeyState(nullptr);
    // One test switches to the workplace server, where a script controller leaves its parameters
    // alone; left in force, that would break the tests that expect outputs.
    Uprojectutils::SetSystemType(0);
    // Tests that expect the "не задан конструктор" errors depend on condition constructors
    // registered by earlier tests being gone.
    Uglobalvars::FreeGlobalVars();
  }

  //! Stores a script (or an entry of another kind) in a settings folder.
  void Store(const std::string& folder, const std::string& name, const std::string& text,
             int kind = rekScript) {
    // No test creates its folders first, so asking for the node and the value by path has to be
    // enough to bring them into being.
    Ref<IRegistryEntry> e = registry_->GetRootNode()->GetNode(folder)->GetValue(name);
    e->SetKind(kind);
    e->SetText(text);
  }
  //! A script definition `name` with parameters (name, direction).
  static Ref<IControllerDef> Definition(const std::string& name,
                                        std::vector<std::pair<std::string, int>> params,
                                        int debug = 0) {
    auto def = MakeRef<TPipelineDefImpl>(name, debug);
    // The number is the direction: 0 goes in only, 1 comes out only, 2 does both. Parameters are
    // added in the order given, and the output names keep that order.
    for (const auto& [n, d] : params)
      def->Get_Params()->Add(
          Ref<IInterface>(Ref<IControllerParamDef>(MakeRef<TControllerParamDefImpl>(n, d))));
    return def;
  }
  //! A condition of a text.
  Ref<IDocCondition> Condition(const std::string& text) {
    // Parses with the fixture's own constructor, which is separate from the one that
    // RegisterConditionConstructor makes known to the delegates.
    return constructor_->ParseCondition(text);
  }

  // Must stay declared before project_, whose initializer already uses it: members are initialized
  // in declaration order.
  Ref<TSettingsRegistry> registry_ = MakeRef<TSettingsRegistry>();
  Ref<THostProject> project_ = THostProject::CreateStandard(Ref<IRegistry>(registry_), "tester");
  Ref<TManager> manager_ = MakeRef<TManager>();
  Ref<THeadlessKeyState> keys_ = MakeRef<THeadlessKeyState>();
  Ref<IAdvancedConditionConstructor> constructor_ = MakeRef<TAdvancedConditionConstructor>();
};

// The last dot of a definition's name separates the script from its folders, and earlier dots
// become path separators: "A.B.C" gives folder A\\B and script C. A name without dots lies
// directly in the controllers folder.
TEST_F(ABLControllerTest, ADefinitionNamesTheFolderAndTheScript) {
  struct Case {
    const char* name;
    const char* path;
    const char* script;
  } cases[] = {
      {"A.B.C", "%root%\\Объекты\\Контроллеры\\A\\B", "C"},
      {"Расчёт", "%root%\\Объекты\\Контроллеры", "Расчёт"},
  };
  for (const auto& c : cases) {
    Ref<TABLController> controller = TABLController::FromDefinition(Definition(c.name, {}, 1));
    EXPECT_EQ(controller->Path(), c.path);
    EXPECT_EQ(controller->ScriptName(), c.script);
    EXPECT_TRUE(controller->Debug());
    // Without parameters there is no list of output names at all, which is why the pointer is
    // tested and not the size.
    EXPECT_FALSE(controller->OutputNames());
  }
  // Directions 1 and 2 both count as outputs, so of the three parameters only "Вход" is left out.
  Ref<TABLController> outputs =
      TABLController::FromDefinition(Definition("X", {{"Вход", 0}, {"Выход", 1}, {"Оба", 2}}));
  ASSERT_TRUE(outputs->OutputNames());
  EXPECT_EQ(*outputs->OutputNames(), (std::vector<std::string>{"Выход", "Оба"}));
  EXPECT_FALSE(outputs->Debug());

  // The folder loses its trailing backslash. In the list of names both commas and spaces separate,
  // and double quotes keep a space inside a name, so the text yields three names.
  auto made = MakeRef<TABLController>("Папка\\", "а, б \"в г\"", "Скрипт");
  EXPECT_EQ(made->Path(), "Папка");
  EXPECT_EQ(*made->OutputNames(), (std::vector<std::string>{"а", "б", "в г"}));
}

TEST_F(ABLControllerTest, AScriptControllerReturnsOnlyItsOutputParameters) {
  // The script changes its own variables object, not the caller's set; "Лишнее" is written on
  // purpose without being declared as an output.
  Store(std::string(kControllers) + "\\A\\B", "C",
        "v = args[1]\n"
        "v['Результат'] = v['Сумма'] * 2\n"
        "v['Лишнее'] = 'не вернётся'\n"
        "v['Сам'] = v['$Controller']\n"
        "v['Вложенный']['добавлено'] = v['Вложенный']['было'] + 1\n");
  // "Сам" and "Вложенный" have direction 2, so they are copied back just like the pure output
  // "Результат".
  Ref<TABLController> controller = TABLController::FromDefinition(
      Definition("A.B.C", {{"Сумма", 0}, {"Результат", 1}, {"Сам", 2}, {"Вложенный", 2}}));
  Ref<IParamValues> nested = TParamValues::Create({{"было", 1}});
  auto params = TParamValues::Create({{"Сумма", 21}, {"Вложенный", Variant(nested)}});
  controller->Perform(params);
  // 21 * 2, computed by the script from the input "Сумма".
  EXPECT_EQ(params->Get_Value("Результат"), Variant(42));
  EXPECT_FALSE(params->Exists("Лишнее")) << "only output parameters come back";
  EXPECT_FALSE(params->Exists("$Controller"));
  EXPECT_TRUE(params->Get_AsItf("Сам") == Ref<IInterface>(Ref<IController>(controller)))
      << "the script saw the controller itself as \"$Controller\"";
  // Fetched again from params, because the returned nested set is what carries the script's
  // addition: "было" is 1, so "добавлено" is 2.
  Ref<IParamValues> nestedBack = params->Get_AsItf<IParamValues>("Вложенный");
  ASSERT_TRUE(nestedBack);
  EXPECT_EQ(nestedBack->Get_Value("добавлено"), Variant(2)) << "nested sets go both ways";

  // The same script with no outputs declared. It still runs in full, so its errors still reach the
  // caller.
  Ref<TABLController> noOutputs =
      TABLController::FromDefinition(Definition("A.B.C", {{"Сумма", 0}}));
  auto untouched =
      TParamValues::Create({{"Сумма", 1}, {"Вложенный", Variant(TParamValues::Create())}});
  EXPECT_THROW(noOutputs->Perform(untouched), EScriptError) << "the nested set lacks 'было'";
  // With "было" present the script succeeds, and the set keeps just its two original entries
  // although the script wrote several variables.
  untouched = TParamValues::Create(
      {{"Сумма", 1}, {"Вложенный", Variant(TParamValues::Create({{"было", 0}}))}});
  noOutputs->Perform(untouched);
  EXPECT_EQ(untouched->Count(), 2) << "no output parameters: nothing comes back";
}

TEST_F(ABLControllerTest, AStepHandedThePipelinesOwnParametersIsRefusedByName) {
  // A pipeline step that maps "Параметры" with an empty path receives the pipeline's own set,
  // which holds the step's set: handing it to a script must not convert without end.
  Store(std::string(kControllers), "Шаг", "args[1]['Выход'] = 1\n");
  // The step definition below refers to its controller by this name, so the instance has to be
  // registered before the pipeline performs.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Тест.Шаг", Ref<IInterface>(Ref<IController>(
                      TABLController::FromDefinition(Definition("Шаг", {{"Выход", 1}})))));
  auto step = MakeRef<TPipelineControllerDefImpl>("Тест.Шаг", "шаг", 1);
  // The empty path selects the whole "Параметры" set instead of one value in it, and "Всё" is the
  // name under which the step receives it.
  step->Get_ParamsPassing()->Add(Ref<IInterface>(Ref<ICallerParamMappingDef>(
      MakeRef<TCallerParamMappingDefImpl>("Всё", "Параметры", "", mdIn))));
  auto steps = MakeRef<TArrayList>();
  steps->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(step)));
  auto pipeline = MakeRef<TPipeline2>(Ref<IList>(steps), nullptr);
  auto params = TParamValues::Create({{"x", 1}});
  try {
    pipeline->Perform(params);
    ADD_FAILURE() << "the pipeline's own set went to the script";
  } catch (const EBaseException& e) {
    // rfind with position 0 tests for a prefix. The dot after "Всё" shows that the path goes on
    // into the nested sets, so the cycle is reported from the step's own parameter downwards.
    EXPECT_EQ(std::string(e.what()).rfind("Параметр \"Всё.", 0), 0u) << e.what();
  }
  EXPECT_TRUE(params->Get_Value(TPipeline2::PipelineParamsName).IsNull())
      << "the run state is cleared after the failure";
  // The conversion failed before the script could run, so its output never appeared.
  EXPECT_FALSE(params->Exists("Выход"));
}

TEST_F(ABLControllerTest, ControllersOnAScriptControllersEventsRunDirectly) {
  // No script "Нет" is stored; the test only fires an event of the controller and never performs
  // it.
  auto controller = MakeRef<TABLController>("%root%", "", "Нет");
  class TCount : public TBaseObject, public virtual IController {
   public:
    void Perform(const Ref<IParamValues>&) override { ++count; }
    int count = 0;
  };
  auto listener = MakeRef<TCount>();
  controller->ConnectController("ПослеВыполнения", Ref<IController>(listener));
  // The delegate made for the event must be of the direct kind, which hands the parameters
  // straight to the connected controller.
  EXPECT_TRUE(Supports<TDirectControllerDelegate>(controller->Get_Delegate("ПослеВыполнения")));
  controller->FireEvent("ПослеВыполнения", MakeRef<TParamValues>());
  EXPECT_EQ(listener->count, 1);
  controller->Finalize();
}

TEST_F(ABLControllerTest, AFailingScriptNamesItselfAndChangesNothing) {
  // Writes an output and changes the nested set before raising, so anything copied back early
  // would show up in the checks below.
  Store(std::string(kControllers) + "\\A", "Сбой",
        "v = args[1]\n"
        "v['Результат'] = 'частично'\n"
        "v['Вложенный']['x'] = 2\n"
        "raise ValueError('нет бюджета')\n");
  Ref<TABLController> controller =
      TABLController::FromDefinition(Definition("A.Сбой", {{"Результат", 1}, {"Вложенный", 2}}));
  Ref<IParamValues> nested = TParamValues::Create({{"x", 1}});
  auto params = TParamValues::Create({{"Результат", "исходный"}, {"Вложенный", Variant(nested)}});
  try {
    controller->Perform(params);
    ADD_FAILURE() << "the error was swallowed";
  } catch (const EScriptError& e) {
    const std::string message = e.what();
    // The message carries the resolved registry path, with "%root%" replaced and the dotted name
    // "A.Сбой" turned into folder and script.
    EXPECT_NE(message.find("Бюджет\\Объекты\\Контроллеры\\A\\Сбой"), std::string::npos) << message;
    EXPECT_NE(message.find("нет бюджета"), std::string::npos) << message;
  }
  EXPECT_EQ(params->Get_Value("Результат"), Variant("исходный"));
  EXPECT_EQ(nested->Get_Value("x"), Variant(1)) << "the nested set went to the script as a copy";
  // Compares identity: params must still hold the very same nested object, not an equal copy put
  // in its place.
  EXPECT_TRUE(params->Get_AsItf<IParamValues>("Вложенный") == nested);
}

TEST_F(ABLControllerTest, OnTheWorkplaceServerOnlyTheExecControllerRuns) {
  Store(std::string(kControllers), "Счёт", "args[1]['Выход'] = 1\n");
  Store("Бюджет\\Скрипты", "Все",
        "v = args[1]\nv['Новое'] = v['Старое'] + 1\nv['Вложенный']['y'] = 5\n");
  // Makes the name "Платформа.ВыполнитьАБЛ" known to CreateController, which is used further down.
  Ustdcontrollers::RegisterStdControllers();
  Uprojectutils::SetSystemType(Uprojectutils::stWorkplaceServer);
  auto params = TParamValues::Create({{"Вход", 1}});
  // The script would add "Выход"; the count of 1 afterwards proves that it did not.
  TABLController::FromDefinition(Definition("Счёт", {{"Выход", 1}}))->Perform(params);
  EXPECT_EQ(params->Count(), 1) << "the workplace server leaves the parameters as they are";

  auto target = TParamValues::Create(
      {{"Старое", 1}, {"Вложенный", Variant(TParamValues::Create({{"x", 1}}))}});
  // The controller takes folder, script and target set as parameters of its own. It declares no
  // output names, so all of the script's variables are written back into the target: "Старое" 1
  // gives "Новое" 2.
  Ucontrollersitf::CreateController("Платформа.ВыполнитьАБЛ")
      ->Perform(TParamValues::Create(
          {{"Путь", "%root%\\Скрипты"}, {"Узел", "Все"}, {"Параметры", Variant(target)}}));
  EXPECT_EQ(target->Get_Value("Новое"), Variant(2)) << "every variable comes back";
  Ref<IParamValues> nested = target->Get_AsItf<IParamValues>("Вложенный");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->Get_Value("y"), Variant(5));
  // The value the script did not touch survives next to the new "y" after the nested set has made
  // the round trip.
  EXPECT_EQ(nested->Get_Value("x"), Variant(1));

  // Parameters to pass and the exact text of the error they must cause: first a missing required
  // "Узел", then a "Параметры" value that is a number instead of a parameter set.
  struct Bad {
    std::vector<std::pair<std::string, Variant>> given;
    std::string message;
  } bad[] = {
      {{{"Путь", "x"}, {"Параметры", Variant(target)}},
       "TExecABLController: не задан обязательный параметр \"Узел\""},
      {{{"Путь", "x"}, {"Узел", "y"}, {"Параметры", 5}}, "Интерфейс не поддерживается"},
  };
  for (const auto& b : bad) {
    auto p = MakeRef<TParamValues>();
    for (const auto& [n, v] : b.given) p->Set_Value(n, v);
    try {
      Ucontrollersitf::CreateController("Платформа.ВыполнитьАБЛ")->Perform(p);
      ADD_FAILURE() << b.message;
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), b.message);
    }
  }
}

TEST_F(ABLControllerTest, AScriptDelegateRunsTheFolderAndLaterOutputsWin) {
  const std::string folder = std::string(kControllers) + "\\События";
  Store(folder, "Первый", "v = args[1]\nv['Итог'] = 'первый'\nv['Счёт'] = v['Счёт'] + 1\n");
  // A text entry between the two scripts; running it as a script would fail.
  Store(folder, "Заметка", "не скрипт", rekText);
  Store(folder, "Второй",
        "v = args[1]\nv['Видел'] = v['Итог']\nv['Итог'] = 'второй'\nv['Счёт'] = v['Счёт'] + 1\n");
  // The second argument lists the outputs of every listener. "Итог" has to be among them for the
  // second script to see what the first one wrote.
  auto delegate = MakeRef<TABLControllerDelegate>("Событие", "Итог,Счёт,Видел",
                                                  "%root%\\Объекты\\Контроллеры\\События");
  EXPECT_EQ(delegate->Get_ListenerCount(), 2) << "only script entries become listeners";
  auto params = TParamValues::Create({{"Счёт", 0}});
  delegate->Perform(params);
  EXPECT_EQ(params->Get_Value("Итог"), Variant("второй"));
  EXPECT_EQ(params->Get_Value("Видел"), Variant("первый"))
      << "a later script sees the outputs of the earlier one";
  // Each script adds one to what it receives: 0, then 1, then 2. Had both started from the
  // caller's value, the result would be 1.
  EXPECT_EQ(params->Get_Value("Счёт"), Variant(2));

  delegate->Set_Disabled(true);
  delegate->Perform(params);
  EXPECT_EQ(params->Get_Value("Счёт"), Variant(2)) << "a disabled delegate runs nothing";
}

TEST_F(ABLControllerTest, ThreeRestrictionScriptsCombineWithAnd) {
  Uconditions::RegisterConditionConstructor();
  const std::string folder = std::string(kLayerFolder) + "\\ОбработкаОграничений";
  Store(folder, "1", "result = args[1]['У1']\n");
  // None means no answer, so this script must neither add an operand nor stop the chain.
  Store(folder, "Пропуск", "result = None\n");
  // args[3] is the variant given to the event, 1 in this test; any other value would fail the
  // assertion and with it the whole call.
  Store(folder, "2", "assert args[3] == 1\nresult = args[1]['У2']\n");
  Store(folder, "Текст", "не скрипт", rekText);
  Store(folder, "3", "result = args[1]['У3']\n");

  auto layer = MakeRef<TEventedObject>();
  // Each known subfolder of the layer serves one event: "ОбработкаОграничений" answers
  // "ПолучениеОграниченийДляСлоя". A subfolder that does not exist gets no handler.
  Uablcontroller::ConnectLayerScriptHandlers(Ref<IInterface>(project_), "Слой1", layer);
  ASSERT_TRUE(layer->HasHandlers("ПолучениеОграниченийДляСлоя"));
  EXPECT_FALSE(layer->HasHandlers("ПередачаПараметров")) << "that folder does not exist";

  Ref<IVariables> context = CoVariables::Create();
  Ref<IDocCondition> c1 = Condition("A = 1"), c2 = Condition("B = 2"), c3 = Condition("C = 3");
  context->SetValue("У1", Variant(c1));
  context->SetValue("У2", Variant(c2));
  context->SetValue("У3", Variant(c3));
  // The event carries the layer, the context that scripts read as args[1], and the variant. The
  // delegate looks for it under this parameter name.
  auto params = TParamValues::Create(
      {{"ОписаниеОграничений", Variant(Ref<IConditionEvent>(MakeRef<TConditionEvent>(
                                   Ref<IInterface>(layer), context, 1)))}});
  layer->FireEvent("ПолучениеОграниченийДляСлоя", params);

  Ref<IDocCondition> result = params->Get_AsItf<IDocCondition>("Результат");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Get_OperationCode(), 14);
  // Two operands and not three, because answers are joined pairwise as they arrive; the first pair
  // sits inside operand 1. Operands are numbered from 1.
  ASSERT_EQ(result->Get_OperandCount(), 2);
  Ref<IDocCondition> left = result->Get_Operand(1)->Get_Condition();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Get_OperationCode(), 14) << "((first AND second) AND third)";
  // These checks compare identity: the scripts' answers enter the result as the same condition
  // objects that were put into the context.
  EXPECT_TRUE(left->Get_Operand(1)->Get_Condition() == c1);
  EXPECT_TRUE(left->Get_Operand(2)->Get_Condition() == c2);
  EXPECT_TRUE(result->Get_Operand(2)->Get_Condition() == c3);
  layer->Finalize();
}

TEST_F(ABLControllerTest, AListenerRunsInDebugModeWhileShiftIsHeld) {
  Uconditions::RegisterConditionConstructor();
  const std::string folder = std::string(kLayerFolder) + "\\Режим";
  // The numeric value of armDebug is pasted into the script text, so the script answers only when
  // its run_mode equals it.
  Store(folder, "1",
        "result = args[1]['У'] if run_mode == " + std::to_string(armDebug) + " else None\n");
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("У", Variant(Condition("A = 1")));
  auto event = Ref<IConditionEvent>(MakeRef<TConditionEvent>(nullptr, context, 0));
  auto delegate = MakeRef<TABLConditionDelegate>(Ref<IInterface>(project_),
                                                 "Ресурсы\\Макросы\\Слои\\Слой1\\Режим");
  Ref<IDocCondition> condition;
  delegate->GetCondition(event, condition);
  EXPECT_FALSE(condition) << "a normal run";
  keys_->PressKey(vkShift);
  // The same delegate and event are used again, so the key has to be read at each call and not
  // when the listeners are made.
  delegate->GetCondition(event, condition);
  EXPECT_TRUE(condition) << "Shift held: a debug run";
}

TEST_F(ABLControllerTest, RestrictionScriptFailures) {
  const std::string folder = std::string(kLayerFolder) + "\\Другие";
  Store(folder, "Число", "result = 5\n");
  auto event = Ref<IConditionEvent>(MakeRef<TConditionEvent>(nullptr, CoVariables::Create(), 0));
  auto delegate = MakeRef<TABLConditionDelegate>(Ref<IInterface>(project_),
                                                 "Ресурсы\\Макросы\\Слои\\Слой1\\Другие");
  Ref<IDocCondition> condition;
  try {
    delegate->GetCondition(event, condition);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    // The constructor is checked before the script's answer is judged, so the wrong result type
    // does not show up yet.
    EXPECT_STREQ(e.what(), "TConditionDelegate.GetCondition: не задан конструктор для ограничений");
  }
  Uconditions::RegisterConditionConstructor();
  try {
    // The same delegate now gets further: the constructor is looked up on each call, so
    // registering it late is enough. The number 5 is then rejected as not being a condition.
    delegate->GetCondition(event, condition);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TABLConditionListener.GetCondition: скрипт вернул результат не того типа. "
                 "Ожидается IDocCondition");
  }

  // This project offers the registry but no script executor: the folder and its script can be
  // found, and only running the script fails.
  auto noExecutor = MakeRef<THostProject>();
  noExecutor->Offer<IRegistry>(Ref<IRegistry>(registry_));
  auto withoutExecutor = MakeRef<TABLConditionDelegate>(Ref<IInterface>(noExecutor),
                                                        "Ресурсы\\Макросы\\Слои\\Слой1\\Другие");
  try {
    withoutExecutor->GetCondition(event, condition);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TABLListenerBase.GetExecutor: не могу получить интерфейс IABLScriptExecutor");
  }

  // A path with no folder behind it gives a delegate without answers, not an error, so layers need
  // not have every folder.
  auto missing = MakeRef<TABLConditionDelegate>(Ref<IInterface>(project_), "Нет\\Такой\\Папки");
  missing->GetCondition(event, condition);
  EXPECT_FALSE(condition) << "a missing folder yields nothing";
  // A project that offers no registry counts as not having the folder; the question itself does
  // not raise.
  EXPECT_FALSE(Uablcontroller::FolderExists(Ref<IInterface>(MakeRef<THostProject>()),
                                            "Ресурсы\\Макросы\\Слои\\Слой1\\Другие"));
  EXPECT_TRUE(Uablcontroller::FolderExists(Ref<IInterface>(project_),
                                           "Ресурсы\\Макросы\\Слои\\Слой1\\Другие"));
}

TEST_F(ABLControllerTest, ParameterPassingScriptsWorkOnTheEventsVariables) {
  const std::string folder = std::string(kLayerFolder) + "\\ПередачаОграничений";
  // For parameter passing args[1] is the source, args[2] the receiver and args[3] the variant.
  Store(folder, "Копия", "args[2]['Бюджет'] = args[1]['Бюджет']\nargs[2]['Вариант'] = args[3]\n");
  // Reads from the receiver, so it depends on "Копия" having run first.
  Store(folder, "Вторая", "args[2]['Вторая'] = args[2]['Бюджет'] + 1\n");
  auto layer = MakeRef<TEventedObject>();
  Uablcontroller::ConnectLayerScriptHandlers(Ref<IInterface>(project_), "Слой1", layer);
  ASSERT_TRUE(layer->HasHandlers("ПередачаПараметров"));

  Ref<IVariables> source = CoVariables::Create();
  source->SetValue("Бюджет", 5);
  Uvariablesobject::RegisterAssignParamsEventFactory();
  // The layer is passed twice: first as the object the event comes from, then as the connection
  // points whose handlers fill the context. The variant is left at its default of 1.
  Ref<IVariables> context =
      Uvariablesobject::CreateContextForLayer(Ref<IInterface>(layer), source, layer);
  EXPECT_EQ(context->GetValue("Бюджет"), Variant(5));
  EXPECT_EQ(context->GetValue("Вариант"), Variant(1));
  // "Копия" brought over 5 and "Вторая" added one.
  EXPECT_EQ(context->GetValue("Вторая"), Variant(6)) << "scripts run in registry order";
  layer->Finalize();
}

TEST_F(ABLControllerTest, TheRestrictionDelegateJoinsAnswersOfItsListeners) {
  // A listener with a fixed answer, which may be nil to stand for having none.
  class TAnswer : public TConditionController {
   public:
    explicit TAnswer(Ref<IDocCondition> c) : c_(std::move(c)) {}
    void GetCondition(const Ref<IConditionEvent>&, Ref<IDocCondition>& condition) override {
      condition = c_;
    }

   private:
    Ref<IDocCondition> c_;
  };
  auto delegate = MakeRef<TConditionDelegate>("ПолучениеОграниченийДляСлоя", 1);
  auto event =
      Variant(Ref<IConditionEvent>(MakeRef<TConditionEvent>(nullptr, CoVariables::Create(), 0)));
  auto params = TParamValues::Create({{"ОписаниеОграничений", event}});
  try {
    // The delegate has no listeners yet, so the missing constructor is reported even when there is
    // nothing to join.
    delegate->Perform(params);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TConditionDelegate.Perform: не задан конструктор для ограничений");
  }
  Uconditions::RegisterConditionConstructor();
  delegate->AddListener(Ref<IController>(MakeRef<TAnswer>(nullptr)));
  delegate->Perform(params);
  EXPECT_FALSE(params->Exists("Результат")) << "no answer leaves the parameters as they were";

  Ref<IDocCondition> a = Condition("A = 1"), b = Condition("B = 1");
  delegate->AddListener(Ref<IController>(MakeRef<TAnswer>(a)));
  delegate->AddListener(Ref<IController>(MakeRef<TAnswer>(b)));
  // Three listeners answer nil, a and b. The nil is skipped, so the result joins two operands and
  // has no empty one.
  delegate->Perform(params);
  Ref<IDocCondition> joined = params->Get_AsItf<IDocCondition>("Результат");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Get_OperationCode(), 14);
  EXPECT_TRUE(joined->Get_Operand(1)->Get_Condition() == a);
  EXPECT_TRUE(joined->Get_Operand(2)->Get_Condition() == b);

  // Leaves its parameters untouched, so whatever "Результат" holds after the call was there before
  // it.
  class TSilent : public TBaseObject, public virtual IController {
   public:
    void Perform(const Ref<IParamValues>&) override {}
  };
  auto silent = MakeRef<TConditionDelegate>("ПолучениеОграниченийДляСлоя", 1);
  silent->AddListener(Ref<IController>(MakeRef<TSilent>()));
  silent->AddListener(Ref<IController>(MakeRef<TSilent>()));
  // No event is passed this time, only a ready "Результат"; the delegate accepts that because
  // these listeners do not need the event.
  auto fired = TParamValues::Create({{"Результат", Variant(a)}});
  silent->Perform(fired);
  Ref<IDocCondition> twice = fired->Get_AsItf<IDocCondition>("Результат");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->Get_OperationCode(), 14)
      << "the firer's answer is seen in every listener's copy and counts as its answer";
  EXPECT_TRUE(twice->Get_Operand(1)->Get_Condition() == a);
  EXPECT_TRUE(twice->Get_Operand(2)->Get_Condition() == a);

  try {
    // A missing event and a value of the wrong type are told apart: the first message says nil,
    // the second names the expected interface.
    MakeRef<TAnswer>(a)->Perform(MakeRef<TParamValues>());
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TConditionController.Perform: Params[ОписаниеОграничений] = nil");
  }
  try {
    MakeRef<TAnswer>(a)->Perform(TParamValues::Create({{"ОписаниеОграничений", 1}}));
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TConditionController.Perform: Params[ОписаниеОграничений] <> IConditionEvent");
  }
}

TEST_F(ABLControllerTest, CallersReadTheHostSettingsAsTheRegistrySource) {
  // "%НАСТРОЙКИ%" in the mappings below leads to this "Бюджет\\Настройки" folder.
  registry_->GetRootNode()
      ->GetNode("Бюджет\\Настройки\\Пороги")
      ->GetValue("Максимум")
      ->SetInteger(90);
  // The controllers below keep a reference to this variable, so it has to outlive them.
  Variant seen;
  class TSee : public TBaseObject, public virtual IController {
   public:
    explicit TSee(Variant& seen) : seen_(seen) {}
    void Perform(const Ref<IParamValues>& p) override { seen_ = p->Get_Value("порог"); }

   private:
    Variant& seen_;
  };
  auto caller = MakeRef<TStdControllerCaller>(nullptr, "", Ref<IController>(MakeRef<TSee>(seen)));
  // Fills "порог" from the source "Реестр", where the path names folder and entry together. The
  // direction mdIn means nothing is written back.
  caller->AddParamMapping(MakeRef<TCallerParamMappingDefImpl>(
      "порог", "Реестр", "%НАСТРОЙКИ%\\Пороги\\Максимум", mdIn));
  // Comes after the mapping was added but before Perform, so the source is resolved when the call
  // is made.
  Ustdcontrollercaller::RegisterControllerCallers();
  caller->Perform(MakeRef<TParamValues>());
  EXPECT_EQ(seen, Variant(90));
  seen = Variant();
  caller = MakeRef<TStdControllerCaller>(nullptr, "", Ref<IController>(MakeRef<TSee>(seen)));
  caller->AddParamMapping(
      MakeRef<TCallerParamMappingDefImpl>("порог", "Реестр", "%НАСТРОЙКИ%\\Пороги\\Нет", mdIn));
  caller->Perform(MakeRef<TParamValues>());
  // Empty, as opposed to Null: the controller was given no value rather than an explicit null.
  EXPECT_TRUE(seen.IsEmpty()) << "a missing entry gives no value";
  // Both hooks are static and the fixture's teardown does not reset them by name, so they are
  // cleared here to keep them out of later tests.
  TEventedObject::SetCallerFactory(nullptr);
  TAbstractControllerCaller::SetRegistryReader(nullptr);
}

}  // namespace
