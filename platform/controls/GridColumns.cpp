/*
 * Answers what a grid shows and stores for its columns, and keeps the columns in order. A column
 * asks its handler where one is set, and otherwise falls back on a default or on the field found
 * by name in its owner's data set. Edits go the opposite way, and a browsing data set is put into
 * edit state before the field is written. Title groups are not stored as links but follow from
 * column order and title levels, so moving a column can change its group. The free functions
 * install ready-made handlers and convert grid handles, grouping lists, colours and title filters.
 */
#include "platform/controls/GridColumns.h"

#include <sstream>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

TGridColumn::TGridColumn(TGridColumns* owner) : owner_(owner) {}

// The field is looked up anew on each call, so the answer follows a change of data set or field
// name. Callers must expect nullptr for a column without an owner, data set, field name or
// matching field.
TField* TGridColumn::Field() const {
  if (!owner_ || !owner_->DataSet() || fieldName_.empty()) return nullptr;
  return owner_->DataSet()->FindField(fieldName_);
}

int TGridColumn::ImageIndex() {
  int index = -1;
  if (OnGetImageIndex) OnGetImageIndex(*this, index);
  return index;
}

std::string TGridColumn::DisplayText() {
  std::string text;
  // The handler's text stands even when it is empty; the field is not asked then.
  if (OnGetText) {
    OnGetText(*this, text);
    return text;
  }
  if (TField* f = Field()) text = f->DisplayText();
  return text;
}

void TGridColumn::SetEditText(const std::string& text) {
  // A handler takes over the whole edit, including putting the data set into edit state, which the
  // code below does only for the default path.
  if (OnSetText) {
    OnSetText(*this, text);
    return;
  }
  TField* f = Field();
  if (!f)
    throw EBaseException("TGridColumn", "Колонка не связана с полем: " + name_, "SetEditText");
  TStaticSet* set = owner_ ? owner_->DataSet().get() : nullptr;
  // Only a browsing set is switched, so one that is already editing or inserting keeps its state.
  if (set && set->State() == dsBrowse) set->Edit();
  f->SetText(text);
}

void TGridColumn::MarkTitle(bool mark) {
  // The mark is stored first, so the handler finds the new value in the column.
  titleMark_ = mark;
  if (OnTitleMark) OnTitleMark(*this);
}

void TGridColumn::DropDown() {
  if (OnDropDown) OnDropDown(*this);
}

bool TGridColumn::Shown() const {
  if (!visible_ || HasOption(gcoHidden)) return false;
  if (!owner_) return true;
  // A collapsed group at any height hides the column, not just the nearest one.
  for (const TGridColumn* up = owner_->TitleParent(*this); up; up = owner_->TitleParent(*up))
    if (up->TitleCollapsed()) return false;
  return true;
}

TGridCellParams TGridColumn::CellParams() {
  TGridCellParams params;
  params.Background = color_;
  if (OnGetCellParams) OnGetCellParams(*this, params);
  return params;
}

std::string TGridColumn::Hint() {
  std::string hint;
  if (OnGetHint) {
    OnGetHint(*this, hint);
    return hint;
  }
  return DisplayText();
}

bool TGridColumn::Checked() {
  // The state handler takes precedence here as it does in CheckState, so the two methods agree.
  // Any state other than gcsChecked counts as not checked.
  if (OnGetCheckState) return CheckState() == gcsChecked;
  bool checked = false;
  if (OnGetChecked) OnGetChecked(*this, checked);
  return checked;
}

int TGridColumn::CheckState() {
  if (OnGetCheckState) {
    int state = gcsUnchecked;
    OnGetCheckState(*this, state);
    return state;
  }
  bool checked = false;
  if (OnGetChecked) OnGetChecked(*this, checked);
  return checked ? gcsChecked : gcsUnchecked;
}

int TNodeColumn::Level() {
  int level = 0;
  if (OnGetLevel) OnGetLevel(*this, level);
  return level;
}

int TNodeColumn::NodeState() {
  int state = nsLeaf;
  if (OnGetNodeState) OnGetNodeState(*this, state);
  return state;
}

