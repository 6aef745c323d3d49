/*
 * Keeps definition records of controllers, pipelines, connections, calculation methods and
 * formulas in memory and checks what the factories make of them. SetUp installs an opener that
 * answers a layer's alias with a set built from `stored`, then an entity manager over it and the
 * controllers' registry. A test can therefore change `stored` before a layer is first opened and
 * see the effect. `reads` counts successful openings and `unreadable` makes one fail as a database
 * would. NamedFormulaTest adds calculators to the same ground. TearDown frees the registries,
 * finalizes the manager and then puts the previous opener back.
 */
#include <gtest/gtest.h>

#include <map>

#include "controllers/ABLController.h"
#include "controllers/BlockDescriptors.h"
#include "controllers/ControllerFactory.h"
#include "controllers/NamedFormula.h"
#include "controllers/ObjectBinds.h"
#include "controllers/Pipeline.h"
#include "controllers/StdControllers.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/sql/DatabaseError.h"

using namespace Ucontrollerdefs;

namespace {

// Ignores its parameters, so it can be run with null, and counts its runs, which lets a test see
// how often a pipeline reached its step.
class TCounting : public TBaseObject, public virtual IController {
 public:
  void Perform(const Ref<IParamValues>&) override { ++Calls; }
  int Calls = 0;
};

// The stored rows of one system layer: its columns and records.
struct TStoredLayer {
  // The order matters: the value at position i of a row is written to the column at position i.
  std::vector<std::pair<std::string, TFieldType>> Columns;
  std::vector<std::vector<Variant>> Rows;
};

// Turns the stored description into an open data set. Text columns get a length of 200 and other
// types 0.
Ref<TStaticSet> Build(const TStoredLayer& stored) {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (auto& [name, type] : stored.Columns)
    set->CreateField(name, type, type == ftString ? 200 : 0);
  // Added after the stored columns so that their positions do not shift. The rows give it no
  // value.
  set->CreateField(kEntityIndexField, ftInteger);
  set->Open();
  for (auto& row : stored.Rows) {
    TRecordBuffer r = set->AppendRecordRaw();
    // Runs over the values of the row, not over the fields, so the extra index field is passed by.
    for (size_t i = 0; i < row.size(); ++i)
      set->Fields(static_cast<int>(i))->Sector()->SetBufVariant(r, row[i]);
  }
  set->EndAppendRaw();
  return set;
}

Variant V(int v) {
  return Variant(v);
}
Variant S(const char* v) {
  return Variant(std::string(v));
}
// A field stored without a value, used in the rows for a reference that leads nowhere and for
// texts that were not filled in.
Variant N() {
  return Variant::Null();
}

class ControllerFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "Вид" decides what a definition becomes: 1 gives a pipeline, 2 a script controller, and 7 is
    // a kind that cannot be made. Record 5 is for a pipeline containing itself, 6 for a step
    // without a controller, and 7 for a definition whose name one test also registers.
    stored[kControllersAlias] = {
        {{"ИД", ftInteger}, {"Наименование", ftString}, {"Вид", ftInteger}, {"Отладка", ftInteger}},
        {{V(1), S("Тест.Шаг"), V(0), V(0)},
         {V(2), S("Тест.Конвейер"), V(1), V(0)},
         {V(3), S("Тест.Сценарий"), V(2), V(1)},
         {V(4), S("Тест.Код"), V(7), V(0)},
         {V(5), S("Тест.Петля"), V(1), V(0)},
         {V(6), S("Тест.БезШага"), V(1), V(0)},
         {V(7), S("Тест.Зарегистрированный"), V(1), V(0)}}};
    // Both parameters belong to controller 3, the script. The direction 5 of the second is on
    // purpose outside the usual values and is read back as 2.
    stored[kParamsAlias] = {{{"ИД", ftInteger},
                             {"ИДКонтроллера", ftInteger},
                             {"Наименование", ftString},
                             {"Тип", ftString},
                             {"Направление", ftInteger},
                             {"ПоУмолчанию", ftString},
                             {"Обязательный", ftInteger}},
                            {{V(1), V(3), S("Вход"), S("Integer"), V(0), N(), V(1)},
                             {V(2), V(3), S("Выход"), S("Integer"), V(5), N(), V(0)}}};
    // Step 10 makes controller 2 run controller 1. Step 11 makes 5 run itself, and step 12 gives 6
    // a step with no controller at all.
    stored[kPipelineStepsAlias] = {{{"ИД", ftInteger},
                                    {"ИДЗаголовка", ftInteger},
                                    {"ИДКонтроллера", ftInteger},
                                    {"Идентификатор", ftString},
                                    {"Приоритет", ftInteger},
                                    {"Условие", ftString}},
                                   {{V(10), V(2), V(1), S("Первый"), V(0), N()},
                                    {V(11), V(5), V(5), S("Сам"), V(0), N()},
                                    {V(12), V(6), N(), S("Пустой"), V(0), N()}}};
    // Columns without rows: the layer exists, and no step passes parameters of its own.
    stored[kStepParamsAlias] = {{{"ИД", ftInteger},
                                 {"ИДДействия", ftInteger},
                                 {"ИДПараметра", ftInteger},
                                 {"ИмяИсточника", ftString},
                                 {"СтрокаИсточника", ftString},
                                 {"Направление", ftInteger},
                                 {"ИмяКонвертера", ftString}},
                                {}};
    // There are no columns for disabling, priority or condition, so the records must supply
    // defaults. The second connection has a Null controller, which is legal or not depending on
    // whether the field is required.
    stored[kConnectionsAlias] = {{{"ИД", ftInteger},
                                  {"ПутьКОбъекту", ftString},
                                  {"ИДЗаголовка", ftInteger},
                                  {"ИмяТочкиПодключения", ftString},
                                  {"ИДКонтроллера", ftInteger},
                                  {"Тип", ftInteger}},
                                 {{V(1), S("Слой"), V(9), S("ПослеОткрытия"), V(1), V(0)},
                                  {V(2), S("Слой"), V(9), S("ДоЗакрытия"), N(), V(0)}}};
    // Ties connection 1 to parameter 1, whose name "Вход" the mapping must find through the
    // reference.
    stored[kConnectionParamsAlias] = {{{"ИД", ftInteger},
                                       {"ИДПодключения", ftInteger},
                                       {"ИДПараметра", ftInteger},
                                       {"ИмяИсточника", ftString},
                                       {"СтрокаИсточника", ftString},
                                       {"Направление", ftInteger},
                                       {"ИмяКонвертера", ftString}},
                                      {{V(1), V(1), V(1), S("Параметры"), S("Слой"), V(0), N()}}};
    // "Б" is stored before "А", so that a list ordered by method name differs from the stored
    // order. The settings of "Б" hold a quoted pair because its value contains a blank.
    stored[kCalcMethodsAlias] = {
        {{"ИмяМетода", ftString}, {"ИмяВычислителя", ftString}, {"НастройкиВычислителя", ftString}},
        {{S("Б"), S("Выч.Б"), S("Точность=2,\"Режим=a b\"")}, {S("А"), S("Выч.А"), N()}}};
    // "Сумма" names its method in lower case, "а" for "А". "Прямая" names a method with no row in
    // the methods layer.
    stored[kNamedFormulasAlias] = {{{"ИД", ftInteger},
                                    {"ИмяФормулы", ftString},
                                    {"ИмяМетодаВычисления", ftString},
                                    {"ТекстФормулы", ftString}},
                                   {{V(1), S("Сумма"), S("а"), S("1+2")},
                                    {V(2), S("СНастройками"), S("Б"), S("x")},
                                    {V(3), S("Прямая"), S("Прямой"), S("y")}}};
    // The opener is global and captures this fixture, so it must be replaced again before the
    // fixture is destroyed; the previous one is kept for that.
    previous = Uentitymanager::SetSystemLayerOpener(
        [this](const std::string& alias, const Ref<IVariables>&, uint8_t) -> Ref<IEntityLayer> {
          // Checked before the stored layers, so a layer can be stored and still fail, and a layer
          // that is not stored can fail as well.
          if (Text::SameText(alias, unreadable))
            throw EDatabaseError("Соединение с сервером потеряно", 335544721, "08006");
          for (auto& [name, layer] : stored)
            if (Text::SameText(name, alias)) {
              ++reads[name];
              // A new set is built at each opening from the present content of `stored`; a layer
              // opened earlier does not notice later changes.
              Ref<TStaticSet> rows = Build(layer);
              // A step must name its controller; a connection need not.
              if (TField* f = rows->FindField("ИДКонтроллера"))
                f->SetRequired(name == kPipelineStepsAlias || requiredConnectionController);
              return MakeRef<TDataSetLayer>(name, rows);
            }
          // Null says that the database has no such layer, which callers must keep apart from a
          // failed reading.
          return nullptr;
        });
    // Comes after the opener, through which the manager gets its layers, and before the
    // controllers' registry, whose definitions are looked up with it.
    manager = MakeRef<TSystemLayersEntityManager>();
    Uprojectutils::SetSystemEntityManager(Ref<IInterface>(static_cast<IObject*>(manager.get())));
    Ucontrollerfactory::RegisterControllersDefs();
    // Tests use members of the concrete class such as OnDemandNames, so the registry is cast once
    // here; the ASSERT stops a test at once if another factory type was installed.
    factory = Ref<TControllerFactory>(dynamic_cast<TControllerFactory*>(
        Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName).get()));
    ASSERT_TRUE(factory);
    step = MakeRef<TCounting>();
    // "Тест.Шаг" is both a stored definition and this registered instance, so pipelines that run
    // it increase step->Calls.
    factory->RegisterInstance("Тест.Шаг", Ref<IInterface>(Ref<IController>(step)));
  }
  void TearDown() override {
    // The definition source is static state of the loader class, so it is reset along with the
    // registries.
    TPipeDefLoaderController::SetDefinitionSource(nullptr);
    Uglobalvars::FreeGlobalVars();
    Uprojectutils::SetSystemEntityManager(nullptr);
    manager->Finalize();
    Uentitymanager::SetSystemLayerOpener(previous);
  }
  // The registry's error message for a name.
  std::string ErrorOf(const std::string& name) {
    try {
      Ucontrollersitf::CreateController(name);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::map<std::string, TStoredLayer> stored;
  std::string unreadable;  // a layer whose reading fails in the database
  bool requiredConnectionController = false;
  // Lets a test prove that definitions are cached: a second opening of the same layer would raise
  // its count to 2.
  std::map<std::string, int> reads;
  TSystemLayerOpener previous;
  Ref<TSystemLayersEntityManager> manager;
  Ref<TControllerFactory> factory;
  Ref<TCounting> step;
};

TEST_F(ControllerFactoryTest, EveryDefinitionListMakesRecordsOfItsRecordClass) {
  // The controller list picks the class per record; the others always make their own.
  const std::vector<std::pair<const char*, bool>> lists = {
      {kControllersAlias, false}, {kParamsAlias, true},       {kPipelineStepsAlias, true},
      {kStepParamsAlias, true},   {kConnectionsAlias, true},  {kConnectionParamsAlias, true},
      {kCalcMethodsAlias, true},  {kNamedFormulasAlias, true}};
  int made = 0;
  for (const auto& [alias, exact] : lists) {
    Ref<TLayerEntityList> list = manager->GetEntityList(alias);
    // The list must declare a record class of its own; the plain adapter would give records
    // without the definition interfaces.
    ClassRef recordClass = list->GetRecordClass();
    EXPECT_NE(recordClass, TRecordAdapter::StaticClass()) << alias;
    for (int i = 0; i < list->Size(); ++i) {
      ClassRef cls = Supports<IObject>(list->Get(i))->GetClass();
      ++made;
      // Holds for the class itself and its descendants, which is what the controller list needs,
      // since it picks a class for each record.
      EXPECT_TRUE(cls->InheritsFrom(recordClass)) << alias << " " << cls->ClassName();
      if (exact) {
        EXPECT_EQ(cls, recordClass) << alias;
      }
    }
  }
  EXPECT_GT(made, 10);  // the stored records were really walked
}

// The name is stored as a pipeline and registered as an instance. Getting the very same pointer
// back, with no on-demand names, shows that the definition was not built.
TEST_F(ControllerFactoryTest, RegisteredNameWinsOverItsDefinition) {
  auto registered = MakeRef<TCounting>();
  factory->RegisterInstance("Тест.Зарегистрированный",
                            Ref<IInterface>(Ref<IController>(registered)));
  EXPECT_EQ(Ucontrollersitf::CreateController("Тест.Зарегистрированный").get(),
            static_cast<IController*>(registered.get()));
  EXPECT_TRUE(factory->OnDemandNames().empty());
}

TEST_F(ControllerFactoryTest, PipelineIsBuiltOnceUntilRefresh) {
  // A pipeline made from its definition is kept by the registry under the stored spelling, and a
  // request in other letter case finds the same object.
  Ref<IController> first = Ucontrollersitf::CreateController("Тест.Конвейер");
  EXPECT_EQ(first.get(), Ucontrollersitf::CreateController("тест.КОНВЕЙЕР").get());
  ASSERT_NE(dynamic_cast<TPipeline2*>(first.get()), nullptr);
  first->Perform(nullptr);
  EXPECT_EQ(step->Calls, 1);
  EXPECT_EQ(factory->OnDemandNames(), std::vector<std::string>{"Тест.Конвейер"});

  // The refresh goes to the root factory and must reach the controllers' registry below it, where
  // it discards what was built on demand.
  Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
  EXPECT_TRUE(factory->OnDemandNames().empty());
  Ref<IController> rebuilt = Ucontrollersitf::CreateController("Тест.Конвейер");
  // `first` is still held, so the new pipeline cannot be given its address and the comparison is
  // reliable.
  EXPECT_NE(first.get(), rebuilt.get());
  rebuilt->Perform(nullptr);
  // One run of the old pipeline and one of the rebuilt one: both reached the same registered step,
  // because the refresh kept registered instances.
  EXPECT_EQ(step->Calls, 2);
  // The definitions were read from their layers once.
  EXPECT_EQ(reads[kControllersAlias], 1);
}

// Script controllers are not kept like pipelines: two requests give two objects and the on-demand
// list stays empty.
TEST_F(ControllerFactoryTest, ScriptDefinitionGivesANewControllerEachTime) {
  Ref<IController> a = Ucontrollersitf::CreateController("Тест.Сценарий");
  Ref<IController> b = Ucontrollersitf::CreateController("тест.сценарий");
  ASSERT_NE(dynamic_cast<TABLController*>(a.get()), nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(factory->OnDemandNames().empty());
  Ref<IControllerDef> def = Ucontrollerfactory::FindDefinition("ТЕСТ.СЦЕНАРИЙ");
  ASSERT_TRUE(Supports<IABLControllerDef>(def));
  EXPECT_EQ(def->Get_Debug(), 1);
  Ref<IList> params = def->Get_Params();
  // Only the parameters whose "ИДКонтроллера" is 3, in this case both stored rows.
  ASSERT_EQ(params->Size(), 2);
  auto out = Supports<IControllerParamDef>(params->Get(1));
  EXPECT_EQ(out->Get_Name(), "Выход");
  EXPECT_EQ(out->Get_Direction(), 2);  // any stored value but 0 and 1
  EXPECT_FALSE(out->Get_Required());
}

// For the self-containing pipeline and the step without a controller, the message names the
// definition at fault, and for the latter the step "Пустой" too. An unsupported kind and an
// unknown name are at least mentioned by name.
TEST_F(ControllerFactoryTest, WrongDefinitionsGiveErrorsNamingThem) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"Тест.Петля", {"\"Тест.Петля\"", "сам себя"}},
      {"Тест.БезШага", {"\"Тест.БезШага\"", "Пустой", "контроллер не задан"}},
      {"Тест.Код", {"Тест.Код"}},
      {"Тест.Нет", {"Тест.Нет"}},
  };
  for (const Case& c : cases) {
    std::string message = ErrorOf(c.name);
    for (const std::string& part : c.parts)
      EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
  }
  // The exception types differ: a kind that cannot be made counts as an unsupported class, while a
  // broken pipeline is a definition error.
  EXPECT_THROW(factory->GetChild("Тест.Код"), EClassNotSupported);
  EXPECT_THROW(factory->GetChild("Тест.Петля"), EControllerDefinitionError);
  // Nothing was registered for them and the others still serve.
  EXPECT_FALSE(factory->FindChild("Тест.Петля"));
  EXPECT_TRUE(factory->OnDemandNames().empty());
  // A failed build must not leave the registry unable to build others, so a sound pipeline is
  // requested last.
  EXPECT_TRUE(Ucontrollersitf::CreateController("Тест.Конвейер"));
}

