// The parameter inspector: a property grid over a QTreeWidget whose rows are parameter properties
// (caption, key name, value text, level, value list, check state, editor buttons, options, value
// type, mask). Rows are kept in position order; a row of a deeper level than the row before it
// lies under that row in the tree. Each row event is one handler slot, as in the other controls:
// the parameter panels and the inspector views hang their handlers there. A row belongs to its
// inspector (a Qt child of it); deleting a row takes it out of the inspector.
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/events/ParamInterfaces.h"
#include "platform/ui/ControlClasses.h"

class QLineEdit;
class QComboBox;
class QToolButton;

namespace Uparamsinspector {

//! The check state of a row.
enum TMultiCheckState : int {
  mcsUnchecked = 0,
  mcsChecked = 1,
  mcsLeftArrow = 2,
  mcsUpArrow = 3,
  mcsHorizontal = 4,
  mcsVertical = 5,
  mcsRightArrow = 6,
  mcsDownArrow = 7,
  mcsBullet = 8,
  mcsRequired = 9,
  mcsCancel = 10,
};
//! The names of the check states, by number.
const std::vector<std::string>& CheckStateNames();

// The editor-button and option sets and the value kinds are declared with the parameter
// interfaces (platform/events/ParamInterfaces.h).
}  // namespace Uparamsinspector

class TParamsObjectInspector;

//! One row of a parameter inspector.
class TParamsProperty : public QObject {
  Q_OBJECT

 public:
  //! A row of `inspector`, appended at its end (nil: a row of no inspector yet).
  explicit TParamsProperty(TParamsObjectInspector* inspector = nullptr);
  //! Takes the row out of its inspector.
  ~TParamsProperty() override;

  TParamsObjectInspector* Inspector() const { return inspector_.data(); }

