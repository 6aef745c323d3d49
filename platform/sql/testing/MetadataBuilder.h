// Declares layers, fields, enumerations and system layers in the metadata tables of a test
// database, with IDs from G_Shared, the way the designer writes them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/QueryManager.h"

//! One layer field as it goes into LayerFields.
struct TFieldSpec {
  std::string FieldName;     //!< name of the field in the layer
  std::string DBName;        //!< column of the layer's table (STRFIELD00, INTFIELD03, ...)
  int FieldType = 3;         //!< field-type code (1 integer, 2 sum, 3 string, ...)
  int FieldRole = 1;         //!< role (-1 memory, 0 system, 1 key, 2 data, ...)
  int FieldSize = 0;         //!< 0 = the default size
  std::string DisplayLabel;  //!< empty = the field name
  std::string Mask;
  std::string ClsName;
  std::string DefaultValue;
  std::optional<int> EnumRef;
  std::optional<int> NaturalKey;   //!< position in the natural key, from 1
  std::optional<int> LinkedField;  //!< the reference field whose record this field copies from
  std::string LinkedName;          //!< the field copied from that record; a detail's link
  int AggregationType = 0;         //!< a detail's kind; 3 on a reference: SelfReference
  int ReadOnly = 0;
  int Required = 0;
  int Hidden = 0;
  std::string Formula;  //!< up to 1024 characters, split into Formula1/Formula2
  int Position = 0;     //!< FieldPosition; 0: 10,000,000 after the layer's last field
};

//! A field with its name, column, type and role; the other members keep their defaults.
TFieldSpec FieldSpec(const std::string& name, const std::string& column, int type, int role);

//! Writes metadata rows through a query manager.
class TMetadataBuilder {
 public:
  explicit TMetadataBuilder(TQueryManager& manager) : manager_(manager) {}

  //! Adds a layer; answers its ID.
  int AddLayer(const std::string& alias, const std::string& name,
               const std::string& tableName = "LayerData", int layerType = 1000000,
               bool useVersions = false, bool readOnly = false);
  //! Adds a system layer (layer type 99000000); answers its ID.
  int AddSystemLayer(const std::string& alias, const std::string& name,
                     const std::string& tableName = "LayerData");
  //! Adds a field to a layer; positions follow the order of the calls. Answers its ID.
  int AddField(int layerId, const TFieldSpec& field);
  //! Adds a detail field (type 14) over the layer `alias`, linked by `link` (detail field =
  //! header field, comma separated), of detail kind `kind` (2: written with its header).
  //! Answers its ID.
  int AddDetailField(int layerId, const std::string& name, const std::string& alias,
                     const std::string& link, int kind = 2);
  //! Adds an enumeration with its values (value, name); answers its ID.
  int AddEnum(const std::string& name, const std::vector<std::pair<int, std::string>>& values);
  //! Adds a row of layer data: column → value (LayerRef is set); answers its ID.
  int AddRow(int layerId, const std::vector<std::pair<std::string, Variant>>& columns,
             const std::string& tableName = "LayerData");
  //! Next value of G_Shared.
  int NewID();
  //! The ID of the layer stored under `alias`; raises when none is.
  int LayerIdOf(const std::string& alias);

 private:
  TQueryManager& manager_;
  std::vector<std::pair<int, int>> positions_;  // layer ID → last field position
};
