/*
 * Runs a modal request and blocks until the user has finished with it. Execute picks the runner by
 * the request's kind; the kinds without a runner of their own become a message box. Building the
 * file dialog and the message box is separate from running them, so both can be made without being
 * shown. Outcomes come back as mr codes, except that a popup menu answers a line index. Text and
 * file choices travel through the request's Answer pointer and FileOptions, which the runners
 * write to.
 */
#include "platform/ui/QtModalHost.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/controls/PictureCollection.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"

using Ucontrolclasses::FromUtf8;

namespace {

// Shows an existing form and waits in a local event loop, which ends on a modal result, on closing
// or on the form's destruction. The form is hidden afterwards, not freed. A form closed without a
// result counts as mrCancel.
int RunForm(const TModalRequest& request) {
  Ref<TFormModalAdapter> adapter = Supports<TFormModalAdapter>(request.Form);
  TForm* form = adapter ? adapter->Form() : nullptr;
  if (!form)
    throw EBaseException("TQtModalHost", "Форма \"" + request.Text + "\" не может быть показана",
                         "Execute");
  // The form may be destroyed while the loop runs; the guard then turns null, and the result is
  // not read from a dead object.
  QPointer<TForm> guard(form);
  QEventLoop loop;
  QObject::connect(form, &TForm::ModalResultChanged, &loop, [&loop](int result) {
    if (result != mrNone) loop.quit();
  });
  // Closing the window ends the run; the form then answers mrCancel.
  QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
  QObject::connect(form, &TForm::Closed, &loop, &QEventLoop::quit);
  form->setWindowModality(Qt::ApplicationModal);
  form->show();
  // A handler may set the result already during show(). A quit() sent before exec() has no effect,
  // so entering the loop then would wait for a signal that has already passed.
  if (form->ModalResult() == mrNone) loop.exec();
  if (!guard) return mrCancel;
  form->hide();
  return form->ModalResult() != mrNone ? form->ModalResult() : mrCancel;
}

// A menu of the request's lines: two leading blanks per level put a line under the line above.
int RunPopupMenu(const TModalRequest& request) {
  QMenu top;
  Ref<IPictureCollection> pictures = Supports<IPictureCollection>(request.Pictures);
  // The stack of open menus, each with its depth; the last one receives the next line. Submenus
  // belong to their parent menu, so all go with `top`.
  std::vector<std::pair<int, QMenu*>> levels{{0, &top}};
  for (size_t i = 0; i < request.Items.size(); ++i) {
    const std::string& line = request.Items[i];
    size_t blanks = line.find_first_not_of(' ');
    int depth = static_cast<int>((blanks == std::string::npos ? 0 : blanks) / 2);
    // Closes the submenus deeper than this line. For "A", "  B", "C": A pushes its submenu as
    // level 1, B (depth 1) goes into it, and C (depth 0) pops it and lands in the top menu.
    while (levels.size() > 1 && levels.back().first >= depth + 1 &&
           static_cast<int>(levels.size()) - 1 > depth)
      levels.pop_back();
    QMenu* menu = levels.back().second;
    std::string text = line.substr(blanks == std::string::npos ? 0 : blanks);
    // A line opens a submenu when the next one is indented further. Such a line gets no index of
    // its own, as only its sub-items can be chosen.
    bool parent = i + 1 < request.Items.size() && request.Items[i + 1].find_first_not_of(' ') >
                                                      (blanks == std::string::npos ? 0 : blanks);
    if (text == "-") {
      menu->addSeparator();
    } else if (parent) {
      levels.emplace_back(depth + 1, menu->addMenu(FromUtf8(text)));
    } else {
      QAction* action = menu->addAction(FromUtf8(text));
      // The index counts every line, separators and submenu titles included: in "Open", "-",
      // "Exit" the last answers 2. Pictures are looked up by the same index.
      action->setData(static_cast<int>(i));
      // A line's picture; Qt lays a tall menu out in columns of its own.
      if (pictures && static_cast<int>(i) < pictures->PictureCount()) {
        QPixmap icon;
        const std::string bytes = pictures->PictureData(static_cast<int>(i));
        if (icon.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                              static_cast<uint>(bytes.size())))
          action->setIcon(QIcon(icon));
      }
    }
  }
  // Only when both coordinates are negative does the menu open at the mouse; a single negative one
  // is used as given, as on a screen left of the main one.
  const QPoint at = request.X < 0 && request.Y < 0 ? QCursor::pos() : QPoint(request.X, request.Y);
  QAction* chosen = top.exec(at);
  // -1 means the menu was dismissed, since 0 is the first line.
  return chosen ? chosen->data().toInt() : -1;
}

