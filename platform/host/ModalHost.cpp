#include "platform/host/ModalHost.h"

#include <unistd.h>

#include <iostream>
#include <mutex>

#include "platform/core/Text.h"

const char* ModalKindName(TModalKind kind) {
  switch (kind) {
    case TModalKind::MessageBox:
      return "окно сообщения";
    case TModalKind::MessageDialog:
      return "диалог сообщения";
    case TModalKind::ShowMessage:
      return "сообщение";
    case TModalKind::Alert:
      return "оповещение";
    case TModalKind::Form:
      return "форма";
  }
  return "запрос";
}

// ---- Scripted host -----------------------------------------------------------------------------

TScriptedModalHost::TScriptedModalHost(std::function<void(const std::string&)> onFailure)
    : onFailure_(std::move(onFailure)) {}

TScriptedModalHost::~TScriptedModalHost() {
  if (!verified_) VerifyAllShown();
}

TScriptedModalHost& TScriptedModalHost::Expect(TModalKind kind, const std::string& text,
                                               int answer) {
  expected_.push_back(TExpectation{kind, text, answer, nullptr, nullptr});
  verified_ = false;
  return *this;
}

TScriptedModalHost& TScriptedModalHost::ExpectMessageBox(const std::string& text, int answer) {
  return Expect(TModalKind::MessageBox, text, answer);
}

TScriptedModalHost& TScriptedModalHost::ExpectShowMessage(const std::string& text) {
  return Expect(TModalKind::ShowMessage, text, mrOK);
}

TScriptedModalHost& TScriptedModalHost::ExpectForm(const std::string& caption, TFormScript script) {
  expected_.push_back(TExpectation{TModalKind::Form, caption, mrNone, std::move(script), nullptr});
  verified_ = false;
  return *this;
}

TScriptedModalHost& TScriptedModalHost::ExpectFormAction(const std::string& caption,
                                                         TFormAction action) {
  expected_.push_back(TExpectation{TModalKind::Form, caption, mrNone, nullptr, std::move(action)});
  verified_ = false;
  return *this;
}

int TScriptedModalHost::Execute(const TModalRequest& request) {
  shown_.push_back(request);
  std::string failure;
  if (next_ >= expected_.size()) {
    failure =
        std::string("Неожиданное ") + ModalKindName(request.Kind) + ": \"" + request.Text + "\"";
  } else {
    const TExpectation& e = expected_[next_];
    if (e.kind != request.Kind || e.text != request.Text)
      failure = std::string("Ожидалось ") + ModalKindName(e.kind) + " \"" + e.text +
                "\", показано " + ModalKindName(request.Kind) + " \"" + request.Text + "\"";
  }
  if (!failure.empty()) {
    if (onFailure_) onFailure_(failure);
    throw EUnexpectedModal("TScriptedModalHost", failure, "Execute");
  }
  const TExpectation& e = expected_[next_++];
  if (e.action) {
    Ref<IModalForm> form = Supports<IModalForm>(request.Form);
    if (form) e.action(request.Form);
    int result = form ? form->GetModalResult() : mrNone;
    if (result == mrNone) {
      failure = form ? "Форма \"" + request.Text + "\" не получила ModalResult"
                     : "Форма \"" + request.Text + "\" не является модальной формой";
      if (onFailure_) onFailure_(failure);
      throw EUnexpectedModal("TScriptedModalHost", failure, "Execute");
    }
    return result;
  }
  return e.script ? e.script(request.Form) : e.answer;
}

bool TScriptedModalHost::VerifyAllShown() {
  verified_ = true;
  bool all = true;
  for (size_t i = next_; i < expected_.size(); ++i) {
    all = false;
    if (onFailure_)
      onFailure_(std::string("Не показано ожидаемое ") + ModalKindName(expected_[i].kind) + ": \"" +
                 expected_[i].text + "\"");
  }
  next_ = expected_.size();
  return all;
}

// ---- Console host ------------------------------------------------------------------------------

TConsoleModalHost::TConsoleModalHost(std::istream& in, std::ostream& out, bool interactive)
    : in_(in), out_(out), interactive_(interactive) {}

