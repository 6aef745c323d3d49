// The key state of a program with windows: Enter is down while its press is handled, Shift as
// the key event holds it, and nothing once the keys are let go.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "platform/ui/QtKeyState.h"

namespace {

TEST(QtKeyStateTest, EnterIsDownWhileItsPressIsHandledAndShiftAsTheEventHoldsIt) {
  // The application object installed it as the process's key state.
  ASSERT_TRUE(dynamic_cast<TQtKeyState*>(Ukeystate::GetKeyState().get()));
  QLineEdit edit;
  struct TSeen {
    bool Enter = false, Shift = false;
  };
  std::vector<TSeen> seen;
  QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
    Ref<IKeyState> keys = Ukeystate::GetKeyState();
    seen.push_back({keys->IsKeyDown(vkReturn), keys->IsKeyDown(vkShift)});
  });
  QTest::keyClick(&edit, Qt::Key_Return);
  QTest::keyClick(&edit, Qt::Key_Enter, Qt::ShiftModifier);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].Enter);
  EXPECT_FALSE(seen[0].Shift);
  EXPECT_TRUE(seen[1].Enter);
  EXPECT_TRUE(seen[1].Shift);
  // Let go: nothing is held.
  QTest::keyClick(&edit, Qt::Key_A);
  EXPECT_FALSE(Ukeystate::GetKeyState()->IsKeyDown(vkReturn));
  EXPECT_FALSE(Ukeystate::GetKeyState()->IsKeyDown(vkShift));
}

}  // namespace
