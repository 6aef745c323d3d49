/*
 * Writes the metadata and data rows a test needs, each as an insert with bound parameters through
 * the query manager. Every row takes its ID from the one generator before it is inserted, and that
 * ID is returned so that later calls can refer to it: a layer comes before its fields and rows, an
 * enumeration before the field that uses it. Field positions are counted in memory per builder,
 * not read from the database, so a new builder starts again at 10,000,000 even for a layer that
 * already has fields.
 */
#include "platform/sql/testing/MetadataBuilder.h"

#include "platform/core/Text.h"
#include "platform/sql/SqlScript.h"

#include <stdexcept>

TFieldSpec FieldSpec(const std::string& name, const std::string& column, int type, int role) {
  TFieldSpec spec;
  spec.FieldName = name;
  spec.DBName = column;
  spec.FieldType = type;
  spec.FieldRole = role;
  return spec;
}

int TMetadataBuilder::NewID() {
  return static_cast<int>(manager_.GetGenValue("G_Shared", 1));
}

int TMetadataBuilder::LayerIdOf(const std::string& alias) {
  TSqlParams p;
  p.SetParam("A", Variant(alias));
  Ref<TStaticSet> rows = manager_.OpenQuery("select ID from Layers where Alias = @A", p);
  // Checked before the field is read: an unknown alias raises here with its name instead of
  // yielding some ID.
  if (rows->RecordCount() == 0) throw std::runtime_error("no layer " + alias);
  return rows->FieldByName("ID")->AsInteger();
}

int TMetadataBuilder::AddLayer(const std::string& alias, const std::string& name,
                               const std::string& tableName, int layerType, bool useVersions,
                               bool readOnly) {
  const int id = NewID();
  TSqlParams p;
  p.SetParam("ID", id);
  p.SetParam("Name", name);
  p.SetParam("LayerType", layerType);
  p.SetParam("TableName", tableName);
  p.SetParam("ReadOnly", readOnly ? 1 : 0);
  p.SetParam("UseVersions", useVersions ? 1 : 0);
  p.SetParam("Alias", alias);
  manager_.ExecQuery(
      "insert into Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, "
      "Version) values (@ID, @Name, @LayerType, @TableName, @ReadOnly, @UseVersions, @Alias, "
      "'1.00')",
      p);
  return id;
}

int TMetadataBuilder::AddSystemLayer(const std::string& alias, const std::string& name,
                                     const std::string& tableName) {
  // Versions and read-only stay at their defaults, both false.
  return AddLayer(alias, name, tableName, 99000000);
}

int TMetadataBuilder::AddField(int layerId, const TFieldSpec& f) {
  // The first field of a layer gets 10,000,000, the second 20,000,000 and so on, each layer
  // counting apart. An int has room for 214 such steps.
  int position = 10000000;
  bool found = false;
  for (auto& [layer, last] : positions_)
    if (layer == layerId) {
      last += 10000000;
      position = last;
      found = true;
    }
  if (!found) positions_.emplace_back(layerId, position);
  // An explicit position applies to this field alone, while the counter has stepped regardless:
  // automatic, explicit 5, automatic gives 10,000,000, 5 and 30,000,000.
  if (f.Position > 0) position = f.Position;
  const int id = NewID();
  TSqlParams p;
  p.SetParam("ID", id);
  p.SetParam("RecordIndex", layerId);
  p.SetParam("FieldName", f.FieldName);
  p.SetParam("DisplayLabel", f.DisplayLabel.empty() ? f.FieldName : f.DisplayLabel);
  p.SetParam("DBName", f.DBName);
  p.SetParam("FieldType", f.FieldType);
  p.SetParam("FieldRole", f.FieldRole);
  p.SetParam("FieldSize", f.FieldSize);
  // Empty texts are stored as Null, not as empty strings.
  p.SetParam("Mask", f.Mask.empty() ? Variant::Null() : Variant(f.Mask));
  p.SetParam("ClsName", f.ClsName.empty() ? Variant::Null() : Variant(f.ClsName));
  p.SetParam("DefaultValue", f.DefaultValue.empty() ? Variant::Null() : Variant(f.DefaultValue));
  // Only an unset optional becomes Null; a value of 0 is stored as 0.
  p.SetParam("EnumRef", f.EnumRef ? Variant(*f.EnumRef) : Variant::Null());
  p.SetParam("NaturalKey", f.NaturalKey ? Variant(*f.NaturalKey) : Variant::Null());
  p.SetParam("LinkedField", f.LinkedField ? Variant(*f.LinkedField) : Variant::Null());
  p.SetParam("LinkedName", f.LinkedName.empty() ? Variant::Null() : Variant(f.LinkedName));
  p.SetParam("AggregationType", f.AggregationType);
  p.SetParam("ReadOnly", f.ReadOnly);
  p.SetParam("Required", f.Required);
  p.SetParam("Hidden", f.Hidden);
  p.SetParam("FieldPosition", position);
  // A formula is stored in two columns of 512 characters.
  const std::string first = Text::Copy(f.Formula, 1, 512);
  // Positions count from 1, so the second part starts at 513. A formula of 600 characters is split
  // into 512 and 88; one of 512 or fewer leaves Formula2 Null.
  const std::string second = Text::Copy(f.Formula, 513, 512);
  p.SetParam("Formula1", first.empty() ? Variant::Null() : Variant(first));
  p.SetParam("Formula2", second.empty() ? Variant::Null() : Variant(second));
  manager_.ExecQuery(
      "insert into LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType, "
      "FieldRole, FieldSize, Mask, ClsName, DefaultValue, EnumRef, NaturalKey, LinkedField, "
      "LinkedName, AggregationType, ReadOnly, Required, Hidden, FieldPosition, Formula1, "
      "Formula2) values (@ID, @RecordIndex, @FieldName, @DisplayLabel, @DBName, @FieldType, "
      "@FieldRole, @FieldSize, @Mask, @ClsName, @DefaultValue, @EnumRef, @NaturalKey, "
      "@LinkedField, @LinkedName, @AggregationType, @ReadOnly, @Required, @Hidden, "
      "@FieldPosition, @Formula1, @Formula2)",
      p);
  return id;
}

