// The grid's features that code outside the UI library relies on: the Qt-free face, frozen
// columns, title levels, indicator marks, notifications, requests, key missions, the edit mask of
// cells and the navigator beside the grid.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <climits>
#include <memory>

#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"

using namespace Ucontrolclasses;

namespace {

// Four records: "Код" 1..4, "Имя" "а1".."а4", "Сумма".
Ref<TStaticSet> Rows() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftInteger);
  set->CreateField("Имя", ftString, 20);
  set->CreateField("Сумма", ftFloat);
  set->Open();
  for (int i = 1; i <= 4; ++i) {
    set->Append();
    set->FieldByName("Код")->SetAsInteger(i);
    set->FieldByName("Имя")->SetAsString("а" + std::to_string(i));
    set->FieldByName("Сумма")->SetAsFloat(i * 10.0);
    set->Post();
  }
  set->First();
  return set;
}

// A form holding a grid over the rows with one column per field.
struct GridFixture : ::testing::Test {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  Ref<TStaticSet> set = Rows();
  Ref<TGridColumns> columns = MakeRef<TGridColumns>();
  TCoolGrid* grid = static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, form.get()));
  std::vector<std::string> failures;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([this](const std::string& m) { failures.push_back(m); });
  TModalHostScope scope{host};

  void SetUp() override {
    for (const char* name : {"Код", "Имя", "Сумма"}) {
      TGridColumn& c = columns->Add();
      c.SetFieldName(name);
      c.SetTitleCaption(name);
      c.SetWidth(80);
    }
    grid->SetDataSet(set);
    grid->SetColumns(columns);
    form->resize(400, 300);
    grid->setGeometry(0, 0, 400, 300);
  }
  void TearDown() override { EXPECT_TRUE(failures.empty()) << failures.front(); }
  QString Title(int section) {
    return grid->Model().headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  QString Mark(int row) {
    return grid->Model().headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
  }
};

using GridFeatures = GridFixture;

TEST_F(GridFeatures, TheFaceFollowsTheGridAndRaisesOnceItHasGone) {
  Ref<ICoolGrid> face = grid->Face();
  EXPECT_EQ(face->GetDataSet().get(), set.get());
  EXPECT_EQ(face->GetColumns().get(), columns.get());
  face->SetSelectedColumn(&columns->Items(1));
  EXPECT_EQ(face->GetSelectedColumn(), &columns->Items(1));
  EXPECT_EQ(GetControlProperty(grid, "SelectedColumnName"), Variant("Имя"));
  face->SetKeyFields("[NaturalKey]");
  EXPECT_EQ(GetControlProperty(grid, "KeyFields"), Variant("[NaturalKey]"));
  EXPECT_EQ(face->GetControlAddress(), reinterpret_cast<intptr_t>(grid));

  // Columns changed through the face: a hidden one leaves the view, a new width applies.
  columns->Items(0).SetOptions(columns->Items(0).Options() | gcoHidden);
  columns->Items(2).SetWidth(120);
  face->ColumnsChanged();
  EXPECT_EQ(grid->Model().columnCount(), 2);
  EXPECT_EQ(grid->columnWidth(1), 120);

  form.reset();
  try {
    face->GetDataSet();
    ADD_FAILURE() << "a gone grid answered";
  } catch (const EControlGone& e) {
    EXPECT_EQ(e.Message(), "Грид уже закрыт");
  }
}

TEST_F(GridFeatures, TitleLevelsStackTitlesAndACollapsedTitleHidesItsColumns) {
  // Сумма stands under Имя, which stands under Код.
  columns->Items(1).SetTitleLevel(1);
  columns->Items(2).SetTitleLevel(2);
  grid->ColumnsChanged();
  EXPECT_EQ(Title(0), "Код");
  EXPECT_EQ(Title(1), "Код\nИмя");
  EXPECT_EQ(Title(2), "Код\nИмя\nСумма");
  columns->Items(1).SetTitleCollapsed(true);
  grid->ColumnsChanged();
  ASSERT_EQ(grid->Model().columnCount(), 2) << "the column under the collapsed title is gone";
  EXPECT_EQ(grid->ColumnAt(1), &columns->Items(1));
  columns->ExpandTitles();
  grid->ColumnsChanged();
  EXPECT_EQ(grid->Model().columnCount(), 3);
}

// What a title of `header` shows: the text lines drawn (bands of rows holding dark pixels,
// the section's edges left out) and how far the dark pixels reach from the section's left side.
struct TTitleInk {
  int Lines = 0;
  int Left = INT_MAX;
  int Right = -1;
};

