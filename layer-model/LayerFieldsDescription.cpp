/*
 * Keeps the field descriptions of a layer as records of a data set: loads them from LayerFields,
 * reads and changes the current record, finds records by name and makes filtered or per-layer
 * copies. Reads go straight to the record buffer through cached column sectors, while the
 * description's setters go through the data set's fields, so that the change hook can adjust the
 * mask and the aggregate. A record can also have an object of its own, whose handle sits in the
 * EntityRef column and which works on the raw buffer. The name index, the linked-field lists and
 * the kept readings are caches beside the records, dropped or rebuilt on data-set events. The
 * columns must be bound to an active set before they are used; EnsureBound does this on demand.
 */
#include "layer-model/LayerFieldsDescription.h"

#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layer-model/DescriptionSeams.h"
#include "layer-model/KeptFieldsReadings.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/sql/QueryManager.h"

namespace {

//! Column names in the order of TLayerFieldsDescription::TColumnIndex.
const char* const kColumnNames[TLayerFieldsDescription::cColumnCount] = {
    "ID",           "FieldName",      "DisplayLabel",
    "DBName",       "FieldType",      "FieldRole",
    "DefaultValue", "ReadOnly",       "Required",
    "Hidden",       "FieldSize",      "Mask",
    "ClsName",      "EnumRef",        "HandlerName",
    "LinkedField",  "LinkedName",     "AggregateFunc",
    "Formula1",     "Formula2",       "FieldPosition",
    "Width",        "ValidateValues", "AGGREGATIONTYPE",
    "NaturalKey",   "ClsStoredName",  "FIELDTYPEREF",
    "SaveIntoDB",   "EntityRef",      "RegExpress",
    "FieldFlags"};

//! The column list of the select, blanks included, before the mask column is moved to a cast.
const char* const kSelectColumns =
    "ID,FieldName,DisplayLabel,DBName,FieldType,FieldRole,DefaultValue,ReadOnly,Required,Hidden,"
    "FieldSize,Mask,ClsName,EnumRef,HandlerName, LinkedField,LinkedName,AggregateFunc,Formula1,"
    "Formula2,FieldPosition,Width,ValidateValues,AGGREGATIONTYPE,NaturalKey,ClsStoredName, "
    "FIELDTYPEREF";

// Counted in characters, not bytes. The 412 in TLayerFieldsDescription::SetFormula is this size
// less 100, so the two numbers must change together.
constexpr size_t kFormula1Size = 512;

// Paired by position with kMappedClsNames: a name found here at index i is read as the i-th name
// there, so "FinSourceCls" (index 4) becomes "NotifyTypes". Both lists must keep the same length
// and order.
const std::vector<std::string> kStoredClsNames = {"FacialAccCls", "FinTypeCls",   "MeansTypeCls",
                                                  "FactCls",      "FinSourceCls", "SubKESR"};
const std::vector<std::string> kMappedClsNames = {"FacialAcc_Cls", "FinType",     "MeansType",
                                                  "Fact",          "NotifyTypes", "KESRSubCode"};

//! The two halves of a formula: up to 512 characters, then the rest.
std::pair<std::string, std::string> SplitFormula(const std::string& text) {
  // A formula of exactly 512 characters stays whole and the second half is empty; one of 600
  // splits into 512 and 88. Text positions count from 1, so the rest starts at 513.
  if (Text::Length(text) <= kFormula1Size) return {text, std::string()};
  return {Text::Copy(text, 1, kFormula1Size), Text::CopyFrom(text, kFormula1Size + 1)};
}

//! The ReadOnly column value SetReadOnly stores over the present one.
int32_t ReadOnlyValue(bool value, int32_t present) {
  // Clearing resets only the plain states: 1 becomes 0, while 2 and 3, which belong to
  // SetReadOnlyField and SetManualInput, are kept.
  if (value) return 1;
  return (present == 0 || present == 1) ? 0 : present;
}

//! The ReadOnly column value of SetReadOnlyField; -1 when nothing changes.
int32_t ReadOnlyFieldValue(bool value, int32_t present, int32_t role) {
  // A plain read-only mark (1) outranks this setter, so it is left as it is in both directions.
  if (present == 1) return -1;
  if (value) return 2;
  // Role 4 counts as read-only by itself, so 0 would not unlock such a field; 3 is the one value
  // that IsReadOnlyComposite lets through for it.
  return role == 4 ? 3 : 0;
}

//! The ReadOnly column value of SetManualInput; -1 when nothing changes.
int32_t ManualInputValue(bool value, int32_t present) {
  // As with SetReadOnlyField, a present 1 wins. Turning manual input off undoes only a 3: a
  // present 2 stays 2, since -1 tells the caller not to write.
  if (present == 1) return -1;
  if (value) return 3;
  return present == 3 ? 0 : -1;
}

// Examples as (readOnly, role): (0, 4) is read-only through the role, (3, 4) is open for input,
// (2, 1) is read-only through the column, (3, 1) is open.
bool IsReadOnlyComposite(int32_t readOnly, int32_t role) {
  return readOnly == 1 || readOnly == 2 || (role == 4 && readOnly != 3);
}

}  // namespace

// ---- Free routines ----------------------------------------------------------------------------

namespace Ulayerfieldsdescription {

// Names that are not in the stored list pass through unchanged, so a name already in its mapped
// form, such as "FinType", can be given again without harm.
std::string MapClsName(const std::string& stored) {
  const int index = Ucorebase::IndexOfString(stored, kStoredClsNames);
  return index < 0 ? stored : kMappedClsNames[index];
}

// Expands the short numeric form of a mask: a leading "n" is dropped and each run of digits
// becomes that many zeros, with other characters copied. "n3.2" gives "000.00". A mask that is
// empty or does not begin with a small "n" comes back as it was.
std::string NormalizeMask(const std::string& mask) {
  if (mask.empty() || mask[0] != 'n') return mask;
  std::string result;
  size_t i = 1;
  while (i < mask.size()) {
    if (mask[i] >= '0' && mask[i] <= '9') {
      size_t count = 0;
      // The whole run is read as one decimal number, so "n12" yields twelve zeros rather than one
      // and then two.
      while (i < mask.size() && mask[i] >= '0' && mask[i] <= '9') {
        count = count * 10 + static_cast<size_t>(mask[i] - '0');
        if (count > 4096) count = 4096;  // a mask is never that long: keep the text bounded
        ++i;
      }
      // A count of 0 adds nothing, so "n0.2" gives ".00".
      result.append(count, '0');
    } else {
      result += mask[i++];
    }
  }
  return result;
}

// Reads one text from LayerBlobs into a temporary one-column data set. The result is empty without
// a query manager and also when there is no such row, so a caller can't tell these cases from a
// stored empty text.
std::string ReadLayerBlob(const Ref<TQueryManager>& manager, int32_t recordID, int32_t valueIndex) {
  if (!manager) return {};
  auto data = MakeRef<TStaticSet>();
  data->CreateField("ValueData", ftMemo);
  // Both numbers are integers formatted by the system itself.
  manager->OpenQuery(*data, Text::Format("[PumpData] {select ValueData from LayerBlobs where "
                                         "(RecordID=%d) and (ValueIndex=%d)}",
                                         {recordID, valueIndex}));
  data->First();
  if (data->Eof()) return {};
  return data->FieldByName("ValueData")->AsString();
}

// Hides group headings that have no visible field under them. A heading sits at a multiple of
// 10000000 in FieldPosition and its fields take the positions up to the next multiple. Candidates
// are collected first, then each range is counted with a temporary filter. The cursor is not put
// back afterwards.
void HideEmptyFieldGroups(const Ref<ILayerFieldsDescription>& fields) {
  TStaticSet& data = *fields->Data();
  // Heading records first: the filter below moves the cursor.
  std::vector<TRecordHandle> headings;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int32_t position = fields->FieldPosition();
    // Detail fields (types 14 and 19) and "ClsTree" fields may stand at a heading's position with
    // role 5, but they have content of their own and are not hidden for lack of followers.
    if (fields->FieldRole() == 5 && !fields->Hidden() && fields->FieldType() != 14 &&
        fields->FieldType() != 19 && !Text::SameText(fields->HandlerName(), "ClsTree") &&
        position % 10000000 == 0)
      headings.push_back(data.GetBookmark());
  }
  // The caller's filter is put back after each count, before the heading is edited, so that hiding
  // a heading doesn't happen under the range filter.
  const std::string savedFilter = data.Filter();
  const bool savedFiltered = data.Filtered();
  for (TRecordHandle heading : headings) {
    if (!data.BookmarkValid(heading)) continue;
    data.GotoBookmark(heading);
    const int32_t position = fields->FieldPosition();
    bool empty;
    try {
      // A heading at 20000000 covers 20000001 to 29999999. The range leaves out the heading itself
      // and the next heading, so the order in which headings are handled doesn't change the
      // outcome. Fields with Hidden 2 fail "Hidden = 0" and do not keep a group visible.
      data.SetFilter(Text::Format("(Hidden = 0) and (FieldPosition between %d and %d)",
                                  {position + 1, position + 9999999}));
      data.SetFiltered(true);
      empty = data.RecordCount() == 0;
      data.SetFiltered(savedFiltered);
      data.SetFilter(savedFilter);
    } catch (...) {
      data.SetFiltered(savedFiltered);
      data.SetFilter(savedFilter);
      throw;
    }
    // Restoring the filter may have moved the cursor, so the heading is sought again by its
    // bookmark before the edit.
    if (empty && data.BookmarkValid(heading)) {
      data.GotoBookmark(heading);
      fields->Edit();
      fields->SetHidden(true);
      fields->Post();
    }
  }
}

}  // namespace Ulayerfieldsdescription

