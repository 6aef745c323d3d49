// The natural-key form as controllers reach it without Qt: the window plug-in registers the form
// under its dialog class name, and a caller makes it by that name through the modal host's
// dialog registry (Umodalhost::CreateDialog).
#pragma once

#include <string>

#include "platform/core/Interface.h"

class TStaticSet;

//! The dialog class name of the natural-key form.
inline constexpr const char* kNaturalKeyDialogClass = "TfrmNaturalKey";

//! The natural-key form: the fields that make up a layer's natural key, in key order, which the
//! user reorders.
class INaturalKeyDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6C1E47A2-95B3-4D08-A7F1-2E8B3C90D5A4}");
  //! Lists the rows of `fields` with a key position and the current row's field (at the next
  //! free position when it has none), under the caption "`captionWord`" для "<current field>".
  //! The set must outlive the dialog's use of it.
  virtual void LoadFields(const Ref<TStaticSet>& fields, const std::string& captionWord,
                          const std::string& nameField, const std::string& keyField) = 0;
  //! Shows the form modally; answers the modal result.
  virtual int ShowModal() = 0;
  //! Writes the listed positions back into the rows of the set given to LoadFields.
  virtual void StoreKeys() = 0;
};