TTitleInk TitleInk(QHeaderView& header, int section) {
  const QImage image = header.grab().toImage();
  const int start = header.sectionViewportPosition(section);
  const int width = header.sectionSize(section);
  TTitleInk ink;
  bool inLine = false;
  for (int y = 2; y < image.height() - 2; ++y) {
    bool dark = false;
    for (int x = 2; x < width - 2; ++x)
      if (qGray(image.pixel(start + x, y)) < 128) {
        dark = true;
        ink.Left = std::min(ink.Left, x);
        ink.Right = std::max(ink.Right, x);
      }
    if (dark && !inLine) ++ink.Lines;
    inLine = dark;
  }
  return ink;
}

TEST_F(GridFeatures, AWrappingTitleTakesTheLinesItsColumnNeedsAndTheTitleRowGrowsToThem) {
  const std::string title = "Состояние документа";
  for (int i : {0, 1, 2}) {
    columns->Items(size_t(i)).SetTitleCaption(title);
    columns->Items(size_t(i)).SetWidth(110);
  }
  columns->Items(0).SetTitleOptions(gtoWordWrap | gtoSortable | gtoFilterable);
  columns->Items(1).SetTitleOptions(gtoEllipsis);
  grid->ColumnsChanged();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QHeaderView& titles = *grid->horizontalHeader();
  const int line = QFontMetrics(titles.font()).lineSpacing();
  const int margin = titles.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &titles);

  // Too long for 110 pixels: the wrapping title takes two whole lines inside its column and the
  // row is high enough for them; the model's title stays one caption (what prints it reads it).
  EXPECT_GE(titles.height(), 2 * line);
  const TTitleInk wrapped = TitleInk(titles, 0);
  EXPECT_EQ(wrapped.Lines, 2);
  EXPECT_GT(wrapped.Left, margin);
  EXPECT_LT(wrapped.Right, 110 - margin - 1);
  EXPECT_EQ(Title(0), QString::fromStdString(title));
  // A title that does not wrap stays on one line, cut at both sides of its column; one asking
  // for an ellipsis is shortened to fit.
  const TTitleInk cut = TitleInk(titles, 2);
  EXPECT_EQ(cut.Lines, 1);
  EXPECT_LE(cut.Left, margin + 1);
  EXPECT_GE(cut.Right, 110 - margin - 2);
  const TTitleInk shortened = TitleInk(titles, 1);
  EXPECT_EQ(shortened.Lines, 1);
  EXPECT_GT(shortened.Left, cut.Left);

  // Wide enough for one line: the row shrinks back to one line; narrow again, it grows.
  const int twoLines = titles.height();
  grid->setColumnWidth(0, 300);
  QApplication::processEvents();
  EXPECT_EQ(TitleInk(titles, 0).Lines, 1);
  EXPECT_LT(titles.height(), twoLines);
  EXPECT_LT(titles.height(), 2 * line);
  grid->setColumnWidth(0, 110);
  QApplication::processEvents();
  EXPECT_EQ(titles.height(), twoLines);

  // Frozen, the column's title wraps the same over the frozen columns.
  grid->SetColumnFixed(columns->Items(0), true);
  QApplication::processEvents();
  ASSERT_NE(grid->FrozenView(), nullptr);
  QHeaderView& frozenTitles = *grid->FrozenView()->horizontalHeader();
  EXPECT_EQ(frozenTitles.height(), titles.height());
  EXPECT_EQ(TitleInk(frozenTitles, 0).Lines, 2);

  // A title size set for the grid holds: the lines that do not fit are cut.
  qobject_cast<TGridDimensions*>(grid->Dimensions())->SetTitleSize(line + 4);
  QApplication::processEvents();
  EXPECT_EQ(titles.height(), line + 4);
}

// The runs of dark pixels of a grabbed title row along the pixel row `y` between x `from` and
// `to` (viewport coordinates), as [start, end] pairs; gaps of up to `gap` pixels (between letters
// and words) join a run; a glyph is read over seven rows of pixels around `y`.
std::vector<std::pair<int, int>> InkRuns(const QImage& image, int y, int from, int to, int gap) {
  std::vector<std::pair<int, int>> runs;
  for (int x = std::max(0, from); x < std::min(to, image.width()); ++x) {
    bool dark = false;
    for (int dy = -3; dy <= 3 && !dark; ++dy)
      dark = y + dy >= 0 && y + dy < image.height() && qGray(image.pixel(x, y + dy)) < 128;
    if (!dark) continue;
    if (!runs.empty() && x - runs.back().second <= gap)
      runs.back().second = x;
    else
      runs.emplace_back(x, x);
  }
  return runs;
}

