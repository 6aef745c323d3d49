// The Qt-free face of the data grid and of the data navigator: what code outside the UI library
// (the layer customizer, controllers) reads and sets on a grid without linking Qt. The grid
// control hands out a face that follows it; a face whose control has gone raises on every call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/controls/PictureCollection.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

//! One entry of a grid's colour legend: what the rows or cells of a background colour mean.
struct TGridLegendItem {
  std::string Text;
  TColor Color = clNone;
};

//! Actions a grid asks permission for, and asks its handlers to carry out.
enum TGridAction : int { gaInsert = 0, gaDelete = 1, gaEdit = 2, gaInsertCopy = 3 };

//! Notification codes a grid sends.
enum TGridNotification : int {
  gnColumnUnselected = 0,  //!< no column is current any more
  gnColumnSelected = 1,    //!< a column became current
  gnRecordsSelected = 7,   //!< the chosen rows changed
  gnColumnFixed = 11,      //!< a column was frozen or unfrozen
  gnColumnMoved = 12,      //!< a column was moved
  gnRecordChanged = 18,    //!< the current record changed (buttons follow it)
  gnColumnResized = 19,    //!< a column's width changed
  gnBeforeInsert = 24,     //!< records are about to be inserted
  gnAfterInsert = 25,      //!< records were inserted
  gnColumnFilter = 32,     //!< the column filter changed
};

//! Buttons of the data navigator (bits of its button sets).
enum TNavigateButton : int {
  nbFirst = 0x001,
  nbPrior = 0x002,
  nbNext = 0x004,
  nbLast = 0x008,
  nbInsert = 0x010,
  nbDelete = 0x020,
  nbEdit = 0x040,
  nbPost = 0x080,
  nbCancel = 0x100,
  nbRefresh = 0x200,
  nbAll = 0x3FF,
};

//! A control that has gone was asked for.
class EControlGone : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EControlGone)
};

//! The data navigator.
class IDBNavigator : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3C1E7A94-52D0-4E0B-8F6A-91B2C7D4E518}");
  //! The data set the navigator moves through (nil: none).
  virtual Ref<TStaticSet> GetDataSet() = 0;
  //! Buttons refused whatever the data set's state allows (TNavigateButton bits).
  virtual int GetDisabledButtons() = 0;
  virtual void SetDisabledButtons(int buttons) = 0;
  //! Whether a button can be pressed now.
  virtual bool ButtonEnabled(int button) = 0;
  //! The data or the editing state changed: the buttons follow.
  virtual void DataChanged() = 0;
};

class ICoolGrid;
//! The edit button of a cell was clicked.
using TGridColumnEvent = std::function<void(ICoolGrid& grid, TGridColumn& column)>;
//! Whether an action may run; `allowed` comes in true.
using TGridActionQuery = std::function<void(ICoolGrid& grid, int action, bool& allowed)>;
//! A notification of the grid (TGridNotification).
using TGridNotifyEvent = std::function<void(ICoolGrid& grid, int code)>;
//! The grid's list of grouped columns changed.
using TGridGroupingEvent = std::function<void(ICoolGrid& grid)>;
//! One row of a walk over the selection, the row's record current: the hook stands for the row
//! (it may call `callback` for other records, each made current) and answers whether the walk
//! goes on.
using TGridSelectionRowEvent =
    std::function<bool(ICoolGrid& grid, int recNo, const std::function<bool()>& callback)>;

//! The grid option that marks a grid whose rows a grouping manager groups (bit 26).
constexpr int kGridOptionGrouping = 1 << 26;

//! The grid option that shows the columns' fixed rows under the data (bit 28).
constexpr int kGridOptionFixedRows = 0x10000000;
//! The grid option that shows the columns' bottom titles (bit 23).
constexpr int kGridOptionFooter = 0x800000;

//! The grouped columns as comma text ("A,B"), and back (empty items dropped).
std::string GroupedColumnsText(const std::vector<std::string>& names);
std::vector<std::string> GroupedColumnsList(const std::string& text);