TEST_F(ControllerFactoryTest, DefinitionLayerWithoutARequiredColumnIsNamed) {
  // Index 2 is "Вид". The rename is done before the first lookup, since the column names are
  // copied when the layer is opened.
  stored[kControllersAlias].Columns[2].first = "ВидДругой";
  try {
    factory->GetChild("Тест.Конвейер");
    FAIL();
  } catch (const EControllerDefinitionError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find(kControllersAlias), std::string::npos) << message;
    EXPECT_NE(message.find("Вид"), std::string::npos) << message;
  }
  // Registered controllers are unaffected.
  EXPECT_TRUE(Ucontrollersitf::CreateController("Тест.Шаг"));
}

// Names come from definitions and registrations together and are merged: "Тест.Шаг" occurs in
// both, so the count is 7 and not 8.
TEST_F(ControllerFactoryTest, SupportedNamesAndTheStepLoader) {
  Ref<ISet> names = factory->GetSupportedClassNames();
  // The seven definitions; the registered step is one of them and is not repeated.
  EXPECT_EQ(names->Size(), 7);
  EXPECT_EQ(factory->GetDescriptionLayerAlias(), kControllersAlias);
  EXPECT_EQ(factory->GetKeyFieldName(), "Наименование");

  Ustdcontrollers::RegisterStdControllers();
  EXPECT_TRUE(factory->FindChild(TPipeDefLoaderController::RegisteredName));
  // Standard controllers go into the controllers' own registry and not into the root factory; a
  // lookup in the wrong one would find nothing.
  EXPECT_FALSE(Uglobalvars::ObjectFactory()->FindChild(TPipeDefLoaderController::RegisteredName));
  // The loader fills this list in place; it is passed as "Описание" and read after Perform.
  Ref<TArrayList> steps = MakeRef<TArrayList>();
  Ref<TParamValues> params =
      TParamValues::Create({{"НаименованиеКонтроллера", Variant(std::string("тест.конвейер"))},
                            {"Описание", Variant(Ref<IInterface>(Ref<IList>(steps)))}});
  Ucontrollersitf::CreateController(TPipeDefLoaderController::RegisteredName)->Perform(params);
  ASSERT_EQ(steps->Size(), 1);
  auto def = Supports<IPipelineControllerDef>(steps->Get(0));
  // The step stores only the number 1 in "ИДКонтроллера"; the name is found through that
  // reference, which is why setting it raises ENotImplemented.
  EXPECT_EQ(def->Get_ControllerName(), "Тест.Шаг");
  EXPECT_EQ(def->Get_Identifier(), "Первый");
  EXPECT_THROW(def->Set_ControllerName("x"), ENotImplemented);
  Ref<IController> none;
  // GetController reports an unknown name by raising and not by leaving the reference empty.
  EXPECT_THROW(factory->GetController("Тест.Нет", none), EControllerNotRegistered);
}