int TNodeColumn::NodeImage() {
  int image = -1;
  if (OnGetNodeImage) OnGetNodeImage(*this, image);
  return image;
}

// The answer tells whether a handler was there to take the action, not whether the action
// succeeded.
bool TNodeColumn::NodeAction(int action) {
  if (!OnNodeAction) return false;
  OnNodeAction(*this, action);
  return true;
}

// The text comes from the text handler, then from the note field, then from the column's own
// field. A note field name the data set does not know falls through to the last.
std::string TNodeColumn::NodeText() {
  if (OnGetText) return DisplayText();
  TStaticSet* set = Collection() ? Collection()->DataSet().get() : nullptr;
  if (set && !noteFieldName_.empty())
    if (TField* note = set->FindField(noteFieldName_)) return note->DisplayText();
  return DisplayText();
}

bool TGridColumn::Toggle() {
  if (!HasEditStyle(gesCheckBox) || !OnToggle) return false;
  // The handler gets the wanted new state, not the old one. The column stores nothing itself, so a
  // later Checked() changes only if the handlers' data did.
  OnToggle(*this, !Checked());
  return true;
}

void TGridColumn::Pick(int index) {
  // The check comes before the handler because handlers may index the pick list directly, as the
  // one from ShowPickNamesOfNumbers does.
  if (index < 0 || index >= static_cast<int>(pickList_.size()))
    throw EBaseException("TGridColumn", "Индекс вне списка выбора: " + std::to_string(index),
                         "Pick");
  if (OnPick) OnPick(*this, index);
}

namespace {
//! Whether `text` matches the wildcard `mask` ("?" one character, "*" any run), by characters.
//! Greedy, going back only to the last "*": time bounded by the product of the two lengths
//! whatever the user types.
bool MatchesMask(const std::vector<std::string>& text, const std::vector<std::string>& mask) {
  // `star` is the place of the last "*" in the mask, and `resume` the text position where the part
  // after it was last tried.
  size_t t = 0, m = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == "*") {
      star = m++;
      resume = t;
    } else if (m < mask.size() && (mask[m] == "?" || mask[m] == text[t])) {
      ++t;
      ++m;
    } else if (star != std::string::npos) {
      // On a mismatch the last "*" swallows one more character and the rest of the mask is tried
      // again. For "ABAC" against "*AC", the try at the first A fails on B, the one at B fails at
      // once, and the one at the second A reaches the end.
      m = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == "*") ++m;
  // The text is used up here, so the mask matches only if nothing but "*" was left in it.
  return m == mask.size();
}
}  // namespace

// Answers -1 only for an empty list. When no line fits the answer is 0, so 0 means either that the
// first line matched or that none did.
int TGridColumn::FindPickItem(const std::string& typed) const {
  if (pickList_.empty()) return -1;
  const std::string wanted = Text::UpperCase(typed);
  // In mask mode "_" stands for any one character, and the added "*" lets the line go on after the
  // typed part: "a_c" becomes "A?C*", which fits "ABCD". Without masks the comparison below is a
  // plain prefix test, also ignoring case.
  const std::vector<std::string> mask =
      pickSearchByMask_ ? Text::Characters(Text::StringReplace(wanted, "_", "?", true) + "*")
                        : std::vector<std::string>();
  for (size_t i = 0; i < pickList_.size(); ++i) {
    const std::string line = Text::UpperCase(Text::Trim(pickList_[i].Text));
    const bool found = pickSearchByMask_ ? MatchesMask(Text::Characters(line), mask)
                                         : line.compare(0, wanted.size(), wanted) == 0;
    if (found) return static_cast<int>(i);
  }
  return 0;
}

int TGridColumn::FindPickValue(int64_t value) const {
  for (size_t i = 0; i < pickList_.size(); ++i) {
    const Variant& item = pickList_[i].Value;
    // Items with a null or empty value are passed over, since they have no number to compare. Of
    // items with equal values the first is found.
    if (!item.IsNull() && !item.IsEmpty() && item.AsInt64() == value) return static_cast<int>(i);
  }
  return -1;
}

