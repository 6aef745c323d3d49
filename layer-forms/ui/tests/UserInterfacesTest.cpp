// User interfaces declared in metadata, over the demo metadata of the test database and rows the
// cases add, through the running system (its start-up registers the descriptions, the factories
// and the controllers) on the real widgets, offscreen: the descriptions and their related lists,
// building and placing by name with a cache, the events, the changes question, the modal form,
// the objects the structure window is given, finalization and a build that fails half-way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ObjectCache.h"
#include "layer-forms/UserInterfaceDefs.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-forms/ui/UserInterfaceForms.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/MasterDetailKeys.h"
#include "platform/ui/StdControls.h"
#include "views/LayoutInterfaces.h"

// The demo metadata is written into the program's one database by the global environment of
// the declared views' cases, before any case starts the layers manager.
namespace Uuserinterfacestest {

using namespace Ucontroltest;
using namespace Uuserinterfacedefs;

// Its view is "Демо.Представление.Расходы", and a start fills its "Модель" with four rows; the
// cases below count on both.
constexpr const char* kDemoInterface = "Демо.Интерфейс.Расходы";

Variant S(const std::string& text) {
  return Variant(text);
}

// A controller has no return value: what it makes is written into the same params, and the cases
// read it from there after the call.
void Perform(const char* name, const Ref<IParamValues>& params) {
  Ucontrollersitf::CreateController(name)->Perform(params);
}

//! Counts its runs (and writes "Результат" when told to).
class TCounter : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCounter, TBaseObject)
  explicit TCounter(std::vector<std::string>* log = nullptr, std::string name = {})
      : log_(log), name_(std::move(name)) {}
  // The run is counted and logged before the answer is written. With Result unset, "Результат"
  // isn't touched, which lets a case tell a handler that answers false from one that gives no
  // answer.
  void Perform(const Ref<IParamValues>& params) override {
    ++Runs;
    if (log_) log_->push_back(name_);
    if (Result) params->Set_Value("Результат", Variant(*Result));
  }
  int Runs = 0;
  std::optional<bool> Result;

 private:
  // Not owned and may be null; a log that is given must outlive the counter.
  std::vector<std::string>* log_;
  std::string name_;
};

//! An object whose "ЕстьИзменения" answers a value and counts the questions.
class TChanges : public TBaseObject {
 public:
  QUILLON_CLASS(TChanges, TBaseObject)
  explicit TChanges(Variant value) : value_(std::move(value)) {}
  // Only a question for "ЕстьИзменения" raises Asked. Other names give an empty Variant uncounted,
  // so the number stays exact whatever else is read from the object.
  Variant Get_PropValue(const std::string& name) override {
    if (name != "ЕстьИзменения") return Variant();
    ++Asked;
    return value_;
  }
  int Asked = 0;

 private:
  Variant value_;
};

//! A view with the element "Кнопка_Сохранение" answering "ЕстьИзменения".
class TSaveButtonView : public TBaseObject, public virtual IView {
 public:
  QUILLON_CLASS(TSaveButtonView, TBaseObject)
  explicit TSaveButtonView(Ref<TChanges> button) : elements_(MakeRef<TObjectCache>()) {
    elements_->Put("Кнопка_Сохранение", Variant(Ref<IInterface>(Ref<IObject>(button))), false);
  }
  // "Элемент" gives the whole cache of elements, in which the button is then looked up by its
  // name; every other property is empty.
  Variant Get_PropValue(const std::string& name) override {
    return name == "Элемент" ? Variant(Ref<IInterface>(elements_)) : Variant();
  }
  std::string GetName() override { return "Вид"; }
  void SetName(const std::string&) override {}
  void Refresh() override {}

 private:
  Ref<IObjectCache> elements_;
};

