/*
 * Shows the rows of a static set as a collapsible tree by writing one number per row into a tree
 * field and filtering on it. The number holds the level in the thousands, the node state in the
 * hundreds, a mark of made-up parents in the tens and visibility in the units. MakeTree drops the
 * filter, locates columns, prepares the rows, adds a missing root, computes the values and
 * installs the filter. Later actions rewrite digits through ChangeNode and refilter. Two derived
 * makers replace steps: one joins codes from several fields, the other follows ID and parent
 * links.
 */
#include "layer-forms/TreeMaker.h"

#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/Relation.h"

namespace Utreemaker {
// Positions count from the left of a four-digit value: 0 is the thousands, 3 the units. The old
// digit is taken off and the new one added at its scale: 2101 with position 1 and digit 2 has
// scale 100 and old digit 1, so it becomes 2201.
int64_t SetTreeDigit(int64_t value, int position, int digit) {
  int64_t scale = 1;
  for (int i = position; i < 3; ++i) scale *= 10;
  const int old = static_cast<int>(value / scale % 10);
  return value + (digit - old) * scale;
}
}  // namespace Utreemaker

using namespace Utreemaker;

namespace {

constexpr int kHundreds = 1, kUnits = 3;

//! The index names of a set as plain field names (without "-").
bool IndexHasField(const std::string& index, const std::string& field) {
  for (std::string item : Text::DelimitedTextSplit(index, ';')) {
    item = Text::Trim(item);
    if (!item.empty() && item[0] == '-') item.erase(0, 1);
    if (Text::SameText(item, field)) return true;
  }
  return false;
}

//! Appends the field to the set's index when the index has fields and lacks it.
void EnsureIndexField(TStaticSet& set, const std::string& field) {
  const std::string& index = set.IndexFieldNames();
  if (!index.empty() && !IndexHasField(index, field)) set.SetIndexFieldNames(index + ";" + field);
}

//! The value of a column as text ("" for null).
std::string TextOf(const TSector* sector, TRecordBuffer record) {
  if (!sector || !record || sector->BufIsNull(record)) return {};
  return sector->GetBufString(record);
}

//! Writes a text into a column, as a number for a numeric column.
void StoreText(const TSector* sector, TRecordBuffer record, const std::string& text) {
  if (!sector) return;
  if (IsTextKind(sector->Kind())) {
    sector->SetBufString(record, text);
    return;
  }
  // Empty text counts as 0 and leading zeros vanish, "007" becoming 7; other text must begin with
  // a number, or stoll throws.
  sector->SetBufVariant(record,
                        Variant(static_cast<int64_t>(std::stoll(text.empty() ? "0" : text))));
}

// Zeros go in front, "7" to length 3 giving "007", where PadRight gives "700"; neither cuts a
// longer text.
std::string PadLeft(const std::string& text, size_t length) {
  return text.size() >= length ? text : std::string(length - text.size(), '0') + text;
}

std::string PadRight(const std::string& text, size_t length) {
  return text.size() >= length ? text : text + std::string(length - text.size(), '0');
}

//! Restores an update bracket and the controls of a set, also on failure.
struct TUpdateScope {
  explicit TUpdateScope(TStaticSet& set) : Set(set) {
    Set.BeginUpdate();
    Set.DisableControls();
  }
  ~TUpdateScope() {
    Set.EnableControls();
    Set.EndUpdate();
  }
  TStaticSet& Set;
};

}  // namespace

// ---- TTreeMaker ------------------------------------------------------------------------------

