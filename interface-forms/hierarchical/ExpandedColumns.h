// Expanded (grouped) columns of an interface view: a column that stands for a group of source
// columns one title level deeper, shows one text composed from their fields, may be collapsed over
// them, may nest other expanded columns and may borrow the editing of another column.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

//! One expanded column.
class TExpandedColumnInfo {
 public:
  //! The settings of a column as a description gives them.
  struct TSettings {
    std::string Name;           //!< the column's field name
    std::string DisplayLabel;   //!< its title
    std::string Columns;        //!< the source columns, a comma list
    std::string ValueFormat;    //!< "#" + a field name stands for the field's text
    std::string HintFormat;     //!< as the value format; "/n" is a line break
    std::string InheritColumn;  //!< the column whose editing the column borrows
    std::string LinkNames;      //!< the link names of the inherit column's computed field
    int Width = 100;
    int FieldSize = -1;  //!< the calculated field's size; -1: from the value format
    bool EditInheritColumn = false;
    bool ClsColumn = false;
    bool HandBookColumn = false;
    bool NeedHideAndSortColumns = false;
    bool ExpandedDefault = false;
    std::string SortedFields;
    std::string ExtCopyFields;
  };

  TExpandedColumnInfo(Ref<IInterface> project, TSettings settings);

  const std::string& Name() const { return settings_.Name; }
  const TSettings& Settings() const { return settings_; }
  //! The source columns in order.
  const std::vector<std::string>& Columns() const { return columns_; }
  //! The link names of the inherit column's computed field.
  const std::vector<std::string>& LinkNames() const { return linkNames_; }
  //! The nested expanded columns, in the order they were added.
  const std::vector<TExpandedColumnInfo*>& Children() const { return children_; }
  //! 0 for a root, the parent's + 1 for a child.
  int Depth() const { return depth_; }
  //! Whether a source column has that name (letter case ignored).
  bool HasColumn(const std::string& name) const;
  //! The nested expanded column of that name, or nullptr.
  TExpandedColumnInfo* Child(const std::string& name) const;

  //! Whether a source field, or a nested column recursively, is not null in the current record.
  bool HasValue(TStaticSet& dataSet) const;
  //! The column's text for the current record (`dataSet` nil: the columns' data set).
  std::string GetValueText(const TGridColumns& columns, TStaticSet* dataSet = nullptr) const;
  //! The column's hint for the current record.
  std::string GetHintText(const TGridColumns& columns) const;
  //! The source columns in the order a hide-and-sort column shows them: the names found in the
  //! link names by where they stand there, then the others in their own order.
  std::vector<std::string> SortedColumns() const;
  //! Whether a hide-and-sort column folds the source under itself (it is among the link names).
  bool FoldsColumn(const std::string& name) const;

 private:
  friend class TExpandedColumnsList;
  std::string Compose(const std::string& format, const TGridColumns& columns, TStaticSet& dataSet,
                      bool hint) const;
  std::string BudTreeText(const TGridColumns& columns, TStaticSet& dataSet, bool hint) const;
  void SetDepth(int depth);

  Ref<IInterface> project_;
  TSettings settings_;
  std::vector<std::string> columns_;
  std::vector<std::string> linkNames_;
  std::vector<TExpandedColumnInfo*> children_;
  int depth_ = 0;
};

//! The expanded columns of one view.
class TExpandedColumnsList {
 public:
  TExpandedColumnsList() = default;
  TExpandedColumnsList(const TExpandedColumnsList&) = delete;
  TExpandedColumnsList& operator=(const TExpandedColumnsList&) = delete;

  //! Adds a column and keeps the tree consistent: a column listed among the sources of another
  //! becomes its child. Raises EInterfaceError for a column that lists itself, one listed by two
  //! columns and one that would enter a second column.
  TExpandedColumnInfo& Add(std::unique_ptr<TExpandedColumnInfo> info);
  //! Removes every column.
  void Clear();
  //! Every column in the order added.
  const std::vector<std::unique_ptr<TExpandedColumnInfo>>& Items() const { return items_; }
  //! The root columns in order.
  const std::vector<TExpandedColumnInfo*>& Roots() const { return roots_; }
  //! The column of a name (letter case ignored), or nullptr.
  TExpandedColumnInfo* Find(const std::string& name) const;
  int Count() const { return static_cast<int>(items_.size()); }

  //! Builds every root column into the column templates over the data set (closed: calculated
  //! fields are added): positions, fields, template columns, the sources one level deeper, the
  //! mark handlers and collapsed titles.
  void BuildColumns(TGridColumns& templates, TStaticSet& dataSet, const std::string& gridName);
  //! Sets the title levels and collapsed titles on a grid's columns.
  void ApplyLevels(TGridColumns& columns) const;
  //! Sets each column's calculated field for the current record: a classifier column the code of
  //! its value text (null when the text is empty), any other its value text.
  void CalcFields(const TGridColumns& columns, TStaticSet& dataSet) const;
  //! What a mark of a title does to the others: the columns under it take its mark, then its
  //! parent is marked exactly when one of the parent's columns is.
  static void MarkChanged(TGridColumn& column);

 private:
  int Build(TExpandedColumnInfo& info, int position, TGridColumns& templates, TStaticSet& dataSet,
            const std::string& gridName);
  int SmallestPosition(const TExpandedColumnInfo& info, const TGridColumns& templates) const;
  void ApplyLevels(const TExpandedColumnInfo& info, TGridColumns& columns) const;

  std::vector<std::unique_ptr<TExpandedColumnInfo>> items_;
  std::vector<TExpandedColumnInfo*> roots_;
};
