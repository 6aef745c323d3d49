// What the runtime's dialogs use of the layer grid form: the form itself ("TfLayerView") lives in
// the layer forms' library, above this one, and registers its class when that library loads;
// the dialogs here make it by class name and speak to it through this base.
#pragma once

#include <functional>

#include "platform/events/LayerInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"

//! The embeddable layer grid form, as its users see it.
class TLayerGridForm : public TForm {
 public:
  //! Option bits of SetLayer.
  enum : int {
    lvCalcButton = 0x01,            //!< the sums button
    lvControlButton = 0x02,         //!< the control-check button
    lvImportMenu = 0x04,            //!< the import menu
    lvExportMenu = 0x08,            //!< the export menu
    lvAuthorColumn = 0x10,          //!< the "Author" column stays visible
    lvControlMessageColumn = 0x20,  //!< the "ControlMessage" column stays visible
    lvRemoteSettings = 0x40,        //!< the settings button
    lvLayerVersionColumn = 0x80,    //!< the "LayerVersion" column stays visible
    lvPasteDocuments = 0x100,       //!< the button that pastes documents from the clipboard
  };

  using TForm::TForm;

  //! Binds a layer with option bits; nil unbinds.
  virtual void SetLayer(const Ref<ILayer>& layer, int options) = 0;
  //! The bound layer (nil when none).
  virtual const Ref<ILayer>& Layer() const = 0;
  //! Parents the form into a host control and aligns it to the host's client area.
  virtual void PlaceOn(QWidget* host) = 0;
  //! Shows the record count and the selection in the status bar.
  virtual void UpdateStatusBar() = 0;
  //! Shows the save button (the apply button, captioned "Сохранить") and the divider before it.
  virtual void ShowSaveButton() = 0;
  //! Reads the column settings of the bound layer again.
  virtual void RefreshColumnSettings() = 0;
  //! The form's grid, tool bar and status bar.
  virtual TCoolGrid* Grid() const = 0;
  virtual TToolBar* ToolBar() const = 0;
  virtual TStatusBar* StatusBar() const = 0;

  //! A row of the grid was edited and then left (or its edit posted by leaving it).
  std::function<void(TLayerGridForm& view)> OnAfterEdit;
  //! The save key's event (the save button): `cancel` false asks to save the bound layer. A
  //! handler that answers true has done it; without one, or when it answers false, the form
  //! saves the layer itself.
  std::function<bool(TLayerGridForm& view, bool cancel)> OnKeyMission;

  //! A new form of the registered class "TfLayerView" (no parent); raises when no library
  //! registered it.
  static TLayerGridForm* Create();
};
