// Grid columns of the headless control model: what a data grid shows of each field (title,
// width, read-only, edit style, pick list, footer total) and the hooks through which a column
// answers for its cells. The grid control itself builds on this collection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/PictureCollection.h"
#include "platform/controls/PopupMenuFace.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

class TField;
class TStaticSet;
class TGridColumns;

//! Column option bits.
enum TGridColumnOption : uint32_t {
  gcoEditing = 0x0001,    //!< the cell can be edited in place
  gcoValueList = 0x0008,  //!< the column offers its value list (ValueList) to the cells
  gcoShowTips = 0x0020,   //!< long texts are shown whole on hover
  gcoHidden = 0x0080,     //!< the column is present but not shown
  gcoSystem = 0x0100,     //!< a column of the system's own fields (kept out of saved layouts)
  gcoReadOnly = 0x0200,   //!< the cell refuses typed input
  gcoNoCopy = 0x0400,     //!< a copy of a record (Ctrl+Insert) leaves the column's field empty
  //! The cells show the pick list's names for the stored numbers: a title click sorts by the
  //! names.
  gcoSortByPickText = 0x0800,
};

//! Colours as the platform gives them: 0x00BBGGRR, or a system colour 0x800000nn.
using TColor = int32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
//! A colour by the class library's name ("clRed", "clBtnFace", any letter case, blanks around
//! ignored) or number: decimal within the 32-bit signed range, or hexadecimal after "$" or "0x"
//! up to 32 bits (system colours); raises "Неверное значение цвета" for another text.
TColor ColorByName(const std::string& text);

//! Font style bits of a title.
enum TGridFontStyle : int { gfsBold = 1, gfsItalic = 2, gfsUnderline = 4, gfsStrikeOut = 8 };

//! Check states of a check-box cell, as integers.
//! gcsMixed: a check box that stands for several records, some of them checked.
enum TGridCheckState : int { gcsUnchecked = 0, gcsChecked = 1, gcsGrayed = 2, gcsMixed = 8 };

//! Text alignment of a column's cells.
enum TGridAlignment : int { gaLeftJustify = 0, gaRightJustify = 1, gaCenter = 2 };

//! How one cell is drawn: a column's cell handler may change every slot.
struct TGridCellParams {
  TColor FontColor = clNone;  //!< clNone: the grid's text colour
  bool Bold = false;
  bool StrikeOut = false;
  TColor Background = clNone;   //!< clNone: the grid's background
  TColor Background2 = clNone;  //!< the background of a chosen (selected) cell
};

//! Title option bits.
enum TGridTitleOption : uint32_t {
  gtoKey = 0x01,         //!< the title is marked as a key column
  gtoSortable = 0x04,    //!< clicking the title sorts by the column
  gtoFilterable = 0x08,  //!< the title offers a value filter
  gtoEllipsis = 0x10,    //!< a title too long for the column is cut with an ellipsis
  gtoWordWrap = 0x20,    //!< the title text wraps
  gtoGroupable = 0x40,   //!< the rows of a grouped grid may be grouped by the column
  gtoGroupNode = 0x80,   //!< the title of the node column of a grouped grid
};

//! Edit style bits.
enum TGridEditStyle : uint32_t {
  gesCheckBox = 0x01,     //!< the cell is a check box
  gesPickList = 0x02,     //!< the cell drops a list down
  gesEllipsis = 0x04,     //!< the cell has an editor button (long text, blob)
  gesMultiSelect = 0x10,  //!< the drop-down list chooses several items
  gesCalendar = 0x80,     //!< the drop-down is a calendar
};

//! Footer total of a column.
enum class TGridFooterKind : int {
  None = -1,
  Avg = 0,
  Count = 1,
  Max = 2,
  Min = 3,
  Sum = 5,
};

//! One fixed row of a column, shown under the grid's data while the grid's fixed-rows option is
//! on.
struct TGridFixedRow {
  std::string Text;
  int Alignment = gaLeftJustify;  //!< TGridAlignment
  bool Bold = false;
  TColor Color = clNone;      //!< background (clNone: the grid's)
  TColor FontColor = clNone;  //!< text (clNone: the grid's)
};

//! One entry of a column's pick list: the text shown and the value it stands for.
struct TGridPickItem {
  std::string Text;  //!< shown text
  Variant Value;     //!< bound value
};

//! A column of a data grid.
class TGridColumn : public TInterfacedObject {
 public:
  //! A column of a collection (nil for a free-standing column).
  explicit TGridColumn(TGridColumns* owner = nullptr);

