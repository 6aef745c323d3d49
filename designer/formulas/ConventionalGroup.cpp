/*
 * Turns the text of a conditional grouping formula into a tree of condition and value nodes, lets
 * the tree be edited by node id, and writes it back as text. Reading first removes the spaces
 * around parentheses, then splits the text into top-level groups and descends into nested
 * conditions through FillCondition and ReadBranch, which call each other. The manager owns the
 * top-level nodes in parts_, and each condition owns the children of its three branches. Reading
 * and the edits that succeed finish with Layout, which gives the nodes their positions in
 * character cells; only Clear leaves it out. DescribeTree renders the same tree as indented text.
 */
#include "designer/formulas/ConventionalGroup.h"

#include <algorithm>
#include <functional>

#include "platform/core/Text.h"

namespace Uconventionalgroup {

// ---- TStringHelper -----------------------------------------------------------------------------

size_t TStringHelper::MatchingParen(const std::string& text, size_t open) {
  // A position past the end, npos included, answers npos, so callers may pass the result of a
  // failed find or an index just behind the text. For "(a(b)c)" and 0 the answer is 6.
  if (open >= text.size() || text[open] != '(') return std::string::npos;
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// Recognises "(..)?(..):(..)" beginning at `at`; text behind the third group is not looked at. The
// signs must touch the parentheses, hence CloseUpParens has to come first. For "(A)?('x'):('y')"
// at 0, `end` becomes 14, the index of the last parenthesis; on failure it is left untouched.
bool TStringHelper::IsCondition(const std::string& text, size_t at, size_t* end) {
  const size_t condition = MatchingParen(text, at);
  if (condition == std::string::npos || condition + 1 >= text.size() || text[condition + 1] != '?')
    return false;
  const size_t then = MatchingParen(text, condition + 2);
  if (then == std::string::npos || then + 1 >= text.size() || text[then + 1] != ':') return false;
  const size_t otherwise = MatchingParen(text, then + 2);
  if (otherwise == std::string::npos) return false;
  if (end) *end = otherwise;
  return true;
}

// The early exit rejects ")(", whose count would be back at zero by the end.
bool TStringHelper::Balanced(const std::string& text) {
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// Drops a run of spaces that touches a parenthesis and keeps any other run whole: "( A ) + ( B C
// )" becomes "(A)+(B C)". This is what lets Read split the " + " that Write puts between groups.
std::string TStringHelper::CloseUpParens(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != ' ') {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] == ' ') ++end;
    const bool afterParen = !out.empty() && (out.back() == '(' || out.back() == ')');
    const bool beforeParen = end < text.size() && (text[end] == '(' || text[end] == ')');
    if (!afterParen && !beforeParen) out.append(text, i, end - i);
    i = end;
  }
  return out;
}

// Adds only the quote that is lacking: x becomes 'x', while 'x'+'y' stays as it is. The length
// test keeps a lone quote from counting as both the opening and the closing one.
std::string TStringHelper::SingleQuoted(const std::string& value) {
  std::string out = value;
  if (out.empty() || out.front() != '\'') out.insert(out.begin(), '\'');
  if (out.size() < 2 || out.back() != '\'') out += '\'';
  return out;
}

// ---- TIFStruct ---------------------------------------------------------------------------------

namespace {

// Children are joined without a separator, so an operator between them must be part of a value's
// text. A nested condition goes in without parentheses of its own, the form in which ReadBranch
// looks for it.
std::string BranchText(const TIFStruct& node, TBranch branch) {
  std::string out;
  for (const auto& child : node.Branch(branch))
    out += child->Kind() == TNodeKind::Value ? child->Text : child->ConditionText();
  return out;
}

}  // namespace

// The outer parentheses are left to Write, which needs them only around a top-level part.
std::string TIFStruct::ConditionText() const {
  return "(" + BranchText(*this, TBranch::Condition) + ")?(" + BranchText(*this, TBranch::Then) +
         "):(" + BranchText(*this, TBranch::Else) + ")";
}

// Only a text of length zero counts, not one of spaces. A condition without children holds no
// empty value.
bool TIFStruct::HasEmptyValue() const {
  if (kind_ == TNodeKind::Value) return Text.empty();
  for (const auto& list : Children)
    for (const auto& child : list)
      if (child->HasEmptyValue()) return true;
  return false;
}

// ---- TIFStructManager: reading and writing -----------------------------------------------------

std::unique_ptr<TIFStruct> TIFStructManager::Make(TNodeKind kind, TIFStruct* parent) {
  // Neither Clear nor Read sets the counter back, so an id kept from a removed node does not come
  // to mean a newer one.
  return std::make_unique<TIFStruct>(kind, ++lastID_, parent);
}