namespace {

struct TChoice {
  int result;
  const char* label;
  std::vector<const char*> words;
};

std::vector<TChoice> ChoicesOf(int buttons) {
  const TChoice ok{mrOK, "ОК", {"ок", "ok", "о.к."}};
  const TChoice cancel{mrCancel, "Отмена", {"отмена", "cancel", "c"}};
  const TChoice yes{mrYes, "Да", {"да", "д", "yes", "y"}};
  const TChoice no{mrNo, "Нет", {"нет", "н", "no", "n"}};
  switch (buttons) {
    case mbOKCancel:
      return {ok, cancel};
    case mbYesNo:
      return {yes, no};
    case mbYesNoCancel:
      return {yes, no, cancel};
    case mbYesNoToAllCancel:
      return {yes,
              no,
              {mrNoToAll, "Нет для всех", {"никому", "none"}},
              {mrYesToAll, "Да для всех", {"всем", "all"}},
              cancel};
    default:
      return {ok};
  }
}

}  // namespace

int TConsoleModalHost::Execute(const TModalRequest& request) {
  if (request.Kind == TModalKind::Form)
    throw EBaseException("TConsoleModalHost",
                         "Форма \"" + request.Text + "\" не может быть показана в консоли",
                         "Execute");
  if (!request.Caption.empty()) out_ << request.Caption << ": ";
  out_ << request.Text << "\n";
  if (request.Kind == TModalKind::ShowMessage || request.Kind == TModalKind::Alert) {
    out_.flush();
    return request.Kind == TModalKind::ShowMessage ? mrOK : mrNone;
  }
  std::vector<TChoice> choices = ChoicesOf(request.Buttons);
  if (choices.size() == 1) return choices[0].result;
  if (!interactive_)
    throw EBaseException("TConsoleModalHost", "Некому ответить на вопрос: \"" + request.Text + "\"",
                         "Execute");
  for (;;) {
    out_ << "[";
    for (size_t i = 0; i < choices.size(); ++i) out_ << (i ? "/" : "") << choices[i].label;
    out_ << "] ";
    out_.flush();
    std::string line;
    if (!std::getline(in_, line))
      throw EBaseException("TConsoleModalHost", "Нет ответа на вопрос: \"" + request.Text + "\"",
                           "Execute");
    std::string answer = Text::LowerCase(Text::Trim(line));
    for (auto& c : choices) {
      if (Text::SameText(answer, c.label)) return c.result;
      for (const char* w : c.words)
        if (answer == w) return c.result;
    }
  }
}

// ---- Process host ------------------------------------------------------------------------------

namespace {

std::mutex hostMutex;
Ref<IModalHost>& CurrentHost() {
  static Ref<IModalHost> host;
  return host;
}

Ref<IModalHost> ConsoleHost() {
  return MakeRef<TConsoleModalHost>(std::cin, std::cerr, isatty(STDIN_FILENO) != 0);
}

}  // namespace

namespace Umodalhost {

Ref<IModalHost> GetModalHost() {
  std::lock_guard lock(hostMutex);
  if (!CurrentHost()) CurrentHost() = ConsoleHost();
  return CurrentHost();
}

Ref<IModalHost> SetModalHost(Ref<IModalHost> host) {
  std::lock_guard lock(hostMutex);
  Ref<IModalHost> previous = CurrentHost();
  CurrentHost() = std::move(host);
  return previous;
}

int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) {
  return GetModalHost()->Execute(
      TModalRequest{TModalKind::MessageBox, text, caption, buttons, icon, 0});
}

int MessageDialog(const std::string& text, int buttons, int icon) {
  return GetModalHost()->Execute(
      TModalRequest{TModalKind::MessageDialog, text, "", buttons, icon, 0});
}

void ShowMessage(const std::string& text) {
  GetModalHost()->Execute(TModalRequest{TModalKind::ShowMessage, text, "", mbOK, miNone, 0});
}

void ShowAlert(const Ref<IInterface>& project, const std::string& text, const std::string& caption,
               int milliseconds, bool raiseWithout) {
  if (auto alerts = Supports<IAlertService>(project)) {
    alerts->ShowAlert(text, 0, milliseconds);
    return;
  }
  if (raiseWithout) throw EBaseException(text);
  MessageBox(text, caption, mbOK, miWarning);
}

}  // namespace Umodalhost
