/*
 * Groups grid columns under composed columns and computes the text each group shows. Add links the
 * descriptions into trees by the names they list; BuildColumns then walks the roots, creates
 * missing fields and template columns, and places each group column directly before its sources.
 * ApplyLevels sets the same title levels on another set of columns, and CalcFields fills the
 * calculated fields record by record through GetValueText. The list owns the descriptions in
 * items_, while roots_ and children_ hold plain pointers into it. All descriptions should be added
 * before building, because positions and levels are taken from the trees as they stand then.
 */
#include "interface-forms/hierarchical/ExpandedColumns.h"

#include <algorithm>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/FormatFields.h"

namespace {

// Bytes from 0x80 up count as name characters, so a UTF-8 name with Cyrillic letters is not cut in
// the middle. A space, a comma or a point ends a name.
bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == '_';
}

// Removes the separator left behind when the last placeholder is empty: "A, B, " becomes "A, B".
// One comma at most is dropped, so "A, ," becomes "A,".
std::string Finish(std::string text) {
  text = Text::Trim(text);
  if (!text.empty() && text.back() == ',') text.pop_back();
  return Text::Trim(text);
}

//! A classifier code as the "BudTree" column shows it: through the edit mask without its points;
//! "" for a field that is not a classifier's or is null.
bool ClassifierCode(TField& field, std::string& code) {
  if (field.IsNull()) return false;
  std::string mask = field.EditMask();
  mask.erase(std::remove(mask.begin(), mask.end(), '.'), mask.end());
  // Numeric classifier fields are formatted from their number, string ones from their text. Any
  // other field type gives false with the code untouched, and BudTreeText then leaves that link
  // out.
  if (dynamic_cast<Formatfields::TNamedClsField*>(&field) ||
      dynamic_cast<Formatfields::TFltFormatedField*>(&field)) {
    code = Clsmasks::FormatCLS(field.AsLargeInt(), mask);
    return true;
  }
  if (dynamic_cast<Formatfields::TStrFormatedField*>(&field)) {
    code = Clsmasks::FormatClsStr(field.AsString(), mask, false);
    return true;
  }
  return false;
}

// Compares addresses, not names, and counts the root itself as contained. The recursion ends
// because Add refuses rings of columns.
bool Contains(TExpandedColumnInfo& root, const TExpandedColumnInfo* wanted) {
  if (&root == wanted) return true;
  for (TExpandedColumnInfo* child : root.Children())
    if (Contains(*child, wanted)) return true;
  return false;
}

}  // namespace

// ---- TExpandedColumnInfo -----------------------------------------------------------------------

TExpandedColumnInfo::TExpandedColumnInfo(Ref<IInterface> project, TSettings settings)
    : project_(std::move(project)), settings_(std::move(settings)) {
  columns_ = Interfaceformats::SplitList(settings_.Columns);
  linkNames_ = Interfaceformats::SplitList(settings_.LinkNames);
}

bool TExpandedColumnInfo::HasColumn(const std::string& name) const {
  return Text::IndexOfText(name, columns_) >= 0;
}

// A nullptr here is how the callers tell a plain source field from a nested column.
TExpandedColumnInfo* TExpandedColumnInfo::Child(const std::string& name) const {
  for (TExpandedColumnInfo* child : children_)
    if (Text::SameText(child->Name(), name)) return child;
  return nullptr;
}

// The whole subtree is renumbered: a root at 0 with a child at 1 that enters another root becomes
// 1 and 2.
void TExpandedColumnInfo::SetDepth(int depth) {
  depth_ = depth;
  for (TExpandedColumnInfo* child : children_) child->SetDepth(depth + 1);
}

bool TExpandedColumnInfo::HasValue(TStaticSet& dataSet) const {
  for (const std::string& name : columns_) {
    // For a nested column this tests its own calculated field first. That field may not be filled
    // yet, so a null there is followed by a look at the nested column's sources.
    if (TField* field = dataSet.FindField(name); field && !field->IsNull()) return true;
    if (TExpandedColumnInfo* child = Child(name); child && child->HasValue(dataSet)) return true;
  }
  return false;
}