TTreeMaker::TTreeMaker(Ref<TNodeColumn> nodeColumn, const std::string& mask, TField* treeField)
    : column_(std::move(nodeColumn)) {
  if (!treeField || !treeField->DataSet()) throw EBaseException("TTreeMaker.GetStaticSet: nil");
  set_ = Ref<TStaticSet>(treeField->DataSet());
  treeFieldName_ = treeField->FieldName();
  filterTree_ = TSectorByName(treeFieldName_);
  SetMask(mask);
  if (column_) {
    // Reads the tree field of the set's current row; a missing field or a null counts as 0, which
    // is level 0.
    auto treeValue = [this]() -> int64_t {
      TField* field = set_->FindField(treeFieldName_);
      return field && !field->IsNull() ? field->AsLargeInt() : 0;
    };
    column_->OnGetLevel = [treeValue](TNodeColumn&, int& level) { level = TreeLevel(treeValue()); };
    column_->OnGetNodeState = [treeValue](TNodeColumn&, int& state) {
      state = TreeState(treeValue());
    };
    if (!column_->OnGetNodeImage) {
      ownImages_ = true;
      // Image 0 is the root, 3 a leaf, 1 a collapsed and 2 an expanded node; a made-up parent adds
      // 3, giving 4 or 5.
      column_->OnGetNodeImage = [treeValue](TNodeColumn&, int& image) {
        const int64_t value = treeValue();
        const int state = TreeState(value);
        if (TreeLevel(value) == 0)
          image = 0;
        else if (state == nsLeaf)
          image = 3;
        else
          image = (TreeFictive(value) ? 3 : 0) + (state == nsExpanded ? 2 : 1);
      };
    }
    column_->OnNodeAction = [this](TNodeColumn&, int action) { NodeAction(action); };
    column_->OnGetText = [](TGridColumn&, std::string& text) { text.clear(); };
  }
  EnsureIndexField(*set_, treeFieldName_);
}

TTreeMaker::~TTreeMaker() {
  // The handlers hold a pointer to this object and must not outlive it; a node image handler that
  // was there before is left in place.
  if (column_) {
    column_->OnGetLevel = nullptr;
    column_->OnGetNodeState = nullptr;
    if (ownImages_) column_->OnGetNodeImage = nullptr;
    column_->OnNodeAction = nullptr;
    column_->OnGetText = nullptr;
  }
  try {
    set_->SetFiltered(false);
    set_->SetFilter("");
    filter_.Remove();
  } catch (...) {  // a destructor must not throw; the set keeps its view
  }
}

TStaticSet& TTreeMaker::DataSet() const {
  return *set_;
}

void TTreeMaker::SetMask(const std::string& mask) {
  // Each group between dots is one level, and empty groups are skipped. Mask "00.00.000" gives
  // three levels, a code length of 7 and tails 0, 5, 3, 0: tail k is the width of the groups after
  // level k, the part of a code that is zero on that level.
  mask_ = mask;
  std::vector<int> groups;
  codeLength_ = 0;
  for (const std::string& group : Text::DelimitedTextSplit(mask, '.')) {
    if (group.empty()) continue;
    groups.push_back(static_cast<int>(group.size()));
    for (char c : group)
      if (c != '<' && c != '>') ++codeLength_;
  }
  levelCount_ = static_cast<int>(groups.size());
  tails_.assign(static_cast<size_t>(levelCount_) + 1, 0);
  for (int k = 1; k <= levelCount_; ++k)
    for (int g = k; g < levelCount_; ++g)
      tails_[static_cast<size_t>(k)] += groups[static_cast<size_t>(g)];
}

int TTreeMaker::TailWidth(int level) const {
  return level >= 0 && level <= levelCount_ ? tails_[static_cast<size_t>(level)] : 0;
}

int TTreeMaker::CodeLevel(const std::string& code) const {
  // The level follows from the zeros at the end: it is the first one whose tail fits into them.
  // With tails 5, 3, 0, "1200000" ends in five zeros and is level 1, "1203000" is level 2 and
  // "1200500" level 3. All zeros, or an empty code, is the root, level 0.
  size_t zeros = 0;
  while (zeros < code.size() && code[code.size() - 1 - zeros] == '0') ++zeros;
  if (zeros == code.size()) return 0;
  for (int k = 1; k <= levelCount_; ++k)
    if (static_cast<size_t>(TailWidth(k)) <= zeros) return k;
  return levelCount_;
}

// With the same mask "1203000" gives "1203" at level 2 and "12" at level 1; a code no longer than
// the tail gives an empty text.
std::string TTreeMaker::Prefix(const std::string& code, int level) const {
  const size_t tail = static_cast<size_t>(TailWidth(level));
  return code.size() > tail ? code.substr(0, code.size() - tail) : std::string();
}

TSector& TTreeMaker::TreeSector() const {
  TSector* sector = set_->Relation().FindSector(treeFieldName_);
  if (!sector)
    throw EBaseException("Дерево не создано : сектор с именем " + treeFieldName_ + " не найден");
  return *sector;
}

void TTreeMaker::LocateColumns() {
  TreeSector();
  code_ = set_->Relation().FindSector(CodeFieldName);
  if (!code_)
    throw EBaseException("Немогу построить дерево классификатора : не найдено поле " +
                         CodeFieldName);
  name_ = set_->Relation().FindSector(NameFieldName);
}