// Splits a branch into nested conditions and the text between them: "'x'+(A)?(1):(2)" gives the
// value "'x'+" and then a condition. A parenthesis that does not start a condition stays ordinary
// text.
void TIFStructManager::ReadBranch(TIFStruct& node, TBranch branch, const std::string& inside) {
  auto& list = node.Branch(branch);
  std::string pending;
  const auto flush = [&] {
    // No value is made of nothing, so an empty branch gets no children and two adjoining
    // conditions get no blank between them.
    if (pending.empty()) return;
    auto value = Make(TNodeKind::Value, &node);
    value->Text = pending;
    list.push_back(std::move(value));
    pending.clear();
  };
  for (size_t i = 0; i < inside.size();) {
    size_t end = 0;
    if (inside[i] == '(' && TStringHelper::IsCondition(inside, i, &end)) {
      flush();
      auto condition = Make(TNodeKind::Condition, &node);
      FillCondition(*condition, inside.substr(i, end - i + 1));
      list.push_back(std::move(condition));
      i = end + 1;
      continue;
    }
    pending += inside[i++];
  }
  flush();
}

void TIFStructManager::FillCondition(TIFStruct& node, const std::string& text) {
  // Eight characters is the shortest condition, "()?():()".
  if (text.size() < 8 || !TStringHelper::Balanced(text)) return;
  const size_t open = text.find('(');
  const size_t condition = TStringHelper::MatchingParen(text, open);
  if (condition == std::string::npos) return;
  const size_t thenOpen = text.find('(', condition + 1);
  // A failed find needs no test of its own: MatchingParen answers npos for it. The signs between
  // the groups are not checked again, since Read and ReadBranch have already applied IsCondition.
  const size_t then = TStringHelper::MatchingParen(text, thenOpen);
  if (then == std::string::npos) return;
  const size_t elseOpen = text.find('(', then + 1);
  const size_t otherwise = TStringHelper::MatchingParen(text, elseOpen);
  if (otherwise == std::string::npos) return;
  // Branches are filled only once all three groups are found, so a text that fails leaves the node
  // without children instead of half filled.
  ReadBranch(node, TBranch::Condition, text.substr(open + 1, condition - open - 1));
  ReadBranch(node, TBranch::Then, text.substr(thenOpen + 1, then - thenOpen - 1));
  ReadBranch(node, TBranch::Else, text.substr(elseOpen + 1, otherwise - elseOpen - 1));
}

bool TIFStructManager::Read(const std::string& formula) {
  const std::string closed = TStringHelper::CloseUpParens(formula);
  const size_t first = closed.find('(');
  const size_t last = closed.rfind(')');
  if (first == std::string::npos || last == std::string::npos || last < first) return false;
  // Whatever stands outside the outermost parentheses falls away here, including the double quotes
  // that Write puts around the formula.
  const std::string text = closed.substr(first, last - first + 1);
  // A chain: groups joined by "+".
  std::vector<std::pair<size_t, size_t>> groups;
  bool chain = true;
  // Each group must be followed by the end of the text or directly by "+(". "('a')+((A)?(1):(2))"
  // gives the pairs 0-4 and 6-18; "(A)?(1):(2)" stops at the "?" and is tried below as a bare
  // condition.
  for (size_t at = 0;;) {
    const size_t end = TStringHelper::MatchingParen(text, at);
    if (end == std::string::npos) {
      chain = false;
      break;
    }
    groups.emplace_back(at, end);
    if (end + 1 == text.size()) break;
    if (text[end + 1] != '+' || end + 2 >= text.size() || text[end + 2] != '(') {
      chain = false;
      break;
    }
    at = end + 2;
  }
  std::vector<std::unique_ptr<TIFStruct>> read;
  if (chain) {
    for (const auto& [open, close] : groups) {
      const std::string inside = text.substr(open + 1, close - open - 1);
      if (TStringHelper::IsCondition(inside, 0)) {
        auto condition = Make(TNodeKind::Condition, nullptr);
        FillCondition(*condition, inside);
        read.push_back(std::move(condition));
      } else {
        auto value = Make(TNodeKind::Value, nullptr);
        // Quotes in the text are kept; Write adds only those lacking.
        value->Text = inside;
        read.push_back(std::move(value));
      }
    }
  } else if (TStringHelper::IsCondition(text, 0)) {
    // A condition without enclosing parentheses is accepted too, but Write gives it back with
    // them: (A)?(1):(2) becomes "((A)?(1):(2))".
    auto condition = Make(TNodeKind::Condition, nullptr);
    FillCondition(*condition, text);
    read.push_back(std::move(condition));
  } else {
    return false;
  }
  // Replaced only on success, so a formula that cannot be read leaves the previous tree in place.
  // Pointers obtained from Find before this point are no longer valid.
  parts_ = std::move(read);
  Layout();
  return true;
}

