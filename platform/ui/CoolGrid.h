// The data grid: a table view over the visible rows of a TStaticSet, with TGridColumns as its
// column model. The model reads each shown cell in place (the set's record buffer at that
// position, through the column's field or hook): it never moves the set's cursor and never
// copies a row, so a grid over a million rows costs what the rows on screen cost.
#pragma once

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <string>

#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

class TStaticSetModel;
class TCoolGrid;
class TImageList;
class TPopupMenu;

//! A platform colour as a Qt colour (system colours from the application's palette).
QColor ColorOf(TColor color);

//! The sizes of a grid's parts (the grid's "Dimensions" property).
class TGridDimensions : public QObject {
  Q_OBJECT
  Q_PROPERTY(int IndicatorSize READ IndicatorSize WRITE SetIndicatorSize)
  Q_PROPERTY(int TitleSize READ TitleSize WRITE SetTitleSize)
  Q_PROPERTY(int MarkerSize READ MarkerSize WRITE SetMarkerSize)
  Q_PROPERTY(int RowHeight READ RowHeight WRITE SetRowHeight)
  Q_PROPERTY(int ButtonSize READ ButtonSize WRITE SetButtonSize)

 public:
  explicit TGridDimensions(QObject* parent) : QObject(parent) {}
  int IndicatorSize() const { return indicatorSize_; }
  void SetIndicatorSize(int size);
  int TitleSize() const { return titleSize_; }
  void SetTitleSize(int size);
  int MarkerSize() const { return markerSize_; }
  void SetMarkerSize(int size) { markerSize_ = size; }
  int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int height);
  int ButtonSize() const { return buttonSize_; }
  void SetButtonSize(int size) { buttonSize_ = size; }

 signals:
  void Changed();

 private:
  int indicatorSize_ = 12;
  int titleSize_ = 0;  // 0: the font's height
  int markerSize_ = 8;
  int rowHeight_ = 0;  // 0: the font's height
  int buttonSize_ = 16;
};

//! The item model of a grid: the set's visible rows × the columns not hidden. A data link tells
//! it of the set's changes; it detaches when it ends.
class TStaticSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TStaticSetModel(QObject* parent = nullptr);
  ~TStaticSetModel() override;

  //! The set shown (nil: none).
  const Ref<TStaticSet>& DataSet() const { return dataSet_; }
  void SetDataSet(Ref<TStaticSet> dataSet);
  //! The columns shown (nil: one column per visible field).
  const Ref<TGridColumns>& Columns() const { return columns_; }
  void SetColumns(Ref<TGridColumns> columns);
  //! The grid column of a model column (nullptr with default columns).
  TGridColumn* ColumnAt(int column) const;
  //! The field of a model column (nullptr when it has none).
  TField* FieldAt(int column) const;
  //! Rebuilds the list of shown columns and resets the view.
  void Reset();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  //! The roles a view asks of a cell at once: its colours and font from one call of the row
  //! painter and the column's cell handler (data() would call them once per role), the rest as
  //! data() answers them.
  void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  //! Writes typed text into the row's field (the cursor moves to the row; edit, text, post); a
  //! refused value is shown as an error and the row keeps its value.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  //! Whether no cell can be edited.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  //! The grid the model serves (its requests answer the indicator and the row colours).
  void SetGrid(TCoolGrid* grid) { grid_ = grid; }
  //! Rows shown and changed since: every cell and the indicator are read again.
  void Refresh();
  //! Whether a new record is being entered into an empty set: it has a row of its own then (in a
  //! set with records it stands in the current row).
  bool NewRowAlone() const;

 private:
  QVariant IndicatorData(int row, int role) const;
  //! The records of the set, and the row of a new record entered into an empty set.
  int ShownRows() const;
  //! A cell's foreground colour, background colour and font.
  struct TCellStyle {
    QVariant Foreground, Background, Font;
    const QVariant& Of(int role) const {
      return role == Qt::ForegroundRole   ? Foreground
             : role == Qt::BackgroundRole ? Background
                                          : Font;
    }
  };
  //! Whether `role` is one of TCellStyle's.
  static bool IsStyleRole(int role) {
    return role == Qt::ForegroundRole || role == Qt::BackgroundRole || role == Qt::FontRole;
  }
  //! The style of a cell: the row painter first, then the column's cell handler, each asked
  //! once with the cell's record current. Empty without a row painter and a cell handler.
  TCellStyle CellStyle(const QModelIndex& index) const;
  //! The icons of an image column's pictures, made once per collection.
  TImageList* ColumnImages(TGridColumn& column) const;
  QPointer<TCoolGrid> grid_;
  mutable std::vector<std::pair<Ref<IPictureCollection>, QPointer<TImageList>>> columnImages_;
  class TLink;
  void DataSetEvent(int code);
  void Detach();
  Ref<TStaticSet> dataSet_;
  Ref<TGridColumns> columns_;
  Ref<TLink> link_;
  std::vector<int> shown_;  // indexes of the shown grid columns, or of the shown fields
  int rows_ = 0;
  bool readOnly_ = false;
};

