/*
 * Drives the multi-number dialog through a scripted modal host and checks the answer and the text
 * that come back. In the table test each row's action is handed to the host first; Execute then
 * opens the dialog, the host runs the action against the form's own widgets, and the outcome is
 * compared with the row. The remaining tests cover stepping up and down, texts refused with an
 * exception before a dialog opens, and creation of the form by class name. Expectations have to be
 * registered before the call that triggers them.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>

#include "layer-runtime/ui/MultiNumericForm.h"
#include "platform/core/Exceptions.h"
#include "platform/ui/ControlClasses.h"

namespace {

// Built from UTF-32 so that each set element is a whole character: "№" takes three bytes in UTF-8
// but is one element here.
TCharSet Chars(const std::u32string& chars) {
  return TCharSet(chars.begin(), chars.end());
}

void Click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton);
}

// One run of the dialog: the text passed, the allowed set, what the user does (the scripted
// host also expects the messages the action causes), and the answer and text that come back.
struct Row {
  const char* name;
  std::string text;
  // An empty set leaves the form on its default, under which the rows accept digits and refuse
  // letters.
  TCharSet allowed;
  std::function<void(TfMultiNumericForm&, TScriptedModalHost&)> action;
  int answer;
  // After mrCancel this equals the text passed in.
  std::string result;
};

const char* kBadCharacters = "Значение содержит недопустимые символы";

TEST(MultiNumericForm, RunsTheUsersEditsAndRebuildsTheText) {
  const Row rows[] = {
      {"equal range ends give one value",
       "5-5",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost&) {
         // The notation picks the mode, so equal ends still open as a range; they collapse to "5"
         // on OK.
         EXPECT_TRUE(f.rbRange->isChecked());
         EXPECT_EQ(f.edRangeFirst->Text(), "5");
         EXPECT_EQ(f.edRangeLast->Text(), "5");
         Click(f.btnOK);
       },
       mrOK,
       "5"},
      {"a range needs both ends",
       "-3",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost& host) {
         host.ExpectShowMessage("Необходимо задать границы диапазона");
         Click(f.btnOK);
         EXPECT_EQ(f.ModalResult(), mrNone) << "the dialog stays open";
         Click(f.btnCancel);
       },
       mrCancel,
       "-3"},
      {"a letter in a list value is refused",
       "1, 2",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost& host) {
         EXPECT_TRUE(f.rbMulti->isChecked());
         // ASSERT leaves the lambda at once on another count, since the edits below address rows 0
         // and 1.
         ASSERT_EQ(f.ssMulti->RecordCount(), 2);
         host.ExpectMessageBox(kBadCharacters, mrOK);
         QModelIndex cell = f.cgMulti->Model().index(0, 0);
         // The refused edit leaves the first value at "1", which the expected result "1,22"
         // confirms.
         EXPECT_FALSE(f.cgMulti->Model().setData(cell, "1a", Qt::EditRole));
         EXPECT_TRUE(
             f.cgMulti->Model().setData(f.cgMulti->Model().index(1, 0), "22", Qt::EditRole));
         Click(f.btnOK);
       },
       mrOK,
       "1,22"},
      {"an empty text is an empty single value",
       "",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost&) {
         // With no text to choose a mode, single mode opens and the range and list controls are
         // locked.
         EXPECT_TRUE(f.rbSingle->isChecked());
         EXPECT_TRUE(f.edSingle->isEnabled());
         EXPECT_FALSE(f.edRangeFirst->isEnabled());
         EXPECT_TRUE(f.cgMulti->ReadOnly());
         Click(f.btnOK);
       },
       mrOK,
       ""},
      {"list buttons move, insert and delete values",
       "1,2,3",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost&) {
         EXPECT_FALSE(f.cgMulti->ReadOnly());
         f.ssMulti->First();
         Click(f.btnDown);  // 2,1,3 with "1" current
         EXPECT_EQ(f.ssMulti->RecNo(), 2);
         Click(f.btnDown);  // 2,3,1
         Click(f.btnDown);  // the last row stays
         EXPECT_EQ(f.ssMulti->RecNo(), 3);
         // Brings "1" from place 3 back to place 2 and keeps it current, so the delete that
         // follows removes "1" and not a neighbour.
         Click(f.btnUp);   // 2,1,3
         Click(f.btnDel);  // 2,3
         Click(f.btnAdd);  // an empty row: null, left out
         Click(f.btnOK);
       },
       mrOK,
       "2,3"},
      {"typed characters pass the filter and the up button steps",
       "7",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost&) {
         // The keys go to the inner editor one by one: "x" is dropped and "8" lands behind the
         // "7".
         QTest::keyClicks(f.edSingle->Editor(), "x8");
         EXPECT_EQ(f.edSingle->Text(), "78");
         Click(f.edSingle->UpButton());
         EXPECT_EQ(f.edSingle->Text(), "79");
         Click(f.btnOK);
       },
       mrOK,
       "79"},
      {"the mode chosen by the user decides",
       "4",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost&) {
         // Nothing here writes edRangeFirst: the "4" in the result shows that the single value is
         // also offered as the first end.
         Click(f.rbRange);
         EXPECT_TRUE(f.edRangeLast->isEnabled());
         EXPECT_FALSE(f.edSingle->isEnabled());
         // Clearing first makes the typed "9" the whole text, whatever the box held before.
         f.edRangeLast->Editor()->clear();
         QTest::keyClicks(f.edRangeLast->Editor(), "9");
         Click(f.btnOK);
       },
       mrOK,
       "4-9"},
      {"allowed characters are characters, not bytes", "№5", Chars(U"0123456789№"),
       [](TfMultiNumericForm& f, TScriptedModalHost&) {
         // The character travels in the event's text argument, so the key code need not stand for
         // it.
         QTest::sendKeyEvent(QTest::Click, f.edSingle->Editor(), Qt::Key_unknown, "№", {});
         EXPECT_EQ(f.edSingle->Text(), "№5№");
         Click(f.btnOK);
       },
       mrOK, "№5№"},
      {"an enumeration keeps a dash its set admits", "1,2-3", Chars(U"0123456789-"),
       [](TfMultiNumericForm& f, TScriptedModalHost&) { Click(f.btnOK); }, mrOK, "1,2-3"},
      {"a text set by a program is checked too",
       "1",
       {},
       [](TfMultiNumericForm& f, TScriptedModalHost& host) {
         host.ExpectMessageBox(kBadCharacters, mrOK);
         f.edSingle->SetText("1b");
         EXPECT_EQ(f.edSingle->Text(), "1") << "the last accepted text comes back";
         Click(f.btnCancel);
       },
       mrCancel,
       "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The callback turns the host's complaints into failures of the row named by SCOPED_TRACE.
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    TModalHostScope scope(host);
    TfMultiNumericForm form;
    // The lambda holds references to the row, the form and the host; it runs inside Execute, while
    // all three are alive.
    host->ExpectFormAction(TfMultiNumericForm::kCaption,
                           [&](const Ref<IInterface>&) { row.action(form, *host); });
    // Execute rewrites its argument, so it gets a copy and the table stays constant.
    std::string text = row.text;
    EXPECT_EQ(form.Execute(text, row.allowed), row.answer);
    EXPECT_EQ(text, row.result);
    host->VerifyAllShown();
  }
}

TEST(MultiNumericForm, UpDownStepsWholeNumbersFromZero) {
  TfMultiNumericForm form;
  std::string text = "0";
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope(host);
  host->ExpectFormAction(TfMultiNumericForm::kCaption, [&](const Ref<IInterface>&) {
    struct Step {
      const char* before;
      bool up;
      const char* after;
    };
    // Covers the edges as well as plain steps: "0" down stays at "0", and an empty box stays empty
    // because it has no number to step from.
    for (Step s : {Step{"0", true, "1"}, Step{"1", false, "0"}, Step{"0", false, "0"},
                   Step{"", true, ""}, Step{"41", true, "42"}}) {
      form.edSingle->SetText(s.before);
      form.UpDownButtonClick(*form.edSingle, s.up);
      EXPECT_EQ(form.edSingle->Text(), s.after) << s.before << (s.up ? " up" : " down");
    }
    // Cancelling after the box last held "42" also shows that the caller's "0" is left alone.
    Click(form.btnCancel);
  });
  EXPECT_EQ(form.Execute(text, {}), mrCancel);
  EXPECT_EQ(text, "0");
}

TEST(MultiNumericForm, ATextItCannotHoldIsRefusedBeforeTheDialogShows) {
  // "1,2-3" and "№5" fail here only for want of a set: the table above accepts the first with a
  // set holding the dash, and "№5" with one holding "№". In "1-x" the set admits the dash but not
  // the letter.
  for (auto [text, allowed] : {std::pair<std::string, TCharSet>{"1.5", {}},
                               {"1 5", {}},
                               {"+5", {}},
                               {"1,2-3", {}},
                               {"№5", {}},
                               {"1-x", Chars(U"0123456789-")}}) {
    SCOPED_TRACE(text);
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    TModalHostScope scope(host);  // expects nothing: no dialog may show
    TfMultiNumericForm form;
    std::string passed = text;
    try {
      form.Execute(passed, allowed);
      ADD_FAILURE() << "accepted";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), "Неверный формат строки: " + text);
    }
    // The exception must leave the caller's text as it was.
    EXPECT_EQ(passed, text);
  }
}

TEST(MultiNumericForm, IsMadeByClassName) {
  std::unique_ptr<QWidget> form{
      Ucontrolclasses::CreateControl("TfMultiNumericForm", nullptr, nullptr)};
  EXPECT_EQ(Ucontrolclasses::ControlClassName(form.get()), "TfMultiNumericForm");
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(form.get(), "Caption"),
            Variant(TfMultiNumericForm::kCaption));
}

}  // namespace