  //! The collection the column belongs to.
  TGridColumns* Collection() const { return owner_; }
  //! Name of the data-set field the column shows.
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string name) { fieldName_ = std::move(name); }
  //! Component name of the column (unique within its collection).
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  //! Title caption.
  const std::string& TitleCaption() const { return titleCaption_; }
  void SetTitleCaption(std::string caption) { titleCaption_ = std::move(caption); }
  //! Title option bits (TGridTitleOption).
  uint32_t TitleOptions() const { return titleOptions_; }
  void SetTitleOptions(uint32_t options) { titleOptions_ = options; }
  //! Column option bits (TGridColumnOption); editing and tips are on by default.
  uint32_t Options() const { return options_; }
  void SetOptions(uint32_t options) { options_ = options; }
  //! Edit style bits (TGridEditStyle).
  uint32_t EditStyle() const { return editStyle_; }
  void SetEditStyle(uint32_t style) { editStyle_ = style; }
  //! Whether the cell refuses typed input (hooks may still change the value).
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  //! Width in pixels; 0 keeps the grid's default.
  int Width() const { return width_; }
  void SetWidth(int width) { width_ = width; }
  //! Footer total kind.
  TGridFooterKind FooterKind() const { return footerKind_; }
  void SetFooterKind(TGridFooterKind kind) { footerKind_ = kind; }
  //! The format of the footer total ("%s" stands for the value; empty: the value alone).
  const std::string& FooterFormat() const { return footerFormat_; }
  void SetFooterFormat(std::string format) { footerFormat_ = std::move(format); }
  //! The rows shown under the data while the grid's fixed-rows option is on, in order.
  std::vector<TGridFixedRow>& FixedRows() { return fixedRows_; }
  const std::vector<TGridFixedRow>& FixedRows() const { return fixedRows_; }
  //! The bottom title: the text under the column while the grid's footer option is on, and
  //! whether the column shows one.
  const std::string& BottomTitle() const { return bottomTitle_; }
  void SetBottomTitle(std::string text) { bottomTitle_ = std::move(text); }
  bool BottomTitleVisible() const { return bottomTitleVisible_; }
  void SetBottomTitleVisible(bool visible) { bottomTitleVisible_ = visible; }
  //! Level of the title in the grid's title tree: a column's title stands under the title of
  //! the nearest column before it of a lower level (0: a top title).
  int TitleLevel() const { return titleLevel_; }
  void SetTitleLevel(int level) { titleLevel_ = level < 0 ? 0 : level; }
  //! The title's sort direction: 0 unsorted, 1 ascending, 2 descending.
  int TitleSortDirection() const { return titleSortDirection_; }
  void SetTitleSortDirection(int direction) { titleSortDirection_ = direction; }
  //! Whether the title is collapsed: the columns under it are not shown.
  bool TitleCollapsed() const { return titleCollapsed_; }
  void SetTitleCollapsed(bool collapsed) { titleCollapsed_ = collapsed; }
  //! The cells' background (clNone: the grid's); a cell handler may change it per cell.
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  //! Title colour (clNone: the grid's).
  TColor TitleColor() const { return titleColor_; }
  void SetTitleColor(TColor color) { titleColor_ = color; }
  //! A frozen column stays at the left while the grid scrolls sideways; its title is bold.
  bool Fixed() const { return fixed_; }
  void SetFixed(bool fixed) { fixed_ = fixed; }
  //! Whether the user marked the column's title.
  bool TitleMark() const { return titleMark_; }
  void SetTitleMark(bool mark) { titleMark_ = mark; }
  //! Marks or unmarks the title as the user does: sets the mark, then runs OnTitleMark.
  void MarkTitle(bool mark);
  //! The title's font style bits (TGridFontStyle); a frozen column's title is bold besides.
  int TitleFontStyle() const { return titleFontStyle_; }
  void SetTitleFontStyle(int style) { titleFontStyle_ = style; }
  //! The title's filter: a value the column's field must equal, or a condition on the field
  //! beginning with a comparison ("> 10", "<> 'А'"); blank: none.
  const std::string& TitleFilter() const { return titleFilter_; }
  void SetTitleFilter(std::string filter) { titleFilter_ = std::move(filter); }
  //! The text a new record's cell starts with.
  const std::string& DefaultText() const { return defaultText_; }
  void SetDefaultText(std::string text) { defaultText_ = std::move(text); }
  //! The check state a new record's check-box cell starts with (TGridCheckState).
  int DefaultCheckState() const { return defaultCheckState_; }
  void SetDefaultCheckState(int state) { defaultCheckState_ = state; }
  //! The values the column offers while gcoValueList is on, one per line.
  std::vector<std::string>& ValueList() { return valueList_; }
  const std::vector<std::string>& ValueList() const { return valueList_; }
  //! Whether the column is shown at all (an invisible column may be shown later).
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  //! Alignment of the cells (TGridAlignment).
  int Alignment() const { return alignment_; }
  void SetAlignment(int alignment) { alignment_ = alignment; }
  //! Name of the data-set field whose value gives the cell's state (font colours).
  const std::string& StateFieldName() const { return stateFieldName_; }
  void SetStateFieldName(std::string name) { stateFieldName_ = std::move(name); }
  //! The fields a value chosen through the column's edit button fills (";"-separated).
  const std::string& CopyFields() const { return copyFields_; }
  void SetCopyFields(std::string fields) { copyFields_ = std::move(fields); }
  //! The fields the column's drop-down list stands for (";"-separated; kept for the views).
  const std::string& ListFields() const { return listFields_; }
  void SetListFields(std::string fields) { listFields_ = std::move(fields); }
  //! Pick list entries, in the order shown.
  std::vector<TGridPickItem>& PickList() { return pickList_; }
  const std::vector<TGridPickItem>& PickList() const { return pickList_; }
  //! Whether a text typed into the cell searches the pick list as a mask (classifier codes:
  //! "_" stands for any one character and the rest of the line may follow), rather than as the
  //! beginning of a line.
  bool PickSearchByMask() const { return pickSearchByMask_; }
  void SetPickSearchByMask(bool on) { pickSearchByMask_ = on; }
  //! The pick-list entry a typed text finds: the first line it begins (letter case ignored) or,
  //! searching by mask, the first line the mask matches; the first entry when none is found,
  //! -1 for an empty list.
  int FindPickItem(const std::string& typed) const;
  //! The entry that stands for a stored whole number: the first whose value is that number
  //! (an entry without a value stands for none); -1 when no entry does.
  int FindPickValue(int64_t value) const;

  //! Whether a bit of the options is set.
  bool HasOption(uint32_t bit) const { return (options_ & bit) != 0; }
  //! Whether a bit of the edit style is set.
  bool HasEditStyle(uint32_t bit) const { return (editStyle_ & bit) != 0; }
  //! The field the column shows in its collection's data set (nullptr when there is none).
  TField* Field() const;

  //! Supplies the check-box state of the cell.
  std::function<void(TGridColumn& column, bool& checked)> OnGetChecked;
  //! Supplies the three-state check-box state of the cell (TGridCheckState: 0, 1 or 8); asked
  //! before OnGetChecked.
  std::function<void(TGridColumn& column, int& state)> OnGetCheckState;
  //! The user toggled the check box to `checked`.
  std::function<void(TGridColumn& column, bool checked)> OnToggle;
  //! Supplies the cell's display text.
  std::function<void(TGridColumn& column, std::string& text)> OnGetText;
  //! Takes a typed text in place of the field (the field's own text conversion otherwise).
  std::function<void(TGridColumn& column, const std::string& text)> OnSetText;
  //! The drop-down list is about to open: the hook may fill the pick list.
  std::function<void(TGridColumn& column)> OnDropDown;
  //! The user picked pick-list entry `index`.
  std::function<void(TGridColumn& column, int index)> OnPick;
  //! Supplies whether multiple-choice entry `index` is shown as chosen.
  std::function<void(TGridColumn& column, int index, bool& chosen)> OnGetItemChosen;
  //! The user chose or unchose multiple-choice entry `index`; `accept` may refuse it.
  std::function<void(TGridColumn& column, int index, bool chosen, bool& accept)> OnChooseItem;

  //! Supplies the index of the picture the current record's cell shows (-1: none) in an image
  //! column (one with Pictures).
  std::function<void(TGridColumn& column, int& index)> OnGetImageIndex;
  //! The cell's button was clicked: the column's own action, in place of the grid's handler.
  std::function<void(TGridColumn& column)> OnButtonClick;

  //! The user marked or unmarked the column's title (MarkTitle): the hook may mark others.
  std::function<void(TGridColumn& column)> OnTitleMark;

  //! Sets how the current record's cell is drawn.
  std::function<void(TGridColumn& column, TGridCellParams& params)> OnGetCellParams;
  //! Supplies the hint of the current record's cell.
  std::function<void(TGridColumn& column, std::string& hint)> OnGetHint;

  //! The pictures of an image column (nil: the column shows text).
  const Ref<IPictureCollection>& Pictures() const { return pictures_; }
  void SetPictures(Ref<IPictureCollection> pictures) { pictures_ = std::move(pictures); }
  //! Index of the picture the current record's cell shows: the hook's answer, -1 without one.
  int ImageIndex();
  //! The pop-up menu a right click on the column's title or cells shows in place of the grid's
  //! own (nil: the grid's).
  const Ref<IPopupMenuFace>& PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(Ref<IPopupMenuFace> menu) { popupMenu_ = std::move(menu); }

  //! Whether the column is shown: visible, not hidden and under no collapsed title.
  bool Shown() const;
  //! The draw settings of the current record's cell (the hook's, else the defaults).
  TGridCellParams CellParams();
  //! The hint of the current record's cell (the hook's, else the display text).
  std::string Hint();
  //! Display text of the current record's cell (the hook's, else the field's display text).
  std::string DisplayText();
  //! Puts a typed text into the current record's cell: the set-text hook, else the field's text
  //! (the data set is put into edit state first when it browses).
  void SetEditText(const std::string& text);
  //! Opens the drop-down list as the cell's button does: the drop-down hook fills the list.
  void DropDown();
  //! Check-box state of the current record's cell (false without a hook; a three-state answer
  //! counts as checked when it is 1).
  bool Checked();
  //! Three-state check-box state of the current record's cell: the three-state hook's answer,
  //! else 1 or 0 from Checked.
  int CheckState();
  //! Toggles the check box, as a click does; false when the column offers no toggle.
  bool Toggle();
  //! Picks a pick-list entry, as the drop-down does; raises for an index outside the list.
  void Pick(int index);
  //! Whether multiple-choice entry `index` is shown as chosen.
  bool ItemChosen(int index);
  //! Chooses or unchooses a multiple-choice entry; answers whether the hook accepted it.
  bool ChooseItem(int index, bool chosen);
  //! One line describing the column's settings, for debugging dumps.
  std::string Dump() const;

 private:
  TGridColumns* owner_;
  Ref<IPictureCollection> pictures_;
  Ref<IPopupMenuFace> popupMenu_;
  std::string fieldName_;
  std::string name_;
  std::string titleCaption_;
  uint32_t titleOptions_ = 0;
  uint32_t options_ = gcoEditing | gcoShowTips;
  uint32_t editStyle_ = 0;
  bool readOnly_ = false;
  int width_ = 0;
  int titleLevel_ = 0;
  int titleSortDirection_ = 0;
  bool titleCollapsed_ = false;
  TColor titleColor_ = clNone;
  bool fixed_ = false;
  bool titleMark_ = false;
  int titleFontStyle_ = 0;
  std::string titleFilter_;
  std::string defaultText_;
  int defaultCheckState_ = 0;
  std::vector<std::string> valueList_;
  bool visible_ = true;
  int alignment_ = gaLeftJustify;
  std::string stateFieldName_;
  std::string copyFields_;
  std::string listFields_;
  TGridFooterKind footerKind_ = TGridFooterKind::None;
  std::string footerFormat_;
  std::vector<TGridFixedRow> fixedRows_;
  TColor color_ = clNone;
  std::string bottomTitle_;
  bool bottomTitleVisible_ = true;
  std::vector<TGridPickItem> pickList_;
  bool pickSearchByMask_ = false;
};

