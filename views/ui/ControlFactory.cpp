/*
 * Makes controls by class name and keeps them findable by object name. CreateControl in the
 * factory transliterates the requested name, asks the storage for a control already under it, and
 * only then creates one, names it and hands it to the storage. The container storage does the
 * lookup and the parenting on a real widget that it watches but does not own. Creation goes
 * through the shared registry of control classes, so the allowed classes must be registered first;
 * the start-up row at the end of the namespace code hands over the function for that.
 */
#include "views/ui/ControlFactory.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/events/TextUtils.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"
#include "views/ui/LayoutControl.h"

namespace Ucontrolfactory {

using Ucontrolclasses::MakeControl;

const std::vector<Ucontrolclasses::TControlClass>& AllowedControlClasses() {
  // A function-local static is built on the first call, so the list is ready even if other
  // start-up code asks for it before this file's own globals exist.
  static const std::vector<Ucontrolclasses::TControlClass> classes = {
      {"TButton", MakeControl<TButton>},
      {"TCheckBox", MakeControl<TCheckBox>},
      {"TComboBox", MakeControl<TComboBox>},
      {"TEdit", MakeControl<TEdit>},
      {"TGroupBox", MakeControl<TGroupBox>},
      {"TLabel", MakeControl<TLabel>},
      {"TListBox", MakeControl<TListBox>},
      {"TMemo", MakeControl<TMemo>},
      {"TRadioButton", MakeControl<TRadioButton>},
      {"TScrollBar", MakeControl<TScrollBar>},
      {"TStaticText", MakeControl<TStaticText>},
      {"TForm", MakeControl<TForm>},
      {"TFrame", MakeControl<TFrame>},
      {"TControlBar", MakeControl<TControlBar>},
      {"TImage", MakeControl<TImage>},
      {"TPanel", MakeControl<TPanel>},
      {"TRadioGroup", MakeControl<TRadioGroup>},
      {"TSplitter", MakeControl<TSplitter>},
      {"TCheckGroup", MakeControl<TCheckGroup>},
      {"TExtLabel", MakeControl<TExtLabel>},
      {"TImageComboBox", MakeControl<TImageComboBox>},
      {"TBitBtn", MakeControl<TBitBtn>},
      {"TSpeedButton", MakeControl<TSpeedButton>},
      {"TMainMenu", MakeControl<TMainMenu>},
      {"TToolBar", MakeControl<TToolBar>},
      {"TCoolBar", MakeControl<TCoolBar>},
      {"TCoolBand", MakeControl<TCoolBand>},
      {"TPageControl", MakeControl<TPageControl>},
      {"TStatusBar", MakeControl<TStatusBar>},
      {"TStatusPanel", MakeControl<TStatusPanel>},
      {"TTabControl", MakeControl<TTabControl>},
      {"TTabSheet", MakeControl<TTabSheet>},
      {"TTreeView", MakeControl<TTreeView>},
      {"TToolButton", MakeControl<TToolButton>},
  };
  return classes;
}

void RegisterAllowedControlClasses() {
  Ucontrolclasses::RegisterControlClasses(AllowedControlClasses());
}

// Names and constructors come from the same list, so a class added there is registered and named
// together.
std::vector<std::string> AllowedControlClassNames() {
  return Ucontrolclasses::ControlClassNames(AllowedControlClasses());
}

// Letter case is ignored: "tbutton" matches "TButton". An unknown or empty name gives false.
bool IsAllowedControlClass(const std::string& className) {
  for (const Ucontrolclasses::TControlClass& c : AllowedControlClasses())
    if (Text::SameText(c.Name, className)) return true;
  return false;
}

// A null control gives false, because qobject_cast of a null pointer yields null.
bool IsWindowedContainer(const QWidget* control) {
  // Subclasses count as their class (a TCheckGroup is a TRadioGroup, a TFrame a TPanel).
  return qobject_cast<const TPanel*>(control) || qobject_cast<const TForm*>(control) ||
         qobject_cast<const TGroupBox*>(control) || qobject_cast<const TRadioGroup*>(control) ||
         qobject_cast<const TToolBar*>(control) || qobject_cast<const TCoolBar*>(control) ||
         qobject_cast<const TPageControl*>(control) || qobject_cast<const TTabSheet*>(control) ||
         qobject_cast<const TTabControl*>(control) || qobject_cast<const TStatusBar*>(control);
}

}  // namespace Ucontrolfactory