// ---- TLayerFieldsDescription ------------------------------------------------------------------

TLayerFieldsDescription::TLayerFieldsDescription(bool standalone)
    : TGroupDataSet(true), standalone_(standalone), changeHook_(true) {}

namespace {
// The handles of the change hooks each description puts on the fields of its data set, which
// can outlive it (Data hands it out), kept beside the description as its readings are (below).
struct TFieldHooks {
  // Guards Items, which the descriptions of the whole process share.
  std::mutex Mutex;
  // The key is the description's address, the same pointer the hook carries in its Data.
  std::unordered_map<const void*, std::vector<THookHandle>> Items;
};

TFieldHooks& FieldHooks() {
  // Never destroyed: descriptions kept by static objects may end after it would.
  static auto* hooks = new TFieldHooks;
  return *hooks;
}

//! Takes the description's change hooks off the fields of its data set: their handles end.
void RemoveFieldHooks(const void* description) {
  // Declared outside the locked block on purpose: the handles are moved here under the lock and
  // end when the function returns, after the mutex has been released, so disconnecting never runs
  // with the table locked.
  std::vector<THookHandle> ending;
  {
    TFieldHooks& hooks = FieldHooks();
    std::lock_guard<std::mutex> lock(hooks.Mutex);
    auto found = hooks.Items.find(description);
    if (found == hooks.Items.end()) return;
    ending = std::move(found->second);
    hooks.Items.erase(found);
  }
}

//! Puts the description's change hooks on every field of its data set (those of before go
//! first).
void InstallFieldHooks(TStaticSet& data, TFieldNotifyEvent hook) {
  // Without this a second binding would leave two hooks on a field, and a single change would be
  // reported twice.
  RemoveFieldHooks(hook.Data);
  // The hooks are connected before the lock is taken; the table is locked only to store the
  // finished list.
  std::vector<THookHandle> installed;
  for (int i = 0; i < data.FieldCount(); ++i)
    installed.push_back(Udatasethooks::ConnectOnChange(*data.Fields(i), hook));
  TFieldHooks& hooks = FieldHooks();
  std::lock_guard<std::mutex> lock(hooks.Mutex);
  hooks.Items[hook.Data] = std::move(installed);
}

// The readings kept beside each description (KeptFieldsReadings.h), in a table keyed by the
// description rather than as its members: the description's class, which nearly every file
// knows, stays as it was. Every change the description hears forgets its entry.
struct TKeptFieldsReadings {
  // Guards Items. Readings are replaced and erased while it is held, so the destructor of a
  // reading must not call back into this table: the mutex is not recursive.
  std::mutex Mutex;
  // For each description, a short list of (kind, reading) pairs. Kinds are told apart by address
  // alone, so a caller must pass the same pointer to Keep and to Kept.
  std::unordered_map<const TLayerFieldsDescription*,
                     std::vector<std::pair<const void*, std::shared_ptr<const void>>>>
      Items;
};

TKeptFieldsReadings& KeptFieldsReadings() {
  // Never destroyed: descriptions kept by static objects may end after it would.
  static auto* kept = new TKeptFieldsReadings;
  return *kept;
}

// Drops the readings of every kind for one description at once. Calling it with nothing kept does
// nothing, so callers need not check first. A reading already handed out lives on through its
// shared pointer.
void ForgetKeptFieldsReadings(const TLayerFieldsDescription* fields) {
  TKeptFieldsReadings& kept = KeptFieldsReadings();
  std::lock_guard<std::mutex> lock(kept.Mutex);
  kept.Items.erase(fields);
}

//! Loaded, bound, not being edited, and telling every change.
bool FieldsAtRest(const TLayerFieldsDescription& fields) {
  // These conditions make a kept reading reliable: with any of the events switched off, a change
  // could pass without ForgetKeptFieldsReadings being called, and during an edit the values are
  // still in motion.
  const TStaticSet& data = *fields.DataSet();
  return data.Active() && fields.Bound() && data.State() == dsBrowse &&
         data.EventsEnabled(evOperations) && data.EventsEnabled(evDataEvents) &&
         data.EventsEnabled(evFieldEvents);
}
}  // namespace

namespace Ukeptfieldsreadings {

// Returns a reading stored earlier by Keep, or null when there is none, when the fields are being
// edited or not loaded, or when the description is of another class. Null therefore means "work it
// out again", not "the result is empty".
std::shared_ptr<const void> Kept(ILayerFieldsDescription& fields, const void* kind) {
  auto* own = detail::CastTo<TLayerFieldsDescription>(&fields);
  if (!own || !FieldsAtRest(*own)) return nullptr;
  TKeptFieldsReadings& kept = KeptFieldsReadings();
  std::lock_guard<std::mutex> lock(kept.Mutex);
  auto found = kept.Items.find(own);
  if (found == kept.Items.end()) return nullptr;
  for (const auto& [itemKind, reading] : found->second)
    if (itemKind == kind) return reading;
  return nullptr;
}

// Stores a reading for later calls of Kept, replacing one of the same kind. Outside the resting
// state nothing is stored and the call passes silently; the caller simply goes on with the reading
// it has.
void Keep(ILayerFieldsDescription& fields, const void* kind, std::shared_ptr<const void> reading) {
  auto* own = detail::CastTo<TLayerFieldsDescription>(&fields);
  if (!own || !FieldsAtRest(*own)) return;
  TKeptFieldsReadings& kept = KeptFieldsReadings();
  std::lock_guard<std::mutex> lock(kept.Mutex);
  // Creates the description's entry if it has none yet; the next change erases the whole entry
  // again.
  auto& items = kept.Items[own];
  for (auto& item : items)
    if (item.first == kind) {
      item.second = std::move(reading);
      return;
    }
  items.emplace_back(kind, std::move(reading));
}

}  // namespace Ukeptfieldsreadings

