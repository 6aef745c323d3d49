/*
 * Groups a grid's rows by adding header records to its data set, with totals, a caption and a
 * packed integer for level, visibility and open state. The engine sorts the set by the group keys,
 * walks it from the bottom up to add or re-total headers, and hides closed groups with a record
 * filter that reads the packed integer. The manager around it wraps column and data set events, so
 * that edits and deletions on a header reach the group's records and the headers follow. Selection
 * helpers write values through the grid's selection walk, and controllers expose the functions by
 * name.
 */
#include "layer-forms/AutoGroupOnGrid.h"

#include <climits>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-model/MoneyRounding.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"

using namespace Uautogroup;
using Ucooltree::Get_Data;
using Ucooltree::Set_Data;

namespace {

//! The group data of a record (0 for none).
int32_t DataOf(const TSector* sector, TRecordBuffer record) {
  if (!sector || !record || sector->BufIsNull(record)) return 0;
  return static_cast<int32_t>(sector->GetBufInteger(record));
}

// Gives null for a closed set or one without the grouping field. DataOf takes a null sector and
// answers 0, so IsHeaderRecord needs no check of its own.
const TSector* DataSector(const TStaticSet& set) {
  return set.Active() ? set.Relation().FindSector(kGroupDataField) : nullptr;
}

//! The level of a record; an ordinary record without group data stands at the deepest level.
int LevelOf(const TSector* sector, TRecordBuffer record, int grouped) {
  const int32_t data = DataOf(sector, record);
  return data ? Get_Data(data, Ucooltree::npLevel) : grouped;
}

// Ordinary records can carry group data too, so a non-zero value isn't enough: the fictive flag is
// what marks a header.
bool HeaderData(int32_t data) {
  return data != 0 && Ucooltree::FictiveNode(data);
}

//! The summary kind of a column: a column without a footer kind counts as kind 4.
int KindOf(const TGridColumn& column) {
  const int kind = static_cast<int>(column.FooterKind());
  return kind < 0 ? 4 : kind;
}

//! The value a group of records without one is shown under.
constexpr const char* kNotGiven = "(не указано)";

// The column's own title wins; the field's label stands in when there is no column or its title is
// empty.
std::string Caption(const TGridColumn* column, TField* field) {
  if (column && !column->TitleCaption().empty()) return column->TitleCaption();
  return field ? field->DisplayLabel() : std::string();
}

// Beyond this an amount has no kopecks a double tells apart (the money rounding's limit too).
constexpr double kKopeckLimit = 1e13;

//! An amount as whole kopecks and the rest (zero for an amount in kopecks, as typed). Decimal
//! amounts then total exactly, where adding the doubles drifts: 5,000 rows of 12 345 678,91 add
//! up to 61 728 394 550,0077 as doubles, a kopeck too many once rounded. The rest is exact: the
//! kopecks lie within a factor of two of the amount. (Rounded by adding a half and cutting,
//! one instruction where llround is a call per value: an amount in kopecks is far from a half.)
void SplitKopecks(double value, int64_t& kopecks, double& rest) {
  // Written as a negated "less than" so that NaN also takes this branch: it fails every
  // comparison, and casting it to an integer below would be undefined.
  if (!(std::fabs(value) < kKopeckLimit)) {
    kopecks = 0;
    rest = value;
    return;
  }
  // For 1.234 this gives 123.4 + 0.5 = 123.9, cut to 123, and leaves a rest of 0.004. The half
  // carries the sign of the value because the cast cuts towards zero.
  kopecks = static_cast<int64_t>(value * 100 + (value < 0 ? -0.5 : 0.5));
  rest = value - static_cast<double>(kopecks) / 100;
}

//! The key text of a grouping value: a null value reads as the typed empty value (an empty text,
//! else zero).
std::string KeyText(const TSector* sector, TRecordBuffer record) {
  // As a result a null number and a typed 0 fall into the same group, and so do a null text and an
  // empty one.
  if (sector->BufIsNull(record)) return IsTextKind(sector->Kind()) ? std::string() : "0";
  return sector->GetBufString(record);
}

//! Disables a set's controls until the scope ends.
struct TControlsOff {
  // The pair is tied to the scope so that an exception during a rebuild still enables the controls
  // again.
  explicit TControlsOff(TStaticSet& set) : Set(set) { Set.DisableControls(); }
  ~TControlsOff() { Set.EnableControls(); }
  TStaticSet& Set;
};

}  // namespace

// ---- Functions for other units ---------------------------------------------------------------

namespace Uautogroup {

// Tells whether the set has the grouping field, not whether grouping is on: it stays true while
// there are no headers.
bool HasGroupingRows(const TStaticSet& set) {
  return set.FindField(kGroupDataField) != nullptr;
}

bool IsHeaderRecord(const TStaticSet& set, TRecordBuffer record) {
  return HeaderData(DataOf(DataSector(set), record));
}

// Builds one line for each outermost header, its caption and record count, in layout order. It
// reads the relation's records rather than the view, so the current filter has no effect on the
// result.
std::vector<std::string> TopHeaderLines(const TStaticSet& set) {
  std::vector<std::string> lines;
  const TSector* data = DataSector(set);
  const TSector* note = set.Active() ? set.Relation().FindSector(kGroupNoteField) : nullptr;
  const TSector* counter = set.Active() ? set.Relation().FindSector(kGroupCounterField) : nullptr;
  // A closed set has no sectors to read, so it ends here with an empty list.
  if (!data || !note || !counter) return lines;
  for (TRecordBuffer record : set.Relation().Records()) {
    const int32_t value = DataOf(data, record);
    if (HeaderData(value) && Get_Data(value, Ucooltree::npLevel) == 0)
      lines.push_back(
          note->GetBufString(record) + " — " +
          std::to_string(counter->BufIsNull(record) ? 0 : counter->GetBufInteger(record)));
  }
  return lines;
}

namespace {
void OrdinaryOnly(void*, TStaticSet& set, bool& accept) {
  accept = !IsHeaderRecord(set, set.ActiveBuffer());
}
}  // namespace

// Returns an empty handle when the set has no grouping field. Otherwise the caller must keep the
// handle for as long as headers should stay out of the view; this call neither switches filtering
// on nor refilters.
THookHandle HookGroupingFilter(TStaticSet& set) {
  if (!HasGroupingRows(set)) return {};
  return Udatasethooks::ConnectFilterRecord(set, {&OrdinaryOnly, nullptr},
                                            Udatasethooks::TOnRemove::RestorePrevious);
}

TGroupingFilterScope::TGroupingFilterScope(TStaticSet& set) : set_(set) {
  // With active_ left false the destructor does nothing, so the scope can be opened on a set
  // without grouping.
  if (!set.Active() || !HasGroupingRows(set)) return;
  active_ = true;
  // Remembered before filtering is forced on, since the destructor has to put the caller's own
  // setting back.
  filtered_ = set.Filtered();
  filter_ = HookGroupingFilter(set);
  set.SetFiltered(true);
  set.Refilter();
}

TGroupingFilterScope::~TGroupingFilterScope() {
  if (!active_) return;
  try {
    // The hook leaves first; the refilter after it then runs under the earlier filter and brings
    // the headers back. The set may have been closed within the scope, hence the check. An
    // exception leaving a destructor would end the program, so it stops here.
    filter_.Remove();
    set_.SetFiltered(filtered_);
    if (set_.Active()) set_.Refilter();
  } catch (...) {  // the view stays as the reader left it
  }
}

namespace {

// Null and empty count as 0, so a missing old total leads to an even split in
// RedistributeValueOverSelection.
double Number(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return 0;
  return value.AsDouble();
}

TStaticSet& SetOf(ICoolGrid& grid) {
  Ref<TStaticSet> set = grid.GetDataSet();
  if (!set || !set->Active()) throw EBaseException("Грид не связан с открытым набором данных");
  return *set;
}

TField& FieldOf(TGridColumn& column) {
  TField* field = column.Field();
  if (!field) throw EBaseException("Колонка не связана с полем: " + column.FieldName());
  return *field;
}

//! Steps of 0.01 over the selection until the total is NewTotal to the kopeck, as walks that
//! move every record at most one step each, in selection order, repeated until nothing is left:
//! worked out in one walk (each record takes its whole share of steps at once), so a large
//! difference costs one walk, not one walk per step.
void CorrectTotal(ICoolGrid& grid, TStaticSet& set, TField& field, double newTotal, double& total,
                  int count) {
  // The amounts written were rounded one by one, so their sum can miss the target by some kopecks.
  // A selection without records must leave here, because the share below divides by the count.
  const double difference = newTotal - total;
  if (count <= 0 || Umoney::IsZeroMoney(difference)) return;
  const long long steps = std::llround(std::fabs(difference) * 100);
  const double step = difference > 0 ? 0.01 : -0.01;
  long long index = 0;
  grid.ForSelection([&] {
    // The remainder goes to the first records of the walk. A difference of 0.05 over 3 records is
    // 5 steps: 5 / 3 = 1 for each, and 5 % 3 = 2 gives one more to the first two, so they take 2,
    // 2 and 1.
    const long long taken = steps / count + (index < steps % count ? 1 : 0);
    ++index;
    // From here on the remaining records have no step to take, so they aren't edited or posted.
    // True keeps the walk going.
    if (taken == 0) return true;
    set.Edit();
    field.SetAsFloat(Umoney::RoundMoney(field.AsFloat() + static_cast<double>(taken) * step));
    set.Post();
    total += static_cast<double>(taken) * step;
    return true;
  });
}

// Counts by walking, so that a selected header counts as the members the walk visits and not as
// one row.
int CountSelection(ICoolGrid& grid) {
  int count = 0;
  grid.ForSelection([&] {
    ++count;
    return true;
  });
  return count;
}

}  // namespace

// Writes shares of the new total over the selection in one walk and settles the rounding
// difference in a second. With a non-zero old total a record gets its weight's part: a weight of
// 25 out of 100 becomes 50 of a new total of 200. Without one the parts are equal: 100 over 3
// records gives 33.33 each, which sums to 99.99, and CorrectTotal raises the first to 33.34.
void RedistributeValueOverSelection(ICoolGrid& grid, TGridColumn& column, TField* weightField,
                                    const Variant& newTotalValue, const Variant& oldTotalValue) {
  TStaticSet& set = SetOf(grid);
  TField& field = FieldOf(column);
  const double newTotal = Number(newTotalValue);
  const double oldTotal = Number(oldTotalValue);
  // The old total is the divisor of the weighted share, so one that rounds to zero selects the
  // even split.
  const bool byWeight = Umoney::RoundMoney(oldTotal) != 0;
  // Needed before the walk, as the even share divides by it. An empty selection gives 0, but then
  // the walk below never runs its body.
  int count = CountSelection(grid);
  double total = 0;
  grid.ForSelection([&] {
    set.Edit();
    // Read before the column is written, so the weight field may be the very column being filled.
    // A null weight counts as 0.
    const double weight = weightField && !weightField->IsNull() ? weightField->AsFloat() : 0;
    field.SetAsFloat(byWeight ? Umoney::RoundMoney(newTotal * (weight / oldTotal))
                              : Umoney::RoundMoney(newTotal / count));
    // Sums what the field holds after the write rather than what was computed, so the correction
    // starts from the stored values.
    total += field.AsFloat();
    set.Post();
    return true;
  });
  CorrectTotal(grid, set, field, newTotal, total, count);
}

// An old total of 0 selects the even split, and the weight field isn't needed for it.
void SplitValueOverSelection(ICoolGrid& grid, TGridColumn& column, const Variant& value) {
  RedistributeValueOverSelection(grid, column, nullptr, value, Variant(0));
}

// Gives every walked record the same value. The records are posted one by one, so an exception
// midway leaves the earlier ones changed.
void AssignValueOverSelection(ICoolGrid& grid, TGridColumn& column, const Variant& value) {
  TStaticSet& set = SetOf(grid);
  TField& field = FieldOf(column);
  grid.ForSelection([&] {
    set.Edit();
    field.SetValue(value);
    set.Post();
    return true;
  });
}

void ClearColumnOverSelection(ICoolGrid& grid, TGridColumn& column) {
  TStaticSet& set = SetOf(grid);
  TField& field = FieldOf(column);
  grid.ForSelection([&] {
    set.Edit();
    field.Clear();
    set.Post();
    return true;
  });
}

}  // namespace Uautogroup

