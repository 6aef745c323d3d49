#pragma once
// Test support of the import programs: what a layer's table holds, read with a fresh select.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sql/QueryManager.h"

//! The rows of layer `layerId` in LayerData as "column|column" texts, sorted.
inline std::vector<std::string> StoredRows(TQueryManager& db, int layerId,
                                           const std::string& columns) {
  TSqlParams p;
  p.SetParam("Ref", layerId);
  Ref<TStaticSet> rows =
      db.OpenQuery("select " + columns + " from LayerData where LayerRef = @Ref", p);
  std::vector<std::string> out;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    std::string row;
    for (int i = 0; i < rows->FieldCount(); ++i)
      row += (i ? "|" : "") + rows->Fields(i)->AsString();
    out.push_back(row);
  }
  std::sort(out.begin(), out.end());
  return out;
}