// The tables are keyed by address, so an entry left behind could be taken for that of a later
// description at the same address. The hooks must go too: they carry a plain pointer to this
// object, and the data set may still fire them after its end.
TLayerFieldsDescription::~TLayerFieldsDescription() {
  ForgetKeptFieldsReadings(this);
  RemoveFieldHooks(this);
  ReleaseFieldDescriptions();
}

// Ends the side tables and field objects before the base class finalizes, because
// ReleaseFieldDescriptions works only while the set is active and the columns are bound. The
// destructor may repeat these steps, and then finds nothing left to remove.
void TLayerFieldsDescription::DoFinalize() {
  ForgetKeptFieldsReadings(this);
  RemoveFieldHooks(this);
  ReleaseFieldDescriptions();
  TGroupDataSet::DoFinalize();
}

// Caches each column twice: fields_ for writes that must go through the data set, columns_ (the
// sectors) for direct reads from record buffers. Both are indexed by TColumnIndex, so every name
// in kColumnNames must exist in the set, including those the select adds as casts.
void TLayerFieldsDescription::BindFields() {
  for (int i = 0; i < cColumnCount; ++i) {
    fields_[i] = data_->FieldByName(kColumnNames[i]);
    columns_[i] = fields_[i]->Sector();
  }
  // Copies made by CreateFrom switch the hook off, so changes to their fields do not reach
  // FieldChanged. The hooks go on before the base class completes the binding.
  if (changeHook_) InstallFieldHooks(*data_, {&TLayerFieldsDescription::OnFieldChange, this});
  TGroupDataSet::BindFields();
}

// Reports a set that is not open as an error, and binds an open one the first time a column is
// needed.
void TLayerFieldsDescription::EnsureBound() {
  if (!data_->Active())
    throw EDataSetError(ClassName(), "Описание полей слоя не загружено", "EnsureBound");
  if (!bound_) BindFields();
}

// The buffer of the current record, or null when there is none. The read helpers turn null into an
// empty text or 0 instead of failing.
TRecordBuffer TLayerFieldsDescription::Current() {
  EnsureBound();
  return data_->ActiveBuffer();
}

std::string TLayerFieldsDescription::ReadText(int column) {
  TRecordBuffer r = Current();
  return r ? columns_[column]->GetBufString(r) : std::string();
}

// An absent record reads as 0, which is also a real value of many columns. Callers that must tell
// the two apart have to check for a current record themselves.
int32_t TLayerFieldsDescription::ReadInt(int column) {
  TRecordBuffer r = Current();
  return r ? static_cast<int32_t>(columns_[column]->GetBufInteger(r)) : 0;
}

// Writes through the field rather than the sector, so the data set sees the change and the change
// hook runs FieldChanged. TLayerFieldDescription::Write is the raw counterpart.
void TLayerFieldsDescription::WriteValue(int column, const Variant& value) {
  EnsureBound();
  fields_[column]->SetValue(value);
}

// Hooks take a plain function and a pointer; self is the description that BindFields passed along.
void TLayerFieldsDescription::OnFieldChange(void* self, TField& field) {
  static_cast<TLayerFieldsDescription*>(self)->FieldChanged(field);
}

// Runs after any hooked field changes and brings dependent columns into line: a short mask such as
// "n3.2" is stored as "000.00", and a field of role 2 or 3 without an aggregate gets "sum".
// Because it runs on every change, the order in which role, mask and aggregate are set does not
// matter.
void TLayerFieldsDescription::FieldChanged(TField&) {
  ForgetKeptFieldsReadings(this);
  // The corrections below are themselves field changes and call this method again; the flag stops
  // that from recursing. Kept readings are forgotten before this test, so nested changes drop them
  // too.
  if (inFieldChanged_) return;
  inFieldChanged_ = true;
  try {
    if (!bound_) BindFields();
    const std::string mask = Mask();
    const std::string normalized = Ulayerfieldsdescription::NormalizeMask(mask);
    if (normalized != mask) fields_[cMask]->SetAsString(normalized);
    const int32_t role = FieldRole();
    if ((role == 2 || role == 3) && AggregateFunc().empty())
      fields_[cAggregateFunc]->SetAsString("sum");
  } catch (...) {
    // Without the reset, one failed write would leave the flag set and switch the corrections off
    // for the rest of the description's life.
    inFieldChanged_ = false;
    throw;
  }
  inFieldChanged_ = false;
}

// Getters of the current record.

int32_t TLayerFieldsDescription::ID() {
  return ReadInt(cID);
}
std::string TLayerFieldsDescription::FieldName() {
  return ReadText(cFieldName);
}
std::string TLayerFieldsDescription::DisplayLabel() {
  return ReadText(cDisplayLabel);
}
std::string TLayerFieldsDescription::DBName() {
  return ReadText(cDBName);
}
int32_t TLayerFieldsDescription::FieldType() {
  return ReadInt(cFieldType);
}
int32_t TLayerFieldsDescription::FieldRole() {
  return ReadInt(cFieldRole);
}
std::string TLayerFieldsDescription::DefaultValue() {
  return ReadText(cDefaultValue);
}
// True for the column value 1 alone. The values 2 and 3 are seen through IsReadOnlyField and
// ManualInput.
bool TLayerFieldsDescription::ReadOnly() {
  return ReadInt(cReadOnly) == 1;
}
int32_t TLayerFieldsDescription::Required() {
  return ReadInt(cRequired);
}
// The Hidden column has three states in use here: 0 shown, 1 hidden, 2 hidden in the grid. Hidden
// and HiddenInGrid are never both true.
bool TLayerFieldsDescription::Hidden() {
  return ReadInt(cHidden) == 1;
}
bool TLayerFieldsDescription::HiddenInGrid() {
  return ReadInt(cHidden) == 2;
}
int32_t TLayerFieldsDescription::FieldSize() {
  return ReadInt(cFieldSize);
}
std::string TLayerFieldsDescription::Mask() {
  return ReadText(cMask);
}
// Returns the mapped name: a stored "FactCls" reads as "Fact". RawClsName gives the column's text
// untouched.
std::string TLayerFieldsDescription::ClsName() {
  return Ulayerfieldsdescription::MapClsName(ReadText(cClsName));
}
int32_t TLayerFieldsDescription::EnumRef() {
  return ReadInt(cEnumRef);
}
std::string TLayerFieldsDescription::HandlerName() {
  return ReadText(cHandlerName);
}
// Kept as a variant because null has a meaning here: the field is linked to no master. Without a
// current record the result is null as well.
Variant TLayerFieldsDescription::LinkedField() {
  TRecordBuffer r = Current();
  return r ? columns_[cLinkedField]->GetBufVariant(r) : Variant::Null();
}
std::string TLayerFieldsDescription::LinkedName() {
  return ReadText(cLinkedName);
}
std::string TLayerFieldsDescription::AggregateFunc() {
  return ReadText(cAggregateFunc);
}
// Undoes SplitFormula by joining both halves without a separator; a short formula has an empty
// second half.
std::string TLayerFieldsDescription::Formula() {
  return ReadText(cFormula1) + ReadText(cFormula2);
}
int32_t TLayerFieldsDescription::FieldPosition() {
  return ReadInt(cFieldPosition);
}
int32_t TLayerFieldsDescription::Width() {
  return ReadInt(cWidth);
}
int32_t TLayerFieldsDescription::ValidateValues() {
  return ReadInt(cValidateValues);
}
int32_t TLayerFieldsDescription::FieldTypeRef() {
  return ReadInt(cFieldTypeRef);
}
int32_t TLayerFieldsDescription::FieldFlags() {
  return ReadInt(cFieldFlags);
}
std::string TLayerFieldsDescription::RegExpress() {
  return ReadText(cRegExpress);
}
bool TLayerFieldsDescription::SaveIntoDB() {
  return ReadInt(cSaveIntoDB) != 0;
}
std::string TLayerFieldsDescription::RawClsName() {
  return ReadText(cClsName);
}
std::string TLayerFieldsDescription::ClsStoredName() {
  return ReadText(cClsStoredName);
}
int32_t TLayerFieldsDescription::AggregationType() {
  return ReadInt(cAggregationType);
}
int32_t TLayerFieldsDescription::NaturalKey() {
  return ReadInt(cNaturalKey);
}
bool TLayerFieldsDescription::IsReadOnlyField() {
  return IsReadOnlyComposite(ReadInt(cReadOnly), FieldRole());
}
// A comma in DBName means that the field stands for several database columns.
bool TLayerFieldsDescription::IsCompositeDBName() {
  return DBName().find(',') != std::string::npos;
}
bool TLayerFieldsDescription::IsBlobField() {
  const int32_t type = FieldType();
  return type == 16 || type == 17;
}

