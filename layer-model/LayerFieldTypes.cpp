/*
 * Turns layer field descriptions into data set fields and grid columns, with one handler object
 * per numeric type code. A caller copies a description into TLayerFieldSettings, looks up the
 * handler for its FieldType in the shared registry, and lets it add a field to a TStaticSet and a
 * column to a grid. The column's callbacks find their field again through the column on each call,
 * and put its data set into edit state before they write. Text from outside goes through the
 * handler's AssignText, which for the masked types relies on the edit mask set when the field was
 * created from its description.
 */
#include "layer-model/LayerFieldTypes.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "layer-model/EnumStore.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/EditMask.h"
#include "platform/dataset/FormatFields.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/TextUtils.h"
#include "platform/host/KeyState.h"

namespace {

// These lists hold the characters a field accepts, not a pattern: a sign in the middle of the
// digits passes this filter just as well as a leading one.
constexpr const char* kIntToStrChars = "+-0123456789";
constexpr const char* kDocumentNumberChars = "+-0123456789CILVX";
constexpr const char* kMultiNumericChars = ".0123456789";

// A size of zero or less in the description means "not given" and becomes 255, so a string field
// is not created with no room.
int SizeOf(const TLayerFieldSettings& d) {
  return d.FieldSize > 0 ? d.FieldSize : 255;
}

// Hooks change values only through a data set that edits; a browsing set is put into edit state.
void EnsureEditing(TField& field) {
  // A field that belongs to no data set is left alone. A set already in edit or insert state is
  // not asked again, so a series of changes to one row stays within the same edit.
  TStaticSet* set = field.DataSet();
  if (set && set->State() != dsEdit && set->State() != dsInsert) set->Edit();
}

// Adds each character of `chars` (UTF-8) to `set` unless it is there already.
void AddChars(std::string& set, std::string_view chars) {
  // Works on whole code points, because a Cyrillic letter takes two bytes and must be compared and
  // appended as a unit. Order of first appearance is kept: adding "1231" to "01" gives "0123".
  size_t pos = 0;
  while (pos < chars.size()) {
    size_t start = pos;
    Datatext::NextCodePoint(chars, pos);
    std::string_view ch = chars.substr(start, pos - start);
    if (set.find(ch) == std::string::npos) set.append(ch);
  }
}

// Both ends are included. The encoder writes one or two bytes only, so `to` must not lie above
// U+07FF; Latin and Cyrillic letters fit.
void AddRange(std::string& set, char32_t from, char32_t to) {
  for (char32_t c = from; c <= to; ++c) {
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else {
      // The upper bits go into the lead byte and the low six into the trailing one: U+0410 gives
      // 0xC0 | 0x10 = 0xD0 and 0x80 | 0x10 = 0x90.
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    AddChars(set, s);
  }
}

}  // namespace

// Takes a snapshot of what the description answers at the moment of the call, so the handlers work
// on plain data and need no access to the description itself. A new setting has to be copied here
// as well, or the handlers will see only its default.
TLayerFieldSettings CurrentFieldSettings(ILayerFieldsDescription& fields) {
  TLayerFieldSettings s;
  s.FieldName = fields.FieldName();
  s.DisplayLabel = fields.DisplayLabel();
  s.FieldType = fields.FieldType();
  s.FieldRole = fields.FieldRole();
  s.Required = fields.Required();
  // Two separate flags: ReadOnly makes the data set field read-only and takes editing away from
  // the column, while ReadOnlyField sets the column's own read-only state, which the handlers test
  // before they offer a check box toggle or a pick list.
  s.ReadOnly = fields.ReadOnly();
  s.ReadOnlyField = fields.IsReadOnlyField();
  s.Hidden = fields.Hidden();
  s.Mask = fields.Mask();
  s.FieldSize = fields.FieldSize();
  s.ClsName = fields.ClsName();
  s.DefaultValue = fields.DefaultValue();
  s.ValidateValues = fields.ValidateValues();
  s.EnumRef = fields.EnumRef();
  s.Width = fields.Width();
  s.AggregateFunc = fields.AggregateFunc();
  return s;
}

// --- TEnumStoreSource ---

std::vector<std::pair<int, std::string>> TEnumStoreSource::EnumValues(int enumRef) {
  std::vector<std::pair<int, std::string>> values;
  Ref<TStaticSet> set = store_.GetEnumValues(enumRef);
  // An unknown or unopened enumeration yields an empty list rather than an error, so a column can
  // still be built, just without named values.
  if (!set || !set->Active()) return values;
  // The store's copy is indexed by value, so the walk is in ascending value order.
  for (set->First(); !set->Eof(); set->Next())
    values.emplace_back(set->FieldByName("Val")->AsInteger(), set->FieldByName("Name")->AsString());
  return values;
}

// --- TStrFormatedField ---

TStrFormatedField::TStrFormatedField(std::string name, int size)
    : TStringField(std::move(name), size) {}

// Makes the copy with this same class; a plain string field would lose the zero filling done in
// GetText and AssignText. Name and size go through the constructor, the rest through
// CopyAttributes.
Ref<TField> TStrFormatedField::CloneDefinition() const {
  auto f = MakeRef<TStrFormatedField>(FieldName(), Size());
  CopyAttributes(*f);
  return f;
}

// Shows unfilled mask positions as zeros when the mask's blank is "0" and literals are not saved,
// the form that TLayerStringFieldType gives its masks. Only the returned text changes, not the
// stored value: "12. 3" is shown as "12.03".
std::string TStrFormatedField::GetText(bool display) const {
  // Null has to leave before the zero filling; otherwise a masked blank text would come out as a
  // row of zeros and look like a real value.
  if (IsNull()) return {};
  std::string text = TStringField::GetText(display);
  TEditMask mask(EditMask());
  if (mask.Blank() == "0" && !mask.SaveLiterals())
    for (char& c : text)
      if (c == ' ') c = '0';
  return text;
}

// The counterpart of GetText: under the same mask condition it stores bare digits, with gaps as
// zeros and literals dropped. Other masks take the inherited path unchanged.
void TStrFormatedField::AssignText(const std::string& text) {
  TEditMask mask(EditMask());
  if (mask.Blank() != "0" || mask.SaveLiterals()) {
    TStringField::AssignText(text);
    return;
  }
  // The text is laid out by the mask first, so that each gap sits at its own position before it
  // becomes a zero. If the mask gives "12. 3", the loop stores "1203"; dropping the space instead
  // would shift the 3 and store "123".
  std::string shown = mask.FormatText(text);
  std::string digits;
  for (char c : shown) {
    if (c == ' ') c = '0';
    if (c >= '0' && c <= '9') digits += c;
  }
  SetAsString(digits);
}

// --- TLayerFieldTypeBase ---

TField* TLayerFieldTypeBase::Attach(const Ref<TField>& field, TStaticSet& dataSet) {
  return dataSet.AddField(field);
}

// The common part of every creation from a description: names the field, adds it to the data set
// and copies label, required and read-only state. The handlers set what is special to their type
// before or after this call. The returned plain pointer relies on the data set holding the
// reference, since the callers' own references end with their calls.
TField* TLayerFieldTypeBase::InitFieldFromDescription(const Ref<TField>& field, TStaticSet& dataSet,
                                                      const TLayerFieldSettings& d) {
  // The name is set before the field is added, so the data set receives it under its final name.
  field->SetFieldName(d.FieldName);
  TField* f = dataSet.AddField(field);
  f->SetDisplayLabel(d.DisplayLabel);
  f->SetRequired(d.Required != 0);
  f->SetReadOnly(d.ReadOnly);
  // System fields are filled by the system alone.
  if (d.FieldRole == -1 || d.FieldRole == 0) f->SetReadOnly(true);
  return f;
}

// The fallback for handlers with no field class of their own: text of up to 255. This variant has
// no description to draw on, so label, mask and read-only state stay at the field's defaults.
TField* TLayerFieldTypeBase::CreateField(TStaticSet& dataSet, const std::string& fieldName) const {
  return Attach(MakeRef<TLongStringField>(fieldName, 255), dataSet);
}

// Builds the column that the derived handlers start from; they call this first and then add their
// edit style and callbacks. The enumeration source is not used here, only passed through the
// overrides that need it.
TGridColumn& TLayerFieldTypeBase::CreateGridColumn(TGridColumns& columns,
                                                   const TLayerFieldSettings& d,
                                                   ILayerEnumSource*) const {
  TGridColumn& c = columns.Add();
  c.SetFieldName(d.FieldName);
  // Field names may be Cyrillic, so the component name is transliterated with a prefix and then
  // made unique within these columns. The binding to the data goes by the field name alone.
  c.SetName(columns.UniqueName(Utextutils::TransliterateText("cgLayerView", d.FieldName)));
  c.SetTitleCaption(d.DisplayLabel);
  c.SetTitleOptions(c.TitleOptions() | gtoSortable | gtoFilterable | gtoWordWrap);
  // Role 3 loses in-place editing even when the description does not mark the field read-only. The
  // bit is cleared in a 32-bit mask, so the other options stay as they were.
  if (d.ReadOnly || d.FieldRole == 3) c.SetOptions(c.Options() & ~uint32_t(gcoEditing));
  if (d.Hidden) c.SetOptions(c.Options() | gcoHidden);
  c.SetOptions(c.Options() | gcoShowTips);
  c.SetReadOnly(d.ReadOnlyField);
  // Zero or a negative width keeps the width the new column came with.
  if (d.Width > 0) c.SetWidth(d.Width);
  if (d.FieldRole == 1 || d.FieldRole == 2 || d.FieldRole == 4)
    c.SetTitleOptions(c.TitleOptions() | gtoKey);
  if (d.FieldType == 3 && d.FieldSize >= 255 && !d.ReadOnly)
    c.SetEditStyle(c.EditStyle() | gesEllipsis);
  // Footer totals are offered for these type codes only; an aggregate named on a field of another
  // type is ignored.
  static const std::vector<int> totalled = {1, 2, 4, 7, 23};
  if (!d.AggregateFunc.empty() &&
      std::find(totalled.begin(), totalled.end(), d.FieldType) != totalled.end()) {
    // The two arrays run in parallel and must be kept in the same order: " max " is trimmed, found
    // at index 2 and gives TGridFooterKind::Max. An unknown name gives a negative index and leaves
    // the footer unset.
    static const std::vector<std::string> names = {"sum", "min", "max", "avg", "count"};
    static const TGridFooterKind kinds[] = {TGridFooterKind::Sum, TGridFooterKind::Min,
                                            TGridFooterKind::Max, TGridFooterKind::Avg,
                                            TGridFooterKind::Count};
    int i = Ucorebase::IndexOfString(Text::Trim(d.AggregateFunc), names);
    if (i >= 0) c.SetFooterKind(kinds[i]);
  }
  return c;
}

void TLayerFieldTypeBase::AssignText(TField& field, const std::string& text) const {
  field.SetAsString(text);
}

// --- Integer family ---

TField* TLayerIntegerFieldType::CreateField(TStaticSet& dataSet,
                                            const std::string& fieldName) const {
  return Attach(MakeRef<TIntegerField>(fieldName), dataSet);
}

TField* TLayerIntegerFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                           const TLayerFieldSettings& d) const {
  TField* f = InitFieldFromDescription(MakeRef<TIntegerField>(d.FieldName), dataSet, d);
  f->SetEditMask(d.Mask);
  return f;
}