// ---- TGroupHelper ----------------------------------------------------------------------------

TGroupHelper::~TGroupHelper() = default;

// Grids are told apart by address. The pointer returned goes into entries_ and is good until
// AddGrid or RemoveGrid changes that list.
const TGroupHelper::TEntry* TGroupHelper::Find(ICoolGrid& grid) const {
  for (const TEntry& entry : entries_)
    if (entry.Grid == &grid) return &entry;
  return nullptr;
}

Ref<TNodeColumn> TGroupHelper::NodeColumn(ICoolGrid& grid) const {
  const TEntry* entry = Find(grid);
  return entry ? entry->Node : nullptr;
}

// Gives the bare field names, outermost level first: the position of a name here is the level of
// its headers. A leading sign is taken off, so "-Name" becomes "Name", and empty names are dropped
// so they don't use up a level.
std::vector<std::string> TGroupHelper::GroupedFields(ICoolGrid& grid) const {
  std::vector<std::string> fields;
  for (std::string name : grid.GetGroupedColumns()) {
    if (!name.empty() && (name[0] == '+' || name[0] == '-')) name.erase(0, 1);
    if (!name.empty()) fields.push_back(name);
  }
  return fields;
}

// Prepares a grid for grouping: service fields in its set, a node column in front, and the event
// handlers. A second call for the same grid does nothing. CreateGroupingManager closes an open set
// before it gets here, because the fields are added to the set's structure.
void TGroupHelper::AddGrid(const Ref<ICoolGrid>& gridRef) {
  ICoolGrid& grid = *gridRef;
  if (Find(grid)) return;
  Ref<TStaticSet> set = grid.GetDataSet();
  Ref<TGridColumns> columns = grid.GetColumns();
  if (!set || !columns)
    throw EBaseException("TGroupHelper.AddGrid: у грида нет данных или колонок");
  // The service fields are looked up first, so a set that kept them from an earlier manager is
  // used as it is. They are hidden, as users see them through the node column.
  if (!set->FindField(kGroupDataField)) {
    TField* data = set->CreateField(kGroupDataField, ftInteger);
    data->SetAlignment(taLeftJustify);
    data->SetVisible(false);
  }
  if (!set->FindField(kGroupNoteField))
    set->CreateField(kGroupNoteField, ftString, 1000)->SetVisible(false);
  if (!set->FindField(kGroupCounterField)) {
    TField* counter = set->CreateField(kGroupCounterField, ftInteger);
    counter->SetAlignment(taLeftJustify);
    counter->SetVisible(false);
  }
  // The order before any grouping. GroupingChanged puts it behind the group keys and returns to it
  // alone once the grouping is taken off.
  sortFields_ = set->IndexFieldNames();
  Ref<TNodeColumn> node;
  // A node column already bound to the grouping field is reused, so grouping the same grid again
  // doesn't add a second one.
  for (int i = 0; i < columns->Count() && !node; ++i)
    if (auto* found = dynamic_cast<TNodeColumn*>(&columns->Items(i));
        found && Text::SameText(found->FieldName(), kGroupDataField))
      node = Ref<TNodeColumn>(found);
  if (!node) {
    node = Ref<TNodeColumn>(&columns->AddNode());
    node->SetName(columns->UniqueName(kGroupDataField));
    node->SetFieldName(kGroupDataField);
  }
  node->SetTitleCaption("");
  // Hidden until there is something to group by: GroupingChanged clears this flag and sets it
  // again.
  node->SetOptions((node->Options() | gcoHidden) & ~uint32_t(gcoEditing));
  node->SetReadOnly(true);
  node->SetFooterKind(TGridFooterKind::Count);
  node->SetFooterFormat("Записей: %s");
  node->SetNoteFieldName(kGroupNoteField);
  columns->Move(columns->IndexOf(node.get()), 0);
  // Every other column may be dragged into the grouping; the node column gets its own title mark
  // instead.
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    column.SetTitleOptions(column.TitleOptions() |
                           (&column == node.get() ? gtoGroupNode : gtoGroupable));
  }
  // The node column reads the record being drawn (current for its fields).
  TStaticSet* data = set.get();
  // Looks the field up on each call instead of keeping a pointer. No group data reads as 0, which
  // the state handler turns into a leaf.
  auto current = [data]() -> int32_t {
    TField* field = data->FindField(kGroupDataField);
    return field && !field->IsNull() ? field->AsInteger() : 0;
  };
  node->OnGetLevel = [current](TNodeColumn&, int& level) {
    level = Get_Data(current(), Ucooltree::npLevel);
  };
  node->OnGetNodeState = [current](TNodeColumn&, int& state) {
    const int32_t value = current();
    state = value ? Get_Data(value, Ucooltree::npState) : nsLeaf;
  };
  ICoolGrid* face = &grid;
  // This handler and the next hold this helper and the grid by plain pointer, so RemoveGrid has to
  // clear them before either goes away.
  node->OnNodeAction = [this, face](TNodeColumn&, int action) { SetNodeState(*face, action); };
  node->OnGetText = [this, face, current, data](TGridColumn&, std::string& text) {
    const int32_t value = current();
    text.clear();
    // Caption text belongs to headers of a level that still exists: with one grouped field, a
    // header left at level 1 shows nothing.
    if (HeaderData(value) &&
        Get_Data(value, Ucooltree::npLevel) < static_cast<int>(GroupedFields(*face).size()))
      if (TField* note = data->FindField(kGroupNoteField)) text = note->Text();
  };
  node->OnGetCellParams = [](TGridColumn&, TGridCellParams& params) {
    params.Background = clBtnFace;
  };
  // A handler the grid already has is left in place. In that case the engine isn't told of
  // grouping changes by the grid, and someone else must call GroupingChanged.
  if (!grid.HasOnGroupingChanged())
    grid.SetOnGroupingChanged([this](ICoolGrid& changed) { GroupingChanged(changed); });
  if (!grid.HasOnSelectionRow())
    grid.SetOnSelectionRow([this](ICoolGrid& walked, int, const std::function<bool()>& callback) {
      return ExpandSelectedRow(walked, callback);
    });
  // Stored before the grid is told of its new columns, so that calls coming back from it already
  // find the entry.
  entries_.push_back({&grid, node});
  grid.ColumnsChanged();
}

void TGroupHelper::RemoveGrid(ICoolGrid& grid) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Grid == &grid) {
      // The column stays in the grid, so its handlers are emptied: they point at this helper and
      // would be called after its end.
      if (TNodeColumn* node = entries_[i].Node.get()) {
        node->OnGetLevel = nullptr;
        node->OnGetNodeState = nullptr;
        node->OnNodeAction = nullptr;
        node->OnGetText = nullptr;
        node->OnGetCellParams = nullptr;
      }
      entries_.erase(entries_.begin() + static_cast<long>(i));
      return;
    }
}

// Sets the index to the group keys, then the group data, then the caller's sort. Grouping by "+A"
// and "-B" with the sort "C" gives "A;-B;", the grouping field and ";C". Without grouping the
// caller's sort is used alone.
void TGroupHelper::SetSortIndex(ICoolGrid& grid, const std::string& sortFields) {
  // Kept even when the grid has no set yet, so that the next GroupingChanged applies it.
  sortFields_ = sortFields;
  Ref<TStaticSet> set = grid.GetDataSet();
  if (!set) return;
  std::string index;
  for (std::string name : grid.GetGroupedColumns()) {
    // Unlike GroupedFields this takes off just the plus: a minus must stay in the index text.
    if (!name.empty() && name[0] == '+') name.erase(0, 1);
    if (!name.empty()) index += (index.empty() ? "" : ";") + name;
  }
  if (!index.empty()) {
    // Right behind the group keys, so among records with equal keys the packed data sets the order
    // before the user's sort does.
    index += std::string(";") + kGroupDataField;
    if (!sortFields.empty()) index += ";" + sortFields;
  } else {
    index = sortFields;
  }
  set->SetIndexFieldNames(index);
}

