// The conditional-group editor as its callers reach it without Qt (the designer's field grid):
// the window plug-in registers the dialog under its class name, and a caller makes it by that
// name through the modal host's dialog registry.
#pragma once

#include <string>

#include "platform/core/Interface.h"

namespace Ugroupformula {
//! The dialog class name of "Редактор формул условной группировки".
inline constexpr const char* kGroupFormulaDialogClass = "TfGroupFormula";
//! Said when the formula cannot be shown as a tree; the editor then opens empty.
inline constexpr const char* kCannotShow = "Не удалось визуализировать текущую формулу";
}  // namespace Ugroupformula

//! The conditional-group editor: one formula edited as a tree of IF-THEN-ELSE words and values.
class IGroupFormulaDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5C2E8B14-7D3A-4E96-A1F0-3B9D6C8E2A57}");
  //! Shows the editor modally over `formula`. `result` gets the tree's text when "Принять"
  //! closes it, `formula` otherwise; answers whether "Принять" closed it. A new window each
  //! call, gone when it returns.
  virtual bool Edit(const std::string& formula, std::string& result) = 0;
};