// Asks for one line of text. The layout hands its widgets to the dialog, which frees them when it
// leaves scope. Cancelling leaves Answer untouched.
int RunTextEntry(const TModalRequest& request) {
  QDialog dialog;
  dialog.setWindowTitle(FromUtf8(request.Caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(FromUtf8(request.Text)));
  auto* edit = new QLineEdit(FromUtf8(request.Value));
  // Zero or less keeps Qt's own limit; a starting value longer than the limit is cut to it.
  if (request.MaxLength > 0) edit->setMaxLength(request.MaxLength);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return mrCancel;
  if (request.Answer) *request.Answer = Ucontrolclasses::ToUtf8(edit->text());
  return mrOK;
}

// "Описание|*.a;*.b|…" as Qt's "Описание (*.a *.b);;…".
QString QtFilter(const std::string& filter) {
  QStringList parts = FromUtf8(filter).split('|');
  QStringList qt;
  // Takes the parts in pairs, so a description without a pattern, or the empty piece after a
  // closing bar, is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2)
    qt << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return qt.join(";;");
}

}  // namespace

// Builds the dialog without running it. For a folder, Value is the starting directory and
// FileOptions is ignored; for files, Value is the name selected at the start.
std::unique_ptr<QFileDialog> MakeFileDialog(const TModalRequest& request) {
  TFileDialogOptions* options = request.FileOptions;
  auto made = std::make_unique<QFileDialog>(nullptr, FromUtf8(request.Text));
  QFileDialog& dialog = *made;
  dialog.setAcceptMode(request.Kind == TModalKind::SaveFile ? QFileDialog::AcceptSave
                                                            : QFileDialog::AcceptOpen);
  QString filter = QtFilter(request.Filter);
  if (!filter.isEmpty()) dialog.setNameFilters(filter.split(";;"));
  if (request.Kind == TModalKind::SelectDir) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // No folder offered: the dialog opens at the working folder.
    if (!request.Value.empty()) dialog.setDirectory(FromUtf8(request.Value));
  } else if (options) {
    dialog.setDefaultSuffix(FromUtf8(options->DefaultExt));
    if (!options->InitialDir.empty()) dialog.setDirectory(FromUtf8(options->InitialDir));
    // MultiSelect outranks MustExist, and Qt's mode for several files accepts only existing ones
    // anyway.
    if (request.Kind == TModalKind::OpenFile)
      dialog.setFileMode(options->MultiSelect ? QFileDialog::ExistingFiles
                         : options->MustExist ? QFileDialog::ExistingFile
                                              : QFileDialog::AnyFile);
    // A file to write chosen in an open dialog: Qt asks before replacing only when saving.
    if (request.Kind == TModalKind::OpenFile && options->OverwritePrompt && !options->MultiSelect)
      dialog.setAcceptMode(QFileDialog::AcceptSave);
    // FilterIndex counts from 1: 2 selects nameFilters()[1]. Zero or an index past the end leaves
    // the dialog's own choice. The filters must already be set here.
    if (options->FilterIndex >= 1 && options->FilterIndex <= dialog.nameFilters().size())
      dialog.selectNameFilter(dialog.nameFilters()[options->FilterIndex - 1]);
  } else if (request.Kind == TModalKind::OpenFile) {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  // Comes after setDirectory, so that a bare file name is taken within the initial folder.
  if (request.Kind != TModalKind::SelectDir && !request.Value.empty())
    dialog.selectFile(FromUtf8(request.Value));
  return made;
}