// Called by the set for one record at a time, with the helper passed as plain data. Records
// without group data pass; the others pass when their visible flag is set, which is how a closed
// group hides its content.
void TGroupHelper::FilterRecord(void* helper, TStaticSet& set, bool& accept) {
  const TSector* sector =
      set.Active() ? static_cast<TGroupHelper*>(helper)->filterData_.Find(set.Relation()) : nullptr;
  const int32_t data = DataOf(sector, set.ActiveBuffer());
  accept = data == 0 || Get_Data(data, Ucooltree::npVisible) != 0;
}

// Builds the whole grouping again from the grid's grouped columns, or takes it off when there are
// none. The old headers leave first, then the set is sorted by the keys, and then new headers are
// built, because BuildGroups expects records with equal keys to stand together. New headers start
// closed.
void TGroupHelper::GroupingChanged(ICoolGrid& grid) {
  const TEntry* entry = Find(grid);
  Ref<TStaticSet> set = grid.GetDataSet();
  if (!entry || !set || !set->Active()) return;
  const TFilterRecordEvent ours{&TGroupHelper::FilterRecord, this};
  TRecordBuffer current = set->CurrentRecord();
  // The headers are about to be deleted, so a pointer to one can't be used to return to the
  // position afterwards.
  if (current && IsHeaderRecord(*set, current)) current = nullptr;
  {
    TControlsOff off(*set);
    // An open edit is stored first, so that its values take part in the sorting and the totals.
    if (set->State() == dsEdit || set->State() == dsInsert) set->Post();
    RemoveGroupRows(grid);
    if (!GroupedFields(grid).empty()) {
      SetSortIndex(grid, sortFields_);
      BuildGroups(grid, true);
      // Connected when the set has no record filter yet, so grouping again doesn't stack a second
      // one. The handle is kept per set.
      if (!set->HasRecordFilter())
        filters_[set.get()] = Udatasethooks::ConnectFilterRecord(*set, ours);
      set->SetFiltered(true);
      set->Refilter();
      entry->Node->SetOptions(entry->Node->Options() & ~uint32_t(gcoHidden));
      if (Ref<TGridColumns> columns = grid.GetColumns())
        columns->Move(columns->IndexOf(entry->Node.get()), 0);
      entry->Node->SetFixed(true);
    } else {
      set->SetIndexFieldNames(sortFields_);
      // With a filter text of the user's own, filtering has to stay on after the grouping ends.
      if (set->Filter().empty()) set->SetFiltered(false);
      ReleaseFilter(*set);
      set->Refilter();
      entry->Node->SetFixed(false);
      entry->Node->SetOptions(entry->Node->Options() | gcoHidden);
    }
    // The sorting and filtering above can move the cursor, so the reader is taken back to the same
    // record.
    if (current) set->GotoRecord(current);
  }
  // Outside the block above, so the controls are enabled again before the grid redraws.
  grid.RefreshRows();
}

// Deletes the headers at layout positions from `from` up to but not including `to`; a negative
// `to` means up to the end. Returns how many left, which Regroup needs to shorten its range.
// Ordinary records in the range stay.
int TGroupHelper::RemoveGroupRows(ICoolGrid& grid, int from, int to) {
  Ref<TStaticSet> set = grid.GetDataSet();
  if (!set || !set->Active()) return 0;
  const TSector* data = DataSector(*set);
  TRelation& relation = set->Relation();
  const int end = to < 0 ? relation.RecordCount() : std::min(to, relation.RecordCount());
  // Headers leave without a trace and all at once: no event, no change logged (a logged one is
  // dropped).
  return relation.DeleteRecords(
      from, end, [data](TRecordBuffer record) { return HeaderData(DataOf(data, record)); });
}

// Sets up one running total per level for the columns that have a summary. BuildGroups calls it
// before its walk, and the column list isn't looked at again during the walk, so later column
// changes don't matter to it.
void TGroupHelper::InitSummaries(ICoolGrid& grid, int levels) {
  summaries_.clear();
  counters_.assign(static_cast<size_t>(levels), 0);
  Ref<TGridColumns> columns = grid.GetColumns();
  Ref<TStaticSet> set = grid.GetDataSet();
  for (int i = 0; columns && i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    const int kind = KindOf(column);
    TField* field = column.Field();
    // Kind 4 means no summary, and a field without a sector has no stored value to read or write.
    if (kind == 4 || !field || !field->Sector()) continue;
    if (Text::SameText(field->FieldName(), kGroupDataField)) continue;
    TColumnSummaryInfo info;
    info.Kind = kind;
    info.Field = field;
    info.Sector = field->Sector();
    info.Text = IsTextKind(info.Sector->Kind());
    info.Values.assign(static_cast<size_t>(levels), Variant());
    // Fields stored as doubles are totalled in whole kopecks, as SplitKopecks explains; the others
    // add up as plain numbers.
    info.Money = info.Sector->Kind() == ckDouble;
    info.Numbers.assign(static_cast<size_t>(levels), 0);
    info.Kopecks.assign(static_cast<size_t>(levels), 0);
    info.Has.assign(static_cast<size_t>(levels), 0);
    summaries_.push_back(std::move(info));
  }
}

// Takes one step of the walk from the bottom up. An ordinary record, passed with a level at or
// beyond `grouped`, is added to the running totals of all levels. A header is passed with its own
// level: it gets the totals gathered since the last header of that level or above, and then that
// level and the deeper ones start again from zero while the outer ones run on.
void TGroupHelper::UpdateSummaries(ICoolGrid& grid, TStaticSet& set, TRecordBuffer record,
                                   int grouped, int level) {
  if (level >= grouped) {
    // As the walk goes upwards, this ends up as the topmost member of the group when its header
    // arrives.
    lastMember_ = record;
    for (int l = 0; l < grouped; ++l) ++counters_[static_cast<size_t>(l)];
    for (TColumnSummaryInfo& info : summaries_) {
      const bool isNull = info.Sector->BufIsNull(record);
      if (!info.Text) {
        // A null enters as 0, so it can be the smallest or largest value. Kind 1 just counts
        // records and doesn't need the value.
        const double value = isNull || info.Kind == 1 ? 0 : info.Sector->GetBufFloat(record);
        const bool sum = info.Kind == 0 || info.Kind == 5;
        int64_t kopecks = 0;
        double rest = value;
        if (sum && info.Money) SplitKopecks(value, kopecks, rest);
        for (int l = 0; l < grouped; ++l) {
          const size_t at = static_cast<size_t>(l);
          double& running = info.Numbers[at];
          char& has = info.Has[at];
          if (info.Kind == 1) {
            running += 1;
          } else if (sum) {
            int64_t total = 0;
            // On overflow the stored kopecks stay as they are and this amount goes into the
            // floating part, so nothing is lost but exactness.
            if (__builtin_add_overflow(info.Kopecks[at], kopecks, &total))
              running += static_cast<double>(kopecks) / 100;  // beyond any budget: as a number
            else
              info.Kopecks[at] = total;
            running += rest;
          } else if (!has || (info.Kind == 2 && value > running) ||
                     (info.Kind == 3 && value < running)) {
            running = value;
          }
          has = 1;
        }
        continue;
      }
      for (int l = 0; l < grouped; ++l) {
        Variant& running = info.Values[static_cast<size_t>(l)];
        if (info.Kind == 1) {
          running = Variant(static_cast<int64_t>((running.IsEmpty() ? 0 : running.AsInt64()) + 1));
        } else if (info.Kind == 5) {
          // Joins the texts with ", ". While nothing has been gathered, the text is taken alone,
          // so the list doesn't begin with a comma.
          const std::string text = isNull ? std::string() : info.Sector->GetBufString(record);
          const std::string before = running.IsEmpty() ? std::string() : running.AsString();
          running = Variant(before.empty() ? text : before + ", " + text);
        } else {
          const std::string text = isNull ? std::string() : info.Sector->GetBufString(record);
          if (running.IsEmpty() || (info.Kind == 2 && text > running.AsString()) ||
              (info.Kind == 3 && text < running.AsString()))
            running = Variant(text);
        }
      }
    }
    return;
  }
  // A header of `level` closes its level.
  const std::vector<std::string> fields = GroupedFields(grid);
  TRelation& relation = set.Relation();
  // The count is the number of ordinary records under the header, not of the headers below it. The
  // check state of a header compares its total with it.
  if (const TSector* counter = relation.FindSector(kGroupCounterField))
    counter->SetBufInteger(record, counters_[static_cast<size_t>(level)]);
  for (TColumnSummaryInfo& info : summaries_) {
    // Columns of the keys down to this level keep the value copied from the group's first record,
    // as the header is recognised and sorted by them.
    bool keyColumn = false;
    for (int k = 0; k <= level && k < static_cast<int>(fields.size()); ++k)
      if (Text::SameText(fields[static_cast<size_t>(k)], info.Field->FieldName())) keyColumn = true;
    if (keyColumn) continue;
    if (!info.Text) {
      const size_t at = static_cast<size_t>(level);
      // A header without members has nothing to show, and its copied value would pass for a total,
      // so the cell is emptied.
      if (!info.Has[at]) {
        info.Sector->BufClear(record);
        continue;
      }
      double running = info.Numbers[at];
      // The exact kopecks are turned into an amount once, here, and joined with the rests: 123
      // kopecks and 0.004 give 1.234.
      if (info.Money) running = static_cast<double>(info.Kopecks[at]) / 100 + running;
      if (info.Kind == 0) {
        // The average is over all the group's records, nulls included: 10, null and 20 give 30 / 3
        // = 10.
        const int count = counters_[at];
        info.Sector->SetBufVariant(record,
                                   Variant(Umoney::RoundMoney(count ? running / count : 0)));
      } else if (info.Kind == 1) {
        info.Sector->SetBufVariant(record, Variant(static_cast<int64_t>(running)));
      } else {
        info.Sector->SetBufVariant(
            record,
            Variant(info.Sector->Kind() == ckDouble ? Umoney::RoundMoney(running) : running));
      }
      continue;
    }
    const Variant& running = info.Values[static_cast<size_t>(level)];
    if (running.IsEmpty()) {
      info.Sector->BufClear(record);
      continue;
    }
    if (info.Kind == 0) {
      const int count = counters_[static_cast<size_t>(level)];
      info.Sector->SetBufVariant(
          record, Variant(Umoney::RoundMoney(count ? running.AsDouble() / count : 0)));
    } else if (info.Text) {
      info.Sector->SetBufString(record, running.AsString());
    } else if (info.Kind == 1) {
      info.Sector->SetBufVariant(record, running);
    } else {
      const double value = running.AsDouble();
      info.Sector->SetBufVariant(
          record, Variant(info.Sector->Kind() == ckDouble ? Umoney::RoundMoney(value) : value));
    }
  }
  if (level < static_cast<int>(fields.size())) {
    TField* keyField = set.FindField(fields[static_cast<size_t>(level)]);
    Ref<TGridColumns> columns = grid.GetColumns();
    TGridColumn* keyColumn =
        columns ? columns->FindByFieldName(fields[static_cast<size_t>(level)]) : nullptr;
    // A reference the grid shows by a linked field (the book's code in a column under the
    // reference's own caption) is grouped under that column's text: the code, not the stored
    // identifier. A reference column that names its record itself (the book's code and name)
    // heads its groups with that.
    if (keyField && columns && (!keyColumn || (!keyColumn->Shown() && !keyColumn->OnGetText)) &&
        !keyField->DisplayLabel().empty())
      for (int i = 0; i < columns->Count(); ++i) {
        TGridColumn& shown = columns->Items(i);
        // The match is by title: the shown column must carry the same caption as the key field's
        // label while reading another field.
        if (shown.Shown() && shown.Field() && shown.Field() != keyField &&
            shown.TitleCaption() == keyField->DisplayLabel()) {
          keyColumn = &shown;
          break;
        }
      }
    // The value as its column shows it (a reference or an enumeration shows its text).
    std::string text;
    if (keyColumn || keyField) {
      // A header keeps only its keys: a column of another field reads a record of the group.
      const bool ownColumn = !keyColumn || keyColumn->Field() == keyField;
      TRecordReadScope scope(set, ownColumn || !lastMember_ ? record : lastMember_);
      text = keyColumn ? keyColumn->DisplayText() : keyField->DisplayText();
    }
    // Records without a value are grouped under words a user reads, not under a bare caption.
    if (Text::Trim(text).empty()) text = kNotGiven;
    if (const TSector* note = relation.FindSector(kGroupNoteField))
      note->SetBufString(record, Caption(keyColumn, keyField) + ": " + text);
  }
  // The member belongs to this group only.
  if (level == 0) lastMember_ = nullptr;
  // Outer levels aren't touched. With two levels, closing a level 1 header clears level 1, and
  // level 0 keeps adding until its own header comes.
  for (int l = level; l < grouped; ++l) {
    counters_[static_cast<size_t>(l)] = 0;
    for (TColumnSummaryInfo& info : summaries_) {
      info.Values[static_cast<size_t>(l)] = Variant();
      info.Numbers[static_cast<size_t>(l)] = 0;
      info.Kopecks[static_cast<size_t>(l)] = 0;
      info.Has[static_cast<size_t>(l)] = 0;
    }
  }
}