void TTreeMaker::PrepareRows() {
  TField* code = set_->FindField(CodeFieldName);
  if (!code || !code->Sector() || !IsTextKind(code->Sector()->Kind())) return;
  // Codes padded in place: no pending change comes of it.
  const TSector* sector = code->Sector();
  for (TRecordBuffer record : set_->Relation().Records()) {
    // A null code is padded to all zeros and so reads as the root's code.
    const std::string_view text =
        sector->BufIsNull(record) ? std::string_view() : sector->GetBufText(record);
    if (static_cast<int>(text.size()) < codeLength_)
      sector->SetBufString(record, PadLeft(std::string(text), static_cast<size_t>(codeLength_)));
  }
  // The code, then the tree field: set at once, the layout is sorted once.
  std::string index = CodeFieldName;
  if (!IndexHasField(index, treeFieldName_)) index += ";" + treeFieldName_;
  set_->SetIndexFieldNames(index);
}

void TTreeMaker::ReadRowCode(TRecordBuffer record, std::string& code) const {
  if (code_ && record && IsTextKind(code_->Kind()) && !code_->BufIsNull(record))
    code.assign(code_->GetBufText(record));
  else
    code = TextOf(code_, record);
  if (code.size() < static_cast<size_t>(codeLength_))
    code.insert(0, static_cast<size_t>(codeLength_) - code.size(), '0');
}

std::string TTreeMaker::RowName(TRecordBuffer record, int) const {
  return TextOf(name_, record);
}

void TTreeMaker::FillRow(TRecordBuffer record, const std::string& code, const std::string& name) {
  StoreText(code_, record, code);
  if (name_) name_->SetBufString(record, name);
}

void TTreeMaker::MakeTree(bool first) {
  TStaticSet& set = DataSet();
  TUpdateScope scope(set);
  // The walks see every row: the view is built again at the end.
  filter_.Remove();
  set.SetFiltered(false);
  // Columns are found before PrepareRows changes anything, so a missing one raises with the rows
  // untouched.
  LocateColumns();
  PrepareRows();
  LocateColumns();  // the index change may have rebound the columns
  if (set.Relation().RecordCount() > 0) {
    // A tree by mask needs a row with an all-zero code above all others, added here when missing;
    // without mask levels none is made.
    if (levelCount_ > 0) {
      const std::string zeros(static_cast<size_t>(codeLength_), '0');
      bool hasRoot = false;
      std::string code;
      for (TRecordBuffer record : set.Relation().Records()) {
        ReadRowCode(record, code);
        if (code == zeros) {
          hasRoot = true;
          break;
        }
      }
      if (!hasRoot) {
        TRecordBuffer root = set.AppendRecordRaw();
        FillRow(root, zeros, kRootName);
        TreeSector().SetBufInteger(root, 201);
        set.EndAppendRaw();
      }
    }
    // BuildValues reads each row against its neighbour, so the new root must be sorted in first.
    set.CheckDataOrder();
    BuildValues();
  }
  InstallFilter(first);
}