//! The data grid.
class TCoolGrid : public QTableView {
  Q_OBJECT
  Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
  Q_PROPERTY(bool PlaneView READ PlaneView WRITE SetPlaneView)
  Q_PROPERTY(int Options READ Options WRITE SetOptions)
  Q_PROPERTY(int KeyMissions READ KeyMissions WRITE SetKeyMissions)
  Q_PROPERTY(qlonglong Columns READ ColumnsHandle WRITE SetColumnsHandle)
  Q_PROPERTY(int SelectionCount READ SelectionCount)
  Q_PROPERTY(QString SelectedColumnName READ SelectedColumnName)
  Q_PROPERTY(qlonglong RecordImages READ RecordImagesAddress WRITE SetRecordImagesAddress)
  Q_PROPERTY(int FixedCols READ FixedCols)
  Q_PROPERTY(QString KeyFields READ KeyFields WRITE SetKeyFields)
  Q_PROPERTY(bool MultipleAssignment READ MultipleAssignment WRITE SetMultipleAssignment)
  Q_PROPERTY(QString ColumnFilter READ ColumnFilter WRITE SetColumnFilter)
  Q_PROPERTY(qlonglong Dataset READ DataSetHandle WRITE SetDataSetHandle)
  Q_PROPERTY(QObject* Dimensions READ Dimensions)

 public:
  //! Grid option bits.
  enum : int {
    goIndicator = 0x0001,              //!< the row indicator column is shown
    goTitles = 0x0002,                 //!< the title row is shown
    goMultiSelect = 0x0004,            //!< several rows can be chosen
    goRowSelect = 0x0008,              //!< the whole row is selected
    goColLines = 0x0010,               //!< vertical lines
    goRowLines = 0x0020,               //!< horizontal lines
    goGrouping = kGridOptionGrouping,  //!< a grouping manager groups the rows
  };

  //! Key-mission bits: which keys carry out grid actions.
  enum : int {
    kmInsert = 0x01,      //!< Insert: a new record
    kmDelete = 0x02,      //!< Ctrl+Delete: the current record goes
    kmEdit = 0x04,        //!< F2: the current cell is edited
    kmInsertCopy = 0x08,  //!< Ctrl+Insert: a copy of the current record
  };
  //! Row states handed to the row painter.
  enum : int { rsCurrent = 0x01, rsChosen = 0x02, rsEditing = 0x04 };

  explicit TCoolGrid(QWidget* parent = nullptr);
  ~TCoolGrid() override;

