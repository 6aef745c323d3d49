// Filter-parameter collections and parameters over a test database that holds the demo metadata
// as `quillon demo` writes it, through the layers manager of the real start-up: the two factories
// and their stored descriptions, the events of collections and parameters, the children and the
// owner chain, the results handed to filters, and the fill of a layer by a parameter's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controllers/ComponentSetup.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/VersionLayers.h"
#include "params/AddedParamControllers.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/ConstraintParamsRegistration.h"
#include "params/ParamInitControllers.h"
#include "params/ParamResultControllers.h"
#include "params/ParamValueControllers.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Logging.h"
#include "platform/host/HostServices.h"
#include "platform/host/HostSystem.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StatefulDocuments.h"

namespace {

using namespace Uconstraintparamsdefs;
using namespace Uconstraintparams;

// Database, Builder and Manager are inherited from the base fixture. The helpers find demo
// metadata by alias, component or kind name, so a test needs no literal ID. Factory, Collection,
// Kind and Names are static: they work through the global object factory and hold no state of the
// fixture.
class ConstraintParamsTest : public TLayersManagerFixture {
 protected:
  // The demo metadata has to be in the database before the base set-up runs, so the order of these
  // two calls matters. As the name says, the writing happens once, and every test after that works
  // over the same demo rows.
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
  }

  // The alias is bound as @A, so any text can be looked up. The first row is read without a look
  // at whether there is one, so the precondition is an alias that the demo metadata or the test
  // itself has declared.
  int LayerOf(const std::string& alias) {
    TSqlParams params;
    params.SetParam("A", Variant(alias));
    return Database->OpenQuery("select ID from Layers where Alias = @A", params)
        ->FieldByName("ID")
        ->AsInteger();
  }

  //! The ИД of the kind described under `component` (the first one).
  int KindId(const std::string& component) {
    // With several rows for one component min(ID) picks the lowest ID, which is the row a
    // parameter is expected to be made from in the test of a kind described twice. The filter on
    // LayerRef is needed because rows of many layers share LayerData.
    TSqlParams params;
    params.SetParam("A", Variant(component));
    params.SetParam("L", Variant(LayerOf(kDescriptionsAlias)));
    return Database
        ->OpenQuery("select min(ID) as ID from LayerData where LayerRef = @L and STRFIELD00 = @A",
                    params)
        ->FieldByName("ID")
        ->AsInteger();
  }

  // The collections and the parameter kinds each have their own child factory under the global
  // registry; tests pass kCollectionsFactoryName or kParamsFactoryName to reach one of them
  // directly.
  static Ref<IObjectFactory> Factory(const char* name) {
    return Uglobalvars::ObjectFactory()->GetChild(name);
  }

  // An unknown name gives an empty reference instead of an exception, so a test can assert on it.
  // The result is cast from the interface to the implementing class so that members such as Cache
  // and ConnectController can be called; a failed cast would also end as an empty reference, which
  // the callers' ASSERT_TRUE catches.
  static Ref<TConstraintParams> Collection(const std::string& name,
                                           const Ref<IParamValues>& params = nullptr) {
    Ref<IConstraintParams> made;
    if (!Factory(kCollectionsFactoryName)
             ->CreateObjectGetItf<IConstraintParams>(name, made, params))
      return nullptr;
    return Ref<TConstraintParams>(dynamic_cast<TConstraintParams*>(made.get()));
  }

  // The caller gives the name without its common prefix: "Флаг" is looked up as kKindPrefix +
  // "Флаг". As with Collection, a kind that is not described yields an empty reference. The
  // parameter comes back made but not initialized, so a test may rename it before calling
  // Initialize.
  static Ref<TParamDescription> Kind(const std::string& suffix) {
    Ref<IParamDescription> made;
    if (!Factory(kParamsFactoryName)
             ->CreateObjectGetItf<IParamDescription>(kKindPrefix + suffix, made))
      return nullptr;
    return Ref<TParamDescription>(dynamic_cast<TParamDescription*>(made.get()));
  }

  // The set holds its values packed in interfaces, hence the unpacking before the conversion to
  // text. The order is whatever the set's iterator gives, so the callers search the result with
  // std::find and do not compare it as a list.
  static std::vector<std::string> Names(const Ref<ISet>& set) {
    std::vector<std::string> names;
    for (Ref<IIterator> it = set->Iterator(); it->HasNext();)
      names.push_back(VarToStr(Ucorebase::UnpackValue(it->Next())));
    return names;
  }
};

//! A controller that runs `body`, connected to an event.
Ref<IController> Spy(TFunctionController::TBody body) {
  // Bodies mostly capture locals of the test by reference, so the object a spy is connected to
  // must not fire its event after those locals have gone out of scope.
  return Ref<IController>(MakeRef<TFunctionController>(std::move(body)));
}

// No factory and no stored description takes part, so the test starts from the class's defaults
// and adds by hand the values, pick lists and handlers it needs. Use Kind instead where the
// described handlers matter.
Ref<TParamDescription> Plain(const std::string& name) {
  Ref<TParamDescription> param = MakeRef<TParamDescription>();
  param->SetName(name);
  return param;
}

// The reference is built on the same object, so two calls for one parameter give equal pointers.
// The owner check in the test of children compares addresses in this way.
Ref<IParamDescription> Itf(const Ref<TParamDescription>& param) {
  return Ref<IParamDescription>(param.get());
}

// The answer is "?" when the entry holds something other than a parameter. A wrong entry then
// shows up as a readable difference in the expected log and does not end the test with a null
// call.
std::string NameOf(const Ref<IParamValues>& params, const char* entry) {
  Ref<IParamDescription> param =
      Supports<IParamDescription>(params->Get_Value(entry).AsInterface());
  return param ? param->GetName() : "?";
}

// ---- Factories and descriptions ----------------------------------------------------------------

TEST_F(ConstraintParamsTest, TheDemoCollectionIsMadeByNameWithItsParameters) {
  // "Режим" is the name of no parameter in this collection. It is passed in to show that creation
  // parameters and the described parameters live side by side in one collection.
  Ref<IParamValues> creation = TParamValues::Create({{"Режим", Variant("Просмотр")}});
  Ref<TConstraintParams> collection = Collection("Демо.Параметры.Расходы", creation);
  ASSERT_TRUE(collection);
  // The rows stand in the order in which the collection must return its parameters, since the loop
  // compares by index. List is the pick list as comma text: each item is quoted and has the form
  // caption=code, for example "Текущие=1".
  struct {
    const char* Name;
    const char* Caption;
    int Type;
    const char* List;
  } expected[] = {{"$Layer.Наименование", "Наименование", 0, ""},
                  {"$Layer.Вид", "Вид расходов", 0, "\"Текущие=1\",\"Капитальные=2\""},
                  {"$Layer.Сумма2025", "Сумма 2025", 2, ""},
                  {"$Layer.КБК", "КБК", 1, ""}};
  std::vector<Ref<IParamDescription>> params = collection->Params();
  // An ASSERT and not an EXPECT, because the loop uses i as an index into expected, which has
  // exactly four rows. A fifth parameter would read past its end.
  ASSERT_EQ(params.size(), 4u);
  for (size_t i = 0; i < params.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(params[i]->GetName(), expected[i].Name);
    EXPECT_EQ(params[i]->GetCaption(), expected[i].Caption);
    EXPECT_EQ(params[i]->GetValueType(), expected[i].Type);
    EXPECT_EQ(params[i]->GetValueList(), expected[i].List);
    EXPECT_TRUE(params[i]->GetActive());
    // Only the code is chosen from a reference book (its row has the edit button).
    EXPECT_EQ(params[i]->GetIsHandbook(), i == 3);
    // A parameter is a property of its collection, reachable by object path.
    EXPECT_EQ(collection->Get_PropValue(expected[i].Name).AsInterface().get(),
              Ref<IInterface>(params[i]).get());
  }
  // The creation parameters are plain entries of the cache.
  EXPECT_EQ(VarToStr(collection->GetValue("Режим")), "Просмотр");
  EXPECT_TRUE(collection->Get_PropValue("Кэш").IsInterface());
  // The vector params still holds references, so the parameter object outlives this call and can
  // be asked below whether it was finalized.
  collection->Finalize();
  // Finalizing the collection finalizes its parameters.
  EXPECT_TRUE(dynamic_cast<TBaseObject*>(params[0].get())->Finalized());
}

// Two ways of asking for a name differ in how they fail. CreateObjectGetItf, used by Collection
// and Kind, answers false, while CreateObject throws EClassNotSupported, both on the single
// factory and on the whole registry. The second half checks the reverse: names stored in the
// database are reported as supported class names.
TEST_F(ConstraintParamsTest, UnknownNamesAreTheRegistrysFailureAndStoredNamesAreSupported) {
  EXPECT_FALSE(Collection("Нет.Такой.Коллекции"));
  EXPECT_THROW(Factory(kCollectionsFactoryName)->CreateObject("Нет.Такой.Коллекции"),
               EClassNotSupported);
  EXPECT_THROW(Uglobalvars::ObjectFactory()->CreateObject("Нет.Такой.Коллекции"),
               EClassNotSupported);
  EXPECT_FALSE(Kind("Нет"));
  auto collections = Supports<IDynamicObjectFactory>(Factory(kCollectionsFactoryName));
  ASSERT_TRUE(collections);
  EXPECT_EQ(collections->Get_Caption(), "ПараметрыОграничений");
  std::vector<std::string> names = Names(collections->GetSupportedClassNames());
  EXPECT_NE(std::find(names.begin(), names.end(), "Демо.Параметры.Расходы"), names.end());
  auto kinds = Supports<IDynamicObjectFactory>(Factory(kParamsFactoryName));
  ASSERT_TRUE(kinds);
  EXPECT_EQ(kinds->Get_Caption(), "ОписаниеПараметраОграничений");
  names = Names(kinds->GetSupportedClassNames());
  // Each kind must be listed by the factory and must also be creatable. CreateParamByDescription
  // gets nullptr for the collection, so the parameter joins none. Its name is the part after the
  // prefix: kKindPrefix + "Дата" gives a parameter named "Дата".
  for (const char* kind :
       {"Целое", "Строка", "Дробное", "Дата", "ДатаСИнтервалом", "ВыпадающийСписок", "Перечисление",
        "Флаг", "Ссылка", "Классификатор", "Слой", "ПикЛист", "ПустойПараметр"}) {
    SCOPED_TRACE(kind);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(kKindPrefix) + kind), names.end());
    // Also through the object path on the registry.
    Ref<IParamDescription> made =
        CreateParamByDescription(nullptr, std::string(kKindPrefix) + kind);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetName(), kind);
  }
}

// Two rows describe the same component and differ in their texts, "Первый" and "Второй", so the
// caption of the made parameter tells which row was used. The ID of the first row is kept to find
// the same description as an entity later on.
TEST_F(ConstraintParamsTest, AKindDescribedTwiceIsMadeFromTheFirstAndLevelAndPositionAreNotStored) {
  const std::string component = std::string(kKindPrefix) + "Тест.Дважды";
  const int first =
      Builder->AddRow(LayerOf(kDescriptionsAlias), {{"STRFIELD00", Variant(component)},
                                                    {"STRFIELD01", Variant("Первый")},
                                                    {"STRFIELD02", Variant("Первый")},
                                                    {"INTFIELD05", Variant(1)}});
  Builder->AddRow(LayerOf(kDescriptionsAlias), {{"STRFIELD00", Variant(component)},
                                                {"STRFIELD01", Variant("Второй")},
                                                {"STRFIELD02", Variant("Второй")},
                                                {"INTFIELD05", Variant(1)}});
  // The rows were written straight to the database, past the system layers already loaded. Without
  // the reload the factory would go on working from the list read before, and the new kind would
  // not be found.
  Uentitymanager::ReloadSystemLayers({kDescriptionsAlias});
  Ref<TParamDescription> made = Kind("Тест.Дважды");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetCaption(), "Первый");

  Ref<IParamDescriptionDef> def;
  ASSERT_TRUE(Uentitymanager::SystemEntityManager()
                  ->GetEntityList(kDescriptionsAlias)
                  ->FindByKey("ИД", Variant(first), def));
  // Both setters are accepted without an error but leave nothing behind: 3 and 4 go in, and both
  // getters still answer 0. The component name is read afterwards to show that the description
  // itself came through unchanged.
  def->SetLevel(3);
  def->SetPosition(4);
  EXPECT_EQ(def->GetLevel(), 0);
  EXPECT_EQ(def->GetPosition(), 0);
  EXPECT_EQ(def->GetComponentName(), component);
}

