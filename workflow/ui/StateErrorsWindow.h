// The errors window of a transition: the documents kept back and what keeps each of them, one
// row per error with the picture of its level, and "OK" (go on) or "Отмена".
#pragma once

#include <QPushButton>
#include <string>
#include <vector>

#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"
#include "workflow/StateErrorsControllers.h"

class TImageList;

//! The errors window.
class TfStateErrors : public TForm {
  Q_OBJECT

 public:
  explicit TfStateErrors(QWidget* parent = nullptr);

  //! Fills the grid with the rows and shows the window through the process's modal host;
  //! answers mrOK or mrCancel.
  int Execute(const std::string& caption, const std::vector<Ustateerrors::TErrorRow>& rows);

  TCoolGrid* cgErrors;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  //! The level pictures: 0 a warning, 1 an error.
  TImageList* Images;

 private:
  Ref<TStaticSet> rows_;
};

namespace Ustateerrorswindow {
//! Registers the window as the dialog class Ustateerrors::kErrorsWindowClass (nil without a
//! running application of widgets) and as the control class "TfStateErrors"; the library's
//! start-up row runs it when the program loads it.
void Register();
//! The control class names Register registers.
std::vector<std::string> RegisteredNames();
}  // namespace Ustateerrorswindow