// The rows the cases need are written once for the whole run and shared by all cases, so a case
// that changes stored data must put it back and reload the layers it touched. The helpers find
// descriptions, create interfaces by name and supply a host panel and a scripted modal host.
class UserInterfacesTest : public LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    // A static local is initialized once, so AddRows runs in the first case's set-up and not
    // again; a second run would store every description twice. The base set-up has to come first,
    // since AddRows works with the fixture's Database, Builder and Manager.
    static const bool added = (AddRows(), true);
    (void)added;
  }

  //! The descriptions the cases add: an interface without a view, two of one name (the first
  //! over the demo view with the object "Грид" and its handler), one whose start pipeline fails
  //! after a handler was hung on an object it was given, and a remote workplace.
  void AddRows() {
    const int view = RowId(Uviewdefs::kViewsAlias, "STRFIELD00", "Демо.Представление.Расходы");
    const int pipeline = RowId(Ucontrollerdefs::kControllersAlias, "STRFIELD00", "Демо.Конвейер");
    Row(kInterfacesAlias, {{"STRFIELD00", S("Тест.БезПредставления")}});
    const int twin =
        Row(kInterfacesAlias, {{"STRFIELD00", S("Тест.Двойник")}, {"INTFIELD00", view}});
    // The second twin has no view, so an interface that comes with a view shows that the first row
    // was taken.
    Row(kInterfacesAlias, {{"STRFIELD00", S("Тест.Двойник")}});
    const int grid = Row(Ucomponentsetup::kCompositionAlias, {{"INTFIELD00", twin},
                                                              {"STRFIELD00", S("Грид")},
                                                              {"STRFIELD01", S("Контейнер")},
                                                              {"STRFIELD02", S("Представление")}});
    // The owner in INTFIELD00 is the composition row, which hangs the handler on the object
    // "Грид". A connection whose owner is the interface's own row, as in
    // AClearedListOfHandlersIsReadAnew, belongs to the interface instead.
    Row(Ucontrollerdefs::kConnectionsAlias, {{"STRFIELD01", S("")},
                                             {"INTFIELD00", grid},
                                             {"STRFIELD02", S("Событие")},
                                             {"INTFIELD01", pipeline}});
    // The failing one: the given object "Внешний" gets a handler, then a step opens a layer it
    // does not pass.
    const int failing =
        Row(kInterfacesAlias, {{"STRFIELD00", S("Тест.Сбой")}, {"INTFIELD00", view}});
    // The object is looked for in the container under "Внешний", the name under which the failing
    // case passes it in its params.
    const int outer = Row(Ucomponentsetup::kCompositionAlias, {{"INTFIELD00", failing},
                                                               {"STRFIELD00", S("Внешний")},
                                                               {"STRFIELD01", S("Контейнер")},
                                                               {"STRFIELD02", S("Внешний")}});
    Row(Ucontrollerdefs::kConnectionsAlias, {{"STRFIELD01", S("")},
                                             {"INTFIELD00", outer},
                                             {"STRFIELD02", S("Событие")},
                                             {"INTFIELD01", pipeline}});
    const int missing =
        RowId(Ucontrollerdefs::kControllersAlias, "STRFIELD00", "Платформа.Слои.ОткрытьДанные");
    // No step parameter is stored for this step, so the layer it needs is never passed and the run
    // ends with an error that names "Слой".
    Row(Ucontrollerdefs::kPipelineStepsAlias, {{"INTFIELD00", failing},
                                               {"INTFIELD01", missing},
                                               {"STRFIELD00", S("Сбой")},
                                               {"INTFIELD02", 1}});
    // An interface over the demo view whose model is read in several batches: its start binds
    // the model to the grid "Грид", then opens it.
    AddLongInterface(view);
    // Remote workplaces: a layer of their own.
    const int places = Builder->AddLayer(kWorkplacesAlias, "Рабочие места", "LayerData");
    Builder->AddField(places, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(places, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(places, FieldSpec("ИмяРабочегоМестаУРМ", "STRFIELD00", 3, 1));
    Builder->AddRow(places, {{"STRFIELD00", S("Тест.Место")}});
    // The update goes straight to the table, past the manager, so it has to come before
    // RefreshCache below.
    Database->ExecQuery("update Layers set LayerType = 99000000 where ID = " +
                        std::to_string(places));
    // The inserts went to the database, while lists read earlier are kept until they are cleared.
    // The manager's cache is renewed first, then the system layers are reloaded so that the
    // factories and descriptions see the new rows.
    Manager->RefreshCache();
    Uentitymanager::ReloadSystemLayers(
        {kInterfacesAlias, Ucomponentsetup::kCompositionAlias, Ucontrollerdefs::kConnectionsAlias,
         Ucontrollerdefs::kControllersAlias, Ucontrollerdefs::kPipelineStepsAlias,
         Ucontrollerdefs::kStepParamsAlias});
  }

  //! The first parameter `name` of the first stored controller `controller`.
  int ParamId(const std::string& controller, const std::string& name) {
    TSqlParams p;
    p.SetParam("Layer", LayerId(Ucontrollerdefs::kParamsAlias));
    p.SetParam("Controller", RowId(Ucontrollerdefs::kControllersAlias, "STRFIELD00", controller));
    p.SetParam("Name", name);
    // An aggregate without grouping gives one row even when nothing matches, so there is a row to
    // read in either case; with no match its ID is null. The smallest ID stands for the first
    // stored parameter of that name.
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select min(ID) as ID from LayerData where LayerRef = @Layer and INTFIELD00 = @Controller "
        "and STRFIELD00 = @Name",
        p);
    rows->First();
    return rows->FieldByName("ID")->AsInteger();
  }

  // Makes a layer with two data fields, fills it with kLongRows rows, and declares an interface
  // over the given view with that layer as "Модель" and a start of two steps. It has to run before
  // the caches are renewed at the end of AddRows.
  void AddLongInterface(int view) {
    const int layer = Builder->AddLayer(kLong, "Длинный", "LayerData");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(layer, FieldSpec("Код", "INTFIELD00", 1, 1));
    Builder->AddField(layer, FieldSpec("Наименование", "STRFIELD00", 3, 2));
    TSqlParams p;
    p.SetParam("Layer", layer);
    p.SetParam("Count", kLongRows);
    // The rows are made by one statement: the recursion starts at 1 and adds 1 while i is below
    // @Count, so 450 gives the codes 1 to 450 and the names "Строка 1" to "Строка 450". Firebird
    // stops a recursion at 1024 levels, which bounds how far kLongRows can be raised this way.
    Database->ExecQuery(
        "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) "
        "with recursive n (i) as (select 1 from rdb$database union all "
        "select i + 1 from n where i < @Count) "
        "select gen_id(G_Shared, 1), @Layer, i, 'Строка ' || i from n",
        p);
    const int ui = Row(kInterfacesAlias, {{"STRFIELD00", S(kLongInterface)}, {"INTFIELD00", view}});
    // The model isn't given from outside: it is asked of the factory by the alias of the layer
    // made above, so the path must carry the same text as kLong.
    Row(Ucomponentsetup::kCompositionAlias, {{"INTFIELD00", ui},
                                             {"STRFIELD00", S("Модель")},
                                             {"STRFIELD01", S("Фабрика")},
                                             {"STRFIELD02", S("Объект[" + kLong + "]")},
                                             {"INTFIELD01", 10},
                                             {"INTFIELD02", 1}});
    // Stores one pipeline step and then a row for each parameter passed to it. Step parameters
    // refer to the controller's parameter by ID, so the name is resolved through ParamId; the
    // value is a path read from the container.
    auto step = [&](const char* controller, const char* ident, int priority,
                    const std::vector<std::pair<const char*, const char*>>& passed) {
      const int id =
          Row(Ucontrollerdefs::kPipelineStepsAlias,
              {{"INTFIELD00", ui},
               {"INTFIELD01", RowId(Ucontrollerdefs::kControllersAlias, "STRFIELD00", controller)},
               {"STRFIELD00", S(ident)},
               {"INTFIELD02", priority}});
      for (const auto& [param, path] : passed)
        Row(Ucontrollerdefs::kStepParamsAlias, {{"INTFIELD00", id},
                                                {"INTFIELD01", ParamId(controller, param)},
                                                {"STRFIELD00", S("Контейнер")},
                                                {"STRFIELD01", S(path)},
                                                {"INTFIELD02", 0}});
    };
    // The binding has the higher number, 20 against 10, and runs before the opening. The order
    // matters: the window case expects the grid to show the first batch while the rest is still
    // being read, so the grid must be bound by then.
    step("Платформа.Слои.Грид.СвязатьСлойСГридом", "Связывание", 20,
         {{"Грид", "Представление.Элемент[Грид]"}, {"Слой", "Модель"}});
    step("Платформа.Слои.ОткрытьДанные", "Открытие", 10, {{"Слой", "Модель"}});
  }

  static inline const std::string kLong = "Тест.Длинный";
  static constexpr const char* kLongInterface = "Тест.ИнтерфейсДлинный";
  // Must be greater than TQueryManager::kProgressRows. The read then takes more than one batch,
  // and stopping it after the first leaves a set that is really partial.
  static constexpr int kLongRows = 450;

  // Looks the record up on every call, so a call after a reload gives the reloaded description and
  // not one taken earlier. Null when no row has the name.
  static Ref<IUserInterfaceDef> Def(const std::string& name) {
    Ref<IEntity> record = Uentitymanager::SystemEntityManager()
                              ->GetEntityList(kInterfacesAlias)
                              ->FindByKey("Наименование", Variant(name));
    return record ? Supports<IUserInterfaceDef>(Ref<IInterface>(record)) : nullptr;
  }

  // A failure is recorded with the interface's name and the call still returns, so a case asserts
  // the result before using it.
  static Ref<IUserInterface> Create(const std::string& name,
                                    const Ref<IParamValues>& params = nullptr) {
    Ref<IUserInterface> ui;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(name, ui, params))
        << name;
    return ui;
  }

  //! A panel view as a host: a layout container without a manager.
  static Ref<IView> Host() {
    Ref<IView> host;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>("TPanel", host));
    return host;
  }

  static void Finalize(const Ref<IInterface>& object) {
    if (Ref<IObject> o = Supports<IObject>(object)) o->Finalize();
  }

  // Whatever the host reports becomes a test failure. With nothing expected, such a host therefore
  // proves that no dialog was opened.
  static Ref<TScriptedModalHost> Scripted() {
    return MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  }
};

