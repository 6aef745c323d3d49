// Field objects of the in-memory data set: typed access to the current record, display
// attributes, and the change/validate/text events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/Interface.h"
#include "platform/core/SharedText.h"
#include "platform/core/Variant.h"
#include "platform/dataset/HookChain.h"
#include "platform/dataset/Relation.h"

class TStaticSet;

//! Field data types; the numbers are the class library's ordinals, which callers test.
enum TFieldType : int {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftADT = 26,
  ftArray = 27,
  ftReference = 28,
  ftDataSet = 29,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftVariant = 32,
  ftInterface = 33,
};

//! Column kind that stores values of a data type (text sizes above 1024 use long strings).
TColumnKind ColumnKindOf(TFieldType type, int size = 0);
//! Whether the data type is one of the text kinds callers treat as string operands (1, 12,
//! 15…31 except 25).
bool IsTextDataType(TFieldType type);
//! Whether the data type holds numbers (integers of every width, floats, money and BCD).
bool IsNumericDataType(TFieldType type);

//! Field kind: stored data, calculated (buffer slot, not in the change log), or looked up (no
//! storage: the value follows a key field of the same record, TLookupField).
enum TFieldKind : uint8_t { fkData = 0, fkCalculated = 1, fkLookup = 2 };

//! Text alignment of a field in grids.
enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

//! Handler of a field notification: a (callback, data) pair that can be saved and compared.
struct TFieldNotifyEvent {
  using TProc = void (*)(void* data, TField& sender);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TFieldNotifyEvent&, const TFieldNotifyEvent&) = default;
};

//! Handler that supplies a field's text (display = DisplayText, else Text).
struct TFieldGetTextEvent {
  using TProc = void (*)(void* data, TField& sender, std::string& text, bool display);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TFieldGetTextEvent&, const TFieldGetTextEvent&) = default;
};

//! Handler that takes typed text for a field instead of the field's own conversion.
struct TFieldSetTextEvent {
  using TProc = void (*)(void* data, TField& sender, const std::string& text);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TFieldSetTextEvent&, const TFieldSetTextEvent&) = default;
};

//! A field of a data set: one column seen through the current record.
class TField : public TInterfacedObject {
 public:
  //! A field of the given name, data type and size, not yet in a data set.
  TField(std::string fieldName, TFieldType dataType, int size = 0);
  ~TField() override;

  //! Class name as the class library spells it ("TIntegerField", ...).
  virtual const char* ClassName() const { return "TField"; }
  //! A field object of the same class and attributes, without handlers and data set.
  virtual Ref<TField> CloneDefinition() const;

  //! The data set the field belongs to (nullptr when detached).
  TStaticSet* DataSet() const { return dataSet_; }
  //! The column of the record layout (nullptr while the set is closed).
  TSector* Sector() const { return sector_; }
  //! Position of the field in its data set.
  int Index() const { return index_; }

  const std::string& FieldName() const { return fieldName_.str(); }
  void SetFieldName(std::string name);
  TFieldType DataType() const { return static_cast<TFieldType>(dataType_); }
  //! Data size: characters for texts, value width in bytes otherwise.
  int DataSize() const;
  //! Declared size (characters for texts; 0 for other types).
  int Size() const { return size_; }
  //! Changes the size; effective when the set is next opened.
  void SetSize(int size);
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
  //! Column kind of the storage.
  virtual TColumnKind ColumnKind() const { return ColumnKindOf(DataType(), size_); }

  //! Caption; the field name when none was set.
  const std::string& DisplayLabel() const {
    return displayLabel_.empty() ? fieldName_.str() : displayLabel_.str();
  }
  //! A caption spelt as the name shares its copy.
  void SetDisplayLabel(std::string_view text) {
    displayLabel_ = text == fieldName_.str() ? fieldName_ : TSharedText(text);
  }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  //! UI attribute only: programmatic writes always succeed.
  bool ReadOnly() const { return readOnly_; }
  //! Whether a value is under validation: the field's reads give that value, not the record's.
  bool Validating() const { return proposed_ != nullptr; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  const std::string& DisplayFormat() const { return Format(&TFormats::Display); }
  void SetDisplayFormat(std::string f) { SetFormat(&TFormats::Display, std::move(f)); }
  const std::string& EditFormat() const { return Format(&TFormats::Edit); }
  void SetEditFormat(std::string f) { SetFormat(&TFormats::Edit, std::move(f)); }
  const std::string& EditMask() const { return Format(&TFormats::Mask); }
  void SetEditMask(std::string m) { SetFormat(&TFormats::Mask, std::move(m)); }
  //! Literal assigned to new records.
  const std::string& DefaultExpression() const { return Format(&TFormats::Default); }
  void SetDefaultExpression(std::string e) { SetFormat(&TFormats::Default, std::move(e)); }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }
  //! Characters accepted when typing (empty = any).
  const std::string& ValidChars() const { return Format(&TFormats::ValidChars); }
  void SetValidChars(std::string c) { SetFormat(&TFormats::ValidChars, std::move(c)); }
  //! Whether the field holds a date as the integer yyyymmdd (filters then read a number below
  //! 3,000,000 compared with it as a day count).
  virtual bool IsYmdDate() const { return false; }
  //! Compares texts of this column as numbers where both are numbers.
  bool NumericString() const { return numericString_; }
  void SetNumericString(bool v) { numericString_ = v; }
  //! Free integer for callers (kept with the formats: fields of layers have none).
  intptr_t Tag() const { return formats_ ? formats_->Tag : 0; }
  void SetTag(intptr_t t) {
    if (t || formats_) Formats().Tag = t;
  }