namespace {
// The allowed classes are registered when the program loads the views library.
const Uuistartup::TUiStartupRow kAllowedControlsRow{
    {"Ucontrolfactory::RegisterAllowedControlClasses",
     &Ucontrolfactory::RegisterAllowedControlClasses, &Ucontrolfactory::AllowedControlClassNames}};

// The text in what is glued straight after the class name, so it must begin with its own space:
// "TFoo" and " не найден." end the message as "класс TFoo не найден."
[[noreturn]] void Refuse(const std::string& className, const char* what) {
  throw EBaseException("TControlDefaultFactory.CreateControlInstance: класс " + className + what);
}
}  // namespace

QWidget* TControlDefaultFactory::CreateControlInstance(const std::string& className) {
  // A dialog of the modal host is made by its own registry, never as a control.
  if (Umodalhost::DialogClassRegistered(className))
    Refuse(className, " не является элементом управления.");
  // Asked after the dialog check, so a dialog class gets the message about not being a control
  // rather than the one about not being found.
  if (!Ucontrolclasses::ControlClassRegistered(className)) Refuse(className, " не найден.");
  return Ucontrolclasses::CreateControl(className, nullptr, nullptr);
}

QWidget* TControlDefaultFactory::CreateControl(const std::string& name,
                                               const std::string& className) {
  // The transliterated form serves both the lookup and the new object name. If only one of them
  // used it, a second request for the same name would miss the first control and make a duplicate.
  const std::string controlName = Utextutils::TransliterateText(name);
  // A control already stored under the name is returned as it is; className is not compared with
  // its class.
  if (storage_)
    if (QWidget* found = storage_->FindControl(controlName)) return found;
  QWidget* control = CreateControlInstance(className);
  control->setObjectName(Ucontrolclasses::FromUtf8(controlName));
  auto* panel = qobject_cast<TPanel*>(control);
  // The cast also succeeds for subclasses of TPanel, so the exact class name is checked too. A
  // plain panel loses its caption and bevels, while a TFrame keeps its own look.
  if (panel && Ucontrolclasses::ControlClassName(panel) == "TPanel") {
    panel->SetCaption({});
    panel->SetBevelInner(TPanel::bvNone);
    panel->SetBevelOuter(TPanel::bvNone);
  }
  // Without a storage the control is returned with no parent, and freeing it is up to the caller.
  if (storage_) {
    try {
      storage_->AddControl(control);
    } catch (...) {
      // Until the storage accepts it the control has no parent to free it, so a failed AddControl
      // would leak it. The error still reaches the caller.
      delete control;
      throw;
    }
  }
  return control;
}

void TControlDefaultFactory::CreateLayoutItem(const std::string& name, const std::string& className,
                                              Ref<ILayoutControl>& item) {
  // Goes through CreateControl, so a repeated name gives a layout item over the control already
  // stored rather than over a new one.
  item = Ulayoutcontrol::LayoutItemOf(CreateControl(name, className));
}

QWidget* TContainerControlStorage::FindControl(const std::string& name) {
  if (!container_) return nullptr;
  // The search stops at direct children, so a control of the same name inside a nested panel is
  // not found. Qt compares object names with regard to letter case.
  return container_->findChild<QWidget*>(Ucontrolclasses::FromUtf8(name),
                                         Qt::FindDirectChildrenOnly);
}

void TContainerControlStorage::AddControl(QWidget* control) {
  if (!container_)
    throw EBaseException("TContainerControlStorage", "Элемент управления представления уничтожен",
                         "AddControl");
  // The parent is set as the "Parent" property, its QWidget address carried in a Variant. Once it
  // is the container's child, later FindControl calls can see it.
  Ucontrolclasses::SetControlProperty(
      control, "Parent",
      Variant::FromPointer(reinterpret_cast<intptr_t>(static_cast<QWidget*>(container_.data()))));
}