//! Makes a column of stored whole numbers show the names of its pick list (left-aligned, and
//! sorted by them, gcoSortByPickText), while numbers can still be typed: a cell shows the name of
//! the entry that stands for its number, the number itself where none does; a picked entry stores
//! its value (an entry without one empties the cell); a typed text that is an entry's name (letter
//! case and blanks around ignored) stores that entry's value, any other text goes to the field as
//! typed.
void ShowPickNamesOfNumbers(TGridColumn& column);

//! Makes a column of stored classifier codes (whole numbers) show them under `mask`
//! ("99.99.99.99": 1010000 shows "01.01.00.00"; a number the mask cannot show stays a number),
//! and take a typed code with or without the mask's literals, read by the mask's positions from
//! the left ("0204" is "02.04.00.00"; an empty text empties the cell; a text that is no code
//! under the mask raises).
void ShowClassifierCodes(TGridColumn& column, const std::string& mask);

//! The data-set filter the columns' title filters make together: one condition per column with a
//! field and a title filter that is not blank, joined by " and " (empty when none). A filter
//! beginning with a comparison ("=", "<", ">", "!") is put after the field name as it stands;
//! any other is a value the field must equal, quoted with its quotes doubled.
std::string ColumnFiltersText(const TGridColumns& columns);

//! Node states of a tree node (the cell's expander).
enum TNodeState : int { nsCollapsed = 1, nsExpanded = 2, nsLeaf = 3 };
//! What a click on a node's expander asks for.
enum TNodeAction : int { naCollapse = 1, naExpand = 2 };