// ---- Descriptions ------------------------------------------------------------------------------

TEST_F(UserInterfacesTest, TheViewOfADescriptionIsNoneForANullOptionalLinkAndRaisesWhenRequired) {
  Ref<IUserInterfaceDef> def = Def("Тест.БезПредставления");
  ASSERT_TRUE(def);
  EXPECT_FALSE(def->Get_View());
  ASSERT_TRUE(Def(kDemoInterface));
  EXPECT_EQ(Def(kDemoInterface)->Get_View()->Get_Name(), "Демо.Представление.Расходы");
  // Changes the Required flag of the view link in the stored field description. The manager's
  // cache is renewed before the layer is reloaded, so that the reloaded records are built from the
  // changed field.
  auto required = [&](int value) {
    Database->ExecQuery("update LayerFields set Required = " + std::to_string(value) +
                        " where RecordIndex = " + std::to_string(LayerId(kInterfacesAlias)) +
                        " and FieldName = 'ИДПредставления'");
    Manager->RefreshCache();
    Uentitymanager::ReloadSystemLayers({kInterfacesAlias});
  };
  required(1);
  try {
    // The description is looked up again because def was taken before the reload.
    Def("Тест.БезПредставления")->Get_View();
    ADD_FAILURE() << "no EUnresolvRef";
  } catch (const EUnresolvRef& e) {
    EXPECT_EQ(e.Method(), "Get_View");
  }
  // Put back, since the later cases read the same database and expect the link to be optional.
  required(0);
  // Neither setter is supported.
  EXPECT_THROW(def->Set_View(nullptr), ENotImplemented);
  EXPECT_THROW(def->Get_ConnectionPoints(), ENotImplemented);
}

TEST_F(UserInterfacesTest, TheFirstOfTwoSameNamedDescriptionsWinsAndObjectNamesIgnoreCase) {
  // Creation: the first has a view, the second none.
  Ref<IUserInterface> ui = Create("Тест.Двойник");
  ASSERT_TRUE(ui);
  // Only the first of the twins has a view, so its presence tells which row was used.
  EXPECT_TRUE(ui->GetView());
  Finalize(ui);
  // Handler lookup: the first's object, written "Грид", found in capitals.
  struct Case {
    const char* object;
    int handlers;  // -1: none found
  };
  // "Нет" expects -1, that is, no list at all, which the check keeps apart from an empty list with
  // size 0.
  for (const Case& c : {Case{"ГРИД", 1}, Case{"грид", 1}, Case{"Нет", -1}}) {
    SCOPED_TRACE(c.object);
    Ref<IList> found = FindObjectHandlerConnections("Тест.Двойник", c.object);
    EXPECT_EQ(found ? found->Size() : -1, c.handlers);
  }
  try {
    FindObjectHandlerConnections("Тест.НетТакого", "Грид");
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Описание интерфейса с именем \"Тест.НетТакого\" не найдено");
  }
  // The controller connects the described handlers to a live object.
  auto object = MakeRef<TEventedObject>();
  // The object is an evented object made here and not the grid of a created interface: the
  // controller needs just the two names to find the handlers and hang them on whatever object it
  // is given.
  Ref<IParamValues> params =
      TParamValues::Create({{"Объект", Variant(Ref<IInterface>(Ref<IEventedObject>(object)))},
                            {"ИмяИнтерфейса", S("Тест.Двойник")},
                            {"ИмяОбъекта", S("грид")}});
  Perform(TConnectControllersToObjFromItfDef::RegisteredName, params);
  EXPECT_TRUE(object->HasHandlers("Событие"));
  Ref<IList> made = params->Get_AsItf<IList>("Подключения");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Size(), 1);
  // The connections are handed to the caller in "Подключения", and disconnecting that list is what
  // takes the handler off the object again.
  Ucontrollerconnections::DisconnectControllers(made, false, "");
  EXPECT_FALSE(object->HasHandlers("Событие"));
}

