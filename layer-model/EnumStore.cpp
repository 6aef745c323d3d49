/*
 * Reads rows of names from the database on demand and answers lookups from one in-memory cache.
 * query_ runs the select of one read, LoadBy appends its rows to cache_ and sets the index, and
 * lookups then search the cache or scope it to one enumeration. The cursor and the range of cache_
 * are shared state, so a method that works on a scoped cache declares a TRangeGuard before it
 * loads or scopes. TEnumStore adds enums_, a separate list that turns enumeration names into IDs
 * and back.
 */
#include "layer-model/EnumStore.h"

#include "layer-model/GroupDataSet.h"
#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

namespace {

//! Ends a restriction of the cache when it goes out of scope (also on failure).
class TRangeGuard {
 public:
  explicit TRangeGuard(TStaticSet& set) : set_(set) {}
  ~TRangeGuard() {
    // Without a range there is nothing to cancel, so the guard can be declared before the range is
    // set and stays harmless when the load fails first.
    if (set_.Active() && set_.HasRange()) set_.CancelRange();
  }
  // A copy would cancel the range at its own end, while the first guard's scope is still reading
  // the restricted rows.
  TRangeGuard(const TRangeGuard&) = delete;
  TRangeGuard& operator=(const TRangeGuard&) = delete;