void TTreeMaker::BuildValues() {
  TStaticSet& set = DataSet();
  const TSector& tree = TreeSector();
  // A copy, since the parents appended below would change the relation's list during the walk.
  const std::vector<TRecordBuffer> records = set.Relation().Records();
  // The walk goes from the last row up and remembers the row that follows in sorted order.
  // Starting from level 0 makes the last row a leaf.
  std::string nextCode(static_cast<size_t>(codeLength_), '0'), code;
  int nextLevel = 0;
  TRecordBuffer next = nullptr;
  bool appended = false;
  // Whether two codes share their prefix at a level (Prefix's texts, compared in place).
  auto samePrefix = [this](const std::string& a, const std::string& b, int level) {
    const size_t tail = static_cast<size_t>(TailWidth(level));
    const std::string_view pa =
        a.size() > tail ? std::string_view(a).substr(0, a.size() - tail) : std::string_view();
    const std::string_view pb =
        b.size() > tail ? std::string_view(b).substr(0, b.size() - tail) : std::string_view();
    return pa == pb;
  };
  for (size_t i = records.size(); i-- > 0;) {
    TRecordBuffer record = records[i];
    ReadRowCode(record, code);
    const int level = CodeLevel(code);
    int state;
    // A row has children only if the following row is deeper and shares its prefix. "1200000"
    // before "1203500" is a node; before "1303500" it is a leaf.
    if (level >= nextLevel || (level > 0 && !samePrefix(nextCode, code, level)))
      state = nsLeaf;
    else
      state = level > 0 ? nsCollapsed : nsExpanded;
    // Only levels 0 and 1 start visible, as no node but the root starts expanded.
    tree.SetBufInteger(record, state * 100 + level * 1000 + (level < 2 ? 1 : 0));
    // The parents of the row after this one that no row holds.
    for (int up = nextLevel - 1; up >= 1; --up) {
      // Going up from the following row, the loop ends at the first level this row already covers.
      // Between "1200000" and "1203500" it makes "1203000" with the value 2110 (level 2, state
      // digit 1, made-up, hidden) and stops at level 1, where both share "12".
      if (level >= up && samePrefix(code, nextCode, up)) break;
      TRecordBuffer parent = set.AppendRecordRaw();
      FillRow(parent, PadRight(Prefix(nextCode, up), static_cast<size_t>(codeLength_)),
              RowName(next, up));
      tree.SetBufInteger(parent, up * 1000 + 10 + 100 + (up < 2 ? 1 : 0));
      appended = true;
    }
    nextCode.swap(code);
    nextLevel = level;
    next = record;
  }
  if (appended) set.EndAppendRaw();
  set.CheckDataOrder();
}

void TTreeMaker::FilterProc(void* data, TStaticSet& set, bool& accept) {
  auto* maker = static_cast<TTreeMaker*>(data);
  const TSector* tree = maker->filterTree_.Find(set.Relation());
  TRecordBuffer record = set.ActiveBuffer();
  // A row with a null tree value is not shown, and without the tree column no row is.
  accept = tree && record && !tree->BufIsNull(record) && TreeVisible(tree->GetBufInteger(record));
}

void TTreeMaker::InstallFilter(bool first) {
  TStaticSet& set = DataSet();
  if (!set.HasRecordFilter()) filter_ = Udatasethooks::ConnectFilterRecord(set, Filter());
  set.SetFiltered(true);
  set.Refilter();
  if (first) set.First();
}

void TTreeMaker::ChangeNode(int index, int action) {
  // `index` counts all rows in sorted order, hidden ones included, so the subtree is the unbroken
  // run of deeper rows after the node. Collapsing rewrites only visibility below it; inner nodes
  // keep their states, and a later expansion shows the branches that were open.
  const std::vector<TRecordBuffer>& records = set_->Relation().Records();
  const TSector& tree = TreeSector();
  if (index < 0 || index >= static_cast<int>(records.size())) return;
  TRecordBuffer node = records[static_cast<size_t>(index)];
  const int64_t value = tree.GetBufInteger(node);
  const int level = TreeLevel(value);
  const bool expand = action == naExpand;
  // Called before any digit changes, with the node still in its old state.
  if (expand && OnExpand) OnExpand(level, RowCode(node));
  tree.SetBufInteger(node, SetTreeDigit(value, kHundreds, expand ? nsExpanded : nsCollapsed));
  // Rows under a node that is not expanded keep their visibility: its subtree stays hidden.
  int closedBelow = INT_MAX;
  for (size_t i = static_cast<size_t>(index) + 1; i < records.size(); ++i) {
    // Take a level 1 node expanded over rows of levels 2, 3, 2, the first of them collapsed: that
    // row is shown and sets `closedBelow` to 2, the level 3 row is skipped, and the next level 2
    // row clears the mark and is shown.
    const int64_t child = tree.GetBufInteger(records[i]);
    const int childLevel = TreeLevel(child);
    if (childLevel <= level) break;
    if (childLevel <= closedBelow) closedBelow = INT_MAX;
    if (closedBelow != INT_MAX) continue;
    tree.SetBufInteger(records[i], SetTreeDigit(child, kUnits, expand ? 1 : 0));
    if (TreeState(child) != nsExpanded) closedBelow = childLevel;
  }
}

void TTreeMaker::NodeAction(int action) {
  TStaticSet& set = DataSet();
  TRecordBuffer current = set.CurrentRecord();
  if (!current) return;
  ChangeNode(set_->LayoutPosition(current), action);
  set.Refilter();
  set.GotoRecord(current);
}

