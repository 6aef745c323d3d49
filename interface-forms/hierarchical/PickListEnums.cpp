/*
 * Lets grid columns show and edit coded integer fields as text from a pick list: a single
 * enumeration value, a set of ticked values or a period of a year. Each constructor fills the
 * column's pick list and then calls Attach, which hooks the column, the field's text and the
 * grid's own column for the same field. From then on the grid's events reach PickItem, TypedText,
 * ItemChecked and CheckItem, which read or write the field, and ValueText turns its value back
 * into text. The hooks hold plain pointers to the source, so its destructor has to remove them.
 */
#include "interface-forms/hierarchical/PickListEnums.h"

#include <cstdio>
#include <sstream>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Hooks.h"
#include "platform/events/Logging.h"
#include "platform/sql/QueryManager.h"

namespace {

// Holds the replacement for the system date. It starts empty, and Today then falls back to DateEx.
std::function<int()>& Clock() {
  static std::function<int()> clock;
  return clock;
}

//! A column handler of a source: the column's slot holds it while the source lives; its handle
//! clears the slot only while the slot still holds this handler of this source.
template <class... Args>
struct TColumnHook {
  // Called by each event, and also the mark by which the handle recognises its own handler in the
  // slot.
  TEnumColumnSource* Source;
  void (*Call)(TEnumColumnSource& source, Args... args);
  void operator()(TGridColumn&, Args... args) const { Call(*Source, args...); }
};

template <class Hook, class Slot>
THookHandle ConnectColumnHook(TGridColumn& column, Slot TGridColumn::*slot, Hook hook) {
  // Replaces the handler the slot held before; on removal the slot is emptied, not given back its
  // former handler.
  column.*slot = hook;
  return THookHandle(
      [target = &column, alive = WeakRef<TGridColumn>(&column), slot, source = hook.Source] {
        // The column may be gone before the source, so `target` is touched only while the weak
        // reference is alive.
        if (alive.Expired()) return;
        // `target` answers null when the slot holds another kind of handler. Comparing the source
        // as well leaves alone a handler that a newer source has put there.
        const Hook* held = (target->*slot).template target<Hook>();
        if (held && held->Source == source) target->*slot = nullptr;
      });
}

using TPickHook = TColumnHook<int>;
using TSetTextHook = TColumnHook<const std::string&>;
using TChosenHook = TColumnHook<int, bool&>;
using TChooseHook = TColumnHook<int, bool, bool&>;

}  // namespace

namespace Upicklistenums {

// YearChanged takes the result apart as yyyymmdd, so a clock set through SetToday has to answer in
// that form.
int Today() {
  return Clock() ? Clock()() : Vmdateutils::DateEx();
}

void SetToday(std::function<int()> clock) {
  Clock() = std::move(clock);
}

}  // namespace Upicklistenums

// ---- TEnumColumnSource -------------------------------------------------------------------------

TEnumColumnSource::TEnumColumnSource(TGridColumn& column, uint32_t editStyle)
    : column_(&column), editStyle_(editStyle) {}

TEnumColumnSource::~TEnumColumnSource() {
  // The handlers go in the reverse order of their coming.
  while (!handles_.empty()) handles_.pop_back();
}

TField* TEnumColumnSource::Field() const {
  return column_->Field();
}

// The default for sources without ticks; TCheckPickListEnums overrides this and CheckItem.
bool TEnumColumnSource::ItemChecked(int) const {
  return false;
}

void TEnumColumnSource::CheckItem(int, bool) {}

void TEnumColumnSource::EnsureEditing() const {
  TField* field = Field();
  TStaticSet* set = field ? field->DataSet() : nullptr;
  // Only a browsing set is switched to editing; a record already being edited or inserted is left
  // as it is.
  if (set && set->State() == dsBrowse) set->Edit();
}

void TEnumColumnSource::HookColumn(TGridColumn& column) {
  // Check box and ellipsis are taken out of the style and the source's own style is put in; other
  // style bits stay.
  column.SetEditStyle((column.EditStyle() & ~(gesCheckBox | gesEllipsis)) | editStyle_);
  handles_.push_back(ConnectColumnHook(
      column, &TGridColumn::OnPick,
      TPickHook{this, [](TEnumColumnSource& s, int index) { s.PickItem(index); }}));
  handles_.push_back(ConnectColumnHook(
      column, &TGridColumn::OnSetText,
      TSetTextHook{this,
                   [](TEnumColumnSource& s, const std::string& text) { s.TypedText(text); }}));
  handles_.push_back(
      ConnectColumnHook(column, &TGridColumn::OnGetItemChosen,
                        TChosenHook{this, [](TEnumColumnSource& s, int index, bool& chosen) {
                                      chosen = s.ItemChecked(index);
                                    }}));
  handles_.push_back(ConnectColumnHook(
      column, &TGridColumn::OnChooseItem,
      TChooseHook{this, [](TEnumColumnSource& s, int index, bool chosen, bool& accept) {
                    s.CheckItem(index, chosen);
                    // The choice is accepted even when CheckItem ignored the index.
                    accept = true;
                  }}));
}

