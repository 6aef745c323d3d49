// The conditional-group editor on the real widgets, offscreen, through the modal host as the
// designer shows it: words clicked for their menus, values typed, parts deleted and moved, and
// the text on "Принять" the same as the model's after the same edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "designer/formulas/GroupFormulaDialog.h"
#include "designer/formulas/ui/GroupFormulaForm.h"
#include "platform/host/ModalHost.h"

// A named namespace: the unity build compiles this file with the formula editor's tests.
namespace group_formula_form_test {

using namespace Uconventionalgroup;

TfGroupFormula* FormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<TfGroupFormula*>(adapter->Form()) : nullptr;
}

void Click(QWidget* control, Qt::MouseButton button = Qt::LeftButton) {
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->isVisible());
  QTest::mouseClick(control, button, Qt::NoModifier, QPoint(2, 2));
}

void RightClickBox(QWidget* box) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(box, &event);
}

int IdOfPart(const TfGroupFormula& form, size_t index) {
  return form.Manager().Parts().at(index)->ID();
}

class GroupFormulaFormTest : public ::testing::Test {
 protected:
  Ref<TScriptedModalHost> Modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  TModalHostScope Scope{Modal};

  //! Shows the form as the host does and waits for it.
  static TfGroupFormula* Shown(const Ref<IInterface>& face) {
    TfGroupFormula* form = FormOf(face);
    if (!form) return nullptr;
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form)) return nullptr;
    return form;
  }
};

TEST_F(GroupFormulaFormTest, AConditionAddedByClickingIfAndATypedValueGiveTheModelsText) {
  const std::string formula = "\"((A)?('x'):('y')) + ('-')\"";
  // The same edits on the model.
  TIFStructManager model;
  ASSERT_TRUE(model.Read(formula));
  const int top = model.Parts()[0]->ID();
  const int nested = model.AddChild(top, TBranch::Condition, TNodeKind::Condition);
  model.AddChild(nested, TBranch::Then, TNodeKind::Value, "'z'");
  const std::string expected = model.Write();
  ASSERT_EQ(expected, "\"((A()?('z'):())?('x'):('y')) + ('-')\"");

  Modal->ExpectFormAction("Редактор формул условной группировки", [&](const Ref<IInterface>& f) {
    TfGroupFormula* form = Shown(f);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Manager().Parts().size(), 2u);
    const int condition = IdOfPart(*form, 0);
    ASSERT_NE(form->Word(condition, 1), nullptr);
    EXPECT_EQ(form->Word(condition, 1)->text(), "IF");
    EXPECT_EQ(form->Word(condition, 1)->pos(), QPoint(2, form->Manager().Parts()[0]->If.Top));
    ASSERT_NE(form->Box(IdOfPart(*form, 1)), nullptr);
    EXPECT_EQ(form->Box(IdOfPart(*form, 1))->text(), "'-'");
    // "IF" clicked: the menu adds a condition to the condition branch.
    Modal->ExpectPopupMenu({"IF-THEN-ELSE", "Value"}, 0);
    Click(form->Word(condition, 1));
    const auto& branch = form->Manager().Parts()[0]->Branch(TBranch::Condition);
    ASSERT_EQ(branch.size(), 2u);
    const int inner = branch[1]->ID();
    ASSERT_NE(form->Word(inner, 2), nullptr) << "the new condition shows its words";
    EXPECT_GT(form->Word(condition, 2)->y(), form->Word(inner, 3)->y())
        << "the lines below moved down";
    // Its "THEN" clicked: a value typed into the new box.
    Modal->ExpectPopupMenu({"IF-THEN-ELSE", "Value"}, 1);
    Click(form->Word(inner, 2));
    const int value = form->Manager().Find(inner)->Branch(TBranch::Then).at(0)->ID();
    TLeaveEnterEdit* box = form->Box(value);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClicks(box, "'z'");
    EXPECT_EQ(form->Manager().Find(value)->BoxWidth, 4 * 7)
        << "a box being typed in is a cell wider than its text";
    EXPECT_GE(box->width(), 4 * 7);
    Click(form->tbOK);
  });
  std::string result;
  EXPECT_TRUE(ShowGroupFormulaEditor(formula, result));
  EXPECT_EQ(result, expected);
  EXPECT_TRUE(Modal->VerifyAllShown());
}

