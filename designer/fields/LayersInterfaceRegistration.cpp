/*
 * Keeps the designer's numbered controller catalogue and derives from it both what gets registered
 * and the list of registered names. The catalogue is built on first use; its built rows, followed
 * by one extra controller without a number, form the registration list. Registration and the name
 * list take that same list, so they cannot drift apart.
 */
#include "designer/fields/LayersInterfaceRegistration.h"

#include <string>

#include "designer/fields/DescriptionChecks.h"
#include "designer/fields/FieldGridControllers.h"
#include "designer/fields/FieldPropertyLocks.h"
#include "designer/fields/FormulaEditorLaunchers.h"
#include "designer/links/LayersLinkEditor.h"
#include "designer/storage/LayerDataTransfer.h"

namespace Ulayersinterface {

using Ucontrollerfactory::BuiltRow;
using Ucontrollerfactory::TCatalogueRow;

namespace {
// A pending row has no class whose RegisteredName could be read, so its full name is put together
// here from the prefix and the short name.
TCatalogueRow Pending(int number, const char* name) {
  return Ucontrollerfactory::PendingRow(number, std::string(kPrefix) + name);
}
}  // namespace

// The table is a function-local static: it is filled once, and the returned reference stays valid
// for callers. A new controller needs its number given by hand, in step with its place in the
// list.
const std::vector<TCatalogueRow>& LayersInterfaceControllerTable() {
  static const std::vector<TCatalogueRow> table = {
      BuiltRow<TFillDBFieldNamesListController>(1),
      BuiltRow<TSetFieldTypeByDBFieldNameController>(2),
      BuiltRow<TTuneColumnNatutalKeyController>(3),
      BuiltRow<TTuneColumnSubTypeNameController>(4),
      BuiltRow<TSetMaskByClsController>(5),
      BuiltRow<TShowFormEditController>(6),
      BuiltRow<TTuneColumnHandlerNameController>(7),
      BuiltRow<TTuneColumnLinkedNameController>(8),
      BuiltRow<TTuneColumnAggregationTypeController>(9),
      BuiltRow<TClearLockedFieldsController>(10),
      BuiltRow<TCheckNaturalKeyController>(11),
      {12, TTuneGridForLayerFieldsController::RegisteredName,
       Ucontrollerfactory::ClassRow<TTuneGridForLayerFieldsController>()},
      BuiltRow<TLockFieldReadOnlyController>(13),
      BuiltRow<TLockFieldRequiredController>(14),
      BuiltRow<TLockFieldFieldSizeController>(15),
      BuiltRow<TLockFieldMaskController>(16),
      BuiltRow<TLockFieldEnumController>(17),
      BuiltRow<TLockFieldAggregateFuncController>(18),
      BuiltRow<TLockFieldSubTypeNameController>(19),
      BuiltRow<TLockFieldSubTypeStoredNameController>(20),
      BuiltRow<TLockFieldAggregationTypeController>(21),
      BuiltRow<TLockFieldNaturalKeyController>(22),
      BuiltRow<TShowFormConventionalGroupController>(23),
      BuiltRow<TCheckFormulaController>(24),
      BuiltRow<TShowFormGetInController>(25),
      BuiltRow<TConnectAspectToDetailController>(26),
      BuiltRow<TSetFieldTypeForAppliedTypeController>(27),
      Pending(28, "ПроверитьИзменениеТаблицИПолей"),
      Pending(29, "ПроверитьИзменениеТаблицИПолейБезЗапроса"),
      BuiltRow<Ulayerdatatransfer::TCopyDataManualController>(30),
      BuiltRow<TCheckLinkedFieldInDescr>(31),
      BuiltRow<TLayersLinkEditor>(32),
  };
  return table;
}

namespace {
//! The table's built rows and the designer's own: the field grid following the descriptions.
std::vector<Ucontrollerfactory::TControllerRow> RegisteredRows() {
  // Rows 28 and 29 have no class and drop out here, so 30 of the 32 rows remain; with the row
  // added below, 31 controllers are registered.
  std::vector<Ucontrollerfactory::TControllerRow> rows =
      Ucontrollerfactory::BuiltRowsOf(LayersInterfaceControllerTable());
  rows.push_back(Ucontrollerfactory::Row<TFollowLayerFieldsController>());
  return rows;
}
}  // namespace

void RegisterLayersInterfaceControllers() {
  Ucontrollerfactory::RegisterRows(RegisteredRows());
}

TRegisteredNames LayersInterfaceControllerNames() {
  return Ucontrollerfactory::NamesOf(RegisteredRows());
}

}  // namespace Ulayersinterface