// The first check establishes that the kind has no kGetValue handler of its own. Only because of
// it does the later positive check prove that the handler came from the rows added here.
TEST_F(ConstraintParamsTest, AHandlerConnectionAddedToAKindReachesTheNextParameterMadeOfIt) {
  EXPECT_FALSE(Kind("Флаг")->HasHandlers(kGetValue));
  // The controller's row goes in first because the connection row below has to store its ID in
  // INTFIELD01.
  const int controller =
      Builder->AddRow(LayerOf("Платформа.Контроллеры.ОписаниеКонтроллеров"),
                      {{"STRFIELD00", Variant("Платформа.КонтроллерБезДействия")},
                       {"INTFIELD00", Variant(0)},
                       {"INTFIELD01", Variant(0)}});
  // The connection ties three things together: the ID of the kind in INTFIELD00, the event name in
  // STRFIELD02 and the ID of the controller in INTFIELD01. It belongs to the kind, so parameters
  // made before the reload are not expected to gain the handler.
  Builder->AddRow(LayerOf(Ulayerdefs::kHandlerConnectionsAlias),
                  {{"STRFIELD00", Variant("")},
                   {"STRFIELD01", Variant("")},
                   {"INTFIELD00", Variant(KindId(std::string(kKindPrefix) + "Флаг"))},
                   {"STRFIELD02", Variant(kGetValue)},
                   {"INTFIELD01", Variant(controller)},
                   {"INTFIELD02", Variant(0)}});
  // Both layers got a new row, so both are read again. Reloading the connections alone would leave
  // a connection pointing at a controller that the loaded list does not hold.
  Uentitymanager::ReloadSystemLayers(
      {Ulayerdefs::kHandlerConnectionsAlias, "Платформа.Контроллеры.ОписаниеКонтроллеров"});
  Ref<TParamDescription> flag = Kind("Флаг");
  ASSERT_TRUE(flag);
  EXPECT_TRUE(flag->HasHandlers(kGetValue));
  // Finalizing the parameter disconnects what its creation connected.
  flag->Finalize();
  EXPECT_FALSE(flag->HasHandlers(kGetValue));
}

TEST_F(ConstraintParamsTest,
       ACollectionDescriptionSelectsItsCachedListAgainAfterTheListWasCleared) {
  Ref<IConstraintParamsDef> def;
  ASSERT_TRUE(Uentitymanager::SystemEntityManager()
                  ->GetEntityList(kCollectionsAlias)
                  ->FindByKey("Наименование", Variant("Демо.Параметры.Расходы"), def));
  // The reference is kept on purpose. While kept holds the first list alive, no other list can get
  // its address, so the pointer comparisons really tell whether the same object was answered.
  // GetComponentStructure gives the kept list back; SelectComponentStructure makes a new one.
  Ref<IList> kept = def->GetComponentStructure();
  EXPECT_EQ(kept->Size(), 4);
  EXPECT_EQ(def->GetComponentStructure().get(), kept.get());
  EXPECT_NE(def->SelectComponentStructure().get(), kept.get());
  // A description has no connection points, and asking for them is an error of its own kind,
  // ENotImplemented, not an empty answer.
  EXPECT_THROW(def->Get_ConnectionPoints(), ENotImplemented);
  // This empties the loaded list of composition rows in memory and leaves the database alone. The
  // description must notice that its cached selection is stale: its size goes from 4 to 0 here and
  // back to 4 after the reload.
  Uentitymanager::SystemEntityManager()->GetEntityList(Ucomponentsetup::kCompositionAlias)->Clear();
  EXPECT_EQ(def->GetComponentStructure()->Size(), 0);
  // Loaded anew, the list is a new list never cleared itself: the description still selects
  // again rather than keep the empty selection.
  Uentitymanager::ReloadSystemLayers({Ucomponentsetup::kCompositionAlias});
  EXPECT_EQ(def->GetComponentStructure()->Size(), 4);
}

// ---- Events of collections and parameters ------------------------------------------------------

TEST_F(ConstraintParamsTest, CollectionEventsFireAroundAddingDeletingAndInitializing) {
  // The collection is made directly, without a stored description, so the log below contains
  // nothing but what this test's own calls cause.
  auto collection = MakeRef<TConstraintParams>();
  std::vector<std::string> log;
  // Each log line is the event's name, a colon and a detail. Events about one parameter carry it
  // as "Параметр", so the detail is its name. The events of initialization have no such entry;
  // their detail is 1 or 0 for whether "КоллекцияПараметров" was passed. The variable event is
  // captured by value because it changes with each round of the loop.
  for (const char* event : {kBeforeInit, kAfterInit, kParamAdded, kParamDeleted})
    collection->ConnectController(
        event, Spy([&log, event](const Ref<IParamValues>& p) {
          log.push_back(std::string(event) + ":" +
                        (p->Exists("Параметр") ? NameOf(p, "Параметр")
                                               : std::to_string(p->Exists("КоллекцияПараметров"))));
        }));
  Ref<TParamDescription> old = Plain("А");
  Ref<TParamDescription> replacement = Plain("А");
  collection->AddParam(Itf(old));
  // Adding under a taken name replaces the old parameter. The log shows the order: the deletion of
  // the old "А" is announced first, then the adding of the new one. The old parameter is finalized
  // by the collection, so a caller must not go on using it after such a call.
  collection->AddParam(Itf(replacement));
  EXPECT_TRUE(old->Finalized());
  EXPECT_FALSE(replacement->Finalized());
  // Deleting a name the collection does not hold is allowed and silent: the expected log has no
  // line for it.
  collection->DeleteParam("Нет");
  // This handler sits on the parameter, not on the collection. Its line falls between the
  // collection's "ДоИнициализации" and "ПослеИнициализации", which proves that the parameters are
  // initialized inside that pair of events.
  replacement->ConnectController(kBeforeInit, Spy([&log](const Ref<IParamValues>& p) {
                                   log.push_back("параметр:" + NameOf(p, "Параметр"));
                                 }));
  collection->Initialize(Variant::Null());
  collection->DeleteParam("А");
  EXPECT_TRUE(replacement->Finalized());
  EXPECT_EQ(log,
            (std::vector<std::string>{"ДобавлениеПараметра:А", "УдалениеПараметра:А",
                                      "ДобавлениеПараметра:А", "ДоИнициализации:1", "параметр:А",
                                      "ПослеИнициализации:1", "УдалениеПараметра:А"}));
  // The controller "УдалитьПараметрПоИмени" removes a parameter by name.
  collection->AddParam(Itf(Plain("Б")));
  // The controller is created by its registered name, the way a stored handler would reach it, so
  // this also checks its registration.
  Ref<IController> remove =
      Ucontrollersitf::CreateController("Платформа.ПараметрыОграничений.УдалитьПараметрПоИмени");
  // The name alone is not enough. Without the "Параметры" entry the controller throws before it
  // touches anything, and "Б" is still in the collection for the next call to remove.
  EXPECT_THROW(remove->Perform(TParamValues::Create({{"ИмяПараметра", Variant("Б")}})),
               EParamNotFoundException);
  remove->Perform(TParamValues::Create(
      {{"ИмяПараметра", Variant("Б")},
       {"Параметры", Variant(Ref<IInterface>(Ref<IConstraintParams>(collection.get())))}}));
  EXPECT_FALSE(collection->Cache()->Contains("Б"));
  collection->Finalize();
}

// Children are kept twice, in a map by name and in a list. The map answers for the latest child of
// a name, while the list keeps every child added and not removed, so after a replacement the two
// differ in size.
TEST_F(ConstraintParamsTest, ChildrenAreAddedReplacedAndRemovedWithTheirEvents) {
  Ref<TParamDescription> owner = Plain("Владелец");
  std::vector<std::string> log;
  // A log line reads event:child<owner, which checks that both entries of the event are filled and
  // not swapped.
  for (const char* event : {kChildAdded, kChildRemoved})
    owner->ConnectController(event, Spy([&log, event](const Ref<IParamValues>& p) {
                               log.push_back(std::string(event) + ":" + NameOf(p, "Параметр") +
                                             "<" + NameOf(p, "Владелец"));
                             }));
  // AddChildByName makes the child itself, names it and sets its owner. It announces nothing here:
  // both spies are already connected, yet the expected log begins with the child "Владелец.Ещё",
  // which came through AddChild.
  Ref<IParamDescription> first = owner->AddChildByName("Владелец.Ограничение");
  ASSERT_TRUE(first);
  // By name: a taken name makes nothing and leaves the child.
  EXPECT_FALSE(owner->AddChildByName("Владелец.Ограничение"));
  EXPECT_EQ(owner->GetChildMap()->Get("Владелец.Ограничение").get(), Ref<IInterface>(first).get());
  EXPECT_EQ(first->GetOwner().get(), Itf(owner).get());
  // A child of a taken name replaces the map entry, joins the list and fires nothing.
  Ref<TParamDescription> second = Plain("Владелец.Ограничение");
  // AddChild returns the child that held the name before, or an empty reference when the name was
  // free, as for the third child below. The first child stays in the list beside the second, hence
  // a size of 2 with one name in the map.
  EXPECT_EQ(owner->AddChild(Itf(second)).get(), first.get());
  EXPECT_EQ(owner->GetChildMap()->Get("Владелец.Ограничение").get(),
            Ref<IInterface>(Itf(second)).get());
  EXPECT_EQ(owner->GetChildList()->Size(), 2);
  Ref<TParamDescription> third = Plain("Владелец.Ещё");
  EXPECT_FALSE(owner->AddChild(Itf(third)));
  // Removing only detaches.
  owner->RemoveChild(Itf(third));
  // The second removal of the same child does nothing: the log has a single removal line and the
  // list stays at two children.
  owner->RemoveChild(Itf(third));
  EXPECT_FALSE(third->Finalized());
  EXPECT_EQ(owner->GetChildList()->Size(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"ДобавлениеПодчиненногоПараметра:Владелец.Ещё<Владелец",
                                           "УдалениеПодчиненногоПараметра:Владелец.Ещё<Владелец"}));
  // Finalizing the owner finalizes its children; a child kept elsewhere answers no owner.
  owner->Finalize();
  // The second child is reached through the owner's finalizing. The third was detached earlier, so
  // it is left alone, has no owner any more and must be finalized by the test.
  EXPECT_TRUE(second->Finalized());
  EXPECT_FALSE(third->GetOwner());
  third->Finalize();
}

// ---- Results and inheritance -------------------------------------------------------------------

