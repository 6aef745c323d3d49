#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/manager/LayersManagerServices.h"
#include "platform/sql/OracleLikeQueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

Ref<TQueryManager> Connection() {
  static Ref<TQueryManager> connection = SharedTestDatabase().Connect();
  return connection;
}

// --- Database kind ---

TEST(LayersManagerServices, DatabaseKindIsProbedOncePerDatabase) {
  Ref<TQueryManager> firebird = Connection();
  EXPECT_EQ(Ulayersmanager::GetDBType(*firebird), 0);

  auto oracle = MakeRef<TOracleLikeQueryManager>();
  oracle->Connect("oracle-like:first");
  EXPECT_EQ(Ulayersmanager::GetDBType(*oracle), 1);
  EXPECT_EQ(oracle->Statements().size(), 1u);  // the probe
  EXPECT_EQ(Ulayersmanager::GetDBType(*oracle), 1);
  EXPECT_EQ(oracle->Statements().size(), 1u);

  // After the Oracle-like answer the Firebird database keeps its own.
  EXPECT_EQ(Ulayersmanager::GetDBType(*firebird), 0);

  // Another connection to a database already probed is answered without a probe.
  Ref<TQueryManager> second = SharedTestDatabase().Connect();
  std::vector<std::string> sent;
  second->SetStatementLog([&](const std::string& sql) { sent.push_back(sql); });
  EXPECT_EQ(Ulayersmanager::GetDBType(*second), 0);
  EXPECT_TRUE(sent.empty());

  auto sameOracle = MakeRef<TOracleLikeQueryManager>();
  sameOracle->Connect("oracle-like:first");
  EXPECT_EQ(Ulayersmanager::GetDBType(*sameOracle), 1);
  EXPECT_TRUE(sameOracle->Statements().empty());

  auto otherOracle = MakeRef<TOracleLikeQueryManager>();
  otherOracle->Connect("oracle-like:second");
  EXPECT_EQ(Ulayersmanager::GetDBType(*otherOracle), 1);
  EXPECT_EQ(otherOracle->Statements().size(), 1u);
}

// --- Applied types ---

struct Metadata {
  int layer = 0;
};

void Insert(TQueryManager& qm, const std::string& sql,
            const std::vector<std::pair<std::string, Variant>>& values) {
  TSqlParams p;
  for (const auto& [name, value] : values) p.SetParam(name, value);
  qm.ExecQuery(sql, p);
}

//! A data field (role 2).
TFieldSpec Spec(const std::string& name, const std::string& column, int type) {
  return FieldSpec(name, column, type, 2);
}

const Metadata& TestMetadata() {
  static Metadata m = [] {
    TQueryManager& qm = *Connection();
    Insert(qm, "insert into LayerFieldTypes (ID, Alias) values (@ID, @A)",
           {{"ID", 10}, {"A", "ИНН"}});
    Insert(qm, "insert into LayerFieldTypes (ID, Alias) values (@ID, @A)",
           {{"ID", 20}, {"A", "Счет"}});
    const char* detail =
        "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Context, Mask, FieldSize, "
        "RegExp, MasterFieldType) values (@ID, @R, @A, @C, @M, @S, @E, @T)";
    Insert(qm, detail,
           {{"ID", 1},
            {"R", 10},
            {"A", "по умолчанию"},
            {"C", Variant::Null()},
            {"M", "9999999999"},
            {"S", 10},
            {"E", "^[0-9]{10}$"},
            {"T", 3}});
    Insert(qm, detail,
           {{"ID", 2},
            {"R", 10},
            {"A", "физлица"},
            {"C", "ФЛ"},
            {"M", "999999999999"},
            {"S", 12},
            {"E", "^[0-9]{12}$"},
            {"T", 10}});
    Insert(qm, detail,
           {{"ID", 3},
            {"R", 20},
            {"A", "только X"},
            {"C", "X"},
            {"M", ""},
            {"S", 20},
            {"E", ""},
            {"T", 3}});
    Metadata result;
    TMetadataBuilder b(qm);
    result.layer = b.AddLayer("Тест.Прикладные", "Прикладные типы");
    const int inn = b.AddField(result.layer, Spec("ИНН", "STRFIELD00", 21));
    TFieldSpec ownSpec = Spec("Свой", "STRFIELD01", 21);
    ownSpec.FieldSize = 7;
    ownSpec.Mask = "99";
    const int own = b.AddField(result.layer, ownSpec);
    const int broken = b.AddField(result.layer, Spec("Сломанный", "STRFIELD02", 21));
    b.AddField(result.layer, Spec("Обычное", "STRFIELD03", 3));
    for (auto [field, type] : std::vector<std::pair<int, int>>{{inn, 10}, {own, 10}, {broken, 99}})
      Insert(qm, "update LayerFields set FieldTypeRef = @T where ID = @ID",
             {{"T", type}, {"ID", field}});
    return result;
  }();
  return m;
}

