// Locks and lock schemas stored in system layers of a test database, made by the factories the
// start-up registers, with the handler connections that decide whether a lock fired.
#include <gtest/gtest.h>

#include <set>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockControllers.h"
#include "workflow/LockCtrls.h"
#include "workflow/LockMetaRec.h"
#include "workflow/LockRule.h"
#include "workflow/LockSchemaFactory.h"

namespace {

using namespace Ulocks;

Variant S(const std::string& text) {
  return Variant(text);
}

// This name ties two halves together: DeclareLocks stores it in a controller row, and SetUp
// registers a live instance under the same name. The handler connection of the first lock holds
// only the row's id, so with differing names that lock would have no registered instance to ask.
constexpr const char* kFiredController = "Тест.Блокировки.Сработала";

// Keeps the id of the one row the tests look up by key. The other rows are reached by their stored
// names, so their ids stay local to DeclareLocks.
struct TLockData {
  int BrokenRow = 0;
};

// The component, controller and lock layers with two locks and four schemas, declared once.
const TLockData& DeclareLocks(TMetadataBuilder& b) {
  // Static, because callers receive a reference and the fixture keeps a pointer to it for the
  // length of each test.
  static TLockData data;
  // SetUp calls this function before every test, but the layers and rows are to be added once per
  // process. Later calls return the same ids, so the tests share these rows and must leave them
  // unchanged.
  static bool declared = false;
  if (declared) return data;
  declared = true;
  // Adds a system layer whose alias doubles as its name, with three common fields ahead of the
  // given ones. "ИД" reads the same ID column as "ID", and it is the name FindByKey uses later. In
  // each FieldSpec the second argument is the column name, and AddRow addresses values by that
  // column, not by the field's own name.
  auto layer = [&](const char* alias, std::vector<TFieldSpec> fields) {
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(id, FieldSpec("ИД", "ID", 1, 2));
    for (const TFieldSpec& f : fields) b.AddField(id, f);
    return id;
  };
  const int controllers =
      layer("Платформа.Контроллеры.ОписаниеКонтроллеров",
            {FieldSpec("Наименование", "STRFIELD00", 3, 2), FieldSpec("Вид", "INTFIELD00", 1, 2),
             FieldSpec("Отладка", "INTFIELD01", 1, 2)});
  // A connection joins an owner (ИДЗаголовка), an event name and a controller id. Its row below
  // uses a lock's id as the owner.
  const int connections = layer(
      "Платформа.Компоненты.ОписаниеПодключенийОбработчиков",
      {FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2), FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
       FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2),
       FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2), FieldSpec("Тип", "INTFIELD02", 1, 2)});
  // This layer gets no rows here. It is declared because the reload at the end names it along with
  // the others.
  layer(
      "Платформа.Компоненты.ОписаниеПередачиПараметров",
      {FieldSpec("ИДПодключения", "INTFIELD00", 1, 2), FieldSpec("ИДПараметра", "INTFIELD01", 1, 2),
       FieldSpec("ИмяИсточника", "STRFIELD00", 3, 2),
       FieldSpec("СтрокаИсточника", "STRFIELD01", 3, 2),
       FieldSpec("Направление", "INTFIELD02", 1, 2),
       FieldSpec("ИмяКонвертера", "STRFIELD02", 3, 2)});
  const int locks = layer(
      kLocksAlias,
      {FieldSpec("СсылкаНаСлой", "INTFIELD00", 1, 2),
       FieldSpec("НаименованиеБлокировки", "STRFIELD00", 3, 2),
       FieldSpec("Примечание", "STRFIELD01", 3, 2), FieldSpec("Порядок", "INTFIELD01", 1, 2),
       FieldSpec("ИДВладельца", "INTFIELD02", 1, 2), FieldSpec("АлиасСлоя", "STRFIELD02", 3, 2)});
  const int fields = layer(kLockFieldsAlias, {FieldSpec("ИДБлокировки", "INTFIELD00", 1, 2),
                                              FieldSpec("ПолеСлоя", "STRFIELD00", 3, 2),
                                              FieldSpec("ДействиеБлокировки", "INTFIELD01", 1, 2)});
  const int operations =
      layer(kLockOperationsAlias, {FieldSpec("ИДБлокировки", "INTFIELD00", 1, 2),
                                   FieldSpec("ДействиеСлоя", "INTFIELD01", 1, 2),
                                   FieldSpec("ДействиеБлокировки", "INTFIELD02", 1, 2),
                                   FieldSpec("ПутьКСлою", "STRFIELD00", 3, 2)});
  const int schemas = layer(kLockSchemasAlias, {FieldSpec("ИмяСхемы", "STRFIELD00", 3, 2)});
  // The link between locks and schemas: one row per membership, holding the lock's id and the
  // schema's id. The same lock can therefore belong to several schemas, as the first lock does
  // below.
  const int inSchema = layer(kLocksInSchemaAlias, {FieldSpec("ИДБлокировки", "INTFIELD00", 1, 2),
                                                   FieldSpec("ИДЗаголовка", "INTFIELD01", 1, 2)});

  const int fired = b.AddRow(controllers, {{"STRFIELD00", S(kFiredController)},
                                           {"INTFIELD00", Variant(0)},
                                           {"INTFIELD01", Variant(0)}});
  // Returns the id of the new row, which the entries, the connection and the schema memberships
  // use as their foreign key. The owner and layer reference columns are left unset.
  auto lock = [&](const char* name, int order, const char* alias) {
    return b.AddRow(locks, {{"STRFIELD00", S(name)},
                            {"INTFIELD01", Variant(order)},
                            {"STRFIELD02", S(alias)},
                            {"STRFIELD01", S("примечание")}});
  };
  // The orders 7, 3 and 1 are what the schema test relies on. The second lock gets neither entries
  // nor a connection, so it shows how a lock without handlers answers. The third has an empty
  // name, which makes the schema containing it impossible to build.
  const int period = lock("Тест.Блокировка.Период", 7, "Тест.Документ");
  const int second = lock("Тест.Блокировка.Вторая", 3, "");
  const int nameless = lock("", 1, "");
  b.AddRow(fields, {{"INTFIELD00", Variant(period)},
                    {"STRFIELD00", S("Сумма")},
                    {"INTFIELD01", Variant(kForbid)}});
  // A field of a detail is named with its path, here the field "Код" under "Деталь". The lock test
  // finds this entry by "деталь.код", in another letter case.
  b.AddRow(fields, {{"INTFIELD00", Variant(period)},
                    {"STRFIELD00", S("Деталь.Код")},
                    {"INTFIELD01", Variant(kAllow)}});
  b.AddRow(operations, {{"INTFIELD00", Variant(period)},
                        {"INTFIELD01", Variant(kModifyFields)},
                        {"INTFIELD02", Variant(kAllow)},
                        {"STRFIELD00", S("Деталь*")}});
  // The owner is the first lock and the controller is the row added above, so this lock alone has
  // something to answer its fired event.
  b.AddRow(connections, {{"STRFIELD00", S("")},
                         {"INTFIELD00", Variant(period)},
                         {"STRFIELD01", S(kLockFiredEvent)},
                         {"INTFIELD01", Variant(fired)},
                         {"INTFIELD02", Variant(0)}});
  // Adds the schema row first, because each membership row needs its id. Member ids are stored as
  // given without a check, which lets the calls below link a lock that does not exist.
  auto schema = [&](const char* name, std::vector<int> members) {
    const int id = b.AddRow(schemas, {{"STRFIELD00", S(name)}});
    for (int member : members)
      b.AddRow(inSchema, {{"INTFIELD00", Variant(member)}, {"INTFIELD01", Variant(id)}});
    return id;
  };
  // The members are listed against their order on purpose: the lock of order 3 comes before the
  // lock of order 7. The schema test expects 7 first, so a result that merely followed the rows
  // would fail.
  schema("Тест.Схема", {second, period});
  // The first member is valid and the second id, 999999, belongs to no lock row. Building this
  // schema has to fail on the missing lock record.
  schema("Тест.Схема.Сломанная", {period, 999999});
  schema("Тест.Схема.Безымянная", {nameless});
  // The opposite break: the lock exists, but the schema id 999998 does not. No schema lists this
  // row, so a test has to fetch it directly by its id.
  data.BrokenRow =
      b.AddRow(inSchema, {{"INTFIELD00", Variant(period)}, {"INTFIELD01", Variant(999998)}});

  // The lock aspect: a bind of the layer, its schema, its path and the main layer.
  const int bindTypes =
      layer(Uobjectbinds::kBindTypesAlias, {FieldSpec("Имя", "STRFIELD00", 3, 2)});
  const int binds =
      layer(Uobjectbinds::kBindsAlias,
            {FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("ИДВидаСвязи", "INTFIELD00", 1, 2)});
  const int objectNames =
      layer(Uobjectbinds::kObjectNamesAlias,
            {FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("ИДВидаСвязи", "INTFIELD00", 1, 2)});
  layer(Uobjectbinds::kChildPathsAlias,
        {FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2), FieldSpec("ИмяОбъекта", "STRFIELD00", 3, 2),
         FieldSpec("ПутьКОбъекту", "STRFIELD01", 3, 2)});
  layer(Uobjectbinds::kChildBindsAlias, {FieldSpec("ИДГлавнойСвязи", "INTFIELD00", 1, 2),
                                         FieldSpec("ИДПодчиненнойСвязи", "INTFIELD01", 1, 2),
                                         FieldSpec("Приоритет", "INTFIELD02", 1, 2)});
  const int aspectType = b.AddRow(bindTypes, {{"STRFIELD00", S("Тест.АспектБлокировок")}});
  // These four names are the slots of the aspect. The detail test reads "Объект", "Модель" and
  // "Путь" back through Get_Obj, so a slot missing here would leave that test without its object.
  for (const char* object : {"Объект", "Модель", "Путь", "ГлавныйСлой"})
    b.AddRow(objectNames, {{"STRFIELD00", S(object)}, {"INTFIELD00", Variant(aspectType)}});
  b.AddRow(binds, {{"STRFIELD00", S(kLockAspectName)}, {"INTFIELD00", Variant(aspectType)}});

  // Comes after the last AddRow so that the reloaded lists take in the complete set. The call
  // names all thirteen layers declared above; a layer added to this function needs an entry here
  // too.
  Uentitymanager::ReloadSystemLayers(
      {Uobjectbinds::kBindTypesAlias, Uobjectbinds::kBindsAlias, Uobjectbinds::kObjectNamesAlias,
       Uobjectbinds::kChildPathsAlias, Uobjectbinds::kChildBindsAlias,
       "Платформа.Контроллеры.ОписаниеКонтроллеров",
       "Платформа.Компоненты.ОписаниеПодключенийОбработчиков",
       "Платформа.Компоненты.ОписаниеПередачиПараметров", kLocksAlias, kLockFieldsAlias,
       kLockOperationsAlias, kLockSchemasAlias, kLocksInSchemaAlias});
  return data;
}