TEST_F(ConstraintParamsTest, ResultsComeFromHandlersOrTheValueAndCollectionsMergeThemInOrder) {
  // One row per way of getting a result. Value is what the parameter holds, Answer is what a
  // kGetResult handler would put into "Результат", and Expected is the resulting list of name and
  // text pairs in order.
  struct TCase {
    const char* Name;
    Variant Value;
    std::function<Variant()> Answer;  // nil: no handler
    std::vector<std::pair<std::string, std::string>> Expected;
  };
  // Without a handler the value goes out under the parameter's own name. Null and an unset Variant
  // give no entry at all, but an empty string counts as a value and gives "Строка" = "". A
  // handler's answer takes the place of the value: "Набор" holds 1, and its result has the single
  // entry "Условие".
  std::vector<TCase> cases = {
      {"Пусто", Variant::Null(), nullptr, {}},
      {"НеЗадано", Variant(), nullptr, {}},
      {"Строка", Variant(""), nullptr, {{"Строка", ""}}},
      {"Число", Variant(5), nullptr, {{"Число", "5"}}},
      {"Набор",
       Variant(1),
       [] {
         // A handler may answer with a set of parameter values or, as in the next row, with
         // variables. GetResult returns variables in both cases, so callers need not know which
         // one the handler used.
         return Variant(Ref<IInterface>(TParamValues::Create({{"Условие", Variant("x>1")}})));
       },
       {{"Условие", "x>1"}}},
      {"Переменные",
       Variant(1),
       [] {
         Ref<IVariables> v = CoVariables::Create();
         v->SetValue("$Layer.Поле.Ограничение", Variant("="));
         return Variant(Ref<IInterface>(v));
       },
       {{"$Layer.Поле.Ограничение", "="}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<TParamDescription> param = Plain(c.Name);
    param->SetValue(c.Value);
    if (c.Answer)
      param->ConnectController(kGetResult, Spy([&c](const Ref<IParamValues>& p) {
                                 p->Set_Value("Результат", c.Answer());
                               }));
    Ref<IVariables> result = param->GetResult();
    // The size is asserted first because the loop below reads both lists by index.
    ASSERT_EQ(result->Count(), static_cast<int>(c.Expected.size()));
    for (size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_EQ(result->GetName(static_cast<int>(i)), c.Expected[i].first);
      EXPECT_EQ(VarToStr(result->GetValueByIndex(static_cast<int>(i))), c.Expected[i].second);
    }
    param->Finalize();
  }
  // A collection merges in the order of its names, the later name winning.
  auto collection = MakeRef<TConstraintParams>();
  // Both handlers write the shared entry "Общее" with their own name. "Второй" sorts before
  // "Первый", so an ascending sort by name would let "Первый" win. The expected winner is
  // "Второй", the parameter added last.
  for (const char* name : {"Первый", "Второй"}) {
    Ref<TParamDescription> param = Plain(name);
    param->SetValue(Variant(name));
    param->ConnectController(kGetResult, Spy([name](const Ref<IParamValues>& p) {
                               Ref<IVariables> v = CoVariables::Create();
                               v->SetValue("Общее", Variant(name));
                               v->SetValue(name, Variant(1));
                               p->Set_Value("Результат", Variant(Ref<IInterface>(v)));
                             }));
    collection->AddParam(Itf(param));
  }
  // A plain entry of the collection is no parameter and contributes nothing. The three merged
  // entries are "Общее", "Первый" and "Второй".
  collection->SetValue("НеПараметр", Variant(7));
  Ref<IVariables> merged = collection->GetResult();
  EXPECT_EQ(merged->Count(), 3);
  EXPECT_EQ(VarToStr(merged->GetValue("Общее")), "Второй");
  collection->Finalize();
}

// Three levels are used so that a lookup has to pass through a parameter which holds nothing
// itself. Names are resolved from the asking parameter up through its owners; writing looks up the
// same chain first to decide where a name belongs.
TEST_F(ConstraintParamsTest, ContextAndParameterSetsInheritAlongTheOwnerChain) {
  Ref<TParamDescription> root = Plain("Корень");
  root->GetContext()->SetValue("Layer", Variant(42));
  root->SetParamSetValue("Версия", Variant(1));
  Ref<IParamDescription> child = root->AddChildByName("Корень.Ребёнок");
  Ref<IParamDescription> grandchild = child->AddChildByName("Корень.Ребёнок.Внук");
  // The context entry was set on the root alone and is found from two levels below, through a
  // child that never got it.
  EXPECT_EQ(VarToStr(grandchild->GetContext()->GetValue("Layer")), "42");
  // A name an ancestor holds is never overwritten; a new one joins the own set.
  grandchild->SetParamSetValue("Версия", Variant(2));
  grandchild->SetParamSetValue("Своё", Variant(3));
  // The grandchild's attempt to write 2 changed nothing, as the root already holds "Версия".
  // "Своё" was unknown along the chain, so it went into the grandchild's own set and did not
  // travel up to the root.
  EXPECT_EQ(VarToStr(grandchild->GetParamSet()->GetValue("Версия")), "1");
  EXPECT_EQ(VarToStr(grandchild->GetParamSet()->GetValue("Своё")), "3");
  EXPECT_FALSE(root->GetParamSet()->Exists("Своё"));
  // Written as a property: "name=value".
  child->SetProp("НаборПараметров", Variant("Режим=Чтение"));
  // The child got "Режим" after the grandchild had been made, and the grandchild sees it all the
  // same. Inheritance is therefore looked up when a set is read, not copied when a child is
  // created.
  EXPECT_EQ(VarToStr(grandchild->GetParamSet()->GetValue("Режим")), "Чтение");
  root->Finalize();
}

// Setting a property by name runs the matching operation, and that is not always a plain
// assignment. Writing "СписокЗначений" appends items: "А=1" and then "Б=2" leave both in the list.
// Writing an empty string is the way to clear it.
TEST_F(ConstraintParamsTest, PropertiesWriteThroughTheirOperationsAndHideOnTheWorkplace) {
  Ref<TParamDescription> param = Plain("П");
  param->SetProp("СписокЗначений", Variant("\"А=1\""));
  param->SetProp("СписокЗначений", Variant("\"Б=2\""));
  EXPECT_EQ(param->GetValueList(), "\"А=1\",\"Б=2\"");
  param->SetProp("СписокЗначений", Variant(""));
  EXPECT_EQ(param->GetValueList(), "");
  param->SetProp("Значение", Variant("10"));
  EXPECT_EQ(VarToStr(param->GetValue()), "10");
  // The count is exact, so adding or dropping a published property means changing this number as
  // well.
  EXPECT_EQ(param->EnumProps()->Size(), 15);
  // The context can be reached through GetContext but not assigned as a property; a write to it
  // fails with an exception instead of being ignored.
  EXPECT_THROW(param->SetProp("Контекст", Variant(1)), EBaseException);
  // Hidden on the workplace only.
  param->SetProp("СкрытьНаУРМ", Variant(1));
  EXPECT_TRUE(param->GetActive());
  // The workplace mode is global, not part of the parameter, so it has to be switched off again
  // before the test ends or the tests after it would run as if on a workplace.
  Uhostsystem::SetWorkplaceMode(true);
  param->SetProp("СкрытьНаУРМ", Variant(0));
  EXPECT_TRUE(param->GetActive());
  param->SetProp("СкрытьНаУРМ", Variant(1));
  Uhostsystem::SetWorkplaceMode(false);
  // The mode is already off here and the parameter is still inactive. The decision is made when
  // "СкрытьНаУРМ" is written, and leaving the workplace mode does not take it back.
  EXPECT_FALSE(param->GetActive());
  param->Finalize();
}

TEST_F(ConstraintParamsTest, ParametersAreMadeByDescriptionIntoACollectionAndNamesSplit) {
  auto collection = MakeRef<TConstraintParams>();
  const Ref<IConstraintParams> itf(collection.get());
  // An unknown description yields an empty reference, and the collection must not be left with a
  // half-made parameter, hence the check for zero entries right after.
  EXPECT_FALSE(CreateParamByDescription(itf, std::string(kKindPrefix) + "Нет"));
  EXPECT_EQ(collection->Params().size(), 0u);
  Ref<IParamDescription> made = CreateParamByDescription(itf, std::string(kKindPrefix) + "Дата");
  ASSERT_TRUE(made);
  EXPECT_EQ(collection->Params().size(), 1u);
  // The collection holds the very object that was returned, not a copy, so changes made through
  // made are changes to the collection's parameter.
  EXPECT_EQ(collection->Params()[0].get(), made.get());
  collection->Finalize();

  // Only the segment directly before the last one counts as the prefix, with its dot:
  // "Слой.$Layer.КодИмя" splits into "$Layer." and "КодИмя", and "Слой" is dropped.
  struct {
    const char* Name;
    const char* Prefix;
    const char* Last;
  } cases[] = {{"$Layer.Код", "$Layer.", "Код"},
               {"Слой.$Layer.КодИмя", "$Layer.", "КодИмя"},
               {"Код", "было", "Код"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The prefix starts out with a marker text so that "not written" can be told from "written as
    // empty". For "Код", which has no dot, the marker must survive: the function leaves the
    // caller's prefix alone and sets the last segment.
    std::string prefix = "было", last;
    SplitLastNameSegment(c.Name, prefix, last);
    EXPECT_EQ(prefix, c.Prefix);
    EXPECT_EQ(last, c.Last);
  }
}

// ---- The fill of a layer -----------------------------------------------------------------------

//! A reference book of codes and names, and a layer whose reference field "Ссылка" to it has the
//! linked fields "Код" (the book's key) and "КодИмя" (the book's name); the layer holds no rows.
void DeclareFillLayers(TMetadataBuilder& b, TQueryManager& db) {
  // Every test of the fill fixture calls this function, and the declared layers outlast a single
  // test, so the static flag keeps the two layers and the book's rows from being added again.
  static bool declared = false;
  if (declared) return;
  declared = true;
  const int book = b.AddLayer("Тест.Параметры.Книга", "Книга");
  b.AddField(book, FieldSpec("ID", "ID", 1, 0));
  b.AddField(book, FieldSpec("LayerRef", "LayerRef", 1, 0));
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  // This marks the code as the book's natural key, which is what lets a typed code such as "А"
  // find its row.
  code.NaturalKey = 1;
  b.AddField(book, code);
  b.AddField(book, FieldSpec("Имя", "STRFIELD01", 3, 2));
  // Names are derived from codes ("А" has "Имя А"), so a test can tell from a name alone which row
  // of the book it came from.
  for (const char* row : {"А", "Б", "В"})
    b.AddRow(book,
             {{"STRFIELD00", Variant(row)}, {"STRFIELD01", Variant(std::string("Имя ") + row)}});
  const int layer = b.AddLayer("Тест.Параметры.Слой", "Слой");
  b.AddField(layer, FieldSpec("ID", "ID", 1, 0));
  b.AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
  TFieldSpec reference = FieldSpec("Ссылка", "INTFIELD00", 13, 2);
  // The reference names its target layer by alias, so the book has to be declared under exactly
  // this text.
  reference.ClsName = "Тест.Параметры.Книга";
  // The ID is kept because the linked fields have to point back to this reference field; it must
  // therefore be added before the links are written.
  const int ref = b.AddField(layer, reference);
  const int linkedCode = b.AddField(layer, FieldSpec("Код", "STRFIELD00", 3, 2));
  const int linkedName = b.AddField(layer, FieldSpec("КодИмя", "STRFIELD01", 3, 2));
  // Each pair joins a field of the layer with the name of the book's field it mirrors. The two
  // names need not agree: the layer's "КодИмя" takes its values from the book's "Имя".
  for (const auto& [id, name] : {std::pair{linkedCode, "Код"}, std::pair{linkedName, "Имя"}}) {
    TSqlParams p;
    p.SetParam("R", Variant(ref));
    p.SetParam("N", Variant(name));
    p.SetParam("I", Variant(id));
    // The link consists of two columns: LinkedField holds the ID of the reference field, and
    // LinkedName the field to read from the book's row.
    db.ExecQuery("update LayerFields set LinkedField = @R, LinkedName = @N where ID = @I", p);
  }
}

// The fixture sets up what a fill needs: an open layer, an owner parameter whose context holds
// that layer, and two children named after linked fields of the same reference. Setting a value on
// Codes is what starts a fill; Names is the sibling that receives the matching values.
class ConstraintParamsFillTest : public ConstraintParamsTest {
 protected:
  void SetUp() override {
    ConstraintParamsTest::SetUp();
    // This must precede CreateLayer below, which looks the layer up by the alias declared here.
    DeclareFillLayers(*Builder, *Database);
    // New records take their IDs from the host's generators, as in the program.
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(project, nullptr);
    // Offer makes a service available from the project. The fill appends records, so the generator
    // has to be in place before a value is set on a child.
    project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    // The reference book's choice asks the host who works.
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
    // The static is initialized once per run, so one user row serves every test of this fixture. A
    // plain local would add another "tester" row for each test.
    static const int user =
        Builder->AddRow(LayerOf("Платформа.Права.Пользователи"),
                        {{"STRFIELD00", Variant("tester")}, {"STRFIELD01", Variant("tester")}});
    rights->AddUser("tester", user, "tester", {});
    project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    // The order matters: the layer of users is read again first, so that the refreshed manager
    // finds the new row. The manager is refreshed only if the registry has one.
    Uentitymanager::ReloadSystemLayers({"Платформа.Права.Пользователи"});
    if (auto users =
            Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>("UserAndGroupsManager"))
      users->Refresh();
    Layer = Ref<TLayer>(
        dynamic_cast<TLayer*>(Manager->CreateLayer(Variant("Тест.Параметры.Слой")).get()));
    ASSERT_TRUE(Layer);
    // Customize is called just when the data set has no fields yet, so a layer that arrives with
    // its fields is not customized a second time.
    if (Layer->GetData()->FieldCount() == 0) Layer->Customize(1);
    Layer->Open(Ref<IInterface>(Ref<IVariables>(MakeRef<TVariables>())), false);
    // The children inherit the layer through the owner's context, so it is set once here. Their
    // names consist of the owner's name and the name of a layer field, as in "$Layer" and "Код",
    // and that is how a child is matched to its field.
    Owner = Plain("$Layer");
    Owner->GetContext()->SetValue("Layer", Variant(Ref<IInterface>(Ref<ILayer>(Layer.get()))));
    Codes = Owner->AddChildByName("$Layer.Код");
    Names = Owner->AddChildByName("$Layer.КодИмя");
    // The check state is set before any value, since the fill hands it on: the first fill test
    // expects the same state 1 on the sibling Names.
    Codes->SetCheckState(1);
  }
  // Owner is still empty when SetUp stopped at one of its assertions, hence the check. Finalizing
  // it also finalizes Codes and Names, which are its children.
  void TearDown() override {
    if (Owner) Owner->Finalize();
  }

  Ref<TLayer> Layer;
  Ref<TParamDescription> Owner;
  // The member Names hides the static helper of the same name from the base fixture, so within
  // this class and its tests Names means the sibling parameter.
  Ref<IParamDescription> Codes, Names;
};

// The two codes "А,В" select two of the three rows in the book. Two records are appended with
// references to these rows, the linked field "КодИмя" then yields "Имя А" and "Имя В", and these
// reach the sibling as one comma list.
TEST_F(ConstraintParamsFillTest, AChildValueAppendsRecordsAndGivesItsSiblingTheLinkedValues) {
  int appended = 0;
  bool siblingSawBusyOwner = false;
  Layer->GetData()->FieldByName("Код");  // the layer has the linked field
  // The appended records are gone once SetValue returns, so they have to be counted from inside
  // the fill. The sibling asks for its owner while its value is being stored, which makes
  // kGetOwner a point where the records are still there and the owner is marked busy.
  Supports<IConnectionPoints>(Names)->ConnectController(
      kGetOwner, Spy([&](const Ref<IParamValues>& p) {
        siblingSawBusyOwner = NameOf(p, "Владелец") == "$Layer" && Owner->GetBusy();
        appended = Layer->GetData()->RecordCount();
      }));
  Codes->SetValue(Variant("А,В"));
  EXPECT_EQ(appended, 2);
  EXPECT_TRUE(siblingSawBusyOwner);
  EXPECT_EQ(VarToStr(Names->GetValue()), "Имя А,Имя В");
  EXPECT_EQ(Names->GetCheckState(), 1);
  EXPECT_FALSE(Owner->GetBusy());
  // The appended records were only the means: the layer is read again.
  EXPECT_TRUE(Layer->GetData()->Active());
  // The layer has no stored rows, so reading it again gives zero: the two appended records were
  // never saved.
  EXPECT_EQ(Layer->GetData()->RecordCount(), 0);
}

// The failure is raised while the sibling is being written, when the owner is busy, events of the
// layer are switched off and the rows are in use. The exception must reach the caller, and each of
// these three states must nevertheless be put back.
TEST_F(ConstraintParamsFillTest, AFailingFillLeavesTheOwnerIdleTheEventsOnAndTheRowsOpen) {
  Supports<IConnectionPoints>(Names)->ConnectController(
      kGetOwner,
      Spy([](const Ref<IParamValues>&) { throw EBaseException("сбой посреди заполнения"); }));
  EXPECT_THROW(Codes->SetValue(Variant("А")), EBaseException);
  EXPECT_FALSE(Owner->GetBusy());
  // If either event stayed disabled, later changes to the layer would go through without its
  // handlers and without any sign of it, so both are checked by name.
  EXPECT_FALSE(Layer->EventDisabled("ДоПринятияИзменений"));
  EXPECT_FALSE(Layer->EventDisabled("ПослеПринятияИзменений"));
  EXPECT_TRUE(Layer->GetData()->Active());
}

// The layer is present in the parameter's own context, but there is no owner. That alone is enough
// to skip the fill: the value is kept as typed and no record is appended.
TEST_F(ConstraintParamsFillTest, WithoutAnOwnerOrContextLayerTheValueIsOnlyStored) {
  Ref<TParamDescription> alone = Plain("$Layer.Код");
  alone->GetContext()->SetValue("Layer", Variant(Ref<IInterface>(Ref<ILayer>(Layer.get()))));
  alone->SetValue(Variant("А"));
  EXPECT_EQ(VarToStr(alone->GetValue()), "А");
  EXPECT_EQ(Layer->GetData()->RecordCount(), 0);
  alone->Finalize();
}

// ---- Initialisation by kind ---------------------------------------------------------------------

//! A registered controller performed on a new set of these entries; answers the set.
Ref<IParamValues> Perform(const std::string& name,
                          std::initializer_list<std::pair<std::string, Variant>> entries) {
  // Controllers answer by writing into the set they were called with, so the same set is kept and
  // returned, and callers read entries such as "Текст" or "Результат" from it. Each call works on
  // a new set and a new request for the controller, so no answer carries over.
  Ref<IParamValues> params = TParamValues::Create(entries);
  Ucontrollersitf::CreateController(name)->Perform(params);
  return params;
}

// Entries of a controller call hold objects as interfaces inside a Variant; this is the form in
// which "Параметр", "Владелец" and "ПараметрСлой" are passed.
Variant ItfVar(const Ref<IParamDescription>& param) {
  return Variant(Ref<IInterface>(param));
}

// A name without a child gives an empty reference, and tests rely on that to assert that a child
// was not made or has been removed. After a replacement the answer is the latest child, since the
// map is asked and not the list.
Ref<IParamDescription> Child(const Ref<IParamDescription>& param, const std::string& name) {
  return Supports<IParamDescription>(param->GetChildMap()->Get(name));
}

//! The text a panel row shows for a parameter: the value controller with its answers.
std::string Shown(const Ref<IParamDescription>& param) {
  // "Объект" is passed as a null pointer, as there is no panel control behind the call. A pick
  // list's value comes back as its caption, so Shown can differ from GetValue: ">" is shown as
  // "Больше".
  return Perform(TGetValueParamController::RegisteredName,
                 {{"Объект", Variant::FromPointer(0)}, {"Параметр", ItfVar(param)}})
      ->Get_AsString("Текст");
}

//! A text typed into a panel row of the parameter.
void Type(const Ref<IParamDescription>& param, const std::string& text) {
  // This is the counterpart of Shown. The text passes through the parameter's handlers, so a
  // caption typed into a pick list is stored as its code: "Больше" becomes ">". Tests that want to
  // bypass the translation call SetValue.
  Perform(
      TSetValueParamController::RegisteredName,
      {{"Объект", Variant::FromPointer(0)}, {"Текст", Variant(text)}, {"Параметр", ItfVar(param)}});
}

// Each of these kinds gets one child named after the parameter with ".Ограничение" added. It holds
// the comparison operator, is a read-only list for the user and starts with a default, so a value
// can be filtered by before the user has picked anything.
TEST_F(ConstraintParamsTest, TheDemoKindsGiveTheirOperatorChildWithItsListAndDefault) {
  struct {
    const char* Kind;
    const char* List;
    const char* Default;
    const char* DefaultCaption;
  } cases[] = {
      {"Строка", Uparaminit::kStringOperators, "containing", "Содержит строку"},
      {"Дробное", Uparaminit::kNumberOperators, "=", "Равно"},
      {"Целое", Uparaminit::kNumberOperators, "=", "Равно"},
      {"ДатаСИнтервалом", Uparaminit::kDateOperators, "=", "Равна"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    Ref<TParamDescription> param = Kind(c.Kind);
    ASSERT_TRUE(param);
    // The name must be set before Initialize, because the child's name is built from it. The level
    // likewise: the child is placed one below its parent, so 2 here gives 3 there.
    param->SetName("$Layer.Поле");
    param->SetLevel(2);
    param->Initialize(Variant::Null());
    ASSERT_EQ(param->GetChildList()->Size(), 1);
    Ref<IParamDescription> op = Child(Itf(param), "$Layer.Поле.Ограничение");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->GetCaption(), "Тип ограничения");
    EXPECT_EQ(op->GetLevel(), 3);
    EXPECT_TRUE(op->GetReadOnly());
    EXPECT_TRUE(op->GetIsList());
    EXPECT_EQ(op->GetValueList(), c.List);
    EXPECT_EQ(VarToStr(op->GetValue()), c.Default);
    EXPECT_EQ(Shown(op), c.DefaultCaption);
    // Initialised again, the child stays as the user left it.
    op->SetValue(Variant("<>"));
    param->Initialize(Variant::Null());
    // The second Initialize must find the existing child by name: another child would make the
    // size 2, a reset would bring back the default value, and appending the list again would
    // double its items.
    EXPECT_EQ(param->GetChildList()->Size(), 1);
    EXPECT_EQ(VarToStr(op->GetValue()), "<>");
    EXPECT_EQ(op->GetValueList(), c.List);
    param->Finalize();
  }
}

// Each item caption=code of the pick list becomes a check child: "Да=1" gives a child named
// "$Layer.Флаг.Да" with the caption "Да" and the integer value 1. The items must therefore be in
// place before Initialize runs.
TEST_F(ConstraintParamsTest, AnEnumerationGetsOneCheckChildPerItemAndStopsAtANonIntegerCode) {
  Ref<TParamDescription> param = Kind("Перечисление");
  ASSERT_TRUE(param);
  param->SetName("$Layer.Флаг");
  param->AddValueListItems("\"Да=1\",\"Нет=0\"");
  param->Initialize(Variant::Null());
  ASSERT_EQ(param->GetChildList()->Size(), 2);
  for (const auto& [name, value] : {std::pair{"Да", 1}, std::pair{"Нет", 0}}) {
    SCOPED_TRACE(name);
    Ref<IParamDescription> child = Child(Itf(param), std::string("$Layer.Флаг.") + name);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->GetCaption(), name);
    EXPECT_EQ(child->GetValueType(), 5);
    EXPECT_EQ(child->GetLevel(), 1);
    EXPECT_EQ(child->GetValue().AsInteger(), value);
    EXPECT_EQ(Shown(child), "") << "a check row shows its box only";
  }
  param->Finalize();

  // The controller is called directly on a parameter with one bad item in the middle. "два" is no
  // integer, so the conversion throws, and the children made up to then are not rolled back: "А"
  // and "Б" exist, "В" does not.
  Ref<IParamDescription> bad = Itf(Plain("Плохой"));
  bad->AddValueListItems("\"А=1\",\"Б=два\",\"В=3\"");
  EXPECT_THROW(Perform(TInitParamEnumController::RegisteredName, {{"Параметр", ItfVar(bad)}}),
               EVariantConversion);
  EXPECT_TRUE(Child(bad, "Плохой.А"));
  EXPECT_EQ(bad->GetChildList()->Size(), 2) << "the item that failed stays made, none after it";
  EXPECT_FALSE(Child(bad, "Плохой.В"));
}

// Unlike the operator child, these children have names of their own without the parent's name in
// front: "НачальнаяДата", "КонечнаяДата" and "Даты". Code that looks for them must not add a
// prefix.
TEST_F(ConstraintParamsTest, AnAcceptanceDateGetsItsDatesAndDateKindOnce) {
  Ref<IParamDescription> param = Itf(Plain("Принятие"));
  Perform(TInitParamAcceptDateController::RegisteredName, {{"Параметр", ItfVar(param)}});
  ASSERT_EQ(param->GetChildList()->Size(), 3);
  for (const auto& [name, caption] :
       {std::pair{"КонечнаяДата", "По"}, std::pair{"НачальнаяДата", "С"}}) {
    Ref<IParamDescription> date = Child(param, name);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->GetCaption(), caption);
    EXPECT_EQ(date->GetValueType(), 4);
    EXPECT_EQ(date->GetMask(), "99/99/9999");
  }
  Ref<IParamDescription> kinds = Child(param, "Даты");
  ASSERT_TRUE(kinds);
  EXPECT_EQ(kinds->GetCaption(), "Тип даты");
  EXPECT_EQ(kinds->GetValueList(), Uparaminit::kAcceptDateKinds);
  // The child starts on an entry that restricts nothing, so an untouched acceptance date leaves
  // the caption "Не ограничивать" on the panel.
  EXPECT_EQ(Shown(kinds), "Не ограничивать");
  Type(kinds, "Дата принятия");
  EXPECT_EQ(VarToStr(kinds->GetValue()), "4");
  auto* typed = dynamic_cast<TParamDescription*>(kinds.get());
  // The number of listeners is taken before the second initialization. Comparing it afterwards
  // catches handlers connected twice, which the number of children would not show.
  const int handlers = typed->Get_Delegate(kGetValue)->Get_ListenerCount();
  Perform(TInitParamAcceptDateController::RegisteredName, {{"Параметр", ItfVar(param)}});
  EXPECT_EQ(typed->Get_Delegate(kGetValue)->Get_ListenerCount(), handlers);
  EXPECT_EQ(param->GetChildList()->Size(), 3);

  // A pick list of its own replaces the default date kinds.
  Ref<IParamDescription> own = Itf(Plain("Своя"));
  own->AddValueListItems("\"Любая=0\"");
  Perform(TInitParamAcceptDateController::RegisteredName, {{"Параметр", ItfVar(own)}});
  // The parent's own items move on to the "Даты" child; the default list is used just when the
  // parent has none.
  EXPECT_EQ(Child(own, "Даты")->GetValueList(), "\"Любая=0\"");
  // A layer parameter offers expansion before it has children.
  Ref<IParamDescription> layer = Itf(Plain("Слой"));
  Perform(TInitParamLayerController::RegisteredName, {{"Параметр", ItfVar(layer)}});
  EXPECT_TRUE(layer->GetHasSubParams());
  // An empty call must fail with the error for a missing required entry, not go on with an empty
  // parameter.
  EXPECT_THROW(Perform(TInitParamLayerController::RegisteredName, {}), EParamNotFoundException);
}

// The operator child carries a handler that watches its value. "Интервал" calls for a second date,
// so the child dateTo is added next to the operator; an operator that needs one date takes it away
// again.
TEST_F(ConstraintParamsTest, ChoosingTheIntervalAddsTheSecondDateOnceAndAnotherOperatorRemovesIt) {
  Ref<TParamDescription> date = Kind("ДатаСИнтервалом");
  ASSERT_TRUE(date);
  date->SetName("$Layer.Дата");
  date->Initialize(Variant::Null());
  Ref<IParamDescription> op = Child(Itf(date), "$Layer.Дата.Ограничение");
  ASSERT_TRUE(op);
  std::vector<std::string> added;
  // Connected after Initialize, so the list holds just what the typing below adds.
  dynamic_cast<TParamDescription*>(date.get())
      ->ConnectController(kChildAdded, Spy([&](const Ref<IParamValues>& p) {
                            added.push_back(NameOf(p, "Параметр"));
                          }));
  Type(op, "Интервал");
  EXPECT_EQ(VarToStr(op->GetValue()), "between");
  Ref<IParamDescription> to = Child(Itf(date), "$Layer.Дата.dateTo");
  ASSERT_TRUE(to);
  EXPECT_EQ(to->GetCaption(), "и не позднее");
  // The second date stands on the operator's level and is a child of the date itself, so it
  // appears as a sibling row of the operator.
  EXPECT_EQ(to->GetLevel(), op->GetLevel());
  EXPECT_TRUE(to->GetActive());
  // Choosing the same operator again must find the date already there: one adding is logged and
  // the date keeps two children, the operator and dateTo.
  Type(op, "Интервал");
  EXPECT_EQ(added, std::vector<std::string>{"$Layer.Дата.dateTo"}) << "added once";
  EXPECT_EQ(date->GetChildList()->Size(), 2);
  Type(op, "Позднее");
  EXPECT_EQ(VarToStr(op->GetValue()), ">");
  EXPECT_FALSE(Child(Itf(date), "$Layer.Дата.dateTo"));
  // Called as the operator's handler without the date or the operator: the required-parameter
  // error, nothing touched.
  for (const char* missing : {"Параметр", "Владелец"}) {
    SCOPED_TRACE(missing);
    // A complete call is built first and then copied without one entry. Each round thus lacks
    // exactly one required entry, and the exception can have no other cause.
    Ref<IParamValues> call = TParamValues::Create(
        {{"Параметр", ItfVar(op)}, {"Владелец", ItfVar(Itf(date))}, {"ТипВызова", Variant(1)}});
    Ref<TParamValues> without = TParamValues::Create();
    for (int i = 0; i < call->Count(); ++i)
      if (call->Get_Name(i) != missing)
        without->Set_Value(call->Get_Name(i), call->Get_ValueByIndex(i));
    EXPECT_THROW(Ucontrollersitf::CreateController(TInitParamDateRangeController::RegisteredName)
                     ->Perform(without),
                 EParamNotFoundException);
  }
  date->Finalize();
}

// ---- Values ------------------------------------------------------------------------------------

TEST_F(ConstraintParamsTest, PickListsTranslateWholeItemsBetweenCaptionsAndCodes) {
  // Items have the form caption=code, and either part may contain "=". In "x=y=1" the caption is
  // "x=y", in "Ровно=a=b" the code is "a=b", so no fixed "=" divides them: the part being looked
  // up has to match from its end of the item. In the same way "=" must give "Равно" and not the
  // item of ">=", and "Один, два" must give 12 and not the 2 of "два".
  struct {
    const char* List;
    const char* Code;
    const char* Caption;
  } cases[] = {
      {Uparaminit::kStringOperators, "starting", "Начинается с"},
      {Uparaminit::kNumberOperators, "=", "Равно"},
      {Uparaminit::kNumberOperators, ">=", "Больше или равно"},
      {Uparaminit::kNumberOperators, "<>", "Не равно"},
      {Uparaminit::kDateOperators, "<=", "Не позднее"},
      {Uparaminit::kDateOperators, "between", "Интервал"},
      // Items holding a quote, a comma or "=" find their own item.
      {"\"Код \"\"А\"\"=a\",\"Б=b\"", "a", "Код \"А\""},
      {"\"Один, два=12\",\"два=2\"", "12", "Один, два"},
      {"\"x=y=1\",\"x=2\"", "1", "x=y"},
      {"\"Ровно=a=b\",\"Иначе=c\"", "a=b", "Ровно"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    // A new parameter is made for each row because AddValueListItems appends; on a shared one the
    // lists of earlier rows would take part in the search.
    Ref<IParamDescription> param = Itf(Plain("П"));
    param->AddValueListItems(c.List);
    Perform(TSetValueParamPickListController::RegisteredName,
            {{"Параметр", ItfVar(param)}, {"Текст", Variant(c.Caption)}});
    // Both directions are checked on one parameter: the caption is written and stored as its code,
    // then the code is read back and shown as the caption.
    EXPECT_EQ(VarToStr(param->GetValue()), c.Code);
    EXPECT_EQ(
        Perform(TGetValueParamPickListController::RegisteredName, {{"Параметр", ItfVar(param)}})
            ->Get_AsString("Текст"),
        c.Caption);
  }
  // A caption not in the list is stored as typed; a value not among the codes, or with no list,
  // is shown as it is.
  Ref<IParamDescription> param = Itf(Plain("П"));
  param->AddValueListItems(Uparaminit::kNumberOperators);
  Perform(TSetValueParamPickListController::RegisteredName,
          {{"Параметр", ItfVar(param)}, {"Текст", Variant("около")}});
  // Free text is not refused. Since "около" matches no code either, reading shows the same text
  // again, so what the user typed survives the round trip.
  EXPECT_EQ(VarToStr(param->GetValue()), "около");
  EXPECT_EQ(Perform(TGetValueParamPickListController::RegisteredName, {{"Параметр", ItfVar(param)}})
                ->Get_AsString("Текст"),
            "около");
  Ref<IParamDescription> bare = Itf(Plain("Б"));
  bare->SetValue(Variant("42"));
  EXPECT_EQ(Perform(TGetValueParamPickListController::RegisteredName, {{"Параметр", ItfVar(bare)}})
                ->Get_AsString("Текст"),
            "42");
  // Registered as classes: every use has its own object.
  EXPECT_NE(
      Ucontrollersitf::CreateController(TGetValueParamPickListController::RegisteredName).get(),
      Ucontrollersitf::CreateController(TGetValueParamPickListController::RegisteredName).get());
  // Both temporaries live until the comparison is done, so different addresses do mean two
  // different objects and not one address used twice.
  EXPECT_NE(
      Ucontrollersitf::CreateController(TSetValueParamPickListController::RegisteredName).get(),
      Ucontrollersitf::CreateController(TSetValueParamPickListController::RegisteredName).get());
}

// The pick-list controller turns an exception during the write into "Результат" = false and a log
// line naming the parameter. The value controller above it reads that answer as "not handled" and
// stores the text as typed.
TEST_F(ConstraintParamsTest, AFailedPickListWriteAnswersFalseLogsTheNameAndTheTextIsStored) {
  Ref<TParamDescription> param = Plain("$Layer.Сбой");
  param->AddValueListItems(Uparaminit::kNumberOperators);
  Ref<IParamDescription> itf = Itf(param);
  param->ConnectController(kSetValue,
                           Ref<IController>(MakeRef<TSetValueParamPickListController>()));
  // Storing fails while the owner is asked for.
  int failures = 1;
  // The counter makes the next request for the owner throw once and lets later ones pass. Storing
  // a value asks for the owner, so with failures at 1 the first attempt to store fails and a
  // second attempt goes through.
  param->ConnectController(kGetOwner, Spy([&](const Ref<IParamValues>&) {
                             if (failures-- > 0) throw EBaseException("Тест", "сбой владельца", "");
                           }));
  std::vector<std::string> lines;
  // The previous sink is kept so that it can be put back. The new one writes into the local vector
  // lines and must not stay installed after the test.
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { lines.push_back(line); });
  Ref<IParamValues> answer = Perform(TSetValueParamPickListController::RegisteredName,
                                     {{"Параметр", ItfVar(itf)}, {"Текст", Variant("Больше")}});
  EXPECT_FALSE(answer->Get_AsBoolean("Результат"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("$Layer.Сбой"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("сбой владельца"), std::string::npos) << lines.back();
  // Through the row's value controller the typed text is stored when the translation fails.
  failures = 1;
  // The handler's attempt to store "<" uses up the one failure; the value controller then stores
  // "Меньше" itself. With no failure left, typing the same text again below gives the code "<".
  Type(itf, "Меньше");
  Ulogitf::SetLogSink(previous);
  EXPECT_EQ(VarToStr(param->GetValue()), "Меньше");
  Type(itf, "Меньше");
  EXPECT_EQ(VarToStr(param->GetValue()), "<");
  param->Finalize();
}

// For each request of a panel row the parameter's handler has the first word, and a plain fallback
// answers when there is none: the value itself, the captions of the pick list, the check-state
// property.
TEST_F(ConstraintParamsTest, RowRequestsBecomeParameterEventsWithPlainFallbacks) {
  Ref<TParamDescription> param = Plain("П");
  Ref<IParamDescription> itf = Itf(param);
  param->SetValue(Variant("значение"));
  EXPECT_EQ(Shown(itf), "значение");
  param->ConnectController(
      kGetValue, Spy([](const Ref<IParamValues>& p) { p->Set_Value("Текст", Variant("ответ")); }));
  EXPECT_EQ(Shown(itf), "ответ");

  // The drop-down list: the answered list, else the captions of the pick list; an empty one
  // stays empty.
  Ref<IList> list = MakeRef<TArrayList>();
  // The list starts with an old entry to show that the controller empties the caller's list before
  // filling it. Without that the first result would be "старое" and not an empty list.
  list->Add(Ref<IInterface>(MakeRef<TStringValue>("старое")));
  auto texts = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < list->Size(); ++i)
      out.push_back(Supports<IStringValue>(list->Get(i))->GetValue());
    return out;
  };
  // The controller fills the list object passed in as "Список", so nothing has to be read from the
  // returned set; texts looks at the same object.
  auto dropDown = [&](const Ref<IParamDescription>& p) {
    Perform(TDropDownListParamController::RegisteredName,
            {{"Параметр", ItfVar(p)}, {"Список", Variant(Ref<IInterface>(list))}});
  };
  dropDown(itf);
  EXPECT_TRUE(texts().empty());
  param->AddValueListItems(Uparaminit::kStringOperators);
  dropDown(itf);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Содержит строку", "Начинается с", "Равно"}));
  // The handler answers with comma text, and the controller splits it into items: one is quoted,
  // the other is not, and both come out without quotes. The answer replaces the captions of the
  // pick list, which is still set on the parameter.
  param->ConnectController(kDropDown, Spy([](const Ref<IParamValues>& p) {
                             p->Set_Value("СписокЗначений", Variant("\"один\",два"));
                           }));
  dropDown(itf);
  EXPECT_EQ(texts(), (std::vector<std::string>{"один", "два"}));

  // The check state: set on the parameter, then announced; read from an answer or the property.
  std::vector<int> announced;
  param->ConnectController(kSetCheckState, Spy([&](const Ref<IParamValues>& p) {
                             announced.push_back(p->Get_AsInteger("Состояние"));
                           }));
  Perform(
      TSetCheckStateParamController::RegisteredName,
      {{"Параметр", ItfVar(itf)}, {"Состояние", Variant(1)}, {"Объект", Variant::FromPointer(0)}});
  // The property is already changed when the announcement arrives, so a handler of kSetCheckState
  // that reads the parameter sees the new state.
  EXPECT_EQ(param->GetCheckState(), 1);
  EXPECT_EQ(announced, std::vector<int>{1});
  auto state = [&] {
    return Perform(TGetCheckStateParamController::RegisteredName,
                   {{"Объект", Variant::FromPointer(0)},
                    {"Параметр", ItfVar(itf)},
                    {"Состояние", Variant(0)}})
        ->Get_AsInteger("Состояние");
  };
  EXPECT_EQ(state(), 1);
  param->ConnectController(kGetCheckState, Spy([](const Ref<IParamValues>& p) {
                             p->Set_Value("Состояние", Variant(9));
                           }));
  // The handler's 9 wins over the property, which was set to 1 above.
  EXPECT_EQ(state(), 9);

  // The edit button asks the parameter; the expand of a row is passed on to it.
  int asked = 0, collapsed = 0;
  param->ConnectController(kShowHandbook, Spy([&](const Ref<IParamValues>&) { ++asked; }));
  param->ConnectController(kCollapse, Spy([&](const Ref<IParamValues>&) { ++collapsed; }));
  Perform(TEditButtonClickParamController::RegisteredName,
          {{"Параметр", ItfVar(itf)}, {"Объект", Variant::FromPointer(0)}});
  Perform("Платформа.ПараметрыОграничений.Параметр.СвернутьРазвернутьПараметры",
          {{"Параметр", ItfVar(itf)}});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(collapsed, 1);
  // "Параметр" is the one entry these controllers cannot do without; a call with nothing but
  // "Объект" has to fail with an error instead of quietly doing nothing.
  for (const char* name :
       {TGetValueParamController::RegisteredName, TSetValueParamController::RegisteredName,
        TDropDownListParamController::RegisteredName}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(Perform(name, {{"Объект", Variant::FromPointer(0)}}), EParamNotFoundException);
  }
  param->Finalize();
}

// The numbers must run from 1 without gaps, in table order, so a row's number is its index plus
// one: table[23] has number 24. A new row belongs at the end, and the expected size of 64 changes
// with it.
TEST_F(ConstraintParamsTest, TheControllerTableHoldsEveryRowInOrderAndTheBuiltOnesAreServed) {
  const std::vector<TParamsControllerRow>& table = ConstraintParamsControllerTable();
  ASSERT_EQ(table.size(), 64u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].Number, static_cast<int>(i) + 1);
  EXPECT_EQ(table[23].Name,
            "Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеПоВыпадющемуСписку");
  EXPECT_EQ(table[63].Name, "Платформа.ПараметрыОграничений.ФормыВвода.ФильтроватьЗаголовок");
  for (const TParamsControllerRow& row : table) {
    // Rows not marked as built are listed in the table without being creatable, so they are passed
    // over; for the others the registered name has to produce a controller.
    if (!row.Built()) continue;
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(Ucontrollersitf::CreateController(row.Name));
  }
}

