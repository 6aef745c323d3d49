#include "layer-model/RecordAdapter.h"

#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/Text.h"

TBaseRecordAdapter::TBaseRecordAdapter(Ref<TStaticSet> dataSet, TRecordBuffer record)
    : TBaseRecordAdapter(dataSet.get(), record) {
  heldSet_ = std::move(dataSet);
}

TBaseRecordAdapter::TBaseRecordAdapter(TStaticSet* dataSet, TRecordBuffer record)
    : dataSet_(dataSet), record_(record) {
  if (!record_ && dataSet_) record_ = dataSet_->ActiveBuffer();
}

TSector* TBaseRecordAdapter::GetSector(const std::string& name) {
  std::string key = Text::FoldCase(name);
  if (auto it = columns_.find(key); it != columns_.end()) return it->second;
  TSector* sector = dataSet_->FieldByName(name)->Sector();
  columns_.emplace(std::move(key), sector);
  return sector;
}

Variant TBaseRecordAdapter::Get_PropValue(const std::string& name) {
  Variant value;
  GetFieldValue(name, value);
  return value;
}

void TBaseRecordAdapter::Set_PropValue(const std::string& name, const Variant& value) {
  SetFieldValue(name, value);
}

void TBaseRecordAdapter::GetFieldValue(const std::string& name, Variant& value) {
  value = GetSector(name)->GetBufVariant(record_);
}

void TBaseRecordAdapter::SetFieldValue(const std::string& name, const Variant& value) {
  GetSector(name)->SetBufVariant(record_, value);
}

bool TBaseRecordAdapter::IsFieldNull(const std::string& name) {
  return GetSector(name)->BufIsNull(record_);
}

bool TBaseRecordAdapter::HasField(const std::string& name) {
  return dataSet_ && dataSet_->FindField(name) != nullptr;
}

std::string TBaseRecordAdapter::FieldAsString(const std::string& name) {
  Variant value;
  GetFieldValue(name, value);
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

int TBaseRecordAdapter::FieldAsInteger(const std::string& name) {
  Variant value;
  GetFieldValue(name, value);
  return value.IsNull() || value.IsEmpty() ? 0 : value.AsInteger();
}

void TBaseRecordAdapter::DoFinalize() {
  TBaseObject::DoFinalize();
  columns_.clear();
}

TRecordAdapter::TRecordAdapter(Ref<TStaticSet> dataSet, TRecordBuffer record)
    : TBaseRecordAdapter(std::move(dataSet), record) {}

TRecordAdapter::TRecordAdapter(TLayerEntityList* list, TRecordBuffer record)
    : TBaseRecordAdapter(list->GetData().get(), record), list_(list) {}

Ref<IInterface> TRecordAdapter::GetOwnerLayer() {
  Ref<TLayerEntityList> list = list_.Lock();
  if (!list) return nullptr;
  list->LocateEntity(Ref<IInterface>(static_cast<IEntity*>(this)));
  return list->GetLayer();
}

Ref<ILayersEntityManager> TRecordAdapter::EntityManager() {
  Ref<TLayerEntityList> list = list_.Lock();
  Ref<ILayersEntityManager> manager = list ? list->GetEntityManager() : nullptr;
  if (!manager)
    throw EBaseException(ClassName(), "Запись не принадлежит списку с менеджером сущностей",
                         "EntityManager");
  return manager;
}

bool TRecordAdapter::IsRelatedListRefreshed(const std::string& alias) {
  return Urecordadapter::HasListBeenCleared(EntityManager()->GetEntityList(alias));
}

Ref<IList> TRecordAdapter::SelectRelated(const std::string& alias, const std::string& fieldName,
                                         const std::string& value) {
  Ref<TLayerEntityList> related = EntityManager()->GetEntityList(alias);
  return related->Select(value.empty() ? fieldName + " is null" : fieldName + "=" + value);
}

namespace Urecordadapter {

bool IsLiveReference(const Ref<IInterface>& object) {
  if (!object) return false;
  if (Ref<IEntity> entity = Supports<IEntity>(object)) return !entity->Finalized();
  return true;
}

bool HasListBeenCleared(const Ref<TLayerEntityList>& list) {
  return list && list->GetClearCount() > 0;
}

namespace {
// The list of `alias` positioned on the entity's record, or nil when the record is not there.
Ref<TLayerEntityList> Locate(const Ref<IInterface>& entity,
                             const Ref<ILayersEntityManager>& manager, const std::string& alias) {
  Ref<TLayerEntityList> list = manager->GetEntityList(alias);
  return list && list->LocateEntity(entity) ? list : nullptr;
}
}  // namespace

void MarkEntityModified(const Ref<IInterface>& entity, const Ref<ILayersEntityManager>& manager,
                        const std::string& alias) {
  Ref<TLayerEntityList> list = Locate(entity, manager, alias);
  if (!list) return;
  Ref<TStaticSet> data = list->GetData();
  if (data->UpdateStatus() != usModified) data->SetUpdateStatus(usModified);
  list->GetLayer()->SaveEntityChanges();
  data->CheckDataOrder();
}

void DeleteEntity(const Ref<IInterface>& entity, const Ref<ILayersEntityManager>& manager,
                  const std::string& alias) {
  Ref<TLayerEntityList> list = Locate(entity, manager, alias);
  if (!list) return;
  Ref<TStaticSet> data = list->GetData();
  data->Delete();
  list->GetLayer()->SaveEntityChanges();
  data->CheckDataOrder();
}

}  // namespace Urecordadapter