// Walks the layout positions from `from` up to but not including `to` from the bottom up, so that
// a group's totals are ready when its header is reached. With `rebuild` it ignores old headers and
// appends new ones where the keys change, so the caller must have removed the old ones. Without it
// the headers in place get new totals. The records must already be sorted by the group keys.
void TGroupHelper::BuildGroups(ICoolGrid& grid, bool rebuild, int from, int to) {
  lastMember_ = nullptr;
  Ref<TStaticSet> setRef = grid.GetDataSet();
  if (!setRef || !setRef->Active()) return;
  TStaticSet& set = *setRef;
  const std::vector<std::string> fields = GroupedFields(grid);
  const int grouped = static_cast<int>(fields.size());
  if (grouped == 0) return;
  TRelation& relation = set.Relation();
  std::vector<const TSector*> keys;
  for (const std::string& name : fields) {
    const TSector* sector = relation.FindSector(name);
    // Checked before anything is written, so a missing field leaves the set as it was.
    if (!sector) throw EBaseException("Поле \"" + name + "\" не найдено");
    keys.push_back(sector);
  }
  const TSector* data = relation.FindSector(kGroupDataField);
  InitSummaries(grid, grouped);
  TControlsOff off(set);
  // A copy, because the headers appended during the walk change the relation's own list.
  const std::vector<TRecordBuffer> records = relation.Records();
  const int end = to < 0 ? static_cast<int>(records.size())
                         : std::min<int>(to, static_cast<int>(records.size()));
  from = std::max(from, 0);
  if (end <= from) return;
  bool appended = false;
  auto addHeader = [&](int level, TRecordBuffer first) {
    TRecordBuffer header = set.AppendRecordRaw();
    // The header takes over all values of the group's first record, its keys among them, so the
    // sort places it with its group. Totals and caption then overwrite what differs.
    for (int k = 0; k < relation.SectorCount(); ++k) relation.GetSector(k)->CopyBuf(header, first);
    int32_t value = 0;
    value = Set_Data(value, Ucooltree::npLevel, level);
    // Starts closed: the outermost headers are visible, the inner ones wait until the header above
    // them is opened.
    value = Set_Data(value, Ucooltree::npVisible, level == 0 ? 1 : 0);
    value = Set_Data(value, Ucooltree::npState, nsCollapsed);
    value = Set_Data(value, Ucooltree::npFictive, 1);
    value = Set_Data(value, Ucooltree::npGrouped, 1);
    data->SetBufInteger(header, value);
    // Passed with the header's own level, which makes UpdateSummaries write the totals into it and
    // reset them.
    UpdateSummaries(grid, set, header, grouped, level);
    appended = true;
  };
  if (rebuild) {
    std::vector<std::string> previous(static_cast<size_t>(grouped)), current(previous);
    TRecordBuffer next = nullptr;  // the first record of the group that follows
    for (int i = end - 1; i >= from; --i) {
      TRecordBuffer record = records[static_cast<size_t>(i)];
      if (HeaderData(DataOf(data, record))) continue;
      for (int k = 0; k < grouped; ++k)
        current[static_cast<size_t>(k)] = KeyText(keys[static_cast<size_t>(k)], record);
      // Written only when it differs: a write to this key column would have the whole layout
      // checked for order again, and a rebuild finds the value its last build wrote.
      if (DataOf(data, record) != BuiltRecordData(grouped))
        data->SetBufInteger(record, BuiltRecordData(grouped));
      // Compares the record with the one below it. With the keys (A, 1) above (A, 2) the first
      // difference is at position 1, so the lower group gets its level 1 header and level 0 goes
      // on. With (A, 1) above (B, 1) it is at 0, and both levels close. With equal keys the loop
      // below doesn't run.
      if (next) {
        int differs = 0;
        while (differs < grouped &&
               current[static_cast<size_t>(differs)] == previous[static_cast<size_t>(differs)])
          ++differs;
        // The deepest level goes first: closing a level clears the totals of the levels below it,
        // so an outer header written earlier would wipe out the inner one's.
        for (int level = grouped - 1; level >= differs; --level) addHeader(level, next);
      }
      // Added after the headers of the group below are closed, or this record would be counted in
      // the wrong group.
      UpdateSummaries(grid, set, record, grouped, grouped);
      previous = current;
      next = record;
    }
    // The topmost group has no record above it to end it, so all its headers are added here. An
    // empty range leaves `next` null and adds none.
    if (next)
      for (int level = grouped - 1; level >= 0; --level) addHeader(level, next);
  } else {
    for (int i = end - 1; i >= from; --i) {
      TRecordBuffer record = records[static_cast<size_t>(i)];
      const int32_t value = DataOf(data, record);
      UpdateSummaries(grid, set, record, grouped,
                      HeaderData(value) ? Get_Data(value, Ucooltree::npLevel) : grouped);
    }
  }
  // The raw appends are completed once for the whole walk. The headers stand at the end until the
  // order check below brings them to their groups.
  if (appended) set.EndAppendRaw();
  // Re-totalling writes only the headers' totals: the order moves when keys were written.
  if (set.OrderDirty()) set.CheckDataOrder();
  summaries_.clear();
}

// Opens or closes the header at a layout position by rewriting the visible flags beneath it. It
// doesn't refilter, so the caller must do that before the change shows, and can open several nodes
// at the cost of one pass. No record is added or moved out of the list, and a position that isn't
// a header is ignored.
void TGroupHelper::ChangeNode(TStaticSet& set, int index, bool expand) {
  const std::vector<TRecordBuffer>& records = set.Relation().Records();
  const TSector* data = DataSector(set);
  if (!data || index < 0 || index >= static_cast<int>(records.size())) return;
  TRecordBuffer node = records[static_cast<size_t>(index)];
  const int32_t value = DataOf(data, node);
  if (!HeaderData(value)) return;
  const int level = Get_Data(value, Ucooltree::npLevel);
  data->SetBufInteger(node, Set_Data(value, Ucooltree::npState, expand ? nsExpanded : nsCollapsed));
  // The records under a node that is not open keep their visibility: its subtree stays hidden.
  int closedBelow = INT_MAX;
  // The subtree follows its header directly and ends at the first record of the same or an outer
  // level. Opening a level 0 header shows its level 1 headers; if one of them is closed, its level
  // 2 records are skipped, and the next level 1 header ends the skipping.
  for (size_t i = static_cast<size_t>(index) + 1; i < records.size(); ++i) {
    const int32_t child = DataOf(data, records[i]);
    // A record without group data counts as deeper than any header, so it never ends the subtree,
    // and it has no flag to change.
    const int childLevel = child ? Get_Data(child, Ucooltree::npLevel) : INT_MAX - 1;
    if (childLevel <= level) break;
    if (childLevel <= closedBelow) closedBelow = INT_MAX;
    if (closedBelow != INT_MAX) continue;
    if (child)
      data->SetBufInteger(records[i], Set_Data(child, Ucooltree::npVisible, expand ? 1 : 0));
    // An ordinary record has nothing beneath it. Setting the mark at its level does no harm, as
    // its neighbour on the same level clears it.
    if (!HeaderData(child) || Get_Data(child, Ucooltree::npState) != nsExpanded)
      closedBelow = childLevel;
  }
}