// Call it after the pick list and alignment are set, because AttachColumn copies both to the
// grid's own column. Throws when the column has no field.
void TEnumColumnSource::Attach(TGridColumns* gridColumns) {
  TField* field = Field();
  if (!field)
    throw EInterfaceError("TEnumColumnSource", "Нет поля колонки " + column_->FieldName(),
                          "Create");
  HookColumn(*column_);
  // The text is hooked on the field, not on a column, so one hook serves every column that shows
  // this field.
  handles_.push_back(Udatasethooks::ConnectOnGetText(
      *field,
      {[](void* data, TField& sender, std::string& text, bool) {
         text = static_cast<TEnumColumnSource*>(data)->ValueText(sender);
       },
       this},
      Udatasethooks::TOnRemove::RestorePrevious));
  if (gridColumns)
    if (TGridColumn* own = gridColumns->FindByFieldName(column_->FieldName());
        own && own != column_.get())
      AttachColumn(*own);
}

void TEnumColumnSource::AttachColumn(TGridColumn& column) {
  // Attach has already hooked the source's own column; hooking it again would only add second
  // handles for the same slots.
  if (&column == column_.get()) return;
  // The list is copied in the same order, because an index reported by this column is looked up in
  // the source's own items.
  column.PickList() = column_->PickList();
  column.SetAlignment(column_->Alignment());
  HookColumn(column);
}

// ---- TPickListEnums ----------------------------------------------------------------------------

TPickListEnums::TPickListEnums(TGridColumn& column, uint32_t editStyle)
    : TEnumColumnSource(column, editStyle) {}

TPickListEnums::TPickListEnums(const Ref<TQueryManager>& queryManager, TGridColumns* gridColumns,
                               const std::string& enumName, TGridColumn& column)
    : TEnumColumnSource(column, gesPickList) {
  column.PickList() = ReadItems(queryManager, enumName);
  column.SetAlignment(gaLeftJustify);
  Attach(gridColumns);
}

std::vector<TGridPickItem> TPickListEnums::ReadItems(const Ref<TQueryManager>& queryManager,
                                                     const std::string& enumName) {
  // The values of the enumeration in the order of the enumeration store (by value); the name
  // is bound.
  std::vector<TGridPickItem> items;
  // Without a query manager the list stays empty and the column is still attached.
  if (!queryManager) return items;
  TSqlParams params;
  params.SetParam("pName", Variant(enumName));
  Ref<TStaticSet> values = queryManager->OpenQuery(
      "select V.VAL, V.NAME from ENUMVALUES V join ENUMS E on E.ID = V.ENUMREF "
      "where upper(E.NAME) = upper(@pName) order by V.VAL",
      params);
  for (values->First(); !values->Eof(); values->Next())
    items.push_back({values->Fields(1)->AsString(), Variant(values->Fields(0)->AsInteger())});
  return items;
}

std::string TPickListEnums::ValueText(const TField& field) const {
  if (field.IsNull()) return {};
  // The lookup goes by stored value, not by position. A value that is not in the enumeration shows
  // as empty text.
  const int index = Column().FindPickValue(field.AsInteger());
  return index < 0 ? std::string() : Items()[static_cast<size_t>(index)].Text;
}

void TPickListEnums::PickItem(int index) {
  if (index < 0 || index >= static_cast<int>(Items().size())) return;
  TField* field = Field();
  if (!field) return;
  EnsureEditing();
  // Stores the item's value, not its place in the list: picking the second item, with value 5,
  // writes 5.
  field->SetAsInteger(Items()[static_cast<size_t>(index)].Value.AsInteger());
}

// The trimmed text must equal an item exactly, and the first match is picked. Text that matches
// none leaves the field unchanged.
void TPickListEnums::TypedText(const std::string& text) {
  const std::string typed = Text::Trim(text);
  for (size_t i = 0; i < Items().size(); ++i)
    if (Items()[i].Text == typed) {
      PickItem(static_cast<int>(i));
      return;
    }
}

// ---- TCheckPickListEnums -----------------------------------------------------------------------