int TMetadataBuilder::AddDetailField(int layerId, const std::string& name, const std::string& alias,
                                     const std::string& link, int kind) {
  // A detail has no column of its own, hence the empty DBName and the memory role -1. Its settings
  // travel in general-purpose members: the detail layer's alias in ClsName, the link in LinkedName
  // and the kind in AggregationType.
  TFieldSpec detail = FieldSpec(name, "", 14, -1);
  detail.ClsName = alias;
  detail.LinkedName = link;
  detail.AggregationType = kind;
  return AddField(layerId, detail);
}

int TMetadataBuilder::AddEnum(const std::string& name,
                              const std::vector<std::pair<int, std::string>>& values) {
  // The enumeration's ID is drawn first because each value row stores it in EnumRef; the values
  // then draw IDs of their own. An empty list leaves an enumeration without values.
  const int id = NewID();
  TSqlParams p;
  p.SetParam("ID", id);
  p.SetParam("Name", name);
  manager_.ExecQuery("insert into Enums (ID, Name) values (@ID, @Name)", p);
  for (const auto& [val, text] : values) {
    TSqlParams v;
    v.SetParam("ID", NewID());
    v.SetParam("EnumRef", id);
    v.SetParam("Val", val);
    v.SetParam("Name", text);
    manager_.ExecQuery(
        "insert into EnumValues (ID, EnumRef, Val, Name) values (@ID, @EnumRef, @Val, @Name)", v);
  }
  return id;
}

int TMetadataBuilder::AddRow(int layerId,
                             const std::vector<std::pair<std::string, Variant>>& columns,
                             const std::string& tableName) {
  const int id = NewID();
  // names and values grow in step, so the n-th column always meets the n-th marker. For STRFIELD00
  // and INTFIELD03 the lists end as "ID, LayerRef, STRFIELD00, INTFIELD03" and "@ID, @LayerRef,
  // @p0, @p1".
  std::string names = "ID, LayerRef", values = "@ID, @LayerRef";
  TSqlParams p;
  p.SetParam("ID", id);
  p.SetParam("LayerRef", layerId);
  int n = 0;
  for (const auto& [column, value] : columns) {
    // Column names become part of the statement text and cannot be bound, so each must pass the
    // identifier check; a bad one raises before anything is inserted. The values are bound under
    // generated names.
    names += ", " + Usqlscript::CheckIdentifier(column);
    const std::string param = "p" + std::to_string(n++);
    values += ", @" + param;
    p.SetParam(param, value);
  }
  manager_.ExecQuery("insert into " + Usqlscript::CheckIdentifier(tableName) + " (" + names +
                         ") values (" + values + ")",
                     p);
  return id;
}