TEST_F(GridFeatures, TitlesUnderATitleAreDrawnUnderOneBandSpanningTheirColumns) {
  // Код | Группа [Имя, Сумма] | Итог: "Группа" holds the two columns after it.
  columns->Items(0).SetTitleCaption("Код");
  columns->Items(1).SetTitleCaption("Группа");
  TGridColumn& name = columns->Add();
  name.SetFieldName("Имя");
  name.SetTitleCaption("Имя");
  name.SetTitleLevel(1);
  name.SetWidth(80);
  columns->Items(2).SetTitleCaption("Ш");
  columns->Move(2, 3);  // Код, Группа, Имя, Ш
  columns->Items(3).SetTitleLevel(1);
  TGridColumn& total = columns->Add();
  total.SetFieldName("Сумма");
  total.SetTitleCaption("Итог");
  total.SetWidth(80);
  grid->ColumnsChanged();
  form->resize(600, 300);
  grid->setGeometry(0, 0, 600, 300);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QHeaderView& titles = *grid->horizontalHeader();
  ASSERT_EQ(grid->Model().columnCount(), 5);
  const int line = QFontMetrics(titles.font()).lineSpacing();

  // The model keeps every level (what prints the titles reads them); the row is two lines high:
  // the band and the own captions.
  EXPECT_EQ(Title(3), "Группа\nШ");
  EXPECT_GE(titles.height(), 2 * line);
  const int band = titles.height() / 2;

  auto left = [&](int section) { return titles.sectionViewportPosition(section); };
  auto right = [&](int section) { return left(section) + titles.sectionSize(section); };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    const QImage image = titles.grab().toImage();
    // The band's caption is drawn once over Группа, Имя and Ш, centred over the three.
    const auto runs = InkRuns(image, band / 2, left(1) + 2, right(3) - 2, 10);
    ASSERT_EQ(runs.size(), 1u);
    const int centre = (runs[0].first + runs[0].second) / 2;
    EXPECT_NEAR(centre, (left(1) + right(3)) / 2, 4);
    // Under the band, each column shows its own caption alone: one run in each, "Ш" among them,
    // and none in Группа's own cell, which its band already names.
    const int below = band + (titles.height() - band) / 2;
    EXPECT_EQ(InkRuns(image, below, left(2) + 2, right(2) - 2, 10).size(), 1u);
    EXPECT_EQ(InkRuns(image, below, left(3) + 2, right(3) - 2, 10).size(), 1u);
    EXPECT_TRUE(InkRuns(image, below, left(1) + 2, right(1) - 2, 10).empty());
    // Columns under no title keep the whole height: their caption stands in its middle.
    EXPECT_TRUE(InkRuns(image, band / 2, left(0) + 2, right(0) - 2, 10).empty());
    EXPECT_EQ(InkRuns(image, titles.height() / 2, left(0) + 2, right(0) - 2, 10).size(), 1u);
    EXPECT_EQ(InkRuns(image, titles.height() / 2, left(4) + 2, right(4) - 2, 10).size(), 1u);
  };
  check("as laid out");
  // A column of the band widened: the caption is centred over the new span.
  grid->setColumnWidth(3, 200);
  check("a column widened");
}