// Any action other than naExpand closes the node. The refilter can move the cursor, so it is put
// back on the header that was clicked.
void TGroupHelper::SetNodeState(ICoolGrid& grid, int action) {
  Ref<TStaticSet> set = grid.GetDataSet();
  if (!set || !set->Active()) return;
  TRecordBuffer current = set->CurrentRecord();
  if (!current) return;
  ChangeNode(*set, set->LayoutPosition(current), action == naExpand);
  set->Refilter();
  set->GotoRecord(current);
}

// Opens the headers above a record so that it can be seen. The caller has to refilter afterwards,
// as Regroup and AfterOperation do.
void TGroupHelper::ExpandToRecord(ICoolGrid& grid, TRecordBuffer record) {
  Ref<TStaticSet> set = grid.GetDataSet();
  const TSector* data = set ? DataSector(*set) : nullptr;
  if (!data) return;
  const std::vector<TRecordBuffer>& records = set->Relation().Records();
  const int at = set->LayoutPosition(record);
  if (at < 0) return;
  const int grouped = static_cast<int>(GroupedFields(grid).size());
  // From the outermost header down, so that each opening shows the next one.
  std::vector<int> path;
  int level = LevelOf(data, record, grouped);
  // Goes upwards looking for the nearest header one level out each time: for a record at level 2
  // it takes the first level 1 header above it and then the first level 0 header.
  for (int i = at - 1; i >= 0 && level > 0; --i) {
    const int32_t value = DataOf(data, records[static_cast<size_t>(i)]);
    if (HeaderData(value) && Get_Data(value, Ucooltree::npLevel) == level - 1) {
      path.push_back(i);
      --level;
    }
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) ChangeNode(*set, *it, true);
}

void TGroupHelper::ExpandAll(ICoolGrid& grid) {
  Ref<TStaticSet> set = grid.GetDataSet();
  const TSector* data = set ? DataSector(*set) : nullptr;
  if (!data) return;
  TRecordBuffer current = set->CurrentRecord();
  const std::vector<TRecordBuffer>& records = set->Relation().Records();
  // Works in a single pass from the top: opening a header makes the headers right below it
  // visible, so the loop finds them ready to be opened when it gets to them.
  for (size_t i = 0; i < records.size(); ++i) {
    const int32_t value = DataOf(data, records[i]);
    if (HeaderData(value) && Get_Data(value, Ucooltree::npVisible) &&
        Get_Data(value, Ucooltree::npState) == nsCollapsed)
      ChangeNode(*set, static_cast<int>(i), true);
  }
  set->Refilter();
  if (current) set->GotoRecord(current);
  grid.RefreshRows();
}

// Collects the ordinary records under a header, including those of inner groups. It reads the
// relation instead of the view, so members of a closed group are found as well. An unknown record
// gives an empty list.
std::vector<TRecordBuffer> TGroupHelper::GroupMembers(ICoolGrid& grid, TRecordBuffer header) {
  std::vector<TRecordBuffer> members;
  Ref<TStaticSet> set = grid.GetDataSet();
  const TSector* data = set ? DataSector(*set) : nullptr;
  const int at = set ? set->LayoutPosition(header) : -1;
  if (!data || at < 0) return members;
  const int grouped = static_cast<int>(GroupedFields(grid).size());
  const int level = LevelOf(data, header, grouped);
  const std::vector<TRecordBuffer>& records = set->Relation().Records();
  for (size_t i = static_cast<size_t>(at) + 1; i < records.size(); ++i) {
    const int32_t value = DataOf(data, records[i]);
    if (LevelOf(data, records[i], grouped) <= level) break;
    if (!HeaderData(value)) members.push_back(records[i]);
  }
  return members;
}

// Turns the visit of a selected header into visits of the group's members, calling the callback on
// each with the cursor there. An ordinary row gets one call. False from the callback stops the
// walk and is passed on. The cursor returns to the header in every case.
bool TGroupHelper::ExpandSelectedRow(ICoolGrid& grid, const std::function<bool()>& callback) {
  Ref<TStaticSet> set = grid.GetDataSet();
  TRecordBuffer current = set ? set->CurrentRecord() : nullptr;
  if (!current || !IsHeaderRecord(*set, current)) return callback();
  std::unordered_set<TRecordBuffer> selected;
  // The grid counts rows from 1, the set's view from 0.
  for (int recNo : grid.GetSelectedRecNos())
    if (TRecordBuffer record = set->VisibleRecord(recNo - 1)) selected.insert(record);
  // One row alone is the row walked (or the grid's current row standing for no choice).
  if (selected.size() <= 1) selected.clear();
  const TSector* data = DataSector(*set);
  const int grouped = static_cast<int>(GroupedFields(grid).size());
  const int level = LevelOf(data, current, grouped);
  const std::vector<TRecordBuffer>& records = set->Relation().Records();
  std::vector<TRecordBuffer> collected;
  int skipBelow = INT_MAX;  // a selected header's subtree: the walk visits it through that header
  for (size_t i = static_cast<size_t>(set->LayoutPosition(current)) + 1; i < records.size(); ++i) {
    const int childLevel = LevelOf(data, records[i], grouped);
    if (childLevel <= level) break;
    if (childLevel <= skipBelow) skipBelow = INT_MAX;
    if (skipBelow != INT_MAX) continue;
    const bool header = HeaderData(DataOf(data, records[i]));
    // A member that is selected itself gets its own visit from the grid's walk. Skipping it here
    // keeps it from being visited twice, which would split or assign a value twice.
    if (selected.count(records[i])) {
      if (header) skipBelow = childLevel;
      continue;
    }
    if (!header) collected.push_back(records[i]);
  }
  // The members are reached with the record filter off (closed groups hide them).
  THookHandle unfiltered =
      Udatasethooks::ConnectFilterRecord(*set, {}, Udatasethooks::TOnRemove::RestorePrevious);
  bool result = true;
  try {
    // The members were collected beforehand, because the callback may post changes that move
    // records. One that can't be reached any more is passed over.
    for (TRecordBuffer record : collected) {
      if (!set->GotoRecord(record)) continue;
      result = callback();
      if (!result) break;
    }
  } catch (...) {
    unfiltered.Remove();
    set->GotoRecord(current);
    throw;
  }
  unfiltered.Remove();
  set->GotoRecord(current);
  return result;
}

// Refreshes just the top-level group around the current record instead of the whole set. With
// `keepHeaders` it writes new totals into the headers in place; otherwise it removes and builds
// them again and opens the way to the current record.
void TGroupHelper::Regroup(ICoolGrid& grid, bool keepHeaders) {
  Ref<TStaticSet> set = grid.GetDataSet();
  const int grouped = static_cast<int>(GroupedFields(grid).size());
  if (!set || !set->Active() || grouped == 0) return;
  TRecordBuffer current = set->CurrentRecord();
  if (!current) return;
  const TSector* data = DataSector(*set);
  TControlsOff off(*set);
  // Positions are used from here on, so a pending reordering has to be done first.
  if (set->OrderDirty()) set->CheckDataOrder();
  const std::vector<TRecordBuffer>& records = set->Relation().Records();
  const int at = set->LayoutPosition(current);
  // The top-level group of the record: from its level-0 header to the next one.
  int start = at;
  while (start > 0 && LevelOf(data, records[static_cast<size_t>(start)], grouped) != 0) --start;
  int end = at + 1;
  while (end < static_cast<int>(records.size()) &&
         LevelOf(data, records[static_cast<size_t>(end)], grouped) != 0)
    ++end;
  if (keepHeaders) {
    BuildGroups(grid, false, start, end);
    // Only the group's headers changed (their totals): the rest of the view stands.
    set->RefilterRange(start, end);
  } else {
    const int removed = RemoveGroupRows(grid, start, end);
    // The range has shrunk by the headers removed: positions 20 to 30 with 3 headers gone become
    // 20 to 27.
    BuildGroups(grid, true, start, end - removed);
    // The current record may itself have been one of the removed headers, which leaves nothing to
    // open.
    if (set->Relation().IsLive(current)) ExpandToRecord(grid, current);
    set->Refilter();
  }
  set->GotoRecord(current);
}

// Gives a record being inserted its group data while it is still in the edit buffer, so the filter
// and the level functions have data to read before it is posted. Sets without grouping and grids
// unknown to the engine are left alone.
void TGroupHelper::NewRecordNotify(ICoolGrid& grid, TStaticSet& set) {
  const int grouped = static_cast<int>(GroupedFields(grid).size());
  if (!Find(grid) || grouped == 0) return;
  TRecordBuffer record = set.ActiveBuffer();
  const TSector* data = DataSector(set);
  if (!record || !data || IsHeaderRecord(set, record)) return;
  data->SetBufInteger(record, InsertedRecordData(grouped));
}

// ---- TGroupHelperEx --------------------------------------------------------------------------

//! The hooks of one column while the manager lives, and the ones they replaced.
struct TGroupHelperEx::TColumnHooks {
  // Holds a reference, so the column still exists when UnwrapColumns puts the handlers back.
  Ref<TGridColumn> Column;
  decltype(TGridColumn::OnGetText) GetText;
  decltype(TGridColumn::OnSetText) SetText;
  decltype(TGridColumn::OnGetCheckState) GetCheckState;
  decltype(TGridColumn::OnToggle) Toggle;
  decltype(TGridColumn::OnGetImageIndex) GetImageIndex;
};

