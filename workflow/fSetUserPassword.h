// The modal form "Задать пароль пользователю": a user's new password typed twice. This is the
// form's behaviour; it is shown through the process's modal host, which works its edits and
// buttons (a scripted host in tests), or, where a control platform registered the form's window
// under the class name "TfSetUserPassword" and can show it, in that window.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! One edit box of the form.
struct TFormEdit {
  std::string Name;       //!< the control's name ("eUser", "ePasswd", "ePasswd2")
  std::string Label;      //!< the caption of its row
  std::string Text;       //!< what it shows
  char PasswordChar = 0;  //!< the character shown instead of each typed one (0: the text)
  int FontColor = 0;      //!< the font colour
  bool ReadOnly = false;  //!< whether typing is refused
};

class TfSetUserPassword;

//! The window of the set-password form on a control platform, made by the class name
//! "TfSetUserPassword" (Umodalhost::CreateDialog; a maker that cannot show windows in this run
//! answers nil and the form goes to the modal host as it is).
class ISetUserPasswordWindow : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4C2E9A17-8B3D-4F61-A5E0-7D1B2C9F3E84}");
  //! Shows `form` in the window through the process's modal host and passes the user's typing
  //! and clicks to it until it closes; answers the modal host's answer. `form` is the caller's,
  //! for the call only.
  virtual int Execute(TfSetUserPassword& form) = 0;
};

//! The set-password form. The typed password never leaves the form: the form gives out only a
//! salted hash of it (PasswordHash.h), wipes the typed text when it closes and logs nothing.
class TfSetUserPassword : public TBaseObject {
 public:
  QUILLON_CLASS(TfSetUserPassword, TBaseObject)
  //! The class name its window is registered under.
  static constexpr const char* kWindowClass = "TfSetUserPassword";
  //! The form's caption.
  static constexpr const char* kCaption = "Задать пароль пользователю";
  //! The text both password edits show when the passwords differ.
  static constexpr const char* kMismatchText = "Пароли не совпадают";
  //! The save button.
  static constexpr const char* kSaveButton = "Сохранить";
  //! The cancel button.
  static constexpr const char* kCancelButton = "Отмена";
  //! The font colour of the edits in the error state (maroon).
  static constexpr int kErrorColor = 128;
  //! The usual font colour of the edits (the system's window-text colour).
  static constexpr int kWindowTextColor = static_cast<int>(0x80000008u);

  //! A new form; the error state (shared by all forms) is cleared.
  TfSetUserPassword();
  ~TfSetUserPassword() override;

  //! Shows the user's name in eUser.
  void SetUserName(const std::string& name);
  //! The salted hash of the saved password; empty unless the user saved.
  const std::string& GetPasswordHash() const { return passwordHash_; }
  //! Whether the user saved.
  bool Saved() const { return saved_; }
  //! Shows the form modally through the process's modal host; answers its modal result (mrOK
  //! when saved, mrCancel otherwise). The typed texts are wiped when it returns.
  int ShowModal();

  // What the host does with the form.
  //! An edit by name; raises for an unknown name.
  const TFormEdit& Edit(const std::string& name) const;
  //! Typing into an edit replaces its text; a read-only edit refuses.
  void TypeText(const std::string& editName, const std::string& text);
  //! A click into an edit: in the error state a password edit restores both password edits
  //! (usual colour, "*", empty) and leaves the error state.
  void ClickEdit(const std::string& editName);
  //! A click on "Сохранить" or "Отмена".
  void ClickButton(const std::string& caption);
  //! The modal result (mrNone while the form stays open).
  int ModalResult() const { return modalResult_; }
  //! Whether the form shows the mismatch (one state for all forms).
  static bool ErrorState();

 protected:
  void DoFinalize() override;

 private:
  TFormEdit& EditByName(const std::string& name);
  void Save();
  void Close(int result);
  void WipeTyped();

  TFormEdit user_;
  TFormEdit password_;
  TFormEdit repeat_;
  std::string passwordHash_;
  bool saved_ = false;
  int modalResult_ = 0;
};

//! "Платформа.ЗадатьПарольПользователю": shows the set-password form for the user named in the
//! field "ПолеПользователь" of the current record of "Документ"; when it is saved, the field
//! "ПолеПароль" gets the salted hash of the password (never the typed text) and the record is
//! posted. A cancelled form leaves the record alone.
class TSetUserPassword : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetUserPassword, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ЗадатьПарольПользователю";
  void Perform(const Ref<IParamValues>& params) override;
};