// One and the same component description is asked three times: with N handlers stored it answers
// N, still N after a row is added, and N + 1 once the connections layer is reloaded.
TEST_F(UserInterfacesTest, AClearedListOfHandlersIsReadAnew) {
  Ref<IComponentDef> def = Def(kDemoInterface)->Get_ComponentDef();
  const int before = def->ControllerConnections()->Size();
  const int owner = RowId(kInterfacesAlias, "STRFIELD00", kDemoInterface);
  const int id = Row(Ucontrollerdefs::kConnectionsAlias,
                     {{"INTFIELD00", owner}, {"STRFIELD02", S("ДоУстановки")}});
  EXPECT_EQ(def->ControllerConnections()->Size(), before) << "kept until its list is cleared";
  Uentitymanager::ReloadSystemLayers({Ucontrollerdefs::kConnectionsAlias});
  EXPECT_EQ(def->ControllerConnections()->Size(), before + 1);
  // Deletes the added row and reloads, so that the demo interface has its own handlers again in
  // the cases that follow.
  Database->ExecQuery("delete from LayerData where ID = " + std::to_string(id));
  Uentitymanager::ReloadSystemLayers({Ucontrollerdefs::kConnectionsAlias});
}

TEST_F(UserInterfacesTest, BothFactoriesListEveryRowsName) {
  struct Case {
    const char* factory;
    std::vector<std::string> names;
  };
  for (const Case& c :
       {Case{kInterfacesFactoryName, {kDemoInterface, "Тест.Двойник", "Тест.БезПредставления"}},
        Case{kWorkplacesFactoryName, {"Тест.Место"}}}) {
    SCOPED_TRACE(c.factory);
    Ref<IDynamicObjectFactory> factory =
        Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->FindChild(c.factory));
    ASSERT_TRUE(factory);
    std::set<std::string> names;
    // The set may hold names the case doesn't list, so each expected name is looked for and the
    // whole set isn't compared.
    Ref<ISet> set = factory->GetSupportedClassNames();
    for (Ref<IIterator> it = set->Iterator(); it->HasNext();)
      if (Ref<IStringValue> name = Supports<IStringValue>(it->Next()))
        names.insert(name->GetValue());
    for (const std::string& name : c.names) EXPECT_TRUE(names.count(name)) << name;
  }
  // A workplace is its record, whatever was asked for.
  Ref<IInterface> place;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()
                  ->FindChild(kWorkplacesFactoryName)
                  ->CreateObjectGetItf("Тест.Место", TInterfaceQuery::Of<IUserInterface>(), place));
  EXPECT_TRUE(Supports<IEntity>(place));
}

// ---- Interfaces --------------------------------------------------------------------------------

TEST_F(UserInterfacesTest, CreatingAndPlacingTwiceWithOneCacheCreatesOnce) {
  Ref<IView> host = Host();
  auto cache = MakeRef<TObjectCache>();
  Ref<IUserInterface> first;
  // The first pass finds the cache empty, creates the interface and keeps it there; the second
  // pass gets the same object back and places it on the same host again. Fresh params are used
  // each time, so "Интерфейс" can't be left over from the first pass.
  for (int i = 0; i < 2; ++i) {
    Ref<IParamValues> params = TParamValues::Create({{"ИмяИнтерфейса", S(kDemoInterface)},
                                                     {"Подложка", Variant(Ref<IInterface>(host))},
                                                     {"Кэш", Variant(Ref<IInterface>(cache))}});
    Perform(TCreateAndInstallInterface::RegisteredName, params);
    Ref<IUserInterface> ui = params->Get_AsItf<IUserInterface>("Интерфейс");
    ASSERT_TRUE(ui);
    if (!first) first = ui;
    EXPECT_EQ(ui, first);
  }
  EXPECT_EQ(cache->GetOwnedCount(), 1);
  // The start pipeline gave the view's grid the budget lines of the model.
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(first);
  Ref<ILayer> model = Supports<ILayer>(first->GetProperty("Модель").AsInterface());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetData()->RecordCount(), 4);
  // The view is on the host.
  QWidget* hostControl = Supports<IViewControl>(host)->GetControl();
  EXPECT_EQ(Supports<IViewControl>(first->GetView())->GetControl()->parentWidget(), hostControl);
  // The cache owns the interface, as the count of 1 shows, so it is released by clearing the cache
  // and not by a Finalize of its own.
  cache->Clear();
}

