// The one modal-host interface: every blocking interaction with the user (message boxes,
// questions, alerts, modal forms; later menus and file dialogs) goes through it, so that a
// headless run answers from a script and no test can hang on a dialog.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/host/HostInterfaces.h"

//! What a modal request shows.
enum class TModalKind {
  MessageBox,     //!< a message box with buttons and an icon; answers the button
  MessageDialog,  //!< a message dialog (may carry "to all" buttons); answers the button
  ShowMessage,    //!< an information text with OK
  Alert,          //!< an alert (text, caption, display time)
  Form,           //!< a modal form (text: its caption); answers the form's modal result
  PopupMenu,      //!< a popup menu (text: its lines joined by line feeds); answers the line chosen
                  //!< (0-based) or -1 when closed without a choice
  TextEntry,      //!< a line of text to enter (text: the prompt; Value: the text offered);
                  //!< answers mrOK with the text in *Answer, or mrCancel
  OpenFile,       //!< a file to open (text: the caption); answers mrOK with the path in *Answer
  SaveFile,       //!< a file to save to (text: the caption); as OpenFile
  SelectDir,      //!< a folder (text: the caption; Value: the folder offered); *Answer receives
                  //!< the folder the dialog holds when it closes, confirmed (mrOK) or not
};

//! The settings and the answers of a file dialog beyond its caption, filter and file name.
struct TFileDialogOptions {
  std::string DefaultExt;  //!< added to a name typed without one
  std::string InitialDir;  //!< the folder shown first
  bool MustExist = false;  //!< only an existing file may be chosen
  //! A file to write: new names are taken, an existing file only after the user confirmed that
  //! it is to be replaced.
  bool OverwritePrompt = false;
  bool MultiSelect = false;  //!< several files may be chosen
  //! In: the filter shown first (1-based); out: the filter in use when the dialog closed.
  int FilterIndex = 1;
  //! Out: the files chosen (one unless MultiSelect).
  std::vector<std::string> Files;
};

//! Button sets of message boxes (the values of the platform's message box flags).
enum TModalButtons : int {
  mbOK = 0,
  mbOKCancel = 1,
  mbYesNoCancel = 3,
  mbYesNo = 4,
  mbYesNoToAllCancel = 0x100,  //!< Yes, No, No to all, Yes to all, Cancel
};

//! Icons of message boxes.
enum TModalIcon : int {
  miNone = 0,
  miError = 0x10,
  miQuestion = 0x20,
  miWarning = 0x30,
  miInformation = 0x40,
};

//! Answers of message boxes.
enum TModalResult : int {
  mrNone = 0,
  mrOK = 1,
  mrCancel = 2,
  mrYes = 6,
  mrNo = 7,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

//! One modal request.
struct TModalRequest {
  TModalKind Kind = TModalKind::MessageBox;
  std::string Text;
  std::string Caption;
  int Buttons = mbOK;
  int Icon = miNone;
  //! Display time of an alert, in milliseconds.
  int Milliseconds = 0;
  //! The form of a Form request: the host shows it and works its controls until the form sets
  //! its modal result.
  Ref<IInterface> Form = nullptr;
  //! The lines of a popup menu (a subitem indented by two blanks per level, a separator "-").
  std::vector<std::string> Items = {};
  //! The pictures of a popup menu's lines (an IPictureCollection; line i shows picture i), and
  //! the lines that start a new column of the menu.
  Ref<IInterface> Pictures = nullptr;
  std::vector<int> ColumnStarts = {};
  //! The text or the file name offered.
  std::string Value = {};
  //! File name filter: "description|*.ext;*.ext2|…" pairs.
  std::string Filter = {};
  //! Maximum length of an entered text, in characters (0: no limit).
  int MaxLength = 0;
  //! Screen point of a popup menu (-1, -1: where the mouse cursor is).
  int X = 0, Y = 0;
  //! Receives the text entered or the file chosen (the caller's variable, for the call only).
  std::string* Answer = nullptr;
  //! The options of a file dialog, answered in place (the caller's, for the call only).
  TFileDialogOptions* FileOptions = nullptr;
};

//! A form a modal host can run: the host shows it until its modal result is set (1–7).
class IModalForm : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F0B7B52-3E1D-4B8F-9C55-2B0E8A4D17C3}");
  //! The form's modal result (mrNone while it is open).
  virtual int GetModalResult() = 0;
  //! The form's caption.
  virtual std::string GetCaption() = 0;
};

//! Name of a request kind, for messages.
const char* ModalKindName(TModalKind kind);

//! The modal host.
class IModalHost : public virtual IInterface {
 public:
  //! Shows the request and waits; answers the button chosen (mrNone for kinds without one).
  virtual int Execute(const TModalRequest& request) = 0;
};