// Gives each test the stored rows, a registered answer for the fired event and the two factories
// as found in the root object factory. The tests thus exercise the start-up registration as well
// as the factories themselves.
class LockFactoriesTest : public TLayersManagerFixture {
 protected:
  // The base SetUp has to run first, because Builder is inherited and DeclareLocks needs it. A
  // fatal failure in the final assertion keeps the test body from running, so the tests can use
  // Locks and Schemas without checking them for null.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Data = &DeclareLocks(*Builder);
    // The controller says yes and leaves the parameter that forbids caching unset. That is why the
    // lock test expects the no-cache flag to come back false.
    Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
        kFiredController,
        Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(
            [](const Ref<IParamValues>& p) { p->Set_Value("Результат", Variant(true)); }))));
    auto root = Uglobalvars::ObjectFactory();
    Locks = root->GetChild(kLockFactoryName);
    Schemas = root->GetChild(kLockSchemaFactoryName);
    ASSERT_TRUE(Locks && Schemas) << "the start-up registers both factories";
  }

  // Checks the exact text and also the method name carried by the exception, which shows at what
  // depth the failure arose. An exception of another type is not caught here and fails the test
  // through GoogleTest.
  static void ExpectError(const std::function<void()>& call, const std::string& message,
                          const std::string& method) {
    try {
      call();
      ADD_FAILURE() << "no error: " << message;
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.Method(), method);
    }
  }

  const TLockData* Data = nullptr;
  Ref<IObjectFactory> Locks;
  Ref<IObjectFactory> Schemas;
};

