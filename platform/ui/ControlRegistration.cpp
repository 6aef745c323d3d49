// The platform's control classes: registered by the UI library's start-up row, when the program
// loads the library.
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"

namespace {

// A tool button has its own maker because a TToolBar parent must place it and lend it its look;
// with another parent, or none, the cast gives null and only InitControl sets it up.
QWidget* MakeToolButton(QObject* owner, QWidget* parent) {
  auto* button = new TToolButton(nullptr);
  // A tool bar lays its buttons out itself, in creation order.
  if (auto* bar = qobject_cast<TToolBar*>(parent)) {
    bar->addWidget(button);
    // These settings are copied once, at creation: nothing here carries a later change of the
    // bar's to the button.
    button->setAutoRaise(bar->Flat());
    button->setMinimumWidth(bar->ButtonWidth());
    button->setToolButtonStyle(bar->toolButtonStyle());
  }
  Ucontrolclasses::InitControl(button, owner, parent);
  return button;
}

using Ucontrolclasses::MakeControl;

// Built on the first call, so it is ready even when asked for during static initialization. A new
// control class needs a line here: registration and the list of names both read this table.
const std::vector<Ucontrolclasses::TControlClass>& StdClasses() {
  static const std::vector<Ucontrolclasses::TControlClass> classes = {
      {"TForm", MakeControl<TForm>},
      {"TEdit", MakeControl<TEdit>},
      {"TMemo", MakeControl<TMemo>},
      {"TButtonEdit", MakeControl<TButtonEdit>},
      {"TComboBox", MakeControl<TComboBox>},
      {"TListBox", MakeControl<TListBox>},
      {"TToolBar", MakeControl<TToolBar>},
      {"TToolButton", MakeToolButton},
      {"TSplitter", MakeControl<TSplitter>},
      {"TStatusBar", MakeControl<TStatusBar>},
      {"TCoolGrid", MakeControl<TCoolGrid>},
      {"TDBNavigatorEx", MakeControl<TDBNavigatorEx>},
      {"TGridToolButton", MakeControl<TGridToolButton>},
  };
  return classes;
}

const Uuistartup::TUiStartupRow kStdControlsRow{{"RegisterStdControlClasses",
                                                 &Ucontrolclasses::RegisterStdControlClasses,
                                                 &Ucontrolclasses::StdControlClassNames}};

}  // namespace

void Ucontrolclasses::RegisterStdControlClasses() {
  Ucontrolclasses::RegisterControlClasses(StdClasses());
}

// Works from the table, not from what was registered, so it needs no earlier call to
// RegisterStdControlClasses.
std::vector<std::string> Ucontrolclasses::StdControlClassNames() {
  return Ucontrolclasses::ControlClassNames(StdClasses());
}
