// The window of the set-password form "Задать пароль пользователю" on the control platform: the
// user's name, the password typed twice, "Сохранить" and "Отмена". The window keeps no password:
// it hands every keystroke to the form's behaviour (TfSetUserPassword), shows what the form
// shows (texts, masks, colours) and empties its edits when it closes.
#pragma once

#include <QPushButton>
#include <string>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/ui/StdControls.h"

class TfSetUserPassword;

//! The set-password window over one form's behaviour.
class TfSetUserPasswordWindow : public TForm {
  Q_OBJECT

 public:
  //! The colour of the edits' text in the form's error state (maroon).
  static QColor ErrorColor();

  explicit TfSetUserPasswordWindow(QWidget* parent = nullptr);
  ~TfSetUserPasswordWindow() override;

  //! Shows the window over `form` through the process's modal host until the form closes (or
  //! the window does); answers the host's answer. `form` is the caller's, for the call only; the
  //! edits are emptied when it returns.
  int Execute(TfSetUserPassword& form);

  // Controls (named as the form's edits).
  TEdit* eUser;
  TEdit* ePasswd;
  TEdit* ePasswd2;
  QPushButton* btnSave;
  QPushButton* btnCancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  //! Shows the form's edits: texts, masks and colours.
  void Show();
  //! Passes a click on a button to the form and closes with the form's result when it has one.
  void Click(const char* caption);
  //! Empties the password edits (and their undo history).
  void Wipe();

  TfSetUserPassword* form_ = nullptr;
  bool showing_ = false;
};

namespace Usetuserpasswordwindow {
//! Registers the window as the dialog class "TfSetUserPassword" (the form's window, made by class
//! name; nil without a running application of widgets) and as the control class
//! "TfSetUserPasswordWindow"; the library's start-up row runs it when the program loads it.
void Register();
//! The control class names Register registers.
std::vector<std::string> RegisteredNames();
}  // namespace Usetuserpasswordwindow
