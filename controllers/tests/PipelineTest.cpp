/*
 * Checks pipelines, which run named controllers in a worked-out order and pass values between
 * them, along with the callers that do the passing for a single controller. A test registers small
 * controllers that log their names, describes steps and parameter mappings, builds a pipeline from
 * them, and then compares the log and the parameter sets. Controllers must be registered before
 * the pipeline is built, because an unknown name already fails the construction. Later tests cover
 * callers used directly or made for an evented object, the loader that copies steps from a named
 * definition, and steps that run on a condition.
 */
#include "controllers/Pipeline.h"
#include "controllers/StdControllers.h"

#include <gtest/gtest.h>

#include <functional>

#include "controllers/StdControllerCaller.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/EventedObject.h"

namespace {

//! A controller that writes its name into a shared log and runs an optional body.
class TStepController : public TBaseObject, public virtual IController {
 public:
  // The log is kept by reference and belongs to the fixture. TearDown frees the registered
  // controllers before the fixture's members are destroyed.
  TStepController(std::string name, std::vector<std::string>& log,
                  std::function<void(const Ref<IParamValues>&)> body)
      : name_(std::move(name)), log_(log), body_(std::move(body)) {}
  void Perform(const Ref<IParamValues>& params) override {
    // Logged before the body runs, so a step that throws is still seen in the log.
    log_.push_back(name_);
    if (body_) body_(params);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::function<void(const Ref<IParamValues>&)> body_;
};

//! A registered converter (a controller offering value conversion) that doubles a number.
class TDoubler : public TBaseObject, public virtual IController, public virtual IValueConverter {
 public:
  // Does nothing: the class is a controller only so that it can be registered and found by name,
  // and its work is done in Convert.
  void Perform(const Ref<IParamValues>&) override {}
  void Convert(const Variant& value, Variant& result) override { result = value.AsInteger() * 2; }
};

class PipelineTest : public testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }

  //! Registers a step controller under `name`.
  void Step(const std::string& name, std::function<void(const Ref<IParamValues>&)> body = {}) {
    // One instance is registered under the name, so steps that use the name share the body given
    // here and write to the fixture's log.
    Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
        name, Ref<IInterface>(Ref<IController>(MakeRef<TStepController>(name, log_, body))));
  }
  //! A step definition of `controller` with `identifier` and `priority`.
  static Ref<TPipelineControllerDefImpl> Def(const std::string& controller,
                                             const std::string& identifier, int priority) {
    return MakeRef<TPipelineControllerDefImpl>(controller, identifier, priority);
  }
  //! Adds a mapping to a step definition.
  static void Map(const Ref<TPipelineControllerDefImpl>& def, const std::string& param,
                  const std::string& source, const std::string& text, int direction = mdIn) {
    // A mapping pairs a parameter of the step with a source and a text that says what to read
    // there. With mdOut the value goes the other way, from the step to the source.
    def->Get_ParamsPassing()->Add(Ref<IInterface>(Ref<ICallerParamMappingDef>(
        MakeRef<TCallerParamMappingDefImpl>(param, source, text, direction))));
  }
  static Ref<IList> List(std::initializer_list<Ref<TPipelineControllerDefImpl>> defs) {
    auto list = MakeRef<TArrayList>();
    for (const auto& d : defs) list->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(d)));
    return list;
  }

  std::vector<std::string> log_;
};

