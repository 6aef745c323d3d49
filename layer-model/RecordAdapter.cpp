#include "layer-model/RecordAdapter.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/LayerInterfaces.h"

namespace {
constexpr int kReferenceFieldType = 13;
constexpr int kDetailFieldType = 14;

// The description of an entity layer: a run-time layer's own, else the one its links give.
Ref<ILayerDescription> DescriptionOf(const Ref<IInterface>& layer) {
  if (Ref<ILayer> runtime = Supports<ILayer>(layer)) return runtime->GetDescription();
  if (Ref<IEntityLayerLinks> links = Supports<IEntityLayerLinks>(layer))
    return links->GetEntityDescription();
  return nullptr;
}

Ref<ILayerFieldsDescription> FieldsOf(const Ref<IInterface>& layer) {
  Ref<ILayerDescription> description = DescriptionOf(layer);
  return description ? description->GetFieldsDescription() : nullptr;
}

std::string DropTrailingComma(std::string text) {
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}
}  // namespace

TBaseRecordAdapter::TBaseRecordAdapter(Ref<TStaticSet> dataSet, TRecordBuffer record)
    : TBaseRecordAdapter(dataSet.get(), record) {
  heldSet_ = std::move(dataSet);
}

TBaseRecordAdapter::TBaseRecordAdapter(TStaticSet* dataSet, TRecordBuffer record)
    : dataSet_(dataSet), record_(record) {
  if (!dataSet) return;
  if (!record_) record_ = dataSet->ActiveBuffer();
  handle_ = dataSet->Relation().HandleOf(record_);
}

bool TBaseRecordAdapter::Finalized() const {
  if (TBaseObject::Finalized()) return true;
  Ref<TStaticSet> data = dataSet_.Lock();
  return !data || FinalizedIn(*data);
}

bool TBaseRecordAdapter::FinalizedIn(TStaticSet& data) const {
  return TBaseObject::Finalized() || !record_ || data.Relation().FindByHandle(handle_) != record_;
}

TSector* TBaseRecordAdapter::GetSector(const std::string& name) {
  std::string key = Text::FoldCase(name);
  if (auto it = columns_.find(key); it != columns_.end()) return it->second;
  Ref<TStaticSet> data = dataSet_.Lock();
  if (!data)
    throw EBaseException(ClassName(), "Набор данных объекта записи больше не существует",
                         "GetSector");
  TSector* sector = data->FieldByName(name)->Sector();
  columns_.emplace(std::move(key), sector);
  return sector;
}

TRecordBuffer TBaseRecordAdapter::LiveRecord(const std::string& name, const char* method,
                                             TSector*& column) {
  // The record is checked before the column: a column cached for a record that is gone may
  // belong to a field layout that is gone as well.
  if (Finalized())
    throw EBaseException(ClassName(),
                         "Объект записи завершён: его запись или слой больше не существуют "
                         "(поле \"" +
                             name + "\")",
                         method);
  column = GetSector(name);
  return record_;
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
  TSector* column;
  TRecordBuffer record = LiveRecord(name, "GetFieldValue", column);
  value = column->GetBufVariant(record);
}

void TBaseRecordAdapter::SetFieldValue(const std::string& name, const Variant& value) {
  TSector* column;
  TRecordBuffer record = LiveRecord(name, "SetFieldValue", column);
  column->SetBufVariant(record, value);
}

bool TBaseRecordAdapter::IsFieldNull(const std::string& name) {
  TSector* column;
  TRecordBuffer record = LiveRecord(name, "IsFieldNull", column);
  return column->BufIsNull(record);
}

bool TBaseRecordAdapter::HasField(const std::string& name) {
  Ref<TStaticSet> data = dataSet_.Lock();
  return data && data->FindField(name) != nullptr;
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

std::string TRecordAdapter::ToString() {
  Ref<TLayerEntityList> list = list_.Lock();
  // A finalized adapter cannot be located: the layer's current record is another one.
  if (!list || Finalized()) return TBaseRecordAdapter::ToString();
  // The text describes this adapter's record, not whichever record the layer stands on.
  list->LocateEntity(Ref<IInterface>(static_cast<IEntity*>(this)));
  Ref<IEntityLayer> layer = list->GetLayer();
  Ref<TStaticSet> data = layer->GetEntityData();
  Ref<ILayerDescription> description = DescriptionOf(layer);
  // Rows served without a description (read before the layers manager runs) have no natural
  // key to show.
  if (!description) return TBaseRecordAdapter::ToString();
  std::vector<std::string> names = Text::CommaTextSplit(description->GetNaturalKeyList(true));
  // A layer without its natural-key column has no natural key: fail with the data set's message.
  data->FieldByName("NaturalKey");
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  std::string text;
  for (std::string name : names) {
    // Reference fields stand in the expanded list marked with "*".
    if (!name.empty() && name.front() == '*') name.erase(0, 1);
    Ref<ILayerFieldsDescription> field = fields->FindByName(name);
    if (field && field->FieldType() == kReferenceFieldType) {
      text += GetMappingKeysValuesDerefernce(Ref<IInterface>(layer), name) + ",";
    } else {
      // A key name the description does not list is read from the data set by its name, which
      // raises the data set's message when the column is missing too.
      text += (field ? field->DisplayLabel() : name) + "=" +
              Text::StringReplace(data->FieldByName(name)->DisplayText(), "@@", "") + ",";
    }
  }
  return DropTrailingComma(text);
}

std::string TRecordAdapter::GetMappingKeysValuesDerefernce(const Ref<IInterface>& layer,
                                                           const std::string& fieldName) {
  std::vector<std::pair<std::string, Variant>> pairs;
  Ref<IEntityLayerLinks> links = Supports<IEntityLayerLinks>(layer);
  if (!links || !links->GetLinkedValues(fieldName, pairs))
    throw EBaseException(
        "TRecordAdapter.ToString->GetMappingKeysValuesDerefernce: в "
        "Layer.Customizer.GetLinkedFieldInfo требуется TLinkedFieldInfo");
  std::string text;
  for (const auto& [param, value] : pairs)
    text +=
        param + "=" + (value.IsNull() || value.IsEmpty() ? std::string() : value.AsString()) + ",";
  return DropTrailingComma(text);
}

void TRecordAdapter::GetFieldValue(const std::string& name, Variant& value) {
  TBaseRecordAdapter::GetFieldValue(name, value);
  if (!value.IsNull()) return;
  Ref<TLayerEntityList> list = list_.Lock();
  if (!list) return;
  // Only a layer that gives detail objects can stand in for the field; the description is asked
  // before the layer is moved, so that reading ordinary null fields leaves the layer alone.
  Ref<IInterface> layer = Ref<IInterface>(list->GetLayer());
  Ref<IEntityLayerLinks> links = Supports<IEntityLayerLinks>(layer);
  if (!links) return;
  Ref<ILayerFieldsDescription> fields = FieldsOf(layer);
  if (!fields || !fields->Find(name) || fields->FieldType() != kDetailFieldType) return;
  if (!links->IsLayerDataTable()) return;
  GetOwnerLayer();
  Variant id;
  TBaseRecordAdapter::GetFieldValue("ID", id);
  list->GetData()->Locate("ID", id, loCaseInsensitive);
  if (Ref<IInterface> detail = links->GetDetailImplementator(name)) value = Variant(detail);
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
