/*
 * Tests TCoolGrid as a view over an in-memory TStaticSet. The grid's model reads cells straight
 * from the set and leaves the set's cursor where it was, whereas clicks and SyncWithCursor tie the
 * cursor to the current row. Text given to the model is written into the current or newly inserted
 * record and posted. Column objects can replace the set's own fields and supply text, check boxes
 * and styles through hooks, which must see the row being shown. The remaining tests cover column
 * and row sizes, options, object handles, detaching and the selection.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <memory>

#include "platform/core/ObjectHandles.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"

using namespace Ucontrolclasses;

namespace {

// Five records ("Код" 1..5, "Имя" "р1".."р5", hidden "Служебное"); the filter keeps odd codes.
Ref<TStaticSet> Records(bool oddOnly) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftInteger);
  set->CreateField("Имя", ftString, 20);
  // The hidden field stays in the set but must give the grid no column, so column 1 is "Имя" in
  // the tests that use the set's own fields.
  set->CreateField("Служебное", ftInteger)->SetVisible(false);
  set->Open();
  for (int i = 1; i <= 5; ++i) {
    set->Append();
    set->FieldByName("Код")->SetAsInteger(i);
    set->FieldByName("Имя")->SetAsString("р" + std::to_string(i));
    set->Post();
  }
  if (oddOnly) {
    // The filter text takes effect once SetFiltered turns it on; records 1, 3 and 5 then remain.
    set->SetFilter("Код <> 2 AND Код <> 4");
    set->SetFiltered(true);
  }
  // The tests count on starting from record 1, after the appends have moved the cursor.
  set->First();
  return set;
}

// Asks the model directly, so the grid need not be shown or painted. Row and column count what the
// grid shows: filtered-out records and hidden fields have no index.
QString Cell(const TCoolGrid& grid, int row, int column) {
  return grid.Model().data(grid.Model().index(row, column), Qt::DisplayRole).toString();
}

// A plain function, because the set's event is a function pointer paired with a data pointer; the
// counter arrives through the latter.
void CountScroll(void* data, TStaticSet&) {
  ++*static_cast<int*>(data);
}

TEST(CoolGrid, ShowsTheVisibleRowsInPlaceWithoutMovingTheCursor) {
  Ref<TStaticSet> set = Records(true);
  int scrolls = 0;
  // Hooked before the grid is attached, so a cursor move made while attaching would be counted as
  // well.
  set->AfterScroll = TDataSetNotifyEvent{CountScroll, &scrolls};
  TCoolGrid grid;
  grid.SetDataSet(set);
  ASSERT_EQ(grid.Model().rowCount(), 3);
  ASSERT_EQ(grid.Model().columnCount(), 2) << "the hidden field has no column";
  EXPECT_EQ(grid.Model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Имя");
  // Rows number the records that pass the filter, so row 1 shows record 3 and row 2 shows record
  // 5.
  for (auto [row, text] : {std::pair{0, "р1"}, {1, "р3"}, {2, "р5"}})
    EXPECT_EQ(Cell(grid, row, 1), QString::fromUtf8(text));
  EXPECT_EQ(set->RecNo(), 1);
  EXPECT_EQ(scrolls, 0);
  // Cells of records 3 and 5 have just been read; the fields must be back on record 1, or code
  // using the set would read a foreign row.
  EXPECT_EQ(set->FieldByName("Имя")->AsString(), "р1") << "the fields read the cursor again";
}

TEST(CoolGrid, TextTypedIntoTheRowBeingInsertedGoesIntoTheNewRecord) {
  Ref<TStaticSet> set = Records(false);
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetKeyMissions(TCoolGrid::kmInsert);
  set->SetRecNo(2);
  // SetRecNo moves the set alone; this brings the grid's current row to record 2, where the
  // insertion is to start.
  grid.SyncWithCursor();
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Insert);
  ASSERT_EQ(set->State(), dsInsert);
  // The cell of the current row, where the grid shows the new record, takes the text.
  ASSERT_TRUE(grid.Model().setData(grid.Model().index(grid.currentIndex().row(), 1),
                                   QString::fromUtf8("новая"), Qt::EditRole));
  // Writing the cell also posts the record, so the set is browsing again without a separate Post.
  EXPECT_EQ(set->State(), dsBrowse);
  ASSERT_EQ(set->RecordCount(), 6);
  EXPECT_TRUE(set->Locate("Имя", Variant("новая")));
  // Text written into the wrong row would have replaced one of the old names, so all five are
  // looked up again by code.
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(set->Locate("Код", Variant(i)));
    EXPECT_EQ(set->FieldByName("Имя")->AsString(), "р" + std::to_string(i));
  }
}

TEST(CoolGrid, InsertIntoAnEmptyGridGivesTheNewRecordARowToTypeInto) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftInteger);
  // The default is an expression, so the text needs its own quotes inside the string.
  set->CreateField("Имя", ftString, 20)->SetDefaultExpression("'без имени'");
  set->Open();
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetKeyMissions(TCoolGrid::kmInsert);
  grid.setFocus();
  // With no rows there is no current cell either, so the insertion has to make both.
  ASSERT_EQ(grid.Model().rowCount(), 0);
  QTest::keyClick(&grid, Qt::Key_Insert);
  ASSERT_EQ(set->State(), dsInsert);
  ASSERT_EQ(grid.Model().rowCount(), 1) << "the new record has a row";
  ASSERT_TRUE(grid.currentIndex().isValid());
  EXPECT_EQ(grid.currentIndex().row(), 0);
  EXPECT_EQ(Cell(grid, 0, 1), QString::fromUtf8("без имени")) << "the new record's own values";
  // The row header marks the record being inserted with this sign.
  EXPECT_EQ(grid.Model().headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
            QString::fromUtf8("✱"));
  EXPECT_TRUE(grid.Model().flags(grid.Model().index(0, 1)) & Qt::ItemIsEditable);
  ASSERT_TRUE(
      grid.Model().setData(grid.Model().index(0, 1), QString::fromUtf8("первая"), Qt::EditRole));
  EXPECT_EQ(set->State(), dsBrowse);
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("Имя")->AsString(), "первая");
  // The row made for the entry becomes the posted record's row; a second one would mean that it
  // was counted twice.
  EXPECT_EQ(grid.Model().rowCount(), 1);
  EXPECT_EQ(Cell(grid, 0, 1), QString::fromUtf8("первая"));

  // Cancelled, the entry leaves no row; a read-only grid starts none.
  auto empty = MakeRef<TStaticSet>();
  empty->CreateField("Имя", ftString, 20);
  empty->Open();
  // The same grid moves to another set and keeps its key settings, so Insert works here without
  // setting them again.
  grid.SetDataSet(empty);
  QTest::keyClick(&grid, Qt::Key_Insert);
  ASSERT_EQ(grid.Model().rowCount(), 1);
  // The entry is cancelled on the set, not through the grid, which must drop the row on the set's
  // notice alone.
  empty->Cancel();
  EXPECT_EQ(grid.Model().rowCount(), 0);
  grid.SetReadOnly(true);
  QTest::keyClick(&grid, Qt::Key_Insert);
  EXPECT_EQ(empty->State(), dsBrowse);
  EXPECT_EQ(grid.Model().rowCount(), 0);
  // The action is refused as the key was, so read-only does not depend on the way the insertion is
  // asked for.
  EXPECT_FALSE(grid.DoAction(gaInsert));
  EXPECT_EQ(empty->RecordCount(), 0);
}

TEST(CoolGrid, GridColumnsAreTheColumnModelAndTheirHooksReadTheShownRow) {
  Ref<TStaticSet> set = Records(false);
  auto columns = MakeRef<TGridColumns>(set);
  TGridColumn& name = columns->Add();
  name.SetFieldName("Имя");
  name.SetTitleCaption("Наименование");
  TGridColumn& hidden = columns->Add();
  hidden.SetFieldName("Код");
  // A hidden column takes no model index: "Имя" is 0, the doubled code is 1 and the check box is
  // 2.
  hidden.SetOptions(gcoHidden);
  TGridColumn& doubled = columns->Add();
  doubled.SetFieldName("Код");
  // Reads one value through the column's field and the other through the set itself; both must
  // belong to the row being shown, although the cursor stays on record 1.
  doubled.OnGetText = [set](TGridColumn& column, std::string& text) {
    text =
        std::to_string(column.Field()->AsInteger() * 2) + "/" + set->FieldByName("Имя")->AsString();
  };
  TGridColumn& flag = columns->Add();
  flag.SetFieldName("Код");
  flag.SetEditStyle(gesCheckBox);
  flag.OnGetChecked = [](TGridColumn& column, bool& checked) {
    checked = column.Field()->AsInteger() > 3;
  };
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetColumns(columns);
  ASSERT_EQ(grid.Model().columnCount(), 3);
  EXPECT_EQ(grid.Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Наименование");
  // Row 3 holds code 4, so the hook gives 4 * 2 = 8 and the name "р4".
  EXPECT_EQ(Cell(grid, 3, 1), "8/р4");
  auto check = [&](int row) {
    return grid.Model().data(grid.Model().index(row, 2), Qt::CheckStateRole).toInt();
  };
  // The box is checked for codes above 3: row 0 has code 1 and row 4 has code 5.
  EXPECT_EQ(check(0), Qt::Unchecked);
  EXPECT_EQ(check(4), Qt::Checked);
  EXPECT_EQ(set->RecNo(), 1);
}

// A click on a check box toggles it through its column's toggle hook on the row clicked; a grid
// or a column that is read-only, or a column without the hook, keeps it.
TEST(CoolGrid, AClickedCheckBoxTogglesThroughItsColumnOnTheRowClicked) {
  Ref<TStaticSet> set = Records(false);
  auto columns = MakeRef<TGridColumns>(set);
  columns->Add().SetFieldName("Имя");
  TGridColumn& flag = columns->Add();
  flag.SetFieldName("Код");
  flag.SetEditStyle(gesCheckBox);
  flag.OnGetChecked = [](TGridColumn& column, bool& checked) {
    // No code is negative, so the boxes show unchecked and a click asks for the checked state,
    // recorded as "+".
    checked = column.Field()->AsInteger() < 0;
  };
  std::vector<std::string> toggled;
  flag.OnToggle = [&](TGridColumn& column, bool checked) {
    // The name is read at the set's cursor, so the entry also proves that the cursor had reached
    // the clicked row before the hook ran.
    toggled.push_back(column.Collection()->DataSet()->FieldByName("Имя")->AsString() +
                      (checked ? "+" : "-"));
  };
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetColumns(columns);
  grid.resize(400, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  const QModelIndex cell = grid.Model().index(2, 1);
  // The box stands at the cell's left edge.
  const QRect rect = grid.visualRect(cell);
  // Ten pixels from the left edge falls on the box; the centre of a wide cell would miss it.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(rect.left() + 10, rect.center().y()));
  EXPECT_EQ(toggled, (std::vector<std::string>{"р3+"}));
  EXPECT_EQ(set->RecNo(), 3);
  grid.SetReadOnly(true);
  // Calls the model directly, so the refusal is the model's own and not the mouse handling's. Each
  // obstacle is removed before the next is tried, so that one refusal cannot hide another.
  EXPECT_FALSE(grid.Model().setData(cell, Qt::Checked, Qt::CheckStateRole));
  grid.SetReadOnly(false);
  flag.SetReadOnly(true);
  EXPECT_FALSE(grid.Model().setData(cell, Qt::Checked, Qt::CheckStateRole));
  flag.SetReadOnly(false);
  flag.OnToggle = nullptr;
  EXPECT_FALSE(grid.Model().setData(cell, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(toggled.size(), 1u);
}

// A cell's colours and font come from one call of its column's cell handler when the roles are
// asked together, as a view paints a cell; asked one by one they are the same.
TEST(CoolGrid, ACellsStyleIsAskedOfItsHandlerOnceForAllItsRoles) {
  Ref<TStaticSet> set = Records(false);
  auto columns = MakeRef<TGridColumns>(set);
  TGridColumn& name = columns->Add();
  name.SetFieldName("Имя");
  // TColor keeps red in the lowest byte, so 0x0000FF is red and 0x00FFFF is red plus green,
  // yellow. ColorOf turns it into a QColor.
  constexpr TColor kYellow = 0x00FFFF, kRed = 0x0000FF;
  int calls = 0;
  name.OnGetCellParams = [&calls, set](TGridColumn&, TGridCellParams& cell) {
    ++calls;
    const int code = set->FieldByName("Код")->AsInteger();
    // clNone stands for no colour of the cell's own; the model then answers an invalid value and
    // the view falls back to its palette.
    cell.Background = code == 3 ? kYellow : clNone;
    cell.FontColor = code == 3 ? kRed : clNone;
    cell.Bold = code == 3;
  };
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetColumns(columns);
  const QModelIndex third = grid.Model().index(2, 0);
  // The display role stands among the style roles, so the single call must hold even when the text
  // is read in between.
  QModelRoleData roles[] = {QModelRoleData(Qt::FontRole), QModelRoleData(Qt::DisplayRole),
                            QModelRoleData(Qt::ForegroundRole), QModelRoleData(Qt::BackgroundRole)};
  // Attaching the set and the columns may already have called the handler, so counting starts
  // here.
  calls = 0;
  grid.Model().multiData(third, roles);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(roles[0].data().value<QFont>().bold());
  EXPECT_EQ(roles[1].data().toString(), "р3");
  EXPECT_EQ(roles[2].data().value<QColor>(), ColorOf(kRed));
  EXPECT_EQ(roles[3].data().value<QColor>(), ColorOf(kYellow));
  for (const QModelRoleData& role : roles)
    EXPECT_EQ(grid.Model().data(third, role.role()), role.data()) << role.role();
  // A plain row: no colours, the grid's font.
  grid.Model().multiData(grid.Model().index(0, 0), roles);
  EXPECT_FALSE(roles[0].data().value<QFont>().bold());
  EXPECT_FALSE(roles[2].data().isValid());
  EXPECT_FALSE(roles[3].data().isValid());

  // Painted, each cell asks once.
  calls = 0;
  grid.resize(400, 300);
  grid.grab();
  // One column and five records make five cells, and the size set above leaves room for all the
  // rows. The grab paints them without the grid being shown.
  EXPECT_EQ(calls, set->RecordCount());
  EXPECT_EQ(set->RecNo(), 1);
}

// A column fitted to its rows is as wide as Qt measures its cells one by one: the fit measures
// cells that look alike once (the same text, font, check box and picture), and a wider or bold
// cell among a thousand alike ones still widens the column.
TEST(CoolGrid, AFittedColumnIsAsWideAsItsCellsMeasuredOneByOne) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftInteger);
  set->CreateField("Имя", ftString, 60);
  set->CreateField("Флаг", ftInteger);
  set->CreateField("Примечание", ftString, 60);
  set->Open();
  const char* const names[] = {"Черновик", "На рассмотрении", "Утверждён"};
  const std::string longNote = "Возвращён на доработку после рассмотрения";
  // More rows than the thousand a fit measures.
  for (int i = 0; i < 1500; ++i) {
    // Raw records are filled through the relation's sectors, numbered in the order the fields were
    // created, and EndAppendRaw closes the series before the grid is attached.
    TRecordBuffer r = set->AppendRecordRaw();
    set->Relation().GetSector(0)->SetBufInteger(r, i);
    set->Relation().GetSector(1)->SetBufString(r, names[i % 3]);
    set->Relation().GetSector(2)->SetBufInteger(r, i % 2);
    set->Relation().GetSector(3)->SetBufString(r, i == 700 ? longNote : "—");
  }
  set->EndAppendRaw();
  auto columns = MakeRef<TGridColumns>(set);
  for (const char* field : {"Код", "Имя", "Флаг", "Примечание"}) columns->Add().SetFieldName(field);
  columns->FindByFieldName("Флаг")->SetEditStyle(gesCheckBox);
  // The names of every seventh code are bold: the widest name, "На рассмотрении", comes plain
  // first and bold later, and only its bold cells give the column its width.
  columns->FindByFieldName("Имя")->OnGetCellParams = [set](TGridColumn&, TGridCellParams& cell) {
    // Names repeat every 3 rows and bold every 7. "На рассмотрении" is plain at code 1 and first
    // bold at code 13 (13 % 3 = 1, 13 % 7 = 6), so a fit that ignored the font when recognising
    // like cells would measure only the plain one.
    cell.Bold = set->FieldByName("Код")->AsInteger() % 7 == 6;
  };
  TCoolGrid grid;
  grid.SetDataSet(set);
  grid.SetColumns(columns);
  // QTableView makes sizeHintForColumn protected, while the base class has it public. The call is
  // virtual, so the table's measuring still runs.
  auto& view = static_cast<QAbstractItemView&>(grid);
  for (int i = 0; i < 4; ++i) {
    // The header counts as well: a column is as wide as the wider of its title and its cells.
    const int measured =
        std::max(view.sizeHintForColumn(i), grid.horizontalHeader()->sectionSizeHint(i));
    // A fitted column is cut off at 400 pixels.
    EXPECT_EQ(grid.columnWidth(i), std::min(measured, 400)) << i;
  }
  QFont bold = grid.font();
  bold.setBold(true);
  EXPECT_GE(grid.columnWidth(1), QFontMetrics(bold).horizontalAdvance("На рассмотрении"));
  // The one long note among a thousand dashes (row 700 of the thousand rows a fit measures).
  EXPECT_GT(grid.columnWidth(3),
            grid.fontMetrics().horizontalAdvance(QString::fromStdString(longNote)));
}

TEST(CoolGrid, FollowsTheSetAndDetachesWhenItEnds) {
  Ref<TStaticSet> set = Records(false);
  {
    // The inner scope ends the grid while the set lives on, which the last check needs.
    TCoolGrid grid;
    grid.SetDataSet(set);
    EXPECT_EQ(set->LinkCount(), 1);
    // The record is added through the set alone; the grid has to follow on the set's notices, with
    // no call made to it.
    set->Append();
    set->FieldByName("Имя")->SetAsString("новый");
    set->Post();
    EXPECT_EQ(grid.Model().rowCount(), 6);
    EXPECT_EQ(Cell(grid, 5, 1), "новый");
    set->Last();
    set->Edit();
    set->FieldByName("Имя")->SetAsString("правка");
    EXPECT_EQ(Cell(grid, 5, 1), "правка") << "the row being edited shows its edit buffer";
    // Drops the edit first, so that Delete then removes the sixth record and five rows remain.
    set->Cancel();
    set->Delete();
    EXPECT_EQ(grid.Model().rowCount(), 5);
  }
  // A link left behind would have the set notify a grid that no longer exists.
  EXPECT_EQ(set->LinkCount(), 0);
}

TEST(CoolGrid, AClickMovesTheCursorAndTheSetIsReachedByHandle) {
  Ref<TStaticSet> set = Records(false);
  std::unique_ptr<QWidget> grid{CreateControl("TCoolGrid", nullptr, nullptr)};
  // Properties carry objects as numbers, so the set is passed as a handle. The handle is released
  // right after the assignment, and the grid must keep the set without it.
  int64_t handle = ObjectHandles::Acquire(Ref<IInterface>(set));
  SetControlProperty(grid.get(), "Dataset", static_cast<long long>(handle));
  ObjectHandles::Release(handle);
  auto* g = static_cast<TCoolGrid*>(grid.get());
  EXPECT_EQ(g->DataSet().get(), set.get());
  int64_t read = GetControlProperty(grid.get(), "Dataset").AsInt64();
  // Compared as IInterface pointers, the type a handle resolves to; with several bases the address
  // of the set itself may differ.
  EXPECT_EQ(ObjectHandles::Resolve(read).get(), static_cast<IInterface*>(set.get()));

  g->resize(300, 200);
  g->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(g));
  int rows = 0;
  // Hooked after the set is attached and the grid shown, so the one event counted comes from the
  // click.
  g->OnRowChanged = [&](QObject*) { ++rows; };
  QRect cell = g->visualRect(g->Model().index(2, 1));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(set->RecNo(), 3);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(GetControlProperty(grid.get(), "SelectedColumnName"), Variant("Имя"));
  EXPECT_EQ(GetControlProperty(grid.get(), "SelectionCount"), Variant(1));
  set->Last();
  g->SyncWithCursor();
  EXPECT_EQ(g->currentIndex().row(), 4);

  // A grab shows the rows' texts: a non-blank picture.
  QImage picture = g->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  EXPECT_GT(picture.width(), 0);
  grid.reset();
  // The handle read from the property belongs to the grid and ends with it, although the set
  // itself is still alive.
  EXPECT_FALSE(ObjectHandles::IsLive(read)) << "the grid dropped its handle";
}

TEST(CoolGrid, RowsFollowTheFontUnlessAHeightIsSet) {
  TCoolGrid grid;
  grid.SetDataSet(Records(false));
  QFont small = grid.font();
  // Pixel sizes rather than points keep the heights independent of the screen's resolution.
  small.setPixelSize(10);
  grid.setFont(small);
  const int smallRow = grid.RowHeight();
  EXPECT_EQ(smallRow, TCoolGrid::RowHeightForFont(QFontMetrics(small)));
  EXPECT_EQ(grid.rowHeight(0), smallRow);
  QFont large = small;
  large.setPixelSize(28);
  grid.setFont(large);
  // Every line of a 28-pixel font fits: nothing is clipped.
  EXPECT_GE(grid.rowHeight(0), QFontMetrics(large).height());
  EXPECT_GT(grid.rowHeight(0), smallRow);
  // The header's default height must agree with the rows, since it is what rows without a height
  // of their own get.
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), grid.RowHeight());
  // A height set in the dimensions holds whatever the font; 0 gives the rows back to the font.
  SetControlProperty(&grid, "Dimensions.RowHeight", 21);
  EXPECT_EQ(grid.rowHeight(1), 21);
  grid.setFont(small);
  // A font change would recompute the height; the fixed 21 must survive it.
  EXPECT_EQ(grid.rowHeight(1), 21);
  SetControlProperty(&grid, "Dimensions.RowHeight", 0);
  EXPECT_EQ(grid.rowHeight(1), smallRow);
}

TEST(CoolGrid, DimensionsAndOptionsShapeTheView) {
  TCoolGrid grid;
  grid.SetDataSet(Records(false));
  SetControlProperty(&grid, "Dimensions.RowHeight", 30);
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 30);
  EXPECT_EQ(grid.rowHeight(2), 30);
  // Options are replaced as a whole, not added to: with goTitles alone the indicator column and
  // the grid lines go.
  SetControlProperty(&grid, "Options", TCoolGrid::goTitles);
  EXPECT_TRUE(grid.verticalHeader()->isHidden());
  EXPECT_FALSE(grid.showGrid());
  SetControlProperty(&grid, "Options",
                     TCoolGrid::goIndicator | TCoolGrid::goTitles | TCoolGrid::goColLines |
                         TCoolGrid::goMultiSelect);
  EXPECT_FALSE(grid.verticalHeader()->isHidden());
  EXPECT_EQ(grid.selectionMode(), QAbstractItemView::ExtendedSelection);
  SetControlProperty(&grid, "PlaneView", true);
  // goIndicator is still set from above, but the plane view hides the indicator column regardless.
  EXPECT_TRUE(grid.verticalHeader()->isHidden());
}

TEST(CoolGrid, MovingTheCursorByCodeKeepsTheChosenRows) {
  TCoolGrid grid;
  Ref<TStaticSet> set = Records(false);
  grid.SetDataSet(set);
  grid.SetOptions(grid.Options() | TCoolGrid::goMultiSelect);
  int notified = 0;
  // Other notifications may come through the same hook; the comparison adds 1 only for a change of
  // the chosen records.
  grid.OnNotify = [&](ICoolGrid&, int code) { notified += code == gnRecordsSelected; };
  // Rows 0 and 2 are selected in two separate calls, hence two notifications, and they stand for
  // record numbers 1 and 3.
  for (int row : {0, 2})
    grid.selectionModel()->select(grid.Model().index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(notified, 2);
  std::vector<int> walked;
  grid.ForSelection([&] {
    // Reads the set rather than the grid, so the walk must place the set on each chosen record
    // before calling back.
    walked.push_back(set->FieldByName("Код")->AsInteger());
    return true;
  });
  EXPECT_EQ(walked, (std::vector<int>{1, 3}));
  // Record 5 is not among the chosen ones, so a plain move of the current cell would replace the
  // selection with its row.
  set->SetRecNo(5);
  grid.SyncWithCursor();
  EXPECT_EQ(grid.currentIndex().row(), 4) << "the view follows the cursor";
  EXPECT_EQ(grid.SelectedRecNos(), (std::vector<int>{1, 3}));
  // A sum written under a column changes the columns, not the choice.
  grid.ColumnsChanged();
  EXPECT_EQ(grid.SelectedRecNos(), (std::vector<int>{1, 3}));
  EXPECT_EQ(grid.SelectionCount(), 2);
  EXPECT_EQ(notified, 2) << "the choice did not change";
  // Without several rows chosen, the current row is the chosen one.
  grid.SetOptions(grid.Options() & ~TCoolGrid::goMultiSelect);
  // The earlier choice of 1 and 3 no longer counts once goMultiSelect is off: the answer follows
  // the cursor to record 2.
  set->SetRecNo(2);
  grid.SyncWithCursor();
  EXPECT_EQ(grid.SelectedRecNos(), (std::vector<int>{2}));
}

}  // namespace
