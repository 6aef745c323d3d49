#include "controllers/ObjectCache.h"

#include "controllers/ObjectPath.h"
#include "platform/core/Text.h"

namespace {
// The object a value holds, or nil.
Ref<IObject> ObjectOf(const Variant& value) {
  return value.IsInterface() ? Supports<IObject>(value.AsInterface()) : nullptr;
}
}  // namespace

TObjectCache::TObjectCache() : values_(MakeRef<TParamValues>()) {}

TObjectCache::~TObjectCache() {
  try {
    Clear();
  } catch (...) {
    // A destructor never throws: an owned object that fails to finalize is dropped as it is.
  }
}

int TObjectCache::OwnedIndex(IObject* object) {
  if (!owned_ || !object) return -1;
  for (int i = 0; i < owned_->Size(); ++i)
    if (Supports<IObject>(owned_->Get(i)).get() == object) return i;
  return -1;
}

void TObjectCache::LetGo(const Ref<IObject>& object, int skip) {
  const int index = OwnedIndex(object.get());
  if (index < 0) return;
  for (int i = 0; i < values_->Count(); ++i)
    if (i != skip && ObjectOf(values_->Get_ValueByIndex(i)).get() == object.get()) return;
  owned_->Delete(index);
  object->Finalize();
}

void TObjectCache::Put(const std::string& name, const Variant& value, bool own) {
  Ref<IObject> object = ObjectOf(value);
  // The old value goes first, unless it is the value put again.
  if (Ref<IObject> old = ObjectOf(Get(name)); old && old.get() != object.get()) {
    int index = -1;
    for (int i = 0; i < values_->Count() && index < 0; ++i)
      if (Text::SameText(values_->Get_Name(i), name)) index = i;
    LetGo(old, index);
  }
  values_->Set_Value(name, value);
  if (own && object && OwnedIndex(object.get()) < 0) {
    if (!owned_) owned_ = MakeRef<TArrayList>();
    owned_->Insert(0, Ref<IInterface>(object));
  }
}

void TObjectCache::PutAll(const Ref<IParamValues>& params) {
  for (int i = 0; i < params->Count(); ++i)
    Put(params->Get_Name(i), params->Get_ValueByIndex(i), false);
}

Variant TObjectCache::Get(const std::string& name) {
  return values_->Exists(name) ? values_->Get_Value(name) : Variant::Null();
}

bool TObjectCache::Contains(const std::string& name) {
  return values_->Exists(name) && !values_->Get_Value(name).IsNull();
}

void TObjectCache::Remove(const std::string& name) {
  if (!values_->Exists(name)) return;
  Ref<IObject> old = ObjectOf(values_->Get_Value(name));
  values_->Set_Value(name, Variant::Null());
  if (old) LetGo(old, -1);
}

void TObjectCache::Clear() {
  // The list is taken out first: an object finalized here may reach the cache again.
  Ref<IList> owned = owned_;
  owned_ = nullptr;
  if (owned) {
    for (int i = 0; i < owned->Size(); ++i)
      if (Ref<IObject> object = Supports<IObject>(owned->Get(i))) object->Finalize();
    owned->Clear();
  }
  values_ = MakeRef<TParamValues>();
}

Ref<IParamValues> TObjectCache::GetValues() {
  return values_->CloneParams();
}

Ref<IObject> TObjectCache::GetOwnedObject(int index) {
  if (!owned_ || index < 0 || index >= owned_->Size())
    throw EIndexOutOfBoundsException(ClassName(), index, "GetOwnedObject");
  return Supports<IObject>(owned_->Get(index));
}

int TObjectCache::GetOwnedCount() {
  return owned_ ? owned_->Size() : 0;
}

std::string TObjectCache::GetInternalObjectNames() {
  std::string names;
  for (int i = 0; i < GetOwnedCount(); ++i) {
    const std::string name = GetOwnedObject(i)->GetInternalObjectName();
    if (name.empty()) continue;
    if (!names.empty()) names += ";";
    names += name;
  }
  return names;
}

Ref<IList> TObjectCache::EnumProps() {
  Ref<IList> list = MakeRef<TArrayList>();
  for (int i = 0; i < values_->Count(); ++i)
    list->Add(Ref<IInterface>(Ref<IParamValues>(TParamValues::Create(
        {{Ucorecollection::accPropParams[0], Text::Trim(values_->Get_Name(i))},
         {Ucorecollection::accPropParams[1], int(ptObject)},
         {Ucorecollection::accPropParams[2], values_->Get_ValueByIndex(i)}}))));
  return list;
}

void TInitCache::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Владелец", "ПутьККэшу"});
  Uobjectpath::SetValueByPath(params->Get_Value("Владелец"), params->Get_AsString("ПутьККэшу"),
                              Variant(Ref<IInterface>(Ref<IObjectCache>(MakeRef<TObjectCache>()))));
}

namespace Uobjectcache {

void RegisterObjectCacheControllers() {
  Ucontrollerfactory::RegisterRows({Ucontrollerfactory::Row<TInitCache>()});
}

TRegisteredNames ObjectCacheControllersNames() {
  return Ucontrollerfactory::NamesOf({Ucontrollerfactory::Row<TInitCache>()});
}

}  // namespace Uobjectcache