TCheckPickListEnums::TCheckPickListEnums(const Ref<TQueryManager>& queryManager,
                                         TGridColumns* gridColumns, const std::string& enumName,
                                         TGridColumn& column)
    : TPickListEnums(column, gesPickList | gesMultiSelect) {
  std::vector<TGridPickItem> items = ReadItems(queryManager, enumName);
  if (items.size() > static_cast<size_t>(Upicklistenums::kMaxCheckItems)) {
    Ulogging::Log("Колонка " + column.FieldName() + ": перечисление " + enumName + " содержит " +
                  std::to_string(items.size()) + " значений, в наборе отметок показаны первые " +
                  std::to_string(Upicklistenums::kMaxCheckItems));
    // Each item takes one bit of the stored number, so the list is cut to the number of bits
    // provided for; the log tells which enumeration was too long.
    items.resize(static_cast<size_t>(Upicklistenums::kMaxCheckItems));
  }
  column.PickList() = std::move(items);
  column.SetAlignment(gaLeftJustify);
  Attach(gridColumns);
}

// Bit i stands for the item at position i, not for its value in the enumeration: 5 is binary 101
// and gives the first and third texts joined by "; ". The order in which ReadItems delivers the
// items is thus part of the stored data's meaning. Null, zero and negative numbers give empty
// text.
std::string TCheckPickListEnums::ValueText(const TField& field) const {
  if (field.IsNull() || field.AsInteger() <= 0) return {};
  const uint32_t bits = static_cast<uint32_t>(field.AsInteger());
  std::string text;
  for (size_t i = 0; i < Items().size() && i < static_cast<size_t>(Upicklistenums::kMaxCheckItems);
       ++i)
    if (bits & (1u << i)) text += (text.empty() ? "" : "; ") + Items()[i].Text;
  return text;
}

// Ticks arrive through CheckItem, so a plain pick changes nothing.
void TCheckPickListEnums::PickItem(int) {}

// Rebuilds the whole set from the text: the names of the first and third items, separated by ";",
// give 1 + 4 = 5. Unknown names are dropped, and a text without known names stores 0, not null.
void TCheckPickListEnums::TypedText(const std::string& text) {
  TField* field = Field();
  if (!field) return;
  uint32_t bits = 0;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ';');) {
    const std::string name = Text::Trim(part);
    for (size_t i = 0; i < Items().size(); ++i)
      if (Items()[i].Text == name) bits |= 1u << i;
  }
  EnsureEditing();
  field->SetAsInteger(static_cast<int64_t>(bits));
}

bool TCheckPickListEnums::ItemChecked(int index) const {
  TField* field = Field();
  if (!field || field->IsNull() || index < 0 || index >= Upicklistenums::kMaxCheckItems)
    return false;
  return (static_cast<uint32_t>(field->AsInteger()) & (1u << index)) != 0;
}

void TCheckPickListEnums::CheckItem(int index, bool checked) {
  TField* field = Field();
  if (!field || index < 0 || index >= static_cast<int>(Items().size())) return;
  // A null field counts as a set without ticks. Unticking the first item of 5 leaves 4, and
  // unticking the last one left stores 0, not null.
  uint32_t bits = field->IsNull() ? 0 : static_cast<uint32_t>(field->AsInteger());
  if (checked)
    bits |= 1u << index;
  else
    bits &= ~(1u << index);
  EnsureEditing();
  field->SetAsInteger(static_cast<int64_t>(bits));
}

// ---- TPeriodEnums ------------------------------------------------------------------------------

const std::vector<TPeriodEnums::TPeriod>& TPeriodEnums::Periods() {
  // A code is quarter * 100 + month, so 205 is May in the second quarter; a whole quarter has
  // month 0 and the year has code 0. ValueText computes positions in this table, so each quarter
  // must stay directly before its three months.
  static const std::vector<TPeriod> periods = {
      {"Год", 0},        {"I квартал", 100},   {"Январь", 101},  {"Февраль", 102},
      {"Март", 103},     {"II квартал", 200},  {"Апрель", 204},  {"Май", 205},
      {"Июнь", 206},     {"III квартал", 300}, {"Июль", 307},    {"Август", 308},
      {"Сентябрь", 309}, {"IV квартал", 400},  {"Октябрь", 410}, {"Ноябрь", 411},
      {"Декабрь", 412}};
  return periods;
}

