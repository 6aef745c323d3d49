#include "handbooks/requests/RequestLoading.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "layer-data/NaturalKeys.h"
#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/Logging.h"
#include "platform/host/CoolTree.h"
#include "platform/host/Variables.h"

namespace Urequestloading {

using namespace Urequestmodel;

namespace {

constexpr const char* kFieldChangesDetail = "Детализация";
//! The field changes a merge loaded, kept in the context of the changes (TFieldChanges).
constexpr const char* kLoadedFieldChangesParam = "$NSIParam.LoadedFieldChanges";
//! Set in the context of the changes of a handbook that records its field changes there.
constexpr const char* kRecordedFieldChangesParam = "$NSIParam.RecordedFieldChanges";
//! The field changes of the administrator's resulting changes (TResultingFieldChanges).
constexpr const char* kResultingFieldChangesParam = "$NSIParam.ResultingFieldChanges";

constexpr const char* kChangesIndexWithContext =
    "Алиас;НатуральныйКлючЗаголовка;НатуральныйКлюч;КонтекстЗаголовка";
constexpr const char* kChangesIndex = "Алиас;НатуральныйКлючЗаголовка;НатуральныйКлюч";
constexpr const char* kEditorIndex = "NaturalKey;$NSI_CaptionContext";
constexpr const char* kAdministratorOrder =
    "NaturalKey;ТипИзменений;FacialAccClsAdm;НомерЗаявки;$NSI_CaptionContext";
constexpr int kRequestsPerQuery = 16;

//! Writes a value straight into a record buffer: no edit, no events, no change marking.
void Store(TStaticSet& data, TRecordBuffer record, const char* name, const Variant& value) {
  if (TField* field = data.FindField(name)) field->Sector()->SetBufVariant(record, value);
}

//! Sets a field of the record being edited (null for a clear value).
void Put(TStaticSet& data, const char* name, const Variant& value) {
  TField* field = data.FindField(name);
  if (!field) return;
  if (value.IsClear())
    field->Clear();
  else
    field->SetValue(value);
}

TLayersManager* ManagerOf(const Ref<ILayer>& layer) {
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  if (!manager) manager = GetLayersManager();
  if (!manager) throw EBaseException("Urequestloading", "менеджер слоёв не запущен", "Manager");
  return manager;
}

Ref<ILayer> NewLayer(TLayersManager* manager, const char* alias) {
  Ref<ILayer> layer = manager->CreateLayer(Variant(std::string(alias)), 0);
  if (!layer)
    throw EBaseException("Urequestloading", "не удалось создать слой " + std::string(alias),
                         "NewLayer");
  return layer;
}

void OpenLayer(const Ref<ILayer>& layer, const Ref<IVariables>& context) {
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EInvalidCast();
  runtime->Open(Ref<IInterface>(context), false);
}

Ref<IVariables> CopyOf(const Ref<IVariables>& params) {
  Ref<IVariables> copy = CoVariables::Create();
  if (params) copy->Assign(params);
  return copy;
}

//! One field description, read once.
struct TDescribedField {
  int32_t ID = 0;
  std::string Name;
  int32_t Role = 0;
  int32_t Aggregation = 0;
  std::string ClsName;
  Variant LinkedField;
};

using TDescribedFields = std::vector<TDescribedField>;

//! The layer's field descriptions, read once for its description and kept beside it until the
//! fields change (Ukeptfieldsreadings): the save of a recording handbook asks for them (through
//! GetNCIContextFields) for every record it records.
std::shared_ptr<const TDescribedFields> DescribedFields(const Ref<ILayer>& layer) {
  static const char kKind = 0;  // its address tells this reading from others kept
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) return std::make_shared<const TDescribedFields>();
  return Ukeptfieldsreadings::KeptOrMade<TDescribedFields>(fields.get(), &kKind, [&] {
    auto list = std::make_shared<TDescribedFields>();
    for (fields->First(); !fields->Eof(); fields->Next())
      list->push_back({fields->ID(), fields->FieldName(), fields->FieldRole(),
                       fields->AggregationType(), Text::Trim(fields->ClsName()),
                       fields->LinkedField()});
    return list;
  });
}

//! The names of the handbook's fields whose values a change may carry (roles 1, 2 and 4).
std::vector<std::string> ChangeableFields(const Ref<ILayer>& layer) {
  std::vector<std::string> names;
  for (const TDescribedField& field : *DescribedFields(layer))
    if (field.Role == 1 || field.Role == 2 || field.Role == 4) names.push_back(field.Name);
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return Text::SameText(n, name); });
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  for (size_t from = 0; from <= list.size();) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    std::string name = Text::Trim(list.substr(from, comma - from));
    if (!name.empty()) names.push_back(std::move(name));
    from = comma + 1;
  }
  return names;
}

//! The caption key of a record of `master`: its caption key, ";", its natural key.
std::string CaptionKeyOf(TStaticSet& master) {
  const std::string caption = TextOf(master, "CaptionNaturalKey");
  const std::string key = TextOf(master, "NaturalKey");
  return caption.empty() ? key : caption + ";" + key;
}

//! The control result of the current record of the handbook's header layers, up to and
//! including the request header.
void MarkHeaders(const Ref<ILayer>& handbook, int result) {
  Ref<ILayer> header = handbook->GetCaptionLayer();
  for (int depth = 0; header && depth < 32; ++depth) {
    Ref<TStaticSet> data = header->GetData();
    if (data && data->ActiveBuffer()) Store(*data, data->ActiveBuffer(), "ControlResult", result);
    if (Text::SameText(AliasOf(header), kHeaderAlias)) break;
    header = header->GetCaptionLayer();
  }
}

//! What a merge changes on the handbook and its context, given back however the merge ends.
class TMergeGuard {
 public:
  TMergeGuard(const Ref<ILayer>& handbook, TStaticSet& changes)
      : handbook_(handbook), changes_(changes) {
    handbook_->GetContextParams()->SetValue(kBlockHeaderUpdateParam, Variant("1"));
  }
  ~TMergeGuard() {
    try {
      if (changes_.Active() && changes_.HasRange()) changes_.CancelRange();
    } catch (const std::exception&) {
      // A range that cannot be cancelled leaves the rows as they are.
    }
    handbook_->GetContextParams()->Delete(kBlockHeaderUpdateParam);
  }
  TMergeGuard(const TMergeGuard&) = delete;
  TMergeGuard& operator=(const TMergeGuard&) = delete;

 private:
  Ref<ILayer> handbook_;
  TStaticSet& changes_;
};

}  // namespace

// ---- The field changes of requests kept in one layer ----------------------------------------

namespace {

//! The fields a field change and its change are grouped by: the key of the change and its
//! request (changes of several requests are loaded at once, and a competing change must get its
//! own request's values).
constexpr const char* kChangeKeyFields[] = {
    "Алиас",        "НатуральныйКлюч", "НатуральныйКлючЗаголовка", "КонтекстЗаголовка",
    "FacialAccCls", "НомерЗаявки"};

//! The current record's value of a key field, as the key holds it.
void AppendKeyPart(const Ref<TField>& field, std::string& key) {
  key += !field || field->IsNull() ? std::string("\x1e") : VarToStr(field->Value());
  key += '\x1f';
}

}  // namespace

const std::vector<Ref<TField>>& TFieldChanges::KeyFieldsOf(TStaticSet& set, TKeyFields& kept) {
  // Nothing about any set's fields changed since they were found in this one.
  const uint64_t generation = TStaticSet::FieldsGeneration();
  if (kept.Set == &set && kept.Generation == generation) return kept.Fields;
  kept.Fields.resize(std::size(kChangeKeyFields));
  for (size_t i = 0; i < kept.Fields.size(); ++i) {
    Ref<TField>& field = kept.Fields[i];
    if (!field || field->DataSet() != &set || field->FieldName() != kChangeKeyFields[i])
      field = Ref<TField>(set.FindField(kChangeKeyFields[i]));
  }
  kept.Set = &set;
  kept.Generation = generation;
  return kept.Fields;
}