// Setters of the current record (the data set is editing or inserting).

void TLayerFieldsDescription::SetAggregateFunc(const std::string& v) {
  WriteValue(cAggregateFunc, v);
}
// Stores the text as given and does not reverse the mapping, so a value written here may read back
// differently through ClsName: "SubKESR" comes back as "KESRSubCode".
void TLayerFieldsDescription::SetClsName(const std::string& v) {
  WriteValue(cClsName, v);
}
void TLayerFieldsDescription::SetDBName(const std::string& v) {
  WriteValue(cDBName, v);
}
void TLayerFieldsDescription::SetDefaultValue(const std::string& v) {
  WriteValue(cDefaultValue, v);
}
void TLayerFieldsDescription::SetDisplayLabel(const std::string& v) {
  WriteValue(cDisplayLabel, v);
}
void TLayerFieldsDescription::SetEnumRef(int32_t v) {
  WriteValue(cEnumRef, v);
}
void TLayerFieldsDescription::SetFieldName(const std::string& v) {
  WriteValue(cFieldName, v);
  // A record still being inserted is left out, as its name is entered in the index when the insert
  // ends (see DataEvent).
  if (data_->State() != dsInsert) namesChanged_ = true;
}
void TLayerFieldsDescription::SetFieldPosition(int32_t v) {
  WriteValue(cFieldPosition, v);
}
void TLayerFieldsDescription::SetFieldRole(int32_t v) {
  WriteValue(cFieldRole, v);
}
void TLayerFieldsDescription::SetFieldSize(int32_t v) {
  WriteValue(cFieldSize, v);
}
void TLayerFieldsDescription::SetFieldType(int32_t v) {
  WriteValue(cFieldType, v);
}
// Splits the formula over two columns and first makes room if both together are too short.
// EnsureBound comes first because the sizes are read from fields_ directly.
void TLayerFieldsDescription::SetFormula(const std::string& v) {
  EnsureBound();
  const size_t length = Text::Length(v);
  const size_t room = static_cast<size_t>(std::max(0, fields_[cFormula1]->DataSize())) +
                      static_cast<size_t>(std::max(0, fields_[cFormula2]->DataSize()));
  // The new size is the second half plus 100 characters to spare: a formula of 1000 characters
  // needs 488 in Formula2, and the column is set to 1000 - 412 = 588.
  if (room < length) ResizeField(kColumnNames[cFormula2], static_cast<int>(length) - 412);
  const auto [first, second] = SplitFormula(v);
  WriteValue(cFormula1, first);
  WriteValue(cFormula2, second);
}
void TLayerFieldsDescription::SetHandlerName(const std::string& v) {
  WriteValue(cHandlerName, v);
}
// False writes 0 whatever was there, so it also clears the "hidden in grid" state 2.
void TLayerFieldsDescription::SetHidden(bool v) {
  WriteValue(cHidden, v ? 1 : 0);
}
// False does nothing: it neither shows the field nor touches a 1. To clear state 2, call
// SetHidden(false).
void TLayerFieldsDescription::SetHiddenInGrid(bool v) {
  if (v) WriteValue(cHidden, 2);
}
void TLayerFieldsDescription::SetID(int32_t v) {
  WriteValue(cID, v);
}
void TLayerFieldsDescription::SetLinkedField(const Variant& v) {
  WriteValue(cLinkedField, v);
}
void TLayerFieldsDescription::SetLinkedName(const std::string& v) {
  WriteValue(cLinkedName, v);
}
void TLayerFieldsDescription::SetMask(const std::string& v) {
  WriteValue(cMask, v);
}
void TLayerFieldsDescription::SetReadOnly(bool v) {
  WriteValue(cReadOnly, ReadOnlyValue(v, ReadInt(cReadOnly)));
}
void TLayerFieldsDescription::SetRequired(bool v) {
  WriteValue(cRequired, v ? 1 : 0);
}
void TLayerFieldsDescription::SetValidateValues(bool v) {
  WriteValue(cValidateValues, v ? 1 : 0);
}
void TLayerFieldsDescription::SetWidth(int32_t v) {
  WriteValue(cWidth, v);
}
void TLayerFieldsDescription::SetFieldTypeRef(int32_t v) {
  WriteValue(cFieldTypeRef, v);
}
void TLayerFieldsDescription::SetRegExpress(const std::string& v) {
  WriteValue(cRegExpress, v);
}
void TLayerFieldsDescription::SetFieldFlags(int32_t v) {
  WriteValue(cFieldFlags, v);
}
// The outcome depends on the present role, so a new role must be set before this call. For role 4,
// false stores 3; for other roles it stores 0.
void TLayerFieldsDescription::SetReadOnlyField(bool v) {
  const int32_t value = ReadOnlyFieldValue(v, ReadInt(cReadOnly), FieldRole());
  if (value >= 0) WriteValue(cReadOnly, value);
}
bool TLayerFieldsDescription::ManualInput() {
  return ReadInt(cReadOnly) == 3;
}
void TLayerFieldsDescription::SetManualInput(bool v) {
  const int32_t value = ManualInputValue(v, ReadInt(cReadOnly));
  if (value >= 0) WriteValue(cReadOnly, value);
}
void TLayerFieldsDescription::SetSaveIntoDB(bool v) {
  WriteValue(cSaveIntoDB, v ? 1 : 0);
}
void TLayerFieldsDescription::SetRawClsName(const std::string& v) {
  WriteValue(cClsName, v);
}
void TLayerFieldsDescription::SetClsStoredName(const std::string& v) {
  WriteValue(cClsStoredName, v);
}
// Writes only a different value, so setting the same one again raises no change and keeps the
// readings. SetNaturalKey does likewise.
void TLayerFieldsDescription::SetAggregationType(int32_t v) {
  if (AggregationType() != v) WriteValue(cAggregationType, v);
}
void TLayerFieldsDescription::SetNaturalKey(int32_t v) {
  if (NaturalKey() != v) WriteValue(cNaturalKey, v);
}

// ---- Loading and copies -----------------------------------------------------------------------

