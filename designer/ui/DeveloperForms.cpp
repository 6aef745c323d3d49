// The start-up row of the developer's windows: the class map, the interface structure and the
// object properties, each registered once, as a control class and as a dialog class of the modal
// host, when the program loads this library.
#include "designer/ide/IdeControllers.h"
#include "designer/ui/ClassMapForm.h"
#include "designer/ui/ControlsListForm.h"
#include "designer/ui/PropertyViewForm.h"
#include "layer-forms/UserInterfaces.h"
#include "platform/ui/UiStartup.h"

namespace Udeveloperforms {

void Register() {
  Uclassmapform::Register();
  Ucontrolslistform::Register();
  Upropviewform::Register();
}
std::vector<std::string> RegisteredNames() {
  return {Uidecontrollers::kClassFactoriesMapClass, Uuserinterfaces::kControlsListFormClass,
          Uuserinterfaces::kPropViewFormClass};
}
}  // namespace Udeveloperforms

namespace {
const Uuistartup::TUiStartupRow kDeveloperFormsRow{
    {"Udeveloperforms::Register", &Udeveloperforms::Register, &Udeveloperforms::RegisteredNames}};
}  // namespace
