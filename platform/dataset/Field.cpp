/*
 * Gives typed access to one column of a data set's current record. Getters find their record
 * through ActiveBuffer, and the ordinary setters meet in Assign, which converts, validates,
 * stores, marks the set modified and then announces the change. While a value is being validated
 * it lies in the data set's scratch record and the field's own reads go there. Lookup fields
 * branch off early, because their value is computed from a key column. Formats, text handlers and
 * tag share one block made on first need, and a factory picks the field class for a data type.
 */
#include "platform/dataset/Field.h"

#include <cmath>
#include <cstdio>

#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"

// A text of size 1024 is still a short string and one of 1025 a long one; CreateFieldOfType splits
// its classes at the same size, so the two limits must change together. Money and BCD share the
// 64-bit integer column with ftLargeint, which is why AsCurrency has to look at the data type as
// well.
TColumnKind ColumnKindOf(TFieldType type, int size) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return ckInteger;
    case ftBoolean:
      return ckBoolean;
    case ftFloat:
      return ckDouble;
    case ftCurrency:
    case ftBCD:
    case ftLargeint:
      return ckLargeInt;
    case ftDate:
    case ftTime:
    case ftDateTime:
      return ckDateTime;
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return size > 1024 ? ckLongString : ckShortString;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return ckLongString;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return ckBytes;
    case ftInterface:
      return ckInterface;
    default:
      return ckNull;
  }
}

bool IsTextDataType(TFieldType type) {
  // The range test relies on the ordinals of TFieldType, so a type placed between ftBlob and
  // ftOraClob becomes a text type here unless it is excluded as ftLargeint is.
  return type == ftString || type == ftBytes ||
         (type >= ftBlob && type <= ftOraClob && type != ftLargeint);
}

