// The formula editor as its callers reach it without Qt (the designer's field grid, the layer
// description editor of the workplace's forms): the window plug-in registers the dialog under
// its class name, and a caller makes it by that name through the modal host's dialog registry.
#pragma once

#include <string>

#include "platform/core/Interface.h"

namespace Uformulaedit {
//! The dialog class name of the formula editor ("Редактор формул").
inline constexpr const char* kFormulaEditDialogClass = "TfrmFEdit";
}  // namespace Uformulaedit

//! The formula editor: one formula edited as free text, helped by the layer's field names and
//! the function templates.
class IFormulaEditDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9A4D2E71-3B6C-4F85-8D1A-C70E5B2F9634}");
  //! Shows the editor modally over `formula` with the field names read from `fieldNames` as comma
  //! text. `result` gets the edited text when OK closes it, `formula` otherwise (also after a
  //! failure); answers whether OK closed it. A new window each call, gone when it returns.
  virtual bool Edit(const std::string& formula, const std::string& fieldNames,
                    std::string& result) = 0;
};
