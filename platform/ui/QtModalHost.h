// The modal host of a windowed run: message boxes and questions as Qt message boxes, forms run
// in a local event loop until they set their ModalResult (closing the window cancels).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/host/ModalHost.h"

class QFileDialog;
class QMessageBox;
class QPushButton;

//! The modal host over Qt widgets (needs a QApplication).
class TQtModalHost : public TInterfacedObject, public IModalHost {
 public:
  int Execute(const TModalRequest& request) override;
};

//! The file or folder dialog of an OpenFile, SaveFile or SelectDir request, set up as the host
//! shows it (caption, filter, folder, file name, options), not shown yet.
std::unique_ptr<QFileDialog> MakeFileDialog(const TModalRequest& request);

//! The message box of a MessageBox, MessageDialog, ShowMessage or Alert request, set up as the
//! host shows it (text, caption, icon, buttons), not shown yet; `buttons` receives each button
//! with the answer it gives.
std::unique_ptr<QMessageBox> MakeMessageBox(const TModalRequest& request,
                                            std::vector<std::pair<QPushButton*, int>>& buttons);