void TLayerFieldsDescription::Open(int32_t layerID) {
  if (!data_->QueryManager())
    throw EBaseException("TLayerFieldsDescription.Open: объект не соединён с базой данных");
  // The script is built only while the set has none. A script set beforehand is kept, and
  // reopening the same description reuses the one from its first opening.
  if (Text::Trim(data_->GetSQLScript()).empty()) {
    std::string columns = kSelectColumns;
    // Mask is taken out of the plain list because the script adds it again as a cast to
    // VarChar(255); left in, it would be selected twice. The commas in the pattern keep the list
    // well formed: "FieldSize,Mask,ClsName" becomes "FieldSize,ClsName".
    columns = Text::StringReplace(columns, ",Mask,", ",", true, true);
    const char* format =
        layerID == -1
            ? "[PumpData] {select %s, Cast(Mask as VarChar(255)) Mask, Cast(1 as Integer) "
              "SaveIntoDB, RecordIndex, Cast(0 as Integer) EntityRef, Cast(null as "
              "varchar(2048)) RegExpress, Cast(0 as Integer) FieldFlags from LayerFields}"
            : "[PumpData] {select %s, Cast(Mask as VarChar(255)) Mask, Cast(1 as Integer) "
              "SaveIntoDB, Cast(0 as Integer) EntityRef, Cast(null as varchar(2048)) "
              "RegExpress, Cast(0 as Integer) FieldFlags from LayerFields where "
              "RecordIndex=@pLayerID}";
    data_->SetSQL(Text::Format(format, {columns}));
  }
  // The parameter is set before the set is closed and opened again, so that the query runs with
  // the new layer.
  data_->SetParam("pLayerID", layerID);
  CloseData();
  OpenData();
  if (layerID != 0) Udescriptionseams::LoadLayerExtensions(1, *data_, {}, false);
  // The order by RecordIndex for all layers is what lets CreateFrom cut out one layer with a
  // scope; a single layer is shown in field order.
  data_->SetIndexFieldNames(layerID == -1 ? "RecordIndex" : "FieldPosition");
  GenSet().SetGenID(-1);
}

// Leaves this description open with the source's columns and no records; the callers then copy the
// records in.
void TLayerFieldsDescription::CopyStructureFrom(TStaticSet& source) {
  Ugroupdataset::CopyFieldDefs(source, *data_);
  OpenData();
}

// Builds a separate description of one layer out of a loaded one, usually one opened for all
// layers, without asking the database. The source must have a RecordIndex column. A layer without
// records gives an empty copy rather than an error.
Ref<TLayerFieldsDescription> TLayerFieldsDescription::CreateFrom(
    const Ref<ILayerFieldsDescription>& source, int32_t layerID) {
  auto copy = MakeRef<TLayerFieldsDescription>(false);
  // Must come before CopyStructureFrom opens the set, because BindFields looks at this flag when
  // it decides whether to install hooks.
  copy->changeHook_ = false;
  TStaticSet& from = *source->Data();
  copy->CopyStructureFrom(from);
  std::vector<Variant> key{Variant(layerID)};
  // The scope below compares the layer number with the current index, so it fits only a source
  // ordered by RecordIndex.
  const bool indexed = Text::SameText(from.IndexFieldNames(), "RecordIndex");
  try {
    if (indexed) {
      from.SetScope(key);
      Ugroupdataset::CopyVisibleRecords(from, *copy->data_);
      from.CancelRange();
    } else {
      // Not indexed by layer: the records of the layer are picked one by one.
      const TSector* index = from.FieldByName("RecordIndex")->Sector();
      // Walks the stored records directly, so deleted ones must be skipped by hand, and a record
      // without a layer number belongs to no layer.
      for (TRecordBuffer r : from.Relation().Records())
        if (TRelation::UpdateStatusOf(r) != usDeleted && !index->BufIsNull(r) &&
            index->GetBufInteger(r) == layerID)
          Ugroupdataset::CopyRecord(from, r, *copy->data_);
      copy->data_->EndAppendRaw();
    }
  } catch (...) {
    // A failure must not leave the source narrowed to one layer for its other users.
    if (from.HasRange()) from.CancelRange();
    throw;
  }
  // Copied records carry the source's object references: they are the source's to release.
  for (TRecordBuffer r : copy->data_->Relation().Records())
    copy->columns_[cEntityRef]->SetBufInteger(r, 0);
  // Builds the copy's name index from the records just added. This works because the copy is
  // created as not standalone; DataEvent returns early for standalone ones.
  copy->DataEvent(deRefreshAll);
  copy->data_->SetIndexFieldNames("FieldPosition");
  copy->data_->First();
  copy->GenSet().SetGenID(-1);
  copy->namesChanged_ = false;
  // The copy needs a query manager of its own to answer GetBlobText.
  if (auto internal = Supports<ILayerFieldsDescriptionInternal>(source))
    copy->queryManager_ = internal->GetQueryManager();
  return copy;
}

Ref<TLayerFieldsDescription> TLayerFieldsDescription::NewCopy() const {
  auto copy = MakeRef<TLayerFieldsDescription>(false);
  return copy;
}

Ref<IObject> TLayerFieldsDescription::Clone() {
  // The empty filter asks for a full copy. The temporary reference lives to the end of the
  // statement, so the copy is still held when the new reference takes it over.
  return Ref<IObject>(dynamic_cast<IObject*>(Clone(std::string()).get()));
}

// Copies the records that match filter into a new description. The given filter replaces the set's
// own filter instead of adding to it, and an empty one copies all records even if the set is
// filtered at the moment. The source's filter and position are put back on success and on failure.
Ref<ILayerFieldsDescription> TLayerFieldsDescription::Clone(const std::string& filter) {
  EnsureBound();
  CheckBrowseMode();
  TStaticSet& data = *data_;
  const TRecordHandle position = data.GetBookmark();
  const std::string savedFilter = data.Filter();
  const bool savedFiltered = data.Filtered();
  Ref<TLayerFieldsDescription> copy = NewCopy();
  copy->CopyStructureFrom(data);
  auto restore = [&] {
    // Filtering is switched off before the text is replaced, so the old filter text is never
    // applied together with an intermediate state.
    data.SetFiltered(false);
    data.SetFilter(savedFilter);
    data.SetFiltered(savedFiltered);
    if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
  };
  try {
    if (!filter.empty()) {
      data.SetFiltered(false);
      data.SetFilter(filter);
      data.SetFiltered(true);
    } else if (savedFiltered) {
      // A plain clone must hold the hidden records as well; the copy then gets the same filter
      // below and shows what the source shows.
      data.SetFiltered(false);
    }
    Ugroupdataset::CopyVisibleRecords(data, *copy->data_);
    restore();
  } catch (...) {
    restore();
    throw;
  }
  TStaticSet& target = *copy->data_;
  // The copied handles belong to the source's field objects. Left in place, they would make
  // ObjectOf return an object tied to the source's record.
  for (TRecordBuffer r : target.Relation().Records())
    copy->columns_[cEntityRef]->SetBufInteger(r, 0);
  copy->DataEvent(deRefreshAll);
  target.SetFilter(savedFilter);
  target.SetFiltered(savedFiltered);
  target.SetIndexFieldNames(data.IndexFieldNames());
  target.First();
  // The copy goes on with the source's generator value, whereas CreateFrom and Open start at -1.
  copy->GenSet().SetGenID(GenSet().GenID());
  return copy;
}

