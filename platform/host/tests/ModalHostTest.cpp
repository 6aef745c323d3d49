/*
 * Tests the hosts that answer modal requests and the Umodalhost functions that pass requests to
 * the current host. A TModalHostScope makes a host current, and the functions called inside it
 * reach that host. The scripted host compares requests with a list of expectations and reports
 * differences through a function, while the console host reads its answers from a stream. The
 * alert tests add a project, whose alert service, or lack of one, decides how an alert is shown.
 */
#include "platform/host/ModalHost.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"

namespace {

TModalRequest Request(TModalKind kind, const std::string& text, const std::string& caption = "",
                      int buttons = mbOK) {
  TModalRequest r;
  r.Kind = kind;
  r.Text = text;
  r.Caption = caption;
  r.Buttons = buttons;
  return r;
}

//! Collects the failures a scripted host reports (instead of failing this test).
struct FailureLog {
  std::vector<std::string> messages;
  // The function holds this log by address, so the log must outlive the host that reports to it.
  std::function<void(const std::string&)> Handler() {
    return [this](const std::string& m) { messages.push_back(m); };
  }
};

TEST(ScriptedModalHostTest, AnswersExpectedRequestsInOrder) {
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectMessageBox("Заменить путь экспорта на /tmp?", mrNo)
      .ExpectShowMessage("Настройки сохранены");
  TModalHostScope scope{Ref<IModalHost>(host)};
  // The request goes through the host the scope installed and gets the scripted mrNo.
  EXPECT_EQ(
      Umodalhost::MessageBox("Заменить путь экспорта на /tmp?", "Есть идея", mbYesNo, miQuestion),
      mrNo);
  Umodalhost::ShowMessage("Настройки сохранены");
  EXPECT_TRUE(host->VerifyAllShown());
  ASSERT_EQ(host->Shown().size(), 2u);
  EXPECT_EQ(host->Shown()[0].Caption, "Есть идея");
  EXPECT_EQ(host->Shown()[0].Buttons, mbYesNo);
}

TEST(ScriptedModalHostTest, AnUnexpectedRequestFailsAtOnceWithItsText) {
  struct Case {
    const char* name;
    std::vector<std::string> expected;
    TModalKind shownKind;
    const char* shownText;
    const char* failure;
  } cases[] = {
      {"nothing expected",
       {},
       TModalKind::MessageBox,
       "Удалить запись?",
       "Неожиданное окно сообщения: \"Удалить запись?\""},
      {"another text",
       {"Сохранить?"},
       TModalKind::MessageBox,
       "Удалить запись?",
       "Ожидалось окно сообщения \"Сохранить?\", показано окно сообщения \"Удалить запись?\""},
      {"another kind",
       {"Нет данных"},
       TModalKind::ShowMessage,
       "Нет данных",
       "Ожидалось окно сообщения \"Нет данных\", показано сообщение \"Нет данных\""},
  };
  for (auto& c : cases) {
    FailureLog log;
    {
      auto host = MakeRef<TScriptedModalHost>(log.Handler());
      for (auto& text : c.expected) host->ExpectMessageBox(text, mrYes);
      // A mismatch is both logged and thrown, so the code that asked cannot go on with an answer
      // nobody scripted.
      EXPECT_THROW(host->Execute(Request(c.shownKind, c.shownText)), EUnexpectedModal) << c.name;
      ASSERT_EQ(log.messages.size(), 1u) << c.name;
      EXPECT_EQ(log.messages[0], c.failure) << c.name;
      host->VerifyAllShown();  // the failed expectation is not reported twice
    }
    // A mismatch leaves the expected box still unshown, which is logged as a second message; with
    // nothing expected, only the mismatch itself is logged.
    EXPECT_EQ(log.messages.size(), c.expected.empty() ? 1u : 2u) << c.name;
  }
}

TEST(ScriptedModalHostTest, AnExpectedRequestNeverShownIsReportedWithItsText) {
  FailureLog log;
  {
    // The inner block destroys the host, which then reports what was not shown, before the log is
    // read below.
    auto host = MakeRef<TScriptedModalHost>(log.Handler());
    host->ExpectMessageBox("Продолжить?", mrYes).ExpectShowMessage("Готово");
    host->Execute(Request(TModalKind::MessageBox, "Продолжить?"));
    EXPECT_TRUE(log.messages.empty());
  }  // destroyed without the second request
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "Не показано ожидаемое сообщение: \"Готово\"");

