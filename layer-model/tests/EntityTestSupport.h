// Data-set layers for entity-list and entity-manager tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "layer-model/LayerEntityList.h"
#include "platform/dataset/StaticSet.h"

namespace entitytest {

//! An opened data set with "ИД", "ID", "Имя" and "$EntityIndex", one record per row
//! (ИД = ID = first), cached updates on.
inline Ref<TStaticSet> MakeRows(const std::vector<std::pair<int, std::string>>& rows) {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("ИД", ftInteger);
  set->CreateField("ID", ftInteger);
  set->CreateField("Имя", ftString, 60);
  set->CreateField(kEntityIndexField, ftInteger);
  set->Open();
  for (auto& [id, name] : rows) {
    TRecordBuffer r = set->AppendRecordRaw();
    set->FieldByName("ИД")->Sector()->SetBufVariant(r, Variant(id));
    set->FieldByName("ID")->Sector()->SetBufVariant(r, Variant(id));
    set->FieldByName("Имя")->Sector()->SetBufVariant(r, Variant(name));
  }
  set->EndAppendRaw();
  set->SetCachedUpdates(true);
  return set;
}

//! A data-set layer of `alias` over those rows.
inline Ref<TDataSetLayer> MakeLayer(const std::string& alias,
                                    const std::vector<std::pair<int, std::string>>& rows) {
  return MakeRef<TDataSetLayer>(alias, MakeRows(rows));
}

//! Appends and posts a record through the data set's editing (as a user would).
inline void AddRecord(TStaticSet& set, int id, const std::string& name) {
  set.Append();
  set.FieldByName("ИД")->SetValue(Variant(id));
  set.FieldByName("ID")->SetValue(Variant(id));
  set.FieldByName("Имя")->SetValue(Variant(name));
  set.Post();
}

//! The "Имя" of an entity.
inline std::string NameOf(const Ref<IInterface>& entity) {
  Variant v;
  Supports<IEntity>(entity)->GetFieldValue("Имя", v);
  return v.AsString();
}

//! The stored rows of a table: its columns and records.
struct TStoredTable {
  std::vector<std::pair<std::string, TFieldType>> Columns;
  std::vector<std::vector<Variant>> Rows;
};

//! An opened data set of the table with "$EntityIndex" added.
inline Ref<TStaticSet> BuildTable(const TStoredTable& table) {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (auto& [name, type] : table.Columns) set->CreateField(name, type, type == ftString ? 200 : 0);
  set->CreateField(kEntityIndexField, ftInteger);
  set->Open();
  for (auto& row : table.Rows) {
    TRecordBuffer r = set->AppendRecordRaw();
    for (size_t i = 0; i < row.size(); ++i)
      set->Fields(static_cast<int>(i))->Sector()->SetBufVariant(r, row[i]);
  }
  set->EndAppendRaw();
  return set;
}

}  // namespace entitytest