std::string TFieldChanges::GroupKeyOf(TStaticSet& set, TKeyFields& kept) {
  std::string key;
  for (const Ref<TField>& field : KeyFieldsOf(set, kept)) AppendKeyPart(field, key);
  return key;
}

void TFieldChanges::CopyChangeKey(TStaticSet& changes) {
  const std::vector<Ref<TField>>& own = KeyFieldsOf(*data_, ownKeys_);
  const std::vector<Ref<TField>>& change = KeyFieldsOf(changes, changeKeys_);
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i] && change[i]) {
      if (change[i]->IsNull())
        own[i]->Clear();
      else
        own[i]->SetValue(change[i]->Value());
    }
}

TFieldChanges::TFieldChanges(const Ref<ILayer>& handbook, TStaticSet& changes)
    : requests_(RequestsOf(changes)) {
  Load(handbook->GetContextParams());
}

TFieldChanges::TFieldChanges(std::vector<TNCIRequestID> requests, TStaticSet&,
                             const Ref<IVariables>& params)
    : requests_(std::move(requests)) {
  Load(params);
}

std::vector<TNCIRequestID> TFieldChanges::RequestsOf(TStaticSet& changes) {
  std::vector<TNCIRequestID> requests;
  for (changes.First(); !changes.Eof(); changes.Next()) {
    TNCIRequestID id(ValueOf(changes, "FacialAccCls"), IntOf(changes, "НомерЗаявки"));
    if (std::find(requests.begin(), requests.end(), id) == requests.end()) requests.push_back(id);
  }
  changes.First();
  return requests;
}

bool TFieldChanges::Covers(const std::vector<TNCIRequestID>& requests) const {
  return std::all_of(requests.begin(), requests.end(), [&](const TNCIRequestID& id) {
    return std::find(requests_.begin(), requests_.end(), id) != requests_.end();
  });
}

void TFieldChanges::Load(const Ref<IVariables>& params) {
  Ref<ILayer> none;
  LoadRequestsChanges(requests_, ltFieldChanges, params, layer_, none);
  data_ = layer_->GetData();
  Regroup();
}

void TFieldChanges::Stamp() const {
  stamp_ = {data_->ChangeCount(), data_->RecordCount()};
}

void TFieldChanges::Regroup() const {
  // Every change of the data made here keeps the groups and notes the counts; a cancel or a save
  // past this object changes the count of pending changes or of records (and may free records
  // the groups would still point at), so the groups are made anew from the rows then.
  if (stamp_ == std::pair{data_->ChangeCount(), data_->RecordCount()}) return;
  rows_.clear();
  for (TRecordBuffer record : data_->RecordsInRange()) {
    if (record->Header.UpdateStatus == usDeleted) continue;
    TRecordReadScope read(*data_, record);
    rows_[GroupKeyOf(*data_, ownKeys_)].push_back(record);
  }
  Stamp();
}

std::string TFieldChanges::KeyOf(TStaticSet& changes) const {
  return GroupKeyOf(changes, changeKeys_);
}

const std::vector<TRecordBuffer>& TFieldChanges::Of(TStaticSet& changes) const {
  static const std::vector<TRecordBuffer> none;
  Regroup();
  auto it = rows_.find(GroupKeyOf(changes, changeKeys_));
  return it == rows_.end() ? none : it->second;
}

const std::vector<TRecordBuffer>* TFieldChanges::Find(TStaticSet& changes) const {
  const TNCIRequestID id(ValueOf(changes, "FacialAccCls"), IntOf(changes, "НомерЗаявки"));
  if (!recording_ && std::find(requests_.begin(), requests_.end(), id) == requests_.end())
    return nullptr;
  return &Of(changes);
}

bool TFieldChanges::Locate(TStaticSet& changes, const std::string& name) {
  for (TRecordBuffer record : Of(changes)) {
    TRecordReadScope read(*data_, record);
    if (!Text::SameText(TextOf(*data_, "ИмяПоля"), name)) continue;
    return data_->GotoRecord(record);
  }
  return false;
}

void TFieldChanges::Append(TStaticSet& changes, const std::string& name) {
  Regroup();
  appendedKey_ = GroupKeyOf(changes, changeKeys_);
  data_->Append();
  appending_ = true;
  CopyChangeKey(changes);
  Put(*data_, "ИмяПоля", Variant(name));
}

void TFieldChanges::Post() {
  Regroup();
  const bool appended = std::exchange(appending_, false) && data_->State() == dsInsert;
  data_->Post();
  if (appended) rows_[appendedKey_].push_back(data_->ActiveBuffer());
  Stamp();
}

void TFieldChanges::Delete() {
  Regroup();
  TRecordBuffer record = data_->ActiveBuffer();
  std::vector<TRecordBuffer>& group = rows_[GroupKeyOf(*data_, ownKeys_)];
  group.erase(std::remove(group.begin(), group.end(), record), group.end());
  data_->Delete();
  Stamp();
}

void TFieldChanges::DeleteAllOf(TStaticSet& changes) {
  const std::vector<TRecordBuffer> rows = Of(changes);
  for (TRecordBuffer record : rows)
    if (data_->GotoRecord(record)) Delete();
}

void TFieldChanges::Rekey(const std::string& before, TStaticSet& changes) {
  Regroup();
  const std::string after = GroupKeyOf(changes, changeKeys_);
  auto it = rows_.find(before);
  if (after == before || it == rows_.end()) return;
  const std::vector<TRecordBuffer> moved = std::move(it->second);
  rows_.erase(it);
  for (TRecordBuffer record : moved) {
    if (!data_->GotoRecord(record)) continue;
    data_->Edit();
    CopyChangeKey(changes);
    data_->Post();
    rows_[after].push_back(record);
  }
  Stamp();
}

namespace {

//! Applies the values of the current change to the handbook record being edited: its status and
//! notes, then the new (or, with `old`, the old) value of each changed field of the handbook.
void ApplyChange(TStaticSet& data, TStaticSet& changes, const TFieldChanges& fieldChanges,
                 const std::vector<std::string>& changeable, bool old) {
  TStaticSet& fields = fieldChanges.Data();
  Put(data, "UpdateStatus", ValueOf(changes, "СтатусИД"));
  Put(data, "КоличествоИзмененныхЗаписейДетали",
      ValueOf(changes, "КоличествоИзмененныхЗаписейДетали"));
  Put(data, "Состояние", ValueOf(changes, "Состояние"));
  Put(data, "_ПримечаниеКЗаявке", ValueOf(changes, "ПримечаниеАвтора"));
  Put(data, "_ПримечаниеАдминистратораКЗаявке", ValueOf(changes, "ПримечаниеАдминистратора"));
  for (TRecordBuffer row : fieldChanges.Of(changes)) {
    TRecordReadScope read(fields, row);
    const std::string name = TextOf(fields, "ИмяПоля");
    if (!Contains(changeable, name)) continue;
    TField* target = data.FindField(name);
    if (!target) continue;
    const Variant value = ValueOf(fields, old ? "СтароеЗначение" : "Значение");
    if (value.IsClear())
      target->Clear();
    else
      target->SetAsString(value.AsString());
  }
}

std::string ChangeKeyText(TStaticSet& changes) {
  return TextOf(changes, "Алиас") + " [" + TextOf(changes, "НатуральныйКлючЗаголовка") + "] " +
         TextOf(changes, "НатуральныйКлюч") + " (" + TextOf(changes, "КонтекстЗаголовка") + ")";
}

//! The texts a natural key gives the key fields of a layer, by field name: its parts (split at
//! the commas outside quotes, the quotes taken off) in the order of the key fields; none when
//! the parts do not match the fields or a field is not text.
std::vector<std::pair<std::string, std::string>> KeyFieldTexts(const Ref<ILayer>& layer,
                                                               TStaticSet& data,
                                                               const Variant& key) {
  if (key.IsClear() || !layer->GetDescription()) return {};
  const std::vector<std::string> names =
      Unaturalkeys::CollectAllNaturalKeyFields(layer->GetDescription());
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : key.AsString()) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (names.empty() || parts.size() != names.size()) return {};
  std::vector<std::pair<std::string, std::string>> texts;
  for (size_t i = 0; i < names.size(); ++i) {
    TField* field = data.FindField(names[i]);
    if (!field || (field->DataType() != ftString && field->DataType() != ftWideString)) return {};
    texts.emplace_back(names[i], parts[i]);
  }
  return texts;
}