TEST_F(UserInterfacesTest, ACacheEntryThatIsNoInterfaceRaisesTheCacheMessage) {
  Ref<IView> host = Host();
  // A number and a text stand under the interface's name. Neither is replaced by a newly created
  // interface: an entry that is there but unusable is an error.
  for (const Variant& value : {Variant(5), S("текст")}) {
    auto cache = MakeRef<TObjectCache>();
    cache->Put(kDemoInterface, value, false);
    try {
      Perform(TCreateAndInstallInterface::RegisteredName,
              TParamValues::Create({{"ИмяИнтерфейса", S(kDemoInterface)},
                                    {"Подложка", Variant(Ref<IInterface>(host))},
                                    {"Кэш", Variant(Ref<IInterface>(cache))}}));
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(),
                   "Не могу получить интерфейс с именем \"Демо.Интерфейс.Расходы\" из кэша");
    }
  }
  // Without a cache the unknown name reaches the factories, and the message speaks of registration
  // and not of the cache.
  try {
    Perform(TCreateAndInstallInterface::RegisteredName,
            TParamValues::Create({{"ИмяИнтерфейса", S("Нет.Такого")},
                                  {"Подложка", Variant(Ref<IInterface>(host))}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Интерфейс с именем \"Нет.Такого\" не зарегистрирован");
  }
}

TEST_F(UserInterfacesTest, PlacingAndRemovingFireTheirEventsInOrder) {
  Ref<IUserInterface> ui = Create(kDemoInterface);
  ASSERT_TRUE(ui);
  std::vector<std::string> log;
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(ui);
  // The handlers are connected in exactly the reverse of the expected order, so the log can match
  // only if the events are fired in the right order and not if handlers merely run as they were
  // connected.
  for (const char* event : {"ПослеУдаления", "ДоУдаления", "ПослеУстановки", "ДоУстановки"})
    points->ConnectController(event, Ref<IController>(MakeRef<TCounter>(&log, event)));
  Ref<IView> host = Host();
  ui->Install(Ref<IInterface>(host), "");
  ui->Uninstall(Ref<IInterface>(host));
  EXPECT_EQ(log, (std::vector<std::string>{"ДоУстановки", "ПослеУстановки", "ДоУдаления",
                                           "ПослеУдаления"}));
  Finalize(ui);
}

// The sources are asked in a fixed order, and the counters show where the asking stops. A save
// button with changes settles it. Without changes it leads on to the model, and the event isn't
// fired. Sub-interfaces give the final answer, even when it is false.
TEST_F(UserInterfacesTest, HasChangesAsksTheSaveButtonTheSubInterfacesTheEventAndTheModel) {
  struct Case {
    const char* name;
    Variant button;               // Null: no save button
    std::vector<Variant> subs;    // the sub-interfaces' models; empty: no sub-interface cache
    std::optional<bool> handler;  // what a handler of the event writes
    Variant model;                // Null: no model
    bool expected;
    int modelAsked, handlerRuns;
  };
  // In "вложенные без изменений" the handler and the model would both answer true, yet the result
  // is false with neither of them asked. In "обработчик, затем модель" the handler writes false,
  // so the model is asked once and its true is the result.
  const std::vector<Case> cases = {
      {"кнопка сохранения", Variant(true), {Variant(false)}, true, Variant(false), true, 0, 0},
      {"кнопка без изменений, модель", Variant(false), {}, std::nullopt, Variant(true), true, 1, 0},
      {"второй вложенный",
       Variant::Null(),
       {Variant(false), Variant(true), Variant(true)},
       std::nullopt,
       Variant(true),
       true,
       0,
       0},
      {"вложенные без изменений",
       Variant::Null(),
       {Variant(false)},
       true,
       Variant(true),
       false,
       0,
       0},
      {"обработчик, затем модель", Variant::Null(), {}, false, Variant(true), true, 1, 1},
      {"обработчик без модели", Variant::Null(), {}, true, Variant::Null(), true, 0, 1},
      {"ничего", Variant::Null(), {}, std::nullopt, Variant::Null(), false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IView> view;
    if (!c.button.IsNull()) view = MakeRef<TSaveButtonView>(MakeRef<TChanges>(c.button));
    auto ui = MakeRef<TStdUserInterface>(view, nullptr, false);
    // Made in every case but handed to the interface only when the row has a model, so Asked can
    // be checked without a null test and stays 0 when there is none.
    Ref<TChanges> model = MakeRef<TChanges>(c.model);
    if (!c.model.IsNull()) ui->SetProperty("Модель", Variant(Ref<IInterface>(Ref<IObject>(model))));
    std::vector<Ref<TStdUserInterface>> subs;
    std::vector<Ref<TChanges>> subModels;
    if (!c.subs.empty()) {
      auto inner = MakeRef<TObjectCache>();
      for (size_t i = 0; i < c.subs.size(); ++i) {
        subs.push_back(MakeRef<TStdUserInterface>(nullptr, nullptr, false));
        subModels.push_back(MakeRef<TChanges>(c.subs[i]));
        subs.back()->SetProperty("Модель",
                                 Variant(Ref<IInterface>(Ref<IObject>(subModels.back()))));
        inner->Put("Вложенный" + std::to_string(i),
                   Variant(Ref<IInterface>(Ref<IUserInterface>(subs.back()))), false);
      }
      // Sub-interfaces aren't held by the interface directly. They are reached from its "Связь"
      // through "Кэш" to "КэшИнтерфейсов", and three nested caches build that path here; a wrong
      // name on the way would look like no sub-interfaces at all.
      auto link = MakeRef<TObjectCache>();
      auto caches = MakeRef<TObjectCache>();
      caches->Put("КэшИнтерфейсов", Variant(Ref<IInterface>(inner)), false);
      link->Put("Кэш", Variant(Ref<IInterface>(caches)), false);
      ui->SetProperty("Связь", Variant(Ref<IInterface>(link)));
    }
    // Connected in every case, also where the row gives it no answer: Runs then tells whether the
    // event was fired, and with nullopt nothing is written.
    auto handler = MakeRef<TCounter>();
    handler->Result = c.handler;
    ui->ConnectController("ПолучитьНаличиеИзменений", Ref<IController>(handler));
    EXPECT_EQ(ui->GetProperty("ЕстьИзменения").AsBoolean(), c.expected);
    EXPECT_EQ(model->Asked, c.modelAsked);
    EXPECT_EQ(handler->Runs, c.handlerRuns);
    // The walk stops at the first sub-interface that has changes.
    if (c.subs.size() == 3) {
      EXPECT_EQ(subModels[2]->Asked, 0);
    }
    for (auto& sub : subs) sub->Finalize();
    ui->Finalize();
  }
}

TEST_F(UserInterfacesTest, AViewWithoutALayoutManagerIsShownAt100WithItsOwnSize) {
  Ref<IView> view = Host();
  // The size is set before the view is shown, because the window is expected to take it over: 230
  // by 140 here, placed at 100, 100.
  Supports<IViewControl>(view)->GetControl()->resize(230, 140);
  auto ui = MakeRef<TStdUserInterface>(view, nullptr, true);
  Ref<TScriptedModalHost> script = Scripted();
  QRect shown;
  QWidget* parent = nullptr;
  // The action runs while ShowModal is open, so the geometry and the parent are read from the live
  // window. Setting the modal result closes the form; the same mrOK then comes back from
  // ShowModal.
  script->ExpectFormAction("Проверка", [&](const Ref<IInterface>& form) {
    TForm* window = dynamic_cast<TFormModalAdapter&>(*form).Form();
    shown = window->geometry();
    parent = Supports<IViewControl>(view)->GetControl()->parentWidget();
    EXPECT_EQ(parent, window);
    window->SetModalResult(mrOK);
  });
  {
    TModalHostScope scope{Ref<IModalHost>(script)};
    EXPECT_EQ(ui->ShowModal("Проверка"), mrOK);
  }
  EXPECT_EQ(shown, QRect(100, 100, 230, 140));
  // Taken off the form afterwards.
  EXPECT_EQ(Supports<IViewControl>(view)->GetControl()->parentWidget(), nullptr);
  ui->Finalize();
}

TEST_F(UserInterfacesTest, TheControllersWithNothingToShowOrRemoveDoNothing) {
  // Nothing is expected: any form shown fails the case.
  Ref<TScriptedModalHost> script = Scripted();
  TModalHostScope scope{Ref<IModalHost>(script)};
  Ref<IView> host = Host();
  // Null stands for an interface that was never made: the removing controller must accept it as
  // well as the structure controller below.
  Perform(TUninstallInterface::RegisteredName,
          TParamValues::Create(
              {{"Подложка", Variant(Ref<IInterface>(host))}, {"Интерфейс", Variant::Null()}}));
  Perform(TShowComponentsListController::RegisteredName,
          TParamValues::Create({{"Интерфейс", Variant::Null()}}));
  EXPECT_TRUE(script->Shown().empty());
}

TEST_F(UserInterfacesTest, TheStructureFormIsGivenTheObjectsOfTheInterface) {
  // What the structure controller hands its window (designer/ui shows them): the view and the
  // model the cache owns, then the interface.
  Ref<IUserInterface> ui = Create(kDemoInterface);
  ASSERT_TRUE(ui);
  Ref<IList> objects = Supports<IUserInterfaceObjects>(ui)->GetObjects();
  ASSERT_EQ(objects->Size(), 3);
  // Both sides are asked for IObject and compared as that type, since pointers to different
  // interfaces of one object need not be equal.
  EXPECT_EQ(Supports<IObject>(objects->Get(2)).get(), Supports<IObject>(ui).get());
  Finalize(ui);
}

TEST_F(UserInterfacesTest, AFinalizedPlacedInterfaceLeavesNoControllerConnected) {
  Ref<IView> host = Host();
  Ref<IUserInterface> ui = Create(kDemoInterface);
  ASSERT_TRUE(ui);
  ui->Install(Ref<IInterface>(host), "");
  auto counter = MakeRef<TCounter>();
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(ui);
  points->ConnectController("ИзменениеСодержимого", Ref<IController>(counter));
  // The handler is shown to run once before the interface is finalized. Otherwise a count that
  // stays the same afterwards would prove nothing.
  ui->NotifyChanged();
  EXPECT_EQ(counter->Runs, 1);
  // The view and its control are taken now, because GetView gives nothing once the interface is
  // finalized.
  Ref<IObject> view = Supports<IObject>(ui->GetView());
  QWidget* control = Supports<IViewControl>(view)->GetControl();
  Finalize(ui);
  // The events went with it, though the control is still placed (and keeps its parent).
  points->FireEvent("ИзменениеСодержимого", MakeRef<TParamValues>());
  EXPECT_EQ(counter->Runs, 1);
  EXPECT_FALSE(ui->GetView());
  EXPECT_TRUE(dynamic_cast<TBaseObject&>(*view).Finalized());
  // Finalizing the interface doesn't take the control off the host; removing it from there is the
  // work of Uninstall.
  EXPECT_EQ(control->parentWidget(), Supports<IViewControl>(host)->GetControl());
}

TEST_F(UserInterfacesTest, AFailingStartPipelineLeavesNoControllerConnected) {
  // The object belongs to the case and outlives the failed build, so a handler left on it would
  // still be there to be called. The check at the end asks for exactly that.
  auto outer = MakeRef<TEventedObject>();
  Ref<IParamValues> given =
      TParamValues::Create({{"Внешний", Variant(Ref<IInterface>(Ref<IEventedObject>(outer)))}});
  Ref<IUserInterface> ui;
  try {
    // The factory is called directly, with ui as its result parameter, so that ui can be checked
    // after the exception: a build that fails must not hand out a half-made interface.
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>("Тест.Сбой", ui, given);
    ADD_FAILURE() << "built";
  } catch (const EParamNotFoundException& e) {
    // Only the name of the missing parameter is looked for, in its quotes, so the rest of the
    // message may change.
    EXPECT_NE(std::string(e.what()).find("\"Слой\""), std::string::npos) << e.what();
  }
  EXPECT_FALSE(ui);
  EXPECT_FALSE(outer->HasHandlers("Событие"));
}

// ---- Starting in a shown window ----------------------------------------------------------------

// A window that shows an interface as it starts: the view is in the window while the start
// pipeline runs, and the model's rows show in the grid bound to it batch by batch (the batch
// callback holds the reader); at the end every row is there and the view goes back to the
// parent it was built under. Escape stops the read with the first batch, marked partial.
TEST_F(UserInterfacesTest, AWindowShowsAnInterfaceAsItStartsAndItsGridFillsAsTheModelIsRead) {
  // Both passes do the same up to the first batch. The second then presses Escape, and the checks
  // at the end differ by that flag alone.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "to the end");
    TForm window;
    window.setWindowTitle("Длинный");
    window.resize(700, 400);
    window.show();
    // The visibility check and the key press below need a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<int> batches;
    std::vector<std::pair<int, bool>> told;
    int shownRows = -1;
    bool gridShown = false;
    std::string title;
    Ref<IUserInterface> ui;
    {
      // The scope has to be in place before Create, since the interface is started while it is
      // being built. It ends with the block, so the checks see the window after the start is over.
      Uuserinterfaces::TStartScope scope(Uuserinterfaceforms::FillingStart(
          &window, &window, [&](int rows, bool ended, bool) { told.emplace_back(rows, ended); },
          std::make_shared<bool>(false),
          [&](int rows) {
            batches.push_back(rows);
            // The first batch is the one of interest: the grid, the title and the key are handled
            // there, while later batches are just counted.
            if (batches.size() > 1) return;
            // The grid is searched among the window's children, so finding it with an open data
            // set shows at once that the view was put into the window and that the binding came
            // before the read.
            for (TCoolGrid* grid : window.findChildren<TCoolGrid*>())
              if (grid->DataSet() && grid->DataSet()->Active()) {
                shownRows = grid->model()->rowCount();
                gridShown = grid->isVisible();
              }
            title = window.windowTitle().toStdString();
            // Sent from inside the batch callback, while the read is going on, and delivered at
            // once. The read can therefore stop before a second batch is reported.
            if (escape) QTest::keyClick(&window, Qt::Key_Escape);
          }));
      ui = Create(kLongInterface);
    }
    ASSERT_TRUE(ui);
    const Variant model = ui->GetProperty("Модель");
    Ref<ILayer> layer = Supports<ILayer>(model.AsInterface());
    ASSERT_TRUE(layer);
    TStaticSet& data = *layer->GetData();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.front(), static_cast<int>(TQueryManager::kProgressRows));
    EXPECT_EQ(shownRows, batches.front()) << "the bound grid shows the rows read, before the end";
    EXPECT_TRUE(gridShown) << "the view is in the shown window while it starts";
    EXPECT_EQ(title, "Длинный — чтение…");
    // The note about reading was in the title during the first batch; by now the window has its
    // own title back.
    EXPECT_EQ(window.windowTitle().toStdString(), "Длинный");
    ASSERT_FALSE(told.empty());
    // The last report is marked as ended in both passes, also when Escape cut the read short, so a
    // receiver can't tell the two apart by this flag and has Partial for that.
    EXPECT_TRUE(told.back().second);
    EXPECT_EQ(data.Partial(), escape);
    // Stopped, the set keeps the rows of the first batch; read to the end, it has all 450. The
    // last report must name the same number.
    EXPECT_EQ(data.RecordCount(), escape ? batches.front() : kLongRows);
    EXPECT_EQ(told.back().first, data.RecordCount());
    if (escape) EXPECT_EQ(batches.size(), 1u) << "the read stops after the batch it was stopped in";
    // Built, the view is no longer in the window: the host places it as it places any interface.
    Ref<IViewControl> view = Supports<IViewControl>(ui->GetView());
    ASSERT_TRUE(view && view->GetControl());
    EXPECT_FALSE(window.isAncestorOf(view->GetControl()));
    Finalize(ui);
  }
}