  // The same report on demand: VerifyAllShown answers false and logs at once, without waiting for
  // the host's destruction.
  FailureLog explicitLog;
  auto host = MakeRef<TScriptedModalHost>(explicitLog.Handler());
  host->ExpectShowMessage("Нет данных");
  EXPECT_FALSE(host->VerifyAllShown());
  EXPECT_EQ(explicitLog.messages.size(), 1u);
}

TEST(ConsoleModalHostTest, AnswersFromInputAndNeverGuessesWithoutOne) {
  // The first line answers neither yes nor no, so the console has to read the second, which means
  // no.
  std::istringstream in("может быть\nнет\n");
  std::ostringstream out;
  auto console = MakeRef<TConsoleModalHost>(in, out, true);
  EXPECT_EQ(console->Execute(Request(TModalKind::MessageBox, "Сохранить?", "Вопрос", mbYesNo)),
            mrNo)
      << "an unknown answer asks again";
  EXPECT_NE(out.str().find("Вопрос: Сохранить?"), std::string::npos);
  EXPECT_EQ(console->Execute(Request(TModalKind::ShowMessage, "Нет данных")), mrOK);

  // With false as the last argument there is nobody to ask: a choice between yes and no raises,
  // while a box with only OK is answered mrOK.
  std::istringstream none;
  auto headless = MakeRef<TConsoleModalHost>(none, out, false);
  EXPECT_THROW(headless->Execute(Request(TModalKind::MessageBox, "Удалить?", "", mbYesNo)),
               EBaseException);
  EXPECT_EQ(headless->Execute(Request(TModalKind::MessageBox, "Только ОК", "", mbOK)), mrOK);
  // Even with a Cancel button, input that ends raises instead of choosing Cancel.
  auto ended = MakeRef<TConsoleModalHost>(none, out, true);
  EXPECT_THROW(ended->Execute(Request(TModalKind::MessageBox, "Удалить?", "", mbYesNoCancel)),
               EBaseException)
      << "input that ends gives no answer";
}

TEST(ConsoleModalHostTest, TextAndFilesAreReadAsLinesAndMenusAreRefused) {
  // Holds one line for each of the first three requests; the fourth finds the end of the input.
  std::istringstream in("\n/tmp/отчёт.xml\nочень длинное имя\n");
  std::ostringstream out;
  TModalHostScope scope(MakeRef<TConsoleModalHost>(in, out, true));
  std::string value = "как было";
  EXPECT_TRUE(Umodalhost::InputQuery("Отчёт", "Имя", value));
  EXPECT_EQ(value, "как было") << "an empty line keeps the offered text";
  std::string file;
  EXPECT_TRUE(Umodalhost::FileDialog(TModalKind::SaveFile, "Сохранить", "", file));
  EXPECT_EQ(file, "/tmp/отчёт.xml");
  // The limit of 5 cuts the long name to its first five letters, which take ten bytes in UTF-8.
  EXPECT_TRUE(Umodalhost::InputQuery("Отчёт", "Имя", value, 5));
  EXPECT_EQ(value, "очень") << "the limit counts characters whatever host answered";
  EXPECT_FALSE(Umodalhost::InputQuery("Отчёт", "Имя", value)) << "input that ends cancels";
  EXPECT_EQ(value, "очень");
  try {
    Umodalhost::PopupMenu({"Копировать"}, 0, 0);
    ADD_FAILURE() << "a console showed a menu";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Меню не может быть показано в консоли");
  }
  std::istringstream none;
  // This scope lies over the console's one, so the query now goes to a host that cannot ask.
  TModalHostScope headless(MakeRef<TConsoleModalHost>(none, out, false));
  EXPECT_THROW(Umodalhost::InputQuery("Отчёт", "Имя", value), EBaseException);
}