TGridColumn& TLayerFlagFieldType::CreateGridColumn(TGridColumns& columns,
                                                   const TLayerFieldSettings& d,
                                                   ILayerEnumSource* enums) const {
  TGridColumn& c = TLayerIntegerFieldType::CreateGridColumn(columns, d, enums);
  c.SetEditStyle(c.EditStyle() | gesCheckBox);
  // The test reads the state left by the base column and must come before SetReadOnly(true) below;
  // after it, no column would get a toggle handler.
  if (!c.ReadOnly()) {
    c.OnToggle = [](TGridColumn& col, bool checked) {
      TField* f = col.Field();
      if (!f) return;
      // Edit state comes first because each branch below changes the value. Unchecking normally
      // stores 0; with Ctrl held it stores null instead, provided the field is not required.
      EnsureEditing(*f);
      if (checked)
        f->SetAsInteger(1);
      else if (!f->Required() && Ukeystate::IsControlKeyDown())
        f->Clear();
      else
        f->SetAsInteger(0);
    };
  }
  // Values change only through the toggle, never by typing.
  c.SetReadOnly(true);
  // A null field, a column without a field and a field of another data type all count as
  // unchecked, so the box never needs a third state.
  c.OnGetChecked = [](TGridColumn& col, bool& checked) {
    TField* f = col.Field();
    checked = f && (f->DataType() == ftSmallint || f->DataType() == ftInteger) && !f->IsNull() &&
              f->AsLargeInt() == 1;
  };
  // Null gives an empty text while 0 gives "Нет", which keeps "not filled in" apart from "no"
  // although both boxes are unchecked.
  c.OnGetText = [](TGridColumn& col, std::string& text) {
    TField* f = col.Field();
    if (!f || f->IsNull())
      text.clear();
    else
      text = f->AsLargeInt() != 0 ? "Да" : "Нет";
  };
  return c;
}

