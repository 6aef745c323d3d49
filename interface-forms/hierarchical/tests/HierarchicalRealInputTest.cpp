// The configured-interface form on a real X server, worked by real input (xdotool sends the click
// through the server, as a mouse does): a click on the caption's second row brings the values of
// that enumeration onto the page "Значения". The window is drawn into hierarchical-real-input.png
// beside the program. The ctest entry starts a private Xvfb (xvfb-run); the program answers 77
// (skipped) when xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdio>

#include "interface-forms/hierarchical/tests/HierarchicalFormFixture.h"
#include "platform/ui/testing/RealInput.h"

using namespace Uhierarchicaltest;

namespace {

TEST(HierarchicalRealInputTest, AClickOnACaptionRowShowsItsValues) {
  TOpenForm open(Project());
  ASSERT_TRUE(open.Form);
  TaxHierarchical& form = *open.Form;
  form.resize(900, 500);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TCoolGrid& grid = *form.GetCoolGrid(0);
  TStaticSet& caption = *form.ssCaption();
  ASSERT_EQ(caption.FieldByName("ID")->AsInteger(), 901);
  const QRect rect = grid.visualRect(grid.Model().index(1, TOpenForm::Section(grid, "NAME")));
  const QPoint at = grid.viewport()->mapToGlobal(rect.center());
  ASSERT_TRUE(Urealinput::Send(&form, {"mousemove", "--sync", QString::number(at.x()),
                                       QString::number(at.y()), "click", "1"}));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return caption.FieldByName("ID")->AsInteger() == 902; }, 10000));
  EXPECT_EQ(TOpenForm::Rows(*form.ssDetail(1), "NAME"), (std::set<std::string>{"пять"}));
  form.grab().save(QApplication::applicationDirPath() + "/hierarchical-real-input.png", "PNG");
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
