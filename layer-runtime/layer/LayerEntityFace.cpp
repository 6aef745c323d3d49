// The layer as a list of its entities: every list operation goes to the layer's own entity list,
// and the list's layer is the layer itself. Also what record adapters ask of a run-time layer
// beyond its rows.
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/StaticSet.h"

#include "layer-model/LayerDescription.h"

namespace {

//! The entity list of a layer; a registered list class that made no entity list is reported
//! rather than followed into a null list.
TLayerEntityList& ListOf(TLayer& layer) {
  Ref<TLayerEntityList> list = layer.GetEntityList();
  if (!list)
    throw EBaseException(
        layer.ClassName(),
        "Для слоя \"" + layer.GetInternalObjectName() + "\" не создан список сущностей",
        "GetEntityList");
  // The layer holds the list for as long as it lives, so the reference may be handed back.
  return *list;
}

}  // namespace

Ref<IIterator> TLayer::Iterator() {
  return ListOf(*this).Iterator();
}

bool TLayer::Add(const Ref<IInterface>& item) {
  return ListOf(*this).Add(item);
}

bool TLayer::AddAll(const Ref<ICollection>& other) {
  return ListOf(*this).AddAll(other);
}

void TLayer::Clear() {
  ListOf(*this).Clear();
}

bool TLayer::Contains(const Ref<IInterface>& item) {
  return ListOf(*this).Contains(item);
}

bool TLayer::ContainsAll(const Ref<ICollection>& other) {
  return ListOf(*this).ContainsAll(other);
}

bool TLayer::IsEmpty() {
  return ListOf(*this).IsEmpty();
}

bool TLayer::Remove(const Ref<IInterface>& item) {
  return ListOf(*this).Remove(item);
}

bool TLayer::RemoveAll(const Ref<ICollection>& other) {
  return ListOf(*this).RemoveAll(other);
}

bool TLayer::RetainAll(const Ref<ICollection>& other) {
  return ListOf(*this).RetainAll(other);
}

int TLayer::Size() {
  return ListOf(*this).Size();
}

void TLayer::Insert(int index, const Ref<IInterface>& item) {
  ListOf(*this).Insert(index, item);
}

bool TLayer::InsertAll(int index, const Ref<ICollection>& other) {
  return ListOf(*this).InsertAll(index, other);
}

Ref<IInterface> TLayer::Get(int index) {
  return ListOf(*this).Get(index);
}

int TLayer::IndexOf(const Ref<IInterface>& item) {
  return ListOf(*this).IndexOf(item);
}

int TLayer::LastIndexOf(const Ref<IInterface>& item) {
  return ListOf(*this).LastIndexOf(item);
}

Ref<IListIterator> TLayer::ListIterator(int from) {
  return ListOf(*this).ListIterator(from);
}

Ref<IInterface> TLayer::Delete(int index) {
  return ListOf(*this).Delete(index);
}

Ref<IInterface> TLayer::Replace(int index, const Ref<IInterface>& item) {
  return ListOf(*this).Replace(index, item);
}

Ref<IList> TLayer::SubList(int from, int to) {
  return ListOf(*this).SubList(from, to);
}

Ref<IEntity> TLayer::FindByKey(const std::vector<Variant>& values) {
  return ListOf(*this).FindByKey(values);
}

Ref<IEntity> TLayer::FindByKey(const std::string& fields, const Variant& values) {
  return ListOf(*this).FindByKey(fields, values);
}

Ref<IList> TLayer::Select(const std::string& filter) {
  return ListOf(*this).Select(filter);
}

Ref<IList> TLayer::SelectByScope(const std::vector<Variant>& values) {
  return ListOf(*this).SelectByScope(values);
}

int TLayer::GetClearCount() {
  return ListOf(*this).GetClearCount();
}

Ref<IEntityLayer> TLayer::GetLayer() {
  return Ref<IEntityLayer>(static_cast<IEntityLayer*>(this));
}

Ref<IEntity> TLayer::CreateEntity(TRecordBuffer record) {
  return ListOf(*this).CreateEntity(record);
}

bool TLayer::LocateEntity(const Ref<IInterface>& entity) {
  return ListOf(*this).LocateEntity(entity);
}

Ref<IEntity> TLayer::GetCurrentEntity() {
  return ListOf(*this).GetCurrentEntity();
}

// ---- What record adapters ask -----------------------------------------------------------------

Ref<ILayerDescription> TLayer::GetEntityDescription() {
  return GetDescription();
}

bool TLayer::GetLinkedValues(const std::string& fieldName,
                             std::vector<std::pair<std::string, Variant>>& pairs) {
  pairs.clear();
  Ref<TLayerCustomizer> customizer = Customizer();
  Ref<TLinkedFieldInfo> info = customizer ? customizer->CreateLinkedFields(fieldName) : nullptr;
  if (!info || !data_) return false;
  TField* parent = data_->FindField(info->FieldName);
  const std::string parentValue = parent ? parent->Text() : std::string();
  // Read the links from a copy: a kind may add links while it computes.
  std::vector<std::string> names;
  for (const auto& link : info->Links()) names.push_back(link->ParamName);
  for (const std::string& name : names) {
    bool found = false;
    std::string value;
    info->GetLinkedValue(name, parentValue, *data_, found, value);
    pairs.emplace_back(name, found ? Variant(value) : Variant::Null());
  }
  return true;
}

Ref<IInterface> TLayer::GetDetailImplementator(const std::string& name) {
  Ref<ILayer> detail = GetDetail(name, 0, false);
  Ref<IImplementatorLink> face = Supports<IImplementatorLink>(detail);
  return face ? face->GetImplementator() : nullptr;
}