// The runner of a scope starts the first interface built under it only: the interfaces built
// after it (and those its pipeline builds) start as they are; the scope's end gives back the one
// before it.
TEST_F(UserInterfacesTest, AStartScopeRunsTheFirstInterfaceBuiltUnderItOnly) {
  std::vector<std::string> started;
  // Makes a runner that notes its name and then calls start. The call can't be left out: a runner
  // is given the start to carry out, and without it the interface would be built but its model
  // never read.
  auto runner = [&started](const std::string& name) {
    return [&started, name](const Ref<IUserInterface>&, const std::function<void()>& start) {
      started.push_back(name);
      start();
    };
  };
  std::vector<Ref<IUserInterface>> made;
  {
    Uuserinterfaces::TStartScope outer(runner("внешний"));
    {
      Uuserinterfaces::TStartScope inner(runner("внутренний"));
      made.push_back(Create(kLongInterface));
      // The inner scope's runner was used up by the interface before. This one starts as it is and
      // doesn't fall through to the outer scope's runner either.
      made.push_back(Create(kLongInterface));
    }
    // With the inner scope gone the outer one is in force again, and its runner hasn't been used
    // yet.
    made.push_back(Create(kLongInterface));
  }
  made.push_back(Create(kLongInterface));
  // Four interfaces were built but only the first and the third met an unused runner; the fourth
  // was made after both scopes had ended.
  EXPECT_EQ(started, (std::vector<std::string>{"внутренний", "внешний"}));
  for (const Ref<IUserInterface>& ui : made) {
    Ref<ILayer> layer = Supports<ILayer>(ui->GetProperty("Модель").AsInterface());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetData()->RecordCount(), kLongRows) << "each read to the end";
    Finalize(ui);
  }
}

