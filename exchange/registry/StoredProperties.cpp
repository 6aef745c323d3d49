/*
 * Finds and sets named text values in the rows of one system layer. Readers and the setter alike
 * start from Find, which searches the key index by name, so the columns must be bound first. An
 * existing record is changed through its entity, while a missing one is appended straight to the
 * data set under the list. Both registration functions read one static row table, so what is
 * registered and what is named cannot differ.
 */
#include "exchange/registry/StoredProperties.h"

#include <vector>

#include "layer-model/LayersEntityManager.h"

namespace {
const std::vector<Uentitymanager::TEntityListRow>& StoredPropertiesRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TPropertiesStoredInLayer>(TPropertiesStoredInLayer::kAlias)};
  return rows;
}
}  // namespace

void TPropertiesStoredInLayer::BindColumns(const std::string& alias) {
  TIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Ключ");
  RequiredColumn("Значение");
}

Ref<IEntity> TPropertiesStoredInLayer::Find(const std::string& name) {
  return FindByKey(std::vector<Variant>{Variant(name)});
}

std::string TPropertiesStoredInLayer::GetProperty(const std::string& name) {
  return GetPropertyDef(name, "");
}

std::string TPropertiesStoredInLayer::GetPropertyDef(const std::string& name,
                                                     const std::string& defaultValue) {
  Ref<IEntity> entity = Find(name);
  if (!entity) return defaultValue;
  Variant value;
  entity->GetFieldValue("Значение", value);
  // The default stands for a missing record only: a record whose value is null answers an empty
  // string.
  return value.IsNull() ? std::string() : value.AsString();
}

void TPropertiesStoredInLayer::SetProperty(const std::string& name, const std::string& value) {
  if (Ref<IEntity> entity = Find(name)) {
    entity->SetFieldValue("Значение", Variant(value));
    return;
  }
  TStaticSet& data = *GetData();
  data.Append();
  try {
    data.FieldByName("Ключ")->SetAsString(name);
    data.FieldByName("Значение")->SetAsString(value);
    data.Post();
  } catch (...) {
    // A failed assignment or Post can leave the new row open, and the next caller would find the
    // set still inserting.
    if (data.State() != dsBrowse) data.Cancel();
    throw;
  }
  // Unchanged: the value lives in the loaded rows and a save of the layer never writes it.
  data.SetUpdateStatus(usUnmodified);
}

namespace Ustoredproperties {

void RegisterPropertiesStoredInLayer() {
  Uentitymanager::RegisterEntityLists(StoredPropertiesRows());
}

TRegisteredNames PropertiesStoredInLayerNames() {
  return Uentitymanager::NamesOf(StoredPropertiesRows());
}

}  // namespace Ustoredproperties
