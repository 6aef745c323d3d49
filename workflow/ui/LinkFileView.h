// The viewer of a document's attached files: a grid of the files (name, size, author, date,
// rejected) and the buttons "Прикрепить…", "Открепить", "Отклонить", "Сохранить как…", enabled
// by what the user may do. Files are chosen and saved through the modal host's file dialogs;
// every write asks the rights again (the viewer's permissions only enable buttons).
#pragma once

#include <QPushButton>
#include <string>
#include <vector>

#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"
#include "workflow/AttachedFiles.h"

//! The viewer window over one document.
class TfLinkFileView : public TForm {
  Q_OBJECT

 public:
  explicit TfLinkFileView(QWidget* parent = nullptr);
  ~TfLinkFileView() override;

  //! Shows the files of `document` with the three permissions until the window is closed.
  int Execute(int64_t document, const Uattachedfiles::TFileRights& rights,
              Uattachedfiles::TRightsCheck check);
  //! Loads the files of `document` and enables the buttons by `rights`, without showing the
  //! window; `check` is what every write asks again.
  void Load(int64_t document, const Uattachedfiles::TFileRights& rights,
            Uattachedfiles::TRightsCheck check);
  //! Reads the document's files again into the grid.
  void Reload();

  TCoolGrid* cgFiles;
  QPushButton* btnAttach;
  QPushButton* btnDetach;
  QPushButton* btnReject;
  QPushButton* btnSave;
  QPushButton* btnClose;

 private:
  //! Runs a write; its failure (a refusal among them) is shown, and the grid is read again.
  void Write(const std::function<void()>& write);
  //! The link and packet of the current row; false without one.
  bool Current(int64_t& link, int64_t& packet) const;
  void Attach();
  void SaveAs();

  int64_t document_ = 0;
  Uattachedfiles::TRightsCheck check_;
};

namespace Ulinkfileview {
//! Registers the viewer as the dialog class "TfLinkFileView" (nil without a running application
//! of widgets) and as the control class of that name; run when the program loads the library.
void Register();
std::vector<std::string> RegisteredNames();
}  // namespace Ulinkfileview
