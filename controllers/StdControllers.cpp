#include "controllers/StdControllers.h"

#include "controllers/ABLController.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "controllers/Pipeline.h"
#include "controllers/StdControllerCaller.h"

namespace Ustdcontrollers {

using Ucontrollerfactory::NamesOf;
using Ucontrollerfactory::RegisterRows;
using Ucontrollerfactory::Row;
using Ucontrollerfactory::TControllerRow;

const std::vector<TControllerRow>& StdControllerRows() {
  // The order of registration. The selector, the formula controllers, finalizing, refreshing and
  // destroying objects, the parameter-set makers, the string iterator and the negation converter
  // take their places between these rows when they are built.
  static const std::vector<TControllerRow> rows = {
      Row<TObjectSearcher>(),
      Row<TCreateObject>(),
      Row<TSetValueInObject>(),
      Row<TPipeDefLoaderController>(),
      Row<TExecABLController>(),
      Row<TConnectToConnectionPointContoller>(),
      Row<TFireEventController>(),
      Row<TDelayedEventController>(),
      Row<TConnectStdCallerController>(),
  };
  return rows;
}

void RegisterStdControllers() {
  Ustdcontrollercaller::RegisterControllerCallers();
  RegisterRows(StdControllerRows());
  // A class, not an instance: every delayed connection is an object of its own.
  Ucontrollerfactory::ControllersRegistrator()->RegisterClass(TDelayedConnection::RegisteredName,
                                                              TDelayedConnection::StaticClass());
}

TRegisteredNames StdControllerNames() {
  TRegisteredNames names = NamesOf(StdControllerRows());
  names.push_back({Ucontrollersitf::ControllersFactoryName, TDelayedConnection::RegisteredName});
  return names;
}

void RegisterNoActionController() {
  RegisterRows({Row<TNoActionController>()});
}

TRegisteredNames NoActionControllerNames() {
  return NamesOf({Row<TNoActionController>()});
}

}  // namespace Ustdcontrollers