//! The column of a grid that shows its rows as a tree: each row's level (the cell's indent), its
//! node state (the expander), an image and a text; a click on the expander asks the column to
//! expand or collapse the node. The hooks read the current record (the grid draws a row with
//! that row current for the fields).
class TNodeColumn : public TGridColumn {
 public:
  using TGridColumn::TGridColumn;
  //! Supplies the level of the row (0: the outermost).
  std::function<void(TNodeColumn& column, int& level)> OnGetLevel;
  //! Supplies the node state of the row (TNodeState).
  std::function<void(TNodeColumn& column, int& state)> OnGetNodeState;
  //! Expands (action 2) or collapses (action 1) the current row's node.
  std::function<void(TNodeColumn& column, int action)> OnNodeAction;
  //! Supplies the image index of the row's node (-1: none).
  std::function<void(TNodeColumn& column, int& image)> OnGetNodeImage;
  //! The field whose text the node cell shows when no text hook answers.
  const std::string& NoteFieldName() const { return noteFieldName_; }
  void SetNoteFieldName(std::string name) { noteFieldName_ = std::move(name); }

  //! The row's level (0 without a hook).
  int Level();
  //! The row's node state (leaf without a hook).
  int NodeState();
  //! The row's image index (-1 without a hook).
  int NodeImage();
  //! Asks for an expansion or collapse of the current row; false without a hook.
  bool NodeAction(int action);
  //! The node text: the text hook's, else the note field's text, else the field's.
  std::string NodeText();

