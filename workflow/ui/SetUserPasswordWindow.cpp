/*
 * Shows a TfSetUserPassword form in Qt widgets and passes the user's input to it. The form holds
 * the texts, colours and result, and the window keeps no decisions of its own: typing and clicks
 * go to form_, then Show copies the form's state back into the edits. form_ is set just for the
 * length of Execute, and the handlers do nothing without it. The password edits are emptied when a
 * button ends the run, when Execute is left and when the window is destroyed. A face that owns the
 * window is registered as the dialog class.
 */
#include "workflow/ui/SetUserPasswordWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>

#include "platform/controls/CoolGridFace.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"
#include "workflow/fSetUserPassword.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

//! The edits of the window and of the form, row by row.
struct TEditRow {
  // Serves both as the widget's object name and as the key by which the form knows the edit, so
  // the two must stay equal.
  const char* Name;
  TEdit* TfSetUserPasswordWindow::*Edit;
};
// The order is that of the lines on screen. The constructor picks its labels by the same position,
// so a new row here needs a label there.
constexpr TEditRow kRows[] = {{"eUser", &TfSetUserPasswordWindow::eUser},
                              {"ePasswd", &TfSetUserPasswordWindow::ePasswd},
                              {"ePasswd2", &TfSetUserPasswordWindow::ePasswd2}};

}  // namespace

QColor TfSetUserPasswordWindow::ErrorColor() {
  return QColor(128, 0, 0);
}

TfSetUserPasswordWindow::TfSetUserPasswordWindow(QWidget* parent) : TForm(parent) {
  setObjectName("fSetUserPassword");
  SetCaption(FromUtf8(TfSetUserPassword::kCaption));
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  auto* grid = new QGridLayout(this);
  const char* labels[] = {"Пользователь", "Пароль", "Пароль еще раз"};
  int row = 0;
  for (const TEditRow& r : kRows) {
    auto* edit = new TEdit(this);
    edit->setObjectName(r.Name);
    // Fills eUser, ePasswd and ePasswd2 through the member pointers; the code below relies on them
    // being set.
    this->*r.Edit = edit;
    auto* label = new QLabel(FromUtf8(labels[row]), this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  }
  // The user name comes from the form alone, so this edit gets no typing handler.
  eUser->setReadOnly(true);
  for (TEdit* edit : {ePasswd, ePasswd2}) {
    edit->setEchoMode(QLineEdit::Password);
    // No copy of the typed text leaves the edit, and none is kept for undo.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    // Sends the edit's events through eventFilter, which watches for clicks and focus.
    edit->installEventFilter(this);
    // textEdited fires on the user's typing and not on setText, so filling the edits from Show
    // does not come back here as input; showing_ guards the same path.
    connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
      if (!form_ || showing_) return;
      form_->TypeText(ToUtf8(edit->objectName()), ToUtf8(text));
    });
  }
  auto* buttons = new QHBoxLayout;
  btnSave = new QPushButton(FromUtf8(TfSetUserPassword::kSaveButton), this);
  btnSave->setObjectName("btnSave");
  btnSave->setDefault(true);
  btnCancel = new QPushButton(FromUtf8(TfSetUserPassword::kCancelButton), this);
  btnCancel->setObjectName("btnCancel");
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  // The loop leaves row at 3, so the buttons take the fourth line, across both columns.
  grid->addLayout(buttons, row, 0, 1, 2);
  // The form tells its buttons apart by caption, so the text shown and the text sent come from the
  // same constant.
  connect(btnSave, &QPushButton::clicked, this, [this] { Click(TfSetUserPassword::kSaveButton); });
  connect(btnCancel, &QPushButton::clicked, this,
          [this] { Click(TfSetUserPassword::kCancelButton); });
}

TfSetUserPasswordWindow::~TfSetUserPasswordWindow() {
  Wipe();
}

int TfSetUserPasswordWindow::Execute(TfSetUserPassword& form) {
  // The form is borrowed and has to live until this call returns.
  form_ = &form;
  struct TDetach {
    TfSetUserPasswordWindow& window;
    // Runs on a normal return and on an exception alike, so no pointer to the form and no typed
    // password stay behind in a window that may be used again.
    ~TDetach() {
      window.form_ = nullptr;
      window.Wipe();
    }
  } detach{*this};
  SetModalResult(mrNone);
  // Show copies the form's state into the edits; the window itself is displayed by ShowModal.
  Show();
  ePasswd->setFocus();
  return ShowModal();
}