TAppliedTypesCache MakeCache(std::string* userContext) {
  TestMetadata();
  return TAppliedTypesCache([] { return Connection(); }, [userContext] { return *userContext; });
}

TEST(LayersManagerServices, DetailOfAContextFallsBackToTheDefaultAndIsCached) {
  std::string user = "ФЛ";
  TAppliedTypesCache cache = MakeCache(&user);
  EXPECT_EQ(cache.GetFieldTypeFromCache(10, "ФЛ")->ID(), 2);
  EXPECT_EQ(cache.GetFieldTypeFromCache(10, "ЮЛ")->ID(), 1);  // falls back to the default
  EXPECT_EQ(cache.GetAppliedType(10)->ID(), 2);               // the user's context
  const int lookups = cache.DetailLookups();
  EXPECT_EQ(cache.GetFieldTypeFromCache(10, "ЮЛ")->ID(), 1);
  EXPECT_EQ(cache.DetailLookups(), lookups);  // misses are cached too

  user = "ЮЛ";  // a context without a detail of its own takes the type's default
  EXPECT_EQ(cache.GetAppliedType(10)->ID(), 1);
  user = "X";
  EXPECT_EQ(cache.GetAppliedType(20)->ID(), 3);
  user = "Y";
  try {
    cache.GetAppliedType(20);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayersManager.GetFieldTypeFromCache: Не удалось найти контекст прикладного "
                 "типа 'Счет', контекст - Y");
  }
  try {
    cache.GetFieldTypeFromCache(20, "");
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayersManager.GetFieldTypeFromCache: Не удалось найти контекст прикладного "
                 "типа 'Счет', контекст - по умолчанию(\"\")");
  }
  const int afterMiss = cache.DetailLookups();
  EXPECT_THROW(cache.GetFieldTypeFromCache(20, ""), EBaseException);
  EXPECT_EQ(cache.DetailLookups(), afterMiss);

  cache.Clear();
  user = "ФЛ";
  EXPECT_EQ(cache.GetAppliedType(10)->ID(), 2);
  EXPECT_GT(cache.DetailLookups(), afterMiss);
}

TEST(LayersManagerServices, AppliedTypeNamesAndProperties) {
  std::string user = "";
  TAppliedTypesCache cache = MakeCache(&user);
  EXPECT_EQ(cache.GetAppliedTypeIDByName("Счет"), 20);
  EXPECT_EQ(cache.GetAppliedTypeIDByName("Нет такого"), 0);
  EXPECT_EQ(cache.GetAppliedTypeProperty(10, "Mask").AsString(), "9999999999");
  EXPECT_EQ(cache.GetAppliedTypeProperty(10, "fieldsize").AsInteger(), 10);
  EXPECT_EQ(cache.GetAppliedTypeProperty(10, "FieldType").AsInteger(), 3);
  EXPECT_EQ(cache.GetAppliedTypeProperty(10, "ContextAlias").AsString(), "по умолчанию");
  EXPECT_TRUE(cache.GetAppliedTypeProperty(10, "Note").IsNull());
}

TEST(LayersManagerServices, AppliedTypesReplaceTypeMaskSizeAndExpression) {
  std::string user = "";
  TAppliedTypesCache cache = MakeCache(&user);
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(Connection());
  description->Open(TestMetadata().layer);
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();

  ASSERT_TRUE(fields->Find("ИНН"));
  cache.ChangeAppliedTypesInDescriptor(*fields, description->Alias(), "ФЛ");
  EXPECT_EQ(fields->FieldType(), 10);
  EXPECT_EQ(fields->Mask(), "999999999999");
  EXPECT_EQ(fields->FieldSize(), 12);
  EXPECT_EQ(fields->RegExpress(), "^[0-9]{12}$");
  EXPECT_EQ(fields->FieldFlags() & 0x01, 1);

  ASSERT_TRUE(fields->Find("Свой"));  // its own mask and size stay
  cache.ChangeAppliedTypesInDescriptor(*fields, description->Alias(), "ЮЛ");
  EXPECT_EQ(fields->FieldType(), 3);
  EXPECT_EQ(fields->Mask(), "99");
  EXPECT_EQ(fields->FieldSize(), 7);
  EXPECT_EQ(fields->RegExpress(), "^[0-9]{10}$");

  ASSERT_TRUE(fields->Find("Сломанный"));
  for (const std::string& layer : {std::string("Тест.Прикладные"), std::string()}) {
    try {
      cache.ChangeAppliedTypesInDescriptor(*fields, layer, "");
      ADD_FAILURE();
    } catch (const EBaseException& e) {
      // One layer's description holds no RecordIndex column, so the identifier stays empty.
      const std::string shown = layer.empty() ? "ИД=" : layer;
      EXPECT_EQ(std::string(e.what()),
                "TLayersManager.ChangeAppliedTypesInDescriptor: Ошибка во время подмены "
                "прикладных типов в дескрипторе.\r\nСлой: " +
                    shown + ", поле: Сломанный\r\nНе удалось определить прикладной тип");
    }
    EXPECT_EQ(fields->FieldType(), 21);
  }
}