 private:
  std::string noteFieldName_;
};

//! The columns of a data grid, over the data set the grid shows.
class TGridColumns : public TInterfacedObject {
 public:
  TGridColumns() = default;
  //! Columns over a data set.
  explicit TGridColumns(Ref<TStaticSet> dataSet) : dataSet_(std::move(dataSet)) {}

  //! The data set the columns show.
  const Ref<TStaticSet>& DataSet() const { return dataSet_; }
  void SetDataSet(Ref<TStaticSet> dataSet) { dataSet_ = std::move(dataSet); }
  //! Adds a column at the end.
  TGridColumn& Add();
  //! Adds a node column at the end.
  TNodeColumn& AddNode();
  //! Takes a column out (nothing when it is not one of them).
  void Remove(const TGridColumn* column);
  //! Number of columns.
  int Count() const { return static_cast<int>(items_.size()); }
  //! Column by position.
  TGridColumn& Items(int index) const;
  //! The first column of a field (name compared ignoring case), nullptr when none.
  TGridColumn* FindByFieldName(const std::string& fieldName) const;
  //! The column of a component name, nullptr when none.
  TGridColumn* FindByName(const std::string& name) const;
  //! `base` when no column has that name, else `base` with the first free number appended.
  std::string UniqueName(const std::string& base) const;
  //! Removes every column.
  void Clear() { items_.clear(); }
  //! Position of a column in the collection (-1 when it is not one of them).
  int IndexOf(const TGridColumn* column) const;
  //! The column whose title holds the column's title (nullptr for a top title).
  TGridColumn* TitleParent(const TGridColumn& column) const;
  //! The columns whose titles stand over the column's, from the top down, then the column
  //! itself; a group without a caption is left out (it draws no band over its columns).
  std::vector<const TGridColumn*> TitleOwners(const TGridColumn& column) const;
  //! The titles from the top down to the column's own (the captions of TitleOwners).
  std::vector<std::string> TitlePath(const TGridColumn& column) const;
  //! Moves a column to another position.
  void Move(int from, int to);
  //! Expands every title (none collapsed).
  void ExpandTitles();
  //! The settings of every column, one line each, for debugging.
  std::string Dump() const;

 private:
  Ref<TStaticSet> dataSet_;
  std::vector<Ref<TGridColumn>> items_;
};