TGroupHelperEx::TGroupHelperEx(Ref<ICoolGrid> grid)
    : grid_(std::move(grid)), engine_(std::make_unique<TGroupHelper>()) {
  set_ = grid_->GetDataSet();
  if (!set_) throw EBaseException("TGroupHelperEx: у грида нет набора данных");
  // Comes before WrapColumns, which then finds the node column in place and leaves it out.
  engine_->AddGrid(grid_);
  // The hooks the manager covers are asked for at each call (the set's chain of each slot), never
  // kept: one whose owner ends while the manager lives is not called again.
  constexpr auto kBack = Udatasethooks::TOnRemove::RestorePrevious;
  setHooks_.push_back(Udatasethooks::ConnectAfterOperation(
      *set_, {&TGroupHelperEx::AfterOperationProc, this}, kBack));
  setHooks_.push_back(Udatasethooks::ConnectBeforeOperation(
      *set_, {&TGroupHelperEx::BeforeOperationProc, this}, kBack));
  setHooks_.push_back(
      Udatasethooks::ConnectNewRecord(*set_, {&TGroupHelperEx::NewRecordProc, this}, kBack));
  hooked_ = true;
  WrapColumns();
}

TGroupHelperEx::~TGroupHelperEx() {
  // The exception must not leave the destructor, as that would end the program.
  try {
    Unhook();
  } catch (...) {  // the grid has gone: nothing left to take the hooks off
  }
}

// Takes everything off the grid and the set. Both DoFinalize and the destructor call it, and the
// flag, cleared first, makes the second call do nothing. The grid may already be gone, so its
// parts are guarded separately and the set's hooks are released regardless.
void TGroupHelperEx::Unhook() {
  if (!hooked_) return;
  hooked_ = false;
  try {
    // Clearing the grouping comes while the engine's handlers are still attached, so that it can
    // take its header records out of the set.
    if (!grid_->GetGroupedColumns().empty()) grid_->SetGroupedColumns({});
  } catch (const EControlGone&) {
  }
  UnwrapColumns();
  try {
    engine_->RemoveGrid(*grid_);
    grid_->SetOnGroupingChanged(nullptr);
    grid_->SetOnSelectionRow(nullptr);
  } catch (const EControlGone&) {
  }
  setHooks_.clear();
  if (set_) engine_->ReleaseFilter(*set_);
  pending_.clear();
  controllers_.clear();
}

void TGroupHelperEx::DoFinalize() {
  Unhook();
  TEventedObject::DoFinalize();
}

std::string TGroupHelperEx::GetGroupingColumns() {
  return GroupedColumnsText(grid_->GetGroupedColumns());
}

void TGroupHelperEx::SetGroupingColumns(const std::string& columns) {
  grid_->SetGroupedColumns(GroupedColumnsList(columns));
}

// Sets the controller that handles values typed into this column's header cells. The key is in
// upper case, so the letter case of the field name doesn't matter, and a second call replaces the
// first.
void TGroupHelperEx::SetColumnController(const std::string& fieldName,
                                         const Ref<IController>& controller) {
  controllers_[Text::UpperCase(fieldName)] = controller;
}

Ref<IController> TGroupHelperEx::ColumnController(const std::string& fieldName) {
  auto found = controllers_.find(Text::UpperCase(fieldName));
  return found == controllers_.end() ? nullptr : found->second;
}

// Translates the Russian property name into the exact spelling that Get_PropValue and
// Set_PropValue compare with.
std::string TGroupHelperEx::MapPropName(const std::string& name) {
  if (Text::SameText(name, "ПоляГруппировки")) return "GroupingColumns";
  return TEventedObject::MapPropName(name);
}

Variant TGroupHelperEx::Get_PropValue(const std::string& name) {
  if (name == "GroupingColumns") return Variant(GetGroupingColumns());
  return TEventedObject::Get_PropValue(name);
}

void TGroupHelperEx::Set_PropValue(const std::string& name, const Variant& value) {
  if (name == "GroupingColumns") return SetGroupingColumns(value.AsString());
  TEventedObject::Set_PropValue(name, value);
}

Ref<IList> TGroupHelperEx::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kFictiveRecordEvent));
  return list;
}