void TTreeMaker::CollapseNodes(bool all) {
  TStaticSet& set = DataSet();
  TRecordBuffer current = set.CurrentRecord();
  const TSector& tree = TreeSector();
  const std::vector<TRecordBuffer>& records = set.Relation().Records();
  auto collapseVisible = [&](int from, int to) {  // backwards, visible expanded rows
    // Children come before their parents: collapsing a parent first would hide its inner nodes,
    // which would then fail the visibility test and stay expanded.
    for (int i = to; i >= from; --i) {
      const int64_t value = tree.GetBufInteger(records[static_cast<size_t>(i)]);
      if (TreeVisible(value) && TreeState(value) == nsExpanded) ChangeNode(i, naCollapse);
    }
  };
  {
    TUpdateScope scope(set);
    if (all) {
      collapseVisible(0, static_cast<int>(records.size()) - 1);
    } else if (current && TreeState(tree.GetBufInteger(current)) != nsLeaf) {
      const int at = set_->LayoutPosition(current);
      const int level = TreeLevel(tree.GetBufInteger(current));
      // `end` becomes the first row after the node that is not deeper. The range collapsed below
      // starts at the node itself, which therefore closes last.
      int end = at + 1;
      while (end < static_cast<int>(records.size()) &&
             TreeLevel(tree.GetBufInteger(records[static_cast<size_t>(end)])) > level)
        ++end;
      collapseVisible(at, end - 1);
    }
    set.Refilter();
  }
  if (current) set.GotoRecord(current);
}

void TTreeMaker::ExpandNodes(bool all) {
  TStaticSet& set = DataSet();
  TRecordBuffer current = set.CurrentRecord();
  const TSector& tree = TreeSector();
  const std::vector<TRecordBuffer>& records = set.Relation().Records();
  auto expandVisible = [&](int from, int to) {  // forwards: rows shown by an expansion follow
    for (int i = from; i < to; ++i) {
      const int64_t value = tree.GetBufInteger(records[static_cast<size_t>(i)]);
      if (TreeVisible(value) && TreeState(value) == nsCollapsed) ChangeNode(i, naExpand);
    }
  };
  {
    TUpdateScope scope(set);
    if (all) {
      expandVisible(0, static_cast<int>(records.size()));
    } else if (current && TreeState(tree.GetBufInteger(current)) != nsLeaf) {
      const int at = set_->LayoutPosition(current);
      const int level = TreeLevel(tree.GetBufInteger(current));
      int end = at + 1;
      while (end < static_cast<int>(records.size()) &&
             TreeLevel(tree.GetBufInteger(records[static_cast<size_t>(end)])) > level)
        ++end;
      // The node is expanded first, otherwise its children are still hidden and expandVisible
      // passes them over.
      if (TreeState(tree.GetBufInteger(current)) == nsCollapsed) ChangeNode(at, naExpand);
      expandVisible(at + 1, end);
    }
    set.Refilter();
  }
  if (current) set.GotoRecord(current);
}

int TTreeMaker::GetExpandedLevel() {
  const TSector& tree = TreeSector();
  // With no expanded row the result is 0; with the root and a level 1 node expanded it is 2, the
  // deepest level shown.
  int deepest = -1;
  for (TRecordBuffer record : set_->Relation().Records()) {
    const int64_t value = tree.GetBufInteger(record);
    if (TreeVisible(value) && TreeState(value) == nsExpanded && TreeLevel(value) > deepest)
      deepest = TreeLevel(value);
  }
  return deepest + 1;
}

void TTreeMaker::RefreshTree() {
  TStaticSet& set = DataSet();
  TRecordBuffer current = set.ActiveBuffer();
  if (!current) return;
  const TSector& tree = TreeSector();
  const std::vector<TRecordBuffer>& records = set.Relation().Records();
  {
    TUpdateScope scope(set);
    int at = set_->LayoutPosition(current);
    // Climbs from the hidden row through its ancestors: each turn expands the nearest earlier row
    // one level up, then asks whether that row is visible itself. `at` shrinks each turn, so the
    // loop ends at row 0 at the latest.
    while (at > 0 && !TreeVisible(tree.GetBufInteger(records[static_cast<size_t>(at)]))) {
      const int level = TreeLevel(tree.GetBufInteger(records[static_cast<size_t>(at)]));
      int parent = at - 1;
      while (parent > 0 &&
             TreeLevel(tree.GetBufInteger(records[static_cast<size_t>(parent)])) != level - 1)
        --parent;
      ChangeNode(parent, naExpand);
      at = parent;
    }
    set.Refilter();
  }
  set.GotoRecord(current);
}

