#include "controllers/SystemLists.h"

#include "layer-model/LayersEntityManager.h"
#include "platform/core/CoreBase.h"
#include "platform/sql/DatabaseError.h"

namespace Usystemlists {

namespace {
// The list of `alias`, or nil when there is no system entity manager or no such layer. The
// registry asks every child about names it does not know: a database without the layer serves
// none of them. A database failure is no missing layer and passes.
Ref<TLayerEntityList> ListIfAny(const std::string& alias) {
  if (!Uentitymanager::SystemEntityManager()) return nullptr;
  try {
    return SystemList(alias);
  } catch (const EDatabaseError&) {
    throw;
  } catch (const EBaseException&) {
    return nullptr;
  }
}
}  // namespace

Ref<TLayerEntityList> SystemList(const std::string& alias) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) throw EBaseException("Нет менеджера системных слоев для " + alias);
  return manager->GetEntityList(alias);
}

bool HasRecordNamed(const std::string& alias, const char* field, const std::string& name) {
  Ref<TLayerEntityList> list = ListIfAny(alias);
  return list && list->FindByKey(field, Variant(name));
}

void AddRecordNames(ISet& names, const std::string& alias, const char* field) {
  ForEachRecord(alias, [&](IEntity& record) {
    Variant name;
    record.GetFieldValue(field, name);
    names.Add(Ref<IInterface>(Ucorebase::PackValue(name)));
  });
}

void ForEachRecord(const std::string& alias, const std::function<void(IEntity&)>& visit) {
  Ref<TLayerEntityList> list = ListIfAny(alias);
  if (!list) return;
  for (int i = 0; i < list->Size(); ++i) visit(*Supports<IEntity>(list->Get(i)));
}

}  // namespace Usystemlists
