/*
 * Follows the links between operation metadata records by a related list's alias and its key
 * field, and keeps the three list classes in one static table, so registration and the reported
 * names come from the same rows.
 */
#include "layer-model/OperationMetaRecords.h"

#include "layer-model/LayersEntityManager.h"

using namespace Uoperationmeta;

Ref<IList> TOperationTypesMetaRec::Bindings() {
  return SelectRelated(kBindingsAlias, "ТипОперации", FieldAsString("Код"));
}

Ref<IList> TBindToLayerMetaRec::Params() {
  return SelectRelated(kParamsAlias, "Привязка_КодЗаписи", FieldAsString("КодЗаписи"));
}

namespace Uoperationmeta {

namespace {
const std::vector<Uentitymanager::TEntityListRow>& Rows() {
  // Built on the first call; the order here is the order of registration.
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TOperationTypesMetaRecList>(kTypesAlias),
      Uentitymanager::ListRow<TBindToLayerMetaRecList>(kBindingsAlias),
      Uentitymanager::ListRow<TBindParamsMetaRecList>(kParamsAlias),
  };
  return rows;
}
}  // namespace

void RegisterOperationMetaLists() {
  Uentitymanager::RegisterEntityLists(Rows());
}

TRegisteredNames OperationMetaListNames() {
  return Uentitymanager::NamesOf(Rows());
}

}  // namespace Uoperationmeta