// Checks that the layer can be built from its descriptions and raises ELayerMetadataError at the
// first problem: a field without a name or type, type 21 without its type reference, an unknown
// type code, a repeated name, or no fields at all. It reads the stored records, so the cursor
// stays where it is.
void TLayerFieldsDescription::CheckMetadata(const std::string& layerName) {
  EnsureBound();
  std::set<std::string> names;
  int count = 0;
  for (TRecordBuffer r : data_->Relation().Records()) {
    if (TRelation::UpdateStatusOf(r) == usDeleted) continue;
    ++count;
    const std::string name = Text::Trim(columns_[cFieldName]->GetBufString(r));
    const int64_t id = columns_[cID]->GetBufInteger(r);
    if (name.empty())
      throw ELayerMetadataError(Text::Format("Слой %s: у поля с ID %d не задано имя",
                                             {layerName, static_cast<long long>(id)}));
    if (columns_[cFieldType]->BufIsNull(r))
      throw ELayerMetadataError(
          Text::Format("Слой %s: у поля \"%s\" не задан тип", {layerName, name}));
    const int64_t type = columns_[cFieldType]->GetBufInteger(r);
    // Type 21 is tested by its reference instead of by IsKnownFieldTypeCode: 0 and null both count
    // as a missing reference.
    if (type == 21) {
      if (columns_[cFieldTypeRef]->BufIsNull(r) || columns_[cFieldTypeRef]->GetBufInteger(r) == 0)
        throw ELayerMetadataError(
            Text::Format("Слой %s: у поля \"%s\" тип 21 без прикладного типа", {layerName, name}));
    } else if (!Udescriptionseams::IsKnownFieldTypeCode(static_cast<int>(type))) {
      throw ELayerMetadataError(Text::Format("Слой %s: у поля \"%s\" неизвестный тип поля %d",
                                             {layerName, name, static_cast<long long>(type)}));
    }
    // Names are compared trimmed and without regard to case, so "Sum" and "SUM " count as the same
    // field.
    if (!names.insert(Text::FoldCase(name)).second)
      throw ELayerMetadataError(
          Text::Format("Слой %s: поле \"%s\" описано больше одного раза", {layerName, name}));
  }
  // Deleted records are not counted, so a layer whose descriptions were all deleted fails here.
  if (count == 0)
    throw ELayerMetadataError(Text::Format("Слой %s: нет ни одного описания поля", {layerName}));
}

// ---- Name lookup ------------------------------------------------------------------------------

bool TLayerFieldsDescription::Find(const std::string& name) {
  EnsureBound();
  const std::string key = Text::FoldCase(name);
  auto it = nameIndex_.find(key);
  if (it != nameIndex_.end()) {
    TRecordBuffer record = data_->Relation().FindByHandle(it->second);
    // An entry can outlive its record, so the handle may lead to nothing or to a record marked as
    // deleted. If the record is there but the cursor can't go to it, the entry is kept and the
    // search decides.
    const bool held = record && TRelation::UpdateStatusOf(record) != usDeleted;
    if (held && data_->GotoRecord(record)) {
      if (Text::SameText(FieldName(), name)) return true;
      nameIndex_.erase(it);  // the record was renamed
    } else if (!held) {
      nameIndex_.erase(it);
    }
  }
  CheckBrowseMode();
  if (!data_->Locate(kColumnNames[cFieldName], name, loCaseInsensitive)) return false;
  // Only hits are remembered, so a name that is missing now can be found after it is added.
  // Standalone descriptions search each time.
  if (!standalone_ && data_->State() == dsBrowse)
    nameIndex_[key] = data_->Relation().HandleOf(data_->CurrentRecord());
  return true;
}

// Positions this description on the field and returns a reference to the description itself, not a
// copy: the caller sees another field as soon as the cursor moves. A missing name is an error;
// Find is the variant that returns false.
Ref<ILayerFieldsDescription> TLayerFieldsDescription::FindByName(const std::string& name) {
  EnsureBound();
  // The exact, case-sensitive comparison is just a quick test of whether the cursor already stands
  // there; when it fails, Find still ignores case.
  if (!(data_->ActiveBuffer() && FieldName() == name) && !Find(name))
    throw EBaseException(Text::Format(
        "TLayerFieldsDescription.FindByName: описание поля с именем %s не найдено", {name}));
  return Ref<ILayerFieldsDescription>(this);
}

// Tells only whether the index has an entry for the name. A field can exist without one, and an
// entry can be out of date until Find checks it.
bool TLayerFieldsDescription::IsNameIndexed(const std::string& name) {
  return nameIndex_.count(Text::FoldCase(name)) > 0;
}

// Moves from a linked field to the field whose ID its LinkedField holds. Without a link it returns
// false and the cursor stays.
bool TLayerFieldsDescription::LocateMasterField() {
  const Variant master = LinkedField();
  if (master.IsNull()) return false;
  CheckBrowseMode();
  return data_->Locate(kColumnNames[cID], master);
}

void TLayerFieldsDescription::AddNameIndexEntry() {
  TRecordBuffer r = data_->CurrentRecord();
  if (!r || !bound_) return;
  const std::string name = columns_[cFieldName]->GetBufString(r);
  // Overwrites an entry of the same name, so the record just posted wins, unlike in
  // RebuildNameIndex.
  if (!name.empty()) nameIndex_[Text::FoldCase(name)] = data_->Relation().HandleOf(r);
}

void TLayerFieldsDescription::RebuildNameIndex() {
  nameIndex_.clear();
  if (!bound_) return;
  for (TRecordBuffer r : data_->Relation().Records()) {
    if (TRelation::UpdateStatusOf(r) == usDeleted) continue;
    const std::string name = columns_[cFieldName]->GetBufString(r);
    // The first record of a name wins, as a search from the top finds it.
    if (!name.empty()) nameIndex_.emplace(Text::FoldCase(name), data_->Relation().HandleOf(r));
  }
}

// ---- Per-field objects ------------------------------------------------------------------------

Ref<ILayerFieldDescription> TLayerFieldsDescription::GetCurrentField() {
  TRecordBuffer r = Current();
  if (!r) throw EDataSetError(ClassName(), "Нет текущего описания поля", "GetCurrentField");
  return ObjectOf(r);
}

// Returns the object of a record and creates it on first demand, so repeated calls give the same
// object until it is released. EntityRef holds its handle; 0, null or a handle that is no longer
// live leads to a new object.
Ref<ILayerFieldDescription> TLayerFieldsDescription::ObjectOf(TRecordBuffer record) {
  const TSector* entity = columns_[cEntityRef];
  const int64_t handle = entity->BufIsNull(record) ? 0 : entity->GetBufInteger(record);
  if (handle != 0 && ObjectHandles::IsLive(handle))
    return ObjectHandles::ResolveAs<ILayerFieldDescription>(handle);
  auto object = MakeRef<TLayerFieldDescription>(*this, record);
  // The record holds one counted reference to its object until the object is released.
  entity->SetBufInteger(record, ObjectHandles::Acquire(Ref<IInterface>(object)));
  return object;
}

// Ends the record's object, if it has one, and empties EntityRef so that the next ObjectOf makes a
// new one.
void TLayerFieldsDescription::ReleaseRecordObject(TRecordBuffer record) {
  if (!record || !bound_) return;
  const TSector* entity = columns_[cEntityRef];
  if (entity->BufIsNull(record)) return;
  const int64_t handle = entity->GetBufInteger(record);
  if (handle == 0) return;
  if (ObjectHandles::IsLive(handle)) {
    // Finalized before the release because others may still hold references to the object; the
    // release gives up only the record's own count.
    if (auto object = Supports<IObject>(ObjectHandles::Resolve(handle))) object->Finalize();
    ObjectHandles::Release(handle);
  }
  entity->BufClear(record);
  // The cached lists hold references to these objects, so they can't outlast one of them.
  linkedLists_.clear();
}

// A closed or unbound set is left alone, since there are no columns from which to read the
// handles.
void TLayerFieldsDescription::ReleaseFieldDescriptions() {
  if (!data_->Active() || !bound_) return;
  for (TRecordBuffer r : data_->Relation().Records()) ReleaseRecordObject(r);
  linkedLists_.clear();
}