// ---- The modal layer form ----------------------------------------------------------------------

TEST_F(UserInterfacesTest, TheModalLayerFormShowsNoPropertiesUnlessAskedWithAnInterfaceShown) {
  // The property view opening with the setting on and an interface shown is the developer
  // windows' case (designer/ui); here every other case opens nothing.
  Ref<IUserInterface> ui = Create(kDemoInterface);
  ASSERT_TRUE(ui);
  struct Case {
    const char* setting;
    bool shown;
  };
  for (const Case& c : {Case{"", false}, Case{"", true}, Case{"0", false}, Case{"0", true},
                        Case{"1", false}}) {
    SCOPED_TRACE(std::string("InterfaceProperties=") + c.setting + (c.shown ? ", shown" : ""));
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before Refresh reads the settings again.
    std::ofstream(IniPath()) << "[Layers]\nSolverStack=0\nInterfaceProperties=" << c.setting
                             << "\n";
    Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
    std::unique_ptr<QWidget> made{
        Ucontrolclasses::CreateControl("TLayerModalForm", nullptr, nullptr)};
    auto* form = qobject_cast<TLayerModalForm*>(made.get());
    ASSERT_TRUE(form);
    if (c.shown) form->SetUserInterface(ui);
    // Nothing is expected of this host, so a property window opened by the event fails the case.
    Ref<TScriptedModalHost> script = Scripted();
    TModalHostScope scope{Ref<IModalHost>(script)};
    QEvent ask(Umasterdetail::PropertiesEventType);
    // sendEvent delivers at once, so whatever the form does about the request is done before the
    // next line checks it.
    QCoreApplication::sendEvent(form, &ask);
    EXPECT_TRUE(script->Shown().empty());
  }
  // The settings file outlives the case, so it is written again without the property setting and
  // read once more for the cases that follow.
  std::ofstream(IniPath()) << "[Layers]\nSolverStack=0\n";
  Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
  Finalize(ui);
}