// Two rules decide the order: a step waits for the steps it reads from, and otherwise the higher
// priority goes first, with equal ones in definition order.
TEST_F(PipelineTest, StepsRunByPriorityAndAfterTheStepsTheyRead) {
  for (const char* n : {"А", "Б", "В", "Г"}) Step(n);
  struct Case {
    const char* what;
    std::function<Ref<IList>()> defs;
    std::vector<std::string> order;
  } cases[] = {
      {"10, 20, 10: the 20 first, equal ones in definition order",
       [] {
         return List({Def("А", "a", 10), Def("Б", "b", 20), Def("В", "c", 10)});
       },
       {"Б", "А", "В"}},
      {"a step of priority 30 reading the step of priority 5 runs after it",
       [] {
         auto high = Def("А", "high", 30);
         // "high" reads from "low", so "low" is pulled forward to just before it. "high" keeps its
         // lead over "mid", which gives В, А, Б and not Б, В, А.
         Map(high, "x", "low", "y");
         return List({Def("Б", "mid", 10), high, Def("В", "low", 5)});
       },
       {"В", "А", "Б"}},
      {"a source differing from the identifier only in case still orders",
       [] {
         auto reader = Def("А", "reader", 30);
         // Matching by exact case would find no step here and leave the reader first by its
         // priority of 30.
         Map(reader, "x", "ИСТОЧНИК", "y");
         return List({reader, Def("Б", "Источник", 1)});
       },
       {"Б", "А"}},
      {"sources that name no step are skipped",
       [] {
         auto step = Def("А", "a", 1);
         // These sources are the run's parameters and the owner, not steps, so they add no
         // ordering.
         Map(step, "x", "Параметры", "y");
         Map(step, "z", "Контейнер", "w");
         return List({step, Def("Б", "b", 0)});
       },
       {"А", "Б"}},
  };
  for (const auto& c : cases) {
    // The log lives as long as the fixture, so it is emptied before each case.
    log_.clear();
    auto pipeline = MakeRef<TPipeline2>(c.defs(), nullptr);
    pipeline->Perform(MakeRef<TParamValues>());
    EXPECT_EQ(log_, c.order) << c.what;
  }
}

TEST_F(PipelineTest, StepsWithoutIdentifiersAreNumbered) {
  Step("А");
  Step("Б");
  auto pipeline =
      MakeRef<TPipeline2>(List({Def("А", "", 2), Def("Б", "", 1), Def("А", "x", 0)}), nullptr);
  // A step without an identifier gets "_" and a number, and a given one is kept. Definition order
  // and priority order are the same in this list.
  EXPECT_EQ(pipeline->StepIdentifiers(), (std::vector<std::string>{"_1", "_2", "x"}));
}

// Both faults show up while the pipeline is being built, before any step has run.
TEST_F(PipelineTest, CyclesAndUnknownControllersFailTheConstruction) {
  Step("А");
  Step("Б");
  auto a = Def("А", "a", 1);
  auto b = Def("Б", "b", 1);
  Map(a, "x", "b", "y");
  Map(b, "x", "a", "y");
  auto self = Def("А", "сам", 1);
  // A step that reads from itself is the shortest cycle, and it is found although the source is
  // spelled in another case.
  Map(self, "x", "САМ", "y");
  for (const auto& defs : {List({a, b}), List({self})}) {
    try {
      MakeRef<TPipeline2>(defs, nullptr);
      ADD_FAILURE() << "no cycle reported";
    } catch (const EPipelineCycleDefined& e) {
      EXPECT_STREQ(e.what(), "[неизвестный контроллер]");
    }
  }
  EXPECT_THROW(MakeRef<TPipeline2>(List({Def("Нет.Такого", "", 1)}), nullptr), EClassNotSupported);
}

TEST_F(PipelineTest, ParametersFlowThroughStepsAndTheRunStateIsCleared) {
  // With x = 3 and y = 4 this step leaves 7 in its own set, and the next one doubles it to 14.
  Step("Сложить", [](const Ref<IParamValues>& p) {
    p->Set_Value("Сумма", p->Get_AsInteger("a") + p->Get_AsInteger("b"));
  });
  Step("Удвоить", [](const Ref<IParamValues>& p) {
    EXPECT_FALSE(p->Exists("x")) << "a step performs its own set, not the pipeline's";
    p->Set_Value("Итог", p->Get_AsInteger("v") * 2);
  });
  // It has the lower priority and comes second in the list, yet it runs first because the other
  // step reads its sum.
  auto add = Def("Сложить", "сложение", 1);
  Map(add, "a", "Параметры", "x");
  Map(add, "b", "Параметры", "вложенные.y");
  auto twice = Def("Удвоить", "", 5);
  Map(twice, "v", "Сложение", "Сумма");
  // The first step sets no such value. Mapping it is allowed and must not stop the run.
  Map(twice, "нет", "сложение", "Отсутствует");
  // One result may be mapped out several times. Here "Итог" goes to a plain name and to a path
  // inside a nested set.
  Map(twice, "Итог", "Параметры", "Ответ", mdOut);
  Map(twice, "Итог", "Параметры", "вложенные.Ответ", mdOut);
  auto pipeline = MakeRef<TPipeline2>(List({twice, add}), nullptr);

  Ref<IParamValues> nested = TParamValues::Create({{"y", 4}});
  auto params = TParamValues::Create({{"x", 3}, {"вложенные", Variant(nested)}});
  // The second run uses the same pipeline and the same set, so anything left over from the first
  // would show.
  for (int run = 0; run < 2; ++run) {
    log_.clear();
    pipeline->Perform(params);
    EXPECT_EQ(log_, (std::vector<std::string>{"Сложить", "Удвоить"}));
    EXPECT_EQ(params->Get_Value("Ответ"), Variant(14)) << "a plain name is set directly";
    EXPECT_EQ(nested->Get_Value("Ответ"), Variant(14)) << "a dotted name writes by path";
    // While it runs, the pipeline keeps its state in the caller's set under these names;
    // afterwards the values are Null.
    EXPECT_TRUE(params->Get_Value(TPipeline2::PipelineParamsName).IsNull());
    EXPECT_TRUE(params->Get_Value(TPipeline2::ControllerParamsName).IsNull());
  }
}

