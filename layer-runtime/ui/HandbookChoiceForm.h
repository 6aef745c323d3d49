// The choice of reference-book records: a grid of the records a user may choose from, with OK
// and Cancel, one row or several. It stands for the reference book's selection form and knows
// nothing of layers: it shows a data set and marks the rows chosen.
#pragma once

#include <QPushButton>
#include <string>
#include <vector>

#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"

//! The choice of reference-book records.
class TfHandbookChoiceForm : public TForm {
  Q_OBJECT

 public:
  explicit TfHandbookChoiceForm(QWidget* parent = nullptr);
  ~TfHandbookChoiceForm() override;

  //! Shows the rows of `data` modally under `caption`. With `multiSelect` the grid chooses
  //! several rows, and on OK every chosen row's integer field `markField` is set to 1 (none
  //! chosen: none is marked, the current row stands for the choice). Answers the modal result.
  int Execute(const Ref<TStaticSet>& data, const std::string& caption, const std::string& markField,
              bool& multiSelect);

  TCoolGrid* cgChoice;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

namespace Uhandbookchoiceform {
//! Registers "TfHandbookChoiceForm" as a control class and as a dialog (IRecordChoiceDialog);
//! the library's start-up row runs it when the program loads the library.
void Register();
//! The control class names Register registers.
std::vector<std::string> RegisteredNames();
}  // namespace Uhandbookchoiceform