namespace {

int RunFileDialog(const TModalRequest& request) {
  TFileDialogOptions* options = request.FileOptions;
  std::unique_ptr<QFileDialog> made = MakeFileDialog(request);
  QFileDialog& dialog = *made;
  const bool ok = dialog.exec() == QDialog::Accepted;
  QStringList files = dialog.selectedFiles();
  if (request.Kind == TModalKind::SelectDir) {
    // The folder the dialog holds, whether confirmed or not.
    if (request.Answer)
      *request.Answer = Ucontrolclasses::ToUtf8(
          ok && !files.isEmpty() ? files.front() : dialog.directory().absolutePath());
    return ok ? mrOK : mrCancel;
  }
  // Files and FilterIndex are written even on cancel: the list is then empty, and the index still
  // follows the filter last selected. indexOf gives -1 for an unknown filter, which becomes 0.
  if (options) {
    options->Files.clear();
    if (ok)
      for (const QString& f : files) options->Files.push_back(Ucontrolclasses::ToUtf8(f));
    options->FilterIndex =
        static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
  }
  // An accepted dialog with no file counts as cancelled, so mrOK guarantees that there is a first
  // file.
  if (!ok || files.isEmpty()) return mrCancel;
  if (request.Answer) *request.Answer = Ucontrolclasses::ToUtf8(files.front());
  return mrOK;
}

QMessageBox::Icon IconOf(int icon) {
  switch (icon) {
    case miError:
      return QMessageBox::Critical;
    case miQuestion:
      return QMessageBox::Question;
    case miWarning:
      return QMessageBox::Warning;
    case miInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

// Builds the box and appends each button with its result code to `buttons`. The box owns the
// buttons, so the pointers hold only while the returned box lives.
std::unique_ptr<QMessageBox> MakeMessageBox(const TModalRequest& request,
                                            std::vector<std::pair<QPushButton*, int>>& buttons) {
  auto made = std::make_unique<QMessageBox>();
  QMessageBox& box = *made;
  box.setText(FromUtf8(request.Text));
  box.setWindowTitle(FromUtf8(request.Caption));
  box.setIcon(request.Kind == TModalKind::ShowMessage ? QMessageBox::Information
                                                      : IconOf(request.Icon));
  // The buttons carry their own captions instead of Qt's standard set, so exec() gives no usable
  // code and the pairs are needed to find the result. The role steers placement and what Escape
  // does.
  auto add = [&](const char* text, int result, QMessageBox::ButtonRole role) {
    buttons.emplace_back(box.addButton(QString::fromUtf8(text), role), result);
  };
  // An alert with a positive time also closes by itself. The timer starts here, not when the box
  // is shown, and is tied to the box, so it cannot fire after the box has gone.
  if (request.Kind == TModalKind::ShowMessage || request.Kind == TModalKind::Alert) {
    add("ОК", mrOK, QMessageBox::AcceptRole);
    if (request.Kind == TModalKind::Alert && request.Milliseconds > 0)
      QTimer::singleShot(request.Milliseconds, &box, &QMessageBox::accept);
  } else {
    switch (request.Buttons) {
      case mbOKCancel:
        add("ОК", mrOK, QMessageBox::AcceptRole);
        add("Отмена", mrCancel, QMessageBox::RejectRole);
        break;
      case mbYesNo:
        add("Да", mrYes, QMessageBox::YesRole);
        add("Нет", mrNo, QMessageBox::NoRole);
        break;
      case mbYesNoCancel:
        add("Да", mrYes, QMessageBox::YesRole);
        add("Нет", mrNo, QMessageBox::NoRole);
        add("Отмена", mrCancel, QMessageBox::RejectRole);
        break;
      case mbYesNoToAllCancel:
        add("Да", mrYes, QMessageBox::YesRole);
        add("Нет", mrNo, QMessageBox::NoRole);
        add("Нет для всех", mrNoToAll, QMessageBox::NoRole);
        add("Да для всех", mrYesToAll, QMessageBox::YesRole);
        add("Отмена", mrCancel, QMessageBox::RejectRole);
        break;
      // An unknown button set still gets an OK button, so the box can be answered.
      default:
        add("ОК", mrOK, QMessageBox::AcceptRole);
        break;
    }
  }
  return made;
}

int TQtModalHost::Execute(const TModalRequest& request) {
  switch (request.Kind) {
    case TModalKind::Form:
      return RunForm(request);
    case TModalKind::PopupMenu:
      return RunPopupMenu(request);
    case TModalKind::TextEntry:
      return RunTextEntry(request);
    case TModalKind::OpenFile:
    case TModalKind::SaveFile:
    case TModalKind::SelectDir:
      return RunFileDialog(request);
    default:
      break;
  }
  std::vector<std::pair<QPushButton*, int>> buttons;
  std::unique_ptr<QMessageBox> made = MakeMessageBox(request, buttons);
  QMessageBox& box = *made;
  box.exec();
  // Matches by pointer, because several buttons may share a role, as "Нет" and "Нет для всех" do.
  for (auto& [button, result] : buttons)
    if (box.clickedButton() == button) return result;
  // No button was clicked: mrNone tells an alert that ran out of time from one confirmed with
  // mrOK.
  if (request.Kind == TModalKind::Alert) return mrNone;
  return request.Buttons == mbOK ? mrOK : mrCancel;
}