// ---- Results handed to a layer -----------------------------------------------------------------

//! Variables as "name = value" lines in their order; nested variables in braces.
std::string Dump(const Ref<IVariables>& vars) {
  // The text follows the order of the variables, so a comparison with it checks order as well as
  // content. Nested variables are dumped recursively: {"R": {"R.x": 1}} reads "R = {R.x = 1}".
  // Empty variables and an empty reference both give "".
  std::string text;
  for (int i = 0; vars && i < vars->Count(); ++i) {
    if (!text.empty()) text += "; ";
    const Variant value = vars->GetValueByIndex(i);
    Ref<IVariables> nested =
        value.IsInterface() ? Supports<IVariables>(value.AsInterface()) : Ref<IVariables>();
    text += vars->GetName(i) + " = " + (nested ? "{" + Dump(nested) + "}" : VarToStr(value));
  }
  return text;
}

//! What a registered result controller answers for a parameter: the dump of "Результат", the
//! error's message ("ошибка: ..."), or "(не задан)" when it wrote none.
std::string ResultOf(const std::string& controller, const Ref<IParamDescription>& param,
                     std::initializer_list<std::pair<std::string, Variant>> extra = {}) {
  // The extra entries go in first and "Параметр" is set last, so the parameter passed as an
  // argument is the one that counts.
  Ref<IParamValues> params = TParamValues::Create(extra);
  params->Set_Value("Параметр", ItfVar(param));
  try {
    Ucontrollersitf::CreateController(controller)->Perform(params);
  } catch (const EBaseException& e) {
    // The suffix appears when the controller had already written "Результат" before it failed. The
    // expected error texts do not contain it, so each of those cases also checks that a failing
    // controller leaves no partial result behind.
    return std::string("ошибка: ") + e.Message() +
           (params->Exists("Результат") ? " (результат записан)" : "");
  }
  // A result never written is kept apart from one written but empty: the first gives this mark,
  // the second gives "".
  if (!params->Exists("Результат")) return "(не задан)";
  return Dump(Supports<IVariables>(params->Get_Value("Результат").AsInterface()));
}