TPeriodEnums::TPeriodEnums(TGridColumn& column, TGridColumns* gridColumns, int flags,
                           const std::string& yearFieldName)
    : TEnumColumnSource(column, gesPickList), year_(nullptr), flags_(flags) {
  const Ref<TStaticSet>& set = column.Collection() ? column.Collection()->DataSet() : nullptr;
  // The year comes from the same record, so a column without a collection, a data set or that
  // field cannot be served and the constructor throws.
  year_ = set ? set->FindField(yearFieldName) : nullptr;
  if (!year_)
    throw EInterfaceError("TPeriodEnums", "TPeriodEnums.Create: не найдено поле " + yearFieldName,
                          "Create");
  std::vector<TGridPickItem> items;
  for (const TPeriod& period : Periods()) {
    // 300 is a quarter and 307 a month; 0 is neither and belongs to the year entry.
    const bool quarter = period.Code % 100 == 0 && period.Code > 0;
    const bool month = period.Code % 100 != 0;
    if ((period.Code == 0 && (flags & pfYear)) || (quarter && (flags & pfQuarters)) ||
        (month && (flags & pfMonths)))
      items.push_back({period.Name, Variant(period.Code)});
  }
  column.PickList() = std::move(items);
  column.SetAlignment(gaLeftJustify);
  Attach(gridColumns);
  // Added after Attach, so the destructor takes this hook off first.
  handles_.push_back(Udatasethooks::ConnectOnChange(
      *year_,
      {[](void* data, TField& sender) { static_cast<TPeriodEnums*>(data)->YearChanged(sender); },
       this},
      Udatasethooks::TOnRemove::RestorePrevious));
}

// The field holds year * 1000 + period code, and only the period is shown. A null or zero field
// gives empty text, and a period that is neither a month nor a quarter, such as 2024000, shows as
// the year entry.
std::string TPeriodEnums::ValueText(const TField& field) const {
  if (field.IsNull() || field.AsInteger() == 0) return {};
  const int value = field.AsInteger();
  const std::vector<TPeriod>& periods = Periods();
  // The month is read from the last two digits alone, so 2024005 shows the same as 2024205. For
  // month 5 the position is 5 + 4 / 3 + 1 = 7, which skips the year entry and two quarter entries.
  if (const int month = value % 100; month >= 1 && month <= 12)
    return periods[static_cast<size_t>(month + (month - 1) / 3 + 1)].Name;
  // For 2024300 the quarter is 3 and its position 4 * 3 - 3 = 9.
  if (const int quarter = value % 1000 / 100;
      value % 1000 == quarter * 100 && quarter >= 1 && quarter <= 4)
    return periods[static_cast<size_t>(4 * quarter - 3)].Name;
  return periods[0].Name;
}

void TPeriodEnums::PickItem(int index) {
  if (index < 0 || index >= static_cast<int>(Items().size())) return;
  TField* field = Field();
  if (!field) return;
  // A period cannot be stored without its year: the field is emptied before the error is raised,
  // so no old period remains.
  if (year_->IsNull()) {
    EnsureEditing();
    field->Clear();
    throw EInterfaceError("TPeriodEnums",
                          "Необходимо ввести значение в поле \"" + year_->DisplayLabel() + "\"",
                          "PickItem");
  }
  EnsureEditing();
  char code[8];
  // The code is padded to three digits because it is appended to the year as text: the year entry
  // after 2024 gives 2024000, where a bare 0 would give 20240.
  std::snprintf(code, sizeof code, "%03d",
                static_cast<int>(Items()[static_cast<size_t>(index)].Value.AsInteger()));
  field->SetText(year_->Text() + code);
}

// Works on the names offered by the flags only; a match goes through PickItem and so also raises
// the error for an empty year.
void TPeriodEnums::TypedText(const std::string& text) {
  const std::string typed = Text::Trim(text);
  for (size_t i = 0; i < Items().size(); ++i)
    if (Items()[i].Text == typed) {
      PickItem(static_cast<int>(i));
      return;
    }
}

void TPeriodEnums::YearChanged(TField& year) {
  TField* field = Field();
  // Emptying the year leaves the period field as it was.
  if (!field || year.IsNull()) return;
  const int64_t y = year.AsInteger();
  if (!field->IsNull()) {
    // Keeps the chosen period and exchanges the year: 2023205 becomes 2024205 when the year turns
    // 2024.
    field->SetAsInteger(y * 1000 + field->AsInteger() % 1000);
    return;
  }
  const int today = Upicklistenums::Today();
  const int month = today / 100 % 100;
  int period = 0;
  // An empty period gets a default. In the current year it is today's: on 20240517 the month is 5,
  // the quarter (5 - 1) / 3 + 1 = 2, and with both flags the period is 205.
  if (y == today / 10000) {
    if (flags_ & pfQuarters) period += ((month - 1) / 3 + 1) * 100;
    if (flags_ & pfMonths) period += month;
  } else {
    // Another year starts at its beginning: 101 with both flags, 100 with quarters only, 1 with
    // months only, and 0, the whole year, with neither.
    if (flags_ & pfQuarters) period += 100;
    if (flags_ & pfMonths) period += 1;
  }
  field->SetAsInteger(y * 1000 + period);
}
