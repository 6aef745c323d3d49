// The demo's splitting table on a real X server, worked by real input (xdotool sends the clicks
// and the keys through the server, as a mouse and a keyboard do): the stored interface
// "Демо.Интерфейс.Расщепление" built by name, a group opened by a click on its node, a measure's
// sum typed into its cell; the group's remainder follows and turns salmon. The window is drawn
// into split-real-input.png beside the program. The ctest entry starts a private Xvfb
// (xvfb-run); the program answers 77 (skipped) when xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>

#include "amendments/SplitTable.h"
#include "amendments/SplitTableControllers.h"
#include "amendments/ui/SplitTableGrid.h"
#include "host/tests/StartedDemoHost.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/testing/RealInput.h"

using namespace Usplittable;
using namespace Urealinput;

namespace {

TEST(SplitTableRealInputTest, AGroupOpenedByAClickAndASumTypedMoveTheRemainder) {
  StartedDemoHost();
  Ref<IUserInterface> ui;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.Расщепление", ui));
  struct TFinalize {
    Ref<IUserInterface> Ui;
    ~TFinalize() {
      if (Ref<IObject> object = Supports<IObject>(Ui)) object->Finalize();
    }
  } finalize{ui};
  Ref<ICompositeView> view = Supports<ICompositeView>(ui->GetView());
  ASSERT_TRUE(view);
  QWidget* window = Supports<IViewControl>(Ref<IInterface>(view))->GetControl();
  TCoolGrid* grid = Usplittablegrid::GridOfView(view->GetElement("Грид"));
  ASSERT_TRUE(window && grid);
  window->resize(1100, 320);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  TStaticSet& data = *grid->Face()->GetDataSet();
  ASSERT_EQ(data.RecordCount(), 6);  // three collapsed groups: headers and remainders
  auto section = [&](const std::string& field) {
    for (int column = 0; column < grid->Model().columnCount(); ++column)
      if (grid->ColumnAt(column) && grid->ColumnAt(column)->FieldName() == field) return column;
    return -1;
  };
  auto cellAt = [&](int row, const std::string& field) {
    const QRect rect = grid->visualRect(grid->Model().index(row, section(field)));
    return grid->viewport()->mapToGlobal(rect.center());
  };
  auto click = [&](QPoint at) {
    return Send(window, {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                         "click", "1"});
  };
  // The first group's node clicked: its two measures show between header and remainder.
  ASSERT_TRUE(click(cellAt(0, kNodeField)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return data.RecordCount() == 8; }, 10000));
  EXPECT_EQ(RoleOf(data, data.VisibleRecord(1)), kMember);
  EXPECT_EQ(RoleOf(data, data.VisibleRecord(3)), kRemainder);
  // The first measure's sum typed over: 75000 becomes 40, the remainder 74960.
  ASSERT_TRUE(click(cellAt(1, "Сумма")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return data.RecNo() == 2; }, 10000));
  ASSERT_TRUE(Send(window, {"type", "--delay", "30", "40"}));
  ASSERT_TRUE(Send(window, {"key", "Return"}));
  const TSector* sum = data.Relation().SectorByName("Сумма");
  TRecordBuffer remainder = data.VisibleRecord(3);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return data.State() == dsBrowse &&
               std::llround(sum->GetBufFloat(remainder) * 100) == 7496000;
      },
      10000))
      << sum->GetBufFloat(remainder);
  EXPECT_EQ(std::llround(sum->GetBufFloat(data.VisibleRecord(1)) * 100), 4000);
  QApplication::processEvents();
  EXPECT_EQ(grid->Model().index(3, section("Сумма")).data(Qt::BackgroundRole).value<QColor>(),
            ColorOf(kUnbalancedColor));
  window->grab().save(QApplication::applicationDirPath() + "/split-real-input.png", "PNG");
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