namespace {
//! The column's field, its data set put into edit state first when it browses.
TField* EditedField(TGridColumn& column) {
  TField* field = column.Field();
  if (!field) return nullptr;
  TGridColumns* columns = column.Collection();
  TStaticSet* set = columns ? columns->DataSet().get() : nullptr;
  if (set && set->State() == dsBrowse) set->Edit();
  return field;
}

// A pick item without a value clears the field instead of storing a number.
void StoreValue(TField& field, const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    field.Clear();
  else
    field.SetAsLargeInt(value.AsInt64());
}
}  // namespace

// Turns a numeric field into a list of names: the field keeps the number, the cell shows the
// item's text. The style and option bits are added to those already set, while the text, pick and
// set-text handlers are replaced.
void ShowPickNamesOfNumbers(TGridColumn& column) {
  column.SetEditStyle(column.EditStyle() | gesPickList);
  column.SetOptions(column.Options() | gcoSortByPickText);
  // Names read as text.
  column.SetAlignment(gaLeftJustify);
  column.OnGetText = [](TGridColumn& c, std::string& text) {
    text.clear();
    TField* field = c.Field();
    if (!field || field->IsNull()) return;
    const int index = c.FindPickValue(field->AsLargeInt());
    // A number that has no item in the list is shown as the field's own text, so it stays visible.
    text = index >= 0 ? c.PickList()[static_cast<size_t>(index)].Text : field->Text();
  };
  column.OnPick = [](TGridColumn& c, int index) {
    if (TField* field = EditedField(c))
      StoreValue(*field, c.PickList()[static_cast<size_t>(index)].Value);
  };
  column.OnSetText = [](TGridColumn& c, const std::string& text) {
    TField* field = EditedField(c);
    if (!field)
      throw EBaseException("TGridColumn", "Колонка не связана с полем: " + c.Name(), "SetEditText");
    const std::string typed = Text::UpperCase(Text::Trim(text));
    for (const TGridPickItem& item : c.PickList())
      if (!typed.empty() && Text::UpperCase(Text::Trim(item.Text)) == typed) {
        StoreValue(*field, item.Value);
        return;
      }
    field->SetText(text);
  };
}

void ShowClassifierCodes(TGridColumn& column, const std::string& mask) {
  // The mask is copied into both handlers because they outlive this call.
  column.OnGetText = [mask](TGridColumn& c, std::string& text) {
    text.clear();
    TField* field = c.Field();
    if (!field || field->IsNull()) return;
    try {
      text = Clsmasks::FormatCLS(field->AsLargeInt(), mask);
    } catch (const std::exception&) {
      // A value that cannot be formatted with the mask is shown as the field's plain text, so
      // drawing a cell does not raise.
      text = field->Text();
    }
  };
  column.OnSetText = [mask](TGridColumn& c, const std::string& text) {
    TField* field = EditedField(c);
    if (!field)
      throw EBaseException("TGridColumn", "Колонка не связана с полем: " + c.Name(), "SetEditText");
    if (Text::Trim(text).empty())
      field->Clear();
    else
      field->SetAsLargeInt(Clsmasks::UnFormatCLS(Text::Trim(text), mask));
  };
}

bool TGridColumn::ItemChosen(int index) {
  bool chosen = false;
  if (OnGetItemChosen) OnGetItemChosen(*this, index, chosen);
  return chosen;
}

bool TGridColumn::ChooseItem(int index, bool chosen) {
  if (index < 0 || index >= static_cast<int>(pickList_.size()))
    throw EBaseException("TGridColumn", "Индекс вне списка выбора: " + std::to_string(index),
                         "ChooseItem");
  bool accept = true;
  // The handler may clear `accept` to refuse the change. The column keeps no chosen state of its
  // own: ItemChosen asks another handler for it.
  if (OnChooseItem) OnChooseItem(*this, index, chosen, accept);
  return accept;
}

std::string TGridColumn::Dump() const {
  std::ostringstream out;
  out << name_ << " field=" << fieldName_ << " title=\"" << titleCaption_ << "\" options=0x"
      << std::hex << options_ << " title-options=0x" << titleOptions_ << " edit-style=0x"
      << editStyle_ << std::dec << " read-only=" << (readOnly_ ? 1 : 0) << " width=" << width_
      << " footer=" << static_cast<int>(footerKind_) << " level=" << titleLevel_
      << " fixed=" << (fixed_ ? 1 : 0) << " picks=" << pickList_.size();
  return out.str();
}