// The defaults stand for an unchecked parameter without a mask; a case names just the settings its
// controller looks at.
Ref<IParamDescription> Param(const std::string& name, const Variant& value, int checkState = 0,
                             const std::string& mask = "", int valueType = 0) {
  Ref<TParamDescription> param = Plain(name);
  param->SetValue(value);
  param->SetCheckState(checkState);
  param->SetMask(mask);
  param->SetValueType(valueType);
  return Itf(param);
}

// The parent is returned and not the child, so calls can be nested to build several children. The
// innermost call adds the first child, which fixes the order in the expected texts.
Ref<IParamDescription> WithChild(const Ref<IParamDescription>& param, const std::string& name,
                                 const Variant& value, int checkState = 0) {
  Ref<IParamDescription> child = param->AddChildByName(name);
  child->SetValue(value);
  child->SetCheckState(checkState);
  return param;
}

// The common beginning of the result controllers' names; the tables below give just the last part.
const std::string kResult = "Платформа.ПараметрыОграничений.Параметр.";

TEST_F(ConstraintParamsTest, EachKindTurnsItsValueIntoTheVariablesOfAFilter) {
  // The operator child comes from the routine that the initialization uses, so it has the real
  // name and pick list, with op as its starting value.
  auto stringWithOperator = [](const char* value, const char* op) {
    Ref<IParamDescription> param = Param("С", Variant(value));
    Uparaminit::AddOperatorChild(param, Uparaminit::kStringOperators, op);
    return param;
  };
  // The children are built by hand here. An empty Variant as the second date means no dateTo child
  // at all, whereas " " makes a child with a blank value; for an interval that blank counts as no
  // date and is an error.
  auto dateWithOperator = [](const Variant& value, const char* op, const Variant& second) {
    Ref<IParamDescription> param = WithChild(Param("Д", value), "Д.Ограничение", Variant(op));
    if (!second.IsEmpty()) WithChild(param, "Д.dateTo", second);
    return param;
  };
  const std::string facialMask = "999.99.999.9";
  // A string with a comma becomes a list, and the operator turns into "in" whatever was picked:
  // "a,b" with ">=" gives "in", while "a" keeps ">=". With a numeric value type the comma is part
  // of the number, so "1,5" stays one value, and " 12 " is trimmed. An enumeration collects the
  // values of its ticked children and quotes one that holds a blank.
  struct {
    const char* Case;
    std::string Controller;
    // The parameters are built together with the table, one for each row, so no case sees the
    // state left by another.
    Ref<IParamDescription> Param;
    // The exact text ResultOf returns. An empty string means that variables were written but hold
    // nothing, so the filter is not restricted by this parameter. Texts starting with "ошибка: "
    // pin the message itself, including the value or the name it reports.
    std::string Expected;
  } cases[] = {
      {"строка списком", "СтрокаПолучитьРезультат", stringWithOperator("a,b", ">="),
       "С = a,b; С.Ограничение = in"},
      {"строка", "СтрокаПолучитьРезультат", stringWithOperator("a", ">="),
       "С = a; С.Ограничение = >="},
      {"строка без операции", "СтрокаПолучитьРезультат", Param("С", Variant("a")), "С = a"},
      {"дробное с запятой", "СтрокаПолучитьРезультат",
       WithChild(Param("Ч", Variant("1,5"), 0, "", 2), "Ч.Ограничение", Variant(">")),
       "Ч = 1,5; Ч.Ограничение = >"},
      {"целое", "СтрокаПолучитьРезультат",
       WithChild(Param("Ч", Variant(" 12 "), 0, "", 1), "Ч.Ограничение", Variant("<=")),
       "Ч = 12; Ч.Ограничение = <="},
      {"не число", "СтрокаПолучитьРезультат", Param("Ч", Variant("12 or 1=1"), 0, "", 2),
       "ошибка: Невозможно преобразовать значение \"12 or 1=1\""},
      {"пустая строка", "СтрокаПолучитьРезультат", stringWithOperator("", ">="), ""},
      {"перечисление без отметок", "ПеречислениеПолучитьРезультат",
       WithChild(WithChild(Param("П", Variant::Null()), "П.1", Variant(1)), "П.2", Variant(2)), ""},
      {"перечисление", "ПеречислениеПолучитьРезультат",
       WithChild(WithChild(WithChild(Param("П", Variant::Null()), "П.1", Variant("1"), 1), "П.2",
                           Variant(2)),
                 "П.3", Variant("x y"), 1),
       "П = 1,\"x y\"; П.Ограничение = in"},
      {"флаг 2", "ФлагПолучитьРезультат", Param("Ф", Variant::Null(), 2), "Ф = 1"},
      {"флаг 0", "ФлагПолучитьРезультат", Param("Ф", Variant::Null(), 0), "Ф = 0"},
      {"код, состояние 1", "КлассификаторПолучитьРезультат",
       Param("К", Variant("01.02"), 1, "99.99"), "К = 01.02; К.Ограничение = ="},
      {"код, состояние 0", "КлассификаторПолучитьРезультат",
       Param("К", Variant("01.02"), 0, "99.99"), "К = 01.02"},
      {"числовой код с _ впереди", "КлассификаторПолучитьРезультат",
       Param("К", Variant("__12_"), 0, "99999", 1), "К = %12_; К.Ограничение = LIKE"},
      {"числовой код с нулями", "КлассификаторПолучитьРезультат",
       Param("К", Variant("00_1"), 0, "9999", 1), "К = _1; К.Ограничение = LIKE"},
      {"строковый код с _", "КлассификаторПолучитьРезультат", Param("К", Variant("0_1"), 1, "999"),
       "К = 0_1; К.Ограничение = LIKE"},
      {"список кодов", "КлассификаторПолучитьРезультат",
       Param("К", Variant("01.02,03.04"), 4, "99.99", 1), "К = 102,304; К.Ограничение = in"},
      {"интервал дат", "ДатаИнтервалПолучитьРезультат",
       dateWithOperator(Variant("01.01.2025"), "between", Variant("31.12.2025")),
       "Д = 01.01.2025,31.12.2025; Д.Ограничение = between"},
      {"дата", "ДатаИнтервалПолучитьРезультат",
       dateWithOperator(Variant("01.01.2025"), "<=", Variant()),
       "Д = 01.01.2025; Д.Ограничение = <="},
      {"интервал без второй даты", "ДатаИнтервалПолучитьРезультат",
       dateWithOperator(Variant("01.01.2025"), "between", Variant(" ")),
       "ошибка: Не задана вторая дата в ограничении по параметру Д"},
      {"дата без операции", "ДатаИнтервалПолучитьРезультат", Param("Д", Variant("01.01.2025")),
       "ошибка: Параметр Д: нет подчиненного параметра Д.Ограничение"},
      {"лицевые счета списком", "ЛицСчетПолучитьРезультат",
       Param("n", Variant("100-200,3,4"), 4, facialMask),
       "Condition = (n between 100 and 200) or n in [3,4]"},
      {"лицевой счет", "ЛицСчетПолучитьРезультат", Param("n", Variant("12"), 1, facialMask),
       "Condition = n=12"},
      {"лицевой счет по маске", "ЛицСчетПолучитьРезультат",
       Param("n", Variant("001.02.003.4"), 1, facialMask), "Condition = n=1020034"},
      {"лицевой счет с условием", "ЛицСчетПолучитьРезультат",
       Param("n", Variant("12 or 1=1"), 1, facialMask),
       "ошибка: Неверный код лицевого счета: 12 or 1=1"},
      {"лицевые счета с условием", "ЛицСчетПолучитьРезультат",
       Param("n", Variant("3,\"4) or (1=1\""), 4, facialMask),
       "ошибка: Неверный код лицевого счета: 4) or (1=1"},
      {"диапазон с условием", "ЛицСчетПолучитьРезультат",
       Param("n", Variant("1-2 or 1=1"), 4, facialMask), "ошибка: Неверный код лицевого счета: or"},
      {"диапазон не из чисел", "ЛицСчетПолучитьРезультат",
       Param("n", Variant("3,\"1-2)or(1=1\""), 4, facialMask),
       "ошибка: Невозможно преобразовать значение \"2)or(1=1\""},
      {"имя поля с условием", "ЛицСчетПолучитьРезультат",
       Param("n=1 or n", Variant("12"), 1, facialMask),
       "ошибка: Неверное имя поля в ограничении по лицевому счету: n=1 or n"},
      {"подчиненные коды счета", "ЛицСчетПолучитьРезультат",
       Param("n", Variant("1000000"), 0, facialMask), "Condition = n between 1000000 and 1999999"},
      {"часть кода счета", "ЛицСчетПолучитьРезультат", Param("n", Variant("__12"), 0, facialMask),
       "$Layer.n = %12; $Layer.n.Ограничение = LIKE"},
      {"состояния", "СостоянияПолучитьРезультат",
       WithChild(WithChild(WithChild(Param("S", Variant::Null()), "S.a", Variant(7), 1), "S.b",
                           Variant(8)),
                 "S.c", Variant(9), 2),
       "S = 7,9"},
      {"слой", "СлойПолучитьРезультат", WithChild(Param("L", Variant("15")), "L.x", Variant("y")),
       "L = 15; L.x = y"},
      {"пустой слой", "СлойПолучитьРезультат",
       WithChild(Param("L", Variant("")), "L.x", Variant(1)), ""},
      {"ссылка", "СсылкаПолучитьРезультат", WithChild(Param("R", Variant("5")), "R.x", Variant(1)),
       "R = {R.x = 1}"},
      {"пустая ссылка", "СсылкаПолучитьРезультат",
       WithChild(Param("R", Variant("")), "R.x", Variant(1)), ""},
      {"подчиненные", "ПолучитьРезультатПодчиненных",
       WithChild(Param("C", Variant("5")), "C.x", Variant(1)), "C.x = 1"},
  };
  // For codes an underscore marks an open position and switches the operator to LIKE. A numeric
  // code has its leading open positions joined into "%" ("__12_" gives "%12_") and its leading
  // zeros dropped ("00_1" gives "_1"); a string code keeps both. Without open positions state 1
  // adds "=", and state 0 gives the value alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // The composite kinds differ in how they join their children. A layer puts its own value in
    // front of them, a reference nests them under its own name, and "ПолучитьРезультатПодчиненных"
    // gives the children alone. A layer or reference with an empty value gives nothing, even if
    // its children have values.
    EXPECT_EQ(ResultOf(kResult + c.Controller, c.Param), c.Expected);
  }
}

