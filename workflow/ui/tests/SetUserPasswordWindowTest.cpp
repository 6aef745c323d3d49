// The set-password window worked with QTest on the offscreen platform, as a user works it: the
// form's ShowModal finds the window registered by class name and shows it through a scripted
// modal host; typing, clicks and the close box go to the form's behaviour.
#include <gtest/gtest.h>

#include <crypt.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/events/Logging.h"
#include "platform/events/testing/LogCapture.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/QtModalHost.h"
#include "platform/ui/UiStartup.h"
#include "workflow/PasswordHash.h"
#include "workflow/fSetUserPassword.h"
#include "workflow/ui/SetUserPasswordWindow.h"

namespace {

// Both constants hold the same password and have to change together: the widgets take the QString,
// while crypt_r and the searches through the hash and the log work on the UTF-8 bytes.
const QString kTyped = QString::fromUtf8("Весна-2025!");
const char* kTypedUtf8 = "Весна-2025!";

// Given a stored hash as the setting, crypt_r takes the method and salt from it, so the result
// equals the hash exactly when the password matches. The crypt_data block is large, hence the
// heap, and make_unique zeroes it, which crypt_r needs before its first use. A null result becomes
// an empty string.
std::string Crypt(const std::string& password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(password.c_str(), setting.c_str(), data.get());
  return result ? result : "";
}

// Throws instead of answering null, because the callers get a reference: a request without the
// adapter, or with a form of another class, ends the test with a readable message.
TfSetUserPasswordWindow& WindowOf(const Ref<IInterface>& object) {
  Ref<TFormModalAdapter> adapter = Supports<TFormModalAdapter>(object);
  auto* window = adapter ? qobject_cast<TfSetUserPasswordWindow*>(adapter->Form()) : nullptr;
  if (!window) throw std::runtime_error("the request carries no set-password window");
  return *window;
}

//! A click into the edit and the text typed key by key (any letters, not only Latin ones).
void Type(TEdit* edit, const QString& text) {
  // The click comes first because it does more than give focus: while the mismatch message is
  // shown, it is what clears the edits.
  QTest::mouseClick(edit, Qt::LeftButton);
  // The edit inserts the text carried by the key event, so Key_unknown serves for letters that
  // have no key code. The loop sends one UTF-16 unit at a time, which is enough for Cyrillic.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), {});
}

QColor TextColor(TEdit* edit) {
  return edit->palette().color(QPalette::Text);
}

TEST(SetUserPasswordWindow, IsRegisteredByClassNameWhenTheLibraryLoads) {
  EXPECT_TRUE(Umodalhost::DialogClassRegistered(TfSetUserPassword::kWindowClass));
  EXPECT_TRUE(
      Supports<ISetUserPasswordWindow>(Umodalhost::CreateDialog(TfSetUserPassword::kWindowClass)));
  bool row = false;
  // The row may stand anywhere among the registrations, so one match in the whole list is enough.
  for (const Uuistartup::TUiRegistration& r : Uuistartup::UiRegistrations())
    row = row || r.Name == "Usetuserpasswordwindow::Register";
  EXPECT_TRUE(row);
  // Created without a parent, so the unique_ptr is its sole owner.
  std::unique_ptr<QWidget> control{
      Ucontrolclasses::CreateControl("TfSetUserPasswordWindow", nullptr, nullptr)};
  EXPECT_EQ(Ucontrolclasses::ControlClassName(control.get()), "TfSetUserPasswordWindow");
}

TEST(SetUserPasswordWindow, AMismatchIsShownThenCorrectedAndOnlyAHashComesOut) {
  TLogCapture log;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The lambda is only stored here and runs inside form->ShowModal() below. That is why it can
  // expect a user name that is set on the form later in the test.
  host->ExpectFormAction(TfSetUserPassword::kCaption, [&](const Ref<IInterface>& object) {
    TfSetUserPasswordWindow& w = WindowOf(object);
    w.show();  // as the window system's host shows it
    EXPECT_EQ(w.eUser->text(), QString::fromUtf8("Иванов Иван"));
    EXPECT_TRUE(w.eUser->isReadOnly());
    EXPECT_EQ(w.ePasswd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.ePasswd2->echoMode(), QLineEdit::Password);
    // Taken before the first error, so the later comparison doesn't depend on the colours of the
    // current style.
    const QColor usual = TextColor(w.ePasswd);

    Type(w.ePasswd, kTyped);
    // Differs from kTyped in the case of its first letter alone, so a comparison that ignored case
    // would accept the pair.
    Type(w.ePasswd2, QString::fromUtf8("весна-2025!"));  // passwords compare letter case
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    EXPECT_EQ(w.ModalResult(), mrNone) << "the window stays open";
    for (TEdit* edit : {w.ePasswd, w.ePasswd2}) {
      SCOPED_TRACE(edit->objectName().toStdString());
      EXPECT_EQ(edit->text(), QString::fromUtf8("Пароли не совпадают"));
      EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << "the message is readable";
      EXPECT_EQ(TextColor(edit), TfSetUserPasswordWindow::ErrorColor());
    }

    // A click into a password edit clears both and masks them again.
    QTest::mouseClick(w.ePasswd2, Qt::LeftButton);
    for (TEdit* edit : {w.ePasswd, w.ePasswd2}) {
      SCOPED_TRACE(edit->objectName().toStdString());
      EXPECT_EQ(edit->text(), "");
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      EXPECT_EQ(TextColor(edit), usual);
    }
    // Type clicks each edit before typing. With no message showing, the click into ePasswd2 must
    // leave the text of ePasswd alone, or the two would differ again at the save.
    Type(w.ePasswd, kTyped);
    Type(w.ePasswd2, kTyped);
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    EXPECT_EQ(w.ModalResult(), mrOK);
  });
  // Modal requests go to the scripted host while this scope lives, so it has to stand before
  // ShowModal.
  TModalHostScope scope{Ref<IModalHost>(host)};

  Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
  form->SetUserName("Иванов Иван");
  EXPECT_EQ(form->ShowModal(), mrOK);
  EXPECT_TRUE(host->VerifyAllShown());
  EXPECT_TRUE(form->Saved());
  const std::string stored = form->GetPasswordHash();
  // Crypt answers an empty string on failure, so an empty hash could compare equal to it below;
  // the test stops here instead.
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(kTypedUtf8), std::string::npos);
  EXPECT_EQ(Crypt(kTypedUtf8, stored), stored) << "the stored value verifies with crypt_r";
  // The first letter differs in case, so the hash must have been made from the text exactly as
  // typed.
  EXPECT_NE(Crypt("весна-2025!", stored), stored);
  EXPECT_EQ(form->Edit("ePasswd").Text, "") << "the typed text is gone once the form closes";
  EXPECT_EQ(form->Edit("ePasswd2").Text, "");
  // The capture was opened first in the test, so its lines cover the mismatch, the save and the
  // closing.
  for (const std::string& line : log.Lines)
    EXPECT_EQ(line.find(kTypedUtf8), std::string::npos) << line;
}

