// The formula editor on the real widgets, offscreen, through the modal host as the designer
// shows it: the field names from comma text, a template double-clicked around the selection,
// fields added with the separator, OK taking the text and any other close giving the formula back.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextCursor>

#include "designer/formulas/FormulaEditDialog.h"
#include "designer/formulas/ui/FormulaEditForm.h"
#include "platform/host/ModalHost.h"

namespace {

TfrmFEdit* FormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<TfrmFEdit*>(adapter->Form()) : nullptr;
}

void DoubleClick(QListWidget& list, int row) {
  list.setCurrentRow(row);
  const QRect place = list.visualItemRect(list.item(row));
  // A click, then the double click (the view takes a double click on the item it was pressed on).
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
}

void Select(QPlainTextEdit& memo, int from, int to) {
  QTextCursor cursor = memo.textCursor();
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  memo.setTextCursor(cursor);
}

class FormulaEditFormTest : public ::testing::Test {
 protected:
  Ref<TScriptedModalHost> Modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  TModalHostScope Scope{Modal};
};

TEST_F(FormulaEditFormTest, OkTakesTheComposedTextAndTheFormStartsAsSet) {
  Modal->ExpectFormAction("Редактор формул", [](const Ref<IInterface>& face) {
    TfrmFEdit* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_EQ(form->lbList->count(), 3);
    EXPECT_EQ(form->lbList->item(2)->text(), "Сумма 2");
    ASSERT_EQ(form->lbFunc->count(), 6);
    EXPECT_TRUE(form->cbAllText->isChecked());
    EXPECT_TRUE(form->cbArg2->isChecked());
    EXPECT_EQ(form->cbSep->currentText(), "");
    EXPECT_EQ(form->cbSep->count(), 6);
    EXPECT_EQ(form->lbList->toolTip(), "DoubleClick me");
    // "Бюджет" selected in the memo, the fields X and "Сумма 2" with ",", then "Сложить".
    Select(*form->mForm, 0, 6);
    form->cbSep->setEditText(",");
    form->lbList->item(0)->setSelected(true);
    form->lbList->item(2)->setSelected(true);
    DoubleClick(*form->lbFunc, 1);
    EXPECT_EQ(form->mForm->toPlainText(), "Сложить(Бюджет, X,Сумма 2) + 1");
    // The fields added at the caret with " + ".
    QTextCursor end = form->mForm->textCursor();
    end.movePosition(QTextCursor::End);
    form->mForm->setTextCursor(end);
    form->cbSep->setEditText(" + ");
    QTest::mouseClick(form->bAdd, Qt::LeftButton);
    EXPECT_EQ(form->mForm->toPlainText(), "Сложить(Бюджет, X,Сумма 2) + 1X + Сумма 2");
    QTest::mouseClick(form->bOK, Qt::LeftButton);
  });
  std::string result;
  EXPECT_TRUE(ShowFormulaEditor("Бюджет + 1", "X,Y,\"Сумма 2\"", result));
  EXPECT_EQ(result, "Сложить(Бюджет, X,Сумма 2) + 1X + Сумма 2");
  EXPECT_TRUE(Modal->VerifyAllShown());
}

TEST_F(FormulaEditFormTest, ClosingWithoutOkGivesTheFormulaBackAfterEdits) {
  Modal->ExpectFormAction("Редактор формул", [](const Ref<IInterface>& face) {
    TfrmFEdit* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->lbList->count(), 0) << "no field names";
    Select(*form->mForm, 3, 3);
    DoubleClick(*form->lbFunc, 0);
    EXPECT_EQ(form->mForm->toPlainText(), "A*2ВзятьИз(\"\", \"\", \"\", 1)");
    form->SetModalResult(mrCancel);
  });
  // Made by class name, as the designer makes it.
  Ref<IFormulaEditDialog> editor =
      Supports<IFormulaEditDialog>(Umodalhost::CreateDialog(Uformulaedit::kFormulaEditDialogClass));
  ASSERT_TRUE(editor);
  std::string result = "прежнее";
  EXPECT_FALSE(editor->Edit("A*2", "", result));
  EXPECT_EQ(result, "A*2");
  EXPECT_TRUE(Modal->VerifyAllShown());
}

}  // namespace