//! A record shown without its source record: its key fields left empty by the change are read
//! from its natural key, so that the user sees which record the change is about.
void FillKeyFields(const Ref<ILayer>& handbook, TStaticSet& data, const Variant& key) {
  for (const auto& [name, text] : KeyFieldTexts(handbook, data, key))
    if (TField* field = data.FindField(name); field && field->IsNull()) field->SetAsString(text);
}

void MergeForEditor(const Ref<ILayer>& handbook, TStaticSet& data, TStaticSet& changes,
                    const TFieldChanges& fields, bool noHeaderContext) {
  const std::string alias = AliasOf(handbook);
  const std::vector<std::string> changeable = ChangeableFields(handbook);
  TNCIDisableDatasetEvents holder(handbook);
  holder.Hold();
  for (changes.First(); !changes.Eof(); changes.Next()) {
    const int status = IntOf(changes, "СтатусИД");
    const Variant key = ValueOf(changes, "НатуральныйКлюч");
    const Variant context = ValueOf(changes, "КонтекстЗаголовка");
    const bool found = FindSourceRecord(data, key, context, noHeaderContext);
    if (status == csInserted) {
      if (found) {
        MarkHeaders(handbook, 2);
        data.Edit();
        Put(data, "ControlResult", 2);
        Put(data, "ControlMessage", AlreadyPresentMessage(alias));
        ApplyChange(data, changes, fields, changeable, false);
        data.Post();
      } else {
        data.Append();
        Put(data, "NaturalKey", key);
        ApplyChange(data, changes, fields, changeable, false);
        holder.FillNewRecordDefaults();
        data.Post();
      }
    } else if (status == csDeleted) {
      if (found) {
        data.Edit();
        Put(data, "UpdateStatus", ValueOf(changes, "СтатусИД"));
        Put(data, "Состояние", ValueOf(changes, "Состояние"));
        Put(data, "КоличествоИзмененныхЗаписейДетали",
            ValueOf(changes, "КоличествоИзмененныхЗаписейДетали"));
        data.Post();
      } else {
        data.Append();
        Put(data, "NaturalKey", key);
        ApplyChange(data, changes, fields, changeable, true);
        FillKeyFields(handbook, data, key);
        holder.FillNewRecordDefaults();
        data.Post();
      }
    } else if (found) {
      data.Edit();
      ApplyChange(data, changes, fields, changeable, false);
      data.Post();
    } else {
      // The change stays visible, marked; a change that cannot even be shown is skipped.
      try {
        data.Append();
        Put(data, "NaturalKey", key);
        ApplyChange(data, changes, fields, changeable, false);
        FillKeyFields(handbook, data, key);
        Put(data, "ControlResult", 3);
        Put(data, "ControlMessage", std::string(kNoSourceMessage));
        Put(data, "$NSI_CaptionContext", context);
        Put(data, "UpdateStatus", int(csNoSource));
        holder.FillNewRecordDefaults();
        holder.FillRequiredWithZero();
        data.Post();
      } catch (const std::exception& e) {
        if (data.State() == dsInsert || data.State() == dsEdit) data.Cancel();
        Ulogging::Log("Загрузка изменений: изменение " + ChangeKeyText(changes) +
                      " пропущено: " + e.what());
      }
    }
  }
  data.SetIndexFieldNames(kEditorIndex);
  holder.Restore();
}

//! One change the administrator's merge takes, read once.
struct TAdminChange {
  TRecordBuffer Record = nullptr;
  Variant Account;
  int Request = 0;
  int Status = 0;
  int Kind = 0;
  Variant Key;
};

//! The sectors of the handbook's fields, by upper-case name: the merge writes straight into the
//! record buffers it adds.
class TSectors {
 public:
  explicit TSectors(TStaticSet& data) {
    for (int i = 0; i < data.FieldCount(); ++i)
      sectors_.emplace(Text::UpperCase(data.Fields(i)->FieldName()), data.Fields(i)->Sector());
  }
  const TSector* Find(const std::string& name) const {
    auto it = sectors_.find(Text::UpperCase(name));
    return it == sectors_.end() ? nullptr : it->second;
  }
  void Put(TRecordBuffer record, const char* name, const Variant& value) const {
    if (const TSector* sector = Find(name)) sector->SetBufVariant(record, value);
  }
  int Int(TRecordBuffer record, const char* name) const {
    const TSector* sector = Find(name);
    return sector && !sector->BufIsNull(record) ? sector->GetBufVariant(record).AsInteger() : 0;
  }

 private:
  std::unordered_map<std::string, const TSector*> sectors_;
};

//! ApplyChange into a record buffer.
void ApplyChangeToBuffer(const TSectors& sectors, TRecordBuffer record, TStaticSet& changes,
                         const TFieldChanges& fieldChanges,
                         const std::vector<std::string>& changeable, bool old) {
  TStaticSet& fields = fieldChanges.Data();
  sectors.Put(record, "UpdateStatus", ValueOf(changes, "СтатусИД"));
  sectors.Put(record, "КоличествоИзмененныхЗаписейДетали",
              ValueOf(changes, "КоличествоИзмененныхЗаписейДетали"));
  sectors.Put(record, "Состояние", ValueOf(changes, "Состояние"));
  sectors.Put(record, "_ПримечаниеКЗаявке", ValueOf(changes, "ПримечаниеАвтора"));
  sectors.Put(record, "_ПримечаниеАдминистратораКЗаявке",
              ValueOf(changes, "ПримечаниеАдминистратора"));
  for (TRecordBuffer row : fieldChanges.Of(changes)) {
    TRecordReadScope read(fields, row);
    const std::string name = TextOf(fields, "ИмяПоля");
    if (!Contains(changeable, name)) continue;
    const TSector* sector = sectors.Find(name);
    if (!sector) continue;
    const Variant value = ValueOf(fields, old ? "СтароеЗначение" : "Значение");
    sector->SetBufVariant(record, value.IsClear() ? value : Variant(value.AsString()));
  }
}

//! Hides the stored records that nothing changed: UpdateStatus 0 and no changed detail records.
void HideUnchanged(void* data, TStaticSet&, bool& accept) {
  auto* context = static_cast<std::pair<const TSectors*, TStaticSet*>*>(data);
  TRecordBuffer record = context->second->ActiveBuffer();
  accept = !(context->first->Int(record, "UpdateStatus") == 0 &&
             context->first->Int(record, "КоличествоИзмененныхЗаписейДетали") == 0);
}