// The error reaches the caller unchanged, no later step runs, and the state is cleared as it is
// after a normal run.
TEST_F(PipelineTest, AFailingStepStopsTheRunAndClearsTheRunState) {
  Step("Сбой", [](const Ref<IParamValues>&) { throw EBaseException("шаг упал"); });
  Step("После");
  auto pipeline = MakeRef<TPipeline2>(List({Def("Сбой", "", 2), Def("После", "", 1)}), nullptr);
  auto params = MakeRef<TParamValues>();
  try {
    pipeline->Perform(params);
    ADD_FAILURE() << "the error was swallowed";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "шаг упал");
  }
  EXPECT_EQ(log_, std::vector<std::string>{"Сбой"});
  // Clearing sets the value to Null and does not remove the name, so the entry still exists.
  EXPECT_TRUE(params->Exists(TPipeline2::PipelineParamsName));
  EXPECT_TRUE(params->Get_Value(TPipeline2::PipelineParamsName).IsNull());
  EXPECT_TRUE(params->Get_Value(TPipeline2::ControllerParamsName).IsNull());
}

TEST_F(PipelineTest, TheOwnerIsTheContainerOfEveryStep) {
  Variant seen;
  // The body writes to a local of the test, so it may run only while the test itself does.
  Step("Читать", [&](const Ref<IParamValues>& p) { seen = p->Get_Value("имя"); });
  auto step = Def("Читать", "", 1);
  Map(step, "имя", "Контейнер", "Карточка.Имя");
  Map(step, "имя2", "", "Карточка.Имя");
  auto owner =
      TParamValues::Create({{"Карточка", Variant(TParamValues::Create({{"Имя", "Ира"}}))}});

  MakeRef<TPipeline2>(List({step}), Ref<IInterface>(owner))->Perform(MakeRef<TParamValues>());
  EXPECT_EQ(seen, Variant("Ира"));

  // A value that no mapping would give, so that the check below can tell a missing value from a
  // step that never ran.
  seen = Variant(-1);
  MakeRef<TPipeline2>(List({step}), nullptr)->Perform(MakeRef<TParamValues>());
  // The result is Empty here, not the Null that reading a missing path gives.
  EXPECT_TRUE(seen.IsEmpty()) << "without an owner the container source gives no value";
}

