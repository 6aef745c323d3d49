/*
 * Gathers the view kinds of the everyday controls into one list and adds them to the table of view
 * kinds. ViewKinds joins the generic kinds defined here with those of the button, tree and edit
 * views; Register and ControlClasses both start from it, so what is added and what the start-up
 * row names agree. The controller rows form a separate list that Register does not touch.
 */
#include "views/ui/ControlViewsRegistration.h"

#include "platform/ui/UiStartup.h"
#include "views/ui/ButtonViews.h"
#include "views/ui/EditViews.h"
#include "views/ui/SmallControllers.h"
#include "views/ui/TreeViews.h"

namespace Ucontrolviews {

namespace {
//! The kinds whose adapter is the generic one: a plain view, or a composite view over a control
//! that holds others.
std::vector<Uviewkinds::TViewKind> GenericKinds() {
  // Both functions return Ref<TControlView>, so plain and composite kinds fit the same table
  // column although the objects made differ.
  auto plain = [](QWidget* control, bool owns) {
    return Ref<TControlView>(MakeRef<TControlView>(control, owns));
  };
  auto composite = [](QWidget* control, bool owns) {
    return Ref<TControlView>(MakeRef<TControlCompositeView>(control, owns));
  };
  return {{"Платформа.Представления.Панель", "TPanel", composite},
          {"Платформа.Представления.Метка", "TLabel", plain},
          {"Платформа.Представления.Чек", "TCheckBox", plain},
          {"Платформа.Представления.КнопкаВыбора", "TRadioButton", plain},
          {"Платформа.Представления.Прокрутка", "TScrollBar", plain},
          {"Платформа.Представления.РасширеннаяПанельИнструментов", "TCoolBar", composite}};
}
}  // namespace

std::vector<Uviewkinds::TViewKind> ViewKinds() {
  // The list is built anew on each call, which is why Register may move the rows out without
  // emptying anything for later callers.
  std::vector<Uviewkinds::TViewKind> kinds = GenericKinds();
  // The order is generic kinds, buttons, trees, then edits.
  for (auto& kind : Ubuttonviews::ViewKinds()) kinds.push_back(std::move(kind));
  for (auto& kind : Utreeviews::ViewKinds()) kinds.push_back(std::move(kind));
  for (auto& kind : Ueditviews::ViewKinds()) kinds.push_back(std::move(kind));
  return kinds;
}

void Register() {
  for (Uviewkinds::TViewKind& kind : ViewKinds()) Uviewkinds::AddViewKind(std::move(kind));
}

std::vector<std::string> ControlClasses() {
  std::vector<std::string> classes;
  // Reads only the class names; nothing is registered and no view is made.
  for (const Uviewkinds::TViewKind& kind : ViewKinds()) classes.push_back(kind.ControlClass);
  return classes;
}

std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TSetTextToStatusPanel>(),
          Row<TCrystalTurnOn>(),
          Row<TCrystalTurnOff>(),
          Row<TDisconnectNavigatorFromData>(),
          Row<TClearBlockTree>(),
          Row<TClearTreeView>(),
          Row<TToolButtonClick>(),
          Row<TGridCheckModifyStatus>(),
          Row<TLoadToolBarImagesController>()};
}

}  // namespace Ucontrolviews

namespace {
// The kinds are in the table as soon as the program loads the views library.
const Uuistartup::TUiStartupRow kControlViewsRow{
    {"Ucontrolviews::Register", &Ucontrolviews::Register, &Ucontrolviews::ControlClasses}};
}  // namespace
