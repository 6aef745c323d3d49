// Locks and lock schemas stored in system layers of a test database, made by the factories the
// start-up registers, with the handler connections that decide whether a lock fired.
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockCtrls.h"
#include "workflow/LockMetaRec.h"
#include "workflow/LockRule.h"
#include "workflow/LockSchemaFactory.h"

namespace {

using namespace Ulocks;

Variant S(const std::string& text) {
  return Variant(text);
}

constexpr const char* kFiredController = "Тест.Блокировки.Сработала";

struct TLockData {
  int BrokenRow = 0;
};

// The component, controller and lock layers with two locks and four schemas, declared once.
const TLockData& DeclareLocks(TMetadataBuilder& b) {
  static TLockData data;
  static bool declared = false;
  if (declared) return data;
  declared = true;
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
  const int connections = layer(
      "Платформа.Компоненты.ОписаниеПодключенийОбработчиков",
      {FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2), FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
       FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2),
       FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2), FieldSpec("Тип", "INTFIELD02", 1, 2)});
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
  const int inSchema = layer(kLocksInSchemaAlias, {FieldSpec("ИДБлокировки", "INTFIELD00", 1, 2),
                                                   FieldSpec("ИДЗаголовка", "INTFIELD01", 1, 2)});

  const int fired = b.AddRow(controllers, {{"STRFIELD00", S(kFiredController)},
                                           {"INTFIELD00", Variant(0)},
                                           {"INTFIELD01", Variant(0)}});
  auto lock = [&](const char* name, int order, const char* alias) {
    return b.AddRow(locks, {{"STRFIELD00", S(name)},
                            {"INTFIELD01", Variant(order)},
                            {"STRFIELD02", S(alias)},
                            {"STRFIELD01", S("примечание")}});
  };
  const int period = lock("Тест.Блокировка.Период", 7, "Тест.Документ");
  const int second = lock("Тест.Блокировка.Вторая", 3, "");
  const int nameless = lock("", 1, "");
  b.AddRow(fields, {{"INTFIELD00", Variant(period)},
                    {"STRFIELD00", S("Сумма")},
                    {"INTFIELD01", Variant(kForbid)}});
  b.AddRow(fields, {{"INTFIELD00", Variant(period)},
                    {"STRFIELD00", S("Деталь.Код")},
                    {"INTFIELD01", Variant(kAllow)}});
  b.AddRow(operations, {{"INTFIELD00", Variant(period)},
                        {"INTFIELD01", Variant(kModifyFields)},
                        {"INTFIELD02", Variant(kAllow)},
                        {"STRFIELD00", S("Деталь*")}});
  b.AddRow(connections, {{"STRFIELD00", S("")},
                         {"INTFIELD00", Variant(period)},
                         {"STRFIELD01", S(kLockFiredEvent)},
                         {"INTFIELD01", Variant(fired)},
                         {"INTFIELD02", Variant(0)}});
  auto schema = [&](const char* name, std::vector<int> members) {
    const int id = b.AddRow(schemas, {{"STRFIELD00", S(name)}});
    for (int member : members)
      b.AddRow(inSchema, {{"INTFIELD00", Variant(member)}, {"INTFIELD01", Variant(id)}});
    return id;
  };
  schema("Тест.Схема", {second, period});
  schema("Тест.Схема.Сломанная", {period, 999999});
  schema("Тест.Схема.Безымянная", {nameless});
  data.BrokenRow =
      b.AddRow(inSchema, {{"INTFIELD00", Variant(period)}, {"INTFIELD01", Variant(999998)}});
  Uentitymanager::ReloadSystemLayers({"Платформа.Контроллеры.ОписаниеКонтроллеров",
                                      "Платформа.Компоненты.ОписаниеПодключенийОбработчиков",
                                      "Платформа.Компоненты.ОписаниеПередачиПараметров",
                                      kLocksAlias, kLockFieldsAlias, kLockOperationsAlias,
                                      kLockSchemasAlias, kLocksInSchemaAlias});
  return data;
}

class LockFactoriesTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Data = &DeclareLocks(*Builder);
    Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
        kFiredController,
        Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(
            [](const Ref<IParamValues>& p) { p->Set_Value("Результат", Variant(true)); }))));
    auto root = Uglobalvars::ObjectFactory();
    Locks = root->GetChild(kLockFactoryName);
    Schemas = root->GetChild(kLockSchemaFactoryName);
    ASSERT_TRUE(Locks && Schemas) << "the start-up registers both factories";
  }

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
  EXPECT_FALSE(
      Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>("Тест.Схема.Нет", routed));
  Ref<ISet> names = Supports<IDynamicObjectFactory>(Schemas)->GetSupportedClassNames();
  EXPECT_TRUE(names->Contains(Ref<IInterface>(MakeRef<TStringValue>("Тест.Схема.Сломанная"))));
}

TEST_F(LockFactoriesTest, MissingDescriptionsAreNamed) {
  Ref<IDynamicObjectFactory> schemas = Supports<IDynamicObjectFactory>(Schemas);
  Ref<IDynamicObjectFactory> locks = Supports<IDynamicObjectFactory>(Locks);
  ExpectError([&] { schemas->GetChild("Нет.Схемы"); },
              "Схема блокировок под названием Нет.Схемы отсутствует", "GetChild");
  ExpectError([&] { locks->GetChild("Нет.Блокировки"); },
              "Блокировка под названием Нет.Блокировки отсутствует", "GetChild");
  ExpectError([&] { schemas->GetChild("Тест.Схема.Сломанная"); },
              "Не удалось найти запись блокировки", "GetLock");
  ExpectError([&] { schemas->GetChild("Тест.Схема.Безымянная"); },
              "Не удалось создать блокировку под именем ", "InitLocks");
  Ref<ILockInSchemaMetaRec> orphan;
  ASSERT_TRUE(Uentitymanager::SystemEntityManager()
                  ->GetEntityList(kLocksInSchemaAlias)
                  ->FindByKey("ИД", Variant(Data->BrokenRow), orphan));
  EXPECT_EQ(orphan->GetLock()->Get_Name(), "Тест.Блокировка.Период");
  ExpectError([&] { orphan->GetSchema(); }, "Не удалось найти запись схемы блокировок",
              "GetSchema");
}

}  // namespace
