#include "exchange/imports/LayerRecordImportControl.h"

#include <optional>
#include <unordered_map>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"

namespace Ulayerrecordimport {

namespace {

//! Number of characters of a UTF-8 text.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

//! The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count)
      return text.substr(0, i);
  return text;
}

//! Keeps the position of a header while it stands on the owner of its detail's row, with its
//! controls disabled; both come back however the walk ends.
class THeaderPosition {
 public:
  explicit THeaderPosition(TStaticSet& data) : data_(data), bookmark_(data.GetBookmark()) {
    data_.DisableControls();
  }
  ~THeaderPosition() {
    try {
      if (data_.BookmarkValid(bookmark_)) data_.GotoBookmark(bookmark_);
    } catch (...) {
    }
    data_.FreeBookmark(bookmark_);
    data_.EnableControls();
  }
  THeaderPosition(const THeaderPosition&) = delete;
  THeaderPosition& operator=(const THeaderPosition&) = delete;

 private:
  TStaticSet& data_;
  TRecordHandle bookmark_;
};

//! The key text of `layer`'s current record, its headers first; a header stands on the owner
//! of its detail's row before its own headers are asked.
std::string KeyOf(const Ref<ILayer>& layer) {
  std::string text;
  Ref<ILayer> header = layer->GetCaptionLayer();
  std::optional<THeaderPosition> kept;
  if (header) {
    kept.emplace(*header->GetData());
    if (auto* owner = dynamic_cast<TLayer*>(header.get())) owner->LocateDetailOwner(layer.get());
    text = KeyOf(header);
  }
  const std::string fields = layer->GetDescription()->GetNaturalKeyStoreList();
  if (Text::Trim(fields).empty())
    throw EBaseException("TLayerRecordImportControl.GetNatKey: в слое " +
                         layer->GetDescription()->Alias() + " не указан натуральный ключ!");
  TStaticSet& data = *layer->GetData();
  std::string level;
  for (const std::string& name : Text::CommaTextSplit(fields)) {
    if (!level.empty()) level += ",";
    level += data.FieldByName(name)->AsString() + "(" + name + ")";
  }
  return text + level + ";";
}

//! The key table, with the place of each key among its rows kept beside it in a hash. A key
//! table indexed by its key places every new row in key order at its post: 100,000 keys moved
//! the rows after each new one, 2.5·10⁹ moves in all. Until it is handed out the table stays in
//! the order its keys came, a new key is appended at the end and a counted one is found by its
//! place; it is put in key order once, when it is handed out, and from then on counts as an
//! indexed table does.
class TNatKeyTable : public TStaticSet {
 public:
  TNatKeyTable() {
    CreateField("NAT_KEY", ftString, kMaxKeyLength)->SetRequired(true);
    CreateField("COUNT", ftInteger)->SetRequired(true);
    Open();
    // Keys compare with their letter case.
    SetCaseSensitive(true);
  }

  //! A new row with "COUNT" 1 for a new key, else "COUNT" + 1.
  void Count(const std::string& key) {
    TField* count = FieldByName("COUNT");
    if (!IndexFieldNames().empty()) {
      CountIndexed(*this, key);
      return;
    }
    if (const int place = PlaceOf(key); place >= 0) {
      SetRecNo(place + 1);
      Edit();
      count->SetAsInteger(count->AsInteger() + 1);
    } else {
      Append();
      FieldByName("NAT_KEY")->SetAsString(key);
      count->SetAsInteger(1);
    }
    Post();
    if (places_.size() < static_cast<size_t>(RecordCount())) places_.emplace(key, RecNo() - 1);
  }

  //! Puts the rows in key order for their readers.
  void SortByKey() {
    if (IndexFieldNames().empty()) SetIndexFieldNames("NAT_KEY");
    places_.clear();
  }

  //! Counts in a table indexed by its key (this one once handed out, or one a script made).
  static void CountIndexed(TStaticSet& table, const std::string& key) {
    TField* count = table.FieldByName("COUNT");
    if (table.FindKey({Variant(key)})) {
      table.Edit();
      count->SetAsInteger(count->AsInteger() + 1);
    } else {
      table.Append();
      table.FieldByName("NAT_KEY")->SetAsString(key);
      count->SetAsInteger(1);
    }
    table.Post();
  }