// Accepts the exact words, case included, that the column shows, as well as "True", "False" and
// the digits. Other text, the empty string among it, goes to the field's own conversion.
void TLayerFlagFieldType::AssignText(TField& field, const std::string& text) const {
  if (text == "True" || text == "Да" || text == "1")
    field.SetAsInteger(1);
  else if (text == "False" || text == "Нет" || text == "0")
    field.SetAsInteger(0);
  else
    field.SetAsString(text);
}

TGridColumn& TLayerEnumFieldType::CreateGridColumn(TGridColumns& columns,
                                                   const TLayerFieldSettings& d,
                                                   ILayerEnumSource* enums) const {
  TGridColumn& c = TLayerIntegerFieldType::CreateGridColumn(columns, d, enums);
  // As with the flag column, this looks at the description's read-only state before the next line
  // overwrites it. The column then refuses typing in either case, and values come in through the
  // pick list.
  if (!c.ReadOnly()) c.SetEditStyle(c.EditStyle() | gesPickList);
  c.SetReadOnly(true);
  // The cells show the names of the values: the column sorts by them.
  c.SetOptions(c.Options() | gcoSortByPickText);
  // The names are copied into the pick list here, and the column keeps no pointer to the source.
  // Later changes to the enumeration show only once the column is built again.
  if (d.EnumRef != 0) {
    c.PickList().clear();
    // An optional field gets a blank first entry with the value -1, which OnPick turns into null.
    // This reserves -1: an enumeration value of -1 would clear the field when picked.
    if (d.Required == 0) c.PickList().push_back({" ", Variant(-1)});
    if (enums)
      for (auto& [value, name] : enums->EnumValues(d.EnumRef))
        c.PickList().push_back({name, Variant(value)});
  }
  c.OnGetText = [](TGridColumn& col, std::string& text) {
    text.clear();
    TField* f = col.Field();
    if (!f || f->IsNull()) return;
    // A stored value with no entry in the list leaves the cell empty instead of showing the
    // number.
    const int index = col.FindPickValue(f->AsLargeInt());
    if (index >= 0) text = col.PickList()[static_cast<size_t>(index)].Text;
  };
  c.OnPick = [](TGridColumn& col, int index) {
    TField* f = col.Field();
    if (!f) return;
    EnsureEditing(*f);
    // The index is used unchecked and must be a valid position in the pick list.
    int64_t v = col.PickList()[static_cast<size_t>(index)].Value.AsInt64();
    if (v == -1)
      f->Clear();
    else
      f->SetAsLargeInt(v);
  };
  return c;
}

