/*
 * Sends dialogs to one process-wide modal host and supplies two such hosts. The functions of
 * Umodalhost pack their arguments into a TModalRequest, pass it to Execute of the current host and
 * turn the result back into a plain answer. The scripted host checks requests against a queue of
 * expectations in order and gives the prepared answers; the console host prints the request and
 * reads a line where an answer is needed. The console host is created on demand when none is set.
 * A separate table maps dialog class names to their makers.
 */
#include "platform/host/ModalHost.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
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
    case TModalKind::PopupMenu:
      return "меню";
    case TModalKind::TextEntry:
      return "ввод текста";
    case TModalKind::OpenFile:
      return "выбор файла";
    case TModalKind::SaveFile:
      return "сохранение файла";
    case TModalKind::SelectDir:
      return "выбор папки";
  }
  return "запрос";
}

// ---- Scripted host -----------------------------------------------------------------------------

TScriptedModalHost::TScriptedModalHost(std::function<void(const std::string&)> onFailure)
    : onFailure_(std::move(onFailure)) {}

TScriptedModalHost::~TScriptedModalHost() {
  // Reports expectations that were not shown if nobody has asked since the last one was added. The
  // handler runs inside a destructor here, so an exception from it would end the program.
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
  // Execute returns what the script answers; mrNone is the result only when the script is empty.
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

namespace {
// Both ExpectPopupMenu and PopupMenu build the text with this function, so the comparison in
// Execute covers the lines and their order: A and B give "A\nB".
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}
}  // namespace

TScriptedModalHost& TScriptedModalHost::ExpectPopupMenu(const std::vector<std::string>& lines,
                                                        int choice) {
  return Expect(TModalKind::PopupMenu, JoinLines(lines), choice);
}

TScriptedModalHost& TScriptedModalHost::ExpectTextEntry(const std::string& prompt,
                                                        const std::string& text, bool ok) {
  Expect(TModalKind::TextEntry, prompt, ok ? mrOK : mrCancel);
  expected_.back().answerText = text;
  return *this;
}

TScriptedModalHost& TScriptedModalHost::ExpectFileDialog(TModalKind kind,
                                                         const std::string& caption,
                                                         const std::string& path, int filterIndex) {
  // An empty path scripts a cancelled dialog. Several files are given as one text with a line
  // break between them, which Execute splits.
  Expect(kind, caption, path.empty() ? mrCancel : mrOK);
  expected_.back().answerText = path;
  expected_.back().filterIndex = filterIndex;
  return *this;
}

TScriptedModalHost& TScriptedModalHost::ExpectDirDialog(const std::string& caption,
                                                        const std::string& folder, bool ok) {
  Expect(TModalKind::SelectDir, caption, ok ? mrOK : mrCancel);
  expected_.back().answerText = folder;
  return *this;
}

int TScriptedModalHost::Execute(const TModalRequest& request) {
  // Recorded before the checks, so a rejected request is kept too. Both lists grow together and
  // share an index; the options are copied by value because the pointer leads to the caller's
  // object, which is changed below.
  shown_.push_back(request);
  shownOptions_.push_back(request.FileOptions ? *request.FileOptions : TFileDialogOptions{});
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
  // A mismatch doesn't advance next_, so the awaited dialog stays due and VerifyAllShown will
  // report it as well.
  if (!failure.empty()) {
    if (onFailure_) onFailure_(failure);
    throw EUnexpectedModal("TScriptedModalHost", failure, "Execute");
  }
  // Advanced before a script or action runs, so a dialog opened from inside one is matched against
  // the following expectation.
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
  // A scripted text over the limit fails here instead of being cut as InputQuery would do; a
  // MaxLength of 0 or less sets no limit.
  if (request.Kind == TModalKind::TextEntry && e.answer == mrOK && request.MaxLength > 0 &&
      Text::Length(e.answerText) > static_cast<size_t>(request.MaxLength)) {
    failure = "Текст длиннее " + std::to_string(request.MaxLength) + " символов: \"" +
              e.answerText + "\"";
    if (onFailure_) onFailure_(failure);
    throw EUnexpectedModal("TScriptedModalHost", failure, "Execute");
  }
  const bool answersText = request.Kind == TModalKind::TextEntry ||
                           request.Kind == TModalKind::OpenFile ||
                           request.Kind == TModalKind::SaveFile;
  if (answersText && e.answer == mrOK && request.Answer) *request.Answer = e.answerText;
  // A folder is handed back even on cancel, unlike the texts above; DirDialog passes it on the
  // same way.
  if (request.Kind == TModalKind::SelectDir && request.Answer) *request.Answer = e.answerText;
  if (request.FileOptions && answersText && request.Kind != TModalKind::TextEntry) {
    // The files of the answer, one a line; a filter chosen by the script.
    request.FileOptions->Files.clear();
    size_t start = 0;
    // With "a\nb" the first pass takes "a" and moves start to 2, the second takes "b" and moves it
    // to 4, past the size of 3, which ends the loop. Empty lines are skipped, and a cancelled
    // dialog yields no files.
    while (e.answer == mrOK && start <= e.answerText.size()) {
      size_t end = e.answerText.find('\n', start);
      if (end == std::string::npos) end = e.answerText.size();
      if (end > start)
        request.FileOptions->Files.push_back(e.answerText.substr(start, end - start));
      start = end + 1;
    }
    if (request.Kind == TModalKind::OpenFile && request.FileOptions->MustExist)
      for (const std::string& file : request.FileOptions->Files)
        if (!std::filesystem::exists(file)) {
          failure = "Диалог допускает только существующие файлы, выбран " + file;
          if (onFailure_) onFailure_(failure);
          throw EUnexpectedModal("TScriptedModalHost", failure, "Execute");
        }
    // Answer held the whole text until now; with several files it has to be one path, so the first
    // is used.
    if (!request.FileOptions->Files.empty() && request.Answer)
      *request.Answer = request.FileOptions->Files.front();
    if (e.filterIndex > 0) request.FileOptions->FilterIndex = e.filterIndex;
  }
  return e.script ? e.script(request.Form) : e.answer;
}