  //! The set shown.
  const Ref<TStaticSet>& DataSet() const { return model_->DataSet(); }
  void SetDataSet(Ref<TStaticSet> dataSet);
  //! The column model.
  const Ref<TGridColumns>& Columns() const { return model_->Columns(); }
  void SetColumns(Ref<TGridColumns> columns);
  //! The item model.
  TStaticSetModel& Model() const { return *model_; }

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  //! A plain list look: no lines, no indicator.
  bool PlaneView() const { return planeView_; }
  void SetPlaneView(bool plane);
  int Options() const { return options_; }
  void SetOptions(int options);
  //! Key-mission bits (what keys do: insert, delete, …), read by the key handler.
  int KeyMissions() const { return keyMissions_; }
  void SetKeyMissions(int missions) { keyMissions_ = missions; }
  //! The number of chosen rows (the current one counts when none is chosen).
  int SelectionCount() const;
  //! The field name of the current column ("" when none).
  QString SelectedColumnName() const;
  //! The image list of the record images (the indicator shows the image the image-index request
  //! answers), by address; 0: none.
  TImageList* RecordImages() const;
  qlonglong RecordImagesAddress() const;
  void SetRecordImagesAddress(qlonglong address);
  //! The number of frozen columns: the leading shown columns marked Fixed.
  int FixedCols() const { return fixedCols_; }
  //! Freezes or unfreezes a column (bold title; notification gnColumnFixed).
  void SetColumnFixed(TGridColumn& column, bool fixed);
  //! The overlay view of the frozen columns (nullptr while none is frozen).
  QTableView* FrozenView() const { return frozen_; }
  QString KeyFields() const { return keyFields_; }
  void SetKeyFields(const QString& text) { keyFields_ = text; }
  bool MultipleAssignment() const { return multipleAssignment_; }
  void SetMultipleAssignment(bool on) { multipleAssignment_ = on; }
  //! The column-filter text; setting it asks OnSetColumnFilter and notifies gnColumnFilter.
  QString ColumnFilter() const { return columnFilter_; }
  void SetColumnFilter(const QString& text);
  //! The grid column of a view column (nullptr with default columns).
  TGridColumn* ColumnAt(int column) const;
  //! The current column (nullptr when none).
  TGridColumn* SelectedColumn() const;
  void SetSelectedColumn(const TGridColumn* column);
  //! The record numbers of the chosen rows, or of the current row when none is chosen.
  std::vector<int> SelectedRecNos() const;
  //! The columns' settings changed: shown columns, widths and frozen columns follow.
  void ColumnsChanged();
  //! Fits again, to the titles and rows it shows now, every column still at the width a fit gave
  //! it (fitted before its rows came, before its cells' texts or its titles were final, as a
  //! window set up before it is shown); widths given or dragged stay.
  void FitToFirstRows();
  //! Sends a notification (TGridNotification) to the notification handler.
  void Notify(int code);
  //! Asks the permission handler whether an action may run (true without one).
  bool CanAction(int action);
  //! Carries out an action as its key does: the action handlers first (one that handles it ends
  //! it), then, when allowed, the grid's own (insert, delete, edit, insert a copy).
  bool DoAction(int action);
  //! Pastes rows of text (lines of cells separated by tabs, as spreadsheets copy them): each line
  //! is appended as a new record whose cells, from the current shown column on, take the texts
  //! as typed ones. The notifications gnBeforeInsert and gnAfterInsert enclose the whole paste,
  //! and Pasting() answers true between them. Answers the number of rows pasted.
  int PasteRows(const std::string& text);
  //! Whether the records being inserted come from a paste.
  bool Pasting() const { return pasting_; }
  //! The edit button of a cell of `column` was clicked.
  void EditButtonClick(TGridColumn& column);
  //! The navigator over the grid's data set: among the controls of the grid's owner, else depth
  //! first among the controls of its parent (nullptr when none).
  class TDBNavigatorEx* FindNavigator() const;
  //! The Qt-free face (one per grid).
  Ref<ICoolGrid> Face();
  //! Shows the filter drop-down of a column through the modal host: the build request fills it,
  //! the close request hears the line chosen. A title click on a filterable column that does
  //! not sort, or Alt+Down on its cell, opens it. Answers the line chosen (-1: none).
  int ShowFilterList(TGridColumn& column);
  //! Shows the drop-down list of the current cell's column through the modal host (the
  //! column's drop-down hook fills it first; Alt+Down on a cell of an editable pick-list column
  //! opens it) and picks the line chosen into the current record, which is posted. Answers the
  //! line chosen (-1: none).
  int ShowPickList(TGridColumn& column);
  //! The image indexes and the hint the image-index request answers for a row (read in place).
  void RecordImage(int row, std::vector<int>& indexes, std::string& hint);
  //! The row painter's answer for a row.
  void RowStyle(int row, int& state, QFont& font, TColor& color, TColor& panelColor);
  QObject* Dimensions() const { return dimensions_; }
  //! The height of a data row: the Dimensions' RowHeight when set, else the font's line with
  //! room above and below. Labels and views laid beside the rows take this height.
  int RowHeight() const;
  //! The row height a font asks for when no fixed height is set.
  static int RowHeightForFont(const QFontMetrics& metrics);
  //! The set and the columns as handles of the process's handle table (the grid holds them).
  qlonglong DataSetHandle() const;
  void SetDataSetHandle(qlonglong handle);
  qlonglong ColumnsHandle() const;
  void SetColumnsHandle(qlonglong handle);