TEST_F(ControllerFactoryTest, ConnectionsWithoutOptionalColumns) {
  // Runs with the controller field optional and then required, since a Null reference is read
  // differently in the two cases.
  for (bool required : {false, true}) {
    requiredConnectionController = required;
    // Each pass needs its own manager, so that the connections layer is opened again and its field
    // gets the current required flag.
    Ref<TSystemLayersEntityManager> own = MakeRef<TSystemLayersEntityManager>();
    // Made the system manager as well, so that references from the connections to controllers and
    // parameters are resolved through it.
    Uprojectutils::SetSystemEntityManager(Ref<IInterface>(static_cast<IObject*>(own.get())));
    Ref<TLayerEntityList> list = own->GetEntityList(kConnectionsAlias);
    ASSERT_NE(dynamic_cast<TControllerConnectionDefList*>(list.get()), nullptr);
    Ref<IControllerConnectionDef> linked, empty;
    ASSERT_TRUE(list->FindByKey("ИД", V(1), linked));
    ASSERT_TRUE(list->FindByKey("ИД", V(2), empty));
    EXPECT_EQ(linked->Get_ControllerName(), "Тест.Шаг");
    EXPECT_FALSE(linked->Get_Disabled());
    EXPECT_EQ(linked->Get_Priority(), 0);
    EXPECT_EQ(linked->Get_Condition(), "");
    linked->Set_Priority(5);  // nowhere to write: ignored
    EXPECT_EQ(linked->Get_Priority(), 0);
    // Null in a required field is a broken reference and raises; in an optional one it means no
    // controller and reads as an empty name.
    if (required)
      EXPECT_THROW(empty->Get_ControllerName(), EUnresolvRef);
    else
      EXPECT_EQ(empty->Get_ControllerName(), "");
    Ref<IList> mapping = linked->Get_ParamsMapping();
    ASSERT_EQ(mapping->Size(), 1);
    auto passing = Supports<ICallerParamMappingDef>(mapping->Get(0));
    // Found through "ИДПараметра" 1, so the name is read-only here just as a step's controller
    // name is.
    EXPECT_EQ(passing->Get_ParamName(), "Вход");
    EXPECT_EQ(passing->Get_SourceString(), "Слой");
    EXPECT_THROW(passing->Set_ParamName("x"), ENotImplemented);
    // TearDown finalizes only the fixture's manager, so this one must be finalized by the test.
    own->Finalize();
  }
}