void TLayerFieldsDescription::BeforeOperation(int code) {
  if (code != 8)
    ForgetKeptFieldsReadings(this);  // anything but a move of the cursor may change fields
  // The objects are released while their records are still there to say which they are.
  if (code == 2)  // close
    ReleaseFieldDescriptions();
  else if (code == 5 && data_->State() == dsBrowse)  // delete
    ReleaseRecordObject(data_->CurrentRecord());
  TGroupDataSet::BeforeOperation(code);
}

// Keeps the caches in step with the data set. A change of the whole set releases all field
// objects, for standalone descriptions too; the record-level events that follow concern only the
// others.
void TLayerFieldsDescription::DataEvent(TDescriptionDataEvent event) {
  ForgetKeptFieldsReadings(this);
  if (event == deDataSetChange) {
    ReleaseFieldDescriptions();
    return;
  }
  if (standalone_) return;
  switch (event) {
    case deUpdateRecord:
      // Editing a record ends its object, so code that changes a field through the description
      // must fetch the object again afterwards. An inserted record is spared.
      if (data_->State() != dsInsert) ReleaseRecordObject(data_->CurrentRecord());
      namesChanged_ = true;
      break;
    case deCheckBrowseMode:
      if (data_->State() != dsInsert) ReleaseRecordObject(data_->CurrentRecord());
      // The record may have a new name by now. An entry under its old name can remain; Find
      // notices and removes it.
      AddNameIndexEntry();
      break;
    case deRefreshAll:
      RebuildNameIndex();
      if (bound_)
        for (TRecordBuffer r : data_->Relation().Records()) columns_[cEntityRef]->BufClear(r);
      break;
    default:
      break;
  }
}

// Returns the objects of the fields whose LinkedField is the ID of the named field; an empty name
// means the current one. The cursor is put back after the search.
Ref<IList> TLayerFieldsDescription::GetLinkedFieldList(const std::string& fieldName) {
  EnsureBound();
  const std::string name = fieldName.empty() ? FieldName() : fieldName;
  const std::string key = Text::FoldCase(name);
  auto result = MakeRef<TArrayList>();
  auto it = linkedLists_.find(key);
  if (it == linkedLists_.end()) {
    auto list = MakeRef<TArrayList>();
    const TRecordHandle position = data_->GetBookmark();
    if (Find(name)) {
      const int64_t masterID = ID();
      const TSector* linked = columns_[cLinkedField];
      // The records are gathered first and their objects made afterwards, because ObjectOf writes
      // handles into the records being walked.
      std::vector<TRecordBuffer> members;
      for (TRecordBuffer r : data_->Relation().Records())
        if (TRelation::UpdateStatusOf(r) != usDeleted && !linked->BufIsNull(r) &&
            linked->GetBufInteger(r) == masterID)
          members.push_back(r);
      for (TRecordBuffer r : members) list->Add(Ref<IInterface>(ObjectOf(r)));
    }
    if (position && data_->BookmarkValid(position)) data_->GotoBookmark(position);
    // An unknown name stores an empty list too, and it is served until linkedLists_ is next
    // cleared.
    it = linkedLists_.emplace(key, Ref<IList>(list)).first;
  }
  // The caller gets a list of its own and may change it without touching the cached one.
  for (int i = 0; i < it->second->Size(); ++i) result->Add(it->second->Get(i));
  return result;
}

// Collects the objects of the records that match filter, or of all records when it is empty. As in
// Clone, the set's own filter is replaced for the time of the walk and then restored together with
// the position.
Ref<IList> TLayerFieldsDescription::SelectFields(const std::string& filter) {
  EnsureBound();
  CheckBrowseMode();
  TStaticSet& data = *data_;
  const TRecordHandle position = data.GetBookmark();
  const std::string savedFilter = data.Filter();
  const bool savedFiltered = data.Filtered();
  auto list = MakeRef<TArrayList>();
  auto restore = [&] {
    data.SetFiltered(false);
    data.SetFilter(savedFilter);
    data.SetFiltered(savedFiltered);
    if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
  };
  try {
    data.SetFiltered(false);
    data.SetFilter(filter);
    data.SetFiltered(!filter.empty());
    for (data.First(); !data.Eof(); data.Next()) list->Add(Ref<IInterface>(GetCurrentField()));
    restore();
  } catch (...) {
    restore();
    throw;
  }
  return list;
}

std::string TLayerFieldsDescription::GetBlobText() {
  return Ulayerfieldsdescription::ReadLayerBlob(queryManager_, ID(), 0);
}

void TLayerFieldsDescription::SetQueryManager(const Ref<TQueryManager>& manager) {
  queryManager_ = manager;
}

Ref<TQueryManager> TLayerFieldsDescription::GetQueryManager() {
  return queryManager_;
}

// ---- TLayerFieldDescription -------------------------------------------------------------------

TLayerFieldDescription::TLayerFieldDescription(TLayerFieldsDescription& owner, TRecordBuffer record)
    : owner_(&owner), record_(record), handle_(owner.Data()->Relation().HandleOf(record)) {}

// Checks before each access that the owner still exists and is bound and that the record is still
// its own, and raises an error otherwise. The raw buffer pointer must not be used without passing
// through here.
TLayerFieldsDescription& TLayerFieldDescription::Owner() {
  Ref<TLayerFieldsDescription> owner = owner_.Lock();
  if (!owner || !owner->Bound())
    throw EBaseException(ClassName(), "Описание полей, которому принадлежит поле, освобождено",
                         "Owner");
  TStaticSet& data = *owner->Data();
  // A record still being inserted is not in the layout yet, but its buffer is live.
  if (record_ != data.ActiveBuffer() && data.Relation().FindByHandle(handle_) != record_)
    throw EBaseException(ClassName(), "Запись описания поля удалена", "Owner");
  return *owner;  // the owner outlives this call: its holder keeps it
}

// Goes through Owner, so Str, Int and Write get the validity check with every access.
const TSector* TLayerFieldDescription::Col(int column) {
  return Owner().Column(column);
}

std::string TLayerFieldDescription::Str(int column) {
  return Col(column)->GetBufString(record_);
}

int32_t TLayerFieldDescription::Int(int column) {
  return static_cast<int32_t>(Col(column)->GetBufInteger(record_));
}

// Puts the value straight into the buffer, with no edit state and no change hook. The corrections
// of FieldChanged therefore don't happen: a mask "n3.2" set here stays "n3.2", and no "sum" is
// filled in.
void TLayerFieldDescription::Write(int column, const Variant& value) {
  ForgetKeptFieldsReadings(&Owner());  // a raw write tells the set nothing
  Col(column)->SetBufVariant(record_, value);
}

using L = TLayerFieldsDescription;

