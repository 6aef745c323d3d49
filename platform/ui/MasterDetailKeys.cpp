/*
 * Moves the keyboard focus around a form by walking its widget tree. HandleKey picks the action:
 * the focus and toggle keys act at once, climbing a fixed number of parents and then descending by
 * control name, while the tab and properties keys go as events to the window HostWindow finds. The
 * look-up helpers accept null and answer null, so look-ups can be nested without checks, and a
 * missing part simply ends with nothing focused.
 */
#include "platform/ui/MasterDetailKeys.h"

#include <QCoreApplication>
#include <cstring>

#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

namespace Umasterdetail {

namespace {

bool ClassIs(const QObject* o, const char* name) {
  return o && std::strcmp(o->metaObject()->className(), name) == 0;
}

// The child controls of a control, in creation order: widgets made as controls (they carry the
// shared Align property); the inner parts of a control (a tab row, a panel's caption) are none.
std::vector<QWidget*> ChildControls(QWidget* w) {
  std::vector<QWidget*> controls;
  if (!w) return controls;
  for (QObject* o : w->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (!c || c->isWindow() || !c->property("Align").isValid()) continue;
    controls.push_back(c);
  }
  return controls;
}

QWidget* FirstChild(QWidget* w) {
  std::vector<QWidget*> controls = ChildControls(w);
  return controls.empty() ? nullptr : controls.front();
}

// A child by name, letter case ignored.
QWidget* Find(QWidget* w, const char* name) {
  for (QWidget* c : ChildControls(w))
    if (Text::SameText(Ucontrolclasses::ToUtf8(c->objectName()), name)) return c;
  return nullptr;
}

// A direct child by name, letter case counting.
QWidget* FindExact(QWidget* w, const char* name) {
  for (QWidget* c : ChildControls(w))
    if (c->objectName() == QLatin1String(name)) return c;
  return nullptr;
}

// True means there was a widget to ask, not that it took the focus.
bool Focus(QWidget* w) {
  if (!w) return false;
  w->setFocus(Qt::ShortcutFocusReason);
  return true;
}

QWidget* Up(QWidget* w, int steps) {
  for (int i = 0; i < steps && w; ++i) w = w->parentWidget();
  return w;
}

}  // namespace

QWidget* HostWindow(QWidget* grid) {
  for (QWidget* w = grid; w; w = w->parentWidget()) {
    if (ClassIs(w, "TaxViewWafer") && w->objectName() == "axViewWafer") return w;
    if (ClassIs(w, "TLayerModalForm") || ClassIs(w, "TLayerModalFormWithResource")) return w;
  }
  return nullptr;
}

bool ToggleDetails(QWidget* grid) {
  QWidget* panel = Find(grid->parentWidget(), kToolPanel);
  auto* button = qobject_cast<TToolButton*>(FindExact(panel, kDetailsButton));
  if (!button || !button->isEnabled() || !button->Visible()) return false;
  button->SetDown(!button->isChecked());
  if (button->OnClick) button->OnClick(button);
  // The state is read again after OnClick, so if the handler lifts the button the focus goes to
  // the master grid.
  if (button->isChecked())
    FocusDetailGrid(grid);
  else
    Focus(grid);
  return true;
}

bool FocusDetailGrid(QWidget* grid) {
  QWidget* details = Find(Up(grid, 2), kDetailsPanel);
  QWidget* page = FirstChild(Find(details, kDetailSelector));
  if (!page) return false;
  // On a page with a main panel the grid must lie in that panel's table editor; there is no
  // falling back to the page itself.
  if (QWidget* main = Find(page, kMainPanel)) return Focus(Find(Find(main, kTableEditor), kGrid));
  QWidget* editor = Find(page, kTableEditor);
  return Focus(Find(editor ? editor : page, kGrid));
}

// The selector is 2, 3 or 4 parents above the grid, matching the layouts FocusDetailGrid descends:
// grid on the page, in a table editor, or in a table editor within the main panel. The name is
// checked at 2 and 3; the fourth parent is taken unchecked.
bool FocusMasterGrid(QWidget* grid) {
  QWidget* place = Up(grid, 2);
  if (place && place->objectName() != kDetailSelector) {
    place = place->parentWidget();
    if (place && place->objectName() != kDetailSelector) place = place->parentWidget();
  }
  QWidget* top = Up(place, 4);
  QWidget* inner = FirstChild(FirstChild(top));
  return Focus(Find(Find(inner, kTableEditor), kGrid));
}

void SwitchDetailTab(QWidget* control, int step) {
  QWidget* selector = nullptr;
  // Looks at parents 2, 3 and 4 of the control; the fifth ends the search.
  for (QWidget* w = Up(control, 2); w && !selector && w != Up(control, 5); w = w->parentWidget())
    if (w->objectName() == kDetailSelector) selector = w;
  // Only the tab control itself: a class derived from it is not switched.
  if (!ClassIs(selector, "TTabControl")) return;
  auto* tabs = static_cast<TTabControl*>(selector);
  const int index = tabs->TabIndex() + step;
  // The tabs do not wrap: of three, a step of 1 from index 2 gives 3 and nothing happens.
  if (index < 0 || index >= tabs->TabBar()->count()) return;
  tabs->setFocus();
  // The changing handler is told; its answer does not stop the switch.
  bool allow = true;
  if (tabs->OnChanging) tabs->OnChanging(tabs, allow);
  tabs->SetTabIndex(index);
  if (tabs->OnChange) tabs->OnChange(tabs);
  tabs->setFocus();
  tabs->update();
  // Looked up only after OnChange has run, so that a page the handler puts in place is the one
  // searched. If no grid is found, the focus stays on the tabs.
  QWidget* page = FirstChild(tabs);
  if (!page) return;
  if (QWidget* g = Find(page, kGrid)) {
    Focus(g);
    return;
  }
  Focus(Find(FirstChild(page), kGrid));
}

bool HandleKey(TCoolGrid* grid, int key, Qt::KeyboardModifiers modifiers) {
  if (!grid || !(modifiers & Qt::ControlModifier) || key == Qt::Key_Control) return false;
  const char* action = "";
  try {
    switch (key) {
      case Qt::Key_L:
        action = "ToggleDetails";
        // The answer is dropped: the key counts as taken even when the button is missing or
        // disabled.
        ToggleDetails(grid);
        return true;
      case Qt::Key_P: {
        if (!(modifiers & Qt::AltModifier)) return false;
        action = "ShowProperties";
        if (QWidget* host = HostWindow(grid)) {
          QEvent ask(PropertiesEventType);
          QCoreApplication::sendEvent(host, &ask);
        }
        return true;
      }
      case Qt::Key_Semicolon:
        action = "FocusMasterGrid";
        FocusMasterGrid(grid);
        return true;
      case Qt::Key_Apostrophe:
        action = "FocusDetailGrid";
        FocusDetailGrid(grid);
        return true;
      case Qt::Key_BracketLeft:
      case Qt::Key_BracketRight:
        action = "SwitchDetailTab";
        // The event queue owns and deletes a posted event, hence `new`, whereas the properties
        // event is sent at once and can live on the stack. The switch runs later, outside this try
        // block.
        if (QWidget* host = HostWindow(grid))
          QCoreApplication::postEvent(
              host, new TDetailTabEvent(grid, key == Qt::Key_BracketLeft ? -1 : 1));
        return true;
      default:
        return false;
    }
  } catch (const std::exception& error) {
    // The key counts as not taken; the failure is not lost.
    Ulogging::Log("Umasterdetail." + std::string(action) + ": " + error.what());
    return false;
  }
}

}  // namespace Umasterdetail