TEST_F(ControllerFactoryTest, CalculationMethodsAndTheirSettings) {
  Ref<TLayerEntityList> list = manager->GetEntityList(kCalcMethodsAlias);
  ASSERT_EQ(list->Size(), 2);
  auto first = Supports<IFormulaCalcMethodDef>(list->Get(0));
  EXPECT_EQ(first->Get_MethodName(), "А");  // ordered by method name
  // Null settings give an empty list, so callers can walk the result without a check.
  EXPECT_EQ(first->Get_Settings()->Size(), 0);
  auto second = Supports<IFormulaCalcMethodDef>(list->Get(1));
  Ref<IList> settings = second->Get_Settings();
  // "Точность=2,"Режим=a b"" is split at the comma into two settings. The quotes enclose the whole
  // pair and are removed, leaving the value "a b" with its blank.
  ASSERT_EQ(settings->Size(), 2);
  auto mode = Supports<IPropertyValueDef>(settings->Get(1));
  EXPECT_EQ(mode->Get_Name(), "Режим");
  EXPECT_EQ(mode->Get_Value().AsString(), "a b");
}

TEST_F(ControllerFactoryTest, ControllersRegisteredBeforeTheDefinitionsStay) {
  // Undoes the registration made by SetUp so that the order can be turned round: standard
  // controllers first, definitions second.
  Uglobalvars::FreeGlobalVars();
  Ustdcontrollers::RegisterStdControllers();
  Ucontrollerfactory::RegisterControllersDefs();
  // Fetched anew, because the fixture's `factory` belongs to the registries just freed.
  Ref<TControllerFactory> registry = Ucontrollerfactory::ControllersFactory();
  EXPECT_TRUE(registry->FindChild(TExecABLController::RegisteredName));
  EXPECT_TRUE(Ucontrollersitf::CreateController(TExecABLController::RegisteredName));
}