TEST_F(PipelineTest, StandardCallerSourcesAndConverters) {
  Variant got, fromFactory;
  Step("Проба", [&](const Ref<IParamValues>& p) {
    got = p->Get_Value("вход");
    fromFactory = p->Get_Value("фабрика");
    p->Set_Value("выход", "готово");
  });
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Удвоитель", Ref<IInterface>(Ref<IController>(MakeRef<TDoubler>())));
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Тест.Настройки", Ref<IInterface>(TParamValues::Create({{"Порог", 8}})));
  auto container = TParamValues::Create({{"Поле", 21}});
  // The caller is used without a pipeline: the container is given directly, and the mappings are
  // added one at a time.
  auto caller = MakeRef<TStdControllerCaller>(Ref<IInterface>(container), "",
                                              Ucontrollersitf::CreateController("Проба"));
  // The last argument names a registered converter, which turns the 21 read from the container
  // into 42 before the controller sees it.
  caller->AddParamMapping(
      MakeRef<TCallerParamMappingDefImpl>("вход", "Контейнер", "Поле", mdIn, "Удвоитель"));
  // The registered name has a dot in it, so it is quoted and the path goes on with "Порог".
  caller->AddParamMapping(
      MakeRef<TCallerParamMappingDefImpl>("фабрика", "Фабрика", "\"Тест.Настройки\".Порог", mdIn));
  // With no source named, the value goes to the container, which is where "Результат" is looked
  // for below.
  caller->AddParamMapping(MakeRef<TCallerParamMappingDefImpl>("выход", "", "Результат", mdOut));
  caller->Perform(MakeRef<TParamValues>());
  EXPECT_EQ(got, Variant(42)) << "the converter registered under the mapping's name applies";
  EXPECT_EQ(fromFactory, Variant(8));
  EXPECT_EQ(container->Get_Value("Результат"), Variant("готово"));
  EXPECT_EQ(caller->GetContainer(), Ref<IInterface>(container));

  Step("НеКонвертер");
  // This caller has no container and does not need one, since its only mapping reads from the
  // parameters.
  auto bad = MakeRef<TStdControllerCaller>(nullptr, "", Ucontrollersitf::CreateController("Проба"));
  bad->AddParamMapping(
      MakeRef<TCallerParamMappingDefImpl>("вход", "Параметры", "x", mdIn, "НеКонвертер"));
  // The step controller offers no conversion. That is found when the caller runs, and adding the
  // mapping does not raise.
  EXPECT_THROW(bad->Perform(TParamValues::Create({{"x", 1}})), EInvalidCast);
}

TEST_F(PipelineTest, TheCallerFactoryOfEventedObjectsMakesStandardCallers) {
  Variant got;
  Step("Проба", [&](const Ref<IParamValues>& p) { got = p->Get_Value("вход"); });
  // From here on evented objects get standard callers for their connections; the factory is reset
  // at the end of the test.
  Ustdcontrollercaller::RegisterControllerCallers();
  auto evented = MakeRef<TEventedObject>();
  auto owner = TParamValues::Create({{"Поле", "из владельца"}});
  auto def = MakeRef<TControllerConnectionDefImpl>("", "Событие", "Проба");
  // This mapping comes from the definition, while "вход<Поле" below comes as text. The caller has
  // to hold both, hence the count of 2.
  def->Get_ParamsMapping()->Add(Ref<IInterface>(Ref<ICallerParamMappingDef>(
      MakeRef<TCallerParamMappingDefImpl>("вход2", "Параметры", "п", mdIn))));
  Ref<IController> caller =
      evented->ConnectController1("Событие", Ucontrollersitf::CreateController("Проба"),
                                  "вход<Поле", def, Ref<IInterface>(owner));
  ASSERT_TRUE(Supports<IStdControllerCaller>(caller));
  // No parameters are passed with the event, so the text seen by the controller can come only from
  // the owner's "Поле".
  evented->FireEvent("Событие", MakeRef<TParamValues>());
  EXPECT_EQ(got, Variant("из владельца"));
  EXPECT_EQ(Supports<TAbstractControllerCaller>(caller)->ParamsMapping().size(), 2u);
  // The factory is static and would otherwise stay set for the tests that follow.
  TEventedObject::SetCallerFactory(nullptr);
  evented->Finalize();
}

}  // namespace

