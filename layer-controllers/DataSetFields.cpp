#include "layer-controllers/DataSetFields.h"

#include <vector>

#include "layer-model/LayerFieldTypes.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ObjectHandles.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"

namespace Udatasetfields {

void AddIntegerField(TStaticSet& data, const std::string& name) {
  AddLayerTypeField(data, name, 1);
}

void AddLayerTypeField(TStaticSet& data, const std::string& name, int fieldType, int size) {
  if (data.FindField(name)) return;
  if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
  // The records wait aside with their pending changes while the structure changes: closing
  // the set would drop them, and a copy of the visible ones would lose the hidden ones.
  Ref<TStaticSet> parked = MakeRef<TStaticSet>();
  parked->AssignFields(data);
  parked->SetCachedUpdates(true);
  parked->Open();
  const std::vector<TRecordBuffer> records = data.AllRecords();
  const TRecordBuffer current = data.CurrentRecord();
  size_t currentIndex = records.size();
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i] == current) currentIndex = i;
  parked->TakeRecords(data, records, true);

  // The set is reopened empty: a loader it holds must not read its rows again.
  const Ref<IInterface> queryManager = data.QueryManager();
  data.SetQueryManager(nullptr);
  try {
    data.Close();
    TField* field = LayerFieldTypes().GetFieldType(fieldType).CreateField(data, name);
    if (size > 0 && field) field->SetSize(size);
    data.Open();
  } catch (...) {
    data.SetQueryManager(queryManager);
    if (!data.Active()) data.Open();
    data.TakeRecords(*parked, parked->AllRecords(), true);
    throw;
  }
  data.SetQueryManager(queryManager);
  const std::vector<TRecordBuffer> back = data.TakeRecords(*parked, parked->AllRecords(), true);
  if (currentIndex < back.size())
    data.GotoRecord(back[currentIndex]);
  else
    data.First();
}

Ref<TStaticSet> DataSetOfParam(const Variant& given) {
  Ref<IInterface> object;
  if (given.IsInterface())
    object = given.AsInterface();
  else if (!given.IsClear())
    object = ObjectHandles::Resolve(given.AsInt64());
  if (auto* set = dynamic_cast<TStaticSet*>(object.get())) return Ref<TStaticSet>(set);
  if (Ref<IStaticSet> adapter = Supports<IStaticSet>(object))
    if (Ref<TStaticSet> set = adapter->GetDataSet()) return set;
  throw EInvalidCast();
}

}  // namespace Udatasetfields