void TTreeMaker::ResetTree(bool filtered) {
  TStaticSet& set = DataSet();
  // FilterProc goes first, or it would still keep rows under collapsed nodes out of view during
  // the clearing below.
  filter_.Remove();
  if (levelCount_ > 0 && set.Active()) {
    const std::string previous = set.Filter();
    // A filter on the tree field is lent to the set for Clear; the set's own filter text comes
    // back on success and on failure, where the error goes on to the caller.
    set.SetFilter(Text::Format("((%s : 10) ^ 10) = 1", {Variant(treeFieldName_)}));
    set.SetFiltered(true);
    try {
      set.Clear();
    } catch (...) {
      set.SetFilter(previous);
      throw;
    }
    set.SetFilter(previous);
  }
  set.SetFiltered(filtered);
}

// ---- TTreeMakerByManyFields ------------------------------------------------------------------

namespace {
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& item : Text::DelimitedTextSplit(text, ';'))
    if (std::string name = Text::Trim(item); !name.empty()) names.push_back(name);
  return names;
}

std::string ManyFieldsMask(std::string spec) {
  std::string mask;
  // The spec parts its levels with ";", the mask with ".": "00;000" becomes "00.000", and a dot
  // already in the spec is dropped so that it makes no level.
  for (char c : spec)
    if (c == ';')
      mask += '.';
    else if (c != '.')
      mask += c;
  return mask;
}
}  // namespace

TTreeMakerByManyFields::TTreeMakerByManyFields(Ref<TNodeColumn> nodeColumn,
                                               const std::string& levelSpec,
                                               const std::string& nameFields,
                                               const std::string& codeFields, TField* treeField)
    : TTreeMaker(std::move(nodeColumn), ManyFieldsMask(levelSpec), treeField),
      codeFields_(SplitNames(codeFields)),
      nameFields_(SplitNames(nameFields)) {
  NameFieldName = "_Name";
  // A level's width is the difference of two neighbouring tails. Tail 0 is kept as 0, so the first
  // width is taken from the code length instead: mask "00.000" has tails 0, 3, 0, and the widths
  // come out as 5 - 3 = 2 and 3 - 0 = 3.
  for (int k = 1; k <= levelCount_; ++k) widths_.push_back(TailWidth(k - 1) - TailWidth(k));
  if (!widths_.empty()) widths_[0] = codeLength_ - TailWidth(1);
}

void TTreeMakerByManyFields::LocateColumns() {
  TreeSector();
  auto locate = [this](const std::vector<std::string>& names, std::vector<const TSector*>& out) {
    out.clear();
    for (const std::string& name : names) {
      const TSector* sector = set_->Relation().FindSector(name);
      if (!sector)
        throw EBaseException("Не могу построить дерево классификации: не найдено поле " + name);
      out.push_back(sector);
    }
  };
  locate(codeFields_, codes_);
  locate(nameFields_, names_);
  name_ = set_->Relation().FindSector(NameFieldName);
}

void TTreeMakerByManyFields::PrepareRows() {
  std::string index;
  for (const std::string& name : codeFields_) index += (index.empty() ? "" : ";") + name;
  if (!index.empty() && !Text::SameText(set_->IndexFieldNames(), index))
    set_->SetIndexFieldNames(index);
}

void TTreeMakerByManyFields::ReadRowCode(TRecordBuffer record, std::string& code) const {
  code.clear();
  // With widths 2 and 3 the values "7" and "12" give "07012"; a null second field gives "07000",
  // which CodeLevel takes for level 1. A value must not be longer than its width, or the groups
  // after it shift.
  for (size_t k = 0; k < codes_.size(); ++k)
    code += PadLeft(TextOf(codes_[k], record),
                    k < widths_.size() ? static_cast<size_t>(widths_[k]) : 0);
  code = PadRight(code, static_cast<size_t>(codeLength_));
}

std::string TTreeMakerByManyFields::RowName(TRecordBuffer record, int level) const {
  // Levels count from 1 and the name columns from 0; the root and levels without a name field get
  // an empty name.
  if (level < 1 || level > static_cast<int>(names_.size())) return {};
  return TextOf(names_[static_cast<size_t>(level - 1)], record);
}