// A calculator answering "<text>|<source or nil>" whose properties are written by name.
class TEchoParser : public TBaseObject,
                    public virtual IValueParser,
                    public virtual IObjectPropsAccessor {
 public:
  // The answer shows both the text passed and whether a context object was given, so a test can
  // tell a formula's call from a task's.
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override {
    value = Variant(text + "|" + (context ? "source" : "nil"));
  }
  // Reading a name that was not set adds it with a clear value, as operator[] of std::map does.
  Variant GetValue(const std::string& name) override { return Props[name]; }
  void SetValue(const std::string& name, const Variant& value) override { Props[name] = value; }
  bool GetAccessor(const std::string&, Ref<IObjectPropsAccessor>&) override { return false; }
  Ref<IList> GetPropNames() override { return MakeRef<TArrayList>(); }
  std::map<std::string, Variant> Props;
};

// A controller answering "Результат" from "Значение" and "ИсходныйОбъект".
class TEchoController : public TBaseObject, public virtual IController {
 public:
  // The controller counterpart of the parser above: the same "text|source" form, with input and
  // result carried in named parameters.
  void Perform(const Ref<IParamValues>& params) override {
    Ref<IInterface> source = params->Get_Value("ИсходныйОбъект").AsInterface();
    params->Set_Value("Результат", Variant(params->Get_Value("Значение").AsString() + "|" +
                                           (source ? "source" : "nil")));
  }
};

