/*
 * Gives the start-up one row that brings in the layout managers and the split pane. Register puts
 * the control class and the view kind in directly but hands the prototypes over as a filler
 * function. The string "TSplitPane" ties the class, the kind and the reported list together, so it
 * must match in all three.
 */
#include "views/ui/LayoutManagersRegistration.h"

#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"
#include "views/ViewRegistries.h"
#include "views/ui/BorderLayout.h"
#include "views/ui/CoolBarLayout.h"
#include "views/ui/SplitPane.h"
#include "views/ui/ToolBarLayout.h"
#include "views/ui/ViewKinds.h"

namespace Ulayoutmanagers {

void RegisterLayoutPrototypes() {
  Ref<ILayoutFactory> layouts = Uviewregistries::Layouts();
  layouts->RegisterLayout(kBorderLayoutName, MakeRef<TBorderLayout>());
  layouts->RegisterLayout(kToolBarLayoutName, MakeRef<TToolBarLayout>());
  layouts->RegisterLayout(kCoolBarLayoutName, MakeRef<TCoolBarLayout>());
  layouts->RegisterLayout(kSplitPaneLayoutName, MakeRef<TSplitPaneLayout>());
}

void Register() {
  Uviewregistries::AddRegistryFiller("Ulayoutmanagers::RegisterLayoutPrototypes",
                                     &RegisterLayoutPrototypes);
  Ucontrolclasses::RegisterControlClass("TSplitPane", &Ucontrolclasses::MakeControl<TSplitPane>);
  Uviewkinds::AddViewKind({kSplitPaneViewName, "TSplitPane", [](QWidget* control, bool owns) {
                             // The explicit Ref<TControlView> gives the lambda the base view type,
                             // though the object made is a composite view.
                             return Ref<TControlView>(
                                 MakeRef<TControlCompositeView>(control, owns));
                           }});
}

std::vector<std::string> RegisteredClasses() {
  return {"TSplitPane"};
}

// Written out by hand in the order of RegisterLayoutPrototypes; a manager added there needs its
// name here too.
std::vector<std::string> LayoutNames() {
  return {kBorderLayoutName, kToolBarLayoutName, kCoolBarLayoutName, kSplitPaneLayoutName};
}

}  // namespace Ulayoutmanagers

namespace {
// The managers and the split pane are registered when the program loads the views library.
const Uuistartup::TUiStartupRow kLayoutManagersRow{
    {"Ulayoutmanagers::Register", &Ulayoutmanagers::Register, &Ulayoutmanagers::RegisteredClasses}};
}  // namespace