// Replaces the first placeholder and recurses on the text after it. With A = 10 and B = 20, "#A /
// #B" yields "10", then " / #B" is composed to " / 20". Inserted text is not scanned again, so a
// '#' inside a field's value stays as it is.
std::string TExpandedColumnInfo::Compose(const std::string& format, const TGridColumns& columns,
                                         TStaticSet& dataSet, bool hint) const {
  size_t at = 0;
  while ((at = format.find('#', at)) != std::string::npos) {
    size_t end = at + 1;
    while (end < format.size() && IsNameChar(format[end])) ++end;
    // A '#' with no name after it is ordinary text, and the search goes on behind it.
    if (end == at + 1) {
      ++at;
      continue;
    }
    const std::string name = format.substr(at + 1, end - at - 1);
    // A nested column is preferred to a field of the same name, so its text is composed afresh and
    // not read from its calculated field.
    TExpandedColumnInfo* child = Child(name);
    TField* field = dataSet.FindField(name);
    if (!child && !field) return format;  // the rest stands as it is, placeholders included
    std::string text;
    if (child)
      text = hint ? child->GetHintText(columns) : child->GetValueText(columns, &dataSet);
    else
      text = field->DisplayText();
    return format.substr(0, at) + text + Compose(format.substr(end), columns, dataSet, hint);
  }
  return format;
}

// Ignores the formats and lists the codes of the link fields. Links that are missing, null or no
// classifier leave no separator behind: codes 0102 and 244 around a null link give "0102 244". The
// hint puts each code on its own line with the field's label and the column's hint.
std::string TExpandedColumnInfo::BudTreeText(const TGridColumns& columns, TStaticSet& dataSet,
                                             bool hint) const {
  std::string text;
  for (const std::string& name : linkNames_) {
    TField* field = dataSet.FindField(name);
    std::string code;
    if (!field || !ClassifierCode(*field, code)) continue;
    if (!hint) {
      if (!text.empty()) text += ' ';
      text += code;
      continue;
    }
    std::string columnHint;
    if (TGridColumn* column = columns.FindByFieldName(name)) columnHint = column->Hint();
    if (!text.empty()) text += "\n\r";
    text += field->DisplayLabel() + " " + code + " - " + columnHint;
  }
  return text;
}

std::string TExpandedColumnInfo::GetValueText(const TGridColumns& columns,
                                              TStaticSet* dataSet) const {
  TStaticSet* set = dataSet ? dataSet : columns.DataSet().get();
  // Without this test a record whose sources are all null would still show the fixed words and
  // punctuation of the format.
  if (!set || !HasValue(*set)) return {};
  if (Text::SameText(settings_.Name, "BudTree")) return BudTreeText(columns, *set, false);
  return Finish(Compose(settings_.ValueFormat, columns, *set, false));
}

std::string TExpandedColumnInfo::GetHintText(const TGridColumns& columns) const {
  TStaticSet* set = columns.DataSet().get();
  if (!set || !HasValue(*set)) return {};
  if (Text::SameText(settings_.Name, "BudTree")) return BudTreeText(columns, *set, true);
  return Finish(
      Compose(Text::StringReplace(settings_.HintFormat, "/n", "\n"), columns, *set, true));
}

// Sorts by where each name occurs in the joined link names. For links "B,A" and columns A, C, B
// the keys are 2, 501 and 0, which gives B, A, C. C is not found and therefore stands last
// whatever its key; the 500 does not decide between the two groups.
std::vector<std::string> TExpandedColumnInfo::SortedColumns() const {
  const std::string linkText = Text::UpperCase(Text::CommaTextJoin(linkNames_));
  struct Entry {
    bool Found;
    size_t Key;
    std::string Name;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const size_t at = linkText.find(Text::UpperCase(columns_[i]));
    entries.push_back(
        {at != std::string::npos, at != std::string::npos ? at : i + 500, columns_[i]});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.Found != b.Found) return a.Found;
    return a.Key < b.Key;
  });
  std::vector<std::string> names;
  for (Entry& entry : entries) names.push_back(std::move(entry.Name));
  return names;
}

bool TExpandedColumnInfo::FoldsColumn(const std::string& name) const {
  // Without the hide-and-sort setting every source is folded under the column.
  if (!settings_.NeedHideAndSortColumns) return true;
  const std::string linkText = Text::UpperCase(Text::CommaTextJoin(linkNames_));
  return linkText.find(Text::UpperCase(name)) != std::string::npos;
}

// ---- TExpandedColumnsList ----------------------------------------------------------------------