bool TScriptedModalHost::VerifyAllShown() {
  // Setting this keeps the destructor from reporting the same expectations again. Moving next_ to
  // the end makes a second call return true, while expectations added later are still matched from
  // there.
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
  if (request.Kind == TModalKind::PopupMenu)
    throw EBaseException("TConsoleModalHost", "Меню не может быть показано в консоли", "Execute");
  if (request.Kind == TModalKind::TextEntry || request.Kind == TModalKind::OpenFile ||
      request.Kind == TModalKind::SaveFile || request.Kind == TModalKind::SelectDir) {
    // A line read from the console: an empty line keeps the offered text; end of input cancels.
    if (!interactive_)
      throw EBaseException("TConsoleModalHost",
                           "Некому ответить на запрос: \"" + request.Text + "\"", "Execute");
    out_ << request.Text << (request.Value.empty() ? "" : " [" + request.Value + "]") << ": ";
    out_.flush();
    std::string line;
    if (!std::getline(in_, line)) return mrCancel;
    if (request.Answer) *request.Answer = line.empty() ? request.Value : line;
    return mrOK;
  }
  if (!request.Caption.empty()) out_ << request.Caption << ": ";
  out_ << request.Text << "\n";
  if (request.Kind == TModalKind::ShowMessage || request.Kind == TModalKind::Alert) {
    out_.flush();
    return request.Kind == TModalKind::ShowMessage ? mrOK : mrNone;
  }
  std::vector<TChoice> choices = ChoicesOf(request.Buttons);
  // With one button there is nothing to decide, so the answer is given without reading, also when
  // nobody is at the console.
  if (choices.size() == 1) return choices[0].result;
  if (!interactive_)
    throw EBaseException("TConsoleModalHost", "Некому ответить на вопрос: \"" + request.Text + "\"",
                         "Execute");
  // Asks again until an answer is recognised. For yes, no and cancel the prompt is
  // "[Да/Нет/Отмена] "; end of input raises, since the loop could never finish on it.
  for (;;) {
    out_ << "[";
    for (size_t i = 0; i < choices.size(); ++i) out_ << (i ? "/" : "") << choices[i].label;
    out_ << "] ";
    out_.flush();
    std::string line;
    if (!std::getline(in_, line))
      throw EBaseException("TConsoleModalHost", "Нет ответа на вопрос: \"" + request.Text + "\"",
                           "Execute");
    // " YES " becomes "yes" and gives mrYes; an empty line matches nothing and repeats the
    // question.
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

// Guards only the choice of the host. Execute is called after the lock is released, on a counted
// reference, so a dialog may open another one or outlast a replacement of the host.
std::mutex hostMutex;
Ref<IModalHost>& CurrentHost() {
  static Ref<IModalHost> host;
  return host;
}

Ref<IModalHost> ConsoleHost() {
  // The dialogs go to the error stream, which keeps standard output for the program's own data;
  // the terminal test on standard input decides whether questions can be asked.
  return MakeRef<TConsoleModalHost>(std::cin, std::cerr, isatty(STDIN_FILENO) != 0);
}

}  // namespace

namespace Umodalhost {

namespace {
std::map<std::string, TDialogMaker>& DialogClasses() {
  static std::map<std::string, TDialogMaker> classes;
  return classes;
}
}  // namespace

void RegisterDialogClass(const std::string& className, TDialogMaker maker) {
  // Upper case makes the name match in either letter case. An empty maker removes the class, and a
  // new one replaces the old.
  const std::string key = Text::UpperCase(className);
  if (maker)
    DialogClasses()[key] = std::move(maker);
  else
    DialogClasses().erase(key);
}

bool DialogClassRegistered(const std::string& className) {
  return DialogClasses().count(Text::UpperCase(className)) != 0;
}

Ref<IInterface> CreateDialog(const std::string& className) {
  auto it = DialogClasses().find(Text::UpperCase(className));
  if (it == DialogClasses().end())
    throw EBaseException("Umodalhost", "Класс не зарегистрирован: " + className, "CreateDialog");
  return it->second();
}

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

bool HasWindowHost() {
  std::lock_guard lock(hostMutex);
  // Reads the current host without creating the console one, so the answer is false both before
  // first use and with the console in place; another host, the scripted one included, counts as a
  // window host.
  return CurrentHost() && !dynamic_cast<TConsoleModalHost*>(CurrentHost().get());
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

int PopupMenu(const std::vector<std::string>& lines, int x, int y) {
  TModalRequest request;
  request.Kind = TModalKind::PopupMenu;
  request.Text = JoinLines(lines);
  request.Items = lines;
  request.X = x;
  request.Y = y;
  int choice = GetModalHost()->Execute(request);
  return choice >= 0 && choice < static_cast<int>(lines.size()) ? choice : -1;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                int maxLength) {
  TModalRequest request;
  request.Kind = TModalKind::TextEntry;
  request.Text = prompt;
  request.Caption = caption;
  request.Value = value;
  request.MaxLength = maxLength;
  // Starts as the offered text, so a host that confirms without writing an answer keeps it. The
  // caller's value changes only on mrOK.
  std::string answer = value;
  request.Answer = &answer;
  if (GetModalHost()->Execute(request) != mrOK) return false;
  // The limit holds whatever host answered.
  if (maxLength > 0 && Text::Length(answer) > static_cast<size_t>(maxLength))
    answer = Text::Copy(answer, 1, maxLength);
  value = answer;
  return true;
}

bool FileDialog(TModalKind kind, const std::string& caption, const std::string& filter,
                std::string& fileName, TFileDialogOptions* options) {
  TModalRequest request;
  request.Kind = kind;
  request.Text = caption;
  request.Caption = caption;
  request.Filter = filter;
  request.Value = fileName;
  request.FileOptions = options;
  if (options) options->Files.clear();
  std::string answer;
  request.Answer = &answer;
  if (GetModalHost()->Execute(request) != mrOK || answer.empty()) return false;
  fileName = answer;
  // The console host fills Answer but not Files, so the single name is added here and callers can
  // rely on the list after true.
  if (options && options->Files.empty()) options->Files.push_back(answer);
  return true;
}

bool DirDialog(const std::string& caption, std::string& folder) {
  TModalRequest request;
  request.Kind = TModalKind::SelectDir;
  request.Text = caption;
  request.Caption = caption;
  request.Value = folder;
  std::string answer = folder;
  request.Answer = &answer;
  bool ok = GetModalHost()->Execute(request) == mrOK;
  // Written on cancel too, so the caller has to go by the returned flag and not by a change of
  // folder.
  folder = answer;
  return ok;
}

void ShowAlert(const Ref<IInterface>& project, const std::string& text, const std::string& caption,
               int milliseconds, bool raiseWithout) {
  // Three outcomes in order: the project's alert service if it has one, an exception, or a message
  // box that goes to the current host. The caption is used only by the last.
  if (auto alerts = Supports<IAlertService>(project)) {
    alerts->ShowAlert(text, 0, milliseconds);
    return;
  }
  // Without a window host nobody could close the message box (a batch run): the text is
  // raised as the error instead.
  if (raiseWithout || !HasWindowHost()) throw EBaseException(text);
  MessageBox(text, caption, mbOK, miWarning);
}

}  // namespace Umodalhost