// Entries of the call can change what a result controller includes. Here they are passed as extra
// entries of the call, in the place where a connection's mapping would put them.
TEST_F(ConstraintParamsTest, ResultSwitchesOfTheConnectionAndLeftResults) {
  // The connection's mapping may keep a layer's own value out, or put a parent's own value in.
  Ref<IParamDescription> layer = WithChild(Param("L", Variant("15")), "L.x", Variant("y"));
  EXPECT_EQ(
      ResultOf(kResult + "СлойПолучитьРезультат", layer, {{"НеВозрСобствЗначение", Variant(true)}}),
      "L.x = y");
  // The parameter holds the value 5, but as a check parameter (value type 5) it gives its check
  // state as its own value, hence "C = 2" in the expected text.
  Ref<IParamDescription> box = WithChild(Param("C", Variant("5"), 2, "", 5), "C.x", Variant(1));
  EXPECT_EQ(ResultOf(kResult + "ПолучитьРезультатПодчиненных", box,
                     {{"ВключаяСвоеЗначение", Variant(true)}}),
            "C = 2; C.x = 1");
  // A layer value that is no identifier is the conversion error.
  EXPECT_EQ(ResultOf(kResult + "СлойПолучитьРезультат", Param("L", Variant("1; drop"))),
            "ошибка: Невозможно преобразовать значение \"1; drop\"");
  // An empty date leaves what a caller put into "Результат".
  Ref<IParamDescription> date = WithChild(Param("Д", Variant("")), "Д.Ограничение", Variant("="));
  // "Результат" is filled beforehand to see whether the controller writes to it. With an empty
  // date it must leave the entry as it is, not replace it by empty variables.
  Ref<IParamValues> params =
      TParamValues::Create({{"Параметр", ItfVar(date)}, {"Результат", Variant("прежний")}});
  Ucontrollersitf::CreateController(kResult + "ДатаИнтервалПолучитьРезультат")->Perform(params);
  EXPECT_EQ(params->Get_AsString("Результат"), "прежний");
  // An acceptance date: the kind under the name, the dates under theirs; without its kind child
  // it is misconfigured.
  Ref<TParamDescription> accept = Kind("Строка");
  // Kind makes the parameter without initializing it, so it has no operator child of its own; the
  // three date children come from the controller performed next.
  accept->SetName("$Layer.ДатаПринятия");
  MakeRef<TInitParamAcceptDateController>()->Perform(
      TParamValues::Create({{"Параметр", ItfVar(Itf(accept))}}));
  Child(Itf(accept), "Даты")->SetValue(Variant(4));
  Child(Itf(accept), "НачальнаяДата")->SetValue(Variant("01.02.2025"));
  // "КонечнаяДата" was never given a value and does not appear: a date without a value is left out
  // instead of being passed on empty.
  EXPECT_EQ(ResultOf(kResult + "ТипДатыУниверПолучитьРезультат", Itf(accept)),
            "$Layer.ДатаПринятия = 4; НачальнаяДата = 01.02.2025");
  accept->Finalize();
  EXPECT_EQ(ResultOf(kResult + "ТипДатыУниверПолучитьРезультат", Param("Т", Variant(1))),
            "ошибка: Параметр Т: нет подчиненного параметра Даты");
  // Every result controller needs its parameter.
  for (const char* name : {"СтрокаПолучитьРезультат", "ЛицСчетПолучитьРезультат"})
    EXPECT_THROW(Perform(kResult + name, {}), EParamNotFoundException);
  EXPECT_THROW(Perform(TGetResultCPController::RegisteredName, {}), EParamNotFoundException);
}

