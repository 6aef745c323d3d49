/*
 * Loads applied types and their details, picks the detail that serves a context, and checks
 * entered values against a regular expression. Opening a type set also opens its detail set with
 * -1 over the same connection, so the details have to be narrowed by type before they answer. Each
 * answer is a new set holding copied rows, so callers never hold a narrowed view of the loaded
 * data. The value check is separate: it reaches details through one provider shared by the process
 * and guarded by a mutex.
 */
#include "layer-model/LayerAppliedType.h"

#include <mutex>

#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/MetadataCache.h"
#include "platform/core/Text.h"
#include "platform/events/RegExpr.h"
#include "platform/sql/QueryManager.h"

namespace {

constexpr const char* kNoAppliedType = "Не удалось определить прикладной тип";
constexpr const char* kTypeColumns = "ID, ALIAS";
// When a metadata cache exists, this list goes through its FilterColumns before the select is
// built, so a loaded set need not have every column named here.
constexpr const char* kDetailColumns =
    "ID, MASK, ALIAS, FIELDSIZE, REGEXP, MASTERFIELDTYPE, NOTE, CONTEXT, RECORDINDEX, "
    "ERRORMESSAGE";

// A missing column, a NULL and a stored 0 all read as 0, so callers cannot tell them apart.
int32_t FieldInteger(TStaticSet& set, const char* column) {
  TField* f = set.FindField(column);
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

// Narrows `source` to the rows whose `keyField` equals `key`, copies them into a new set and
// takes the narrowing off again, also when copying fails.
Ref<TStaticSet> CopyNarrowed(TStaticSet& source, const std::string& keyField, int32_t key) {
  // The range works on the current index, so the set must be ordered by keyField first. The old
  // order is remembered, and a set already in that order is not sorted again.
  const std::string index = source.IndexFieldNames();
  if (!Text::SameText(index, keyField)) source.SetIndexFieldNames(keyField);
  source.SetRange({Variant(key)}, {Variant(key)});
  // Runs on return and on a throw alike. The range goes first, because it belongs to the temporary
  // index that is replaced next.
  struct Restore {
    TStaticSet& set;
    std::string index;
    ~Restore() {
      set.CancelRange();
      if (set.IndexFieldNames() != index) set.SetIndexFieldNames(index);
    }
  } restore{source, index};
  // The range is already in force, so "empty" means that no row has this key, even if the source
  // holds others.
  if (source.IsEmpty()) throw EBaseException(kNoAppliedType);
  auto copy = MakeRef<TStaticSet>();
  // The definitions must go in while the copy is still closed. The rows follow while the range
  // still holds, because only visible records are copied.
  Ugroupdataset::CopyFieldDefs(source, *copy);
  copy->OpenEmpty();
  Ugroupdataset::CopyVisibleRecords(source, *copy);
  return copy;
}

// A function-local static is built on first use, and C++ makes that initialization thread-safe, so
// the order in which source files are initialized does not matter.
std::mutex& ProviderLock() {
  static std::mutex lock;
  return lock;
}

Uappliedtypes::TAppliedTypeDetailProvider& Provider() {
  static Uappliedtypes::TAppliedTypeDetailProvider provider;
  return provider;
}

}  // namespace

// --- TLayerAppliedTypeDetail ---

TLayerAppliedTypeDetail::TLayerAppliedTypeDetail() = default;

Ref<TLayerAppliedTypeDetail> TLayerAppliedTypeDetail::CopyRows(TLayerAppliedTypeDetail& source,
                                                               const std::string& keyField,
                                                               int32_t key) {
  Ref<TStaticSet> rows = CopyNarrowed(*source.data_, keyField, key);
  auto result = MakeRef<TLayerAppliedTypeDetail>();
  result->ReplaceContentFrom(*rows);
  // The copy shares the source's connection; without one, a later Open on the copy would raise.
  result->data_->SetQueryManager(source.data_->QueryManager());
  result->First();
  return result;
}

Ref<TLayerAppliedTypeDetail> TLayerAppliedTypeDetail::CreateFrom(TLayerAppliedTypeDetail& source,
                                                                 int32_t typeID) {
  // RECORDINDEX holds the applied type of a row, while ID identifies the detail row itself, so
  // this copy may hold several rows.
  return CopyRows(source, "RECORDINDEX", typeID);
}

std::string TLayerAppliedTypeDetail::Text(const char* column) {
  return data_->FieldText(column);
}
int32_t TLayerAppliedTypeDetail::Integer(const char* column) {
  return FieldInteger(*data_, column);
}
// Unlike Integer, which reads a missing column as 0, this raises for one. It neither starts an
// edit nor posts; both are left to the caller.
void TLayerAppliedTypeDetail::Write(const char* column, const Variant& value) {
  data_->FieldByName(column)->SetValue(value);
}

int32_t TLayerAppliedTypeDetail::ID() {
  return Integer("ID");
}
std::string TLayerAppliedTypeDetail::ContextAlias() {
  return Text("ALIAS");
}
std::string TLayerAppliedTypeDetail::Mask() {
  return Text("MASK");
}
int32_t TLayerAppliedTypeDetail::FieldSize() {
  return Integer("FIELDSIZE");
}
std::string TLayerAppliedTypeDetail::RegExp() {
  return Text("REGEXP");
}
int32_t TLayerAppliedTypeDetail::FieldType() {
  return Integer("MASTERFIELDTYPE");
}
std::string TLayerAppliedTypeDetail::Note() {
  return Text("NOTE");
}
std::string TLayerAppliedTypeDetail::Context() {
  return Text("CONTEXT");
}
int32_t TLayerAppliedTypeDetail::RecordIndex() {
  return Integer("RECORDINDEX");
}
std::string TLayerAppliedTypeDetail::ErrorMessage() {
  return Text("ERRORMESSAGE");
}
void TLayerAppliedTypeDetail::SetContextAlias(const std::string& v) {
  Write("ALIAS", v);
}
void TLayerAppliedTypeDetail::SetMask(const std::string& v) {
  Write("MASK", v);
}
void TLayerAppliedTypeDetail::SetFieldSize(int32_t v) {
  Write("FIELDSIZE", v);
}
void TLayerAppliedTypeDetail::SetRegExp(const std::string& v) {
  Write("REGEXP", v);
}
void TLayerAppliedTypeDetail::SetFieldType(int32_t v) {
  Write("MASTERFIELDTYPE", v);
}
void TLayerAppliedTypeDetail::SetNote(const std::string& v) {
  Write("NOTE", v);
}
void TLayerAppliedTypeDetail::SetContext(const std::string& v) {
  Write("CONTEXT", v);
}
void TLayerAppliedTypeDetail::SetRecordIndex(int32_t v) {
  Write("RECORDINDEX", v);
}
void TLayerAppliedTypeDetail::SetErrorMessage(const std::string& v) {
  Write("ERRORMESSAGE", v);
}

void TLayerAppliedTypeDetail::Open(int32_t typeID) {
  // The data set keeps its manager as a plain interface. The cast gives nil both for no manager
  // and for an object of another class, and either one raises.
  auto manager = Ref<TQueryManager>(dynamic_cast<TQueryManager*>(data_->QueryManager().get()));
  if (!manager) throw EBaseException("TLayerFieldType.Open: объект не соединенен с базой данных");
  // A script already present is kept, so the first call decides whether the statement has a where
  // clause; later calls only set the parameter.
  if (Text::Trim(data_->GetSQLScript()).empty()) {
    std::string columns = kDetailColumns;
    if (auto cache = Ulayerutils::GetMetadataCache())
      columns = cache->FilterColumns("LAYERFIELDTYPESDETAIL", columns, *manager);
    data_->SetSQL(typeID == -1
                      ? "[PumpData] {select " + columns + " from LAYERFIELDTYPESDETAIL}"
                      : "[PumpData] {select " + columns +
                            " from LAYERFIELDTYPESDETAIL where RECORDINDEX=@pFieldTypeID}");
  }
  data_->SetParam("pFieldTypeID", Variant(typeID));
  ReopenData();
  // With every type loaded, this order lets CreateFrom narrow by RECORDINDEX without sorting
  // again.
  if (typeID == -1) data_->SetIndexFieldNames("RECORDINDEX");
}

void TLayerAppliedTypeDetail::ApplyToField(const Ref<ILayerFieldsDescription>& fields,
                                           Ref<ILayerFieldsDescription>& field) {
  // The changes below go to a copy holding just the current field, so the caller's description
  // keeps its applied-type code.
  field = fields->Clone("FieldName=" + Text::QuotedStr(fields->FieldName()));
  field->First();
  field->Edit();
  if (field->FieldType() == 21) field->SetFieldType(FieldType());
  // Mask and size are only defaults: with a detail size of 20, a field of size 10 keeps 10 and a
  // field of size 0 gets 20.
  if (field->Mask().empty()) field->SetMask(Mask());
  if (field->FieldSize() == 0) field->SetFieldSize(FieldSize());
  field->Post();
}

// Accepts every row, so on a set holding several types a row of any of them may answer;
// DetailOfTypeForContext limits the search to one type.
void TLayerAppliedTypeDetail::GetDetailForContext(const std::string& context,
                                                  Ref<ILayerAppliedTypeDetail>& detail) {
  detail = FindForContext(context, [] { return true; });
}

Ref<ILayerAppliedTypeDetail> TLayerAppliedTypeDetail::DetailOfTypeForContext(
    int32_t typeID, const std::string& context) {
  // The predicate reads the row under the cursor, so it is only meaningful while FindForContext is
  // walking the set.
  return FindForContext(context, [this, typeID] { return RecordIndex() == typeID; });
}

Ref<ILayerAppliedTypeDetail> TLayerAppliedTypeDetail::FindForContext(
    const std::string& context, const std::function<bool()>& belongs) {
  if (!data_->Active()) return nullptr;
  // Walking by ID makes the choice repeatable. With rows 3 (no context), 5 ("A") and 8 (no
  // context), "A" gives 5 and "B" gives 8, the last default, while an empty context matches row 3
  // exactly and stops there. The set keeps this index afterwards, and its cursor has moved.
  data_->SetIndexFieldNames("ID");
  bool haveDefault = false;
  int32_t defaultID = 0;
  for (data_->First(); !data_->Eof(); data_->Next()) {
    if (!belongs()) continue;
    std::string rowContext = Context();
    if (rowContext == context) return CopyRows(*this, "ID", ID());
    if (rowContext.empty()) {
      haveDefault = true;
      defaultID = ID();
    }
  }
  return haveDefault ? Ref<ILayerAppliedTypeDetail>(CopyRows(*this, "ID", defaultID)) : nullptr;
}

// --- TLayerAppliedType ---

TLayerAppliedType::TLayerAppliedType() : detail_(MakeRef<TLayerAppliedTypeDetail>()) {}

Ref<TLayerAppliedType> TLayerAppliedType::CreateFrom(TLayerAppliedType& source, int32_t typeID) {
  Ref<TStaticSet> rows = CopyNarrowed(*source.data_, "ID", typeID);
  auto result = MakeRef<TLayerAppliedType>();
  result->ReplaceContentFrom(*rows);
  result->data_->SetQueryManager(source.data_->QueryManager());
  result->First();
  // A type without details raises here, even though its own row was found.
  result->detail_ = TLayerAppliedTypeDetail::CreateFrom(*source.detail_, typeID);
  return result;
}

int32_t TLayerAppliedType::ID() {
  return FieldInteger(*data_, "ID");
}
std::string TLayerAppliedType::ContextAlias() {
  return data_->FieldText("ALIAS");
}
void TLayerAppliedType::SetContextAlias(const std::string& v) {
  data_->FieldByName("ALIAS")->SetAsString(v);
}

void TLayerAppliedType::Open(int32_t typeID) {
  if (!data_->QueryManager())
    throw EBaseException("TLayerAppliedType.Open: объект не соединенен с базой данных");
  if (Text::Trim(data_->GetSQLScript()).empty())
    data_->SetSQL(typeID == -1
                      ? std::string("[PumpData] {select ") + kTypeColumns + " from LAYERFIELDTYPES}"
                      : std::string("[PumpData] {select ") + kTypeColumns +
                            " from LAYERFIELDTYPES where ID=@pFieldTypeID}");
  data_->SetParam("pFieldTypeID", Variant(typeID));
  ReopenData();
  // The details of every type come along, so that any type's detail can be answered later.
  Ref<TStaticSet> detailData = detail_->Data();
  // The detail set only borrows the connection for the load. Restore puts the previous one back,
  // also when the load raises.
  Ref<IInterface> previous = detailData->QueryManager();
  detailData->SetQueryManager(data_->QueryManager());
  struct Restore {
    TStaticSet& set;
    Ref<IInterface> manager;
    ~Restore() { set.SetQueryManager(manager); }
  } restore{*detailData, previous};
  detail_->Open(-1);
  if (typeID == -1) data_->SetIndexFieldNames("ID");
}

// The type asked about is the one under the cursor, which matters when every type is loaded. A
// closed or empty set answers nil.
void TLayerAppliedType::GetDetailForContext(const std::string& context,
                                            Ref<ILayerAppliedTypeDetail>& detail) {
  // Opening one type loads the details of every type: only this type's rows may answer.
  detail = data_->Active() && !data_->IsEmpty() ? detail_->DetailOfTypeForContext(ID(), context)
                                                : nullptr;
}

// --- The value check ---

namespace Uappliedtypes {

void SetAppliedTypeDetailProvider(TAppliedTypeDetailProvider provider) {
  std::lock_guard<std::mutex> guard(ProviderLock());
  Provider() = std::move(provider);
}

Ref<ILayerAppliedTypeDetail> GetAppliedTypeDetail(int32_t typeID) {
  TAppliedTypeDetailProvider provider;
  {
    // The provider is copied under the lock and called after its release, so it may itself install
    // another provider without deadlocking on this non-recursive mutex.
    std::lock_guard<std::mutex> guard(ProviderLock());
    provider = Provider();
  }
  // Calling an empty std::function would throw bad_function_call, so having no provider is
  // answered with nil.
  return provider ? provider(typeID) : nullptr;
}

void CheckValueByRegExp(const std::string& regExp, const std::string& value, int32_t fieldFlags,
                        int32_t fieldTypeRef) {
  if (regExp.empty() || value.empty()) return;
  if (TRegExpr::ExecRegExpr(regExp, value)) return;
  // The detail is looked up only after a mismatch and only with this bit set: flags 0x03 ask for
  // it, flags 0x02 do not. A nil detail or a blank message falls through to the generic error.
  if (fieldFlags & 0x01) {
    Ref<ILayerAppliedTypeDetail> detail = GetAppliedTypeDetail(fieldTypeRef);
    if (detail) {
      std::string message = Text::Trim(detail->ErrorMessage());
      if (!message.empty()) throw EBaseException(message + "\n\rВыражение: " + regExp);
    }
  }
  throw EBaseException(
      "TValidateFieldByRegExp.Perform: Введенные данные не соответствуют регулярному "
      "выражению " +
      regExp);
}

}  // namespace Uappliedtypes