  //! The displayed name.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  //! The key name by which the inspector finds the row.
  const std::string& Tab() const { return tab_; }
  void SetTab(const std::string& tab);
  //! The value text: the stored text as the value handler answers it.
  std::string GetValue();
  //! Stores a value text: the set-value handler may change the text that is stored.
  void SetValue(const std::string& value);
  //! The stored text without asking the handler.
  const std::string& StoredValue() const { return value_; }
  //! The indentation depth (0 at the top).
  int Level() const { return level_; }
  void SetLevel(int level);
  //! The value list shown as a drop-down: text values (IStringValue).
  Ref<IList> PickList() const { return pickList_; }
  std::vector<std::string> PickListTexts() const;
  //! The value list as the row shows and stores it: with the option poPickListNames the name
  //! part of each "name=value" line, else the lines themselves.
  std::vector<std::string> ShownPickList() const;
  void SetPickListTexts(const std::vector<std::string>& texts);
  //! The index among the inspector's rows (-1 without an inspector).
  int Position() const;
  //! Moves the row to an index among the inspector's rows (clamped).
  void SetPosition(int position);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  //! The row's mark (a yes/no tick), as the mark handler answers it.
  bool GetChecked();
  void SetChecked(bool checked);
  //! The check state (TMultiCheckState), as the check-state handler answers it.
  int GetCheckState();
  void SetCheckState(int state);
  bool Collapsed() const { return collapsed_; }
  //! Collapses or expands the row's children; reports the change (kind 1 before, 2 after).
  void SetCollapsed(bool collapsed);
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& mask);
  Uparamsinspector::TEditorButtonStyles EditStyle() const { return editStyle_; }
  void SetEditStyle(Uparamsinspector::TEditorButtonStyles style);
  uint32_t MultiCheckSet() const { return multiCheckSet_; }
  void SetMultiCheckSet(uint32_t set) { multiCheckSet_ = set; }
  Uparamsinspector::TPropOptions Options() const { return options_; }
  void SetOptions(Uparamsinspector::TPropOptions options);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  //! The value kind (TPropType).
  int ValueType() const { return valueType_; }
  void SetValueType(int type);
  //! Whether the row shows an expand button: rows of a deeper level follow it.
  virtual bool HasChildren() const;
  //! How the caption is drawn.
  enum TNameStyle : int { nsPlain = 0, nsBold = 1, nsBoldItalic = 2, nsUnderlinedBlue = 3 };
  int NameStyle() const { return nameStyle_; }
  void SetNameStyle(int style);
  //! The row's mark as stored, without asking the mark handler.
  bool StoredMark() const { return checked_; }
  //! The row of a number (a row's address) while that row lives; nil for any other number.
  static TParamsProperty* FromRef(intptr_t ref);

  // The row's events, one handler each (nil: none).
  //! The text shown as the row's result is wanted; the handler may change it.
  std::function<void(TParamsProperty* row, std::string& result)> OnGetResult;
  //! The value list drops down; the handler may fill it.
  std::function<void(TParamsProperty* row, const Ref<IList>& list)> OnDropDown;
  //! The value list closed on an item (-1: none); `handled` true keeps the inspector from
  //! storing the item's text.
  std::function<void(TParamsProperty* row, const Ref<IList>& list, int index, bool& handled)>
      OnCloseUp;
  std::function<void(TParamsProperty* row, int& state)> OnGetCheckState;
  std::function<void(TParamsProperty* row, int state)> OnSetCheckState;
  std::function<void(TParamsProperty* row, bool& mark)> OnGetChecked;
  std::function<void(TParamsProperty* row, bool mark)> OnSetChecked;
  std::function<void(TParamsProperty* row, std::string& text)> OnGetValue;
  //! A value text is to be stored; the handler may change the text that is stored.
  std::function<void(TParamsProperty* row, std::string& text)> OnSetValue;
  //! The row's editor was clicked.
  std::function<void(TParamsProperty* row)> OnEditClick;
  //! The row's edit button was pressed.
  std::function<void(TParamsProperty* row)> OnEdit;
  //! The children were collapsed or expanded: kind 1 before the change, 2 after it.
  std::function<void(TParamsProperty* row, int kind)> OnCollapseExpand;

  //! The tree item showing the row (nil without an inspector).
  QTreeWidgetItem* Item() const { return item_; }

 protected:
  //! Shows the row's attributes on its item.
  void Show();

 private:
  friend class TParamsObjectInspector;

  QPointer<TParamsObjectInspector> inspector_;
  QTreeWidgetItem* item_ = nullptr;  // owned by the inspector's tree
  int index_ = -1;                   // the position, while the inspector's positions are valid
  std::string caption_;
  std::string tab_;
  std::string value_;
  int level_ = 0;
  Ref<TArrayList> pickList_ = MakeRef<TArrayList>();
  bool enabled_ = true;
  bool checked_ = false;
  int checkState_ = Uparamsinspector::mcsUnchecked;
  bool collapsed_ = false;
  std::string editMask_;
  Uparamsinspector::TEditorButtonStyles editStyle_ = 0;
  uint32_t multiCheckSet_ = 0;
  Uparamsinspector::TPropOptions options_ = 0;
  bool readOnly_ = false;
  int valueType_ = Uparamsinspector::ptString;
  int nameStyle_ = nsPlain;
};

//! A row of the second inspector generation: it may announce sub-parameters it has not built.
class TParamsPropertyEx : public TParamsProperty {
  Q_OBJECT

 public:
  using TParamsProperty::TParamsProperty;
  bool HasSubParams() const { return hasSubParams_; }
  void SetHasSubParams(bool on);
  bool HasChildren() const override;

 private:
  bool hasSubParams_ = false;
};

//! The parameter inspector: a grid of a caption and a value column.
class TParamsObjectInspector : public QTreeWidget {
  Q_OBJECT
  Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
  Q_PROPERTY(int Options READ Options WRITE SetOptions)
  Q_PROPERTY(int SplitSize READ SplitSize WRITE SetSplitSize)
  Q_PROPERTY(int Count READ Count)