TEST_F(UserInterfacesTest, TheModalLayerFormSwitchesTheDetailTabOfTheGridThatAsks) {
  using namespace Umasterdetail;
  std::unique_ptr<QWidget> form{
      Ucontrolclasses::CreateControl("TLayerModalForm", nullptr, nullptr)};
  // The object name is what marks a control's part here, so it is set on each one. The parent owns
  // the control, and deleting the form deletes the whole tree.
  auto named = [](const char* className, const char* name, QWidget* parent) {
    QWidget* w = Ucontrolclasses::CreateControl(className, nullptr, parent);
    w->setObjectName(name);
    return w;
  };
  auto* selector = static_cast<TTabControl*>(
      named("TTabControl", kDetailSelector, named("TPanel", kDetailsPanel, form.get())));
  Ucontrolclasses::SetControlProperty(selector, "Tabs",
                                      Variant::ArrayOf({"Первая", "Вторая", "Третья"}));
  // The grid lies several levels below the selector, inside a page and a table editor. It sends no
  // tab number, just itself and a step, and the form has to work out which selector is meant.
  QWidget* grid = named("TCoolGrid", kGrid,
                        named("TPanel", kTableEditor, named("TPanel", "stranica", selector)));
  struct Case {
    int from, step, to;
  };
  // The step is held within the three tabs and doesn't wrap round: 0 - 1 stays at 0, and 2 + 1
  // stays at 2.
  for (const Case& c : {Case{0, 1, 1}, Case{1, -1, 0}, Case{0, -1, 0}, Case{2, 1, 2}}) {
    SCOPED_TRACE(std::to_string(c.from) + " + " + std::to_string(c.step));
    selector->SetTabIndex(c.from);
    // postEvent takes over the event and deletes it after delivery, which is why it is made with
    // new. The next line delivers it straight away, since no event loop runs here.
    QCoreApplication::postEvent(form.get(), new TDetailTabEvent(grid, c.step));
    QCoreApplication::sendPostedEvents(form.get());
    EXPECT_EQ(selector->TabIndex(), c.to);
  }
}

}  // namespace Uuserinterfacestest

namespace Uuserinterfacestest {

TEST_F(UserInterfacesTest, TheFormViewIsAModalLayerFormThatTheModalControllerTellsItsInterface) {
  Ref<IView> view;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(
      "Платформа.Представления.Форма", view));
  // The control of this view is itself the form, so no window has to be made around it, unlike for
  // the plain panel in AViewWithoutALayoutManagerIsShownAt100WithItsOwnSize.
  auto* form = qobject_cast<TLayerModalForm*>(Supports<IViewControl>(view)->GetControl());
  ASSERT_TRUE(form);
  // The script recognizes the form by its title, so the text set here must be the one expected
  // below.
  Supports<IObjectPropsAccessor>(view)->SetValue("Заголовок", S("Форма интерфейса"));
  auto ui = MakeRef<TStdUserInterface>(view, nullptr, true);
  Ref<TScriptedModalHost> script = Scripted();
  Ref<IUserInterface> told;
  script->ExpectFormAction("Форма интерфейса", [&](const Ref<IInterface>& f) {
    // Read while the form is open, because it is during the showing that the form must know its
    // interface.
    told = form->UserInterface();
    dynamic_cast<TFormModalAdapter&>(*f).Form()->SetModalResult(mrOK);
  });
  Ref<IParamValues> params =
      TParamValues::Create({{"Форма", Variant(Ref<IInterface>(Ref<IUserInterface>(ui)))}});
  {
    TModalHostScope scope{Ref<IModalHost>(script)};
    Perform("Платформа.Интерфейсы.МодальнаяФорма.ПоказатьФормуМодально", params);
  }
  // The controller writes the result of the form into the params it was given, so the mrOK set in
  // the action arrives here.
  EXPECT_EQ(params->Get_AsInteger("МодальныйРезультат"), mrOK);
  EXPECT_TRUE(told == Ref<IUserInterface>(ui));
  ui->Finalize();
}

}  // namespace Uuserinterfacestest