void MergeForAdministrator(const Ref<ILayer>& handbook, TStaticSet& data, TStaticSet& changes,
                           const TFieldChanges& fields) {
  const std::string alias = AliasOf(handbook);
  const std::vector<std::string> changeable = ChangeableFields(handbook);
  int headerAccount = -1, headerRequest = -1;
  if (Ref<ILayer> master = handbook->GetCaptionLayer()) {
    Ref<TStaticSet> masterData = master->GetData();
    headerAccount = IntOf(*masterData, "FacialAccClsAdm", -1);
    headerRequest = IntOf(*masterData, "НомерЗаявки", -1);
  }
  // The handbook as loaded, for the administrator's comparisons.
  Ref<ILayer> copy = ManagerOf(handbook)->CreateLayer(Variant(alias), 1);
  copy->OpenEmpty();
  copy->GetData()->PumpData(data, usUnmodified);
  copy->GetData()->SetIndexFieldNames("NaturalKey");
  handbook->GetContextParams()->SetValue(kSourceCopyParam, Variant(Ref<IInterface>(copy)));

  // The stored records by natural key: every one of them is ТипИзменений -1 until the merge adds
  // its own.
  const TSectors sectors(data);
  const TSector* keySector = sectors.Find("NaturalKey");
  std::unordered_map<std::string, TRecordBuffer> stored;
  for (TRecordBuffer record : data.AllRecords())
    if (!keySector->BufIsNull(record))
      stored.emplace(std::string(keySector->GetBufText(record)), record);

  // The changes the header takes, in index order.
  std::vector<TAdminChange> taken;
  for (changes.First(); !changes.Eof(); changes.Next()) {
    TAdminChange change;
    change.Record = changes.ActiveBuffer();
    change.Account = ValueOf(changes, "FacialAccCls");
    change.Request = IntOf(changes, "НомерЗаявки");
    change.Status = IntOf(changes, "СтатусИД");
    change.Kind = IntOf(changes, "ТипИзменений");
    change.Key = ValueOf(changes, "НатуральныйКлюч");
    if (headerAccount == -1 ||
        (!change.Account.IsClear() && change.Account.AsInteger() == headerAccount &&
         headerRequest == -1) ||
        change.Request == headerRequest)
      taken.push_back(std::move(change));
  }
  // One block of identifiers for the records the merge adds.
  const int count = static_cast<int>(taken.size());
  int32_t nextID =
      count ? handbook->GetCustomizer()->GetGenValue("G_Shared", count) - count + 1 : 0;

  // A record whose source is gone shows its key fields as its natural key holds them.
  auto keyTexts = [&](const Variant& key) { return KeyFieldTexts(handbook, data, key); };
  TNCIDisableDatasetEvents holder(handbook);
  holder.Hold();
  std::unordered_map<std::string, TRecordBuffer> primary;
  std::vector<std::string> competing;
  for (const TAdminChange& change : taken) {
    changes.GotoRecord(change.Record);
    const std::string key = change.Key.IsClear() ? std::string() : change.Key.AsString();
    auto source = change.Key.IsClear() ? stored.end() : stored.find(key);
    const bool present = source != stored.end();
    TRecordBuffer record = data.AppendRecordRaw(usUnmodified);
    if (change.Status != csInserted && present) {
      for (int i = 0; i < data.FieldCount(); ++i) {
        const TSector* sector = data.Fields(i)->Sector();
        sector->SetBufVariant(record, sector->GetBufVariant(source->second));
      }
    } else {
      sectors.Put(record, "NaturalKey", change.Key);
      const char* message = present ? "] уже присутствует указанная запись"
                            : change.Status != csInserted ? "] указанная запись уже была удалена"
                                                          : nullptr;
      if (message) {
        MarkHeaders(handbook, 3);
        sectors.Put(record, "ControlResult", 3);
        sectors.Put(record, "ControlMessage", Variant("В слое:[" + alias + message));
      }
    }
    sectors.Put(record, "ID", nextID++);
    sectors.Put(record, "CaptionNaturalKey", ValueOf(changes, "НатуральныйКлючЗаголовка"));
    sectors.Put(record, "$NSI_CaptionContext", ValueOf(changes, "КонтекстЗаголовка"));
    ApplyChangeToBuffer(sectors, record, changes, fields, changeable, change.Status == csDeleted);
    if (change.Status != csInserted && !present)
      for (const auto& [name, text] : keyTexts(change.Key))
        if (const TSector* sector = sectors.Find(name); sector && sector->BufIsNull(record))
          sector->SetBufVariant(record, Variant(text));
    const int kind = headerAccount == -1 ? change.Kind : 1;
    sectors.Put(record, "ТипИзменений", kind);
    // A request's row keeps its request's number also when the request has no account, so that
    // its change is found from the row.
    if (!change.Account.IsClear()) sectors.Put(record, "FacialAccClsAdm", change.Account);
    if (!change.Account.IsClear() || !ValueOf(changes, "НомерЗаявки").IsClear())
      sectors.Put(record, "НомерЗаявки", change.Request);
    const bool grouped = sectors.Int(record, "UpdateStatus") == csInserted || change.Kind == 1 ||
                         headerAccount != -1;
    sectors.Put(record, Ucooltree::kGroupDataField, grouped ? 1 : 0);
    sectors.Put(record, Ucooltree::kGroupCounterField, -1);
    sectors.Put(record, "Выбор", true);
    if (kind == 1 && !key.empty()) primary.emplace(key, record);
    if (kind == 2 && !key.empty()) competing.push_back(key);
  }
  // A primary change with competitors shows that it has a group.
  for (const std::string& key : competing)
    if (auto it = primary.find(key); it != primary.end())
      sectors.Put(it->second, Ucooltree::kGroupCounterField, 1);
  data.EndAppendRaw();

  // Stored records that nothing changed are not the administrator's business.
  std::pair<const TSectors*, TStaticSet*> context{&sectors, &data};
  {
    const THookHandle hiding = Udatasethooks::ConnectFilterRecord(
        data, {&HideUnchanged, &context}, Udatasethooks::TOnRemove::RestorePrevious);
    data.SetFiltered(true);
    data.ClearHide();
    data.SetFiltered(false);
  }
  for (TRecordBuffer record : data.AllRecords()) sectors.Put(record, "Выбор", true);
  data.SetIndexFieldNames(kAdministratorOrder);
  data.SetFilter(std::string(Ucooltree::kGroupDataField) + "='1'");
  data.SetFiltered(true);
  data.First();
  holder.Restore();
}

}  // namespace

std::string AlreadyPresentMessage(const std::string& alias) {
  return "В слое:[" + alias + "] уже присутвует указанная запись";
}

// ---- TLoadModifedHandBook
// -------------------------------------------------------------------------

void TLoadModifedHandBook::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Ref<ILayer> master = layer->GetCaptionLayer();
  if (!master) return;
  LoadDetailUnderChangedMaster(layer);
  Ref<ILayer> changes;
  std::string captionKey;
  Ref<IVariables> masterContext = master->GetContextParams();
  if (!Text::SameText(AliasOf(master), kHeaderAlias)) {
    changes = masterContext->Exists(kHistoryParam)
                  ? Supports<ILayer>(masterContext->GetValue(kHistoryParam).AsInterface())
                  : nullptr;
    if (!changes) return;
    captionKey = CaptionKeyOf(*master->GetData());
    // Straight into every record: a key holding quotes or ";" stays as it is.
    EnsureDataFields(layer, WorkingFields());
    TStaticSet& data = *layer->GetData();
    for (TRecordBuffer record : data.AllRecords())
      Store(data, record, "CaptionNaturalKey", KeyOf(captionKey));
  } else {
    changes = master->GetDetail(kChangesDetail, 0, false);
  }
  MergePendingChanges(layer, changes, captionKey);
  Ref<IVariables> context = layer->GetContextParams();
  for (const char* name : {kFilterOptionsParam, kSidePicturesParam})
    if (masterContext->Exists(name)) context->SetValue(name, masterContext->GetValue(name));
  context->SetValue(kHistoryParam, Variant(Ref<IInterface>(changes)));
}

// ---- Context fields and texts
// ---------------------------------------------------------------------