TExpandedColumnInfo* TExpandedColumnsList::Find(const std::string& name) const {
  for (const auto& item : items_)
    if (Text::SameText(item->Name(), name)) return item.get();
  return nullptr;
}

void TExpandedColumnsList::Clear() {
  // The roots point into items_, so they go before their owners. Pointers and references obtained
  // earlier from Add or Find are invalid after this call.
  roots_.clear();
  items_.clear();
}

// Columns may be added in either order: a parent added later adopts the roots it lists, a child
// added later is attached to the stored column that lists it. All checks come before the first
// change, so a refused column leaves the list as it was.
TExpandedColumnInfo& TExpandedColumnsList::Add(std::unique_ptr<TExpandedColumnInfo> info) {
  TExpandedColumnInfo* added = info.get();
  const std::string& name = added->Name();
  TExpandedColumnInfo* parent = nullptr;
  std::vector<TExpandedColumnInfo*> adopted;
  auto selfMessage = [&] {
    return "Ошибка в описании иерархической колонки \"" + name +
           "\": колонка не может включать саму себя.";
  };
  if (added->HasColumn(name)) throw EInterfaceError("TExpandedColumnsList", selfMessage(), "Add");
  for (const auto& stored : items_) {
    TExpandedColumnInfo* s = stored.get();
    // A second stored column listing the new one is an error, since a column has one parent at
    // most. For a ring, take A listing B already stored and B listing A being added: A becomes
    // both the parent and an adopted column, and the check below refuses it.
    if (s->HasColumn(name)) {
      if (parent)
        throw EInterfaceError("TExpandedColumnsList",
                              "Ошибка в описании иерархических колонок: колонка " + name +
                                  " не может одновременно входить в колонки " + parent->Name() +
                                  " и " + s->Name(),
                              "Add");
      parent = s;
    }
    if (added->HasColumn(s->Name())) {
      // A listed column that is no longer a root already has a parent and cannot be adopted again.
      if (std::find(roots_.begin(), roots_.end(), s) == roots_.end())
        throw EInterfaceError("TExpandedColumnsList",
                              "Ошибка в описании иерархических колонок: колонка " + s->Name() +
                                  " может одновременно входить только в одну колонку",
                              "Add");
      adopted.push_back(s);
    }
  }
  // A column that would hold the column it enters (a ring of columns) includes itself.
  for (TExpandedColumnInfo* s : adopted)
    if (parent && Contains(*s, parent))
      throw EInterfaceError("TExpandedColumnsList", selfMessage(), "Add");
  // Ownership moves here and leaves info empty; the code below works through the plain pointer.
  items_.push_back(std::move(info));
  for (TExpandedColumnInfo* s : adopted) {
    roots_.erase(std::find(roots_.begin(), roots_.end(), s));
    added->children_.push_back(s);
  }
  if (parent) {
    parent->children_.push_back(added);
    // Runs after the adopted columns are attached, so that their subtrees get the new depth as
    // well.
    added->SetDepth(parent->depth_ + 1);
  } else {
    roots_.push_back(added);
    added->SetDepth(0);
  }
  return *added;
}

// Finds the leftmost template among the column itself, its sources and its nested columns. For
// templates X, A, Y, B and a group of B and A the answer is 1. When none of them exists the answer
// is Count(), one past the last column.
int TExpandedColumnsList::SmallestPosition(const TExpandedColumnInfo& info,
                                           const TGridColumns& templates) const {
  int smallest = templates.Count();
  if (TGridColumn* own = templates.FindByFieldName(info.Name())) smallest = templates.IndexOf(own);
  for (const std::string& name : info.Columns()) {
    if (TExpandedColumnInfo* child = info.Child(name))
      smallest = std::min(smallest, SmallestPosition(*child, templates));
    else if (TGridColumn* column = templates.FindByFieldName(name))
      smallest = std::min(smallest, templates.IndexOf(column));
  }
  return smallest;
}

void TExpandedColumnsList::BuildColumns(TGridColumns& templates, TStaticSet& dataSet,
                                        const std::string& gridName) {
  // Each root's position is worked out only when its turn comes, because building the roots before
  // it has moved and added templates.
  for (TExpandedColumnInfo* root : roots_)
    Build(*root, SmallestPosition(*root, templates), templates, dataSet, gridName);
}