// The registries whose classes are records of a system layer: a database without the layer
// serves no class of it, while a database that fails reports its failure, not an unknown class.
TEST_F(ControllerFactoryTest, StoredClassRegistriesReportADatabaseFailureAsSuch) {
  struct TCase {
    const char* alias;
    Ref<TDynamicObjectFactory> factory;
  };
  // The block descriptors and object binds layers are not in `stored`; the formulas layer is, so
  // it is erased below to put all three in the same position.
  const TCase cases[] = {
      {Ublockdescriptors::kDescriptorsAlias, MakeRef<TBlockDescriptorsFactory>()},
      {Uobjectbinds::kBindsAlias, MakeRef<TObjectBindsFactory>()},
      {kNamedFormulasAlias, MakeRef<TNamedFormulaFactory>()},
  };
  stored.erase(kNamedFormulasAlias);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.alias);
    unreadable.clear();
    // An absent layer is an ordinary "no" and raises nothing.
    EXPECT_FALSE(c.factory->ClassSupported("Нет.Такого"));
    if (c.factory.get() != cases[2].factory.get())
      EXPECT_EQ(c.factory->GetSupportedClassNames()->Size(), 0);
    // The same factory is asked again after it answered "no", so an earlier absence must not hide
    // the failure that now occurs.
    unreadable = c.alias;
    EXPECT_THROW(c.factory->ClassSupported("Нет.Такого"), EDatabaseError);
    EXPECT_THROW(c.factory->GetSupportedClassNames(), EDatabaseError);
  }
}

