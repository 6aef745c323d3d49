#include "law-text/ui/RegisterUiControllers.h"

#include "platform/core/GlobalVars.h"

namespace Uregisteruicontrollers {

Ref<IController> CreateUiController(int) {
  // No widget row is built yet: the tree, dialog, frame and check-list controllers come with
  // the structure tree and the editing controllers.
  return nullptr;
}

void RegisterUiControllers() {
  Ref<IClassRegistrator> registrator =
      Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName)->Registrator();
  for (const Uregistercontrollers::TControllerRow& row : Uregistercontrollers::ControllerTable())
    if (row.Module == Uregistercontrollers::TModule::Ui)
      if (Ref<IController> controller = CreateUiController(row.Number))
        registrator->RegisterInstance(row.Name, controller);
}

}  // namespace Uregisteruicontrollers