TEST(LayersManagerServices, ApplyingToADescriptionReplacesEveryAppliedTypeField) {
  std::string user = "";
  TAppliedTypesCache cache = MakeCache(&user);
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(Connection());
  description->Open(TestMetadata().layer);
  // The broken field stops the walk with its message.
  EXPECT_THROW(cache.ApplyAppliedTypes(*description, "ФЛ"), EBaseException);
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("ИНН"));
  EXPECT_EQ(fields->FieldType(), 10);
  ASSERT_TRUE(fields->Find("Обычное"));
  EXPECT_EQ(fields->FieldFlags() & 0x01, 0);
}

}  // namespace

namespace {

TEST(LayersManagerServices, ResettingPutsAppliedTypesBackAndSavesTheReplacedRows) {
  std::string user = "";
  TAppliedTypesCache cache = MakeCache(&user);
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(Connection());
  description->Open(TestMetadata().layer);
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (const char* name : {"ИНН", "Свой"}) {
    ASSERT_TRUE(fields->Find(name));
    cache.ChangeAppliedTypesInDescriptor(*fields, description->Alias(), "ФЛ");
  }

  Ref<TStaticSet> saved;
  // ИНН and Свой were replaced; Сломанный still has type 21.
  EXPECT_EQ(cache.ResetAppliedTypes(*description, TestMetadata().layer, &saved), 3);
  ASSERT_TRUE(fields->Find("ИНН"));
  EXPECT_EQ(fields->FieldType(), 21);
  EXPECT_EQ(fields->FieldFlags() & 0x01, 0);
  EXPECT_EQ(fields->Mask(), "");
  EXPECT_EQ(fields->FieldSize(), 0);
  ASSERT_TRUE(fields->Find("Свой"));
  EXPECT_EQ(fields->FieldType(), 21);
  EXPECT_EQ(fields->Mask(), "99");
  EXPECT_EQ(fields->FieldSize(), 7);
  ASSERT_TRUE(fields->Find("Обычное"));
  EXPECT_EQ(fields->FieldType(), 3);

  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->RecordCount(), 3);
  ASSERT_TRUE(saved->Locate("FieldName", Variant("ИНН")));
  EXPECT_EQ(saved->FieldByName("FieldType")->AsInteger(), 10);
  EXPECT_EQ(saved->FieldByName("Mask")->AsString(), "999999999999");

  // Applied again in another context, then reset again: the saved rows are updated, not doubled.
  ASSERT_TRUE(fields->Find("ИНН"));
  cache.ChangeAppliedTypesInDescriptor(*fields, description->Alias(), "ЮЛ");
  EXPECT_EQ(cache.ResetAppliedTypes(*description, TestMetadata().layer, &saved), 3);
  EXPECT_EQ(saved->RecordCount(), 3);
  ASSERT_TRUE(saved->Locate("FieldName", Variant("ИНН")));
  EXPECT_EQ(saved->FieldByName("FieldType")->AsInteger(), 3);
  EXPECT_EQ(cache.ResetAppliedTypes(*description, TestMetadata().layer), 3);  // nothing saved
}

}  // namespace

namespace {

TEST(LayersManagerServices, MaskOfAnAppliedTypeByAlias) {
  std::string user = "ФЛ";
  TAppliedTypesCache cache = MakeCache(&user);
  EXPECT_EQ(cache.GetMaskForApplyedType("ИНН", "-1"), "999999999999");
  EXPECT_EQ(cache.GetMaskForApplyedType("ИНН", "ЮЛ"), "9999999999");
  EXPECT_EQ(cache.GetMaskForApplyedType("Счет", "Y"), "");  // no detail for the context
  EXPECT_EQ(cache.GetMaskForApplyedType("инн", "ФЛ"), "");  // the alias is spelt exactly
  EXPECT_EQ(cache.GetMaskForApplyedType("", "ФЛ"), "");
  EXPECT_EQ(cache.GetMaskForApplyedType("ИНН'--", "ФЛ"), "");  // a bound value, not SQL
}

TEST(LayersManagerServices, MaskWithoutADatabaseRaisesTheManagersError) {
  // A manager before its project is bound has no query manager.
  TAppliedTypesCache cache([] { return Ref<TQueryManager>(); }, [] { return std::string(); });
  EXPECT_EQ(cache.GetMaskForApplyedType("", "-1"), "");  // nothing to read
  try {
    cache.GetMaskForApplyedType("ИНН", "-1");
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayersManager.GetMaskForApplyedType: Ошибка при обращении к слою прикладных "
                 "типов");
  }
  EXPECT_THROW(cache.GetFieldTypeFromCache(10, "-1"), EBaseException);
}

}  // namespace
