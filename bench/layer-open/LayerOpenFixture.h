#pragma once
// The layer the layer-open benchmarks and open-vs-raw.sh read: ten user fields (bench/support)
// and the system columns of a layer data table, described in the metadata as system fields, and
// its rows.
#include <string>

#include "bench/support/BenchLayerTable.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace layeropen {

inline constexpr const char* kAlias = "Тест.Открытие.Большой";

using benchlayer::TColumn;

// The system columns of a layer data table.
inline constexpr TColumn kSystemColumns[] = {
    {"ID", "ID", 1},
    {"LayerRef", "LayerRef", 1},
    {"TaskRef", "TaskRef", 1},
    {"LayerVersion", "LayerVersion", 1},
    {"FacialAccCls", "FacialAccCls", 6},
    {"OwnerUser", "OwnerUser", 1},
    {"ExecuterUser", "ExecuterUser", 1},
    {"RVersion", "RVersion", 1},
    {"DocStateRef", "DocStateRef", 1},
    {"UpdateStatus", "UpdateStatus", 1},
    {"UpdateGroupIndex", "UpdateGroupIndex", 1},
    {"CreateDate", "CreateDate", 11},
    {"UpdateDate", "UpdateDate", 11},
    {"CreaterUser", "CreaterUser", 3},
    {"UpdaterUser", "UpdaterUser", 3},
    {"CRYPTOSTATUS", "CRYPTOSTATUS", 1},
    {"SenderID", "SenderID", 1},
    {"SenderRecordID", "SenderRecordID", 1},
    {"SenderID_forCheck", "SenderID_forCheck", 1},
    {"AcceptDate", "AcceptDate", 5},
    {"RejectDate", "RejectDate", 5},
    {"DateOpen", "DateOpen", 5},
    {"DateClose", "DateClose", 5},
    {"RejectCause", "RejectCause", 3},
    {"LockStatus", "LockStatus", 1},
    {"LockInfo", "LockInfo", 3},
    {"NaturalKey", "NaturalKey", 3},
    {"BudgetRef", "BudgetRef", 1},
};

//! Describes the layer through `db` and writes its `rows` into the database of `path`; answers
//! the layer's ID.
inline int MakeLayer(TQueryManager& db, const std::string& path, int rows) {
  TMetadataBuilder builder(db);
  const int layerId = builder.AddLayer(kAlias, "Большой слой");
  for (const TColumn& c : kSystemColumns) {
    TFieldSpec spec = FieldSpec(c.Field, c.DBName, c.Type, 0);
    if (c.Type == 3) spec.FieldSize = 1024;
    builder.AddField(layerId, spec);
  }
  benchlayer::AddFields(builder, layerId);
  benchlayer::FillRows(path, layerId, rows);
  return layerId;
}

//! As above, over a connection of its own.
inline int MakeLayer(const std::string& path, int rows) {
  auto db = MakeRef<TQueryManager>();
  db->Connect(path);
  return MakeLayer(*db, path, rows);
}

}  // namespace layeropen