 private:
  TStaticSet& set_;
};

//! Upper-cases the Latin letters only.
std::string UpperLatin(std::string text) {
  // Bytes outside a..z stay as they are, so the UTF-8 bytes of Cyrillic letters are not damaged:
  // "State" becomes "STATE".
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// ---- TTableStore ------------------------------------------------------------------------------

TTableStore::TTableStore(std::string selectSQL)
    : cache_(MakeRef<TStaticSet>()), query_(MakeRef<TStaticSet>()) {
  cache_->SetCachedUpdates(true);
  query_->SetCachedUpdates(true);
  query_->SetSQL(std::move(selectSQL));
}

TTableStore::~TTableStore() = default;

Ref<TQueryManager> TTableStore::GetQueryManager() const {
  // The cast gives null when the query's manager is not a TQueryManager, so the result can be an
  // empty reference.
  return Ref<TQueryManager>(dynamic_cast<TQueryManager*>(query_->QueryManager().get()));
}

void TTableStore::SetQueryManager(const Ref<TQueryManager>& manager) {
  query_->SetQueryManager(Ref<IInterface>(manager));
}

std::string TTableStore::GetSelectSQL() const {
  return "[PumpData] {select ID, Name from @pTableName}";
}

void TTableStore::SelectKey(const std::string& key) {
  // The table name goes into the text: it must be a plain identifier.
  const std::string saved = query_->GetSQLScript();
  // The select is swapped for this read and put back on both paths below, so the SQL given to the
  // constructor survives a failed load.
  query_->SetSQL("[PumpData] {select ID, Name from " + Usqlscript::CheckIdentifier(key) + "}");
  try {
    LoadBy("pTableName", key, "ID");
  } catch (...) {
    query_->SetSQL(saved);
    throw;
  }
  query_->SetSQL(saved);
}

TField* TTableStore::NameField() const {
  return cache_->FieldByName("Name");
}

TField* TTableStore::KeyField() const {
  return cache_->FieldByName("Id");
}

void TTableStore::LoadBy(const std::string& paramName, const Variant& value,
                         const std::string& indexFields) {
  // A load that failed while copying can leave the query open; it is closed before the parameter
  // changes.
  query_->Close();
  query_->SetParam(paramName, value);
  query_->Open();
  if (!cache_->Active()) {
    // The columns come from the first query result, so this must follow query_->Open(). Later
    // loads find the cache active and append to the same columns.
    if (cache_->FieldCount() == 0) Ugroupdataset::CopyFieldDefs(*query_, *cache_);
    cache_->Open();
  }
  for (TRecordBuffer r : query_->Relation().Records())
    Ugroupdataset::CopyRecord(*query_, r, *cache_);
  // Ends the batch of raw appends made by CopyRecord; the index is set after it, over old and new
  // rows together.
  cache_->EndAppendRaw();
  query_->Close();
  cache_->SetIndexFieldNames(indexFields);
}

void TTableStore::GetItems(const std::string& key, std::vector<TStoreItem>& items) {
  items.clear();
  TRangeGuard guard(*cache_);
  // SelectKey, NameField and KeyField are virtual: in a TEnumStore the key is an enumeration name
  // and the values come from Val, not from the ID column.
  SelectKey(key);
  if (!cache_->Active() || cache_->FieldCount() == 0) return;
  TField* name = NameField();
  TField* value = KeyField();
  // The field objects are fetched once and give the values of the current record as the cursor
  // moves. A null value is listed as 0.
  for (cache_->First(); !cache_->Eof(); cache_->Next())
    items.push_back({name->AsString(), value->IsNull() ? 0 : value->AsInteger()});
}

std::vector<TStoreItem> TTableStore::GetItems(const std::string& key) {
  std::vector<TStoreItem> items;
  GetItems(key, items);
  return items;
}

// ---- TEnumStore -------------------------------------------------------------------------------

TEnumStore::TEnumStore()
    : TTableStore(
          "[PumpData] {select ID, EnumRef, Val, Name from EnumValues where EnumRef = "
          "@pID}"),
      enums_(MakeRef<TStaticSet>()) {
  enums_->SetSQL("[PumpData] {select ID, Name from Enums}");
}

void TEnumStore::SetQueryManager(const Ref<TQueryManager>& manager) {
  // Both the value query and the list of enumerations read from the database, so both need the
  // manager.
  TTableStore::SetQueryManager(manager);
  enums_->SetQueryManager(Ref<IInterface>(manager));
}

std::string TEnumStore::GetSelectSQL() const {
  return query_->GetSQLScript();
}

TField* TEnumStore::KeyField() const {
  return cache_->FieldByName("Val");
}

TStaticSet& TEnumStore::EnumList() {
  if (!enums_->Active()) enums_->Open();
  return *enums_;
}

void TEnumStore::EnsureEnumLoaded(int32_t enumID) {
  // The index is EnumRef;Val, so a key of one value matches any row of the enumeration. An
  // enumeration without rows is never found here and is queried again on each request.
  if (cache_->Active() && cache_->FieldCount() > 0 && cache_->FindKey({Variant(enumID)})) return;
  LoadEnum(enumID);
}

void TEnumStore::LoadEnum(int32_t enumID) {
  LoadBy("pID", Variant(enumID), "EnumRef;Val");
}

bool TEnumStore::Restrict(int32_t enumID) {
  EnsureEnumLoaded(enumID);
  if (!cache_->Active() || cache_->FieldCount() == 0) return false;
  // The scope stays on after the return, also when it holds no rows; the callers' TRangeGuard
  // lifts it.
  cache_->SetScope({Variant(enumID)});
  return cache_->RecordCount() > 0;
}

Ref<TStaticSet> TEnumStore::GetEnumValues(int32_t enumID) {
  auto result = MakeRef<TStaticSet>();
  TRangeGuard guard(*cache_);
  const bool any = Restrict(enumID);
  // The result gets its columns even when the enumeration has no values, so callers receive an
  // empty set with the usual fields.
  if (cache_->FieldCount() > 0) {
    for (const char* name : {"ID", "EnumRef", "Val", "Name"})
      result->AddField(cache_->FieldByName(name)->CloneDefinition());
  }
  result->Open();
  // Walks the visible records, so the scope set by Restrict keeps the other cached enumerations
  // out.
  if (any) Ugroupdataset::CopyVisibleRecords(*cache_, *result);
  if (result->FieldCount() > 0) result->SetIndexFieldNames("Val");
  result->First();
  return result;
}

void TEnumStore::GetValueName(int32_t enumID, int32_t value, std::string& name) {
  name.clear();
  EnsureEnumLoaded(enumID);
  // Searches the full EnumRef;Val key without a scope, so no guard is needed, but the cache's
  // current record moves.
  if (cache_->Active() && cache_->FieldCount() > 0 &&
      cache_->FindKey({Variant(enumID), Variant(value)}))
    name = cache_->FieldByName("Name")->AsString();
}

std::string TEnumStore::GetValueName(int32_t enumID, int32_t value) {
  std::string name;
  GetValueName(enumID, value, name);
  return name;
}

int32_t TEnumStore::FindEnumByName(const std::string& name) {
  TStaticSet& list = EnumList();
  // Locate leaves the list on the row it found, and the ID is read from there.
  if (list.FieldCount() == 0 || !list.Locate("Name", name, loCaseInsensitive)) return -1;
  return list.FieldByName("ID")->AsInteger();
}

int32_t TEnumStore::EnumIDFromVariant(const Variant& value) {
  if (value.IsClear()) return -1;
  // Text is always taken as a name: "5" looks for an enumeration called 5, while the number 5 is
  // used as the ID without a check against Enums.
  if (value.IsString()) return FindEnumByName(value.AsString());
  return value.AsInteger();
}

void TEnumStore::GetValueNameByEnumName(const std::string& enumName, int32_t value,
                                        std::string& name) {
  GetValueName(FindEnumByName(enumName), value, name);
}

int32_t TEnumStore::FindValueByName(int32_t enumID, const std::string& valueName) {
  TRangeGuard guard(*cache_);
  // The scope comes first because the same value name may occur in several enumerations held by
  // the cache.
  if (!Restrict(enumID)) return -1;
  if (!cache_->Locate("Name", valueName, loCaseInsensitive)) return -1;
  return cache_->FieldByName("Val")->AsInteger();
}

int32_t TEnumStore::FindValueByEnumAndName(const std::string& enumName,
                                           const std::string& valueName) {
  return FindValueByName(FindEnumByName(UpperLatin(enumName)), valueName);
}

Ref<TStaticSet> TEnumStore::GetEnumValuesByName(const std::string& enumName) {
  return GetEnumValues(FindEnumByName(enumName));
}

void TEnumStore::GetPairsText(const Variant& enumeration, bool valueFirst, std::string& text) {
  text.clear();
  const int32_t enumID = EnumIDFromVariant(enumeration);
  TRangeGuard guard(*cache_);
  if (!Restrict(enumID)) return;
  TField* value = cache_->FieldByName("Val");
  TField* name = cache_->FieldByName("Name");
  std::vector<std::string> items;
  // For the value 1 named Open, valueFirst gives "1=Open", otherwise "Open=1".
  for (cache_->First(); !cache_->Eof(); cache_->Next())
    items.push_back(valueFirst ? value->AsString() + "=" + name->AsString()
                               : name->AsString() + "=" + value->AsString());
  text = Text::CommaTextJoin(items);
}

std::string TEnumStore::GetEnumName(int32_t enumID) {
  TStaticSet& list = EnumList();
  if (list.FieldCount() == 0 || !list.Locate("ID", Variant(enumID))) return {};
  return list.FieldByName("Name")->AsString();
}

void TEnumStore::SelectKey(const std::string& enumName) {
  const int32_t enumID = FindEnumByName(Text::UpperCase(enumName));
  EnsureEnumLoaded(enumID);
  // The scope is left for the caller to cancel; GetItems does so through its guard.
  if (cache_->Active() && cache_->FieldCount() > 0) cache_->SetScope({Variant(enumID)});
}

void TEnumStore::Refresh() {
  if (cache_->Active()) {
    // Reopening at once keeps the cache active, so the next LoadBy goes straight to appending.
    cache_->Close();
    cache_->Open();
  }
}