//! The data grid.
class ICoolGrid : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A8D35F0E-7C41-4B6A-9E2D-5F18C03B9D72}");
  //! The set shown (nil: none).
  virtual Ref<TStaticSet> GetDataSet() = 0;
  //! The column model (nil: default columns).
  virtual Ref<TGridColumns> GetColumns() = 0;
  //! Replaces the columns (over the grid's data set) and shows them.
  virtual void SetColumns(Ref<TGridColumns> columns) = 0;
  //! The columns' settings changed (titles, widths, options): the grid shows them again.
  virtual void ColumnsChanged() = 0;
  virtual bool GetPlaneView() = 0;
  virtual void SetPlaneView(bool plane) = 0;
  virtual bool GetReadOnly() = 0;
  //! The grid's option bits.
  virtual int GetOptions() = 0;
  virtual void SetOptions(int options) = 0;
  //! The current column (nullptr when none).
  virtual TGridColumn* GetSelectedColumn() = 0;
  //! Makes a shown column current.
  virtual void SetSelectedColumn(TGridColumn* column) = 0;
  //! The number of chosen rows (0 when none is chosen; the current row does not count).
  virtual int GetChosenCount() = 0;
  //! The record numbers (1-based) of the chosen rows, or of the current row when none is chosen.
  virtual std::vector<int> GetSelectedRecNos() = 0;
  //! The grid's key-fields text (the fields that identify a row, as "[Name]" items).
  virtual std::string GetKeyFields() = 0;
  virtual void SetKeyFields(const std::string& text) = 0;
  //! Whether a value entered goes to every chosen row.
  virtual bool GetMultipleAssignment() = 0;
  //! The handler of a cell's edit button.
  virtual void SetOnEditButtonClick(TGridColumnEvent handler) = 0;
  //! The permission asked before an action.
  virtual void SetOnCanAction(TGridActionQuery handler) = 0;
  //! The notification handler (one; nil removes it).
  virtual bool HasOnNotify() = 0;
  virtual void SetOnNotify(TGridNotifyEvent handler) = 0;
  //! Whether the records being inserted come from a paste (true between the paste's
  //! gnBeforeInsert and gnAfterInsert; a single insertion or a record copy sends them too).
  virtual bool GetPasting() = 0;
  //! Asks the permission handler (true without one).
  virtual bool CanAction(int action) = 0;
  //! The navigator over the grid's data: among the controls of the grid's owner, else found
  //! depth first among the controls of the grid's parent (nil when none).
  virtual Ref<IDBNavigator> FindNavigator() = 0;
  //! The control's address, as views pass controls (a pointer-sized integer).
  virtual intptr_t GetControlAddress() = 0;
  //! Whether the grid's pop-up menu has an item of that caption (case and "&" ignored).
  virtual bool HasPopupCommand(const std::string& caption) = 0;
  //! Adds an item to the grid's pop-up menu (made when the grid has none).
  virtual void AddPopupCommand(const std::string& caption, std::function<void()> action) = 0;
  //! Points the grid's pop-up menu item of that caption (case and "&" ignored) at `action`, or
  //! adds one as AddPopupCommand does when there is none.
  virtual void SetPopupCommand(const std::string& caption, std::function<void()> action) = 0;
  //! A key (an upper-case letter or a key code), with Ctrl or without, that runs `action` before
  //! the grid's own keys.
  virtual void AddKeyCommand(int key, bool ctrl, std::function<void()> action) = 0;
  //! Appends the pictures to the grid's record images (made when the grid has none); answers
  //! the index of the first one.
  virtual int AppendRecordImages(const Ref<IPictureCollection>& pictures) = 0;
  //! The pictures of the grid's tool buttons (those it lays out over its titles): a button shows
  //! the picture of its image index.
  virtual void SetToolImages(const Ref<IPictureCollection>& pictures) = 0;
  //! The grid's state text (Ugridstate: column order, widths, visibility, frozen columns,
  //! "TitleSize", "Options").
  virtual std::string SaveState() = 0;
  //! Applies a state text (an empty one changes nothing); malformed items are logged and
  //! skipped.
  virtual void LoadState(const std::string& text) = 0;
  //! Sorts the data by the titles' sort directions, in column order.
  virtual void ResortColumns() = 0;
  //! The grouped columns: field names in grouping order, each may carry a leading "+" or "-".
  virtual std::vector<std::string> GetGroupedColumns() = 0;
  //! Assigns the list; the grouping hook hears of it (also when the list is the same).
  virtual void SetGroupedColumns(const std::vector<std::string>& names) = 0;
  //! The hook told whenever the list of grouped columns is assigned (nil removes it).
  virtual bool HasOnGroupingChanged() = 0;
  virtual void SetOnGroupingChanged(TGridGroupingEvent handler) = 0;
  //! The hook that stands for each row of a walk over the selection (nil removes it).
  virtual bool HasOnSelectionRow() = 0;
  virtual void SetOnSelectionRow(TGridSelectionRowEvent handler) = 0;
  //! Walks the chosen rows (the set's current record when none is chosen) in record order: each row
  //! is made current and handed to the selection hook, or to `callback` without one; stops at the
  //! first false answer. The current record is restored afterwards. Answers the last answer.
  virtual bool ForSelection(const std::function<bool()>& callback) = 0;
  //! Filters the data by the columns' title filters (ColumnFiltersText): the data set's filter
  //! text becomes their condition, filtering on exactly when it is not empty, and the grid's
  //! column filter is set to it (its handler and the gnColumnFilter notification hear of it).
  //! Answers the condition.
  virtual std::string ApplyColumnFilters() = 0;
  //! The font colour of a row, asked while each row is drawn with its record current (nil
  //! removes it); `color` comes in clNone.
  virtual void SetOnRowFontColor(std::function<void(ICoolGrid& grid, TColor& color)> handler) = 0;
  //! Shows the data anew (rows and cells) after changes the data set did not announce.
  virtual void RefreshRows() = 0;
  //! The lines under the data (the columns' fixed rows and bottom titles) changed: they are
  //! laid out and drawn again, the rows and the columns left as they are.
  virtual void BottomLinesChanged() = 0;
  //! The legend of the colours the grid's rows and cells take, drawn in a line of its own under
  //! the data: a swatch of each colour beside its meaning (an empty list takes the line away).
  virtual void SetLegend(std::vector<TGridLegendItem> items) = 0;
};

//! The grid a controller's parameter names: the grid's face, or a handle of it (nil for an
//! empty value; EInvalidCast for another object).
Ref<ICoolGrid> CoolGridOf(const Variant& value);