TEST_F(GridFeatures, FrozenColumnsStayWhileTheGridScrollsSideways) {
  for (int i = 0; i < 8; ++i) {
    TGridColumn& c = columns->Add();
    c.SetFieldName("Сумма");
    c.SetTitleCaption("Доп" + std::to_string(i));
    c.SetWidth(90);
  }
  grid->ColumnsChanged();
  std::vector<int> codes;
  grid->OnNotify = [&](ICoolGrid&, int code) { codes.push_back(code); };
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(grid->FrozenView(), nullptr);
  grid->SetColumnFixed(columns->Items(0), true);
  EXPECT_EQ(GetControlProperty(grid, "FixedCols"), Variant(1));
  EXPECT_EQ(codes, std::vector<int>{gnColumnFixed});
  EXPECT_TRUE(grid->Model().headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
  QTableView* frozen = grid->FrozenView();
  ASSERT_NE(frozen, nullptr);
  EXPECT_TRUE(frozen->isVisible());
  EXPECT_FALSE(frozen->isColumnHidden(0));
  EXPECT_TRUE(frozen->isColumnHidden(1));
  EXPECT_EQ(frozen->width(), grid->columnWidth(0));
  // Scrolled to the far right, the frozen column still lies at the left edge, showing codes.
  grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_GT(grid->horizontalScrollBar()->value(), 0);
  EXPECT_LE(frozen->x(), grid->verticalHeader()->width() + grid->frameWidth());
  EXPECT_EQ(frozen->model()->data(frozen->model()->index(2, 0)).toString(), "3");
  // Rows scroll together.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  EXPECT_EQ(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
  grid->SetColumnFixed(columns->Items(0), false);
  EXPECT_FALSE(frozen->isVisible());
}

TEST_F(GridFeatures, TheIndicatorMarksTheCurrentEditedInsertedAndChosenRows) {
  EXPECT_EQ(Mark(0), "▶");
  EXPECT_EQ(Mark(1), "");
  set->SetRecNo(2);
  set->Edit();
  EXPECT_EQ(Mark(1), "✎");
  EXPECT_EQ(Mark(0), "");
  set->Cancel();
  SetControlProperty(grid, "Options",
                     TCoolGrid::goIndicator | TCoolGrid::goTitles | TCoolGrid::goMultiSelect |
                         TCoolGrid::goRowSelect);
  grid->selectionModel()->select(grid->Model().index(3, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(Mark(3), "✓");
  EXPECT_EQ(grid->SelectedRecNos(), (std::vector<int>{4}));

  // Record images: the image-index request answers per row, read in place. The indicator of its
  // narrow default width widens so that a picture stands beside the row's mark, and narrows again
  // without pictures.
  const int narrow = grid->verticalHeader()->width();
  TImageList images;
  images.Add(QIcon(QPixmap(16, 16)));
  SetControlProperty(grid, "RecordImages",
                     static_cast<long long>(reinterpret_cast<intptr_t>(&images)));
  EXPECT_GE(grid->verticalHeader()->width(),
            16 + grid->fontMetrics().horizontalAdvance(QStringLiteral("▶")));
  SetControlProperty(grid, "RecordImages", 0LL);
  EXPECT_EQ(grid->verticalHeader()->width(), narrow);
  SetControlProperty(grid, "RecordImages",
                     static_cast<long long>(reinterpret_cast<intptr_t>(&images)));
  grid->OnGetImageIndex = [&](QObject*, std::vector<int>& indexes, std::string& hint) {
    int code = set->FieldByName("Код")->AsInteger();
    indexes.push_back(code == 3 ? 0 : -1);
    hint = "код " + std::to_string(code);
  };
  EXPECT_FALSE(grid->Model().headerData(2, Qt::Vertical, Qt::DecorationRole).isNull());
  EXPECT_TRUE(grid->Model().headerData(1, Qt::Vertical, Qt::DecorationRole).isNull());
  EXPECT_EQ(grid->Model().headerData(1, Qt::Vertical, Qt::ToolTipRole).toString(), "код 2");
  EXPECT_EQ(set->RecNo(), 2) << "reading rows moved the cursor";
  EXPECT_THROW(SetControlProperty(grid, "RecordImages",
                                  static_cast<long long>(reinterpret_cast<intptr_t>(grid))),
               EBaseException);
}

TEST_F(GridFeatures, KeyMissionsAskTheHandlersThenThePermission) {
  SetControlProperty(grid, "KeyMissions", TCoolGrid::kmInsert | TCoolGrid::kmDelete);
  std::vector<std::string> calls;
  grid->OnGridAction = [&](QObject*, int action, bool& handled) {
    calls.push_back("действие " + std::to_string(action));
    handled = action == gaInsert && calls.size() == 1;  // the first insert is handled outside
  };
  grid->OnCanAction = [&](ICoolGrid& face, int action, bool& allowed) {
    calls.push_back("можно " + std::to_string(action));
    allowed = action != gaDelete || face.GetDataSet()->FieldByName("Код")->AsInteger() != 1;
  };
  grid->OnNotify = [&](ICoolGrid&, int code) {
    if (code == gnBeforeInsert || code == gnAfterInsert)
      calls.push_back("уведомление " + std::to_string(code));
  };
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Insert);  // handled by the action handler: nothing inserted
  EXPECT_EQ(set->RecordCount(), 4);
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);  // record 1 is refused
  EXPECT_EQ(set->RecordCount(), 4);
  set->SetRecNo(2);
  grid->SyncWithCursor();
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(set->RecordCount(), 3);
  QTest::keyClick(grid, Qt::Key_Insert);
  EXPECT_EQ(set->State(), dsInsert);
  set->Cancel();
  EXPECT_EQ(calls, (std::vector<std::string>{"действие 0", "действие 1", "можно 1", "действие 1",
                                             "можно 1", "действие 0", "можно 0", "уведомление 24",
                                             "уведомление 25"}));
  // A key without its mission does nothing of the grid's own; a key handler may take a key.
  calls.clear();
  QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_TRUE(calls.empty());
  grid->OnKeyDown = [](QObject*, int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Insert) key = 0;
  };
  QTest::keyClick(grid, Qt::Key_Insert);
  EXPECT_TRUE(calls.empty());
}