TGridColumn& TLayerReferenceFieldType::CreateGridColumn(TGridColumns& columns,
                                                        const TLayerFieldSettings& d,
                                                        ILayerEnumSource* enums) const {
  TGridColumn& c = TLayerIntegerFieldType::CreateGridColumn(columns, d, enums);
  // Hidden whatever the description's Hidden flag says; the column still exists, so code can find
  // it by its field name.
  c.SetOptions(c.Options() | gcoHidden);
  return c;
}

TGridColumn& TLayerDetailFieldType::CreateGridColumn(TGridColumns& columns,
                                                     const TLayerFieldSettings& d,
                                                     ILayerEnumSource* enums) const {
  TGridColumn& c = TLayerIntegerFieldType::CreateGridColumn(columns, d, enums);
  c.SetOptions(c.Options() | gcoHidden);
  return c;
}

// The field holds a set of choices as bits of one 32-bit integer. A bit belongs to a position in
// the pick list, not to the enumeration value, so the order in which the source delivers the
// values is part of the meaning of stored data.
TGridColumn& TLayerMultiEnumFieldType::CreateGridColumn(TGridColumns& columns,
                                                        const TLayerFieldSettings& d,
                                                        ILayerEnumSource* enums) const {
  TGridColumn& c = TLayerIntegerFieldType::CreateGridColumn(columns, d, enums);
  if (!c.ReadOnly()) c.SetEditStyle(c.EditStyle() | gesPickList | gesMultiSelect);
  c.SetReadOnly(true);
  // Unlike the single-choice column there is no blank entry: it would take position 0 and move
  // every name to the next bit. An empty choice is made by clearing the items one by one.
  if (d.EnumRef != 0) {
    c.PickList().clear();
    if (enums)
      for (auto& [value, name] : enums->EnumValues(d.EnumRef))
        c.PickList().push_back({name, Variant(value)});
  }
  // Item i stands for bit i; the test is on the signed 32-bit value, so bit 31 never shows.
  auto chosen = [](int32_t value, int index) {
    if (index < 0 || index > 31) return false;
    return static_cast<int32_t>(static_cast<uint32_t>(value) & (1u << index)) > 0;
  };
  c.OnGetItemChosen = [chosen](TGridColumn& col, int index, bool& isChosen) {
    TField* f = col.Field();
    isChosen = f && !f->IsNull() && chosen(static_cast<int32_t>(f->AsLargeInt()), index);
  };
  // Sets or clears a single bit and leaves the others alone. With 1 stored (item 0), choosing item
  // 2 gives 1 | 4 = 5. Items beyond position 31 have no bit, so the field stays untouched.
  c.OnChooseItem = [](TGridColumn& col, int index, bool choose, bool& accept) {
    accept = true;
    TField* f = col.Field();
    if (!f || index < 0 || index > 31) return;
    EnsureEditing(*f);
    // Null counts as no bits set, so the first choice works on an empty field. Removing the last
    // choice leaves 0, not null. The arithmetic is unsigned, and the result goes back through
    // int32_t to keep within the range of an integer field.
    auto v = static_cast<uint32_t>(f->IsNull() ? 0 : f->AsLargeInt());
    v = choose ? (v | (1u << index)) : (v & ~(1u << index));
    f->SetAsLargeInt(static_cast<int32_t>(v));
  };
  // Joins the names of the chosen items in list order: a value of 5 shows the first and third
  // names with "; " between them.
  c.OnGetText = [chosen](TGridColumn& col, std::string& text) {
    text.clear();
    TField* f = col.Field();
    if (!f || f->IsNull()) return;
    auto v = static_cast<int32_t>(f->AsLargeInt());
    for (size_t i = 0; i < col.PickList().size(); ++i)
      if (chosen(v, static_cast<int>(i))) {
        if (!text.empty()) text += "; ";
        text += col.PickList()[i].Text;
      }
  };
  return c;
}

