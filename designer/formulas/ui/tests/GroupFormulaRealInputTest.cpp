// The conditional-group editor on a real X server, worked by real input (xdotool sends the click
// and the keys through the server, as a mouse and a keyboard do): the word "THEN" clicked, "Value"
// chosen from its menu, a value typed into the new box and "Принять" clicked; the text is the
// model's after the same edit. The ctest entry starts a private Xvfb (xvfb-run); the program
// answers 77 (skipped) when xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "designer/formulas/ui/GroupFormulaForm.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/testing/RealInput.h"

namespace {

using namespace Uconventionalgroup;
using namespace Urealinput;

TEST(GroupFormulaRealInputTest, AValueAddedByAClickAndTypedKeysGivesTheModelsText) {
  const std::string formula = "\"((A)?('x'):('y'))\"";
  TIFStructManager model;
  ASSERT_TRUE(model.Read(formula));
  model.AddChild(model.Parts()[0]->ID(), TBranch::Then, TNodeKind::Value, "+'z'");
  const std::string expected = model.Write();
  ASSERT_EQ(expected, "\"((A)?('x'+'z'):('y'))\"");

  Ref<TScriptedModalHost> modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  TModalHostScope scope{modal};
  modal->ExpectFormAction("Редактор формул условной группировки", [&](const Ref<IInterface>& f) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(f.get());
    auto* form = adapter ? dynamic_cast<TfGroupFormula*>(adapter->Form()) : nullptr;
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->activateWindow();
    const int condition = form->Manager().Parts().at(0)->ID();
    modal->ExpectPopupMenu({"IF-THEN-ELSE", "Value"}, 1);
    ASSERT_TRUE(Click(form, form->Word(condition, 2)));
    const auto& then = form->Manager().Find(condition)->Branch(TBranch::Then);
    ASSERT_TRUE(QTest::qWaitFor([&] { return then.size() == 2; }, 10000));
    TLeaveEnterEdit* box = form->Box(then[1]->ID());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 10000));
    ASSERT_TRUE(Send(form, {"type", "--delay", "30", "+'z'"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->text() == "+'z'"; }, 10000));
    ASSERT_TRUE(Click(form, form->tbOK));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ModalResult() == mrOK; }, 10000));
  });
  std::string result;
  EXPECT_TRUE(ShowGroupFormulaEditor(formula, result));
  EXPECT_EQ(result, expected);
  EXPECT_TRUE(modal->VerifyAllShown());
}

}  // namespace

int main(int argc, char** argv) {
  if (QProcess::execute("sh", {"-c", "command -v xdotool > /dev/null"}) != 0) {
    std::printf("пропущено: нет программы xdotool (scripts/install-deps.sh ставит её)\n");
    return 77;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
