// The hot keys that move between the master grid, the detail tabs and the detail grids of a
// layer form without the mouse. The parts of the form are found by their fixed control names;
// the form's host window is asked by two events (switch the detail tab, show the object
// properties), so that the switch runs after the key handler has returned.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QWidget>

class TCoolGrid;

namespace Umasterdetail {

//! Asks the host window to switch the detail tab (posted; the host calls SwitchDetailTab).
constexpr QEvent::Type DetailTabEventType = static_cast<QEvent::Type>(QEvent::User + 1);
//! Asks the host window for the object-properties dialog (sent at once).
constexpr QEvent::Type PropertiesEventType = static_cast<QEvent::Type>(QEvent::User + 2);

//! The request to switch the detail tab: the grid that asked and the step (-1 or 1).
class TDetailTabEvent : public QEvent {
 public:
  TDetailTabEvent(QWidget* grid, int step) : QEvent(DetailTabEventType), Grid(grid), Step(step) {}
  QPointer<QWidget> Grid;
  int Step;
};

//! The fixed control names of a layer form.
inline constexpr const char* kToolPanel = "panyeltminstrymyentov";
inline constexpr const char* kDetailsButton = "knopka_pokazdyetalizacii";
inline constexpr const char* kDetailsPanel = "panyeltmdyetalizacij";
inline constexpr const char* kDetailSelector = "syelyektordyetalizacii";
inline constexpr const char* kMainPanel = "glavnayapanyeltm";
inline constexpr const char* kTableEditor = "ryedaktortablicy";
inline constexpr const char* kGrid = "grid";

//! The host window of a grid: the grid or the first of its parents that is named "axViewWafer"
//! with the class "TaxViewWafer", or of the class "TLayerModalForm" or
//! "TLayerModalFormWithResource" (nullptr when none).
QWidget* HostWindow(QWidget* grid);
//! Acts on a key of a grid held with Ctrl (Qt key codes: L, P with Alt, semicolon, apostrophe,
//! left and right bracket); answers whether the key was taken. Failures are logged with the
//! action's name and swallowed: the key then counts as not taken. The grid view's key handler
//! calls it (a bare grid has no hot keys).
bool HandleKey(TCoolGrid* grid, int key, Qt::KeyboardModifiers modifiers);
//! Flips the show-details button of the grid's form and focuses the detail grid when it is down.
bool ToggleDetails(QWidget* grid);
//! Focuses the grid of the current detail page.
bool FocusDetailGrid(QWidget* grid);
//! Focuses the master grid of the form holding a detail grid.
bool FocusMasterGrid(QWidget* grid);
//! Moves the detail selector above `control` by `step` tabs and focuses the new page's grid;
//! nothing when the structure is not there or the new index leaves the tabs.
void SwitchDetailTab(QWidget* control, int step);

}  // namespace Umasterdetail
