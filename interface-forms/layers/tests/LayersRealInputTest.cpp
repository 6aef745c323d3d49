// The layer-description editor on a real X server, worked by real input (xdotool sends the clicks
// through the server as a mouse does): the natural-key box of a field is clicked, the key takes
// the next free number, and "Сохранить" writes it; on the users' rights page a group's right is
// rejected by a click and saved. The ctest entry starts a private Xvfb
// (xvfb-run); the program answers 77 (skipped) when xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include "interface-forms/layers/Layers.h"
#include "platform/com/ProjectItem.h"
#include "platform/controls/GridColumns.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ProjectSection.h"
#include "platform/ui/testing/RealInput.h"

namespace {

using namespace Urealinput;

// The key is expected to become 2 because field 920011 already holds NATURALKEY 1, while 920012 is
// inserted without one and so starts as null. The test follows that one value from the click,
// through the form's data set, to the stored row.
TEST(LayersRealInputTest, AClickedNaturalKeyTakesTheNextNumberAndIsSaved) {
  Ref<TQueryManager> db = SharedTestDatabase().Connect();
  Uquerymanager::RegisterQueryManager(db);
  db->ExecQuery("insert into LAYERTYPES (ID, NAME) values (1010000, 'Тестовые')");
  db->ExecQuery(
      "insert into LAYERS (ID, NAME, ALIAS, LAYERTYPE, TABLENAME) values (920001, 'Ввод', "
      "'Тест.Ввод', 1010000, 'LayerData')");
  db->ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, DBNAME, FIELDTYPE, "
      "FIELDROLE, NATURALKEY) values (920011, 920001, 602, 'Код', 'INTFIELD00', 1, 1, 1)");
  db->ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, DBNAME, FIELDTYPE, "
      "FIELDROLE) values (920012, 920001, 602, 'Имя', 'STRFIELD00', 3, 2)");

  // The form is used through the raw pointer, while the face taken from it is held in a local Ref
  // for the whole test; nothing here deletes the form directly.
  auto* form = new TaxLayers;
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  // The project is handed over before paInit, so the form has it when initialisation and then
  // activation run.
  form->SetProject(Ref<IInterface>(
      THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester")));
  form->ExecAction(paInit, Variant(0));
  form->ExecAction(paActivate, Variant(0));
  form->resize(1000, 700);
  form->show();
  // Screen coordinates are taken from the grid further down, so the window must really be on the
  // display first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  // Making layer 920001 current brings its fields into detail 1, which is why two records are
  // expected right after it.
  ASSERT_TRUE(form->ssCaption()->Locate("ID", Variant(920001)));
  TStaticSet& fields = *form->ssDetail(1);
  ASSERT_EQ(fields.RecordCount(), 2);

  auto* grid = form->findChild<TCoolGrid*>("cgDetail");
  ASSERT_TRUE(grid);
  // The column is found by its field name, so a changed column order does not break the test.
  // ColumnAt may give null, hence the guard, and -1 remains when no column matches.
  int column = -1;
  for (int i = 0; i < grid->model()->columnCount(); ++i)
    if (grid->ColumnAt(i) && grid->ColumnAt(i)->FieldName() == "NaturalKey") column = i;
  ASSERT_GE(column, 0);
  // Scrolling comes before visualRect, since the rectangle of a cell outside the visible part
  // would put the click beside the grid. Row 1 is the second field; the wait below confirms it by
  // ID.
  grid->scrollTo(grid->model()->index(1, column));
  QApplication::processEvents();
  const QRect cell = grid->visualRect(grid->model()->index(1, column));
  ASSERT_TRUE(cell.isValid());
  // The box stands at the cell's left edge.
  const QPoint at = grid->viewport()->mapToGlobal(QPoint(cell.left() + 10, cell.center().y()));
  // With --sync xdotool waits until the pointer has moved before it clicks; otherwise the press
  // could land at the old position.
  ASSERT_TRUE(Send(form, {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                          "click", "1"}));
  // The click arrives through the X server some time after Send returns, so the result is polled
  // while events are processed. Locate also leaves 920012 current for the check that follows.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return fields.Locate("ID", Variant(920012)) && !fields.FieldByName("NaturalKey")->IsNull();
      },
      10000));
  EXPECT_EQ(fields.FieldByName("NaturalKey")->AsInteger(), 2);

  QWidget* apply = form->gtbAll()->widgetForAction(form->tbApply());
  ASSERT_TRUE(apply);
  ASSERT_TRUE(Click(form, apply));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->HasPendingUpdates(); }, 10000));
  // The value is read back by a fresh query, because the form's own data set would show 2 even if
  // nothing had been written.
  Ref<TStaticSet> stored = db->OpenQuery("select NATURALKEY from LAYERFIELDS where ID = 920012");
  ASSERT_EQ(stored->RecordCount(), 1);
  EXPECT_EQ(stored->Fields(0)->AsInteger(), 2);
  form->ExecAction(paDone, Variant(0));
}

