// Tree makers: the flat rows of an in-memory data set shown as an expandable tree by a grid's
// node column. Each row gets one integer in a tree field (level × 1000 + node state × 100 + 10
// for an inserted parent + 1 when visible) and the set is filtered to the rows of expanded
// branches. Three makers: classifier codes cut into levels by a mask, codes spread over one field
// per level, and "ID_"/"ParentID" pairs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "layer-forms/SectorByName.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/HookHandle.h"
#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

namespace Utreemaker {
//! The parts of a tree value.
constexpr int TreeLevel(int64_t value) {
  return static_cast<int>(value / 1000);
}
constexpr int TreeState(int64_t value) {
  return static_cast<int>(value / 100 % 10);
}
constexpr bool TreeFictive(int64_t value) {
  return value / 10 % 10 == 1;
}
constexpr bool TreeVisible(int64_t value) {
  return value % 10 != 0;
}
//! The value with one digit changed: position 1 hundreds (state), 2 tens (fictive), 3 units
//! (visible).
int64_t SetTreeDigit(int64_t value, int position, int digit);
//! The name given to the root row a maker inserts.
inline constexpr const char* kRootName = "Неуказанное значение";
}  // namespace Utreemaker

//! Builds a tree from classifier codes held in one field and cut into levels by a mask.
class TTreeMaker {
 public:
  //! Called before a node is expanded, with its level and code.
  using TExpandCallback = std::function<void(int level, const std::string& code)>;

  //! A maker over the node column and the tree field (a field of a TStaticSet; raises
  //! "TTreeMaker.GetStaticSet: nil" otherwise). Hooks the column (level, state, image unless it
  //! has an image handler, expand and collapse, empty text) and makes sure the set's index ends
  //! with the tree field.
  TTreeMaker(Ref<TNodeColumn> nodeColumn, const std::string& mask, TField* treeField);
  virtual ~TTreeMaker();
  TTreeMaker(const TTreeMaker&) = delete;
  TTreeMaker& operator=(const TTreeMaker&) = delete;

  //! Builds the tree values (again); `first` moves to the first row afterwards.
  virtual void MakeTree(bool first);
  //! Expands the ancestors of the current row until it is visible.
  virtual void RefreshTree();
  //! Removes the inserted parent rows and leaves the set filtered or not.
  void ResetTree(bool filtered);
  //! Collapses every expanded row, or the current row's subtree.
  void CollapseNodes(bool all);
  //! Expands every collapsed row, or the current row and its subtree.
  void ExpandNodes(bool all);
  //! One more than the deepest level among expanded visible rows; 0 when none is expanded.
  int GetExpandedLevel();
  //! Expands (action 2) or collapses (action 1) the node of the current row, as the node
  //! column's expander does.
  void NodeAction(int action);

  std::string CodeFieldName = "ID";
  std::string NameFieldName = "Name";
  TExpandCallback OnExpand;

  //! The number of levels and the tail width of each level (0 … LevelCount).
  int LevelCount() const { return levelCount_; }
  int TailWidth(int level) const;
  //! The padded code length.
  int CodeLength() const { return codeLength_; }
  //! The level of a padded code.
  int CodeLevel(const std::string& code) const;
  //! A code's prefix at a level.
  std::string Prefix(const std::string& code, int level) const;
  //! The data set the tree is built in.
  TStaticSet& DataSet() const;

 protected:
  //! Sets the level widths from a mask.
  void SetMask(const std::string& mask);
  //! The tree field's sector (raises the maker's message when missing).
  TSector& TreeSector() const;
  //! Finds the code and name columns (raising when missing) before a build.
  virtual void LocateColumns();
  //! Prepares the rows before a build (pads codes, sets the index).
  virtual void PrepareRows();
  //! The padded code of a record.
  std::string RowCode(TRecordBuffer record) const {
    std::string code;
    ReadRowCode(record, code);
    return code;
  }
  //! Writes the padded code of a record into `code` (the walks over every row reuse one text).
  virtual void ReadRowCode(TRecordBuffer record, std::string& code) const;
  //! The name of a record for a fictive parent of level `level`.
  virtual std::string RowName(TRecordBuffer record, int level) const;
  //! Fills a new row's code and name.
  virtual void FillRow(TRecordBuffer record, const std::string& code, const std::string& name);
  //! Builds the tree values over the layout (the classifier walk by default).
  virtual void BuildValues();
  //! Installs the visibility filter and switches filtering on.
  void InstallFilter(bool first);
  //! Expands or collapses the node at a layout position.
  void ChangeNode(int index, int action);

  Ref<TStaticSet> set_;
  std::string treeFieldName_;
  Ref<TNodeColumn> column_;
  std::string mask_;
  std::vector<int> tails_{0};
  int levelCount_ = 0;
  int codeLength_ = 0;
  const TSector* code_ = nullptr;
  const TSector* name_ = nullptr;

 private:
  static void FilterProc(void* data, TStaticSet& set, bool& accept);
  TFilterRecordEvent Filter() const { return {&FilterProc, const_cast<TTreeMaker*>(this)}; }
  bool ownImages_ = false;
  TSectorByName filterTree_{""};  //!< the filter's tree column
  THookHandle filter_;             //!< the visibility filter while it is the set's
};

//! Builds a tree from codes spread over one field per level (names likewise).
class TTreeMakerByManyFields : public TTreeMaker {
 public:
  //! LevelSpec: the level masks joined by ";" ("00;00;000"); NameFields and CodeFields: one
  //! field a level, joined by ";". The name column is "_Name".
  TTreeMakerByManyFields(Ref<TNodeColumn> nodeColumn, const std::string& levelSpec,
                         const std::string& nameFields, const std::string& codeFields,
                         TField* treeField);

 protected:
  void LocateColumns() override;
  void PrepareRows() override;
  void ReadRowCode(TRecordBuffer record, std::string& code) const override;
  std::string RowName(TRecordBuffer record, int level) const override;
  void FillRow(TRecordBuffer record, const std::string& code, const std::string& name) override;

 private:
  std::vector<std::string> codeFields_, nameFields_;
  std::vector<const TSector*> codes_, names_;
  std::vector<int> widths_;
};

//! Builds a tree from "ID_" and "ParentID": each row stands under the row whose "ID_" its
//! "ParentID" names; the first row is the root; a row whose parent is missing stands under the
//! root.
class TIDParentIDTreeMaker : public TTreeMaker {
 public:
  TIDParentIDTreeMaker(Ref<TNodeColumn> nodeColumn, TField* treeField);

 protected:
  void LocateColumns() override;
  void PrepareRows() override {}
  void BuildValues() override;

 private:
  const TSector* id_ = nullptr;
  const TSector* parent_ = nullptr;
};
