/*
 * Builds the numbered table that ties controller classes to their registered names and passes its
 * rows to the controller factory. The table is a function-local static, made on the first request
 * and then shared by registration and by the name listing, so both work from the same rows.
 * Registration walks the table in order and hands it over in two batches, with the separate
 * modification rows registered between them. The name listing draws on the same two sources but
 * puts the modification names last, so its order is not the order of registration.
 */
#include "params/ConstraintParamsRegistration.h"

#include "params/AddedParamControllers.h"
#include "params/AppliedRequestControllers.h"
#include "params/BudgetClsFilter.h"
#include "params/ChoiceParamControllers.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsPanel.h"
#include "params/GroupingParamControllers.h"
#include "params/ModificationParamControllers.h"
#include "params/ParamInitControllers.h"
#include "params/ParamResultControllers.h"
#include "params/ParamValueControllers.h"
#include "params/ParamViewControllers.h"

namespace Uconstraintparams {

namespace {

using Ucontrollerfactory::TControllerRow;

// Only the number is supplied here; the rest of the row comes from the class through the factory
// template. The number must match the row's place in the table, because registration looks for a
// particular one.
template <class C>
TParamsControllerRow Built(int number) {
  return Ucontrollerfactory::BuiltRow<C>(number);
}

//! A row registered as a class: every request gets a new object (a clone of the prototype).
template <class C>
TParamsControllerRow BuiltClass(int number) {
  // The name is given twice, once to the catalogue row and once to the factory row inside it, and
  // both come from the class, so they cannot drift apart. The lambda makes a fresh C each time it
  // is called.
  return {number, C::RegisteredName,
          TControllerRow{C::RegisteredName,
                         [] { return Ref<IInterface>(Ref<IObject>(MakeRef<C>())); }, true}};
}

}  // namespace

const std::vector<TParamsControllerRow>& ConstraintParamsControllerTable() {
  // The lambda fills the table once, and C++ runs it a single time even when several threads
  // arrive together. Callers get a reference to that one object, so it must stay unchanged after
  // this point.
  static const std::vector<TParamsControllerRow> table = [] {
    std::vector<TParamsControllerRow> rows = {
        Built<TInitConstraintParamsController>(1),
        Built<TUpdateInspectorController>(2),
        Built<TCustomizeParamsColletcionController>(3),
        Built<TCustomizeParamByModelController>(4),
        Built<TGetValueParamController>(5),
        Built<TSetValueParamController>(6),
        Built<TEditButtonClickParamController>(7),
        Built<TDropDownListParamController>(8),
        Built<TGetCheckStateParamController>(9),
        Built<TSetCheckStateParamController>(10),
        Built<TSetCollapsedParamController>(11),
        Built<TGetValueFlagParamController>(12),
        Built<TInitParamStringController>(13),
        Built<TInitParamEnumController>(14),
        Built<TInitParamFloatController>(15),
        Built<TInitParamAcceptDateController>(16),
        Built<TInitParamLayerController>(17),
    };
    // The numbering goes on from the list above without a gap, so row n stands at index n - 1: row
    // 18 at index 17, row 64 at index 63.
    rows.push_back(Built<TInitParamModificationsDocumentController>(18));
    rows.push_back(Built<TInitParamDateRangeController>(19));
    rows.push_back(Built<TInitParamModifController>(20));
    rows.push_back(Built<TAddModifParamsController>(21));
    rows.push_back(Built<TGetRequestValueController>(22));
    rows.push_back(Built<TBlockLayerWithRequestController>(23));
    rows.push_back(BuiltClass<TGetValueParamPickListController>(24));
    rows.push_back(BuiltClass<TSetValueParamPickListController>(25));
    rows.push_back(Built<TEditButtonClickLayerParamController>(26));
    rows.push_back(Built<TSetValueParamLayerPickListController>(27));
    rows.push_back(Built<TEditButtonClickClsParamController>(28));
    rows.push_back(Built<TSetValueClsParamController>(29));
    rows.push_back(Built<TGetValueClsParamController>(30));
    rows.push_back(Built<TEditButtonClickFacAccClsParamController>(31));
    rows.push_back(Built<TEditButtonClickShowHandbookController>(32));
    rows.push_back(Built<TAddVersionParamController>(33));
    rows.push_back(Built<TCustomizeParamsStateController>(34));
    rows.push_back(Built<TCreateParamOnDescriptionController>(35));
    rows.push_back(Built<TAddLayerParamsController>(36));
    rows.push_back(Built<TAddChildParamToViewController>(37));
    rows.push_back(Built<TDelChildParamToViewController>(38));
    rows.push_back(Built<TAddParamToViewController>(39));
    rows.push_back(Built<TDelParamToViewController>(40));
    rows.push_back(Built<TAddParamToConstraintPanelController>(41));
    rows.push_back(Built<TDisconnectFinalizeBindForChildController>(42));
    rows.push_back(Built<TGetResultParamStringController>(43));
    rows.push_back(Built<TGetResultParamEnumController>(44));
    rows.push_back(Built<TGetResultParamLayerController>(45));
    rows.push_back(Built<TGetResultParamCheckController>(46));
    rows.push_back(Built<TGetResultParamClsController>(47));
    rows.push_back(Built<TGetResultParamDateTypeUnivController>(48));
    rows.push_back(Built<TGetResultParamStateController>(49));
    rows.push_back(Built<TGetResultParamFacAccClsController>(50));
    rows.push_back(Built<TGetResultParamRefController>(51));
    rows.push_back(Built<TGetResultFromChildsController>(52));
    rows.push_back(Built<TGetResultParamDateRangeController>(53));
    rows.push_back(Built<TSetValueParamLayerByAliasController>(54));
    rows.push_back(Built<TGetResultCPController>(55));
    rows.push_back(Built<TDelParamFromPCController>(56));
    rows.push_back(Built<TSetCheckStateParamUserController>(57));
    rows.push_back(Built<TGetValuePropController>(58));
    // This row opens the second batch. Registration finds the boundary by the number 59, so
    // renumbering rows around here also moves the point at which the modification controllers are
    // registered.
    rows.push_back(Built<TAddGroupParamController>(59));
    rows.push_back(Built<TGetResultGroupParamController>(60));
    rows.push_back(Built<TAddBudgetClsParamController>(61));
    rows.push_back(Built<TInitBudgetClsParamController>(62));
    rows.push_back(Built<TGetBudgetClsParamController>(63));
    rows.push_back(Built<TDoBudgetClsParamController>(64));
    return rows;
  }();
  return table;
}

// These rows are factory rows with no catalogue number, so they do not appear in the numbered
// table. Both the registration and the name listing have to fetch them from here.
const std::vector<Ucontrollerfactory::TControllerRow>& ModificationsControllerRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TAddParamsController>(),
      Ucontrollerfactory::Row<TInitParamsController>(),
      Ucontrollerfactory::Row<TSetParamsController>(),
      Ucontrollerfactory::Row<TGetParamsController>(),
      Ucontrollerfactory::Row<TSyncVersionWithDocumentParamsController>(),
      Ucontrollerfactory::Row<TOnChangeValueController>(),
      Ucontrollerfactory::Row<TCollapsedChildOnClearParentParamsController>(),
      Ucontrollerfactory::Row<TAddModificationFieldsController>(),
  };
  return rows;
}