// The users' rights page reached by a click on its tab: a user who manages the layer's tasks
// through his group rejects that right by a click on its box, and "Сохранить" writes his row of
// rejection.
TEST(LayersRealInputTest, AClickedRejectionOfAGroupsRightIsSaved) {
  Ref<TQueryManager> db = SharedTestDatabase().Connect();
  Uquerymanager::RegisterQueryManager(db);
  db->ExecQuery(
      "insert into LAYERS (ID, NAME, ALIAS, LAYERTYPE, TABLENAME) values (920002, 'Права', "
      "'Тест.Права', NULL, 'LayerData')");
  db->ExecQuery(
      "insert into DBRights (ID, RightKindRef, ObjectKindRef) values (920101, 6, 14000000)");
  db->ExecQuery("insert into DBGroups (ID, Name) values (920301, 'Плановый')");
  db->ExecQuery("insert into DBUsers (ID, UserName) values (920201, 'tester')");
  db->ExecQuery("insert into UsersInGroups (UserRef, GroupRef) values (920201, 920301)");
  // This completes the chain user 920201, group 920301, right 920101, layer 920002. No UsersRights
  // row is inserted, so the one found at the end must come from the form.
  db->ExecQuery(
      "insert into GroupsRights (GroupRef, RightRef, ObjectKindRef, ObjRef) values (920301, "
      "920101, 14000000, 920002)");

  auto* form = new TaxLayers;
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  form->SetProject(Ref<IInterface>(
      THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester")));
  form->ExecAction(paInit, Variant(0));
  form->ExecAction(paActivate, Variant(0));
  form->resize(1000, 700);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  ASSERT_TRUE(form->ssCaption()->Locate("ID", Variant(920002)));
  // Data set 4 pairs with GetCoolGrid(4) below, but its page has tab index 3; the two numberings
  // must not be mixed.
  TStaticSet& users = *form->ssDetail(4);
  ASSERT_TRUE(users.Locate("UserRef", Variant(920201)));
  // The right is inherited before the click: the user has no row of his own, so the 1 comes from
  // his group.
  ASSERT_EQ(users.FieldByName("InheritedExecTaskRights")->AsInteger(), 1);

  QTabBar* tabs = form->pcDetail()->tabBar();
  const QPoint tab = tabs->mapToGlobal(tabs->tabRect(3).center());
  ASSERT_TRUE(Send(form, {"mousemove", "--sync", QString::number(tab.x()), QString::number(tab.y()),
                          "click", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->pcDetail()->currentIndex() == 3; }, 10000));
  TCoolGrid* grid = form->GetCoolGrid(4);
  // A hidden grid would give no usable place to click, so the page switch has to have shown it.
  ASSERT_TRUE(grid && grid->isVisible());
  int column = -1;
  for (int i = 0; i < grid->model()->columnCount(); ++i)
    if (grid->ColumnAt(i) && grid->ColumnAt(i)->FieldName() == "ExecTaskIsReject") column = i;
  ASSERT_GE(column, 0);
  // RecNo counts from one and model rows from zero, so record 1 is row 0.
  const int row = users.RecNo() - 1;
  grid->scrollTo(grid->model()->index(row, column));
  QApplication::processEvents();
  const QRect cell = grid->visualRect(grid->model()->index(row, column));
  ASSERT_TRUE(cell.isValid());
  const QPoint at = grid->viewport()->mapToGlobal(QPoint(cell.left() + 10, cell.center().y()));
  ASSERT_TRUE(Send(form, {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                          "click", "1"}));
  // A null field means the user has no rejection of his own yet; the wait ends once the click has
  // given it a value.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return users.Locate("UserRef", Variant(920201)) &&
               !users.FieldByName("ExecTaskIsReject")->IsNull();
      },
      10000));
  EXPECT_EQ(users.FieldByName("ExecTaskIsReject")->AsInteger(), 1);

  QWidget* apply = form->gtbAll()->widgetForAction(form->tbApply());
  ASSERT_TRUE(apply);
  ASSERT_TRUE(Click(form, apply));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->HasPendingUpdates(); }, 10000));
  // The query does not filter by right, so the count of 1 also shows that saving wrote no further
  // row for this user and layer.
  Ref<TStaticSet> stored =
      db->OpenQuery("select IsReject from UsersRights where UserRef = 920201 and ObjRef = 920002");
  ASSERT_EQ(stored->RecordCount(), 1);
  EXPECT_EQ(stored->Fields(0)->AsInteger(), 1);
  form->ExecAction(paDone, Variant(0));
}

}  // namespace

// The tool is looked for before QApplication is built, so a machine without it skips the tests
// without needing a display. A shell that cannot be started also gives a nonzero result and skips.
int main(int argc, char** argv) {
  if (QProcess::execute("sh", {"-c", "command -v xdotool > /dev/null"}) != 0) {
    std::printf("пропущено: нет программы xdotool (scripts/install-deps.sh ставит её)\n");
    return 77;
  }
  // Widgets need a living application object, so it is built before the tests and outlives them
  // all.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