bool TfSetUserPasswordWindow::eventFilter(QObject* watched, QEvent* event) {
  // A click into a password edit, or the focus coming to one, leaves the error state.
  if (form_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) &&
      (watched == ePasswd || watched == ePasswd2) && TfSetUserPassword::ErrorState()) {
    // A click into an unfocused edit brings two events. The first leaves the error state, so the
    // second no longer meets the condition.
    form_->ClickEdit(ToUtf8(watched->objectName()));
    Show();
  }
  // The event is passed on and not swallowed, so the edit still takes the focus and places its
  // cursor.
  return TForm::eventFilter(watched, event);
}

void TfSetUserPasswordWindow::Show() {
  if (!form_) return;
  showing_ = true;
  for (const TEditRow& r : kRows) {
    const TFormEdit& state = form_->Edit(r.Name);
    TEdit* edit = this->*r.Edit;
    // A zero PasswordChar shows the text readable, so the form can switch a password edit between
    // masked and plain.
    edit->setEchoMode(state.PasswordChar ? QLineEdit::Password : QLineEdit::Normal);
    const QString text = FromUtf8(state.Text);
    // Setting an equal text would still move the cursor to the end and drop the selection, which
    // would disturb the user.
    if (edit->text() != text) edit->setText(text);  // also drops the edit's undo history
    QPalette palette = edit->palette();
    // The normal colour is taken from the application's palette, because the edit's own may still
    // hold the error colour of an earlier Show.
    palette.setColor(QPalette::Text, state.FontColor == TfSetUserPassword::kErrorColor
                                         ? ErrorColor()
                                         : QApplication::palette(edit).color(QPalette::Text));
    edit->setPalette(palette);
  }
  showing_ = false;
}

void TfSetUserPasswordWindow::Click(const char* caption) {
  if (!form_) return;
  form_->ClickButton(caption);
  Show();
  // While the form's result is mrNone the window stays open with the state just shown. Otherwise
  // the edits are emptied before the result ends the modal run.
  if (form_->ModalResult() != mrNone) {
    Wipe();
    SetModalResult(form_->ModalResult());
  }
}

// setText does not emit textEdited, so the form's own copy of the passwords is not touched by
// this.
void TfSetUserPasswordWindow::Wipe() {
  for (TEdit* edit : {ePasswd, ePasswd2})
    if (edit) edit->setText(QString());
}

namespace {
// The Qt-free face of the window, made by class name for the form: it owns its window.
class TSetUserPasswordWindowFace : public TInterfacedObject, public ISetUserPasswordWindow {
 public:
  TSetUserPasswordWindowFace() : window_(new TfSetUserPasswordWindow) {}
  ~TSetUserPasswordWindowFace() override { delete window_.data(); }
  int Execute(TfSetUserPassword& form) override {
    // The window may have been destroyed by Qt before its face; the pointer is then null, and the
    // caller gets an exception instead of a result.
    if (!window_) throw EControlGone("TfSetUserPassword", "Окно уже закрыто", "Execute");
    return window_->Execute(form);
  }

 private:
  QPointer<TfSetUserPasswordWindow> window_;
};
}  // namespace

void Usetuserpasswordwindow::Register() {
  Ucontrolclasses::RegisterControlClass("TfSetUserPasswordWindow",
                                        [](QObject* owner, QWidget* parent) {
                                          // A window made this way has no form, so its buttons do
                                          // nothing until Execute gives it one.
                                          auto* window = new TfSetUserPasswordWindow(parent);
                                          Ucontrolclasses::InitControl(window, owner, parent);
                                          return static_cast<QWidget*>(window);
                                        });
  Umodalhost::RegisterDialogClass(TfSetUserPassword::kWindowClass, []() -> Ref<IInterface> {
    // A run without widgets (a console command of the program) shows the form its own way.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return Ref<IInterface>(Ref<ISetUserPasswordWindow>(MakeRef<TSetUserPasswordWindowFace>()));
  });
}

std::vector<std::string> Usetuserpasswordwindow::RegisteredNames() {
  // Has to match the control class name that Register passes.
  return {"TfSetUserPasswordWindow"};
}

namespace {
// The window is registered when the program loads this library.
const Uuistartup::TUiStartupRow kSetUserPasswordWindowRow{
    {"Usetuserpasswordwindow::Register", &Usetuserpasswordwindow::Register,
     &Usetuserpasswordwindow::RegisteredNames}};
}  // namespace
