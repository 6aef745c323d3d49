#include "platform/ui/QtModalHost.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"

using Ucontrolclasses::FromUtf8;

namespace {

int RunForm(const TModalRequest& request) {
  Ref<TFormModalAdapter> adapter = Supports<TFormModalAdapter>(request.Form);
  TForm* form = adapter ? adapter->Form() : nullptr;
  if (!form)
    throw EBaseException("TQtModalHost", "Форма \"" + request.Text + "\" не может быть показана",
                         "Execute");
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
  if (form->ModalResult() == mrNone) loop.exec();
  if (!guard) return mrCancel;
  form->hide();
  return form->ModalResult() != mrNone ? form->ModalResult() : mrCancel;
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

int TQtModalHost::Execute(const TModalRequest& request) {
  if (request.Kind == TModalKind::Form) return RunForm(request);
  QMessageBox box;
  box.setText(FromUtf8(request.Text));
  box.setWindowTitle(FromUtf8(request.Caption));
  box.setIcon(request.Kind == TModalKind::ShowMessage ? QMessageBox::Information
                                                      : IconOf(request.Icon));
  std::vector<std::pair<QPushButton*, int>> buttons;
  auto add = [&](const char* text, int result, QMessageBox::ButtonRole role) {
    buttons.emplace_back(box.addButton(QString::fromUtf8(text), role), result);
  };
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
      default:
        add("ОК", mrOK, QMessageBox::AcceptRole);
        break;
    }
  }
  box.exec();
  for (auto& [button, result] : buttons)
    if (box.clickedButton() == button) return result;
  if (request.Kind == TModalKind::Alert) return mrNone;
  return request.Buttons == mbOK ? mrOK : mrCancel;
}