std::string TIFStructManager::Write() const {
  std::string out;
  for (const auto& part : parts_) {
    std::string text;
    if (part->Kind() == TNodeKind::Condition) {
      text = "(" + part->ConditionText() + ")";
    } else {
      // An empty top-level value box is dropped.
      if (part->Text.empty()) continue;
      // Quotes are added to top-level values only; a value inside a branch is written exactly as
      // typed.
      text = "(" + TStringHelper::SingleQuoted(part->Text) + ")";
    }
    if (!out.empty()) out += " + ";
    out += text;
  }
  return "\"" + out + "\"";
}

// ---- TIFStructManager: editing -----------------------------------------------------------------

TIFStruct* TIFStructManager::Find(int id) const {
  // A std::function, because the lambda has to call itself. The search goes depth first; the
  // pointer it finds stays owned by the tree and lasts until that node is removed.
  std::function<TIFStruct*(const std::vector<std::unique_ptr<TIFStruct>>&)> search =
      [&](const std::vector<std::unique_ptr<TIFStruct>>& list) -> TIFStruct* {
    for (const auto& node : list) {
      if (node->ID() == id) return node.get();
      for (const auto& children : node->Children)
        if (TIFStruct* found = search(children)) return found;
    }
    return nullptr;
  };
  return search(parts_);
}

void TIFStructManager::Clear() {
  parts_.clear();
}

int TIFStructManager::AddPart(TNodeKind kind, const std::string& text) {
  auto node = Make(kind, nullptr);
  if (kind == TNodeKind::Value) node->Text = text;
  // The id is taken before the move, which leaves `node` null.
  const int id = node->ID();
  parts_.push_back(std::move(node));
  Layout();
  return id;
}

int TIFStructManager::AddChild(int parent, TBranch branch, TNodeKind kind,
                               const std::string& text) {
  TIFStruct* owner = Find(parent);
  // Only conditions have branches to add to; 0 reports an unknown parent or one that is a value.
  if (!owner || owner->Kind() != TNodeKind::Condition) return 0;
  auto node = Make(kind, owner);
  if (kind == TNodeKind::Value) node->Text = text;
  const int id = node->ID();
  owner->Branch(branch).push_back(std::move(node));
  Layout();
  return id;
}

// Finds the vector that owns the node, since erasing and swapping work on the owner. A node
// without a parent is a top-level part. Delete and Move use the result unchecked, as their node
// comes from Find and so sits in one of these lists.
std::vector<std::unique_ptr<TIFStruct>>* TIFStructManager::ListOf(const TIFStruct& node) {
  if (!node.Parent()) return &parts_;
  for (auto& list : node.Parent()->Children)
    for (const auto& child : list)
      if (child.get() == &node) return &list;
  return nullptr;
}

// A value may go at any time; a condition may not while an empty value remains anywhere below it.
bool TIFStructManager::CanDelete(int id) const {
  const TIFStruct* node = Find(id);
  return node && (node->Kind() == TNodeKind::Value || !node->HasEmptyValue());
}

bool TIFStructManager::Delete(int id) {
  if (!CanDelete(id)) return false;
  TIFStruct* node = Find(id);
  auto* list = ListOf(*node);
  // Erasing the owner destroys the node with its whole subtree, so `node` must not be used after
  // this.
  list->erase(std::find_if(list->begin(), list->end(),
                           [&](const auto& held) { return held.get() == node; }));
  Layout();
  return true;
}

bool TIFStructManager::Move(int id, int step) {
  TIFStruct* node = Find(id);
  if (!node) return false;
  auto* list = ListOf(*node);
  const auto at = std::find_if(list->begin(), list->end(),
                               [&](const auto& held) { return held.get() == node; }) -
                  list->begin();
  const auto other = at + step;
  // A node stays within its own list: step -1 on the first one gives -1 and is refused.
  if (other < 0 || other >= static_cast<long>(list->size())) return false;
  // The two nodes trade places and those between them do not shift. Only the owning pointers are
  // swapped, so ids and node addresses stay valid.
  std::swap((*list)[at], (*list)[other]);
  Layout();
  return true;
}

// Spaces alone count as blank here, unlike in HasEmptyValue. False means that nothing was removed.
bool TIFStructManager::RemoveBlank(int id) {
  TIFStruct* node = Find(id);
  if (!node || node->Kind() != TNodeKind::Value || !Text::Trim(node->Text).empty()) return false;
  return Delete(id);
}

// ---- TIFStructManager: layout ------------------------------------------------------------------