// The flag is a child of the version parameter and stays there throughout; what changes is its
// check state. Unchecked, it is left out of the result altogether instead of going out as 0, so a
// reader can test for its presence.
TEST_F(ConstraintParamsTest, TheVersionResultCarriesTheUnrestrictedFlagOnlyWhenItIsSet) {
  Ref<IParamDescription> version = Param(Uaddedparams::kVersionParam, Variant(3));
  Ref<TParamDescription> flag = Kind("Флаг");
  ASSERT_TRUE(flag);
  flag->SetName(Uparamresults::kVersionUnrestricted);
  version->AddChild(Itf(flag));
  // The parameter set is built anew on each call, so the second result cannot contain anything
  // left over from the first.
  auto result = [&] {
    Ref<IParamValues> params = TParamValues::Create({{"Параметр", ItfVar(version)}});
    MakeRef<TGetResultParamVersionController>()->Perform(params);
    return Dump(Supports<IVariables>(params->Get_Value("Результат").AsInterface()));
  };
  EXPECT_EQ(result(), "$Version.ВерсияДанных = 3");
  flag->SetCheckState(1);
  EXPECT_EQ(result(), "$Version.ВерсияДанных = 3; $Version.ВыбратьБезОграничений = 1");
}

// The counterpart of ItfVar for collections: the form in which the controllers expect a collection
// among their entries.
Variant CollectionVar(const Ref<TConstraintParams>& collection) {
  return Variant(Ref<IInterface>(Ref<IConstraintParams>(collection.get())));
}

// Adding the version parameter replaces an earlier one instead of piling up. It depends on the
// value of the layer parameter, so the test changes that value and adds again to move from one
// case to the next.
TEST_F(ConstraintParamsTest, TheDataVersionParameterOffersTheVersionsOfTheChosenLayerOnce) {
  const Uversionlayers::TVersionLayers& ids =
      Uversionlayers::DeclareVersionLayers(*Builder, *Database);
  Uversionlayers::TVersionRows rows(*Builder, ids);
  // The ID is returned as text because it serves as the value of the layer parameter, which holds
  // what a user's choice would have stored.
  auto layer = [&](const std::string& alias) {
    const int id = Builder->AddLayer(alias, alias, "LayerData", 1000000, true);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    return std::to_string(id);
  };
  const std::string withCurrent = layer("Тест.ВерсииПараметра.Текущая");
  const std::string noCurrent = layer("Тест.ВерсииПараметра.БезТекущей");
  const std::string none = layer("Тест.ВерсииПараметра.БезВерсий");
  // The three layers cover the three cases: versions with a current one (version 2), a version but
  // none current, and no versions at all. The third layer deliberately gets no row here.
  rows.Version("Тест.ВерсииПараметра.Текущая", 1);
  rows.Version("Тест.ВерсииПараметра.Текущая", 2, true);
  rows.Version("Тест.ВерсииПараметра.БезТекущей", 1);
  // The version rows were written straight to the database, so the system layers that hold them
  // are read again before the controller looks for versions.
  Uentitymanager::ReloadSystemLayers(Uversionlayers::VersionAliases());

  Ref<TConstraintParams> collection = MakeRef<TConstraintParams>();
  Ref<IParamDescription> layerParam = Param("$Layer.Слой", Variant(withCurrent));
  auto add = [&] {
    Perform(
        TAddVersionParamController::RegisteredName,
        {{"ПараметрСлой", ItfVar(layerParam)}, {"КоллекцияПараметров", CollectionVar(collection)}});
  };
  // Anything but exactly one parameter gives an empty reference, so checking the result also
  // checks that no second version parameter has appeared.
  auto version = [&]() -> Ref<IParamDescription> {
    std::vector<Ref<IParamDescription>> params = collection->Params();
    return params.size() == 1 ? params[0] : nullptr;
  };
  add();
  // The reference to the first parameter is kept over the second adding, so that it can be checked
  // below that the collection finalized the one it replaced.
  Ref<IParamDescription> first = version();
  add();
  Ref<IParamDescription> made = version();
  ASSERT_TRUE(made) << "one version parameter after adding twice";
  EXPECT_TRUE(dynamic_cast<TBaseObject*>(first.get())->Finalized());
  EXPECT_EQ(made->GetName(), "$Version.ВерсияДанных");
  EXPECT_EQ(made->GetCaption(), "Версия данных");
  // The list has one item per version, caption=number, and the current version is marked in its
  // caption. The value starts at the current version, which is why 2 is shown and goes into the
  // result without anyone picking it.
  EXPECT_EQ(made->GetValueList(), "\"Версия 1 - 1=1\",\"Текущая версия: Версия 2=2\"");
  EXPECT_EQ(Shown(made), "Текущая версия: Версия 2");
  // The layer parameter's context points to the version parameter, so code that has just the layer
  // parameter can reach the chosen version.
  EXPECT_EQ(layerParam->GetContext()->GetValue("ПараметрВерсия").AsInterface().get(),
            Ref<IInterface>(made).get());
  Ref<IParamDescription> flag = Child(made, Uparamresults::kVersionUnrestricted);
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->GetCaption(), "Не ограничивать по версии");
  EXPECT_EQ(Dump(collection->GetResult()), "$Version.ВерсияДанных = 2");
  // The user picks the other version and lifts the restriction.
  Type(made, "Версия 1 - 1");
  flag->SetCheckState(1);
  EXPECT_EQ(Dump(collection->GetResult()),
            "$Version.ВерсияДанных = 1; $Version.ВыбратьБезОграничений = 1");

  // No current version: the description's value (none) stays.
  layerParam->SetValue(Variant(noCurrent));
  add();
  ASSERT_TRUE(version());
  EXPECT_TRUE(version()->GetValue().IsClear());
  EXPECT_EQ(version()->GetValueList(), "\"Версия 1 - 1=1\"");
  // A value that is no identifier fails before the collection changes.
  layerParam->SetValue(Variant("12 or 1=1"));
  // The value is converted before the old parameter is removed. The check after it shows the
  // version parameter from the previous adding still in place.
  EXPECT_THROW(add(), EVariantConversion);
  EXPECT_TRUE(version());
  // A layer without versions, and no layer, leave no version parameter.
  for (const std::string& value : {none, std::string()}) {
    SCOPED_TRACE(value);
    // Each round first brings a version parameter back with a layer that has versions. Without
    // this step the second round would start from an empty collection and prove nothing about
    // removal.
    layerParam->SetValue(Variant(withCurrent));
    add();
    ASSERT_TRUE(version());
    layerParam->SetValue(Variant(value));
    add();
    EXPECT_TRUE(collection->Params().empty());
  }
  collection->Finalize();
  // The layer parameter was passed to the controller but never added to the collection, so the
  // collection's Finalize does not reach it.
  dynamic_cast<TBaseObject*>(layerParam.get())->Finalize();
}

// The states go into the pick list in the reverse of their workflow order. The expected text is
// put together from the workflow itself, since the codes are not known beforehand.
TEST_F(ConstraintParamsTest, TheStateParameterListsTheWorkflowsStatesLastFirst) {
  Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow("Демо.Согласование");
  ASSERT_TRUE(workflow);
  std::string expected;
  for (const char* name : {"Отклонён", "Утверждён", "На рассмотрении", "Черновик"}) {
    // The value -1 stands for "not found"; the assertion after the loop then names the state that
    // the demo workflow lacks.
    int code = -1;
    Ref<IList> states = workflow->GetStates();
    for (int i = 0; i < states->Size(); ++i)
      if (Ref<IState> state = Supports<IState>(states->Get(i)))
        if (state->GetName() == name) code = state->GetCode();
    ASSERT_NE(code, -1) << name;
    // The item is joined as comma text, so that "На рассмотрении", which contains a blank, gets
    // the same quoting as in the parameter's list. The inner parentheses are needed because name
    // is a plain character pointer: "=" has to be joined to a std::string first.
    expected +=
        (expected.empty() ? "" : ",") + Text::CommaTextJoin({name + ("=" + std::to_string(code))});
  }
  // The workflow given as an object or by its stored name.
  for (const Variant& scheme : {Variant(Ref<IInterface>(workflow)), Variant("Демо.Согласование")}) {
    Ref<TConstraintParams> collection = MakeRef<TConstraintParams>();
    // The kind to make is passed as "ИмяКомпонента", with its full prefix. The same call with an
    // undescribed kind follows below and must leave the collection at one parameter without
    // throwing.
    Perform(TCustomizeParamsStateController::RegisteredName,
            {{"СхемаСостояний", scheme},
             {"ПараметраОграничений", CollectionVar(collection)},
             {"ИмяКомпонента", Variant(std::string(kKindPrefix) + "Перечисление")}});
    std::vector<Ref<IParamDescription>> params = collection->Params();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]->GetValueList(), expected);
    // A kind that is not described adds nothing.
    Perform(TCustomizeParamsStateController::RegisteredName,
            {{"СхемаСостояний", scheme},
             {"ПараметраОграничений", CollectionVar(collection)},
             {"ИмяКомпонента", Variant("Нет.Такого.Вида")}});
    EXPECT_EQ(collection->Params().size(), 1u);
    collection->Finalize();
  }
  // The workflow is given but the collection is not, and there is nothing to add the parameter to,
  // so the required-entry error is expected.
  EXPECT_THROW(Perform(TCustomizeParamsStateController::RegisteredName,
                       {{"СхемаСостояний", Variant("Демо.Согласование")}}),
               EParamNotFoundException);
}

// ---- A filled panel over the demo budget --------------------------------------------------------

//! The demo collection over "Демо.Бюджет.Расходы": what the panel's result leaves of the layer,
//! the statements the layer ran, and the same selection written as plain SQL.
class ConstraintParamsFilterTest : public ConstraintParamsTest {
 protected:
  // Initialize is needed here because it makes the operator and check children; without it the
  // tests could not find the children they type into or tick.
  void SetUp() override {
    ConstraintParamsTest::SetUp();
    Demo = Collection("Демо.Параметры.Расходы");
    ASSERT_TRUE(Demo);
    Demo->Initialize(Variant::Null());
    // The callback captures this, so the query manager must not keep it beyond the fixture;
    // TearDown takes it out again before anything else.
    Manager->GetQueryManager()->SetStatementLog(
        [this](const std::string& sql) { Statements.push_back(sql); });
  }
  void TearDown() override {
    Manager->GetQueryManager()->SetStatementLog(nullptr);
    if (Demo) Demo->Finalize();
  }