TEST_F(GroupFormulaFormTest, PartsAreDeletedAndMovedFromTheirMenus) {
  Modal->ExpectFormAction("Редактор формул условной группировки", [&](const Ref<IInterface>& f) {
    TfGroupFormula* form = Shown(f);
    ASSERT_NE(form, nullptr);
    // A condition with an empty value below offers no "Delete".
    Click(form->tbAddCondition);
    const int condition = IdOfPart(*form, 1);
    Modal->ExpectPopupMenu({"IF-THEN-ELSE", "Value"}, 1);
    Click(form->Word(condition, 3));
    Modal->ExpectPopupMenu({"<<<", ">>>"}, 0);
    Click(form->Word(condition, 6), Qt::RightButton);
    EXPECT_EQ(IdOfPart(*form, 0), condition) << "moved before the value";
    // Leaving the empty box removes it (its controls go later).
    const int empty = form->Manager().Find(condition)->Branch(TBranch::Else).at(0)->ID();
    QPointer<TLeaveEnterEdit> box = form->Box(empty);
    ASSERT_TRUE(box);
    box->clearFocus();
    EXPECT_EQ(form->Manager().Find(empty), nullptr);
    EXPECT_FALSE(box->isVisible());
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box) << "freed after its own event";
    // A right click on an empty box shows nothing; on a value with text, its menu.
    Click(form->tbAddValue);
    RightClickBox(form->Box(IdOfPart(*form, 2)));
    Modal->ExpectPopupMenu({"Delete", "<<<", ">>>"}, 0);
    RightClickBox(form->Box(IdOfPart(*form, 1)));
    EXPECT_EQ(form->Manager().Parts().size(), 2u);
    Click(form->tbOK);
  });
  std::string result;
  EXPECT_TRUE(ShowGroupFormulaEditor("\"(abc)\"", result));
  // The deleted value is gone, and the blank box still being typed in goes on "Принять".
  EXPECT_EQ(result, "\"(()?():())\"");
  EXPECT_TRUE(Modal->VerifyAllShown());
}

TEST_F(GroupFormulaFormTest, PointingAtAWordColoursItsCondition) {
  Modal->ExpectFormAction("Редактор формул условной группировки", [&](const Ref<IInterface>& f) {
    TfGroupFormula* form = Shown(f);
    ASSERT_NE(form, nullptr);
    const int condition = IdOfPart(*form, 0);
    TLeaveEnterLabel* then = form->Word(condition, 2);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(then, &enter);
    const auto colour = [&](int tag) {
      return form->Word(condition, tag)->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(colour(2), QColor(183, 0, 0));
    EXPECT_TRUE(then->font().bold());
    EXPECT_EQ(colour(1), QColor(0, 100, 210));
    EXPECT_EQ(colour(5), QColor(255, 0, 0));
    EXPECT_TRUE(form->Word(condition, 6)->font().bold());
    EXPECT_FALSE(form->Word(condition, 3)->font().bold());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(then, &leave);
    for (int tag : {1, 2, 3, 5, 6}) {
      EXPECT_EQ(colour(tag), QColor(2, 2, 185));
      EXPECT_FALSE(form->Word(condition, tag)->font().bold());
    }
    Click(form->tbCancel);
  });
  std::string result;
  EXPECT_FALSE(ShowGroupFormulaEditor("(A)?(B):(C)", result));
  EXPECT_EQ(result, "(A)?(B):(C)");
  EXPECT_TRUE(Modal->VerifyAllShown());
}

TEST_F(GroupFormulaFormTest, AnUnreadableFormulaIsSaidAndTheEditorOpensEmpty) {
  Modal->ExpectFormAction("Редактор формул условной группировки", [&](const Ref<IInterface>& f) {
    Modal->ExpectShowMessage(Ugroupformula::kCannotShow);
    TfGroupFormula* form = Shown(f);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Manager().Parts().empty());
    Click(form->tbOK);
  });
  // Made by class name, as the designer makes it.
  Ref<IGroupFormulaDialog> editor = Supports<IGroupFormulaDialog>(
      Umodalhost::CreateDialog(Ugroupformula::kGroupFormulaDialogClass));
  ASSERT_TRUE(editor);
  std::string result;
  EXPECT_TRUE(editor->Edit("\"((A)?('x('):('y'))\"", result));
  EXPECT_EQ(result, "\"\"");
  EXPECT_TRUE(Modal->VerifyAllShown());
}

}  // namespace group_formula_form_test