// Each way of leaving the window runs against a fresh host and form after one password has been
// typed, so there is something to lose: no hash may come out and the form's edit must end empty.
TEST(SetUserPasswordWindow, CancelOrTheCloseBoxGivesNothingAndEmptiesTheEdits) {
  struct Case {
    const char* name;
    std::function<void(TfSetUserPasswordWindow&)> close;
  };
  const Case cases[] = {
      {"cancel",
       [](TfSetUserPasswordWindow& w) { QTest::mouseClick(w.btnCancel, Qt::LeftButton); }},
      {"close box", [](TfSetUserPasswordWindow& w) { w.close(); }},
      {"close box after a mismatch",
       [](TfSetUserPasswordWindow& w) {
         QTest::mouseClick(w.btnSave, Qt::LeftButton);  // the second edit is still empty
         EXPECT_EQ(w.ePasswd->text(), QString::fromUtf8("Пароли не совпадают"));
         w.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log;
    // Set from inside the lambda to prove that it ran. It is compared with null and not followed,
    // since the window need not outlive ShowModal.
    TfSetUserPasswordWindow* shown = nullptr;
    Ref<TScriptedModalHost> host =
        MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectFormAction(TfSetUserPassword::kCaption, [&](const Ref<IInterface>& object) {
      TfSetUserPasswordWindow& w = WindowOf(object);
      w.show();
      shown = &w;
      Type(w.ePasswd, kTyped);
      c.close(w);
      if (w.ModalResult() == mrNone) w.SetModalResult(mrCancel);  // as the host does on close
    });
    TModalHostScope scope{Ref<IModalHost>(host)};
    Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_FALSE(form->Saved());
    EXPECT_TRUE(form->GetPasswordHash().empty());
    EXPECT_EQ(form->Edit("ePasswd").Text, "");
    EXPECT_TRUE(host->VerifyAllShown());
    ASSERT_NE(shown, nullptr);
    for (const std::string& line : log.Lines)
      EXPECT_EQ(line.find(kTypedUtf8), std::string::npos) << line;
  }
}

TEST(SetUserPasswordWindow, RunsUnderTheWindowedModalHostUntilSavedOrClosed) {
  // The host of a windowed run shows the window and runs its own event loop; the user's typing
  // and clicks arrive while it waits.
  struct Case {
    const char* name;
    bool save;  // else the window's close box
    int answer;
  };
  for (const Case c : {Case{"saved", true, mrOK}, Case{"closed", false, mrCancel}}) {
    SCOPED_TRACE(c.name);
    TModalHostScope scope{Ref<IModalHost>(MakeRef<TQtModalHost>())};
    Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
    form->SetUserName("petrov");
    bool worked = false;
    // Armed before ShowModal, because that call blocks: a zero timer fires once an event loop
    // runs, here the host's own loop, with the window already up.
    QTimer::singleShot(0, [&] {
      // The test holds no pointer to the window under this host, so it looks through the
      // application's top-level widgets and passes over those of another class or not visible.
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* w = qobject_cast<TfSetUserPasswordWindow*>(top);
        if (!w || !w->isVisible()) continue;
        worked = true;
        EXPECT_EQ(w->eUser->text(), "petrov");
        Type(w->ePasswd, kTyped);
        Type(w->ePasswd2, kTyped);
        // One of the two has to happen, since it is what ends the host's wait and lets ShowModal
        // return.
        if (c.save)
          QTest::mouseClick(w->btnSave, Qt::LeftButton);
        else
          w->close();
      }
    });
    EXPECT_EQ(form->ShowModal(), c.answer);
    EXPECT_TRUE(worked) << "the window was shown";
    EXPECT_EQ(form->Saved(), c.save);
    if (c.save) {
      EXPECT_EQ(Crypt(kTypedUtf8, form->GetPasswordHash()), form->GetPasswordHash());
    } else {
      EXPECT_TRUE(form->GetPasswordHash().empty());
    }
  }
}

TEST(SetUserPasswordWindow, AMakerThatDeclinesSendsTheFormToTheModalHostAsItIs) {
  // The window's maker declines in a run without widgets (no QApplication): the form then goes
  // to the modal host itself, as on a console.
  auto previous = [] { return Ref<IInterface>(); };
  // The registration is shared by the whole process, so this replaces the real maker for the tests
  // that follow too, until Register() below puts it back.
  Umodalhost::RegisterDialogClass(TfSetUserPassword::kWindowClass, previous);
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The handler gets the form, not a window, and its return value is the modal answer, so it
  // presses the form's button by name and answers mrCancel itself.
  host->ExpectForm(TfSetUserPassword::kCaption, [](const Ref<IInterface>& object) -> int {
    auto* form = dynamic_cast<TfSetUserPassword*>(object.get());
    EXPECT_NE(form, nullptr) << "the form itself is shown";
    if (form) form->ClickButton(TfSetUserPassword::kCancelButton);
    return mrCancel;
  });
  {
    // The inner block ends the form and the host scope before the real maker is registered again.
    TModalHostScope scope{Ref<IModalHost>(host)};
    Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_TRUE(host->VerifyAllShown());
  }
  Usetuserpasswordwindow::Register();
  EXPECT_TRUE(
      Supports<ISetUserPasswordWindow>(Umodalhost::CreateDialog(TfSetUserPassword::kWindowClass)));
}

}  // namespace
