/*
 * Registers the state controllers and lists their names, both from one table, so a controller
 * added as a row is registered and listed together. The save guard's connector is no row of that
 * table: it is registered and named separately, and a change to it has to be made in both
 * functions.
 */
#include "workflow/StateControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-runtime/manager/PrototypeConnector.h"
#include "workflow/StateButtons.h"
#include "workflow/StateDocControllers.h"
#include "workflow/TransitionHistory.h"
#include "workflow/TransitionLocks.h"
#include "workflow/TransitionRights.h"

namespace {

const std::vector<Ucontrollerfactory::TControllerRow>& StateRows() {
  using namespace Ustatecontrollers;
  // Built once, at the first call, and shared by registration and listing.
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TNewRecordController>(),
      Ucontrollerfactory::Row<TAddStateButtonsController>(),
      Ucontrollerfactory::Row<TAddCheckDocStateRefController>(),
      Ucontrollerfactory::Row<TReturnBoolValueController>(),
      Ucontrollerfactory::Row<THardCheckByFieldEquStr>(),
      Ucontrollerfactory::Row<TCheckRVersionController>(),
      Ucontrollerfactory::Row<TSetStartStateIfNeeded>(),
      Ucontrollerfactory::Row<TGetImageIndexController>(),
      Ucontrollerfactory::Row<TAddSidePicturesMetaData>(),
      Ucontrollerfactory::Row<TAddLocksMetaData>(),
      Ucontrollerfactory::Row<TConnectRightControllers>(),
      Ucontrollerfactory::Row<TCheckRightByJump>(),
      Ucontrollerfactory::Row<TAddLockOnJumpController>(),
      Ucontrollerfactory::ClassRow<TAddDereferenceStateFldControllers>(),
      Ucontrollerfactory::Row<TAddIncidentController>(),
      Ucontrollerfactory::Row<TIncidentController>(),
      Ucontrollerfactory::Row<TIncidentPumpRecordController>(),
      Ucontrollerfactory::Row<TConnectControllerToWorkflow>(),
  };
  return rows;
}

}  // namespace

namespace Ustatecontrollers {

void RegisterStateControllers() {
  // The table goes in first and the rights providers last, because their registration may raise;
  // the controllers and the save guard are in place by then.
  Ucontrollerfactory::RegisterRows(StateRows());
  Utransitionrights::RegisterSaveGuardConnector();
  // Every name is registered before a missing rights service is reported.
  Utransitionrights::RegisterJumpRightProviders();
}

TRegisteredNames StateControllersNames() {
  TRegisteredNames names = Ucontrollerfactory::NamesOf(StateRows());
  // Added by hand because NamesOf sees only the table's rows.
  names.push_back({"", Uprototypeconnector::kTransitionSaveGuard});
  return names;
}

}  // namespace Ustatecontrollers