TGridColumn& TGridColumns::Add() {
  items_.push_back(MakeRef<TGridColumn>(this));
  return *items_.back();
}

TNodeColumn& TGridColumns::AddNode() {
  // The column is held by its own type first, because the list's element type would not give back
  // a TNodeColumn reference.
  Ref<TNodeColumn> column = MakeRef<TNodeColumn>(this);
  items_.push_back(column);
  return *column;
}

void TGridColumns::Remove(const TGridColumn* column) {
  const int at = IndexOf(column);
  if (at >= 0) items_.erase(items_.begin() + at);
}

TGridColumn& TGridColumns::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EBaseException("TGridColumns", "Нет колонки с индексом " + std::to_string(index),
                         "Items");
  return *items_[static_cast<size_t>(index)];
}

TGridColumn* TGridColumns::FindByFieldName(const std::string& fieldName) const {
  for (const auto& c : items_)
    if (Text::SameText(c->FieldName(), fieldName)) return c.get();
  return nullptr;
}

TGridColumn* TGridColumns::FindByName(const std::string& name) const {
  for (const auto& c : items_)
    if (Text::SameText(c->Name(), name)) return c.get();
  return nullptr;
}

int TGridColumns::IndexOf(const TGridColumn* column) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == column) return static_cast<int>(i);
  return -1;
}

// The parent is the nearest earlier column with a strictly lower title level. With levels 0, 1, 1,
// 2 the fourth column's parent is the third, and the third's is the first. The level falls at each
// step up, so walks over the parents end. A column not in the list has no parent.
TGridColumn* TGridColumns::TitleParent(const TGridColumn& column) const {
  int at = IndexOf(&column);
  for (int i = at - 1; i >= 0; --i)
    if (items_[static_cast<size_t>(i)]->TitleLevel() < column.TitleLevel())
      return items_[static_cast<size_t>(i)].get();
  return nullptr;
}

std::vector<const TGridColumn*> TGridColumns::TitleOwners(const TGridColumn& column) const {
  // The list runs from the outermost group down to the column itself, which stays in it even
  // without a caption.
  std::vector<const TGridColumn*> owners{&column};
  // A group without a caption adds no line over its columns.
  for (const TGridColumn* up = TitleParent(column); up; up = TitleParent(*up))
    if (!up->TitleCaption().empty()) owners.insert(owners.begin(), up);
  return owners;
}

std::vector<std::string> TGridColumns::TitlePath(const TGridColumn& column) const {
  std::vector<std::string> path;
  for (const TGridColumn* owner : TitleOwners(column)) path.push_back(owner->TitleCaption());
  return path;
}

void TGridColumns::Move(int from, int to) {
  // The two calls serve only for their range check: a bad index raises before the list is touched.
  Items(from);
  Items(to);
  Ref<TGridColumn> moved = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  // `to` is the index in the finished list. Moving 0 to 2 in A, B, C, D leaves B, C, D after the
  // erase and gives B, C, A, D.
  items_.insert(items_.begin() + to, moved);
}

void TGridColumns::ExpandTitles() {
  for (const auto& c : items_) c->SetTitleCollapsed(false);
}

// Tries the base name, then base1, base2 and so on. Names are compared as FindByName does it, so
// one that differs only in case counts as taken.
std::string TGridColumns::UniqueName(const std::string& base) const {
  if (!FindByName(base)) return base;
  for (int n = 1;; ++n) {
    std::string candidate = base + std::to_string(n);
    if (!FindByName(candidate)) return candidate;
  }
}

std::string TGridColumns::Dump() const {
  std::string out;
  for (const auto& c : items_) out += c->Dump() + "\n";
  return out;
}

Ref<ICoolGrid> CoolGridOf(const Variant& value) {
  Ref<IInterface> object;
  if (value.IsInterface())
    object = value.AsInterface();
  else if (value.IsOrdinal() && value.AsInt64() != 0)
    object = ObjectHandles::Resolve(value.AsInt64());
  // Nil covers a zero handle and also a value that is neither an interface nor a number, such as a
  // string. Only an object that was found but is not a grid raises.
  if (!object) return nullptr;
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(object);
  if (!grid) throw EInvalidCast();
  return grid;
}