TEST_F(GridFeatures, NotificationsRequestsAndCellParams) {
  std::vector<int> codes;
  grid->OnNotify = [&](ICoolGrid&, int code) { codes.push_back(code); };
  grid->setCurrentIndex(grid->Model().index(2, 1));
  EXPECT_EQ(set->RecNo(), 3);
  EXPECT_EQ(codes, (std::vector<int>{gnColumnSelected, gnRecordChanged}));

  // A sortable title asks for sorting: a second click turns the order.
  columns->Items(2).SetTitleOptions(gtoSortable);
  std::vector<std::string> orders;
  grid->OnSortByColumns = [&](QObject*, const std::string& index) { orders.push_back(index); };
  emit grid->horizontalHeader()->sectionClicked(2);
  emit grid->horizontalHeader()->sectionClicked(0);  // not sortable
  emit grid->horizontalHeader()->sectionClicked(2);
  EXPECT_EQ(orders, (std::vector<std::string>{"Сумма", "-Сумма"}));

  codes.clear();
  std::string filter;
  grid->OnSetColumnFilter = [&](QObject*, const std::string& text) { filter = text; };
  SetControlProperty(grid, "ColumnFilter", "Сумма > 10");
  EXPECT_EQ(filter, "Сумма > 10");
  EXPECT_EQ(codes, std::vector<int>{gnColumnFilter});

  // Cell colours: the column's handler, else the row painter; fonts change in place.
  columns->Items(1).OnGetCellParams = [](TGridColumn& c, TGridCellParams& p) {
    if (c.Field()->AsString() == "а2") {
      p.FontColor = 0x0000FF;  // red
      p.Bold = true;
      p.Background = clBtnFace;
    }
  };
  grid->OnDrawRow = [&](QObject*, int& state, QFont& font, TColor& color, TColor& panel) {
    if (set->FieldByName("Код")->AsInteger() == 4) {
      color = 0xFF0000;  // blue
      panel = 0x00FF00;
      font.setItalic(true);
    }
    if (state & TCoolGrid::rsCurrent) font.setUnderline(true);
  };
  auto role = [&](int row, int column, int r) {
    return grid->Model().data(grid->Model().index(row, column), r);
  };
  EXPECT_EQ(role(1, 1, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
  EXPECT_TRUE(role(1, 1, Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(role(1, 1, Qt::BackgroundRole).value<QColor>(),
            QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(role(3, 0, Qt::BackgroundRole).value<QColor>(), QColor(0, 0, 255));
  EXPECT_TRUE(role(3, 0, Qt::FontRole).value<QFont>().italic());
  EXPECT_TRUE(role(2, 0, Qt::FontRole).value<QFont>().underline()) << "the current row's state";
  EXPECT_EQ(grid->Model().headerData(3, Qt::Vertical, Qt::BackgroundRole).value<QColor>(),
            QColor(0, 255, 0));
  EXPECT_EQ(set->RecNo(), 3);
}

TEST_F(GridFeatures, TheFilterDropDownIsBuiltByItsRequestAndShownThroughTheHost) {
  columns->Items(1).SetTitleOptions(gtoFilterable);
  grid->OnBuildFilterList = [](QObject*, const std::string& field, QStringList& list) {
    if (field == "Имя")
      list << "(Все)"
           << " а1"
           << "а2";
  };
  std::vector<std::string> closed;
  grid->OnFilterListClosed = [&](QObject*, const std::string& field, const QStringList& list,
                                 int index) {
    closed.push_back(field + ":" + (index >= 0 ? ToUtf8(list[index]) : "нет"));
  };
  host->ExpectPopupMenu({"(Все)", "а1", "а2"}, 2).ExpectPopupMenu({"(Все)", "а1", "а2"}, -1);
  emit grid->horizontalHeader()->sectionClicked(1);
  grid->setCurrentIndex(grid->Model().index(0, 1));
  QTest::keyClick(grid, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(closed, (std::vector<std::string>{"Имя:а2", "Имя:нет"}));
  // A column without the filter option opens nothing; an empty list shows nothing.
  emit grid->horizontalHeader()->sectionClicked(0);
  columns->Items(0).SetTitleOptions(gtoFilterable);
  EXPECT_EQ(grid->ShowFilterList(columns->Items(0)), -1);
  EXPECT_EQ(closed.size(), 2u);
}

TEST_F(GridFeatures, TheEditButtonAndTheEditMaskOfACell) {
  columns->Items(1).SetEditStyle(gesEllipsis);
  set->FieldByName("Код")->SetEditMask("99-99;0;_");
  TGridColumn* clicked = nullptr;
  grid->Face()->SetOnEditButtonClick([&](ICoolGrid& face, TGridColumn& column) {
    clicked = &column;
    face.GetDataSet()->Edit();
    column.Field()->SetAsString("из справочника");
    face.GetDataSet()->Post();
  });
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  grid->setCurrentIndex(grid->Model().index(0, 1));
  grid->edit(grid->currentIndex());
  auto* editor = grid->findChild<TButtonEdit*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->EllipsisButton()->isVisible());
  QTest::mouseClick(editor->EllipsisButton(), Qt::LeftButton);
  EXPECT_EQ(clicked, &columns->Items(1));
  EXPECT_EQ(set->FieldByName("Имя")->AsString(), "из справочника");
  grid->closePersistentEditor(grid->currentIndex());
  QApplication::processEvents();

  // The masked cell takes digits into its positions only.
  TButtonEdit masked;
  masked.SetEditMask("99-99;0;_");
  QTest::keyClicks(masked.Editor(), "1a2 3-45");
  EXPECT_EQ(masked.Text(), "12-34");
  QTest::keyClick(masked.Editor(), Qt::Key_Backspace);
  EXPECT_EQ(masked.Text(), "12-3_");
  masked.SetText("98");
  EXPECT_EQ(masked.Text(), "98-__");
}

TEST_F(GridFeatures, TheNavigatorIsFoundBesideTheGridAndFollowsItsButtonSets) {
  auto* navigator =
      static_cast<TDBNavigatorEx*>(CreateControl("TDBNavigatorEx", nullptr, form.get()));
  EXPECT_EQ(grid->Face()->FindNavigator(), nullptr) << "a navigator over no data is not the grid's";
  navigator->SetDataSet(set);
  Ref<IDBNavigator> face = grid->Face()->FindNavigator();
  ASSERT_TRUE(face);
  EXPECT_TRUE(face->ButtonEnabled(nbDelete));
  EXPECT_FALSE(face->ButtonEnabled(nbPrior)) << "at the first record";
  face->SetDisabledButtons(face->GetDisabledButtons() | nbDelete);
  EXPECT_FALSE(navigator->Button(nbDelete)->isEnabled());
  EXPECT_EQ(GetControlProperty(navigator, "DisabledButtons"), Variant(nbDelete));
  QTest::mouseClick(navigator->Button(nbNext), Qt::LeftButton);
  EXPECT_EQ(set->RecNo(), 2);
  EXPECT_TRUE(navigator->Button(nbPrior)->isEnabled());
  navigator->Press(nbDelete);
  EXPECT_EQ(set->RecordCount(), 4) << "a disabled button does nothing";
  set->Edit();
  face->DataChanged();  // a state change is told, as the grid's handlers do
  EXPECT_TRUE(navigator->Button(nbPost)->isEnabled());
  EXPECT_FALSE(navigator->Button(nbEdit)->isEnabled());
  navigator->Press(nbCancel);
  EXPECT_EQ(set->State(), dsBrowse);
  SetControlProperty(navigator, "VisibleButtons", nbFirst | nbLast);
  EXPECT_TRUE(navigator->Button(nbNext)->isHidden());
  delete navigator;
  EXPECT_EQ(set->LinkCount(), 1) << "only the grid's link stays";
}

TEST_F(GridFeatures, TheControlButtonSavesOrCancelsAndLightsItsCrystal) {
  auto* button =
      static_cast<TGridToolButton*>(CreateControl("TGridToolButton", nullptr, form.get()));
  SetControlProperty(button, "CoolGrid", static_cast<long long>(reinterpret_cast<intptr_t>(grid)));
  EXPECT_EQ(button->DataSets().front().get(), set.get()) << "the grid's set without a linked one";
  std::vector<std::string> events;
  button->OnBeforeSave = [&](QObject*) { events.push_back("до сохранения"); };
  button->OnAfterSave = [&](QObject*, bool failed) {
    events.push_back(failed ? "сбой" : "сохранено");
  };
  set->Edit();
  set->FieldByName("Имя")->SetAsString("правка");
  SetControlProperty(button, "UpdatesPending", true);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(set->State(), dsBrowse);
  EXPECT_EQ(set->FieldByName("Имя")->AsString(), "правка");
  EXPECT_EQ(GetControlProperty(button, "UpdatesPending"), Variant(false));
  EXPECT_EQ(events, (std::vector<std::string>{"до сохранения", "сохранено"}));

  // A failed save keeps the crystal lit and the changes pending, and says so.
  set->FieldByName("Имя")->SetRequired(true);
  set->SetOptions(set->Options() | 0x20);  // the set checks required fields on post
  set->Edit();
  set->FieldByName("Имя")->Clear();
  SetControlProperty(button, "UpdatesPending", true);
  host->ExpectMessageBox("Поле \"Имя\" должно иметь значение", mrOK);
  button->Execute();
  EXPECT_EQ(set->State(), dsEdit);
  EXPECT_TRUE(button->UpdatesPending());
  EXPECT_EQ(events.back(), "сбой");
  SetControlProperty(button, "ToolKind", TGridToolButton::tkCancel);
  button->Execute();
  EXPECT_EQ(set->State(), dsBrowse);
  EXPECT_EQ(set->FieldByName("Имя")->AsString(), "правка");
  EXPECT_THROW(SetControlProperty(button, "CoolGrid",
                                  static_cast<long long>(reinterpret_cast<intptr_t>(form.get()))),
               EBaseException);
}

}  // namespace

namespace {

//! The column's cell texts top to bottom, as the grid shows them.
std::vector<std::string> ShownColumn(TCoolGrid& grid, int section) {
  std::vector<std::string> texts;
  for (int row = 0; row < grid.Model().rowCount(); ++row)
    texts.push_back(grid.Model().index(row, section).data().toString().toStdString());
  return texts;
}

}  // namespace

TEST_F(GridFeatures, ATitleClickWithoutAHandlerSortsTheGridsOwnRowsAndKeepsTheCurrentRecord) {
  // Names and sums that sort differently from the load order and from each other; a sum above
  // 100 that a text order would put first.
  const std::vector<std::pair<std::string, double>> rows = {
      {"Ремонт", 9.5}, {"Библиотеки", 120.25}, {"Школы", 30}, {"Аренда", 100.75}};
  set->First();
  for (const auto& [name, sum] : rows) {
    set->Edit();
    set->FieldByName("Имя")->SetAsString(name);
    set->FieldByName("Сумма")->SetAsFloat(sum);
    set->Post();
    set->Next();
  }
  for (int i = 0; i < columns->Count(); ++i) columns->Items(i).SetTitleOptions(gtoSortable);
  set->First();
  set->MoveBy(2);  // "Школы"
  grid->SyncWithCursor();
  auto oracle = [&](int field, bool down) {
    std::vector<std::pair<std::string, double>> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
      const bool before =
          field == 1 ? Text::CompareText(a.first, b.first) < 0 : a.second < b.second;
      const bool after = field == 1 ? Text::CompareText(b.first, a.first) < 0 : b.second < a.second;
      return down ? after : before;
    });
    std::vector<std::string> names;
    for (const auto& row : sorted) names.push_back(row.first);
    return names;
  };
  struct TCase {
    int Section;
    bool Down;
  };
  // Text ascending, again descending; then the money column numerically, again descending.
  for (const TCase& c : {TCase{1, false}, TCase{1, true}, TCase{2, false}, TCase{2, true}}) {
    SCOPED_TRACE(std::to_string(c.Section) + (c.Down ? " down" : " up"));
    emit grid->horizontalHeader()->sectionClicked(c.Section);
    EXPECT_EQ(ShownColumn(*grid, 1), oracle(c.Section, c.Down));
    EXPECT_EQ(set->FieldByName("Имя")->AsString(), "Школы");
    EXPECT_EQ(grid->Model().index(grid->currentIndex().row(), 1).data().toString(), "Школы");
    EXPECT_TRUE(grid->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), c.Section);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(),
              c.Down ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Only the column clicked keeps a direction.
    EXPECT_EQ(columns->Items(c.Section).TitleSortDirection(), c.Down ? 2 : 1);
    EXPECT_EQ(columns->Items(c.Section == 1 ? 2 : 1).TitleSortDirection(), 0);
  }
}

TEST_F(GridFeatures, TheLinesUnderTheDataSayWhatTheyHold) {
  // One totals row under "Сумма" and the footer of the chosen rows' sums.
  columns->Items(2).FixedRows().push_back({"100,00", gaRightJustify, true});
  grid->SetOptions(grid->Options() | kGridOptionFixedRows | kGridOptionFooter);
  grid->ColumnsChanged();
  ASSERT_EQ(grid->BottomLines(), 2);
  EXPECT_EQ(grid->BottomCaption(0), "Итого");
  EXPECT_EQ(grid->BottomCaption(1), "Выделено");
  // Several totals rows are told apart; a caption given for a row is its own.
  columns->Items(2).FixedRows().push_back({"7", gaRightJustify, false});
  grid->ColumnsChanged();
  EXPECT_EQ(grid->BottomCaption(0), "Итог 1");
  EXPECT_EQ(grid->BottomCaption(1), "Итог 2");
  grid->SetBottomCaptions({"Лимит", ""});
  EXPECT_EQ(grid->BottomCaption(0), "Лимит");
  EXPECT_EQ(grid->BottomCaption(1), "Итог 2");
  EXPECT_EQ(grid->BottomCaption(2), "Выделено");
  // The caption is drawn in the first cell of its line, which holds no total: the cell is not
  // blank in the picture.
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QWidget* strip = grid->BottomStrip();
  ASSERT_TRUE(strip);
  const QImage picture = strip->grab().toImage();
  const int x0 = grid->columnViewportPosition(0), width = grid->columnWidth(0);
  const int line = strip->height() / grid->BottomLines();
  QSet<QRgb> colours;
  for (int x = x0 + 4; x < x0 + width - 4; ++x)
    for (int y = 3; y < line - 3; ++y) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 2) << "the first cell of the totals line is blank";
}

