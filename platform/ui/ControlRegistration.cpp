// The platform's control classes: registered by the UI library's start-up row, when the program
// loads the library.
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"

namespace {

template <class T>
QWidget* Make(QObject* owner, QWidget* parent) {
  auto* control = new T(parent);
  Ucontrolclasses::InitControl(control, owner, parent);
  return control;
}

QWidget* MakeToolButton(QObject* owner, QWidget* parent) {
  auto* button = new TToolButton(nullptr);
  // A tool bar lays its buttons out itself, in creation order.
  if (auto* bar = qobject_cast<TToolBar*>(parent)) {
    bar->addWidget(button);
    button->setAutoRaise(bar->Flat());
    button->setMinimumWidth(bar->ButtonWidth());
    button->setToolButtonStyle(bar->toolButtonStyle());
  }
  Ucontrolclasses::InitControl(button, owner, parent);
  return button;
}

struct TStdClass {
  const char* Name;
  Ucontrolclasses::TControlCreator Creator;
};

const std::vector<TStdClass>& StdClasses() {
  static const std::vector<TStdClass> classes = {
      {"TForm", Make<TForm>},
      {"TEdit", Make<TEdit>},
      {"TMemo", Make<TMemo>},
      {"TButtonEdit", Make<TButtonEdit>},
      {"TComboBox", Make<TComboBox>},
      {"TListBox", Make<TListBox>},
      {"TToolBar", Make<TToolBar>},
      {"TToolButton", MakeToolButton},
      {"TSplitter", Make<TSplitter>},
      {"TStatusBar", Make<TStatusBar>},
      {"TCoolGrid", Make<TCoolGrid>},
      {"TDBNavigatorEx", Make<TDBNavigatorEx>},
      {"TGridToolButton", Make<TGridToolButton>},
  };
  return classes;
}

const Uuistartup::TUiStartupRow kStdControlsRow{{"RegisterStdControlClasses",
                                                 &Ucontrolclasses::RegisterStdControlClasses,
                                                 &Ucontrolclasses::StdControlClassNames}};

}  // namespace

void Ucontrolclasses::RegisterStdControlClasses() {
  for (const TStdClass& c : StdClasses()) RegisterControlClass(c.Name, c.Creator);
}

std::vector<std::string> Ucontrolclasses::StdControlClassNames() {
  std::vector<std::string> names;
  for (const TStdClass& c : StdClasses()) names.emplace_back(c.Name);
  return names;
}