namespace {

TEST_F(PipelineTest, TheStepLoaderAppendsTheStepsOfANamedPipeline) {
  Ustdcontrollers::RegisterStdControllers();
  auto pipeline = MakeRef<TPipelineDefImpl>("Конвейер.Расчёт");
  pipeline->Get_Structure()->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(Def("А", "a", 1))));
  // Priority 9 would put "b" ahead of "a" in a run, but the loader copies and does not sort, so it
  // must stay behind.
  pipeline->Get_Structure()->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(Def("Б", "b", 9))));
  auto plain = MakeRef<TPipelineDefImpl>("Простой");
  // The function refers to locals of this test, so the source is set back to null before the test
  // ends.
  TPipeDefLoaderController::SetDefinitionSource(
      [&](const std::string& name) -> Ref<IControllerDef> {
        if (name == "конвейер.расчёт" || name == "Конвейер.Расчёт") return pipeline;
        if (name == "Простой") {
          // A definition that is a controller but no pipeline.
          class TPlain : public TBaseObject, public virtual IControllerDef {
           public:
            std::string Get_Name() override { return "Простой"; }
            void Set_Name(const std::string&) override {}
            Ref<IList> Get_Params() override { return MakeRef<TArrayList>(); }
            int Get_Debug() override { return 0; }
          };
          return MakeRef<TPlain>();
        }
        return nullptr;
      });
  Ref<IController> loader =
      Ucontrollersitf::CreateController(TPipeDefLoaderController::RegisteredName);
  auto list = MakeRef<TArrayList>();
  // An entry that is already in the list stays in front; the loader appends and does not replace.
  list->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(Def("Ранее", "", 0))));
  loader->Perform(TParamValues::Create(
      {{"Описание", Variant(Ref<IList>(list))}, {"НаименованиеКонтроллера", "Конвейер.Расчёт"}}));
  ASSERT_EQ(list->Size(), 3);
  EXPECT_EQ(Supports<IPipelineControllerDef>(list->Get(1))->Get_Identifier(), "a")
      << "appended in the order of the structure, unsorted";
  EXPECT_EQ(Supports<IPipelineControllerDef>(list->Get(2))->Get_Identifier(), "b");

  // A definition that is no pipeline and a name with no definition raise the same error, and it
  // carries the loader's own name, not the one asked for.
  for (const char* name : {"Простой", "Неизвестный"}) {
    try {
      loader->Perform(TParamValues::Create(
          {{"Описание", Variant(Ref<IList>(list))}, {"НаименованиеКонтроллера", name}}));
      ADD_FAILURE() << name;
    } catch (const EClassNotSupported& e) {
      EXPECT_EQ(e.Name(), "TPipeDefLoaderController") << name;
    }
  }
  // The failed calls added nothing, so the list still holds the earlier entry and the two loaded
  // steps.
  EXPECT_EQ(list->Size(), 3);
  TPipeDefLoaderController::SetDefinitionSource(nullptr);
}

}  // namespace

namespace {

//! A call-condition compiler that answers the boolean parameter named by the condition text.
class TFlagCompiler : public TBaseObject,
                      public virtual IController,
                      public virtual IConditionCompiler {
 public:
  void Perform(const Ref<IParamValues>&) override {}
  // Stores the whole text as the left side of a single operation. Evaluate reads it back from
  // there as a parameter name, so the two methods have to agree on that place.
  bool Compile(const std::string& text, TControllerCallerCondition& condition) override {
    condition.Count = 1;
    TControllerCallerOperation op;
    op.Left = Variant(text);
    condition.Operations = {op};
    return true;
  }
  // The parameters are those of the step after its mappings. The condition names "можно", which
  // the pipeline's own set does not contain.
  bool Evaluate(TAbstractControllerCaller&, const Ref<IParamValues>& params,
                TControllerCallerCondition& condition) override {
    return params->Get_AsBoolean(condition.Operations[0].Left.AsString());
  }
};

TEST_F(PipelineTest, AStepRunsOnlyWhenItsCallConditionHolds) {
  // The compiler is found by this registered name, so it has to be in place before the pipeline is
  // used.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      TAbstractControllerCaller::ConditionCompilerName,
      Ref<IInterface>(Ref<IController>(MakeRef<TFlagCompiler>())));
  Step("Условный");
  Step("Всегда");
  auto conditional = Def("Условный", "", 2);
  conditional->Set_Condition("можно");
  // Carries the run's "флаг" into the step under the name that the condition asks for.
  Map(conditional, "можно", "Параметры", "флаг");
  auto pipeline = MakeRef<TPipeline2>(List({conditional, Def("Всегда", "", 1)}), nullptr);
  // A condition that does not hold skips its own step only; the rest of the pipeline goes on.
  pipeline->Perform(TParamValues::Create({{"флаг", false}}));
  EXPECT_EQ(log_, std::vector<std::string>{"Всегда"});
  log_.clear();
  // The same pipeline now runs both steps, so the condition is evaluated on each run and not fixed
  // by the first answer.
  pipeline->Perform(TParamValues::Create({{"флаг", true}}));
  EXPECT_EQ(log_, (std::vector<std::string>{"Условный", "Всегда"}));
}

}  // namespace