std::string GetNCIContextFields(const Ref<ILayer>& layer, bool ignoreMasterLink) {
  Ref<IVariables> context = layer->GetContextParams();
  if (context->Exists(kContextFieldsParam))
    return context->GetValue(kContextFieldsParam).AsString();
  const std::shared_ptr<const TDescribedFields> described = DescribedFields(layer);
  const TDescribedFields& fields = *described;
  auto owner = std::find_if(fields.begin(), fields.end(),
                            [](const TDescribedField& f) { return f.Aggregation == 3; });
  if (owner == fields.end() || owner->ClsName.empty()) return {};
  bool masterLink = false;
  if (Ref<ILayer> master = layer->GetCaptionLayer()) {
    try {
      Ref<ILayer> linked = ManagerOf(layer)->CreateLayer(Variant(owner->ClsName), 0);
      masterLink = linked && Text::SameText(AliasOf(linked), AliasOf(master));
    } catch (const std::exception&) {
      masterLink = false;
    }
  }
  std::string list;
  auto append = [&](const std::string& name) { list += (list.empty() ? "" : ",") + name; };
  if (!masterLink || ignoreMasterLink)
    for (const TDescribedField& f : fields)
      if (!f.LinkedField.IsClear() && f.LinkedField.AsInteger() == owner->ID && f.Role >= 0 &&
          f.Role <= 2)
        append(f.Name);
  for (const TDescribedField& f : fields)
    if (f.Aggregation == 4 && f.Role < 3 && list.find(f.Name) == std::string::npos) append(f.Name);
  if (!masterLink) context->SetValue(kContextFieldsParam, Variant(list));
  return list;
}

std::string BuildNCIContextText(const std::string& fieldList, TStaticSet& data,
                                TRecordBuffer buffer) {
  const std::vector<std::string> names = SplitNames(fieldList);
  if (names.empty()) return {};
  TRecordBuffer record = buffer ? buffer : data.ActiveBuffer();
  std::vector<std::string> values;
  for (const std::string& name : names) {
    TField* field = data.FindField(name);
    if (!field || !record || field->Sector()->BufIsNull(record)) {
      values.emplace_back();
      continue;
    }
    values.push_back(VarToStr(field->Sector()->GetBufVariant(record)));
  }
  return Text::CommaTextJoin(values);
}

namespace {

//! The field changes of the administrator's resulting changes (changes of no request, made in
//! memory and never stored), by change ID, kept in the context of the changes: a choice writes
//! them and the acceptance and the grid read them here, instead of a detail layer made for each
//! change (a layer, its customising and its open for every record the administrator chooses).
class TResultingFieldChanges : public TBaseObject {
 public:
  QUILLON_CLASS(TResultingFieldChanges, TBaseObject)
  const std::vector<TFieldChange>* Find(int64_t id) const {
    auto it = fields_.find(id);
    return it == fields_.end() ? nullptr : &it->second;
  }
  void Set(int64_t id, std::vector<TFieldChange> fields) { fields_[id] = std::move(fields); }

 private:
  std::unordered_map<int64_t, std::vector<TFieldChange>> fields_;
};

TResultingFieldChanges* ResultingFieldChangesOf(const Ref<ILayer>& changes) {
  Ref<IVariables> context = changes->GetContextParams();
  if (!context || !context->Exists(kResultingFieldChangesParam)) return nullptr;
  const Variant kept = context->GetValue(kResultingFieldChangesParam);
  return kept.IsInterface() ? dynamic_cast<TResultingFieldChanges*>(kept.AsInterface().get())
                            : nullptr;
}

int64_t ChangeID(TStaticSet& data) {
  TField* idField = data.FindField("ID");
  return idField && !idField->IsNull() ? idField->AsLargeInt() : 0;
}

//! Rewrites the rows of a field-change detail with `fields`.
void WriteFieldChangeRows(TStaticSet& rows, const std::vector<TFieldChange>& fields) {
  rows.First();
  while (!rows.IsEmpty()) rows.Delete();
  for (const TFieldChange& field : fields) {
    rows.Append();
    Put(rows, "ИмяПоля", Variant(field.Name));
    Put(rows, "Значение", field.Value);
    Put(rows, "СтароеЗначение", field.OldValue);
    Put(rows, "СтатусИД", field.Status);
    rows.Post();
  }
}

//! Connects `opened` to "ОткрытиеДанныхДетализации" of `changes`, called with the change and the
//! detail when a field-change detail of one of them is opened.
void OnFieldChangesDetailOpened(
    const Ref<ILayer>& changes,
    std::function<void(const Ref<ILayer>& header, const Ref<ILayer>& detail)> opened) {
  changes->ConnectController(
      "ОткрытиеДанныхДетализации",
      MakeRef<TFunctionController>([opened = std::move(opened)](const Ref<IParamValues>& params) {
        if (!params->Exists("Заголовок") || !params->Exists("Детализация") ||
            !Text::SameText(params->Get_AsString("ИмяДетализации"), kFieldChangesDetail))
          return;
        opened(params->Get_AsItf<ILayer>("Заголовок"), params->Get_AsItf<ILayer>("Детализация"));
      }));
}

}  // namespace

std::vector<TFieldChange> FieldChangesOf(const Ref<ILayer>& changes) {
  std::vector<TFieldChange> list;
  TStaticSet& data = *changes->GetData();
  if (!data.Active() || !data.ActiveBuffer()) return list;
  const int64_t id = ChangeID(data);
  if (const TResultingFieldChanges* resulting =
          id != 0 ? ResultingFieldChangesOf(changes) : nullptr)
    if (const std::vector<TFieldChange>* fields = resulting->Find(id)) return *fields;
  auto read = [&](TStaticSet& rows, const std::vector<TRecordBuffer>& records) {
    for (TRecordBuffer record : records) {
      TRecordReadScope scope(rows, record);
      list.push_back({TextOf(rows, "ИмяПоля"), ValueOf(rows, "Значение"),
                      ValueOf(rows, "СтароеЗначение"), ValueOf(rows, "СтатусИД")});
    }
  };
  // The field changes kept for the change's request: what was loaded and what was recorded
  // since (a handbook that records its edits keeps them there, not in a detail).
  const Ref<TFieldChanges> kept = KeptFieldChanges(changes);
  if (const std::vector<TRecordBuffer>* rows = kept ? kept->Find(data) : nullptr) {
    read(kept->Data(), *rows);
    return list;
  }
  // A change not yet stored has nothing stored to find: its detail, made (or kept) by the layer.
  auto* runtime = dynamic_cast<TLayer*>(changes.get());
  Ref<ILayer> detail =
      runtime && id != 0 ? runtime->FindCachedDetail(id, kFieldChangesDetail) : nullptr;
  if (!detail) detail = changes->GetDetail(kFieldChangesDetail, 0, false);
  if (detail && detail->GetData()->Active())
    read(*detail->GetData(), detail->GetData()->RecordsInRange());
  return list;
}

void SetResultingFieldChanges(const Ref<ILayer>& changes, std::vector<TFieldChange> fields) {
  TStaticSet& data = *changes->GetData();
  const int64_t id = data.ActiveBuffer() ? ChangeID(data) : 0;
  if (id == 0)
    throw EBaseException("Urequestloading", "у результирующего изменения нет ID",
                         "SetResultingFieldChanges");
  TResultingFieldChanges* resulting = ResultingFieldChangesOf(changes);
  if (!resulting) {
    auto made = MakeRef<TResultingFieldChanges>();
    changes->GetContextParams()->SetValue(kResultingFieldChangesParam,
                                          Variant(Ref<IInterface>(made.get())));
    resulting = made.get();
    // A "Детализация" opened later for one of these changes shows what is kept for it. The
    // controller keeps nothing: it reads the kept field changes from the header it is given.
    OnFieldChangesDetailOpened(changes, [](const Ref<ILayer>& header, const Ref<ILayer>& detail) {
      const TResultingFieldChanges* kept = header ? ResultingFieldChangesOf(header) : nullptr;
      if (!kept || !detail || !header->GetData()->ActiveBuffer()) return;
      if (const std::vector<TFieldChange>* rows = kept->Find(ChangeID(*header->GetData())))
        WriteFieldChangeRows(*detail->GetData(), *rows);
    });
  }
  // A detail already made for the change keeps showing its field changes.
  if (auto* runtime = dynamic_cast<TLayer*>(changes.get()))
    if (Ref<ILayer> detail = runtime->FindCachedDetail(id, kFieldChangesDetail))
      WriteFieldChangeRows(*detail->GetData(), fields);
  resulting->Set(id, std::move(fields));
}