 private:
  //! The 0-based place of the row of `key`, or -1. Rows a script added, removed or changed
  //! through the table's adapter are seen by a count or a key that no longer matches its place:
  //! the places are then read again from the rows.
  int PlaceOf(const std::string& key) {
    if (places_.size() != static_cast<size_t>(RecordCount())) ReadPlaces();
    auto it = places_.find(key);
    if (it == places_.end()) return -1;
    if (KeyAt(it->second) == key) return it->second;
    ReadPlaces();
    it = places_.find(key);
    return it == places_.end() ? -1 : it->second;
  }

  std::string KeyAt(int place) {
    SetRecNo(place + 1);
    return FieldByName("NAT_KEY")->AsString();
  }

  void ReadPlaces() {
    places_.clear();
    TField* key = FieldByName("NAT_KEY");
    int place = 0;
    for (First(); !Eof(); Next()) places_.emplace(key->AsString(), place++);
  }

  std::unordered_map<std::string, int> places_;
};

//! The key table kept in the cache, or nil.
Ref<TStaticSet> CachedTable(const Variant& cache) {
  const Variant held = Uobjectpath::GetValueByPath(cache, kCachePath);
  if (!held.IsInterface()) return nullptr;
  Ref<IStaticSet> adapter = Supports<IStaticSet>(held.AsInterface());
  return adapter ? adapter->GetDataSet() : nullptr;
}

}  // namespace

std::string GetNatKey(const Ref<ILayer>& layer) {
  return KeyOf(layer);
}

Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name) {
  Ref<IInterface> given = params->Get_AsItf(name);
  if (Ref<ILayer> layer = Supports<ILayer>(given)) return layer;
  if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(given))
    if (Ref<ILayer> inner = Supports<ILayer>(link->GetInnerObject())) return inner;
  throw EInvalidCast();
}

namespace {
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  return {Row<TLayerRecordImportControlCreateNatKeys>(),
          Row<TLayerRecordImportControlDeleteNatKeys>(), Row<TLayerRecordImportControlGetNatKeys>(),
          Row<TLayerRecordImportControl>()};
}
}  // namespace

void RegisterLayerRecordImportControlControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames LayerRecordImportControlControllersNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Ulayerrecordimport

using namespace Ulayerrecordimport;

void TLayerRecordImportControlCreateNatKeys::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш"});
  Ref<TStaticSet> table = MakeRef<TNatKeyTable>();
  Ref<IStaticSet> adapter =
      Uadapterssupport::GetDataSetAdapter(Uprojectutils::GetHostApplication(), table, true);
  Uobjectpath::SetValueByPath(params->Get_Value("Кэш"), kCachePath,
                              Variant(Ref<IInterface>(adapter)));
}

void TLayerRecordImportControlDeleteNatKeys::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш"});
  const Variant cache = params->Get_Value("Кэш");
  const Variant held = Uobjectpath::GetValueByPath(cache, kCachePath);
  if (!held.IsInterface() || !held.AsInterface()) return;
  // The adapter owns the table: letting go of it ends the table.
  Uobjectpath::SetValueByPath(cache, kCachePath, Variant::NilInterface());
}

void TLayerRecordImportControlGetNatKeys::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш"});
  const Variant held = Uobjectpath::GetValueByPath(params->Get_Value("Кэш"), kCachePath);
  Ref<IStaticSet> adapter =
      held.IsInterface() ? Supports<IStaticSet>(held.AsInterface()) : Ref<IStaticSet>();
  if (adapter)
    if (auto* keys = dynamic_cast<TNatKeyTable*>(adapter->GetDataSet().get())) keys->SortByKey();
  params->Set_AsItf("ДанныеНатКлючей", adapter);
}

void TLayerRecordImportControl::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Кэш"});
  Ref<TStaticSet> table = CachedTable(params->Get_Value("Кэш"));
  if (!table)
    throw EBaseException(ClassName() + ".Perform: В кэше отсутвуют данные натуральных ключей!");
  const std::string key = GetNatKey(LayerParam(params, "Слой"));
  if (CharacterCount(key) > static_cast<size_t>(kMaxKeyLength))
    throw EBaseException(ClassName(),
                         "Натуральный ключ длиннее 1024 символов: " + FirstCharacters(key, 100),
                         "Perform");
  if (auto* keys = dynamic_cast<TNatKeyTable*>(table.get()))
    keys->Count(key);
  else
    TNatKeyTable::CountIndexed(*table, key);
}