// Adds calculators of three sorts: one registered as a parser, one as a controller only, and one
// under a name that the methods layer does not list.
class NamedFormulaTest : public ControllerFactoryTest {
 protected:
  void SetUp() override {
    // The base part runs first: it fills `stored` and creates the registries used here. The extra
    // method "В" names a calculator that nothing registers.
    ControllerFactoryTest::SetUp();
    stored[kCalcMethodsAlias].Rows.push_back({S("В"), S("Нет.Вычислителя"), N()});
    auto root = Uglobalvars::ObjectFactory();
    // Kept in a member because the instance itself is registered, so settings written by a formula
    // can be read back from its Props.
    parser = MakeRef<TEchoParser>();
    root->Registrator()->RegisterInstance("Выч.Б", Ref<IInterface>(Ref<IValueParser>(parser)));
    root->Registrator()->RegisterInstance(
        "Выч.А", Ref<IInterface>(Ref<IController>(MakeRef<TEchoController>())));
    root->Registrator()->RegisterInstance(
        "Прямой", Ref<IInterface>(Ref<IValueParser>(MakeRef<TEchoParser>())));
  }
  // Returns null when the registry does not serve the name; errors raised while an object is being
  // built pass through.
  template <class I>
  Ref<I> Make(const char* registry, const std::string& name) {
    Ref<I> object;
    Uglobalvars::ChildFactory(registry)->CreateObjectGetItf<I>(name, object);
    return object;
  }
  std::string ErrorOf(const char* registry, const std::string& name) {
    try {
      Make<IInterface>(registry, name);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  Ref<TEchoParser> parser;
};

TEST_F(NamedFormulaTest, RegistriesAreInstalledWithTheControllers) {
  for (const char* name :
       {Unamedformula::kNamedFormulaFactoryName, Unamedformula::kNamedFormulaTaskFactoryName})
    EXPECT_TRUE(Uglobalvars::ChildFactory(name)) << name;
  auto description = Supports<IFactoryDescription>(
      Uglobalvars::ChildFactory(Unamedformula::kNamedFormulaFactoryName));
  ASSERT_TRUE(description);
  EXPECT_EQ(description->GetDescriptionLayerAlias(), kNamedFormulasAlias);
  EXPECT_EQ(description->GetKeyFieldName(), "ИмяФормулы");
}

TEST_F(NamedFormulaTest, AFormulaCalculatesWithTheCalculatorOfItsMethod) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // A controller-only calculator works through the wrapper; names ignore letter case.
  const Case cases[] = {{"Сумма", "1+2|source"}, {"сНАСТРОЙКАМИ", "x|source"}};
  for (const Case& c : cases) {
    Ref<INamedFormula> formula =
        Make<INamedFormula>(Unamedformula::kNamedFormulaFactoryName, c.name);
    ASSERT_TRUE(formula) << c.name;
    Variant value;
    // Any object will do as the context; the calculators only report that one was there.
    formula->Calculate(Ref<IInterface>(MakeRef<TCounting>()), value);
    EXPECT_EQ(value.AsString(), c.expected) << c.name;
  }
  Ref<INamedFormula> formula =
      Make<INamedFormula>(Unamedformula::kNamedFormulaFactoryName, "Сумма");
  EXPECT_EQ(formula->GetName(), "Сумма");
  EXPECT_EQ(formula->ToString(), "Сумма: 1+2");
  // Each request makes a new formula.
  EXPECT_NE(Make<INamedFormula>(Unamedformula::kNamedFormulaFactoryName, "Сумма").get(),
            formula.get());
  // The method's settings were written into the calculator's properties.
  EXPECT_EQ(parser->Props["Точность"].AsString(), "2");
  EXPECT_EQ(parser->Props["Режим"].AsString(), "a b");
}

TEST_F(NamedFormulaTest, FormulaErrorsNameWhatIsMissing) {
  // A calculator named "Прямой" is registered, but a formula needs the method's description from
  // the methods layer, which has no such row.
  EXPECT_EQ(ErrorOf(Unamedformula::kNamedFormulaFactoryName, "Прямая"),
            "TNamedFormula: не найдено описание вычислителя: Прямой");
  for (const char* registry :
       {Unamedformula::kNamedFormulaFactoryName, Unamedformula::kNamedFormulaTaskFactoryName}) {
    // GetChild raises for an unknown formula, while the lookup used by Make leaves the reference
    // null for the same name.
    EXPECT_THROW(Uglobalvars::ChildFactory(registry)->GetChild("Нет.Формулы"), EClassNotSupported)
        << registry;
    EXPECT_FALSE(Make<IInterface>(registry, "Нет.Формулы")) << registry;
  }
  // A calculator name that serves neither as a calculator nor as a controller.
  try {
    // "в" finds the stored method "В", whose calculator name resolves to nothing. An unknown
    // method, tried at the end of this test, gives null instead of an error.
    Unamedformula::CreateFormulaCalculator("в");
    FAIL() << "a calculator was made of an unknown name";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Объект \"Нет.Вычислителя\" не поддерживает интерфейс контроллера");
  }
  EXPECT_FALSE(Unamedformula::CreateFormulaCalculator("Неизвестный"));
}

