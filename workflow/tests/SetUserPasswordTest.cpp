// The set-password form worked through a scripted modal host, and the salted hashes it gives
// out.
#include <gtest/gtest.h>

#include <crypt.h>

#include <memory>
#include <sstream>

#include "platform/events/Logging.h"
#include "platform/events/testing/LogCapture.h"
#include "platform/host/ModalHost.h"
#include "workflow/PasswordHash.h"
#include "workflow/fSetUserPassword.h"

namespace {

// Begins with a capital letter so that the lower-case variant typed as the repeat differs from it
// in letter case alone. The stored hash and the captured log lines are searched for this exact
// text.
constexpr const char* kTyped = "Весна-2025!";

// The scripted host hands its callback a plain IInterface, so the form is recovered by a dynamic
// cast. A wrong object throws, since a reference cannot stand for "no form"; the reference is
// valid while the caller's Ref holds the object.
TfSetUserPassword& FormOf(const Ref<IInterface>& object) {
  auto* form = dynamic_cast<TfSetUserPassword*>(object.get());
  if (!form) throw std::runtime_error("the request carries no set-password form");
  return *form;
}

// When `setting` is a complete stored hash, crypt_r takes the method and salt from it, so the
// result equals `setting` exactly when the password matches. A null result becomes an empty
// string, which differs from a non-empty stored hash.
std::string Crypt(const std::string& password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(password.c_str(), setting.c_str(), data.get());
  return result ? result : "";
}

TEST(SetUserPassword, AMismatchIsShownThenCorrectedAndOnlyAHashComesOut) {
  TLogCapture log;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The callback runs inside ShowModal further down, not here, so it plays the user while the form
  // is open. What it returns is the host's answer to the form.
  host->ExpectForm(TfSetUserPassword::kCaption, [&](const Ref<IInterface>& object) {
    TfSetUserPassword& form = FormOf(object);
    EXPECT_EQ(form.Edit("eUser").Text, "Иванов Иван");
    EXPECT_THROW(form.TypeText("eUser", "кто-то"), EIllegalArgumentException);
    EXPECT_EQ(form.Edit("ePasswd").PasswordChar, '*');

    form.TypeText("ePasswd", kTyped);
    form.TypeText("ePasswd2", "весна-2025!");  // passwords compare letter case
    form.ClickButton(TfSetUserPassword::kSaveButton);
    EXPECT_EQ(form.ModalResult(), mrNone) << "the form stays open";
    EXPECT_TRUE(TfSetUserPassword::ErrorState());
    for (const char* name : {"ePasswd", "ePasswd2"}) {
      const TFormEdit& edit = form.Edit(name);
      EXPECT_EQ(edit.Text, "Пароли не совпадают") << name;
      EXPECT_EQ(edit.PasswordChar, 0) << name;
      EXPECT_EQ(edit.FontColor, 128) << name;
    }

    // Clicking one field resets both: the message is a text in the edits themselves, so it must
    // go, and masking and colour must return, before anything is typed again.
    form.ClickEdit("ePasswd2");
    EXPECT_FALSE(TfSetUserPassword::ErrorState());
    for (const char* name : {"ePasswd", "ePasswd2"}) {
      const TFormEdit& edit = form.Edit(name);
      EXPECT_EQ(edit.Text, "") << name;
      EXPECT_EQ(edit.PasswordChar, '*') << name;
      EXPECT_EQ(edit.FontColor, TfSetUserPassword::kWindowTextColor) << name;
    }

    form.TypeText("ePasswd", kTyped);
    form.TypeText("ePasswd2", kTyped);
    form.ClickButton(TfSetUserPassword::kSaveButton);
    EXPECT_EQ(form.ModalResult(), mrOK);
    return form.ModalResult();
  });
  TModalHostScope scope{Ref<IModalHost>(host)};

  Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
  form->SetUserName("Иванов Иван");
  EXPECT_EQ(form->ShowModal(), mrOK);
  EXPECT_TRUE(form->Saved());
  const std::string stored = form->GetPasswordHash();
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(kTyped), std::string::npos);
  EXPECT_EQ(Crypt(kTyped, stored), stored) << "the stored value verifies with crypt_r";
  EXPECT_NE(Crypt("весна-2025!", stored), stored);
  EXPECT_TRUE(Upasswordhash::VerifyPassword(kTyped, stored));
  EXPECT_FALSE(Upasswordhash::VerifyPassword("Весна-2026!", stored));
  // ShowModal has returned but the Ref still holds the form, so its edits can be read after
  // closing.
  EXPECT_EQ(form->Edit("ePasswd").Text, "") << "the typed text is gone once the form closes";
  EXPECT_EQ(form->Edit("ePasswd2").Text, "");
  EXPECT_TRUE(host->VerifyAllShown());
  for (const std::string& line : log.Lines) EXPECT_EQ(line.find(kTyped), std::string::npos) << line;
}