// The casts check the concrete classes, not just that something was registered under the names. A
// generic list for one of these aliases would still be an entity list, but it would fail here.
TEST_F(LockFactoriesTest, TheStartUpRegistersTheListsAndFactories) {
  auto root = Uglobalvars::ObjectFactory();
  EXPECT_EQ(root->GetChildCaption(kLockSchemaFactoryName), "Блокировки");
  EXPECT_EQ(root->GetChildCaption(kLockFactoryName), "ОписанияБлокировок");
  EXPECT_TRUE(dynamic_cast<TLockSchemaFactory*>(Schemas.get()));
  EXPECT_TRUE(dynamic_cast<TLockFactory*>(Locks.get()));
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  EXPECT_TRUE(dynamic_cast<TLockMetaRecList*>(entities->GetEntityList(kLocksAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TLockFieldMetaRecList*>(entities->GetEntityList(kLockFieldsAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TLockLayerMetaRecList*>(entities->GetEntityList(kLockOperationsAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TLockSchemaMetaRecList*>(entities->GetEntityList(kLockSchemasAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TLockInSchemaMetaRecList*>(entities->GetEntityList(kLocksInSchemaAlias).get()));
}

// Asks for the lock in lower case and gets back the spelling that was stored, so the lookup
// ignores letter case while the lock keeps its name. The entries are then compared with the rows
// written by DeclareLocks.
TEST_F(LockFactoriesTest, ALockIsBuiltFromItsDescription) {
  Ref<ILockInfo> lock;
  ASSERT_TRUE(Locks->CreateObjectGetItf<ILockInfo>("тест.блокировка.период", lock));
  EXPECT_EQ(lock->GetName(), "Тест.Блокировка.Период");
  EXPECT_EQ(lock->GetOrder(), 7);
  EXPECT_EQ(lock->GetLayerAlias(), "Тест.Документ");
  ASSERT_EQ(lock->GetFieldInfoCount(), 2);
  EXPECT_EQ(lock->GetFieldInfo(0)->GetFieldName(), "Сумма");
  EXPECT_EQ(lock->FindFieldInfo("деталь.код")->GetLockAction(), kAllow);
  ASSERT_EQ(lock->GetActionInfoCount(), 1);
  EXPECT_EQ(lock->GetActionInfo(0)->GetLayerAction(), kModifyFields);
  EXPECT_EQ(lock->GetActionInfo(0)->GetPath(), "Деталь*");
  // Its handler connection decides that it fired.
  EXPECT_TRUE(dynamic_cast<TLockCtrls*>(lock->GetController().get()));
  // Starts as true so that the check after the call proves the flag was reset rather than left
  // alone. Null layers are enough, because the registered controller does not look at them.
  bool noCache = true;
  EXPECT_TRUE(IsLockTriggered(nullptr, nullptr, lock->GetController(), noCache));
  EXPECT_FALSE(noCache);
  // Without handler connections a lock never fires.
  Ref<ILockInfo> second;
  ASSERT_TRUE(Locks->CreateObjectGetItf<ILockInfo>("Тест.Блокировка.Вторая", second));
  EXPECT_FALSE(IsLockTriggered(nullptr, nullptr, second->GetController(), noCache));
  // Every request builds a new lock.
  Ref<ILockInfo> again;
  ASSERT_TRUE(Locks->CreateObjectGetItf<ILockInfo>("Тест.Блокировка.Период", again));
  EXPECT_NE(again, lock);
}

// Covers three ways to a stored schema: its own factory, the root factory that routes the name,
// and the list of supported names.
TEST_F(LockFactoriesTest, ASchemaHoldsItsLocksByOrder) {
  Ref<ILockSchema> schema;
  ASSERT_TRUE(Schemas->CreateObjectGetItf<ILockSchema>("Тест.Схема", schema));
  ASSERT_EQ(schema->GetCount(), 2);
  EXPECT_EQ(schema->GetLock(0)->GetName(), "Тест.Блокировка.Период");
  EXPECT_EQ(schema->GetLock(1)->GetName(), "Тест.Блокировка.Вторая");
  // The registry finds stored names through the factories.
  Ref<ILockSchema> routed;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>("Тест.Схема", routed));
  EXPECT_NE(routed, schema) << "a new schema per request";
  Ref<ILockInfo> lock;
  EXPECT_TRUE(
      Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockInfo>("Тест.Блокировка.Вторая", lock));
  // For an unknown name this call returns false, whereas GetChild on the schema factory raises an
  // error, as the next test shows.
  EXPECT_FALSE(
      Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>("Тест.Схема.Нет", routed));
  // The broken schema is listed although it cannot be built: listing the names does not depend on
  // its locks being found.
  Ref<ISet> names = Supports<IDynamicObjectFactory>(Schemas)->GetSupportedClassNames();
  EXPECT_TRUE(names->Contains(Ref<IInterface>(MakeRef<TStringValue>("Тест.Схема.Сломанная"))));
}

// The method names tell the cases apart. An unknown name fails in GetChild itself, while a stored
// schema with bad members fails deeper, in GetLock for the id without a row and in InitLocks for
// the lock with an empty name.
TEST_F(LockFactoriesTest, MissingDescriptionsAreNamed) {
  Ref<IDynamicObjectFactory> schemas = Supports<IDynamicObjectFactory>(Schemas);
  Ref<IDynamicObjectFactory> locks = Supports<IDynamicObjectFactory>(Locks);
  ExpectError([&] { schemas->GetChild("Нет.Схемы"); },
              "Схема блокировок под названием Нет.Схемы отсутствует", "GetChild");
  ExpectError([&] { locks->GetChild("Нет.Блокировки"); },
              "Блокировка под названием Нет.Блокировки отсутствует", "GetChild");
  ExpectError([&] { schemas->GetChild("Тест.Схема.Сломанная"); },
              "Не удалось найти запись блокировки", "GetLock");
  // The message ends with a space because the name that follows it is the empty name of the third
  // lock.
  ExpectError([&] { schemas->GetChild("Тест.Схема.Безымянная"); },
              "Не удалось создать блокировку под именем ", "InitLocks");
  Ref<ILockInSchemaMetaRec> orphan;
  ASSERT_TRUE(Uentitymanager::SystemEntityManager()
                  ->GetEntityList(kLocksInSchemaAlias)
                  ->FindByKey("ИД", Variant(Data->BrokenRow), orphan));
  // The two ids of a membership row are resolved separately: the lock is found even though the
  // schema of the same row is missing.
  EXPECT_EQ(orphan->GetLock()->Get_Name(), "Тест.Блокировка.Период");
  ExpectError([&] { orphan->GetSchema(); }, "Не удалось найти запись схемы блокировок",
              "GetSchema");
}

// Links two layers through a field of the master, then runs the controller for a created detail
// twice with different incoming paths. Each run should leave its own aspect in the cache, holding
// the detail, the schema and the path to the detail.
TEST_F(LockFactoriesTest, ANewDetailGetsItsOwnLockAspect) {
  std::vector<TTestField> fields = StandardTestFields();
  fields.push_back({"Строки", 14, 2, "", ""});
  Ref<TLayer> master = TLayer::Create(MakeTestDescription("Тест.Аспект.Заголовок", fields), 0, 1);
  Ref<TLayer> detail = TLayer::Create(MakeTestDescription("Тест.Аспект.Строки", fields), 0, 1);
  Ref<ILayerFieldsDescription> masterFields = master->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(masterFields->Find("Строки"));
  // SetRawClsName takes no field name, so it relies on the Find above having moved to "Строки".
  // Edit and Post enclose the change because the field descriptions are themselves records of a
  // data set.
  masterFields->Data()->Edit();
  masterFields->SetRawClsName(detail->GetDescription()->Alias());
  masterFields->Data()->Post();

  Ref<ILockSchema> schema(MakeRef<TEntityBasedLockSchema>());
  Ref<IObjectCache> cache(MakeRef<TObjectCache>());
  // Creates the controller by its registered name on each call, so nothing can carry over from one
  // run to the next except through the cache. The parameter names are the contract with that
  // controller.
  auto attach = [&](const std::string& incoming) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(master)))},
                              {"Детализация", Variant(Ref<IInterface>(Ref<ILayer>(detail)))},
                              {"Модель", Variant(Ref<IInterface>(schema))},
                              {"Кэш", Variant(Ref<IInterface>(cache))},
                              {"ГлавныйСлой", Variant(Ref<IInterface>(Ref<ILayer>(master)))},
                              {"Путь", Variant(incoming)}});
    Ucontrollersitf::CreateController(TOnCreateDetailController::RegisteredName)->Perform(params);
  };
  attach("");
  attach("Верх");
  ASSERT_EQ(cache->GetOwnedCount(), 2) << "the cache keeps every aspect alive";
  std::set<std::string> keys;
  Ref<IParamValues> values = cache->GetValues();
  // A set drops duplicates, so two distinct keys prove that the second aspect did not take the
  // place of the first.
  for (int i = 0; i < values->Count(); ++i) keys.insert(values->Get_Name(i));
  ASSERT_EQ(keys.size(), 2u) << "two details never share a key";
  for (const std::string& key : keys) EXPECT_EQ(key.rfind("DetailBind", 0), 0u) << key;

  // The newest aspect: the detail under the path through the master's detail field.
  Ref<IObjectsBind> bind = Supports<IObjectsBind>(cache->GetOwnedObject(0));
  ASSERT_TRUE(bind);
  EXPECT_TRUE(bind->IsConnected());
  EXPECT_EQ(Supports<ILayer>(bind->Get_Obj("Объект")), Ref<ILayer>(detail));
  EXPECT_EQ(Supports<ILockSchema>(bind->Get_Obj("Модель")), schema);
  EXPECT_EQ(Supports<IStringValue>(bind->Get_Obj("Путь"))->GetValue(), "Верх.Строки");
  // Index 0 holds the newest aspect, so the first call is found at index 1. With an empty incoming
  // path the result is just "Строки", without a leading dot; with "Верх" it was "Верх.Строки".
  Ref<IObjectsBind> first = Supports<IObjectsBind>(cache->GetOwnedObject(1));
  EXPECT_EQ(Supports<IStringValue>(first->Get_Obj("Путь"))->GetValue(), "Строки");
}

TEST_F(LockFactoriesTest, TheNaturalKeyLockFollowsDetailsThroughThePrototypes) {
  static int counter = 0;
  // The counter makes the aliases differ if the test runs again in the same process, where the
  // layers of the earlier run may still be declared.
  const std::string suffix = "." + std::to_string(++counter);
  const std::string mainAlias = "Тест.НК.Заголовок" + suffix;
  const std::string detailAlias = "Тест.НК.Строки" + suffix;
  // Each layer: ID, Name, Ключ (natural key when `key`), Строки (a detail of `detailOf`), Пусто
  // (a detail field that names no layer).
  auto declare = [&](const std::string& alias, const char* key, const std::string& detailOf) {
    const int id = Builder->AddLayer(alias, alias, "LayerData", 1000000, false, false);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    TFieldSpec name = FieldSpec("Name", "STRFIELD00", 3, 2);
    TFieldSpec code = FieldSpec("Ключ", "STRFIELD01", 3, 2);
    (Text::SameText(key, "Name") ? name : code).NaturalKey = 1;
    Builder->AddField(id, name);
    Builder->AddField(id, code);
    TFieldSpec detail = FieldSpec("Строки", "INTFIELD00", 14, 2);
    detail.ClsName = detailOf;
    Builder->AddField(id, detail);
    Builder->AddField(id, FieldSpec("Пусто", "INTFIELD01", 14, 2));
  };
  declare(mainAlias, "Name", detailAlias);
  // The detail layer names itself as its own detail, so following details without a stop would go
  // on forever. The expected list ends at the first level.
  declare(detailAlias, "Ключ", detailAlias);  // its own detail
  Ref<ILayer> main = GetLayersManager()->GetPrototype(Variant(mainAlias));
  ASSERT_TRUE(main);
  // "Name" is the key of the main layer and "Строки.Ключ" that of its detail, with the detail
  // field as prefix. The detail's own "Name" is not marked as a key there, and "Пусто" contributes
  // nothing.
  EXPECT_EQ(NaturalKeyFieldNames(main->GetDescription()),
            (std::vector<std::string>{"Name", "Строки.Ключ"}));
}

}  // namespace