 public:
  explicit TParamsObjectInspector(QWidget* parent = nullptr);
  ~TParamsObjectInspector() override;

  //! A new row appended at the end (of the inspector's row class).
  TParamsProperty* AddProperty();
  //! A new row inserted at a position (clamped).
  TParamsProperty* InsertProperty(int position);
  int Count() const { return static_cast<int>(rows_.size()); }
  TParamsProperty* Property(int index) const;
  //! The first row, in position order, of a key name (letter case ignored); nil when none.
  TParamsProperty* FindProperty(const std::string& tab) const;
  //! The position of a row (compared by address only), -1 when it is not a row of this inspector.
  int IndexOf(const QObject* row) const;
  //! Deletes every row.
  void ClearProperties();

  //! Holds off the re-building of the tree; each call needs its EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return updating_ > 0; }

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  int Options() const { return options_; }
  void SetOptions(int options) { options_ = options; }
  //! The width of the caption column.
  int SplitSize() const;
  void SetSplitSize(int width);

  //! The current row (nil when none).
  TParamsProperty* Current() const;
  //! Makes a row current (nil: none); the row-activation handler is asked.
  void SetCurrent(TParamsProperty* row);
  //! Puts the in-place editor of the current row together again (`keepText`: the text typed so
  //! far stays).
  void UpdateEditor(bool keepText);
  //! Focuses the in-place editor of a row (it becomes current).
  void FocusEditor(TParamsProperty* row);
  //! The in-place editor of the current row (nil when none).
  QWidget* Editor() const { return editor_.data(); }
  //! Asks every row for its value and check state again.
  void RefreshRows();

  //! The row-activation handler: the inspector calls it with the row the user activates.
  std::function<void(TParamsProperty* row)> OnActivateRow;

  //! Writes the text of the value list at `index` into a row as closing its drop-down does
  //! (the close-up handler may take it over).
  void CloseUp(TParamsProperty* row, int index);

 protected:
  //! The row of this inspector's row class.
  virtual TParamsProperty* CreateRow();

 private:
  friend class TParamsProperty;
  //! Row bookkeeping used by the rows.
  void Attach(TParamsProperty* row, int position);
  void Detach(TParamsProperty* row);
  void Reindex(TParamsProperty* row, const std::string& oldTab);
  void Restructure();
  void Relayout();
  void OnItemChanged(QTreeWidgetItem* item, int column);
  void CommitEditor();
  void DropEditor();

  //! Marks the positions to be counted again (any change of the rows' order).
  void Reorder() { positionsValid_ = false; }

  std::vector<TParamsProperty*> rows_;  // the rows, children of this object, in position order
  //! Whether each row's own position is up to date; counted again after a change of order that
  //! did not set them (appending and moving a row set them).
  mutable bool positionsValid_ = true;
  bool showPending_ = false;  // a row changed while updates were held off
  std::unordered_map<std::string, std::vector<TParamsProperty*>> byTab_;  // folded key → rows
  int updating_ = 0;
  bool dirty_ = false;
  bool showing_ = false;  // the rows' items are being written, not edited
  bool readOnly_ = false;
  int options_ = 0;
  QPointer<QWidget> editor_;
  QPointer<TParamsProperty> editorRow_;
};

//! The inspector of the second generation: its rows are TParamsPropertyEx.
class TParamsObjectInspectorEx : public TParamsObjectInspector {
  Q_OBJECT

 public:
  using TParamsObjectInspector::TParamsObjectInspector;
  //! Refreshes the in-place editor from the current row.
  void RefreshEditor() { UpdateEditor(false); }

 protected:
  TParamsProperty* CreateRow() override;
};

namespace Uparamsinspector {
//! Registers the inspector classes as controls (the UI library's start-up row runs it).
void RegisterInspectorClasses();
std::vector<std::string> InspectorClassNames();
}  // namespace Uparamsinspector