int32_t TLayerFieldDescription::ID() {
  return Int(L::cID);
}
std::string TLayerFieldDescription::FieldName() {
  return Str(L::cFieldName);
}
std::string TLayerFieldDescription::DisplayLabel() {
  return Str(L::cDisplayLabel);
}
std::string TLayerFieldDescription::DBName() {
  return Str(L::cDBName);
}
int32_t TLayerFieldDescription::FieldType() {
  return Int(L::cFieldType);
}
int32_t TLayerFieldDescription::FieldRole() {
  return Int(L::cFieldRole);
}
std::string TLayerFieldDescription::DefaultValue() {
  return Str(L::cDefaultValue);
}
bool TLayerFieldDescription::ReadOnly() {
  return Int(L::cReadOnly) == 1;
}
int32_t TLayerFieldDescription::Required() {
  return Int(L::cRequired);
}
bool TLayerFieldDescription::Hidden() {
  return Int(L::cHidden) == 1;
}
bool TLayerFieldDescription::HiddenInGrid() {
  return Int(L::cHidden) == 2;
}
int32_t TLayerFieldDescription::FieldSize() {
  return Int(L::cFieldSize);
}
std::string TLayerFieldDescription::Mask() {
  return Str(L::cMask);
}
std::string TLayerFieldDescription::ClsName() {
  return Ulayerfieldsdescription::MapClsName(Str(L::cClsName));
}
int32_t TLayerFieldDescription::EnumRef() {
  return Int(L::cEnumRef);
}
std::string TLayerFieldDescription::HandlerName() {
  return Str(L::cHandlerName);
}
Variant TLayerFieldDescription::LinkedField() {
  return Col(L::cLinkedField)->GetBufVariant(record_);
}
std::string TLayerFieldDescription::LinkedName() {
  return Str(L::cLinkedName);
}
std::string TLayerFieldDescription::AggregateFunc() {
  return Str(L::cAggregateFunc);
}
std::string TLayerFieldDescription::Formula() {
  return Str(L::cFormula1) + Str(L::cFormula2);
}
int32_t TLayerFieldDescription::FieldPosition() {
  return Int(L::cFieldPosition);
}
int32_t TLayerFieldDescription::Width() {
  return Int(L::cWidth);
}
int32_t TLayerFieldDescription::ValidateValues() {
  return Int(L::cValidateValues);
}
bool TLayerFieldDescription::IsReadOnlyField() {
  return IsReadOnlyComposite(Int(L::cReadOnly), FieldRole());
}
bool TLayerFieldDescription::SaveIntoDB() {
  return Int(L::cSaveIntoDB) != 0;
}
std::string TLayerFieldDescription::RawClsName() {
  return Str(L::cClsName);
}
std::string TLayerFieldDescription::ClsStoredName() {
  return Str(L::cClsStoredName);
}
int32_t TLayerFieldDescription::AggregationType() {
  return Int(L::cAggregationType);
}
int32_t TLayerFieldDescription::NaturalKey() {
  return Int(L::cNaturalKey);
}
int32_t TLayerFieldDescription::FieldTypeRef() {
  return Int(L::cFieldTypeRef);
}
void TLayerFieldDescription::SetAggregateFunc(const std::string& v) {
  Write(L::cAggregateFunc, v);
}
void TLayerFieldDescription::SetClsName(const std::string& v) {
  Write(L::cClsName, v);
}
void TLayerFieldDescription::SetDBName(const std::string& v) {
  Write(L::cDBName, v);
}
void TLayerFieldDescription::SetDefaultValue(const std::string& v) {
  Write(L::cDefaultValue, v);
}
void TLayerFieldDescription::SetDisplayLabel(const std::string& v) {
  Write(L::cDisplayLabel, v);
}
void TLayerFieldDescription::SetEnumRef(int32_t v) {
  Write(L::cEnumRef, v);
}
void TLayerFieldDescription::SetFieldName(const std::string& v) {
  Write(L::cFieldName, v);
  // The name index is not updated at this point; Find compares the record's name before it trusts
  // an entry and drops one that no longer fits.
  Owner().MarkNamesChanged();
}
void TLayerFieldDescription::SetFieldPosition(int32_t v) {
  Write(L::cFieldPosition, v);
}
void TLayerFieldDescription::SetFieldRole(int32_t v) {
  Write(L::cFieldRole, v);
}
void TLayerFieldDescription::SetFieldSize(int32_t v) {
  Write(L::cFieldSize, v);
}
void TLayerFieldDescription::SetFieldType(int32_t v) {
  Write(L::cFieldType, v);
}
// Splits at 512 characters like the description's setter, but leaves the column sizes as they are;
// only that setter widens Formula2.
void TLayerFieldDescription::SetFormula(const std::string& v) {
  const auto [first, second] = SplitFormula(v);
  Write(L::cFormula1, first);
  Write(L::cFormula2, second);
}
void TLayerFieldDescription::SetHandlerName(const std::string& v) {
  Write(L::cHandlerName, v);
}
void TLayerFieldDescription::SetHidden(bool v) {
  Write(L::cHidden, v ? 1 : 0);
}
void TLayerFieldDescription::SetHiddenInGrid(bool v) {
  if (v) Write(L::cHidden, 2);
}
void TLayerFieldDescription::SetID(int32_t v) {
  Write(L::cID, v);
}
void TLayerFieldDescription::SetLinkedField(const Variant& v) {
  Write(L::cLinkedField, v);
}
void TLayerFieldDescription::SetLinkedName(const std::string& v) {
  Write(L::cLinkedName, v);
}
void TLayerFieldDescription::SetMask(const std::string& v) {
  Write(L::cMask, v);
}
void TLayerFieldDescription::SetReadOnly(bool v) {
  Write(L::cReadOnly, ReadOnlyValue(v, Int(L::cReadOnly)));
}
void TLayerFieldDescription::SetRequired(bool v) {
  Write(L::cRequired, v ? 1 : 0);
}
void TLayerFieldDescription::SetValidateValues(bool v) {
  Write(L::cValidateValues, v ? 1 : 0);
}
void TLayerFieldDescription::SetWidth(int32_t v) {
  Write(L::cWidth, v);
}
// Follows the same rules as the description's setter and reads the role from this object's record,
// not from the one under the cursor.
void TLayerFieldDescription::SetReadOnlyField(bool v) {
  const int32_t value = ReadOnlyFieldValue(v, Int(L::cReadOnly), FieldRole());
  if (value >= 0) Write(L::cReadOnly, value);
}
void TLayerFieldDescription::SetSaveIntoDB(bool v) {
  Write(L::cSaveIntoDB, v ? 1 : 0);
}
void TLayerFieldDescription::SetRawClsName(const std::string& v) {
  Write(L::cClsName, v);
}
void TLayerFieldDescription::SetClsStoredName(const std::string& v) {
  Write(L::cClsStoredName, v);
}
void TLayerFieldDescription::SetAggregationType(int32_t v) {
  Write(L::cAggregationType, v);
}
void TLayerFieldDescription::SetNaturalKey(int32_t v) {
  Write(L::cNaturalKey, v);
}
void TLayerFieldDescription::SetFieldTypeRef(int32_t v) {
  Write(L::cFieldTypeRef, v);
}
bool TLayerFieldDescription::IsCompositeDBName() {
  return DBName().find(',') != std::string::npos;
}
bool TLayerFieldDescription::IsBlobField() {
  const int32_t type = FieldType();
  return type == 16 || type == 17;
}
std::string TLayerFieldDescription::GetBlobText() {
  // Uses the owner's query manager, so the text is empty if the owner has none.
  return Ulayerfieldsdescription::ReadLayerBlob(Owner().GetQueryManager(), ID(), 0);
}

// Calls visit with the description positioned on each record in turn, as the current order and
// filter show them, until visit returns false. The visitor gets the shared description, not a
// copy, and must not move its cursor, because the walk relies on it. Missing or closed fields mean
// no calls.
void Ulayerfieldsdescription::ForEachFieldRecord(
    const Ref<ILayerFieldsDescription>& fields,
    const std::function<bool(ILayerFieldsDescription&)>& visit) {
  Ref<TStaticSet> data = fields ? fields->Data() : nullptr;
  if (!data || !data->Active()) return;
  const TRecordHandle current = data->GetBookmark();
  for (data->First(); !data->Eof(); data->Next())
    if (!visit(*fields)) break;
  // The visitor may have removed the record that was current before the walk, so the bookmark is
  // tested first.
  if (current && data->BookmarkValid(current)) data->GotoBookmark(current);
}