void KeepRequestsFieldChanges(const Ref<ILayer>& changes,
                              const std::vector<TNCIRequestID>& requests) {
  const Ref<TFieldChanges> loaded = MakeRef<TFieldChanges>(requests, *changes->GetData());
  changes->GetContextParams()->SetValue(kLoadedFieldChangesParam,
                                        Variant(Ref<IInterface>(loaded.get())));
}

Ref<TFieldChanges> KeptFieldChanges(const Ref<ILayer>& changes) {
  Ref<IVariables> context = changes ? changes->GetContextParams() : nullptr;
  if (!context || !context->Exists(kLoadedFieldChangesParam)) return nullptr;
  const Variant kept = context->GetValue(kLoadedFieldChangesParam);
  return kept.IsInterface()
             ? Ref<TFieldChanges>(dynamic_cast<TFieldChanges*>(kept.AsInterface().get()))
             : nullptr;
}

Ref<TFieldChanges> RecordFieldChanges(const Ref<ILayer>& changes, const TNCIRequestID& request) {
  Ref<TFieldChanges> kept = KeptFieldChanges(changes);
  Ref<IVariables> context = changes->GetContextParams();
  // Once the recording keeps its field changes here, they stay the ones it writes to.
  if (kept && kept->Recording()) return kept;
  if (!kept || !kept->Covers({request})) {
    kept = MakeRef<TFieldChanges>(std::vector<TNCIRequestID>{request}, *changes->GetData());
    changes->GetContextParams()->SetValue(kLoadedFieldChangesParam,
                                          Variant(Ref<IInterface>(kept.get())));
  }
  kept->SetRecording();
  if (context->Exists(kRecordedFieldChangesParam)) return kept;
  context->SetValue(kRecordedFieldChangesParam, Variant(true));
  // A detail of a change (opened to show it, or by the layer to delete the rows of a deleted
  // change) would hold stored rows that are kept here too: it is emptied in memory, so that the
  // rows are shown and written from one place only.
  OnFieldChangesDetailOpened(changes, [](const Ref<ILayer>& header, const Ref<ILayer>& detail) {
    const Ref<TFieldChanges> kept = KeptFieldChanges(header);
    if (!detail || !kept || !kept->Recording()) return;
    TStaticSet& rows = *detail->GetData();
    if (rows.Active() && !rows.IsEmpty()) rows.Clear();
  });
  return kept;
}

void SetChangesIndex(const Ref<ILayer>& changes, bool withContext) {
  TStaticSet& data = *changes->GetData();
  const std::string index =
      withContext && data.FindField("КонтекстЗаголовка") ? kChangesIndexWithContext : kChangesIndex;
  if (!Text::SameText(data.IndexFieldNames(), index))
    data.SetIndexFieldNames(index);
  else if (data.Active() && data.State() == dsBrowse && data.OrderDirty())
    // Records loaded or keys written since the last sort: the searches by key that follow
    // (one per saved record and more) are binary ones on a sorted set, not walks. A pending
    // edit is left as it is (sorting would post it).
    data.CheckDataOrder();
}

bool FindChangeOfRecord(TStaticSet& changes, const Ref<ILayer>& handbook) {
  TStaticSet& data = *handbook->GetData();
  const Variant alias(AliasOf(handbook));
  const Variant caption = ValueOf(data, "CaptionNaturalKey");
  const Variant key = ValueOf(data, "NaturalKey");
  if (!changes.FindField("КонтекстЗаголовка")) return changes.FindKey({alias, caption, key});
  const Variant context = ValueOf(data, "$NSI_CaptionContext");
  if (changes.FindKey({alias, caption, key, context})) return true;
  return !context.IsClear() && changes.FindKey({alias, caption, key, Variant::Null()});
}

bool FindChangeOfRecordBuffer(TStaticSet& changes, const Ref<ILayer>& handbook,
                              TRecordBuffer buffer) {
  TStaticSet& data = *handbook->GetData();
  TRecordReadScope read(data, buffer);
  const Variant alias(AliasOf(handbook));
  const Variant caption = ValueOf(data, "CaptionNaturalKey");
  const Variant key = ValueOf(data, "NaturalKey");
  if (!changes.FindField("КонтекстЗаголовка")) return changes.FindKey({alias, caption, key});
  return changes.FindKey({alias, caption, key, ValueOf(data, "$NSI_CaptionContext")});
}

bool LocateRecordOfChange(const Ref<ILayer>& changes, const Ref<ILayer>& handbook) {
  TStaticSet& source = *changes->GetData();
  TStaticSet& data = *handbook->GetData();
  const Variant key = ValueOf(source, "НатуральныйКлюч");
  if (NCINoHeaderContext(changes) || !source.FindField("КонтекстЗаголовка"))
    return data.Locate("NaturalKey", key);
  return data.Locate("NaturalKey;$NSI_CaptionContext",
                     Variant::ArrayOf({key, ValueOf(source, "КонтекстЗаголовка")}));
}

bool LocateRecordOfChangeByContext(TStaticSet& changes, const Ref<ILayer>& handbook,
                                   const std::string& contextFields) {
  TStaticSet& data = *handbook->GetData();
  const Variant key = ValueOf(changes, "НатуральныйКлюч");
  const std::string context = TextOf(changes, "КонтекстЗаголовка");
  const std::vector<std::string> names = SplitNames(contextFields);
  if (context.empty() || names.empty()) return data.Locate("NaturalKey", key);
  const std::vector<std::string> values = Text::CommaTextSplit(context);
  std::string fields = "NaturalKey";
  std::vector<Variant> key_values = {key};
  for (size_t i = 0; i < names.size(); ++i) {
    fields += ";" + names[i];
    key_values.push_back(i < values.size() ? KeyOf(values[i]) : Variant::Null());
  }
  return data.Locate(fields, Variant::ArrayOf(std::move(key_values)));
}

bool LocateRecordByChangeContext(TStaticSet& changes, const Ref<ILayer>& handbook) {
  TStaticSet& data = *handbook->GetData();
  const Variant key = ValueOf(changes, "НатуральныйКлюч");
  const std::string context = TextOf(changes, "КонтекстЗаголовка");
  if (context.empty()) return data.Locate("NaturalKey", key);
  return data.Locate("NaturalKey;$NSI_CaptionContext", Variant::ArrayOf({key, Variant(context)}));
}

bool FindSourceRecord(TStaticSet& handbook, const Variant& naturalKey, const Variant& context,
                      bool noHeaderContext) {
  if (!noHeaderContext && !context.IsClear()) return handbook.FindKey({naturalKey, context});
  // A change of a source without contexts: the natural key alone decides. The editor's order
  // leads with the key, so a search on that leading field finds it without laying out the set
  // anew twice per change (which made loading a large book's request quadratic).
  if (handbook.IndexFieldNames().rfind("NaturalKey;", 0) == 0)
    return handbook.FindKey({naturalKey});
  const std::string previous = handbook.IndexFieldNames();
  handbook.SetIndexFieldNames("NaturalKey");
  const bool found = handbook.FindKey({naturalKey});
  const TRecordHandle position = found ? handbook.GetBookmark() : TRecordHandle{};
  handbook.SetIndexFieldNames(previous);
  if (found) handbook.GotoBookmark(position);
  return found;
}

