#pragma once
// The table the layer benchmarks open and save: ten user fields over layer data columns (four
// texts, three sums, three integers) described in the metadata, and their rows written in one
// block on the server side so setting up stays out of the measured time.
#include <string>

#include "platform/sql/FbClient.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace benchlayer {

struct TColumn {
  const char* Field;
  const char* DBName;
  int Type;
};

inline constexpr TColumn kColumns[] = {
    {"Код", "STRFIELD00", 3},          {"Наименование", "STRFIELD01", 3},
    {"Примечание", "STRFIELD02", 3},   {"Метка", "STRFIELD03", 3},
    {"Сумма", "FLOATFIELD00", 2},      {"Цена", "FLOATFIELD01", 2},
    {"Количество", "FLOATFIELD02", 2}, {"Вид", "INTFIELD00", 1},
    {"Номер", "INTFIELD01", 1},        {"Порядок", "INTFIELD02", 1},
};

// The first field is the key; texts hold up to 100 characters.
inline void AddFields(TMetadataBuilder& builder, int layerId) {
  bool first = true;
  for (const TColumn& c : kColumns) {
    TFieldSpec spec = FieldSpec(c.Field, c.DBName, c.Type, first ? 1 : 2);
    spec.FieldSize = c.Type == 3 ? 100 : 0;
    builder.AddField(layerId, spec);
    first = false;
  }
}

inline void FillRows(const std::string& databasePath, int layerId, int rows) {
  TFbAttachment a = TFbAttachment::Attach(databasePath);
  TFbTransaction t = a.StartTransaction();
  a.ExecuteImmediate(
      t, "execute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
             ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, "
             "STRFIELD02, STRFIELD03, FLOATFIELD00, FLOATFIELD01, FLOATFIELD02, INTFIELD00, "
             "INTFIELD01, INTFIELD02) values (gen_id(G_Shared, 1), " +
             std::to_string(layerId) +
             ", 'К-' || :i, 'Строка ' || :i, 'Примечание ' || :i, 'м', :i * 1.5, :i / 100.0, "
             ":i, mod(:i, 7), :i, :i); i = i + 1; end end");
  t.Commit();
  a.Detach();
}

}  // namespace benchlayer