namespace {

// A grid whose rows take colours by meaning says what they mean: a line under the lines of totals
// shows a swatch of each colour; a total grown too wide for its column widens it without
// resetting the rows; an empty legend gives the room back.
TEST_F(GridFeatures, TheLegendOfTheColoursStandsUnderTheTotals) {
  columns->Items(2).FixedRows().push_back({"100,00", gaRightJustify, true});
  grid->SetOptions(grid->Options() | kGridOptionFixedRows);
  grid->ColumnsChanged();
  constexpr TColor kGreen = 0x0000C000, kRed = 0x000000E0;
  grid->SetLegend({{"Добавлена", kGreen}, {"Удалена", kRed}});
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QWidget* strip = grid->BottomStrip();
  QWidget* legend = grid->LegendStrip();
  ASSERT_TRUE(strip && legend);
  EXPECT_TRUE(legend->isVisible());
  const int row = grid->verticalHeader()->defaultSectionSize();
  EXPECT_EQ(legend->height(), row);
  EXPECT_EQ(legend->y(), strip->geometry().bottom() + 1) << "the legend stands under the totals";
  EXPECT_LE(legend->geometry().bottom(), grid->height()) << "inside the grid";
  // Both colours are drawn, the first left of the second.
  const QImage picture = legend->grab().toImage();
  auto firstX = [&](QColor colour) {
    for (int x = 0; x < picture.width(); ++x)
      for (int y = 0; y < picture.height(); ++y)
        if (QColor(picture.pixel(x, y)) == colour) return x;
    return -1;
  };
  const int green = firstX(QColor(0, 0xC0, 0)), red = firstX(QColor(0xE0, 0, 0));
  EXPECT_GE(green, 0);
  EXPECT_GT(red, green);
  // A wider total widens its column; the current row stays and the model is not reset.
  grid->setCurrentIndex(grid->Model().index(2, 1));
  int resets = 0;
  QObject::connect(&grid->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  columns->Items(2).FixedRows()[0].Text = "123 456 789 000,00";
  grid->BottomLinesChanged();
  QFont bold = grid->font();
  bold.setBold(true);
  EXPECT_GE(grid->columnWidth(2), QFontMetrics(bold).horizontalAdvance("123 456 789 000,00"));
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(grid->currentIndex().row(), 2);
  // No legend: its line goes and the data takes the room back, down to the totals.
  const int withLegend = grid->viewport()->height();
  grid->SetLegend({});
  EXPECT_FALSE(legend->isVisible());
  EXPECT_EQ(grid->viewport()->height(), withLegend + row);
}

}  // namespace
