// The fetch dialog "Получить данные из слоя" as its callers reach it without Qt (the designer's
// field grid, the layer-description editor of the workplace's forms): the window plug-in
// registers it under its class name, and a caller makes it by that name through the modal
// host's dialog registry.
#pragma once

#include <map>
#include <string>

#include "platform/core/Interface.h"

class TStaticSet;

namespace Uformulagetin {
//! The dialog class name of "Получить данные из слоя".
inline constexpr const char* kFormulaGetInDialogClass = "TfFormulaGetIn";
}  // namespace Uformulagetin

//! The fetch dialog: the fetch formulas of one or several fields of a layer.
class IFormulaGetInDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7E3A9C52-1B4D-4F68-9A2E-5D0C8B1F3E47}");
  //! Shows the dialog modally over `fields` (positioned on the field whose formula is edited):
  //! `host` offers the modal forms and the layers manager; `nameColumn`, `formulaColumn` and
  //! `roleColumn` are the caller's columns of the field's name, formula and role, and `roles`
  //! names the caller's columns of the other roles (Ufetchdialog::TFieldColumns). On "Сохранить"
  //! the formulas are written into `fields` (not saved); answers the modal result. The caller's
  //! row and its controls are restored in every case.
  virtual int Execute(const Ref<IInterface>& host, const Ref<TStaticSet>& fields,
                      const std::string& layerAlias, const std::string& nameColumn,
                      const std::string& formulaColumn, const std::string& roleColumn,
                      const std::map<std::string, std::string>& roles) = 0;
};
