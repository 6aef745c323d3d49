// The metadata builder of the test fixture writes rows the metadata selects read back.
#include "platform/sql/testing/MetadataBuilder.h"

#include <gtest/gtest.h>

#include "platform/sql/testing/DatabaseTest.h"

namespace {

// Declares an enum, two layers, their fields and a data row through the fixture's builder, then
// reads layers, fields, enum values and the row back with plain selects. The ids the builder
// returns tie the steps together: the enum's goes into a field's EnumRef, the layer's into
// AddField and AddRow, and the selects look rows up by them.
class MetadataBuilderTest : public TDatabaseTest {};

TEST_F(MetadataBuilderTest, DeclaresLayersFieldsEnumsAndRows) {
  TQueryManager* qm = QueryManager.get();
  TMetadataBuilder& b = *Builder;
  const int statusEnum = b.AddEnum("Тест.Статусы", {{1, "Черновик"}, {2, "Утверждён"}});
  const int layer = b.AddLayer("Тест.Документы", "Документы");
  const int system = b.AddSystemLayer("Платформа.Тест.Свойства", "Свойства");
  TFieldSpec name;
  name.FieldName = "Наименование";
  name.DBName = "STRFIELD00";
  name.FieldSize = 100;
  TFieldSpec status;
  status.FieldName = "Статус";
  status.DBName = "INTFIELD00";
  status.FieldType = 8;
  status.FieldRole = 2;
  status.EnumRef = statusEnum;
  // 600 characters do not fit one formula column: 512 go to Formula1 and the other 88 to Formula2,
  // as F1 and F2 show below.
  status.Formula = std::string(600, 'f');
  TFieldSpec key;
  key.FieldName = "Ключ";
  key.DBName = "STRFIELD00";
  b.AddField(layer, name);
  const int statusId = b.AddField(layer, status);
  b.AddField(system, key);
  const int row = b.AddRow(layer, {{"STRFIELD00", "Первый"}, {"INTFIELD00", 2}});

  TSqlParams p;
  p.SetParam("pLayerID", layer);
  auto layers = qm->OpenQuery(
      "select ID, Name, LayerType, TableName, Alias from Layers where ID in (@pLayerID, @pSys)",
      [&] {
        // A copy, so that pSys stays out of p, which the select on LayerFields uses again with
        // pLayerID alone.
        TSqlParams q = p;
        q.SetParam("pSys", system);
        return q;
      }());
  ASSERT_EQ(layers->RecordCount(), 2);
  ASSERT_TRUE(layers->Locate("Alias", Variant("Платформа.Тест.Свойства")));
  EXPECT_EQ(layers->FieldByName("LayerType")->AsInteger(), 99000000);
  EXPECT_EQ(layers->FieldByName("TableName")->AsString(), "LayerData");

  auto fields = qm->OpenQuery(
      "select ID, FieldName, DBName, FieldType, FieldRole, EnumRef, FieldPosition, "
      "char_length(Formula1) F1, char_length(Formula2) F2 from LayerFields "
      "where RecordIndex = @pLayerID order by FieldPosition",
      p);
  ASSERT_EQ(fields->RecordCount(), 2);
  fields->First();
  EXPECT_EQ(fields->FieldByName("FieldName")->AsString(), "Наименование");
  // Positions follow the order of the AddField calls in steps of 10000000, so the second field
  // stands at 20000000 and the order by is settled.
  EXPECT_EQ(fields->FieldByName("FieldPosition")->AsInteger(), 10000000);
  fields->Next();
  EXPECT_EQ(fields->FieldByName("ID")->AsInteger(), statusId);
  EXPECT_EQ(fields->FieldByName("EnumRef")->AsInteger(), statusEnum);
  EXPECT_EQ(fields->FieldByName("FieldPosition")->AsInteger(), 20000000);
  EXPECT_EQ(fields->FieldByName("F1")->AsInteger(), 512);
  EXPECT_EQ(fields->FieldByName("F2")->AsInteger(), 88);

  TSqlParams e;
  e.SetParam("pID", statusEnum);
  auto values = qm->OpenQuery(
      "select ID, EnumRef, Val, Name from EnumValues where EnumRef = @pID order by Val", e);
  ASSERT_EQ(values->RecordCount(), 2);
  // Sorted by Val, the last row is the value 2.
  values->Last();
  EXPECT_EQ(values->FieldByName("Name")->AsString(), "Утверждён");

  TSqlParams r;
  r.SetParam("pID", row);
  auto data =
      qm->OpenQuery("select LayerRef, STRFIELD00, INTFIELD00 from LayerData where ID = @pID", r);
  EXPECT_EQ(data->FieldByName("LayerRef")->AsInteger(), layer);
  EXPECT_EQ(data->FieldByName("STRFIELD00")->AsString(), "Первый");
}

}  // namespace