// --- String family ---

TField* TLayerStringFieldType::CreateField(TStaticSet& dataSet,
                                           const std::string& fieldName) const {
  return Attach(MakeRef<TLongStringField>(fieldName, 255), dataSet);
}

// With a mask the field becomes the zero-filling TStrFormatedField defined above, otherwise a
// plain long string. The mask is set before the field joins the data set.
TField* TLayerStringFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                          const TLayerFieldSettings& d) const {
  Ref<TField> field;
  if (!d.Mask.empty()) {
    field = MakeRef<TStrFormatedField>(d.FieldName, SizeOf(d));
    // The suffix ";0;0" asks for literals not to be saved and for "0" as the blank, which is the
    // very condition GetText and AssignText test. Changing it here would silently switch off the
    // zero filling.
    field->SetEditMask("!" + d.Mask + ";0;0");
  } else {
    field = MakeRef<TLongStringField>(d.FieldName, SizeOf(d));
  }
  TField* f = InitFieldFromDescription(field, dataSet, d);
  f->SetSize(SizeOf(d));
  return f;
}

// The value stays a string, so leading zeros survive; only the accepted characters are narrowed
// down to digits and signs.
TField* TLayerIntToStrFieldType::CreateField(TStaticSet& dataSet,
                                             const std::string& fieldName) const {
  TField* f = TLayerStringFieldType::CreateField(dataSet, fieldName);
  f->SetValidChars(kIntToStrChars);
  return f;
}

TField* TLayerIntToStrFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                            const TLayerFieldSettings& d) const {
  TField* f = TLayerStringFieldType::CreateFieldFromDescription(dataSet, d);
  f->SetValidChars(kIntToStrChars);
  return f;
}

TField* TLayerDocumentNumberFieldType::CreateField(TStaticSet& dataSet,
                                                   const std::string& fieldName) const {
  TField* f = TLayerStringFieldType::CreateField(dataSet, fieldName);
  f->SetValidChars(kDocumentNumberChars);
  return f;
}

TField* TLayerDocumentNumberFieldType::CreateFieldFromDescription(
    TStaticSet& dataSet, const TLayerFieldSettings& d) const {
  TField* f = TLayerStringFieldType::CreateFieldFromDescription(dataSet, d);
  f->SetValidChars(kDocumentNumberChars);
  return f;
}

// Reads the mask as a list of allowed characters, not as a layout. Spaces, commas and hyphens only
// separate entries and cannot be allowed this way; a backslash introduces a class, and any other
// character allows itself. The mask "\9, ." gives the ten digits and then the dot.
std::string TLayerMultiNumericFieldType::ValidCharsFromMask(const std::string& mask) {
  std::string chars;
  size_t pos = 0;
  while (pos < mask.size()) {
    size_t start = pos;
    char32_t c = Datatext::NextCodePoint(mask, pos);
    if (c == U' ' || c == U',' || c == U'-') continue;
    if (c == U'\\') {
      // A lone backslash at the end names no class and ends the scan; what was collected before it
      // is kept.
      if (pos >= mask.size()) break;
      char32_t cls = Datatext::NextCodePoint(mask, pos);
      switch (cls) {
        case U'9':
          AddRange(chars, U'0', U'9');
          break;
        case U'A':
          AddRange(chars, U'A', U'Z');
          break;
        case U'a':
          AddRange(chars, U'a', U'z');
          break;
        // These two labels are Cyrillic letters, distinct from the Latin ones above that look the
        // same. А to Я covers U+0410 to U+042F.
        case U'А':
          AddRange(chars, U'А', U'Я');
          break;
        case U'а':
          AddRange(chars, U'а', U'я');
          break;
        default:
          break;
      }
      continue;
    }
    AddChars(chars, std::string_view(mask).substr(start, pos - start));
  }
  return chars;
}