// Returns how many templates the group takes, the column itself included, so that the caller can
// continue right behind it.
int TExpandedColumnsList::Build(TExpandedColumnInfo& info, int position, TGridColumns& templates,
                                TStaticSet& dataSet, const std::string& gridName) {
  const TExpandedColumnInfo::TSettings& settings = info.Settings();
  // The field: an existing one (a classifier's or a handbook's becomes calculated), else a
  // calculated text as long as the value format can make.
  if (TField* field = dataSet.FindField(info.Name())) {
    if (settings.ClsColumn || settings.HandBookColumn) field->SetFieldKind(fkCalculated);
  } else {
    int size = settings.FieldSize;
    // Estimates the longest text. A string field counts its size, any other placeholder 255, plain
    // text one per character. With NAME of size 50 and a numeric ID, "#NAME (#ID)" gives 50 + 2 +
    // 255 + 1 = 308. A nested column whose field does not exist yet also counts 255, since its
    // field is created later, in the recursion.
    if (size == -1) {
      size = 0;
      const std::string& format = settings.ValueFormat;
      for (size_t at = 0; at < format.size();) {
        if (format[at] == '#') {
          size_t end = at + 1;
          while (end < format.size() && IsNameChar(format[end])) ++end;
          if (end > at + 1) {
            TField* source = dataSet.FindField(format.substr(at + 1, end - at - 1));
            size += source && source->DataType() == ftString ? source->Size() : 255;
            at = end;
            continue;
          }
        }
        // UTF-8 continuation bytes are not counted, so a Cyrillic letter of two bytes adds one.
        size += (static_cast<unsigned char>(format[at]) & 0xC0) != 0x80 ? 1 : 0;
        ++at;
      }
    }
    // An empty format would give size 0, hence the lower bound of 1.
    TField* created = dataSet.CreateField(info.Name(), ftString, std::max(size, 1));
    created->SetFieldKind(fkCalculated);
    created->SetDisplayLabel(settings.DisplayLabel);
  }
  // The template column.
  TGridColumn* column = templates.FindByFieldName(info.Name());
  // A template that already exists keeps its own title, width, options and editing; the settings
  // below apply to a new one.
  if (!column) {
    column = &templates.Add();
    column->SetFieldName(info.Name());
    column->SetName(templates.UniqueName(gridName + info.Name()));
    column->SetTitleCaption(settings.DisplayLabel);
    column->SetWidth(settings.Width);
    column->SetReadOnly(true);
    const bool tips =
        Text::SameText(info.Name(), "AgreementDates") || Text::SameText(info.Name(), "PeriodCol");
    column->SetOptions(6u | (tips ? 0x20u : 0u));
    if (TGridColumn* inherit = settings.InheritColumn.empty()
                                   ? nullptr
                                   : templates.FindByFieldName(settings.InheritColumn)) {
      // Look and options are borrowed whenever the inherit column exists; the field lists, the
      // read-only state and the passing on of written text need EditInheritColumn as well.
      column->SetOptions(inherit->Options());
      column->SetTitleOptions(inherit->TitleOptions());
      column->SetEditStyle(inherit->EditStyle());
      column->SetAlignment(inherit->Alignment());
      if (settings.EditInheritColumn) {
        auto join = [](const std::string& a, const std::string& b) {
          return a.empty() ? b : b.empty() ? a : a + ";" + b;
        };
        column->SetCopyFields(join(column->CopyFields(), inherit->CopyFields()));
        column->SetListFields(join(column->ListFields(), inherit->ListFields()));
        column->SetReadOnly(inherit->ReadOnly());
        // A text written into the column goes into the inherit column's cell (found by name
        // each time: the column holds no pointer to another).
        column->OnSetText = [target = settings.InheritColumn](TGridColumn& self,
                                                              const std::string& text) {
          if (TGridColumns* owner = self.Collection())
            if (TGridColumn* other = owner->FindByFieldName(target)) other->SetEditText(text);
        };
      }
    }
    if (!settings.ExtCopyFields.empty())
      column->SetCopyFields(column->CopyFields().empty()
                                ? settings.ExtCopyFields
                                : column->CopyFields() + ";" + settings.ExtCopyFields);
  }
  column->SetTitleLevel(info.Depth());
  // Position may be Count() when the caller has reached the end. The column is in the templates by
  // now, so the upper bound is never negative.
  position = std::clamp(position, 0, templates.Count() - 1);
  templates.Move(templates.IndexOf(column), position);
  column->OnTitleMark = &TExpandedColumnsList::MarkChanged;
  // The sources after it, one level deeper.
  int used = 0;
  // Example: X, A, Y, B with group G of A and B. G is added at the end and moved to 1, giving X,
  // G, A, Y, B; A stays at 2, B moves to 3, and the result is X, G, A, B, Y with 3 returned.
  // Starting at the smallest position keeps the members still to be placed on the right, so moving
  // one does not shift those already in place.
  int next = position + 1;
  const std::vector<std::string> order =
      settings.NeedHideAndSortColumns ? info.SortedColumns() : info.Columns();
  for (const std::string& name : order) {
    if (TExpandedColumnInfo* child = info.Child(name)) {
      const int built = Build(*child, next, templates, dataSet, gridName);
      next += built;
      used += built;
      continue;
    }
    TGridColumn* source = templates.FindByFieldName(name);
    // A source without a template takes no place and is not counted.
    if (!source) continue;
    templates.Move(templates.IndexOf(source), std::min(next, templates.Count() - 1));
    source->OnTitleMark = &TExpandedColumnsList::MarkChanged;
    // A source that is not folded keeps the group's own level and so stays visible when the group
    // collapses. It still stands in the group's run and is counted. SortedColumns puts the link
    // names first, which keeps folded sources directly behind the column.
    source->SetTitleLevel(info.FoldsColumn(name) ? info.Depth() + 1 : info.Depth());
    ++next;
    ++used;
  }
  column->SetTitleCollapsed(!settings.ExpandedDefault);
  return 1 + used;
}