  // The answer is empty when no parameter has the name, so the tests assert on it before typing
  // anything.
  Ref<IParamDescription> Named(const std::string& name) {
    for (const Ref<IParamDescription>& param : Demo->Params())
      if (param->GetName() == name) return param;
    return nullptr;
  }

  //! The IDs the layer holds when it opens with the collection's result; the selects it ran go
  //! to Selects.
  std::vector<int> Filtered() {
    // The whole collection is asked for its result, just as when a filled panel is applied, so
    // parameters left empty by a test also take part and must add no restriction.
    Ref<IParamValues> params = Perform(TGetResultCPController::RegisteredName,
                                       {{"ПараметрыОграничений", CollectionVar(Demo)}});
    Ref<IVariables> vars = Supports<IVariables>(params->Get_Value("Результат").AsInterface());
    Ref<TLayer> layer = Ref<TLayer>(
        dynamic_cast<TLayer*>(Manager->CreateLayer(Variant("Демо.Бюджет.Расходы")).get()));
    // Creating the layer may run statements as well. Clearing after it and before Open leaves in
    // the log just what opening with the filter causes.
    Statements.clear();
    layer->Open(Ref<IInterface>(vars), false);
    Selects.clear();
    // Only statements that begin with the mark of this layer's alias are kept. Others logged while
    // it opens would otherwise upset the counts and text searches in Selects.
    for (const std::string& sql : Statements)
      if (sql.starts_with("/*Демо.Бюджет.Расходы*/")) Selects.push_back(sql);
    std::vector<int> ids;
    Ref<TStaticSet> data = layer->GetData();
    for (data->First(); !data->Eof(); data->Next())
      ids.push_back(data->FieldByName("ID")->AsInteger());
    // Sorted to match Oracle, which orders by ID; the tests compare which lines were selected, not
    // the order the layer gives them.
    std::sort(ids.begin(), ids.end());
    layer->Finalize();
    return ids;
  }

  //! The IDs of the demo lines that `where` selects (plain SQL over the stored columns).
  std::vector<int> Oracle(const std::string& where, TSqlParams params) {
    // The parameters are taken by value, so adding @L here does not change the caller's set. The
    // condition goes into the statement in parentheses, so that an "or" inside it cannot reach
    // past the restriction to the layer.
    params.SetParam("L", Variant(LayerOf("Демо.Бюджет.Расходы")));
    Ref<TStaticSet> set = Database->OpenQuery(
        "select ID from LayerData where LayerRef = @L and (" + where + ") order by ID", params);
    std::vector<int> ids;
    for (set->First(); !set->Eof(); set->Next()) ids.push_back(set->FieldByName("ID")->AsInteger());
    return ids;
  }

  //! Whether the selects the layer ran hold `text`.
  bool SelectsHold(const std::string& text) const {
    for (const std::string& sql : Selects)
      if (sql.find(text) != std::string::npos) return true;
    return false;
  }

  // Filtered takes its result from whatever collection Demo refers to. The test of states makes
  // use of that by putting its own collection here for a while.
  Ref<TConstraintParams> Demo;
  // Statements collects everything logged since it was last cleared; Selects holds the layer's own
  // selects from the latest call of Filtered, so SelectsHold speaks about that call alone.
  std::vector<std::string> Statements, Selects;
};

// Every typed text is checked twice: the lines found must equal those of a plain select, and the
// statement must hold a placeholder in place of the text. A quote or "%" in the text is searched
// for as an ordinary character, since both sides compare with "containing".
TEST_F(ConstraintParamsFilterTest, TypedNamesReachTheSelectOnlyAsBoundParameters) {
  Ref<IParamDescription> name = Named("$Layer.Наименование");
  ASSERT_TRUE(name);
  struct {
    const char* Typed;
    const char* Where;  // the oracle's selection of the same lines
  } cases[] = {
      {"Субсидии", "STRFIELD00 containing @V"},
      {"дорог", "STRFIELD00 containing @V"},
      {"x' or '1'='1", "STRFIELD00 containing @V"},
      {"%", "STRFIELD00 containing @V"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    Type(name, c.Typed);
    EXPECT_EQ(Dump(name->GetResult()), std::string("$Layer.Наименование = ") + c.Typed +
                                           "; $Layer.Наименование.Ограничение = containing");
    TSqlParams params;
    params.SetParam("V", Variant(c.Typed));
    // The operator was not chosen by the test: "containing" is the default that Initialize gave to
    // the operator child of a string.
    EXPECT_EQ(Filtered(), Oracle(c.Where, params));
    ASSERT_EQ(Selects.size(), 1u);
    EXPECT_FALSE(SelectsHold(c.Typed));
    EXPECT_TRUE(SelectsHold("containing ?")) << Selects[0];
  }
  // This guards the comparisons above. If the demo lines changed and nothing matched, both sides
  // would be empty and equal, and the test would pass without checking a thing.
  EXPECT_EQ(Oracle("STRFIELD00 containing 'Субсидии'", {}).size(), 2u) << "the demo lines changed";
  // Starting with, and a comma list of whole names.
  Type(Child(name, "$Layer.Наименование.Ограничение"), "Начинается с");
  Type(name, "Ремонт");
  TSqlParams none;
  EXPECT_EQ(Filtered(), Oracle("STRFIELD00 starting 'Ремонт'", none));
  EXPECT_TRUE(SelectsHold("starting with ?"));
  // Quoted names separated by a comma are read as a list of whole names, so the operator
  // "Начинается с" picked above no longer applies and the filter turns into "in".
  Type(name, "\"Субсидии библиотекам\",\"Закупка оргтехники\"");
  EXPECT_EQ(Filtered(),
            Oracle("STRFIELD00 in ('Субсидии библиотекам', 'Закупка оргтехники')", none));
  EXPECT_FALSE(SelectsHold("Закупка"));
  Type(name, "");
  // An empty name restricts nothing, although its operator child still has a value: all demo lines
  // come back. Clearing it here also keeps it out of the filter on the sum that follows.
  EXPECT_EQ(Filtered(), Oracle("1 = 1", none));
  // A number with the operator the user picked.
  Ref<IParamDescription> sum = Named("$Layer.Сумма2025");
  ASSERT_TRUE(sum);
  Type(Child(sum, "$Layer.Сумма2025.Ограничение"), "Больше");
  Type(sum, "50000");
  EXPECT_EQ(Filtered(), Oracle("FLOATFIELD00 > 50000", none));
  EXPECT_TRUE(SelectsHold("> ?"));
  Type(sum, "");
}

// The parameter is given the ID of the book's record, and the line stores that ID in INTFIELD00.
// Filtering by it must find the same lines as a plain comparison of the column.
TEST_F(ConstraintParamsFilterTest, TheCodeOfTheReferenceBookFiltersTheLinesOfThatCode) {
  Ref<IParamDescription> code = Named("$Layer.КБК");
  ASSERT_TRUE(code);
  EXPECT_TRUE(code->GetIsHandbook());
  // Each code of the book, as its edit button would give it (the record's ID).
  Ref<TStaticSet> book = Database->OpenQuery(
      "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef "
      "where l.Alias = 'Демо.Справочник.КБК'");
  // With an empty book the loop would not run and the test would pass without a single check, so
  // this is asserted first.
  ASSERT_FALSE(book->IsEmpty());
  for (book->First(); !book->Eof(); book->Next()) {
    const std::string id = book->FieldByName("ID")->AsString();
    SCOPED_TRACE(id);
    Type(code, id);
    TSqlParams params;
    params.SetParam("K", Variant(book->FieldByName("ID")->AsInteger()));
    EXPECT_EQ(Filtered(), Oracle("INTFIELD00 = @K", params));
    EXPECT_FALSE(SelectsHold(id));
  }
}

// The two ways to arrive at an "in" filter are covered: ticking check children and typing a comma
// list. In both, each item has to become a placeholder of its own or at least stay out of the
// statement's text.
TEST_F(ConstraintParamsFilterTest, TickedKindsAndLongListsAreBoundInItems) {
  Ref<IParamDescription> kinds = Named("$Layer.Вид");
  ASSERT_TRUE(kinds);
  std::vector<Ref<IParamDescription>> items;
  for (int i = 0; i < kinds->GetChildList()->Size(); ++i)
    items.push_back(Supports<IParamDescription>(kinds->GetChildList()->Get(i)));
  // Initialize made one check child for each item of the pick list, "Текущие=1" and
  // "Капитальные=2", in this order. So items[0] stands for the code 1 and items[1] for 2.
  ASSERT_EQ(items.size(), 2u);
  TSqlParams none;
  items[0]->SetCheckState(1);
  // A single ticked child gives a list of one item, and nothing else on the panel is filled, so
  // the lines depend on this tick alone.
  EXPECT_EQ(Filtered(), Oracle("INTFIELD01 in (1)", none));
  items[1]->SetCheckState(1);
  EXPECT_EQ(Dump(kinds->GetResult()), "$Layer.Вид = 1,2; $Layer.Вид.Ограничение = in");
  EXPECT_EQ(Filtered(), Oracle("INTFIELD01 in (1, 2)", none));
  EXPECT_TRUE(SelectsHold("in (?, ?)"));
  // Both ticks are taken off, so that the long list below is the one restriction left; otherwise
  // the plain select would have to repeat the kinds too.
  items[0]->SetCheckState(0);
  items[1]->SetCheckState(0);

  // 300 names typed as one list: one IN, all of it bound (no name in the statement).
  std::vector<std::string> names = {"Ремонт дорог местного значения"};
  // One existing name and 299 made-up ones make 300. The made-up names match no line, so the
  // result has to equal a search for the one real name, while the statement still has to deal with
  // the full list.
  for (int i = 0; i < 299; ++i) names.push_back("Нет такой строки " + std::to_string(i));
  Type(Named("$Layer.Наименование"), Text::CommaTextJoin(names));
  EXPECT_EQ(Filtered(), Oracle("STRFIELD00 = 'Ремонт дорог местного значения'", none));
  // Without a logged select the two checks below would pass on an empty list, so the presence of
  // one is asserted.
  ASSERT_FALSE(Selects.empty());
  EXPECT_FALSE(SelectsHold("Нет такой строки"));
  EXPECT_FALSE(SelectsHold("Ремонт"));
}

// The pick list of this collection is filled from the workflow when it is created and initialized,
// so the check rows follow the stored states without being named in the collection's own
// description.
TEST_F(ConstraintParamsFilterTest, TheDemoStateCollectionFiltersTheLinesByTheTickedStates) {
  Ref<TConstraintParams> states = Collection("Демо.Параметры.Состояния");
  ASSERT_TRUE(states);
  states->Initialize(Variant::Null());
  std::vector<Ref<IParamDescription>> params = states->Params();
  ASSERT_EQ(params.size(), 1u);
  Ref<IParamDescription> param = params[0];
  EXPECT_EQ(param->GetName(), "КодыСостояний");
  EXPECT_EQ(param->GetCaption(), "Состояние документа");
  // One check row per state of the demo workflow, the last state first.
  std::vector<std::string> captions;
  for (int i = 0; i < param->GetChildList()->Size(); ++i)
    captions.push_back(Supports<IParamDescription>(param->GetChildList()->Get(i))->GetCaption());
  EXPECT_EQ(captions,
            (std::vector<std::string>{"Отклонён", "Утверждён", "На рассмотрении", "Черновик"}));
  Ref<IParamDescription> draft = Child(param, "КодыСостояний.Черновик");
  Ref<IParamDescription> approved = Child(param, "КодыСостояний.Утверждён");
  ASSERT_TRUE(draft && approved);
  draft->SetCheckState(1);
  approved->SetCheckState(1);
  // The approved state comes first although the draft was ticked first: the result follows the
  // order of the children, which is last state first, and not the order of ticking.
  EXPECT_EQ(Dump(states->GetResult()), "КодыСостояний = " + VarToStr(approved->GetValue()) + "," +
                                           VarToStr(draft->GetValue()));
  // The layer opened with it holds the lines in those states, as a plain select finds them.
  Ref<TConstraintParams> demo = Demo;
  // Filtered works on Demo, so the state collection is put in its place for one call. The original
  // is kept in demo and put back below, so that TearDown finalizes the collection made in SetUp;
  // states is finalized here.
  Demo = states;
  TSqlParams codes;
  codes.SetParam("A", approved->GetValue());
  codes.SetParam("D", draft->GetValue());
  const std::vector<int> expected = Oracle("DocStateRef in (@A, @D)", codes);
  // Two empty lists would also be equal, so the plain select has to find something before the
  // comparison means anything.
  EXPECT_FALSE(expected.empty()) << "the demo lines start as drafts";
  EXPECT_EQ(Filtered(), expected);
  EXPECT_FALSE(Selects.empty());
  Demo = demo;
  states->Finalize();
}

}  // namespace