TEST(ModalHostTest, AlertsGoThroughTheAlertServiceOrFallBack) {
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->Expect(TModalKind::Alert, "Запись заблокирована").ExpectMessageBox("Нет связи", mrOK);
  TModalHostScope scope{Ref<IModalHost>(host)};

  auto project = MakeRef<THostProject>();
  // The service shows the alert through the current modal host, so the scripted one receives it as
  // an Alert request.
  project->Offer<IAlertService>(Ref<IAlertService>(MakeRef<THostAlertService>()));
  Umodalhost::ShowAlert(Ref<IInterface>(project), "Запись заблокирована", "Внимание", 3000, true);
  EXPECT_EQ(host->Shown().back().Milliseconds, 3000);

  // Without the service the last argument decides: false falls back to a message box, true raises.
  project->Withhold<IAlertService>();
  Umodalhost::ShowAlert(Ref<IInterface>(project), "Нет связи", "Внимание", 3000, false);
  EXPECT_THROW(Umodalhost::ShowAlert(Ref<IInterface>(project), "Ошибка", "", 0, true),
               EBaseException);
  EXPECT_TRUE(host->VerifyAllShown());
}

//! An alert service that writes down what it is asked to show.
class TRecordingAlerts : public TInterfacedObject, public IAlertService {
 public:
  int ShowAlert(const std::string& text, int reserved, int milliseconds) override {
    // Joins the three arguments into one string, so that a call can be compared whole.
    Calls.push_back(text + "|" + std::to_string(reserved) + "|" + std::to_string(milliseconds));
    return 0;
  }
  std::vector<std::string> Calls;
};

TEST(ModalHostTest, AnAlertServiceGetsTextZeroAndTimeWhateverTheCaptionAndTheRaiseFlag) {
  auto alerts = MakeRef<TRecordingAlerts>();
  auto project = MakeRef<THostProject>();
  project->Offer<IAlertService>(Ref<IAlertService>(alerts));
  // Caption and raise flag differ between the two calls and must leave no trace in what the
  // service gets.
  Umodalhost::ShowAlert(Ref<IInterface>(project), "Схема изменена", "Схема блокировки", 5000, true);
  Umodalhost::ShowAlert(Ref<IInterface>(project), "Готово", "", 700, false);
  EXPECT_EQ(alerts->Calls, (std::vector<std::string>{"Схема изменена|0|5000", "Готово|0|700"}));
}

TEST(ModalHostTest, WithoutAnAlertServiceOrAUserTheAlertRaisesExactlyItsText) {
  auto project = MakeRef<THostProject>();
  project->Withhold<IAlertService>();
  std::istringstream none;
  std::ostringstream out;
  // A batch run: nobody could close a message box, so the text is raised instead.
  TModalHostScope headless(MakeRef<TConsoleModalHost>(none, out, false));
  // Here even false raises, unlike with the scripted host above, which could answer a message box.
  for (bool raise : {true, false}) {
    SCOPED_TRACE(raise);
    try {
      Umodalhost::ShowAlert(Ref<IInterface>(project), "Запись занята", "Внимание", 5000, raise);
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), "Запись занята");
    }
  }
  // The text travels in the exception alone; nothing is printed.
  EXPECT_EQ(out.str(), "");
}

TEST(ModalHostTest, AScopeRestoresThePreviousHost) {
  // Taken before the inner block, to compare with the host found after the scope has ended.
  Ref<IModalHost> before = Umodalhost::GetModalHost();
  {
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    TModalHostScope scope{Ref<IModalHost>(host)};
    EXPECT_TRUE(Umodalhost::GetModalHost() == Ref<IModalHost>(host));
  }
  EXPECT_TRUE(Umodalhost::GetModalHost() == before);
}

}  // namespace