Ref<IControllerDelegate> TGroupHelperEx::CreateDelegateForEvent(const std::string& eventName) {
  // The delegate carries a Boolean result under kRegroupResult, the same name ApplyPendingEdits
  // reads after firing the event.
  if (Text::SameText(eventName, kFictiveRecordEvent))
    return MakeRef<TBoolResultControllerDelegate>(kFictiveRecordEvent, 1, kRegroupResult);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// Puts handlers in front of the columns' own, so that header rows show keys and totals and edits
// on them are noted. Ordinary rows go on to the handler saved here, or to the default behaviour
// where there was none. Columns added later aren't wrapped.
void TGroupHelperEx::WrapColumns() {
  Ref<TGridColumns> columns = grid_->GetColumns();
  for (int i = 0; columns && i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    if (dynamic_cast<TNodeColumn*>(&column)) continue;
    auto hooks = std::make_unique<TColumnHooks>();
    hooks->Column = Ref<TGridColumn>(&column);
    hooks->GetText = column.OnGetText;
    hooks->SetText = column.OnSetText;
    hooks->GetCheckState = column.OnGetCheckState;
    hooks->Toggle = column.OnToggle;
    hooks->GetImageIndex = column.OnGetImageIndex;
    // The handlers keep this plain pointer. It stays good while wrappers_ owns the object, also
    // when that vector grows, and UnwrapColumns restores the handlers before it frees the objects.
    TColumnHooks* saved = hooks.get();
    TStaticSet* set = set_.get();
    auto header = [set]() { return IsHeaderRecord(*set, set->ActiveBuffer()); };
    // A header holds its first record's values: it shows only its keys down to its level and
    // its totals, not that record's other texts or pictures (a status picture would claim the
    // whole group's status).
    auto hiddenOnHeader = [this, set, header](const TGridColumn& c) {
      if (!header()) return false;
      const std::vector<std::string> fields = engine_->GroupedFields(*grid_);
      int position = -1;
      for (size_t k = 0; k < fields.size(); ++k)
        if (Text::SameText(fields[k], c.FieldName())) position = static_cast<int>(k);
      const int level = Get_Data(DataOf(DataSector(*set), set->ActiveBuffer()), Ucooltree::npLevel);
      // With the fields A and B grouped, a level 0 header shows A, hides B because its position 1
      // is beyond the level, and shows other columns just when they have a summary.
      return (KindOf(c) == 4 && position < 0) || position > level;
    };
    column.OnGetText = [saved, hiddenOnHeader](TGridColumn& c, std::string& text) {
      if (hiddenOnHeader(c)) {
        text.clear();
        return;
      }
      if (saved->GetText) return saved->GetText(c, text);
      TField* field = c.Field();
      text = field ? field->DisplayText() : std::string();
    };
    column.OnSetText = [this, saved, set, header](TGridColumn& c, const std::string& text) {
      // Noted before the field changes, so that the old value can still be read. The records of
      // the group are written later, when the header is posted.
      if (header()) NoteTextEdit(c, text);
      if (saved->SetText) return saved->SetText(c, text);
      TField* field = c.Field();
      if (!field) return;
      // The field takes a new value only in an edit state, so one is opened when the set is merely
      // browsing.
      if (set->State() == dsBrowse) set->Edit();
      field->SetText(text);
    };
    column.OnGetCheckState = [saved, set, header](TGridColumn& c, int& state) {
      if (header() && c.HasEditStyle(gesCheckBox)) {
        try {
          TField* field = c.Field();
          TField* counter = set->FindField(kGroupCounterField);
          const double value = field && !field->IsNull() ? field->AsFloat() : 0;
          const double count = counter && !counter->IsNull() ? counter->AsFloat() : 0;
          // The members hold 1 or 0, so the header's total is the number of checked ones: of 5
          // records, 0 is unchecked, 5 is checked and 2 is mixed.
          state = value == 0 ? gcsUnchecked : value == count ? gcsChecked : gcsMixed;
        } catch (const std::exception&) {
          throw EBaseException("Не удалось определить CheckState в фиктивной записи для поля " +
                               c.FieldName());
        }
        return;
      }
      if (saved->GetCheckState) return saved->GetCheckState(c, state);
      bool checked = false;
      if (c.OnGetChecked) c.OnGetChecked(c, checked);
      state = checked ? gcsChecked : gcsUnchecked;
    };
    column.OnToggle = [this, saved, set, header](TGridColumn& c, bool checked) {
      const bool isHeader = header();
      // Has to come before the post at the end of this handler, since the post is what hands the
      // noted edits on.
      if (isHeader) NoteCheckEdit(c, checked);
      if (saved->Toggle) {
        saved->Toggle(c, checked);
      } else if (isHeader) {
        if (set->State() == dsBrowse) set->Edit();
        if (TField* field = c.Field()) field->SetAsInteger(checked ? 1 : 0);
      }
      if (set->State() == dsEdit || set->State() == dsInsert || set->State() == dsSetKey)
        set->Post();
    };
    // Without a handler of its own the column has no picture to suppress, so nothing is installed.
    if (saved->GetImageIndex)
      column.OnGetImageIndex = [saved, hiddenOnHeader](TGridColumn& c, int& index) {
        if (hiddenOnHeader(c))
          index = -1;
        else
          saved->GetImageIndex(c, index);
      };
    wrappers_.push_back(std::move(hooks));
  }
}

void TGroupHelperEx::UnwrapColumns() {
  for (const auto& hooks : wrappers_) {
    hooks->Column->OnGetText = hooks->GetText;
    hooks->Column->OnSetText = hooks->SetText;
    hooks->Column->OnGetCheckState = hooks->GetCheckState;
    hooks->Column->OnToggle = hooks->Toggle;
    hooks->Column->OnGetImageIndex = hooks->GetImageIndex;
  }
  wrappers_.clear();
}

namespace {
// Keeps one entry per column. Typing again before the post returns the same entry, with `created`
// false, so the old value noted first survives. The entry also carries the header's buffer address
// as a plain number, which doesn't keep the record alive.
Ref<IParamValues> PendingEdit(std::map<std::string, Ref<IParamValues>>& pending,
                              TGridColumn& column, TStaticSet& set, bool& created) {
  const std::string key = Text::UpperCase(column.FieldName());
  auto found = pending.find(key);
  created = found == pending.end();
  if (!created) return found->second;
  Ref<IParamValues> edit = MakeRef<TParamValues>();
  edit->Set_AsItf("Колонка", Ref<IInterface>(&column));
  edit->Set_Value("Запись", Variant::FromPointer(reinterpret_cast<intptr_t>(set.ActiveBuffer())));
  pending[key] = edit;
  return edit;
}
}  // namespace

void TGroupHelperEx::NoteTextEdit(TGridColumn& column, const std::string& text) {
  bool created = false;
  Ref<IParamValues> edit = PendingEdit(pending_, column, *set_, created);
  if (created) {
    TField* field = column.Field();
    edit->Set_Value("СтароеЗначение", field ? field->Value() : Variant::Null());
  }
  // Overwritten on each edit, so the last text typed is the one that counts.
  edit->Set_AsString("НовоеЗначениеТекст", text);
}

void TGroupHelperEx::NoteCheckEdit(TGridColumn& column, bool checked) {
  bool created = false;
  PendingEdit(pending_, column, *set_, created)->Set_AsBoolean("НовоеЗначениеЧек", checked);
}

// Hands the edits noted on a header to the event that spreads them over the group, after the
// header has been posted. The entries are completed first, then the events are fired one by one,
// and the totals are counted again if the first entry that gives a regroup answer says yes.
void TGroupHelperEx::ApplyPendingEdits() {
  for (auto& [name, edit] : pending_) {
    auto column = Supports<TGridColumn>(edit->Get_AsItf("Колонка"));
    TField* field = column ? column->Field() : nullptr;
    // Read from the field after the post, so it is the typed value converted to the field's type
    // rather than the raw text.
    edit->Set_Value("НовоеЗначение", field ? field->Value() : Variant::Null());
    edit->Set_AsItf("Грид", Ref<IInterface>(grid_));
    edit->Set_AsItf("МенеджерГруппировки", Ref<IInterface>(static_cast<IGroupingManager*>(this)));
  }
  TRecordBuffer current = set_->CurrentRecord();
  bool regroup = false, decided = false;
  // The event writes many records, so redrawing and field events are held back. Both exits below
  // undo this in the same order, and put the cursor back on the header.
  set_->BeginUpdate();
  set_->DisableEvents({evFieldEvents});
  try {
    for (auto& [name, edit] : pending_) {
      FireEvent(kFictiveRecordEvent, edit);
      if (!decided && edit->Exists(kRegroupResult)) {
        regroup = edit->Get_AsBoolean(kRegroupResult);
        decided = true;
      }
    }
  } catch (...) {
    set_->EnableEvents({evFieldEvents});
    if (current) set_->GotoRecord(current);
    set_->EndUpdate();
    throw;
  }
  set_->EnableEvents({evFieldEvents});
  if (current) set_->GotoRecord(current);
  set_->EndUpdate();
  pending_.clear();
  // Runs after the updates are released, and keeps the headers because the grouping keys haven't
  // been looked at here, just the totals.
  if (regroup) engine_->Regroup(*grid_, true);
}

namespace {
//! Codes whose earlier handler does not hear of a header record.
bool HiddenFromPrevious(int code) {
  return code == 0 || code == 3 || code == 4 || code == 5 || code == 8 || code == 9 || code == 12 ||
         code >= 16;
}
}  // namespace

void TGroupHelperEx::BeforeOperationProc(void* data, TStaticSet& set, int code) {
  static_cast<TGroupHelperEx*>(data)->BeforeOperation(set, code);
}

void TGroupHelperEx::AfterOperationProc(void* data, TStaticSet& set, int code) {
  static_cast<TGroupHelperEx*>(data)->AfterOperation(set, code);
}

void TGroupHelperEx::NewRecordProc(void* data, TStaticSet& set) {
  auto* self = static_cast<TGroupHelperEx*>(data);
  // The earlier handler runs first, so the group data written afterwards has the last word.
  if (const TDataSetNotifyEvent previous =
          Udatasethooks::NextNewRecord(set, {&TGroupHelperEx::NewRecordProc, data}))
    previous.Code(previous.Data, set);
  self->engine_->NewRecordNotify(*self->grid_, set);
}

void TGroupHelperEx::BeforeOperation(TStaticSet& set, int code) {
  const bool header = IsHeaderRecord(set, set.ActiveBuffer());
  // An earlier handler is kept from hearing certain codes about a header, which isn't a record of
  // its data. It hears everything about ordinary records.
  if (!(header && HiddenFromPrevious(code)))
    if (const TOperationEvent previous =
            Udatasethooks::NextBeforeOperation(set, {&TGroupHelperEx::BeforeOperationProc, this}))
      previous.Code(previous.Data, set, code);
  // The members are gathered now because the header marks where its group starts, and
  // AfterOperation can no longer find them from it. The deletions made there come through here
  // too, and the running flag keeps them from replacing the list.
  if (code == 5 && header && !running_) {
    // The members go with their header; the header itself is never a change to save.
    deleting_.clear();
    for (TRecordBuffer member : engine_->GroupMembers(*grid_, set.CurrentRecord()))
      if (grid_->CanAction(gaDelete)) deleting_.push_back(member);
  }
}

void TGroupHelperEx::AfterOperation(TStaticSet& set, int code) {
  const bool header = IsHeaderRecord(set, set.ActiveBuffer());
  if (!(header && HiddenFromPrevious(code)))
    if (const TOperationEvent previous =
            Udatasethooks::NextAfterOperation(set, {&TGroupHelperEx::AfterOperationProc, this}))
      previous.Code(previous.Data, set, code);
  // The work below posts, deletes and regroups, which calls this handler again; the flag ends
  // those inner calls after the earlier handler has heard them.
  if (running_) return;
  const bool grouped = !engine_->GroupedFields(*grid_).empty();
  // Lowers the flag at every return and on an exception, so a failed regrouping doesn't leave
  // later operations ignored.
  struct TFlag {
    bool& Flag;
    explicit TFlag(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlag() { Flag = false; }
  };
  if (code == 7) {
    TFlag flag(running_);
    TRecordBuffer current = set.CurrentRecord();
    if (!current) return;
    if (header) {
      // A header exists for display, so its post must not count as a change to save.
      set.SetUpdateStatus(usUnmodified);
      if (!pending_.empty()) ApplyPendingEdits();
      return;
    }
    if (!grouped) return;
    // A new record, or one whose grouping values changed, may belong to another group.
    TRecordBuffer before = nullptr;
    bool moved = !set.PostedBefore(before) || !before;
    if (!moved)
      for (const std::string& name : engine_->GroupedFields(*grid_))
        if (const TSector* key = set.Relation().FindSector(name))
          if (KeyText(key, current) != KeyText(key, before)) moved = true;
    if (moved) {
      // The rebuild closes every group, so the way to the posted record is opened again and the
      // cursor set on it.
      engine_->GroupingChanged(*grid_);
      engine_->ExpandToRecord(*grid_, current);
      set.Refilter();
      set.GotoRecord(current);
      grid_->RefreshRows();
    } else {
      // The record stays in its group, so new totals for that group are enough and the open groups
      // stay open.
      engine_->Regroup(*grid_, true);
    }
  } else if ((code == 1 || code == 11) && grouped) {
    TFlag flag(running_);
    engine_->GroupingChanged(*grid_);
  } else if (code == 5 && grouped) {
    TFlag flag(running_);
    if (!deleting_.empty()) {
      // Moved to a local list, so the member's list is already empty while the deletions run.
      const std::vector<TRecordBuffer> members = std::move(deleting_);
      deleting_.clear();
      // Members of a closed group are hidden by the record filter and couldn't be reached with it
      // on.
      const THookHandle unfiltered =
          Udatasethooks::ConnectFilterRecord(set, {}, Udatasethooks::TOnRemove::RestorePrevious);
      for (TRecordBuffer member : members)
        if (set.Relation().IsLive(member) && set.GotoRecord(member)) set.Delete();
    }
    // When the set also shows deleted records, the grouping is left as it stands.
    if (!(set.GetUpdateRecordTypes() & rtDeleted)) engine_->GroupingChanged(*grid_);
  }
}

// ---- Values typed into header cells ----------------------------------------------------------

void TSetValueInFictiveRecord::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Колонка"});
  Ref<TGridColumn> column = Supports<TGridColumn>(params->Get_AsItf("Колонка"));
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(params->Get_AsItf("Грид"));
  if (!column || !grid) throw EBaseException(ClassName(), "Не заданы колонка или грид", "Perform");
  if (params->Exists("НовоеЗначениеТекст")) {
    // An empty text clears the column in the whole group. Otherwise the column's kind decides:
    // without a summary (4) each member gets the typed value, and with a sum (5) the value is
    // split, so typing 100 over 3 members gives 33.34, 33.33 and 33.33.
    if (!params->Get_AsString("НовоеЗначениеТекст").empty()) {
      const int kind = KindOf(*column);
      if (kind == 4)
        AssignValueOverSelection(*grid, *column, params->Get_Value("НовоеЗначение"));
      else if (kind == 5)
        SplitValueOverSelection(*grid, *column, params->Get_Value("НовоеЗначение"));
      else
        throw EBaseException(
            "TSetValueInFictiveRecordInTruncTable: тип группировки не поддерживается: " +
            std::to_string(kind));
    } else {
      ClearColumnOverSelection(*grid, *column);
    }
    params->Set_AsBoolean(TGroupHelperEx::kRegroupResult, true);
  }
  if (params->Exists("НовоеЗначениеЧек")) {
    AssignValueOverSelection(*grid, *column,
                             Variant(params->Get_AsBoolean("НовоеЗначениеЧек") ? 1 : 0));
    // The header's check reads its total: it is counted again.
    params->Set_AsBoolean(TGroupHelperEx::kRegroupResult, true);
  }
}

// Lets a column's own controller handle the edit if the manager knows one, and falls back on the
// standard handling otherwise, also when the manager has gone.
void TSetValueInFictiveRecordExternal::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Колонка"});
  Ref<TGroupHelperEx> manager = manager_.Lock();
  Ref<TGridColumn> column = Supports<TGridColumn>(params->Get_AsItf("Колонка"));
  Ref<IController> own =
      manager && column ? manager->ColumnController(column->FieldName()) : nullptr;
  if (own)
    own->Perform(params);
  else
    MakeRef<TSetValueInFictiveRecord>()->Perform(params);
}