// Tasks skip the methods layer and take the method name itself as the name of a registered
// calculator. So "прямая", which fails as a formula, works as a task.
TEST_F(NamedFormulaTest, TasksTakeTheCalculatorRegisteredUnderTheMethodName) {
  Ref<IFormulaTask> direct =
      Make<IFormulaTask>(Unamedformula::kNamedFormulaTaskFactoryName, "прямая");
  ASSERT_TRUE(direct);
  Variant value;
  direct->Calculate(value);
  // "nil" shows that a task calculates without a context object.
  EXPECT_EQ(value.AsString(), "y|nil");
  // The method "а" names no registered calculator: the task has none and says so.
  Ref<IFormulaTask> without =
      Make<IFormulaTask>(Unamedformula::kNamedFormulaTaskFactoryName, "Сумма");
  // The task is made even though it has no calculator; the error comes only from Calculate and
  // quotes the formula's text, "1+2".
  ASSERT_TRUE(without);
  try {
    without->Calculate(value);
    FAIL() << "a task without a calculator calculated";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("1+2"), std::string::npos) << e.what();
  }
}

TEST_F(NamedFormulaTest, WithoutStoredFormulasOtherNamesStillResolve) {
  // Erased before any formula is requested, so the registries meet a database without this layer.
  stored.erase(kNamedFormulasAlias);
  for (const char* registry :
       {Unamedformula::kNamedFormulaFactoryName, Unamedformula::kNamedFormulaTaskFactoryName})
    EXPECT_FALSE(Uglobalvars::ChildFactory(registry)->ClassSupported("Сумма")) << registry;
  // The root registry still finds what other registries serve.
  Ref<IValueParser> calculator;
  // The root factory may ask its child registries for a name, so a formula registry without its
  // layer must answer "no" and not raise, or unrelated names would stop resolving.
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IValueParser>("Выч.Б", calculator));
  EXPECT_TRUE(Ucontrollersitf::CreateController("Тест.Шаг"));
  // Asking a formula registry itself says why.
  try {
    // Asked directly for an object, the formula registry does raise, and its message names the
    // layer that is not there.
    Uglobalvars::ChildFactory(Unamedformula::kNamedFormulaFactoryName)->GetChild("Сумма");
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(kNamedFormulasAlias), std::string::npos) << e.what();
  }
}

TEST_F(NamedFormulaTest, SupportedNamesListTheStoredFormulas) {
  Ref<ISet> names =
      Uglobalvars::ChildFactory(Unamedformula::kNamedFormulaFactoryName)->GetSupportedClassNames();
  std::vector<std::string> found;
  Ref<IIterator> it = names->Iterator();
  while (it->HasNext()) found.push_back(Supports<IObject>(it->Next())->ToString());
  // The names come in the order of the stored rows and are not sorted, unlike the list of
  // calculation methods.
  EXPECT_EQ(found, (std::vector<std::string>{"Сумма", "СНастройками", "Прямая"}));
}

}  // namespace