TEST(SetUserPassword, CancelOrClosingGivesNothing) {
  struct Case {
    const char* Button;  // nullptr: the window is closed without a button
  };
  for (const Case c : {Case{TfSetUserPassword::kCancelButton}, Case{nullptr}}) {
    Ref<TScriptedModalHost> host =
        MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectForm(TfSetUserPassword::kCaption, [&](const Ref<IInterface>& object) {
      TfSetUserPassword& form = FormOf(object);
      form.TypeText("ePasswd", kTyped);
      form.TypeText("ePasswd2", kTyped);
      // Both fields hold matching passwords, so the empty hash below comes from not saving and not
      // from a mismatch. With nullptr the callback ends without a click.
      if (c.Button) form.ClickButton(c.Button);
      return mrOK;  // whatever the host says, the form's own result answers
    });
    TModalHostScope scope{Ref<IModalHost>(host)};
    Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_FALSE(form->Saved());
    EXPECT_TRUE(form->GetPasswordHash().empty());
    EXPECT_EQ(form->Edit("ePasswd").Text, "");
  }
}

TEST(SetUserPassword, ANewFormLeavesTheSharedErrorState) {
  // ErrorState is static, hence one flag for all forms; no modal host is needed to reach it, as
  // the click alone compares "a" with "b".
  Ref<TfSetUserPassword> first = MakeRef<TfSetUserPassword>();
  first->TypeText("ePasswd", "a");
  first->TypeText("ePasswd2", "b");
  first->ClickButton(TfSetUserPassword::kSaveButton);
  ASSERT_TRUE(TfSetUserPassword::ErrorState());
  // Constructing the second form clears the flag although the first one is still alive.
  Ref<TfSetUserPassword> second = MakeRef<TfSetUserPassword>();
  EXPECT_FALSE(TfSetUserPassword::ErrorState());
  EXPECT_THROW(second->ClickButton("Применить"), EIllegalArgumentException);
}

TEST(SetUserPassword, AConsoleShowsNoForm) {
  std::istringstream in;
  std::ostringstream out;
  TModalHostScope scope{Ref<IModalHost>(MakeRef<TConsoleModalHost>(in, out, true))};
  Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
  try {
    // ADD_FAILURE records a failure without throwing, so the catch block sees nothing but the
    // exception ShowModal raised.
    form->ShowModal();
    ADD_FAILURE() << "a console showed a form";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Форма \"Задать пароль пользователю\" не может быть показана в консоли");
  }
  EXPECT_FALSE(form->Saved());
}

TEST(PasswordHash, EveryHashHasItsOwnSalt) {
  const std::string a = Upasswordhash::HashPassword(kTyped);
  const std::string b = Upasswordhash::HashPassword(kTyped);
  EXPECT_NE(a, b);
  EXPECT_TRUE(Upasswordhash::VerifyPassword(kTyped, a));
  EXPECT_TRUE(Upasswordhash::VerifyPassword(kTyped, b));
  // None of these is a usable hash: an empty value, the password itself, crypt's failure token
  // "*0" and a bare "$". Each must give false and not an exception, and a plain text must not
  // match itself.
  for (const char* stored : {"", kTyped, "*0", "$"})
    EXPECT_FALSE(Upasswordhash::VerifyPassword(kTyped, stored)) << stored;
  EXPECT_TRUE(Upasswordhash::VerifyPassword("", Upasswordhash::HashPassword("")));
}

}  // namespace
