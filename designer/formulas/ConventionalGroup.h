// Conditional-group formulas as a tree, without widgets: a chain of parts joined by " + ", each a
// constant or an IF-THEN-ELSE choice whose branches hold values and further choices. The
// manager reads a formula into the tree, writes the tree back as text, edits it as the editor
// "Редактор формул условной группировки" does, and lays it out on a grid of character cells
// (7 pixels wide, 13 high) as plain numbers the form places its words and boxes at.
//
// Text written: the whole formula between double quotes; parts joined by " + "; a value part is
// "(" + the value in single quotes + ")" (a quote added at either end that lacks one); a condition
// part is "(" + "(" + condition + ")?(" + then + "):(" + else + ")" + ")"; a branch is its
// children one after another, values as they stand and conditions as condition text; no parts
// give "". A top-level value box still empty when the text is written is dropped, not written
// as ('').
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Uconventionalgroup {

//! Parentheses and quoting of the formula text.
struct TStringHelper {
  //! The position of the ")" that matches the "(" at `open`, counting every parenthesis (quotes
  //! are not considered); npos when `open` holds no "(" or the text ends first.
  static size_t MatchingParen(const std::string& text, size_t open);
  //! Whether a condition starts at `at`: a group there, "?" right after it, a group, ":" and a
  //! third group that closes; what follows the third group is not examined. `end` gets the
  //! position of the third group's ")".
  static bool IsCondition(const std::string& text, size_t at, size_t* end = nullptr);
  //! Whether the parentheses balance: the count never falls below zero and ends at zero.
  static bool Balanced(const std::string& text);
  //! Every blank next to "(" or ")" removed (runs of blanks included).
  static std::string CloseUpParens(const std::string& text);
  //! The value in single quotes: one added at the start and at the end where it lacks one.
  static std::string SingleQuoted(const std::string& value);
};

enum class TNodeKind { Condition = 0, Value = 1 };
//! The three child lists of a condition.
enum class TBranch { Condition = 0, Then = 1, Else = 2 };

//! A point on the form, in pixels.
struct TCell {
  int Left = 0;
  int Top = 0;
  bool operator==(const TCell&) const = default;
};

//! One node: a value or an IF-THEN-ELSE. A node owns its children; it knows its parent (which
//! owns it and so outlives it) and is found by its number, which is never given twice.
class TIFStruct {
 public:
  TIFStruct(TNodeKind kind, int id, TIFStruct* parent) : kind_(kind), id_(id), parent_(parent) {}
  TNodeKind Kind() const { return kind_; }
  int ID() const { return id_; }
  TIFStruct* Parent() const { return parent_; }
  //! The text of a value.
  std::string Text;
  //! A value box being typed in is one cell wider.
  bool Editing = false;
  //! The child lists of a condition, in order.
  std::vector<std::unique_ptr<TIFStruct>> Children[3];
  std::vector<std::unique_ptr<TIFStruct>>& Branch(TBranch b) { return Children[int(b)]; }
  const std::vector<std::unique_ptr<TIFStruct>>& Branch(TBranch b) const {
    return Children[int(b)];
  }

  // The layout: a value's box (its width in pixels), or a condition's words.
  TCell Box;
  int BoxWidth = 0;
  TCell If, Open, Close, Then, Else;
  //! The top of the node's last line.
  int LastLine = 0;

  //! The condition text of a condition, "(" + … + ")?(" + … + "):(" + … + ")".
  std::string ConditionText() const;
  //! Whether some value in the subtree is empty.
  bool HasEmptyValue() const;

 private:
  TNodeKind kind_;
  int id_;
  TIFStruct* parent_;
};

//! The chain of top-level parts of one formula.
class TIFStructManager {
 public:
  //! Cell size and margins of the layout.
  static constexpr int kCellWidth = 7;
  static constexpr int kCellHeight = 13;
  explicit TIFStructManager(int leftMargin = 2, int topMargin = 0)
      : leftMargin_(leftMargin), topMargin_(topMargin) {}

  //! Reads a formula: blanks next to parentheses closed up, the text from the first "(" to the
  //! last ")", then a chain of groups joined by "+" (each a condition or a value), else one
  //! condition. On success the parts are replaced and laid out; a text that is neither leaves
  //! them as they were and answers false. Never raises.
  bool Read(const std::string& formula);
  //! The formula text of the parts.
  std::string Write() const;

  const std::vector<std::unique_ptr<TIFStruct>>& Parts() const { return parts_; }
  //! The node of a number; nil when it is gone.
  TIFStruct* Find(int id) const;

  //! Frees all parts.
  void Clear();
  //! Appends an empty top-level condition, or a value with `text`; answers its number.
  int AddPart(TNodeKind kind, const std::string& text = {});
  //! Appends an empty condition or a value with `text` to a branch of condition `parent`;
  //! answers its number, or 0 when `parent` is no condition.
  int AddChild(int parent, TBranch branch, TNodeKind kind, const std::string& text = {});
  //! Whether a node may be deleted: a value always, a condition when no value below it is empty.
  bool CanDelete(int id) const;
  //! Deletes a node that may be deleted, with its subtree; answers whether it did.
  bool Delete(int id);
  //! Swaps a node with its previous (`step` -1) or next (+1) sibling in its list; answers false
  //! at the end of the list.
  bool Move(int id, int step);
  //! Removes a value that is empty or only blanks; answers whether it did.
  bool RemoveBlank(int id);

  //! Places every node: parts stacked from the top margin at the left margin, each 13 below the
  //! previous one's last line. A condition at (x, y): "IF" at (x, y), "(" at x + 14, the condition
  //! branch from x + 21 with ")" after it; "THEN" at x + 7 on the line after the condition
  //! branch's last line, its branch from x + 42; "ELSE" likewise after the then branch. A branch's
  //! children go side by side; a value is 7 pixels per character (one more cell while typed in).
  void Layout();
  //! The height of a part: 13 for a value, down to its last line plus 13 for a condition.
  static int Height(const TIFStruct& part);

 private:
  int leftMargin_, topMargin_;
  int lastID_ = 0;
  std::vector<std::unique_ptr<TIFStruct>> parts_;
  std::unique_ptr<TIFStruct> Make(TNodeKind kind, TIFStruct* parent);
  //! The list that holds a node.
  std::vector<std::unique_ptr<TIFStruct>>* ListOf(const TIFStruct& node);
  //! Fills a condition from its text; a text too short or unbalanced leaves it empty.
  void FillCondition(TIFStruct& node, const std::string& text);
  void ReadBranch(TIFStruct& node, TBranch branch, const std::string& inside);
};

//! The tree as lines of text, two blanks deeper per level: a value as it stands, a condition as
//! "IF (…)", "THEN …", "ELSE …" with a branch of values on its word's line, and a branch holding a
//! condition below its word.
std::string DescribeTree(const TIFStructManager& manager);

}  // namespace Uconventionalgroup