void EnsureCaptionContextField(const Ref<ILayer>& layer, bool ignoreMasterLink) {
  EnsureDataFields(layer, {{"$NSI_CaptionContext", 3, 2048}});
  const std::string fields = GetNCIContextFields(layer, ignoreMasterLink);
  if (fields.empty()) return;
  TStaticSet& data = *layer->GetData();
  TField* context = data.FieldByName("$NSI_CaptionContext");
  for (TRecordBuffer record : data.AllRecords())
    if (context->Sector()->BufIsNull(record))
      context->Sector()->SetBufVariant(record, Variant(BuildNCIContextText(fields, data, record)));
}

bool EnsureHeaderContextFields(const Ref<ILayer>& changes, const Ref<ILayer>& fieldChanges) {
  const std::vector<TWorkingField> field = {{"КонтекстЗаголовка", 3, 2048}};
  if (fieldChanges) EnsureDataFields(fieldChanges, field);
  if (!changes || !EnsureDataFields(changes, field)) return false;
  changes->GetContextParams()->SetValue(kNoHeaderContextParam, Variant(true));
  return true;
}

// ---- Loading the changes of requests
// --------------------------------------------------------------

namespace {

//! A target given or made by alias, open (empty when it was not) and with КонтекстЗаголовка.
void PrepareTarget(TLayersManager* manager, const char* alias, Ref<ILayer>& target) {
  if (!target) target = NewLayer(manager, alias);
  if (!target->GetData()->Active()) target->OpenEmpty();
}

void PrepareTargets(TLayersManager* manager, int targets, Ref<ILayer>& fieldChanges,
                    Ref<ILayer>& changes) {
  if (targets != ltFieldChanges) PrepareTarget(manager, kChangesAlias, changes);
  if (targets != ltChanges) PrepareTarget(manager, kFieldChangesAlias, fieldChanges);
  EnsureHeaderContextFields(targets != ltFieldChanges ? changes : nullptr,
                            targets != ltChanges ? fieldChanges : nullptr);
}

}  // namespace

void LoadHandbookRequests(const std::string& alias, const Ref<IVariables>& params, int targets,
                          Ref<ILayer>& fieldChanges, Ref<ILayer>& changes) {
  TLayersManager* manager = ManagerOf(changes ? changes : fieldChanges);
  PrepareTargets(manager, targets, fieldChanges, changes);
  Ref<ILayer> fresh = NewLayer(manager, kChangesAlias);
  Ref<IVariables> context = CopyOf(params);
  if (!alias.empty()) {
    context->SetValue("$Layer.Алиас", Variant(alias));
    context->SetValue("$Layer.Алиас.Ограничение", Variant("="));
  }
  OpenLayer(fresh, context);
  TStaticSet& rows = *fresh->GetData();
  if (rows.IsEmpty()) return;
  std::vector<TNCIRequestID> requests;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TNCIRequestID id(ValueOf(rows, "FacialAccCls"), IntOf(rows, "НомерЗаявки"));
    if (std::find(requests.begin(), requests.end(), id) == requests.end()) requests.push_back(id);
  }
  LoadRequestsChanges(requests, targets, params, fieldChanges, changes);
}

void LoadRequestsChanges(const std::vector<TNCIRequestID>& requests, int targets,
                         const Ref<IVariables>& params, Ref<ILayer>& fieldChanges,
                         Ref<ILayer>& changes) {
  TLayersManager* manager = ManagerOf(changes ? changes : fieldChanges);
  PrepareTargets(manager, targets, fieldChanges, changes);
  Ref<ILayer> freshChanges =
      targets != ltFieldChanges ? NewLayer(manager, kChangesAlias) : Ref<ILayer>();
  Ref<ILayer> freshFields =
      targets != ltChanges ? NewLayer(manager, kFieldChangesAlias) : Ref<ILayer>();
  for (size_t from = 0; from < requests.size(); from += kRequestsPerQuery) {
    const size_t to = std::min(requests.size(), from + kRequestsPerQuery);
    Ref<IDocCondition> condition = requests[from].Condition();
    Ref<IAdvancedConditionConstructor> constructor;
    Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
        Uconditions::ConditionConstructorName, constructor);
    for (size_t i = from + 1; i < to; ++i)
      condition = constructor->CreateCondition(
          13, {Ref<IInterface>(condition), Ref<IInterface>(requests[i].Condition())});
    Ref<IVariables> context = CopyOf(params);
    context->SetValue("Condition", Variant(Ref<IInterface>(condition)));
    for (auto [fresh, target] : {std::pair{freshChanges, changes}, {freshFields, fieldChanges}}) {
      if (!fresh) continue;
      OpenLayer(fresh, context);
      target->GetData()->PumpData(*fresh->GetData(), usUnmodified);
    }
  }
}

void CopyHeaderIDs(const Ref<ILayer>& source, const Ref<ILayer>& changes) {
  EnsureDataFields(changes, {{"IDзаголовка", 1, 0}});
  changes->GetData()->GroupData(
      *source->GetData(),
      "keys=Алиас,НатуральныйКлючЗаголовка,НатуральныйКлюч,КонтекстЗаголовка,FacialAccCls,"
      "НомерЗаявки; insert=false; default=false; IDзаголовка=ID");
}

// ---- The merge
// ------------------------------------------------------------------------------------

void MergePendingChanges(const Ref<ILayer>& handbook, const Ref<ILayer>& changes,
                         const std::string& captionKey) {
  TStaticSet& data = *handbook->GetData();
  TStaticSet& source = *changes->GetData();
  const bool administrator = source.FindField("ТипИзменений") != nullptr;
  std::vector<TWorkingField> working = WorkingFields();
  if (administrator)
    working.insert(working.end(), AdministratorFields().begin(), AdministratorFields().end());
  EnsureDataFields(handbook, working);
  EnsureHeaderContextFields(changes, nullptr);
  EnsureCaptionContextField(handbook, false);
  const bool noHeaderContext = NCINoHeaderContext(changes);

  for (TRecordBuffer record : data.AllRecords()) {
    Store(data, record, "UpdateStatus", 0);
    if (administrator) Store(data, record, "ТипИзменений", -1);
  }
  // The administrator's order is set once the merge has added its records and dropped the
  // unchanged ones.
  if (!administrator) data.SetIndexFieldNames(kEditorIndex);
  SetChangesIndex(changes, false);

  TMergeGuard guard(handbook, source);
  source.SetScope({Variant(AliasOf(handbook)), KeyOf(captionKey)});
  if (source.IsEmpty()) return;
  // Field changes kept for the requests already (a merge before this one, or recorded since)
  // are the ones to show: loading them again would leave what was recorded aside.
  Ref<TFieldChanges> loaded = KeptFieldChanges(changes);
  if (!loaded || (!loaded->Recording() && !loaded->Covers(TFieldChanges::RequestsOf(source))))
    loaded = MakeRef<TFieldChanges>(handbook, source);
  const TFieldChanges& fieldChanges = *loaded;
  // The changes keep what was loaded (until they are opened again, which clears their context):
  // the grid's colours and hints and the administrator's choice read a change's field changes
  // from it instead of a select of its detail for each change.
  changes->GetContextParams()->SetValue(kLoadedFieldChangesParam,
                                        Variant(Ref<IInterface>(loaded.get())));
  if (administrator)
    MergeForAdministrator(handbook, data, source, fieldChanges);
  else
    MergeForEditor(handbook, data, source, fieldChanges, noHeaderContext);

  data.CommitUpdates();
  source.CancelRange();
  // The administrator's changes stay in the order each choice searches them by: a choice that
  // found them in another order would sort them twice (there and back), thousands of times over
  // a request's changes.
  if (administrator && !Text::SameText(source.IndexFieldNames(), kAdministratorChangesIndex))
    source.SetIndexFieldNames(kAdministratorChangesIndex);
  if (Ref<ILayersEntityManager> entities =
          Supports<ILayersEntityManager>(handbook->GetEntityManager()))
    entities->RefreshCache(AliasOf(handbook));
}