void TExpandedColumnsList::ApplyLevels(TGridColumns& columns) const {
  for (const TExpandedColumnInfo* root : roots_) ApplyLevels(*root, columns);
}

void TExpandedColumnsList::ApplyLevels(const TExpandedColumnInfo& info,
                                       TGridColumns& columns) const {
  if (TGridColumn* column = columns.FindByFieldName(info.Name())) {
    column->SetTitleLevel(info.Depth());
    column->SetTitleCollapsed(!info.Settings().ExpandedDefault);
  }
  // Nested columns are visited even when the grid lacks the group column itself; nothing is moved
  // or created here.
  for (const std::string& name : info.Columns()) {
    if (TExpandedColumnInfo* child = info.Child(name)) {
      ApplyLevels(*child, columns);
    } else if (TGridColumn* source = columns.FindByFieldName(name)) {
      source->SetTitleLevel(info.FoldsColumn(name) ? info.Depth() + 1 : info.Depth());
    }
  }
}

void TExpandedColumnsList::CalcFields(const TGridColumns& columns, TStaticSet& dataSet) const {
  for (const auto& info : items_) {
    TField* field = dataSet.FindField(info->Name());
    // A column whose field was never built is passed over.
    if (!field) continue;
    const std::string text = info->GetValueText(columns, &dataSet);
    if (!info->Settings().ClsColumn)
      field->SetAsString(text);
    else if (text.empty())
      field->Clear();
    else
      field->SetAsLargeInt(Clsmasks::UnFormatCLS(text, field->EditMask()));
  }
}

void TExpandedColumnsList::MarkChanged(TGridColumn& column) {
  TGridColumns* columns = column.Collection();
  if (!columns) return;
  // The marks below are set directly: the handler does not run again for them.
  const int at = columns->IndexOf(&column);
  const int level = column.TitleLevel();
  // The columns under a title are the unbroken run of deeper levels behind it. With levels 0, 1,
  // 1, 0 a mark on the first reaches the next two and stops at the last.
  for (int i = at + 1; i < columns->Count() && columns->Items(i).TitleLevel() > level; ++i)
    columns->Items(i).SetTitleMark(column.TitleMark());
  TGridColumn* parent = columns->TitleParent(column);
  if (!parent) return;
  const int parentAt = columns->IndexOf(parent);
  // The parent's whole run is read again, the changed column included, so unmarking one column
  // leaves the parent marked while another in the run still has its mark.
  bool marked = false;
  for (int i = parentAt + 1;
       i < columns->Count() && columns->Items(i).TitleLevel() > parent->TitleLevel(); ++i)
    marked = marked || columns->Items(i).TitleMark();
  parent->SetTitleMark(marked);
}