void TTreeMakerByManyFields::FillRow(TRecordBuffer record, const std::string& code,
                                     const std::string& name) {
  size_t at = 0;
  // The reverse of ReadRowCode: widths 2 and 3 cut "07000" into "07" and "000", stored as 7 and 0
  // in numeric columns.
  for (size_t k = 0; k < codes_.size() && k < widths_.size(); ++k) {
    const size_t width = static_cast<size_t>(widths_[k]);
    StoreText(codes_[k], record, at < code.size() ? code.substr(at, width) : std::string());
    at += width;
  }
  if (name_) name_->SetBufString(record, name);
}

// ---- TIDParentIDTreeMaker --------------------------------------------------------------------

TIDParentIDTreeMaker::TIDParentIDTreeMaker(Ref<TNodeColumn> nodeColumn, TField* treeField)
    : TTreeMaker(std::move(nodeColumn), "", treeField) {}

void TIDParentIDTreeMaker::LocateColumns() {
  TreeSector();
  id_ = set_->Relation().FindSector("ID_");
  parent_ = set_->Relation().FindSector("ParentID");
  if (!id_ || !parent_)
    throw EBaseException("Немогу построить дерево, т.к. не заданы поля ID, ParentID");
}

namespace {
//! The tree values of ID/ParentID rows in one pass over an index of the rows by their parent;
//! `key` reads an ID or ParentID as the index key.
template <class TKey>
void IdParentValues(const TSector& tree, const TSector* id, const TSector* parent,
                    const std::vector<TRecordBuffer>& records,
                    TKey (*key)(const TSector*, TRecordBuffer)) {
  std::unordered_map<TKey, std::vector<TRecordBuffer>> children;
  std::unordered_map<TKey, bool> ids;
  for (TRecordBuffer record : records) {
    if (!id->BufIsNull(record)) ids[key(id, record)] = true;
    if (!parent->BufIsNull(record)) children[key(parent, record)].push_back(record);
  }
  auto hasChildren = [&](TRecordBuffer record) {
    if (id->BufIsNull(record)) return false;
    auto it = children.find(key(id, record));
    return it != children.end() && !it->second.empty();
  };
  // The first row is the root whatever its parent field holds: level 0, state digit 2, visible.
  tree.SetBufInteger(records.front(), 201);
  // A row whose parent no row holds stands under the root.
  for (size_t i = 1; i < records.size(); ++i) {
    TRecordBuffer record = records[i];
    if (parent->BufIsNull(record) || !ids.count(key(parent, record)))
      tree.SetBufInteger(record, (hasChildren(record) ? nsCollapsed : nsLeaf) * 100 + 1000 + 1);
  }
  // A child takes its level from the value already in its parent, so the walk needs parents before
  // their children. Under a parent at level 1 it gets level 2 and starts hidden; under the root it
  // gets level 1 and is visible.
  for (TRecordBuffer record : records) {
    if (id->BufIsNull(record)) continue;
    auto it = children.find(key(id, record));
    if (it == children.end()) continue;
    const int level = TreeLevel(tree.BufIsNull(record) ? 0 : tree.GetBufInteger(record));
    for (TRecordBuffer child : it->second) {
      // A row naming itself as its parent would otherwise be put one level below itself.
      if (child == record) continue;
      const int state = hasChildren(child) ? nsCollapsed : nsLeaf;
      tree.SetBufInteger(child, state * 100 + (level + 1) * 1000 + (level == 0 ? 1 : 0));
    }
  }
}

int64_t IntegerKey(const TSector* sector, TRecordBuffer record) {
  return sector->GetBufInteger(record);
}
}  // namespace

void TIDParentIDTreeMaker::BuildValues() {
  const TSector& tree = TreeSector();
  const std::vector<TRecordBuffer>& records = set_->Relation().Records();
  // IdParentValues takes the first record as the root, so there must be one.
  if (records.empty()) return;
  // Integer IDs are their own keys (their texts are equal exactly when they are); other kinds
  // compare as texts.
  if (id_->Kind() == ckInteger && parent_->Kind() == ckInteger)
    IdParentValues<int64_t>(tree, id_, parent_, records, &IntegerKey);
  else
    IdParentValues<std::string>(tree, id_, parent_, records, &TextOf);
}
