// Shared pieces of the layer persistence code: a snapshot of a layer's field descriptions, the
// column lists of composite fields, the value index of blob fields and safe comment text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "layer-model/LayerDescription.h"

namespace Ulayerdata {

//! One field of a layer as the persistence code reads it.
struct TLayerFieldInfo {
  std::string FieldName;  //!< name in the layer's data set
  std::string DBName;     //!< column, or comma list of columns
  int FieldType = 0;      //!< field-type code
  int FieldRole = 0;      //!< role
  int FieldSize = 0;      //!< size
  int FieldFlags = 0;     //!< run-time flags (bit 2: column missing)
  bool SaveIntoDB = false;
  bool ValidateValues = false;
  int NaturalKey = 0;

  //! Whether DBName is a comma list.
  bool IsComposite() const { return DBName.find(',') != std::string::npos; }
  //! Whether the field is a blob (types 16 and 17).
  bool IsBlob() const { return FieldType == 16 || FieldType == 17; }
  //! Whether the column is missing from the table.
  bool MissingInDatabase() const { return (FieldFlags & 2) != 0; }
  //! The value index fixed by a column name "BLOB" + digit, else -1.
  int FixedBlobIndex() const;
  //! The column (checked identifier) of a plain field.
  std::string Column() const;
  //! The columns (checked identifiers) of the field, one for a plain field.
  std::vector<std::string> Columns() const;
};

//! The fields of a description from first to last (the cursor ends past the last field).
std::vector<TLayerFieldInfo> ReadFieldInfos(const Ref<ILayerDescription>& description);
//! The fields of a description as ReadFieldInfos reads them, kept beside the description until
//! its fields change (Ukeptfieldsreadings): the save queries of every detail layer made from one
//! prototype ask for the same fields. The description's cursor may stay where it was.
std::shared_ptr<const std::vector<TLayerFieldInfo>> FieldInfosOf(
    const Ref<ILayerDescription>& description);
//! The field of a name (letter case ignored), or nullptr.
const TLayerFieldInfo* FindFieldInfo(const std::vector<TLayerFieldInfo>& fields,
                                     const std::string& fieldName);
//! The trimmed, non-empty items of a comma list of columns, each a checked identifier.
std::vector<std::string> SplitColumns(const std::string& dbName);
//! The digit d of a column name "BLOB" + d (any case), else -1.
int FixedBlobIndexOf(const std::string& dbName);
//! Text that may stand inside a SQL comment and a script section ("*/", "{" and "}" removed).
std::string CommentText(const std::string& text);

}  // namespace Ulayerdata
