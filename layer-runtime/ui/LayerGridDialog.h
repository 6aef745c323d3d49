// The editing of a short layer in a dialog: the layer grid form of the layer on the left, the
// buttons OK and Cancel on the right. Code without Qt reaches it as ILayerGridDialog (the dialog
// class "TfLayerGridDialog"); the caller saves or cancels the edits by the answer.
#pragma once

#include <QPushButton>
#include <string>
#include <vector>

#include "layer-runtime/ui/LayerGridForm.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

//! The dialog of a layer edited in place.
class TfLayerGridDialog : public TForm {
  Q_OBJECT

 public:
  //! The buttons stand at this distance from the right of the client area (275 of 386).
  static constexpr int kButtonsFromRight = 116;

  explicit TfLayerGridDialog(QWidget* parent = nullptr);
  ~TfLayerGridDialog() override;

  //! Shows `layer` modally under `caption` at `place`; answers the modal result. The layer is
  //! let go afterwards, also on failure.
  int Execute(const Ref<ILayer>& layer, const std::string& caption, const TDialogPlace& place);

  TPanel* pLayerView;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  //! The embedded layer grid form (owned by pLayerView).
  TLayerGridForm* LayerView;
};

namespace Ulayergriddialog {
//! Registers the dialog as a control class and as a dialog (ILayerGridDialog) under its class
//! name; the library's start-up row runs
//! it when the program loads the library.
void Register();
//! The class names Register registers.
std::vector<std::string> RegisteredNames();
}  // namespace Ulayergriddialog