//! A modal request the scripted host was not told to expect.
class EUnexpectedModal : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EUnexpectedModal)
};

//! The modal host of tests: answers the requests it expects, in order; anything else (another
//! kind or text, or a request after the last one) is reported to the failure handler at once and
//! raised as EUnexpectedModal. Expected requests never shown are reported by VerifyAllShown and
//! when the host is destroyed.
class TScriptedModalHost : public TInterfacedObject, public IModalHost {
 public:
  //! `onFailure` receives each failure's message (tests pass ADD_FAILURE).
  explicit TScriptedModalHost(std::function<void(const std::string&)> onFailure);
  ~TScriptedModalHost() override;

  //! Expects a request of `kind` with exactly this text; answers `answer`.
  TScriptedModalHost& Expect(TModalKind kind, const std::string& text, int answer = mrNone);
  //! Expects a message box with this text; answers `answer`.
  TScriptedModalHost& ExpectMessageBox(const std::string& text, int answer);
  //! Expects an information message with this text.
  TScriptedModalHost& ExpectShowMessage(const std::string& text);
  //! What a test does with a shown form (types, clicks); answers the form's modal result.
  using TFormScript = std::function<int(const Ref<IInterface>& form)>;
  //! Expects a modal form with this caption; `script` works it and gives the answer.
  TScriptedModalHost& ExpectForm(const std::string& caption, TFormScript script);
  //! What a test does to a shown IModalForm (QTest clicks and keys): the action must set the
  //! form's ModalResult, which answers; a form left without one is a failure.
  using TFormAction = std::function<void(const Ref<IInterface>& form)>;
  //! Expects an IModalForm with this caption; `action` works it until it sets its ModalResult.
  TScriptedModalHost& ExpectFormAction(const std::string& caption, TFormAction action);
  //! Expects a popup menu of exactly these lines; chooses the line `choice` (-1: none).
  TScriptedModalHost& ExpectPopupMenu(const std::vector<std::string>& lines, int choice);
  //! Expects a text entry with this prompt; enters `text` (cancels when `ok` is false). A text
  //! longer than the request's maximum length is a failure.
  TScriptedModalHost& ExpectTextEntry(const std::string& prompt, const std::string& text,
                                      bool ok = true);
  //! Expects a file dialog (OpenFile or SaveFile) with this caption; chooses `path` ("" cancels;
  //! several files of a multiple choice separated by line feeds) with filter `filterIndex`
  //! (0: the one offered). A dialog whose options allow only existing files refuses a path that
  //! does not exist, as a failure.
  TScriptedModalHost& ExpectFileDialog(TModalKind kind, const std::string& caption,
                                       const std::string& path, int filterIndex = 0);
  //! Expects a folder dialog with this caption; it holds `folder` when it closes, confirmed or
  //! not.
  TScriptedModalHost& ExpectDirDialog(const std::string& caption, const std::string& folder,
                                      bool ok = true);

  int Execute(const TModalRequest& request) override;

  //! Reports every expected request not shown yet; answers whether all were shown.
  bool VerifyAllShown();
  //! The requests shown so far, in order.
  const std::vector<TModalRequest>& Shown() const { return shown_; }
  //! The file-dialog options of each request shown so far, as they were when it was shown
  //! (default options for a request without them).
  const std::vector<TFileDialogOptions>& ShownFileOptions() const { return shownOptions_; }

 private:
  struct TExpectation {
    TModalKind kind;
    std::string text;
    int answer;
    TFormScript script;
    TFormAction action;
    std::string answerText = {};
    int filterIndex = 0;
  };
  std::function<void(const std::string&)> onFailure_;
  std::vector<TExpectation> expected_;
  size_t next_ = 0;
  std::vector<TModalRequest> shown_;
  std::vector<TFileDialogOptions> shownOptions_;
  bool verified_ = false;
};

//! The modal host of a console: texts go to `out`; a question reads its answer from `in` when
//! input is interactive ("д"/"y" yes, "н"/"n" no, "о"/"c" cancel, "ок"/"ok", "всем"/"all" yes to
//! all, "никому"/"none" no to all), and raises when it is not, so a run without a user never
//! guesses an answer. A console shows no forms: a form request raises.
class TConsoleModalHost : public TInterfacedObject, public IModalHost {
 public:
  TConsoleModalHost(std::istream& in, std::ostream& out, bool interactive);
  int Execute(const TModalRequest& request) override;

 private:
  std::istream& in_;
  std::ostream& out_;
  bool interactive_;
};

class TStaticSet;

//! A dialog that edits one text in place (the numeric-entry dialog), made by class name.
class ITextEditDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0D5B8E41-9C27-4A36-B1F3-6E2A94C8D715}");
  //! Shows the dialog over `text`; on OK (mrOK) `text` holds the result. A character outside
  //! `allowed` (whole characters; empty: the digits) raises.
  virtual int Execute(std::string& text, const std::u32string& allowed) = 0;
};