// ---- A detail under a changed master
// --------------------------------------------------------------

void LoadDetailUnderChangedMaster(const Ref<ILayer>& detail) {
  Ref<ILayer> master = detail->GetCaptionLayer();
  if (!master || !master->GetCaptionLayer()) return;
  Ref<IVariables> masterContext = master->GetContextParams();
  if (!masterContext->Exists(kHistoryParam)) return;
  Ref<ILayer> changes = Supports<ILayer>(masterContext->GetValue(kHistoryParam).AsInterface());
  if (!changes) return;
  Ref<IVariables> params = CopyOf(detail->GetContextParams());
  TStaticSet& masterData = *master->GetData();
  TStaticSet& source = *changes->GetData();
  Ref<ILayer> outer = master->GetCaptionLayer();
  const std::string masterKey =
      outer && outer->GetCaptionLayer() ? TextOf(*outer->GetData(), "NaturalKey") : std::string();
  SetChangesIndex(changes, true);
  const bool withContext = source.FindField("КонтекстЗаголовка") != nullptr;
  std::vector<Variant> scope = {Variant(AliasOf(master)), KeyOf(masterKey),
                                ValueOf(masterData, "NaturalKey")};
  if (withContext) scope.push_back(ValueOf(masterData, "$NSI_CaptionContext"));
  source.SetScope(scope);
  const bool changed = !source.IsEmpty();
  bool replaced = false;
  if (changed) {
    try {
      if (source.Active())
        for (const TFieldChange& field : FieldChangesOf(changes)) {
          const std::string name = "$Layer." + field.Name;
          if (!params->Exists(name)) continue;
          params->SetValue(name, field.OldValue);
          params->SetValue(name + ".Ограничение", Variant("="));
          replaced = true;
        }
    } catch (const std::exception&) {
      // The detail then shows what its master's current values select.
    }
    detail->GetContextParams()->SetValue("$Filter.ОтключитьПостфильтрацию", Variant(1));
  }
  source.CancelRange();
  if (replaced) {
    source.SetIndexFieldNames("Алиас;НатуральныйКлючЗаголовка;АлиасЗаголовка;КонтекстЗаголовка");
    source.SetScope({Variant(AliasOf(detail)), ValueOf(masterData, "NaturalKey"),
                     Variant(AliasOf(master)), ValueOf(masterData, "$NSI_CaptionContext")});
    std::vector<Variant> keys;
    for (source.First(); !source.Eof(); source.Next()) {
      const int status = IntOf(source, "СтатусИД");
      if (status != csDeleted && status != csInserted)
        keys.push_back(ValueOf(source, "НатуральныйКлюч"));
    }
    source.CancelRange();
    if (!keys.empty()) {
      // The keys travel as a list value: each one is a bound item, whatever it holds.
      params->SetValue("$Layer.NaturalKey", Variant::ArrayOf(std::move(keys)));
      params->SetValue("$Layer.NaturalKey.Ограничение", Variant("in"));
      SetNCILoadingSuppressed(true);
      try {
        Ref<ILayer> clone = ManagerOf(detail)->CreateLayer(Variant(AliasOf(detail)), 0);
        OpenLayer(clone, params);
        if (!clone->GetData()->IsEmpty())
          detail->GetData()->PumpData(*clone->GetData(), usUnmodified);
      } catch (const std::exception&) {
        // The stored rows stay unknown; the detail shows what it loaded.
      }
      SetNCILoadingSuppressed(false);
    }
  }
  SetChangesIndex(changes, true);
}

// ---- FillRequiredWithZero
// -------------------------------------------------------------------------

void FillRequiredWithZero(TStaticSet& data) {
  for (int i = 0; i < data.FieldCount(); ++i) {
    TField* field = data.Fields(i);
    if (!field->Required() || !field->IsNull()) continue;
    const THookHandle unchecked =
        Udatasethooks::ConnectOnValidate(*field, {}, Udatasethooks::TOnRemove::RestorePrevious);
    field->SetAsString("0");
  }
}

// ---- TNCIDisableDatasetEvents
// ---------------------------------------------------------------------

TNCIDisableDatasetEvents::TNCIDisableDatasetEvents(const Ref<ILayer>& layer)
    : layer_(layer), target_(layer->GetData()) {
  second_ = ManagerOf(layer)->CreateLayer(Variant(AliasOf(layer)), 0);
  if (auto* runtime = dynamic_cast<TLayer*>(second_.get())) runtime->OwnDescription();
  if (Ref<IVariables> context = second_->GetContextParams())
    context->Assign(layer->GetContextParams());
}

TNCIDisableDatasetEvents::~TNCIDisableDatasetEvents() {
  Restore();
}

void TNCIDisableDatasetEvents::Hold() {
  if (held_) return;
  // "ID" of the second layer is left to the caller: its new-record handlers assign none.
  Ref<ILayerFieldsDescription> fields = second_->GetDescription()->GetFieldsDescription();
  if (fields->Find("ID")) {
    savedIdRole_ = fields->FieldRole();
    fields->Edit();
    fields->SetFieldRole(3);
    fields->Post();
  }
  second_->OpenEmpty();
  TStaticSet& data = *target_;
  constexpr auto kBack = Udatasethooks::TOnRemove::RestorePrevious;
  silenced_.clear();
  silenced_.push_back(Udatasethooks::ConnectAfterScroll(data, {}, kBack));
  silenced_.push_back(Udatasethooks::ConnectNewRecord(data, {}, kBack));
  silenced_.push_back(Udatasethooks::ConnectPumpRecord(data, {}, kBack));
  silenced_.push_back(Udatasethooks::ConnectBeforeOperation(data, {}, kBack));
  silenced_.push_back(Udatasethooks::ConnectAfterOperation(data, {}, kBack));
  fields_.clear();
  for (int i = 0; i < data.FieldCount(); ++i) {
    TField* field = data.Fields(i);
    silenced_.push_back(Udatasethooks::ConnectOnChange(*field, {}, kBack));
    silenced_.push_back(Udatasethooks::ConnectOnValidate(*field, {}, kBack));
    fields_.push_back({Ref<TField>(field), field->Required()});
    field->SetRequired(false);
  }
  held_ = true;
}

void TNCIDisableDatasetEvents::Restore() {
  if (!held_) return;
  held_ = false;
  silenced_.clear();
  for (TFieldSlots& slots : fields_) slots.Field->SetRequired(slots.Required);
  fields_.clear();
  try {
    Ref<ILayerFieldsDescription> fields = second_->GetDescription()->GetFieldsDescription();
    if (fields->Find("ID")) {
      fields->Edit();
      fields->SetFieldRole(savedIdRole_);
      fields->Post();
    }
  } catch (const std::exception&) {
    // The second layer's own copy of the description ends with it.
  }
}

void TNCIDisableDatasetEvents::FillNewRecordDefaults() {
  TStaticSet& defaults = *second_->GetData();
  TStaticSet& data = *target_;
  defaults.Append();
  try {
    for (int i = 0; i < defaults.FieldCount(); ++i) {
      TField* from = defaults.Fields(i);
      if (from->IsNull()) continue;
      if (TField* to = data.FindField(from->FieldName()); to && to->IsNull())
        to->SetValue(from->Value());
    }
  } catch (...) {
    defaults.Cancel();
    throw;
  }
  defaults.Cancel();
  TField* id = data.FindField("ID");
  if (id && id->IsNull()) id->SetAsInteger(TakeNCITempRecordID());
}

void TNCIDisableDatasetEvents::FillRequiredWithZero() {
  // The validation handlers are parked with the flags: the write runs none.
  for (TFieldSlots& slots : fields_)
    if (slots.Required && slots.Field->IsNull()) slots.Field->SetAsString("0");
}

}  // namespace Urequestloading