  //! The state text of the columns and of the title height and options (Ugridstate).
  std::string SaveState() const;
  //! Applies a state text: malformed items are logged and skipped; an empty text changes
  //! nothing.
  void LoadState(const std::string& text);
  //! Sorts the data by the titles' sort directions in column order (OnSortByColumns hears the
  //! index text; no sorted title gives the empty text).
  void ResortColumns();
  //! Forgets the sorted fields (the titles keep their directions).
  void ClearSort() { sortFields_.clear(); }

  //! The grouped columns (field names, each may carry a leading "+" or "-"), in order.
  const std::vector<std::string>& GroupedColumns() const { return groupedColumns_; }
  //! Assigns the list; OnGroupingChanged hears of it.
  void SetGroupedColumns(std::vector<std::string> names);
  //! Told whenever the list of grouped columns is assigned.
  TGridGroupingEvent OnGroupingChanged;
  //! Stands for each row of a walk over the selection (ForSelection).
  TGridSelectionRowEvent OnSelectionRow;
  //! Walks the chosen rows (the current one when none is chosen): see ICoolGrid::ForSelection.
  bool ForSelection(const std::function<bool()>& callback);
  //! Expands or collapses the node of a row through the node column (action 2 expand, 1
  //! collapse); false when the column is not a node column or has no handler.
  bool NodeAction(int row, TNodeColumn& column, int action);
  //! A click on a cell (of the grid or of its frozen columns): a node cell with an expander
  //! opens or closes its node.
  void NodeCellClicked(const QModelIndex& index);

  //! Moves the grid's current row to the set's current record.
  void SyncWithCursor();
  //! The lines under the data: the most fixed rows of a shown column while the fixed-rows
  //! option is on, and one line of bottom titles while the footer option is on.
  int BottomLines() const;
  //! The caption of a line under the data, drawn in its first empty cell: the one set for a
  //! fixed row, else "Итого" (several rows: "Итог N"); the footer's is "Выделено".
  std::string BottomCaption(int line) const;
  //! The captions of the fixed rows, in order ("" keeps the default).
  void SetBottomCaptions(std::vector<std::string> captions);
  //! The strip under the data that shows those lines (nullptr while there are none).
  QWidget* BottomStrip() const { return strip_; }
  //! The lines' texts or their number changed: they are laid out and drawn again, a column too
  //! narrow for its totals widened (the rows stay as they are, a cell's editor too).
  void BottomLinesChanged();
  //! The legend of the grid's colours, drawn in a line under the lines of totals (an empty list
  //! takes it away).
  void SetLegend(std::vector<TGridLegendItem> items);
  const std::vector<TGridLegendItem>& Legend() const { return legend_; }
  //! The line that shows the legend (nullptr until a legend is set).
  QWidget* LegendStrip() const { return legendStrip_; }

  //! The current row changed (the set's cursor followed).
  std::function<void(QObject* sender)> OnRowChanged;
  //! A key went down: clearing `key` takes it (the grid does nothing more with it).
  std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
  //! The pop-up menu shown on a right click (nullptr: none); a column's own menu
  //! (TGridColumn::PopupMenu) goes first on its title and cells.
  TPopupMenu* PopupMenu() const;
  void SetPopupMenu(TPopupMenu* menu);
  //! Shows the menu of a right click on view column `section` at a screen point: the column's
  //! own, else the grid's. Answers whether a menu was shown.
  bool ShowContextMenu(int section, const QPoint& global);
  //! Lays a tool button out over the right end of the titles, left of those added before (a
  //! hidden one takes no room); the grid becomes its parent and frees it.
  void AddToolButton(QAbstractButton* button);
  //! The tool buttons laid out, in order.
  std::vector<QAbstractButton*> ToolButtons() const;
  //! The pictures of the tool buttons: a TGridToolButton shows the one of its image index.
  TImageList* ToolImages() const;
  //! Takes the pictures as a list of the grid's own (one made before goes).
  void SetToolImages(const Ref<IPictureCollection>& pictures);
  //! Runs `action` on `key` (Qt key code; letters upper-case) with or without Ctrl, before
  //! OnKeyDown and the grid's own keys.
  void AddKeyCommand(int key, bool ctrl, std::function<void()> action);
  //! The grid's notifications.
  TGridNotifyEvent OnNotify;
  //! Whether an action may run.
  TGridActionQuery OnCanAction;
  //! An action asked of the handlers: `handled` ends it.
  std::function<void(QObject* sender, int action, bool& handled)> OnGridAction;
  //! The edit button of a cell.
  TGridColumnEvent OnEditButtonClick;
  //! The image indexes and the hint of the record being drawn (the set's current record).
  std::function<void(QObject* sender, std::vector<int>& indexes, std::string& hint)>
      OnGetImageIndex;
  //! A click on a sortable title: the index text names the fields (";"-separated, "-" before a
  //! field sorted downwards).
  std::function<void(QObject* sender, const std::string& indexFields)> OnSortByColumns;
  //! A row is drawn: state (rs* bits), font, colour and indicator colour may be changed.
  std::function<void(QObject* sender, int& state, QFont& font, TColor& color, TColor& panelColor)>
      OnDrawRow;
  //! The font colour of the row being drawn (its record current) where its cell sets none.
  std::function<void(ICoolGrid& grid, TColor& color)> OnRowFontColor;
  //! The filter drop-down of a column is about to show: `list` is filled with its lines.
  std::function<void(QObject* sender, const std::string& field, QStringList& list)>
      OnBuildFilterList;
  //! The filter drop-down closed with line `index` chosen (-1: none).
  std::function<void(QObject* sender, const std::string& field, const QStringList& list, int index)>
      OnFilterListClosed;
  //! The column filter is to be set to a text.
  std::function<void(QObject* sender, const std::string& filter)> OnSetColumnFilter;

