// The windows of user interfaces: the plain form an interface is shown in modally and the modal
// layer form that answers the grids' requests to switch the detail tab and to show the object's
// properties (the structure and property windows are the developer tools' own, designer/ui).
#pragma once

#include <QEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layer-forms/UserInterfaces.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/StdControls.h"
#include "views/ui/FormView.h"

//! "TLayerModalForm": a form that shows a user interface; the control of the form view
//! "Платформа.Представления.Форма" once this library is loaded.
class TLayerModalForm : public TForm, public IInterfaceShowingForm {
  Q_OBJECT

 public:
  explicit TLayerModalForm(QWidget* parent = nullptr);
  //! The interface shown (nil: none); the modal-form controller sets it before the form runs.
  void SetUserInterface(const Ref<IUserInterface>& ui) override { ui_ = ui; }
  Ref<IUserInterface> UserInterface() const { return ui_.Lock(); }

 protected:
  //! The detail-tab event switches the tab of the grid that asked; the properties event shows
  //! the interface's properties when the "InterfaceProperties" debug option is on.
  bool event(QEvent* event) override;

 private:
  WeakRef<IUserInterface> ui_;
};

namespace Uuserinterfaceforms {
//! The properties event: runs "Платформа.Интерфейсы.ПоказатьСвойстваОбъекта" for the form's
//! interface when `enabled` and an interface is shown; answers whether it ran.
bool ShowProperties(TLayerModalForm& form, bool enabled);
//! Whether the "InterfaceProperties" debug option of the settings is on.
bool InterfacePropertiesOn();
//! What a window shows of an interface's start: the rows read, whether the read ended and whether
//! it stopped before the last row.
using TStartStatus = std::function<void(int rows, bool ended, bool partial)>;
//! The start of an interface shown in `place` (in the shown window `window`) as it starts: while
//! its start pipeline runs, its view is in `place`, client-aligned, and the rows of its model
//! (the layer "Модель") show in the window's grids bound to it as they are read, the window's
//! title saying so (TFillingRead: Escape or closing the window stops the read with what was read,
//! marked partial). `*closed` is set when the window was closed during the read; `afterBatch` is
//! told the rows of each batch the window has shown (TFillingRead::AfterBatch). An interface
//! without a model, or a window no longer shown, starts as it is.
Uuserinterfaces::TStartRunner FillingStart(QWidget* window, QWidget* place, TStartStatus status,
                                           std::shared_ptr<bool> closed,
                                           std::function<void(int rows)> afterBatch = {});
//! Registers "TLayerModalForm" (and serves the form view over it) and the interface form.
void Register();
std::vector<std::string> RegisteredNames();
}  // namespace Uuserinterfaceforms