  // Values of the current record (during OnValidate: the value being assigned).
  //! Whether the value is null.
  bool IsNull() const;
  //! The value (Null for null).
  Variant Value() const;
  //! Assigns a value (Null/Empty clear it).
  void SetValue(const Variant& v);
  std::string AsString() const;
  void SetAsString(const std::string& v);
  //! 32-bit integer; raises when the value does not fit.
  int32_t AsInteger() const;
  void SetAsInteger(int64_t v);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t v);
  double AsFloat() const;
  void SetAsFloat(double v);
  //! Stores a number as SetAsFloat does for a caller that knows the field's validate and change
  //! handlers to do nothing for it: a float column gets the number in place without calling
  //! them, and the set is marked modified. Any other column, and a write inside the pump hook,
  //! go through SetAsFloat.
  void StoreFloatUnheard(double v);
  //! StoreFloatUnheard for a caller that has found the set editing and holds its active record:
  //! what a write checks is checked once more only where it is cheap to.
  void StoreFloatUnheardIn(TRecordBuffer record, double v);
  bool AsBoolean() const;
  void SetAsBoolean(bool v);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime v);
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency v);
  //! The object held by an object-reference field.
  Ref<IInterface> AsInterface() const;
  void SetAsInterface(const Ref<IInterface>& v);
  //! Makes the value null.
  void Clear();
  //! Value before the pending change of the current record.
  Variant OldValue() const;

  //! Edit text (OnGetText with display = false, else the field's own text).
  std::string Text() const;
  //! Assigns typed text (OnSetText, else the field's own conversion).
  void SetText(const std::string& text);
  //! Display text (OnGetText with display = true, else formatted by DisplayFormat).
  std::string DisplayText() const;

  TFieldNotifyEvent OnChange;    //!< after a value is stored through the field
  TFieldNotifyEvent OnValidate;  //!< before a value is stored; raising rejects it
  //! The hooks that handles put into OnChange and OnValidate (platform/dataset/Hooks.h).
  THookChains& HookChains() { return hookChains_; }
  //! The handler that supplies the field's text (none: the field's own text).
  const TFieldGetTextEvent& OnGetText() const;
  void SetOnGetText(TFieldGetTextEvent handler);
  //! The handler that takes typed text (none: the field's own conversion).
  const TFieldSetTextEvent& OnSetText() const;
  void SetOnSetText(TFieldSetTextEvent handler);

 protected:
  //! The field's own text of the value (display: formatted for showing).
  virtual std::string GetText(bool display) const;
  //! The field's own conversion of typed text.
  virtual void AssignText(const std::string& text);
  //! Copies attributes to a clone.
  void CopyAttributes(TField& to) const;

 private:
  friend class TStaticSet;
  THookChains hookChains_;
  //! The buffer the getters read and the setters write.
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer WritableBuffer() const;
  //! Stores a value through the validate/store/change sequence.
  void Assign(const Variant& v);
  //! A lookup field's value in the buffer the getters read.
  Variant Looked() const;

  //! The texts that shape a value's input and output, the handlers that replace the field's
  //! own text, and the callers' tag. Most fields have none of them: they are made when one is
  //! first set, so that the fields of a data set (made for every detail layer opened) take less
  //! memory.
  struct TFormats {
    std::string Display, Edit, Mask, Default, ValidChars;
    TFieldGetTextEvent GetText;
    TFieldSetTextEvent SetText;
    intptr_t Tag = 0;
  };
  //! The field's TFormats, made when missing.
  TFormats& Formats();
  const std::string& Format(std::string TFormats::*text) const;
  void SetFormat(std::string TFormats::*text, std::string value);

  // What a write of a computed number reads first, beside the handlers above.
  TStaticSet* dataSet_ = nullptr;
  TSector* sector_ = nullptr;
  const Variant* proposed_ = nullptr;  // the value under validation
  std::unique_ptr<TFormats> formats_;  // none until a text, handler or tag is set
  // Names and captions come from the metadata and repeat in every detail layer's data set.
  TSharedText fieldName_;
  TSharedText displayLabel_;
  // The narrow members together, in 16 bytes: a data set of every detail layer has its own
  // fields, and a field of 120 bytes takes a block of 128 where one of 136 took 144.
  int index_ = -1;
  int size_ = 0;
  uint8_t dataType_;  // a TFieldType
  TFieldKind fieldKind_ = fkData;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
  bool numericString_ = false;
  TAlignment alignment_ = taLeftJustify;
};