TField* TLayerMultiNumericFieldType::CreateField(TStaticSet& dataSet,
                                                 const std::string& fieldName) const {
  TField* f = Attach(MakeRef<TLongStringField>(fieldName, 255), dataSet);
  f->SetValidChars(kMultiNumericChars);
  return f;
}

TField* TLayerMultiNumericFieldType::CreateFieldFromDescription(
    TStaticSet& dataSet, const TLayerFieldSettings& d) const {
  TField* f =
      InitFieldFromDescription(MakeRef<TLongStringField>(d.FieldName, SizeOf(d)), dataSet, d);
  f->SetSize(SizeOf(d));
  // The mask is trimmed so that one made of spaces alone counts as missing and falls back to
  // digits and the dot.
  std::string mask = Text::Trim(d.Mask);
  f->SetValidChars(mask.empty() ? std::string(kMultiNumericChars) : ValidCharsFromMask(mask));
  return f;
}

TGridColumn& TLayerMultiNumericFieldType::CreateGridColumn(TGridColumns& columns,
                                                           const TLayerFieldSettings& d,
                                                           ILayerEnumSource* enums) const {
  TGridColumn& c = TLayerStringFieldType::CreateGridColumn(columns, d, enums);
  c.SetEditStyle(c.EditStyle() | gesEllipsis);
  return c;
}

// --- Sums ---

TField* TLayerSummaFieldType::CreateField(TStaticSet& dataSet, const std::string& fieldName) const {
  TField* f = Attach(MakeRef<TExpressionField>(fieldName), dataSet);
  f->SetDefaultExpression("0");
  return f;
}

// Display and edit formats come from one mask: "0.00" unless the description gives another. The
// leading comma asks for thousands separators in the display only, so the text being edited stays
// free of them.
TField* TLayerSummaFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                         const TLayerFieldSettings& d) const {
  // The typed reference is kept because SetMask is called on the expression field itself, not
  // through the TField pointer that InitFieldFromDescription returns.
  auto sum = MakeRef<TExpressionField>(d.FieldName);
  TField* f = InitFieldFromDescription(sum, dataSet, d);
  std::string mask = d.Mask.empty() ? std::string("0.00") : d.Mask;
  f->SetDisplayFormat("," + mask);
  f->SetEditFormat(mask);
  // Trailing "#" positions are optional digits and are cut off for the field's own mask: "0.00##"
  // becomes "0.00", while both formats above keep the full form.
  std::string further = mask;
  while (!further.empty() && further.back() == '#') further.pop_back();
  sum->SetMask(further);
  f->SetDefaultExpression(d.DefaultValue);
  return f;
}

TField* TLayerBCDFieldType::CreateField(TStaticSet& dataSet, const std::string& fieldName) const {
  TField* f = Attach(MakeRef<TCurrField>(fieldName), dataSet);
  f->SetDefaultExpression("0");
  return f;
}

TField* TLayerBCDFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                       const TLayerFieldSettings& d) const {
  TField* f = InitFieldFromDescription(MakeRef<TCurrField>(d.FieldName), dataSet, d);
  f->SetDefaultExpression(d.DefaultValue);
  return f;
}

// --- Classifiers, dates, blobs ---

std::string TLayerStringClsFieldType::ExtraValidChars() {
  return "DFGIJLNQRSUVWYZdfgijlnqrsuvwyzЗОзо";
}

TField* TLayerStringClsFieldType::CreateField(TStaticSet& dataSet,
                                              const std::string& fieldName) const {
  // This is the class from Formatfields, not the one of the same name defined in this unit, so the
  // zero filling above does not apply. Its own valid characters are kept and the extra ones are
  // added to them.
  auto field = MakeRef<Formatfields::TStrFormatedField>(fieldName);
  std::string chars = field->ValidChars();
  AddChars(chars, ExtraValidChars());
  field->SetValidChars(chars);
  return Attach(field, dataSet);
}

