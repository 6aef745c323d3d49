#include <gtest/gtest.h>

#include "layer-model/EnumStore.h"
#include "layer-model/LayerFieldTypes.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/GridColumns.h"

namespace {

TEST(LayerFieldTypesDatabase, EnumerationColumnsListTheStoresValuesInValueOrder) {
  Ref<TQueryManager> qm = SharedTestDatabase().Connect();
  TMetadataBuilder b(*qm);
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
  ASSERT_EQ(col.PickList().size(), 4u);
  EXPECT_EQ(col.PickList()[0].Text, " ");
  EXPECT_EQ(col.PickList()[1].Text, "Открыт");
  EXPECT_EQ(col.PickList()[2].Text, "Закрыт");
  EXPECT_EQ(col.PickList()[3].Text, "Архив");
  EXPECT_EQ(col.PickList()[3].Value.AsInteger(), 7);
  EXPECT_TRUE(source.EnumValues(987654).empty());
}

}  // namespace