std::string GroupedColumnsText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

std::vector<std::string> GroupedColumnsList(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& item : Text::DelimitedTextSplit(text, ','))
    if (std::string name = Text::Trim(item); !name.empty()) names.push_back(name);
  return names;
}

TColor ColorByName(const std::string& text) {
  // Plain colours keep red in the low byte and blue in the third: clRed is 0x0000FF and clBlue is
  // 0xFF0000.
  static const std::pair<const char*, TColor> names[] = {
      {"clBlack", 0x000000},
      {"clMaroon", 0x000080},
      {"clGreen", 0x008000},
      {"clOlive", 0x008080},
      {"clNavy", 0x800000},
      {"clPurple", 0x800080},
      {"clTeal", 0x808000},
      {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0},
      {"clRed", 0x0000FF},
      {"clLime", 0x00FF00},
      {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},
      {"clFuchsia", 0xFF00FF},
      {"clAqua", 0xFFFF00},
      {"clWhite", 0xFFFFFF},
      {"clNone", clNone},
      {"clBtnFace", clBtnFace},
      {"clWindowText", static_cast<TColor>(0x80000008)},
      {"clHighlight", static_cast<TColor>(0x8000000D)},
      {"clHighlightText", static_cast<TColor>(0x8000000E)}};
  const std::string name = Text::Trim(text);
  for (const auto& [known, color] : names)
    if (Text::SameText(name, known)) return color;
  // A number: decimal, or hexadecimal after "$" or "0x"; a sign may follow the prefix.
  size_t at = 0;
  int base = 10;
  // The length tests leave a bare "$" or "0x" in base 10, where the "$" or the "x" is then refused
  // as a digit.
  if (name.size() > 1 && name[0] == '$') {
    at = 1;
    base = 16;
  } else if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    at = 2;
    base = 16;
  }
  const bool negative = at < name.size() && name[at] == '-';
  at += negative;
  const EBaseException wrong("Неверное значение цвета: " + text);
  if (at >= name.size()) throw wrong;
  // Digits beyond 32 bits give no colour (not one wrapped round).
  uint64_t value = 0;
  for (; at < name.size(); ++at) {
    const char c = name[at];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) throw wrong;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit arithmetic cannot overflow however long the text is.
    if (value > 0xFFFFFFFFull) throw wrong;
  }
  // Decimal numbers are signed 32-bit; hexadecimal ones are any 32-bit pattern.
  const uint64_t most = negative ? 0x80000000ull : (base == 10 ? 0x7FFFFFFFull : 0xFFFFFFFFull);
  // "$FFFFFFFF" passes but decimal "4294967295" does not. After a minus sign the limit is
  // 0x80000000 in either base, the size of the lowest signed 32-bit number.
  if (value > most) throw wrong;
  const int64_t signedValue = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  // The cast through uint32_t gives a negative number its two's complement pattern: "-1" becomes
  // 0xFFFFFFFF.
  return static_cast<TColor>(static_cast<uint32_t>(signedValue));
}

std::string ColumnFiltersText(const TGridColumns& columns) {
  std::string text;
  for (int i = 0; i < columns.Count(); ++i) {
    const TGridColumn& column = columns.Items(i);
    const std::string filter = Text::Trim(column.TitleFilter());
    if (filter.empty() || column.FieldName().empty()) continue;
    std::string condition = column.FieldName();
    // A filter that starts with a comparison sign is taken as written after the field name: ">5"
    // on QTY gives "QTY >5". Any other text becomes an equality with a quoted value.
    if (std::string("=<>!").find(filter[0]) != std::string::npos) {
      condition += " " + filter;
    } else {
      std::string quoted;
      // Quotes inside the value are doubled so that they do not end the literal: it's on NAME
      // gives NAME = 'it''s'.
      for (char c : filter) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      condition += " = '" + quoted + "'";
    }
    text += (text.empty() ? "" : " and ") + condition;
  }
  return text;
}