//! A dialog that lets the user choose rows of a data set (the reference-book choice), made by
//! class name.
class IRecordChoiceDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7E3C1A28-54B9-4F60-8D1E-A2C93B70F4E6}");
  //! Shows `data` under `caption`. With `multiSelect` several rows may be chosen: on OK each
  //! chosen row's integer field `markField` is set to 1 (none chosen: nothing is marked and the
  //! current row stands for the choice). Answers the modal result; `multiSelect` comes back as
  //! the mode the dialog closed in.
  virtual int Execute(const Ref<TStaticSet>& data, const std::string& caption,
                      const std::string& markField, bool& multiSelect) = 0;
};

class ILayer;

//! Where a dialog stands and the size of its client area, in pixels.
struct TDialogPlace {
  int Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
};

//! A dialog that edits a short layer in place: the layer grid form of the layer beside the
//! buttons OK and Cancel, made by class name. The edits stay in the layer: the caller saves or
//! cancels them by the answer.
class ILayerGridDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3B9D62E7-0F4C-4E1A-A8B5-7C21D5E93F08}");
  //! The class name the window library registers the dialog under.
  static constexpr const char* DialogClass = "TfLayerGridDialog";
  //! Shows `layer` under `caption` at `place`; answers the modal result (mrOK, or mrCancel).
  virtual int Execute(const Ref<ILayer>& layer, const std::string& caption,
                      const TDialogPlace& place) = 0;
};

namespace Umodalhost {
//! Makes a dialog of a class (an interface such as ITextEditDialog).
using TDialogMaker = std::function<Ref<IInterface>()>;
//! Registers a dialog class under its class name (a later registration replaces it; nil
//! removes it). The UI libraries register their dialogs when the program loads them.
void RegisterDialogClass(const std::string& className, TDialogMaker maker);
//! Whether a dialog class of that name is registered.
bool DialogClassRegistered(const std::string& className);
//! A new dialog of the class; raises "Класс не зарегистрирован: " + className when unknown.
Ref<IInterface> CreateDialog(const std::string& className);
//! The process's modal host (a console host over stdin/stderr until one is set).
Ref<IModalHost> GetModalHost();
//! Installs the process's modal host; answers the previous one (nil restores the console host).
Ref<IModalHost> SetModalHost(Ref<IModalHost> host);
//! Whether someone can answer a question now: a modal host other than the console host is
//! installed (the windows' host, or a test's). A batch run has none, so a question it could ask
//! only to let a developer stop is not asked at all.
bool HasWindowHost();
//! A message box (owner informational): answers mrOK, mrCancel, mrYes or mrNo.
int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon);
//! A message dialog; with mbYesNoToAllCancel it may answer mrNoToAll or mrYesToAll.
int MessageDialog(const std::string& text, int buttons, int icon);
//! An information text with OK.
void ShowMessage(const std::string& text);
//! A popup menu of lines (see TModalRequest::Items) at a screen point: the line chosen (0-based),
//! -1 when none.
int PopupMenu(const std::vector<std::string>& lines, int x, int y);
//! A line of text to enter: true and `value` replaced on OK, false (value kept) on cancel.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                int maxLength = 0);
//! A file to open or to save to: true and `fileName` replaced when one was chosen (the first of
//! several); `options` (may be nil) give the dialog's settings and receive the files chosen and
//! the filter in use.
bool FileDialog(TModalKind kind, const std::string& caption, const std::string& filter,
                std::string& fileName, TFileDialogOptions* options = nullptr);
//! A folder: `folder` receives the folder the dialog holds when it closes; answers whether it
//! was confirmed.
bool DirDialog(const std::string& caption, std::string& folder);
//! An alert: through the project's IAlertService when it offers one (text, 0, milliseconds; the
//! caption and `raiseWithout` are not used then); otherwise raises the text when `raiseWithout`
//! or when no window host could show it (a batch run), else shows it as a modal message box.
void ShowAlert(const Ref<IInterface>& project, const std::string& text, const std::string& caption,
               int milliseconds, bool raiseWithout);
}  // namespace Umodalhost

//! Installs a modal host for a scope (a test's) and puts the previous one back when it ends.
class TModalHostScope {
 public:
  explicit TModalHostScope(Ref<IModalHost> host)
      : previous_(Umodalhost::SetModalHost(std::move(host))) {}
  ~TModalHostScope() { Umodalhost::SetModalHost(std::move(previous_)); }
  TModalHostScope(const TModalHostScope&) = delete;
  TModalHostScope& operator=(const TModalHostScope&) = delete;

 private:
  Ref<IModalHost> previous_;
};