 signals:
  //! The grid ends: sent first, while it is still whole, so that what lives as long as the grid
  //! (and may reach it) goes before it.
  void Ending();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;
  //! A new font: the rows follow it.
  void changeEvent(QEvent* event) override;

 private:
  //! Gives the title row the grid's title size, or the height its bands need when taller.
  void FitTitleHeight();
  void ApplyDimensions();
  void ApplyOptions();
  void CurrentChanged(const QModelIndex& current, const QModelIndex& previous);
  void TitleClicked(int section);
  //! Hands the sort fields to OnSortByColumns as an index text; without a handler the grid
  //! orders its own data set by them. The title sorted last shows the direction.
  void SortBySortFields();
  //! Gives the data set the order of the names that columns marked gcoSortByPickText show.
  void OrderValuesByPickTexts();
  //! Orders the data set by an index text, keeping the current record.
  void SortOwnData(const std::string& index);
  void ShowSortIndicator();
  void UpdateFrozen();
  void UpdateFrozenGeometry();
  //! Makes room under the data for the bottom lines and places their strip.
  void UpdateBottomStrip();
  //! Places the shown tool buttons right to left over the titles.
  void PlaceToolButtons();
  void InsertCopy();
  void FitColumnWidths();
  bool pasting_ = false;
  QTableView* frozen_ = nullptr;
  //! A width a fit gave a column (by field), and whether that fit had no rows to measure.
  struct TFittedWidth {
    std::string Field;
    int Width = 0;
    bool NoRows = false;
  };
  std::vector<TFittedWidth> fitted_;
  //! Fits again the columns still at the width a fit gave them (only those fitted to no rows
  //! when `noRowsOnly`: rows came), when the grid has rows.
  void FitAgain(bool noRowsOnly);
  QWidget* strip_ = nullptr;
  QWidget* legendStrip_ = nullptr;
  std::vector<TGridLegendItem> legend_;
  bool placingStrip_ = false;
  int fixedCols_ = 0;
  QPointer<QObject> recordImages_;
  QPointer<QObject> popupMenu_;
  std::vector<QPointer<QAbstractButton>> toolButtons_;
  QPointer<QObject> toolImages_;
  struct TKeyCommand {
    int Key;
    bool Ctrl;
    std::function<void()> Action;
  };
  std::vector<TKeyCommand> keyCommands_;
  QString keyFields_;
  bool multipleAssignment_ = false;
  QString columnFilter_;
  Ref<ICoolGrid> face_;
  std::vector<std::pair<std::string, bool>> sortFields_;
  std::vector<std::string> groupedColumns_;
  std::vector<std::string> bottomCaptions_;
  TStaticSetModel* model_;
  TGridDimensions* dimensions_;
  bool readOnly_ = false;
  bool planeView_ = false;
  int options_ = goIndicator | goTitles | goColLines | goRowLines;
  int keyMissions_ = 0;
  mutable int64_t dataSetHandle_ = 0;
  mutable int64_t columnsHandle_ = 0;
  bool syncing_ = false;
};