TField* TLayerStringClsFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                             const TLayerFieldSettings& d) const {
  auto field = MakeRef<Formatfields::TStrFormatedField>(d.FieldName, SizeOf(d));
  std::string chars = field->ValidChars();
  AddChars(chars, ExtraValidChars());
  field->SetValidChars(chars);
  if (!d.Mask.empty()) field->SetEditMask("!" + d.Mask + ";0");
  TField* f = InitFieldFromDescription(field, dataSet, d);
  f->SetSize(SizeOf(d));
  return f;
}

// Takes the mask's formatting off the text before storing it, using the mask that the field
// received when it was created.
void TLayerStringClsFieldType::AssignText(TField& field, const std::string& text) const {
  field.SetAsString(Clsmasks::UnFormatClsStr(text, field.EditMask()));
}

TField* TLayerNewDateFieldType::CreateField(TStaticSet& dataSet,
                                            const std::string& fieldName) const {
  return Attach(MakeRef<Formatfields::TNewDateField>(fieldName), dataSet);
}

TField* TLayerNewDateFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                           const TLayerFieldSettings& d) const {
  auto field = MakeRef<Formatfields::TNewDateField>(d.FieldName);
  // Applied before the field joins the data set, and only when the description asks for
  // validation; otherwise the field keeps its default check mode.
  if (d.ValidateValues != 0) field->SetCheckMode(2);
  return InitFieldFromDescription(field, dataSet, d);
}

TGridColumn& TLayerNewDateFieldType::CreateGridColumn(TGridColumns& columns,
                                                      const TLayerFieldSettings& d,
                                                      ILayerEnumSource* enums) const {
  TGridColumn& c = TLayerFieldTypeBase::CreateGridColumn(columns, d, enums);
  if (!c.ReadOnly()) c.SetEditStyle(c.EditStyle() | gesPickList | gesCalendar);
  return c;
}

// The field stores dates as integers, so the text is converted here and not handed to the field as
// a string.
void TLayerNewDateFieldType::AssignText(TField& field, const std::string& text) const {
  field.SetAsInteger(Vmdateutils::StringToDateEx(text));
}

TField* TLayerClsFieldType::CreateField(TStaticSet& dataSet, const std::string& fieldName) const {
  return Attach(MakeRef<Formatfields::TNamedClsField>(fieldName), dataSet);
}

TField* TLayerClsFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                       const TLayerFieldSettings& d) const {
  // Dots in the mask are literals and take no code position: "00.00.00" leaves six characters, so
  // the integer class is used. ClsName is passed on only in that branch.
  std::string digits = d.Mask;
  std::erase(digits, '.');
  Ref<TField> field;
  // Codes of more than nine positions do not fit a 32-bit integer.
  if (Datatext::CharCount(digits) > 9) {
    field = MakeRef<Formatfields::TFltFormatedField>(d.FieldName);
  } else {
    auto cls = MakeRef<Formatfields::TNamedClsField>(d.FieldName);
    cls->SetClsName(d.ClsName);
    field = cls;
  }
  TField* f = InitFieldFromDescription(field, dataSet, d);
  f->SetEditMask(d.Mask);
  return f;
}

// Chooses the conversion by the shape of the text: "01.02" goes through the formatted conversion,
// "0102" through the plain one. Blank text goes to SetAsString first, so neither converter has to
// handle it.
void TLayerClsFieldType::AssignText(TField& field, const std::string& text) const {
  // A code typed without its dots is the plain number, checked against the mask's positions.
  if (Text::Trim(text).empty())
    field.SetAsString(text);
  else if (text.find('.') == std::string::npos)
    field.SetAsLargeInt(Clsmasks::UnFormatPlainCLS(text, field.EditMask()));
  else
    field.SetAsLargeInt(Clsmasks::UnFormatCLS(text, field.EditMask()));
}

TField* TLayerDateTimeFieldType::CreateField(TStaticSet& dataSet,
                                             const std::string& fieldName) const {
  return Attach(MakeRef<TDateTimeField>(fieldName), dataSet);
}

TField* TLayerDateTimeFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                            const TLayerFieldSettings& d) const {
  return InitFieldFromDescription(MakeRef<TDateTimeField>(d.FieldName), dataSet, d);
}

TField* TLayerBlobFieldType::CreateField(TStaticSet& dataSet, const std::string& fieldName) const {
  return Attach(MakeRef<TBlobField>(fieldName), dataSet);
}

TField* TLayerBlobFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                        const TLayerFieldSettings& d) const {
  return InitFieldFromDescription(MakeRef<TBlobField>(d.FieldName), dataSet, d);
}