void RegisterModificationsConstraintParamsControllers() {
  Ucontrollerfactory::RegisterRows(ModificationsControllerRows());
}

void RegisterConstraintParamsControllers() {
  std::vector<Ucontrollerfactory::TControllerRow> rows;
  // Hands over the rows gathered so far and empties the list, so that the second call does not
  // register the first batch again.
  auto flush = [&] {
    Ucontrollerfactory::RegisterRows(rows);
    rows.clear();
  };
  for (const TParamsControllerRow& row : ConstraintParamsControllerTable()) {
    // Rows 1 to 58 have to be handed over before the modification rows, otherwise those would be
    // registered ahead of them. The modification rows depend on this test: a table with no row 59
    // would leave them out.
    if (row.Number == 59) {
      flush();
      RegisterModificationsConstraintParamsControllers();
    }
    // The boundary test above comes before this one, so the two batches stay apart even when row
    // 59 itself has no maker.
    if (row.Built()) rows.push_back(row.Row);
  }
  // Rows 59 to 64 are still waiting when the loop ends; without this call they would be gathered
  // but not registered.
  flush();
}

TRegisteredNames ConstraintParamsControllersNames() {
  TRegisteredNames names = Ucontrollerfactory::NamesOf(
      Ucontrollerfactory::BuiltRowsOf(ConstraintParamsControllerTable()));
  // Appended to a local copy of the names, so neither static table is touched.
  const TRegisteredNames modifications =
      Ucontrollerfactory::NamesOf(ModificationsControllerRows());
  names.insert(names.end(), modifications.begin(), modifications.end());
  return names;
}

}  // namespace Uconstraintparams
