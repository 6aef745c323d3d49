/*
 * Runs the layer field types against descriptions and enumerations stored in a test database. Each
 * test connects, writes its metadata through TMetadataBuilder and only then opens the store or
 * description that reads it back. The enumeration test passes a TEnumStoreSource to
 * CreateGridColumn and checks the pick list. The other test positions a loaded description on one
 * field and builds both a dataset field and a grid column from it.
 */
#include <gtest/gtest.h>

#include "layer-model/EnumStore.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "platform/controls/GridColumns.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

TEST(LayerFieldTypesDatabase, EnumerationColumnsListTheStoresValuesInValueOrder) {
  Ref<TQueryManager> qm = SharedTestDatabase().Connect();
  TMetadataBuilder b(*qm);
  // The values go in as 2, 1, 7, so the expected order 1, 2, 7 can't come from insertion order.
  const int states = b.AddEnum("Состояния поля", {{2, "Закрыт"}, {1, "Открыт"}, {7, "Архив"}});
  auto store = MakeRef<TEnumStore>();
  store->SetQueryManager(qm);
  TEnumStoreSource source(*store);

  TLayerFieldSettings d;
  d.FieldName = "Состояние";
  d.FieldType = 8;
  d.FieldRole = 2;
  d.EnumRef = states;
  TGridColumns columns;
  TGridColumn& col = LayerFieldTypes().GetFieldType(8).CreateGridColumn(columns, d, &source);
  // Three stored values plus the blank entry, which is offered because the field isn't marked as
  // required.
  ASSERT_EQ(col.PickList().size(), 4u);
  EXPECT_EQ(col.PickList()[0].Text, " ");
  EXPECT_EQ(col.PickList()[1].Text, "Открыт");
  EXPECT_EQ(col.PickList()[2].Text, "Закрыт");
  EXPECT_EQ(col.PickList()[3].Text, "Архив");
  EXPECT_EQ(col.PickList()[3].Value.AsInteger(), 7);
  // An id with no enumeration behind it gives an empty list instead of raising.
  EXPECT_TRUE(source.EnumValues(987654).empty());
}

}  // namespace

namespace {

TEST(LayerFieldTypesDatabase, FieldsAndColumnsComeFromALoadedDescription) {
  Ref<TQueryManager> qm = SharedTestDatabase().Connect();
  TMetadataBuilder b(*qm);
  const int layer = b.AddLayer("Тест.Типы полей", "Типы полей");
  TFieldSpec code;
  code.FieldName = "Код";
  code.DBName = "STRFIELD00";
  code.FieldType = 3;
  code.FieldRole = 4;
  code.Mask = "999";
  code.FieldSize = 3;
  code.DisplayLabel = "Код записи";
  code.Required = 1;
  b.AddField(layer, code);

  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(qm);
  description->Open(layer);
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Find must succeed first: the settings and the field type below are read from the record it
  // stands on.
  ASSERT_TRUE(fields->Find("Код"));
  TLayerFieldSettings s = CurrentFieldSettings(*fields);
  EXPECT_EQ(s.FieldRole, 4);
  EXPECT_TRUE(s.ReadOnlyField);  // role 4 without ReadOnly 3
  EXPECT_FALSE(s.ReadOnly);

  const TLayerFieldTypeBase& type = LayerFieldTypes().GetFieldType(fields->FieldType());
  auto set = MakeRef<TStaticSet>();
  TField* f = type.CreateFieldFromDescription(*set, *fields);
  EXPECT_STREQ(f->ClassName(), "TStrFormatedField");
  // The stored mask is only "999"; the leading "!" and the ";0;0" tail are added while the field
  // is created.
  EXPECT_EQ(f->EditMask(), "!999;0;0");
  EXPECT_EQ(f->DisplayLabel(), "Код записи");
  EXPECT_TRUE(f->Required());
  TGridColumns columns(set);
  TGridColumn& col = type.CreateGridColumn(columns, *fields, nullptr);
  EXPECT_TRUE(col.ReadOnly());
  // Masking with gtoKey tests that one flag and ignores the other title options.
  EXPECT_EQ(col.TitleOptions() & gtoKey, uint32_t(gtoKey));
}

}  // namespace