namespace {

constexpr int W = TIFStructManager::kCellWidth;
constexpr int H = TIFStructManager::kCellHeight;

// Declared ahead because PlaceBranch and PlaceCondition call each other.
void PlaceCondition(TIFStruct& node, int x, int y);

//! Places a branch's children side by side from (x, y); answers the x after the last one and
//! sets `lastLine` to the top of the branch's last line.
int PlaceBranch(TIFStruct& node, TBranch branch, int x, int y, int& lastLine) {
  // An empty branch still takes up one line.
  lastLine = y;
  for (const auto& child : node.Branch(branch)) {
    if (child->Kind() == TNodeKind::Value) {
      child->Box = {x, y};
      // One more cell is kept while the value is being edited: "ab" is 2 cells wide, and 3 during
      // editing.
      child->BoxWidth = W * static_cast<int>(Text::Length(child->Text) + (child->Editing ? 1 : 0));
      child->LastLine = y;
      x += child->BoxWidth;
    } else {
      PlaceCondition(*child, x, y);
      x = child->Close.Left + W;
    }
    lastLine = std::max(lastLine, child->LastLine);
  }
  return x;
}

// For (A)?('x'):('y') at (0, 0): If at 0, Open at 2W, A at 3W, Close at 4W; Then at (W, H) and
// Else at (W, 2H), both with their contents from 6W; LastLine is 2H.
void PlaceCondition(TIFStruct& node, int x, int y) {
  node.If = {x, y};
  node.Open = {x + 2 * W, y};
  int last = y;
  // Besides giving the position of Close, this call sets `last`, from which Then is placed on the
  // next line. The branches must be placed in this order, as a nested condition pushes down all
  // that follows it.
  node.Close = {PlaceBranch(node, TBranch::Condition, x + 3 * W, y, last), y};
  node.Then = {x + W, last + H};
  PlaceBranch(node, TBranch::Then, x + 6 * W, node.Then.Top, last);
  node.Else = {x + W, last + H};
  PlaceBranch(node, TBranch::Else, x + 6 * W, node.Else.Top, last);
  node.LastLine = last;
}

}  // namespace

int TIFStructManager::Height(const TIFStruct& part) {
  // LastLine is the top of the last line, so one more H covers that line itself: 2H - 0 + H makes
  // three lines for a flat condition.
  return part.Kind() == TNodeKind::Value ? H : part.LastLine - part.If.Top + H;
}

// Has to run again after any change of structure, text or Editing, since the stored boxes depend
// on all three.
void TIFStructManager::Layout() {
  int y = topMargin_;
  for (const auto& part : parts_) {
    if (part->Kind() == TNodeKind::Value) {
      part->Box = {leftMargin_, y};
      part->BoxWidth = W * static_cast<int>(Text::Length(part->Text) + (part->Editing ? 1 : 0));
      part->LastLine = y;
    } else {
      PlaceCondition(*part, leftMargin_, y);
    }
    // The extra H leaves one empty line between parts: after a value at y the next part starts at
    // y + 2H.
    y += Height(*part) + H;
  }
}

// ---- The tree as text --------------------------------------------------------------------------

namespace {

void DescribeList(const std::vector<std::unique_ptr<TIFStruct>>& list, const std::string& indent,
                  std::string& out);

void DescribeCondition(const TIFStruct& node, const std::string& indent, std::string& out) {
  // The words stand in the order of the Children lists, which `b` indexes.
  static const char* const kWords[] = {"IF", "THEN", "ELSE"};
  for (int b = 0; b < 3; ++b) {
    const auto& list = node.Children[b];
    // Also true for an empty list, so an empty branch prints as "IF ()" or as a bare "THEN" or
    // "ELSE".
    const bool flat = std::all_of(list.begin(), list.end(), [](const auto& child) {
      return child->Kind() == TNodeKind::Value;
    });
    out += indent + kWords[b];
    if (flat) {
      std::string text;
      // A branch of values only fits on the line of its word, as in "IF (A)" or "THEN 'x'"; one
      // nested condition is enough to put each child on lines of its own, two spaces deeper.
      for (const auto& child : list) text += child->Text;
      out += b == 0 ? " (" + text + ")" : text.empty() ? std::string() : " " + text;
      out += "\n";
    } else {
      out += "\n";
      DescribeList(list, indent + "  ", out);
    }
  }
}

void DescribeList(const std::vector<std::unique_ptr<TIFStruct>>& list, const std::string& indent,
                  std::string& out) {
  for (const auto& node : list) {
    if (node->Kind() == TNodeKind::Value)
      out += indent + node->Text + "\n";
    else
      DescribeCondition(*node, indent, out);
  }
}

}  // namespace

std::string DescribeTree(const TIFStructManager& manager) {
  std::string out;
  DescribeList(manager.Parts(), std::string(), out);
  return out;
}

}  // namespace Uconventionalgroup