bool IsNumericDataType(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

// --- TField ---

TField::TField(std::string fieldName, TFieldType dataType, int size)
    : fieldName_(fieldName), size_(size), dataType_(static_cast<uint8_t>(dataType)) {}

TField::~TField() = default;

// The class is chosen from data type and size alone. A class that those two do not identify, such
// as TLongStringField or TLookupField, has to override this or its clone changes class.
Ref<TField> TField::CloneDefinition() const {
  Ref<TField> f = CreateFieldOfType(fieldName_.str(), DataType(), size_);
  CopyAttributes(*f);
  return f;
}

void TField::CopyAttributes(TField& to) const {
  // The factory replaces a text size of 0 by 20 and passes no size to number fields, so the
  // declared size is restored here.
  to.size_ = size_;
  to.fieldKind_ = fieldKind_;
  to.displayLabel_ = displayLabel_;
  to.visible_ = visible_;
  to.readOnly_ = readOnly_;
  to.required_ = required_;
  to.numericString_ = numericString_;
  to.alignment_ = alignment_;
  to.formats_ = formats_ ? std::make_unique<TFormats>(*formats_) : nullptr;
  if (to.formats_) {  // a clone has no handlers nor tag
    to.formats_->GetText = {};
    to.formats_->SetText = {};
    to.formats_->Tag = 0;
  }
}

// Makes the block on first use, so setters call it only when there is something to store; getters
// test formats_ themselves and leave it unmade.
TField::TFormats& TField::Formats() {
  if (!formats_) formats_ = std::make_unique<TFormats>();
  return *formats_;
}

const TFieldGetTextEvent& TField::OnGetText() const {
  // A shared empty handler lets the getter return a reference without making the formats block.
  static const TFieldGetTextEvent kNone;
  return formats_ ? formats_->GetText : kNone;
}

void TField::SetOnGetText(TFieldGetTextEvent handler) {
  // Clearing a handler that was never set must not make the block; an existing block has to take
  // the empty handler to drop the old one.
  if (handler || formats_) Formats().GetText = handler;
}

const TFieldSetTextEvent& TField::OnSetText() const {
  static const TFieldSetTextEvent kNone;
  return formats_ ? formats_->SetText : kNone;
}

void TField::SetOnSetText(TFieldSetTextEvent handler) {
  if (handler || formats_) Formats().SetText = handler;
}

const std::string& TField::Format(std::string TFormats::*text) const {
  static const std::string kNone;
  return formats_ ? (*formats_).*text : kNone;
}

void TField::SetFormat(std::string TFormats::*text, std::string value) {
  // Without a block the text already reads as empty, so storing an empty one would only cost
  // memory.
  if (!formats_ && value.empty()) return;
  Formats().*text = std::move(value);
}

void TField::SetFieldName(std::string name) {
  if (dataSet_ && dataSet_->Active())
    throw EDataSetError(dataSet_->Name(), "Нельзя переименовать поле открытого набора данных",
                        "SetFieldName");
  fieldName_ = TSharedText(name);
  if (dataSet_) dataSet_->fieldIndexValid_ = false;  // its names are looked up afresh
  // Runs for a detached field too, unlike the index reset above, which needs a data set.
  TStaticSet::FieldsChanged();
}

void TField::SetSize(int size) {
  size_ = size;
}

// Reports the width of the data type, not of its storage: ftSmallint and ftWord give 2, ftInteger
// and ftAutoInc 4, though all share one column kind. A lookup field has kind ckNull and so gives
// 0.
int TField::DataSize() const {
  switch (ColumnKind()) {
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return size_;
    case ckBoolean:
      return 2;
    case ckInteger:
      return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4;
    case ckNull:
      return 0;
    default:
      return 8;
  }
}

TRecordBuffer TField::ActiveBuffer() const {
  if (!dataSet_ || !sector_) return nullptr;
  // Only the field under validation is redirected to the scratch record; a handler that reads
  // other fields still gets the current record.
  if (proposed_) return dataSet_->scratch_;
  return dataSet_->ActiveBuffer();
}

// Picks the record a write goes to, or raises. The pump test comes before the state test because a
// pumped record is written whatever state the set is in.
TRecordBuffer TField::WritableBuffer() const {
  if (!dataSet_ || !sector_)
    throw EDataSetError(dataSet_ ? dataSet_->Name() : std::string(),
                        "Набор данных закрыт: поле \"" + fieldName_.str() + "\" недоступно",
                        "SetValue");
  // Inside the pump hook writes go straight into the record being pumped.
  if (dataSet_->pumping_) return dataSet_->testing_;
  TDataSetState st = dataSet_->State();
  if (st != dsEdit && st != dsInsert && st != dsSetKey && st != dsCalcFields)
    throw EDataSetError(dataSet_->Name(),
                        "Набор данных не находится в режиме редактирования или вставки",
                        "SetValue");
  return dataSet_->ActiveBuffer();
}

Variant TField::Looked() const {
  // The cast is valid only for a TLookupField, so fkLookup must not be set on a field of another
  // class.
  return static_cast<const TLookupField*>(this)->ValueIn(ActiveBuffer());
}

// The target is fetched first, so a closed set or a wrong state raises before anything is
// converted or a handler runs. The value then takes one of three ways: in place, checked number,
// or general conversion through the scratch record.
void TField::Assign(const Variant& v) {
  TRecordBuffer target = WritableBuffer();
  if (fieldKind_ == fkLookup) {
    // A copy of a record writes the value the field has already: that one is taken.
    if (VarToStr(v) == AsString()) return;
    throw EDataSetError(dataSet_->Name(),
                        "Поле \"" + fieldName_.str() + "\" получает значение по полю \"" +
                            static_cast<const TLookupField*>(this)->KeyFieldName() + "\"",
                        "SetValue");
  }
  if (dataSet_->pumping_) {
    sector_->SetBufVariant(target, v);  // no events, no marking
    return;
  }
  // Taken once before any handler runs, so the same answer governs both OnValidate and OnChange of
  // this write.
  const bool events = dataSet_->EventsEnabled(evFieldEvents);
  const bool validating = OnValidate && events;
  const TColumnKind kind = sector_->Kind();
  const auto& raw = v.Raw();
  // Alternative 5 of the raw variant is the double, as the std::get shows; if the alternatives are
  // reordered, this index and the one below must follow.
  if (!validating && (kind == ckDouble || kind == ckDateTime) && raw.index() == 5) {
    // A number into a number column cannot be refused: it is written in place.
    sector_->SetBufFloat(target, std::get<double>(raw));
  } else if (kind == ckDouble && raw.index() == 5) {
    // The same checked: the handler sees the number in the scratch record, and the record gets
    // what the scratch holds then (a handler may have written the field again).
    TRecordBuffer scratch = dataSet_->scratch_;
    sector_->SetBufFloat(scratch, std::get<double>(raw));
    // From here until the pointer is reset, ActiveBuffer answers with the scratch record, so the
    // number has to be in it already.
    proposed_ = &v;
    try {
      OnValidate.Code(OnValidate.Data, *this);
    } catch (...) {
      // Without this reset the field would go on reading the scratch record after a rejected
      // value. The target has not been written yet, so the record keeps its old value.
      proposed_ = nullptr;
      throw;
    }
    proposed_ = nullptr;
    // A null left in the scratch must arrive as null, not as whatever number its slot would read
    // as.
    if (sector_->BufIsNull(scratch))
      sector_->BufClear(target);
    else
      sector_->SetBufFloat(target, sector_->RawDouble(scratch));
  } else {
    TRecordBuffer scratch = dataSet_->scratch_;
    // A value that owns nothing (a number, a date, a flag) may stay in the scratch record: the
    // next write of the column then converts in place instead of making the slot again.
    const bool owning = IsTextKind(kind) || kind == ckInterface;
    // Convert first: a value the column cannot hold is refused before any handler runs.
    sector_->SetBufVariant(scratch, v);
    if (validating) {
      proposed_ = &v;
      try {
        OnValidate.Code(OnValidate.Data, *this);
      } catch (...) {
        proposed_ = nullptr;
        // Texts and interface references are released from the scratch on both exits, so it does
        // not keep an object alive after the write.
        if (owning) sector_->BufClear(scratch);
        throw;
      }
      proposed_ = nullptr;
    }
    sector_->CopyBuf(target, scratch);
    if (owning) sector_->BufClear(scratch);
  }
  // Set before OnChange, so the handler finds the value stored and the set already modified; a
  // rejected value never gets here.
  dataSet_->modified_ = true;
  if (OnChange && events) OnChange.Code(OnChange.Data, *this);
}

bool TField::IsNull() const {
  if (fieldKind_ == fkLookup) return Looked().IsClear();
  TRecordBuffer b = ActiveBuffer();
  // No buffer, as with a closed set, counts as null; the other getters likewise answer with null,
  // zero, false or an empty text instead of raising.
  return !b || sector_->BufIsNull(b);
}

Variant TField::Value() const {
  if (fieldKind_ == fkLookup) return Looked();
  TRecordBuffer b = ActiveBuffer();
  return b ? sector_->GetBufVariant(b) : Variant::Null();
}

void TField::SetValue(const Variant& v) {
  Assign(v);
}

std::string TField::AsString() const {
  if (fieldKind_ == fkLookup) return VarToStr(Looked());
  TRecordBuffer b = ActiveBuffer();
  return b ? sector_->GetBufString(b) : std::string();
}

void TField::SetAsString(const std::string& v) {
  Assign(Variant(v));
}

int32_t TField::AsInteger() const {
  TRecordBuffer b = ActiveBuffer();
  if (!b) return 0;
  int64_t v = fieldKind_ == fkLookup ? AsLargeInt() : sector_->GetBufInteger(b);
  // A value outside 32 bits raises rather than being cut: 2147483647 passes, 2147483648 does not.
  if (v < INT32_MIN || v > INT32_MAX) throw EVariantConversion(std::to_string(v));
  return static_cast<int32_t>(v);
}

void TField::SetAsInteger(int64_t v) {
  Assign(Variant(static_cast<long long>(v)));
}

int64_t TField::AsLargeInt() const {
  if (fieldKind_ == fkLookup) {
    const Variant v = Looked();
    return v.IsClear() ? 0 : v.AsInt64();
  }
  TRecordBuffer b = ActiveBuffer();
  return b ? sector_->GetBufInteger(b) : 0;
}

void TField::SetAsLargeInt(int64_t v) {
  Assign(Variant(static_cast<long long>(v)));
}

double TField::AsFloat() const {
  if (fieldKind_ == fkLookup) {
    const Variant v = Looked();
    return v.IsClear() ? 0 : v.AsDouble();
  }
  TRecordBuffer b = ActiveBuffer();
  return b ? sector_->GetBufFloat(b) : 0;
}

void TField::SetAsFloat(double v) {
  Assign(Variant(v));
}

void TField::StoreFloatUnheard(double v) {
  // With no set or column this path ends in WritableBuffer's error, raised through SetAsFloat; in
  // the pump hook it ends in Assign's direct write.
  if (!dataSet_ || !sector_ || dataSet_->pumping_ || sector_->Kind() != ckDouble) {
    SetAsFloat(v);
    return;
  }
  // What Assign leaves in the record when the handlers change nothing: the number itself.
  sector_->StoreDouble(WritableBuffer(), v);
  dataSet_->modified_ = true;
}

void TField::StoreFloatUnheardIn(TRecordBuffer record, double v) {
  // In place only when the state allows writing and the record is the active one. dsCalcFields is
  // left out of the list, so it takes the slower way, where WritableBuffer accepts it.
  if (!dataSet_ || !sector_ || dataSet_->pumping_ || sector_->Kind() != ckDouble ||
      (dataSet_->state_ != dsEdit && dataSet_->state_ != dsInsert &&
       dataSet_->state_ != dsSetKey) ||
      record != dataSet_->ActiveBuffer()) {
    StoreFloatUnheard(v);
    return;
  }
  sector_->StoreDouble(record, v);
  dataSet_->modified_ = true;
}

bool TField::AsBoolean() const {
  if (fieldKind_ == fkLookup) {
    const Variant v = Looked();
    return !v.IsClear() && v.AsBoolean();
  }
  TRecordBuffer b = ActiveBuffer();
  return b && sector_->GetBufBoolean(b);
}

void TField::SetAsBoolean(bool v) {
  Assign(Variant(v));
}

TDateTime TField::AsDateTime() const {
  return TDateTime{AsFloat()};
}

void TField::SetAsDateTime(TDateTime v) {
  Assign(Variant(v));
}

TCurrency TField::AsCurrency() const {
  if (fieldKind_ == fkLookup) return TCurrency::FromDouble(AsFloat());
  TRecordBuffer b = ActiveBuffer();
  if (!b || sector_->BufIsNull(b)) return {};
  // Money columns hold the value scaled by 10^4, so 12.34 lies there as 123400 and is taken
  // without passing through a double. A plain ftLargeint has the same column kind but no scale:
  // its 5 would turn into 0.0005 here, hence the type test.
  if (sector_->Kind() == ckLargeInt && (DataType() == ftCurrency || DataType() == ftBCD))
    return TCurrency{sector_->RawInt(b)};
  return TCurrency::FromDouble(sector_->GetBufFloat(b));
}

void TField::SetAsCurrency(TCurrency v) {
  Assign(Variant(v));
}

Ref<IInterface> TField::AsInterface() const {
  TRecordBuffer b = ActiveBuffer();
  return b ? sector_->GetBufInterface(b) : nullptr;
}

void TField::SetAsInterface(const Ref<IInterface>& v) {
  // An empty reference is stored as null, so IsNull tells it apart from a held object.
  Assign(v ? Variant(v) : Variant::Null());
}

void TField::Clear() {
  Assign(Variant::Null());
}

Variant TField::OldValue() const {
  if (!dataSet_ || !sector_) return Variant::Null();
  // Three cases in order: a kept old record answers by itself; without one, an inserted record had
  // no value before; any other record is unchanged, so its current value is the old one.
  TRecordBuffer old = dataSet_->OldBuffer();
  // The lookup runs on the old record's key, giving the text that belonged to the key before the
  // change.
  if (fieldKind_ == fkLookup && old) return static_cast<const TLookupField*>(this)->ValueIn(old);
  if (old) return sector_->GetBufVariant(old);
  if (dataSet_->UpdateStatus() == usInserted) return Variant::Null();
  return Value();
}

std::string TField::Text() const {
  if (const TFieldGetTextEvent& handler = OnGetText()) {
    // Starts empty, so a handler that leaves the text alone makes the field show nothing; the
    // field's own text is not a fallback.
    std::string t;
    handler.Code(handler.Data, const_cast<TField&>(*this), t, false);
    return t;
  }
  return GetText(false);
}

void TField::SetText(const std::string& text) {
  if (const TFieldSetTextEvent& handler = OnSetText()) {
    // The handler replaces the conversion entirely: nothing is stored unless it writes the field
    // itself.
    handler.Code(handler.Data, *this, text);
    return;
  }
  AssignText(text);
}

std::string TField::DisplayText() const {
  if (const TFieldGetTextEvent& handler = OnGetText()) {
    std::string t;
    handler.Code(handler.Data, const_cast<TField&>(*this), t, true);
    return t;
  }
  return GetText(true);
}

namespace {

// Number text by a display format: "," prefix groups thousands with a blank; the digits after
// the point are "0" (always shown) and "#" (shown when not zero).
std::string FormatNumber(double v, const std::string& format) {
  // Take 1234567.5 with ",0.0#": grouping is on, one digit is fixed and one optional, so it prints
  // as "1234567.50"; the last zero is dropped, the digits are grouped, and the result is "1 234
  // 567,5".
  bool group = !format.empty() && format[0] == ',';
  size_t point = format.find('.');
  int fixed = 0, optional = 0;
  if (point != std::string::npos)
    for (size_t i = point + 1; i < format.size(); ++i) {
      // Counting ends at the first other character, and any text after the digits does not reach
      // the output.
      if (format[i] == '0')
        ++fixed;
      else if (format[i] == '#')
        ++optional;
      else
        break;
    }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", fixed + optional, v);
  std::string s = buf;
  size_t dot = s.find('.');
  std::string intPart = dot == std::string::npos ? s : s.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  while (static_cast<int>(frac.size()) > fixed && frac.back() == '0') frac.pop_back();
  bool negative = !intPart.empty() && intPart[0] == '-';
  // The sign is taken off before grouping; otherwise -123 would have three characters after its
  // first and come out as "- 123".
  if (negative) intPart.erase(0, 1);
  if (group) {
    std::string grouped;
    for (size_t i = 0; i < intPart.size(); ++i) {
      // A blank goes before a digit when the count of digits left, itself included, divides by 3:
      // in 1234 that is the 2, giving "1 234".
      if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += ' ';
      grouped += intPart[i];
    }
    intPart = std::move(grouped);
  }
  std::string out = negative ? "-" + intPart : intPart;
  // The decimal mark is a comma, and it is left out when no digits remain, so 5 with "0.##" gives
  // "5".
  if (!frac.empty()) out += "," + frac;
  return out;
}

}  // namespace

std::string TField::GetText(bool display) const {
  if (fieldKind_ == fkLookup) return VarToStr(Looked());
  TRecordBuffer b = ActiveBuffer();
  if (!b || sector_->BufIsNull(b)) return {};
  const std::string& format = display ? DisplayFormat() : EditFormat();
  TColumnKind k = sector_->Kind();
  // Formats shape number columns only; a format set on a date or text column is ignored and the
  // column's own text is returned.
  if (!format.empty() && (k == ckDouble || k == ckLargeInt || k == ckInteger))
    return FormatNumber(sector_->GetBufFloat(b), format);
  if (k == ckBoolean) return sector_->GetBufBoolean(b) ? "True" : "False";
  return sector_->GetBufString(b);
}

void TField::AssignText(const std::string& text) {
  // Emptied input in a column that is not text stores null instead of passing "" to the
  // conversion; a text column is assigned the empty text itself.
  if (text.empty() && !IsTextKind(ColumnKind())) {
    Clear();
    return;
  }
  SetAsString(text);
}

// --- Field classes ---

TIntegerField::TIntegerField(std::string name, TFieldType type) : TField(std::move(name), type) {
  SetAlignment(taRightJustify);
}
TLargeintField::TLargeintField(std::string name) : TField(std::move(name), ftLargeint) {
  SetAlignment(taRightJustify);
}
TFloatField::TFloatField(std::string name, TFieldType type) : TField(std::move(name), type) {
  SetAlignment(taRightJustify);
}
TCurrField::TCurrField(std::string name) : TField(std::move(name), ftCurrency) {
  SetAlignment(taRightJustify);
}
TBooleanField::TBooleanField(std::string name) : TField(std::move(name), ftBoolean) {}
TDateTimeField::TDateTimeField(std::string name, TFieldType type) : TField(std::move(name), type) {}
TStringField::TStringField(std::string name, int size, TFieldType type)
    : TField(std::move(name), type, size) {}
TLongStringField::TLongStringField(std::string name, int size)
    : TField(std::move(name), ftString, size) {}
TMemoField::TMemoField(std::string name, TFieldType type) : TField(std::move(name), type) {}
TBlobField::TBlobField(std::string name, TFieldType type) : TField(std::move(name), type) {}
TInterfaceField::TInterfaceField(std::string name) : TField(std::move(name), ftInterface) {}

Ref<TField> TLongStringField::CloneDefinition() const {
  // The factory gives this class only above 1024 characters, so a field of size 255 would be
  // cloned as a short string.
  Ref<TField> f = MakeRef<TLongStringField>(FieldName(), Size());
  CopyAttributes(*f);
  return f;
}

TLookupField::TLookupField(std::string name, int size, std::string keyField,
                           std::shared_ptr<const TLookupTexts> texts)
    : TField(std::move(name), ftString, size), keyField_(std::move(keyField)) {
  // This kind sends the getters to ValueIn and makes Assign refuse writes that would change the
  // value.
  SetFieldKind(fkLookup);
  SetTexts(std::move(texts));
}

void TLookupField::SetTexts(std::shared_ptr<const TLookupTexts> texts) {
  // The table pointer is never left null, since ValueIn and Texts dereference it without a test.
  texts_ = texts ? std::move(texts) : std::make_shared<const TLookupTexts>();
}

Ref<TField> TLookupField::CloneDefinition() const {
  // The clone shares the table itself, not a copy; a later SetTexts on one of the two fields does
  // not reach the other.
  Ref<TField> f = MakeRef<TLookupField>(FieldName(), Size(), keyField_, texts_);
  CopyAttributes(*f);
  return f;
}

// Takes the record as a parameter so that current, scratch and old records are all served by the
// same code. A missing record, key field or column, a null key and a key without a text all give
// null.
Variant TLookupField::ValueIn(TRecordBuffer buf) const {
  if (!buf || !DataSet()) return Variant::Null();
  // The key field is found by name on every read, so it may be replaced in the set, but renaming
  // it makes the lookup give null.
  const TField* key = DataSet()->FindField(keyField_);
  const TSector* column = key ? key->Sector() : nullptr;
  if (!column || column->BufIsNull(buf)) return Variant::Null();
  int64_t code;
  try {
    code = column->GetBufInteger(buf);
  } catch (const EBaseException&) {
    return Variant::Null();  // a key that is no number finds nothing
  }
  const auto found = texts_->find(code);
  return found == texts_->end() ? Variant::Null() : Variant(found->second);
}

// Must agree with ColumnKindOf, since the class made here normally takes its storage from the data
// type.
Ref<TField> CreateFieldOfType(const std::string& name, TFieldType type, int size) {
  switch (type) {
    case ftSmallint:
      return MakeRef<TSmallintField>(name);
    case ftInteger:
      return MakeRef<TIntegerField>(name);
    case ftWord:
      return MakeRef<TWordField>(name);
    case ftAutoInc:
      return MakeRef<TAutoIncField>(name);
    case ftLargeint:
      return MakeRef<TLargeintField>(name);
    case ftFloat:
      return MakeRef<TFloatField>(name);
    case ftCurrency:
    case ftBCD: {
      // TCurrField sets its own data type, so a field asked for as ftBCD reports ftCurrency
      // afterwards.
      Ref<TField> f = MakeRef<TCurrField>(name);
      return f;
    }
    case ftBoolean:
      return MakeRef<TBooleanField>(name);
    case ftDate:
    case ftTime:
    case ftDateTime:
      return MakeRef<TDateTimeField>(name, type);
    case ftString:
    case ftFixedChar:
    case ftWideString:
      if (size > 1024) return MakeRef<TLongStringField>(name, size);
      // A short text needs a positive size, so 20 stands in when none is given.
      return MakeRef<TStringField>(name, size > 0 ? size : 20, type);
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return MakeRef<TMemoField>(name, type);
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return MakeRef<TBlobField>(name, type);
    case ftInterface:
      return MakeRef<TInterfaceField>(name);
    default:
      // Types without a class of their own keep their data type in a plain TField; their column
      // kind is ckNull.
      return MakeRef<TField>(name, type, size);
  }
}