void TGroupHelperEx::AfterConstruction() {
  TEventedObject::AfterConstruction();
  // The manager holds this controller, so the controller holds the manager weakly; two strong
  // references would keep both alive for good.
  ConnectController(kFictiveRecordEvent,
                    MakeRef<TSetValueInFictiveRecordExternal>(WeakRef<TGroupHelperEx>(this)));
}

// ---- Creation and the controllers ------------------------------------------------------------

namespace Uautogroup {

// Turns grouping on for a grid and returns its manager. The service fields can't simply be added
// to an open set, so its records move to a temporary set, the original is closed, extended and
// opened again, and the records come back. The cursor ends on the first record.
Ref<TGroupHelperEx> CreateGroupingManager(const Ref<ICoolGrid>& grid) {
  Ref<TStaticSet> set = grid->GetDataSet();
  if (!set) throw EBaseException("TCreateGroupHelper: у грида нет набора данных");
  grid->SetOptions(grid->GetOptions() | kGridOptionGrouping);
  const bool filtered = set->Filtered();
  const bool active = set->Active();
  Ref<TGroupHelperEx> manager;
  // A closed set has no records to carry over, so the manager can add its fields straight away.
  if (!active) return MakeRef<TGroupHelperEx>(grid);
  set->SetFiltered(false);
  // The records leave and come back with their pending changes: nothing unsaved is lost.
  auto copy = MakeRef<TStaticSet>();
  try {
    // An open edit is stored first, or it would be lost when the set closes.
    if (set->State() == dsEdit || set->State() == dsInsert) set->Post();
    copy->AssignFields(*set);
    copy->OpenEmpty();
    copy->TakeRecords(*set, set->AllRecords(), true);
    set->Close();
    // Must stand between closing and reopening: its constructor adds the fields, and the set then
    // opens with them.
    manager = MakeRef<TGroupHelperEx>(grid);
    set->OpenEmpty();
    set->TakeRecords(*copy, copy->AllRecords(), true);
    // The records return in the copy's order, so a set with an index is sorted again.
    if (!set->IndexFieldNames().empty()) set->CheckDataOrder();
  } catch (...) {
    set->SetFiltered(filtered);
    throw;
  }
  set->SetFiltered(filtered);
  set->First();
  grid->RefreshRows();
  return manager;
}

}  // namespace Uautogroup

namespace {

// Throws with the owner's class name and the parameter name, so the controllers can use the result
// without a null check.
Ref<ICoolGrid> GridOf(const Ref<IParamValues>& params, const char* name, const std::string& owner) {
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(params->Get_AsItf(name));
  if (!grid)
    throw EBaseException(owner, "Параметр " + std::string(name) + " не является гридом", "Perform");
  return grid;
}

Ref<IGroupingManager> ManagerOf(const Ref<IParamValues>& params, const std::string& owner) {
  Ref<IGroupingManager> manager = params->Get_AsItf<IGroupingManager>("МенеджерГруппировки");
  if (!manager)
    throw EBaseException(owner, "Параметр МенеджерГруппировки не является менеджером группировки",
                         "Perform");
  return manager;
}

class TCreateGroupHelper : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateGroupHelper, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Грид.Группировка.СоздатьМенеджерГруппировок";
  void Perform(const Ref<IParamValues>& params) override {
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
    Ref<TGroupHelperEx> manager = CreateGroupingManager(GridOf(params, "Грид", ClassName()));
    // The local reference ends with this method, so the one placed in the parameters is what keeps
    // the manager alive; the caller has to hold on to it.
    params->Set_AsItf("МенеджерГруппировки",
                      Ref<IInterface>(static_cast<IGroupingManager*>(manager.get())));
  }
};

class TFreeGroupHelper : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFreeGroupHelper, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Грид.Группировка.УдалитьМенеджерГруппировок";
  void Perform(const Ref<IParamValues>& params) override {
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "МенеджерГруппировки"});
    Ref<ICoolGrid> grid = GridOf(params, "Грид", ClassName());
    Ref<IGroupingManager> manager = ManagerOf(params, ClassName());
    grid->SetOptions(grid->GetOptions() & ~kGridOptionGrouping);
    // Finalizing takes the manager off the grid at once, even while others still hold references
    // to it.
    if (Ref<IObject> object = Supports<IObject>(manager)) object->Finalize();
  }
};

class TSortByColumnsWithGroup : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSortByColumnsWithGroup, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Грид.Группировка.СортировкаПоКолонкам";
  void Perform(const Ref<IParamValues>& params) override {
    Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                         {"Грид", "МенеджерГруппировки", "Индекс"});
    Ref<ICoolGrid> grid = GridOf(params, "Грид", ClassName());
    // The parameter goes in as the user's sort and comes back as the full index, with the group
    // keys and the grouping field in front of it.
    ManagerOf(params, ClassName())->Engine().SetSortIndex(*grid, params->Get_AsString("Индекс"));
    if (Ref<TStaticSet> set = grid->GetDataSet())
      params->Set_AsString("Индекс", set->IndexFieldNames());
  }
};

}  // namespace

namespace Uautogroup {

// Builds the drop-down list of a column's filter: two service entries, then the distinct values of
// the visible ordinary records in order. A closed set gives an empty list, and an unknown field or
// an empty set just the service entries. Filter, filtering state and cursor are put back, also on
// an exception.
std::vector<std::string> GroupingValueList(ICoolGrid& grid, const std::string& fieldName) {
  std::vector<std::string> list;
  Ref<TStaticSet> set = grid.GetDataSet();
  if (!set || !set->Active()) return list;
  TField* field = set->FindField(fieldName);
  if (field && !set->IsEmpty()) {
    TRecordBuffer current = set->CurrentRecord();
    THookHandle grouping;
    const std::string filterText = set->Filter();
    const bool filtered = set->Filtered();
    set->BeginUpdate();
    // The values of the ordinary records the other columns' filters let through, sorted, once.
    std::vector<std::pair<Variant, std::string>> values;
    try {
      // Keeps headers out, as their totals aren't values a user could filter by, and lets members
      // of closed groups in.
      grouping = HookGroupingFilter(*set);
      set->SetFiltered(true);
      set->Refilter();
      for (int i = 0; i < set->RecordCount(); ++i) {
        TRecordBuffer record = set->VisibleRecord(i);
        TRecordReadScope scope(*set, record);
        if (field->IsNull()) continue;
        const Variant value = field->Value();
        const std::string caption = field->DisplayText();
        if (caption.empty()) continue;
        // The first kept value not smaller: equal skips, else the new one goes before it.
        size_t lo = 0, hi = values.size();
        // With the values 10, 20 and 40 kept, a new 30 ends at position 2 and goes in before 40;
        // another 20 ends at position 1, compares equal and is skipped. Values are compared, not
        // captions, so two values with the same caption both appear.
        while (lo < hi) {
          const size_t mid = (lo + hi) / 2;
          if (set->CompareColumnValues(field->ColumnKind(), values[mid].first, value) < 0)
            lo = mid + 1;
          else
            hi = mid;
        }
        if (lo < values.size() &&
            set->CompareColumnValues(field->ColumnKind(), values[lo].first, value) == 0)
          continue;
        values.insert(values.begin() + static_cast<long>(lo), {value, caption});
      }
    } catch (...) {
      grouping.Remove();
      set->SetFilter(filterText);
      set->SetFiltered(filtered);
      if (current) set->GotoRecord(current);
      set->EndUpdate();
      throw;
    }
    // The hook goes before the refilter, so the view is built again with the grouping's own
    // filter.
    grouping.Remove();
    set->SetFilter(filterText);
    set->SetFiltered(filtered);
    set->Refilter();
    if (current) set->GotoRecord(current);
    set->EndUpdate();
    for (const auto& [value, caption] : values) list.push_back(caption);
  }
  // Both go to the front one after the other, so the cancelling entry ends up first and the custom
  // one second.
  list.insert(list.begin(), kCustomColumnFilterText);
  list.insert(list.begin(), kCancelColumnFilterText);
  return list;
}

}  // namespace Uautogroup

namespace {

class TDropDownFilterOnGridWithGrouping : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDropDownFilterOnGridWithGrouping, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Грид.Группировка.ПостроитьСписокЗначенийДляАвтоФильтра";
  void Perform(const Ref<IParamValues>& params) override {
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "Поле", "Список"});
    // The list is the caller's own vector, passed as a plain pointer, so it must live until this
    // call returns.
    auto* list =
        reinterpret_cast<std::vector<std::string>*>(params->Get_Value("Список").AsPointer());
    if (!list) throw EBaseException(ClassName(), "Параметр Список не задан", "Perform");
    // Emptied before the grid is checked, so a missing grid leaves an empty list instead of old
    // entries.
    list->clear();
    Ref<ICoolGrid> grid = Supports<ICoolGrid>(params->Get_AsItf("Объект"));
    if (!grid) return;
    *list = Uautogroup::GroupingValueList(*grid, params->Get_AsString("Поле"));
  }
};

// The single source for both registration and the name list, so a controller added here appears in
// both.
std::vector<Ucontrollerfactory::TControllerRow> GroupingRows() {
  using Ucontrollerfactory::Row;
  return {Row<TCreateGroupHelper>(), Row<TFreeGroupHelper>(), Row<TSortByColumnsWithGroup>(),
          Row<TDropDownFilterOnGridWithGrouping>()};
}

}  // namespace

namespace Uautogroup {
void RegisterGridGroupingControllers() {
  Ucontrollerfactory::RegisterRows(GroupingRows());
}
TRegisteredNames GridGroupingControllersNames() {
  return Ucontrollerfactory::NamesOf(GroupingRows());
}
}  // namespace Uautogroup