// Field classes by storage. They differ in class name, default alignment and text form.

//! Integer field (32-bit interface, 64-bit storage).
class TIntegerField : public TField {
 public:
  explicit TIntegerField(std::string name, TFieldType type = ftInteger);
  const char* ClassName() const override { return "TIntegerField"; }
};
//! Small integer field.
class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(std::string name) : TIntegerField(std::move(name), ftSmallint) {}
  const char* ClassName() const override { return "TSmallintField"; }
};
//! Word field.
class TWordField : public TIntegerField {
 public:
  explicit TWordField(std::string name) : TIntegerField(std::move(name), ftWord) {}
  const char* ClassName() const override { return "TWordField"; }
};
//! Auto-increment field.
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(std::string name) : TIntegerField(std::move(name), ftAutoInc) {}
  const char* ClassName() const override { return "TAutoIncField"; }
};
//! 64-bit integer field.
class TLargeintField : public TField {
 public:
  explicit TLargeintField(std::string name);
  const char* ClassName() const override { return "TLargeintField"; }
};
//! Floating-point field.
class TFloatField : public TField {
 public:
  explicit TFloatField(std::string name, TFieldType type = ftFloat);
  const char* ClassName() const override { return "TFloatField"; }
};
//! Money field (64-bit scaled by 10^4).
class TCurrField : public TField {
 public:
  explicit TCurrField(std::string name);
  const char* ClassName() const override { return "TCurrField"; }
};
//! Boolean field.
class TBooleanField : public TField {
 public:
  explicit TBooleanField(std::string name);
  const char* ClassName() const override { return "TBooleanField"; }
};
//! Date-time field (day number); also date and time fields.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(std::string name, TFieldType type = ftDateTime);
  const char* ClassName() const override { return "TDateTimeField"; }
};
//! Short text field.
class TStringField : public TField {
 public:
  explicit TStringField(std::string name, int size = 20, TFieldType type = ftString);
  const char* ClassName() const override { return "TStringField"; }
};
//! Long text field (stored as long text whatever its size).
class TLongStringField : public TField {
 public:
  explicit TLongStringField(std::string name, int size = 255);
  const char* ClassName() const override { return "TLongStringField"; }
  TColumnKind ColumnKind() const override { return ckLongString; }
  Ref<TField> CloneDefinition() const override;
};
//! Memo field (long text).
class TMemoField : public TField {
 public:
  explicit TMemoField(std::string name, TFieldType type = ftMemo);
  const char* ClassName() const override { return "TMemoField"; }
};
//! Blob field (bytes; null distinct from empty).
class TBlobField : public TField {
 public:
  explicit TBlobField(std::string name, TFieldType type = ftBlob);
  const char* ClassName() const override { return "TBlobField"; }
};
//! Object-reference field: each record holds one counted reference.
class TInterfaceField : public TField {
 public:
  explicit TInterfaceField(std::string name);
  const char* ClassName() const override { return "TInterfaceField"; }
};

//! The texts a lookup field finds by the whole number of its key field.
using TLookupTexts = std::unordered_map<int64_t, std::string>;

//! A text field that stores nothing: its value in a record is the text that the record's key
//! field (a whole number) finds in a table of texts, null when the key is null or finds none.
//! Added to an open set it takes no room in the records; the table may change at any time and
//! the values follow. Sorting by it sorts by the texts (TStaticSet::SetIndexFieldNames); a
//! filter or a locate over it sees null. A write is refused unless it writes the value the field
//! has: the value follows the key.
class TLookupField : public TField {
 public:
  TLookupField(std::string name, int size, std::string keyField,
               std::shared_ptr<const TLookupTexts> texts);
  //! Callers see a text field.
  const char* ClassName() const override { return "TStringField"; }
  TColumnKind ColumnKind() const override { return ckNull; }
  Ref<TField> CloneDefinition() const override;
  const std::string& KeyFieldName() const { return keyField_; }
  const TLookupTexts& Texts() const { return *texts_; }
  void SetTexts(std::shared_ptr<const TLookupTexts> texts);
  //! The value in a record buffer of the field's set (null for none).
  Variant ValueIn(TRecordBuffer buf) const;

 private:
  std::string keyField_;
  std::shared_ptr<const TLookupTexts> texts_;
};

//! Creates the default field class for a data type (texts above 1024 characters: long text).
Ref<TField> CreateFieldOfType(const std::string& name, TFieldType type, int size = 0);