TGridColumn& TLayerBlobFieldType::CreateGridColumn(TGridColumns& columns,
                                                   const TLayerFieldSettings& d,
                                                   ILayerEnumSource* enums) const {
  // Starts from the base column. The cell cannot be typed into, and the ellipsis button is what
  // remains for getting at the content.
  TGridColumn& c = TLayerFieldTypeBase::CreateGridColumn(columns, d, enums);
  c.SetReadOnly(true);
  c.SetEditStyle(c.EditStyle() | gesEllipsis);
  return c;
}

TField* TLayerTextBlobFieldType::CreateField(TStaticSet& dataSet,
                                             const std::string& fieldName) const {
  // The size is fixed at 8192 here and in the variant below; a FieldSize in the description has no
  // influence on it.
  return Attach(MakeRef<TLongStringField>(fieldName, 8192), dataSet);
}

TField* TLayerTextBlobFieldType::CreateFieldFromDescription(TStaticSet& dataSet,
                                                            const TLayerFieldSettings& d) const {
  TField* f = InitFieldFromDescription(MakeRef<TLongStringField>(d.FieldName, 8192), dataSet, d);
  f->SetSize(8192);
  return f;
}

// --- Registry ---

TLayerFieldTypes::TLayerFieldTypes() {
  RegisterFieldType(1, std::make_unique<TLayerIntegerFieldType>());
  RegisterFieldType(2, std::make_unique<TLayerSummaFieldType>());
  RegisterFieldType(3, std::make_unique<TLayerStringFieldType>());
  RegisterFieldType(22, std::make_unique<TLayerStringClsFieldType>());
  RegisterFieldType(4, std::make_unique<TLayerSummaFieldType>());
  RegisterFieldType(5, std::make_unique<TLayerNewDateFieldType>());
  RegisterFieldType(6, std::make_unique<TLayerClsFieldType>());
  RegisterFieldType(7, std::make_unique<TLayerFlagFieldType>());
  RegisterFieldType(8, std::make_unique<TLayerEnumFieldType>());
  RegisterFieldType(9, std::make_unique<TLayerRefFieldType>());
  RegisterFieldType(10, std::make_unique<TLayerIntToStrFieldType>());
  RegisterFieldType(11, std::make_unique<TLayerDateTimeFieldType>());
  RegisterFieldType(12, std::make_unique<TLayerDocumentNumberFieldType>());
  RegisterFieldType(13, std::make_unique<TLayerReferenceFieldType>());
  RegisterFieldType(14, std::make_unique<TLayerDetailFieldType>());
  RegisterFieldType(15, std::make_unique<TLayerIntegerFieldType>());
  RegisterFieldType(16, std::make_unique<TLayerBlobFieldType>());
  RegisterFieldType(17, std::make_unique<TLayerTextBlobFieldType>());
  RegisterFieldType(18, std::make_unique<TLayerMultiEnumFieldType>());
  RegisterFieldType(19, std::make_unique<TLayerDetailFieldType>());
  RegisterFieldType(20, std::make_unique<TLayerMultiNumericFieldType>());
  RegisterFieldType(23, std::make_unique<TLayerBCDFieldType>());
}

// An unknown code is an error, not a fallback to text. Callers that may meet one can ask
// IsRegistered first. The reference points into the registry, which goes on owning the handler.
const TLayerFieldTypeBase& TLayerFieldTypes::GetFieldType(int code) const {
  auto it = types_.find(std::to_string(code));
  if (it == types_.end())
    throw EBaseException("TLayerFieldTypes.GetFieldType: Неизвестный тип поля " +
                         std::to_string(code));
  return *it->second;
}

// Takes ownership. Registering a code again replaces and destroys the earlier handler, so
// references obtained for that code before must no longer be used.
void TLayerFieldTypes::RegisterFieldType(int code, std::unique_ptr<TLayerFieldTypeBase> fieldType) {
  types_[std::to_string(code)] = std::move(fieldType);
}

bool TLayerFieldTypes::IsRegistered(int code) const {
  return types_.count(std::to_string(code)) != 0;
}

// Turns the text keys back into numbers. The order is that of the container of text keys, so
// callers should not count on ascending codes.
std::vector<int> TLayerFieldTypes::Codes() const {
  std::vector<int> codes;
  for (const auto& entry : types_) codes.push_back(std::stoi(entry.first));
  return codes;
}

// A fixed list that does not consult the registry: registering a new numeric type does not change
// the answer until its code is added here.
bool TLayerFieldTypes::IsNumericFieldType(int code) {
  switch (code) {
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
    case 15:
      return true;
    default:
      return false;
  }
}

// Built on first use, so it is ready even for code that runs during static initialization, and the
// language guarantees a single construction across threads. It is handed out as const, so callers
// cannot register types through it.
const TLayerFieldTypes& LayerFieldTypes() {
  static const TLayerFieldTypes registry;
  return registry;
}
