#include "handbooks/requests/RequestAcceptance.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace Urequestacceptance {

using namespace Urequestmodel;

namespace {

constexpr const char* kControllerName = "TApplayRequests";
//! The order the changes are applied in, and the scope keys (alias, caption key).
constexpr const char* kAcceptIndex = kAdministratorChangesIndex;

//! Writes a working field of the current record straight into its buffer: marking a record
//! applied must not make it a pending update of its own.
void Mark(TStaticSet& data, const char* name, const Variant& value) {
  if (TField* field = data.FindField(name); field && data.ActiveBuffer())
    field->Sector()->SetBufVariant(data.ActiveBuffer(), value);
}

void Put(TStaticSet& data, const char* name, const Variant& value) {
  TField* field = data.FindField(name);
  if (!field) return;
  if (value.IsClear())
    field->Clear();
  else
    field->SetValue(value);
}

TLayersManager* ManagerOf(const Ref<ILayer>& layer) {
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) manager = GetLayersManager();
  if (!manager) throw EBaseException(kControllerName, "менеджер слоёв не запущен", "ApplyChanges");
  return manager;
}

TLayer& RuntimeOf(const Ref<ILayer>& layer) {
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EInvalidCast();
  return *runtime;
}

//! The changes' filter, index and scope, given back however the acceptance ends.
class TChangesScope {
 public:
  explicit TChangesScope(TStaticSet& changes) : changes_(changes) {
    if (!Text::SameText(changes_.IndexFieldNames(), kAcceptIndex))
      changes_.SetIndexFieldNames(kAcceptIndex);
    changes_.SetFilter("ТипИзменений = 1");
    changes_.SetFiltered(true);
  }
  ~TChangesScope() {
    try {
      if (changes_.HasRange()) changes_.CancelRange();
      changes_.SetFiltered(false);
      changes_.SetFilter("");
    } catch (const std::exception&) {
      // A closed set keeps no scope to give back.
    }
  }
  TChangesScope(const TChangesScope&) = delete;
  TChangesScope& operator=(const TChangesScope&) = delete;

 private:
  TStaticSet& changes_;
};

//! The alias of an aggregated detail of the layer's current record (empty when unknown).
std::string DetailAlias(TStaticSet& data, const TDetailField& detail) {
  return detail.Type == 19 ? TextOf(data, detail.ClsName.c_str()) : detail.ClsName;
}

//! The records of a layer's data by natural key, for the acceptance's search of each change's
//! record: a search over the rows for each of thousands of changes was most of its time. It
//! answers as a search from the top of the rows would (the first record with the key): made
//! once, it is checked at each look-up, and a key the pass wrote (a new record, a changed key)
//! or a record it no longer finds where it was goes to that search.
class TRecordsByKey {
 public:
  explicit TRecordsByKey(TStaticSet& data) : data_(data), key_(data.FindField("NaturalKey")) {
    // Text keys only: their comparison is the search's own, the text as stored.
    if (key_ && !IsTextKind(key_->Sector()->Kind())) key_ = nullptr;
    if (!key_ || !data_.Active()) return;
    for (data_.First(); !data_.Eof(); data_.Next())
      if (!key_->IsNull()) records_.emplace(key_->AsString(), data_.ActiveBuffer());
  }
  //! Makes the record of `key` current; false when the data holds none.
  bool Locate(const Variant& key) {
    if (!key_ || key.IsClear()) return data_.Locate("NaturalKey", key);
    const std::string text = VarToStr(key);
    if (written_.count(text)) return data_.Locate("NaturalKey", key);
    auto it = records_.find(text);
    if (it == records_.end()) return false;
    if (data_.GotoRecord(it->second) && !key_->IsNull() && key_->AsString() == text) return true;
    return data_.Locate("NaturalKey", key);
  }
  //! The current record was written with the key it now has.
  void Written() {
    if (key_ && !key_->IsNull()) written_.insert(key_->AsString());
  }

 private:
  TStaticSet& data_;
  TField* key_;
  std::unordered_map<std::string, TRecordBuffer> records_;
  std::unordered_set<std::string> written_;
};

}  // namespace

std::string NotOneRecordMessage(const std::string& id) {
  return "НСИ: ошибка при подокументной обработке записи с ID==" + id +
         ", получено несколько или ни одной записи";
}

Ref<ILayer> ChangesOfHandbook(const Ref<ILayer>& layer) {
  Ref<IVariables> context = layer->GetContextParams();
  const Variant value =
      context && context->Exists(kHistoryParam) ? context->GetValue(kHistoryParam) : Variant();
  Ref<ILayer> history = value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
  if (!history)
    throw EBaseException(kControllerName,
                         "у слоя " + AliasOf(layer) + " нет истории изменений заявок",
                         "ChangesOfHandbook");
  if (Text::SameText(AliasOf(history), kChangesAlias)) return history;
  Ref<ILayer> changes = history->GetDetail(kChangesDetail, 0, false);
  if (!changes) throw EInvalidCast();
  return changes;
}

void ApplyFieldValues(TStaticSet& data, const Ref<ILayer>& fieldChanges) {
  if (!fieldChanges) return;
  TStaticSet& rows = *fieldChanges->GetData();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TField* target = data.FindField(TextOf(rows, "ИмяПоля"));
    if (!target) continue;
    const Variant value = ValueOf(rows, "Значение");
    if (value.IsClear())
      target->Clear();
    else
      target->SetAsString(value.AsString());
  }
}

void ApplyFieldValues(TStaticSet& data, const std::vector<Urequestloading::TFieldChange>& fields) {
  for (const Urequestloading::TFieldChange& field : fields) {
    TField* target = data.FindField(field.Name);
    if (!target) continue;
    if (field.Value.IsClear())
      target->Clear();
    else
      target->SetAsString(field.Value.AsString());
  }
}

namespace {

//! A value as the field changes compare it: its text, null and empty alike.
std::string Compared(const Variant& value) {
  return value.IsClear() ? std::string() : VarToStr(value);
}
std::string Compared(const TField& field) {
  return field.IsNull() ? std::string() : field.AsString();
}
Variant Stored(const TField& field) {
  return field.IsNull() ? Variant::Null() : Variant(field.AsString());
}

//! The current record of `data` against the field changes of a change.
struct TRecordCheck {
  //! The fields changed since the change was made: the change's old value, the stored one.
  std::vector<TFieldOutcome> Conflicts;
  //! Every changed field already holds the change's new value.
  bool HoldsNewValues = true;
};

TRecordCheck CheckRecord(TStaticSet& data, const std::vector<Urequestloading::TFieldChange>& fields,
                         bool deletion) {
  TRecordCheck check;
  for (const Urequestloading::TFieldChange& change : fields) {
    TField* field = data.FindField(change.Name);
    if (!field) continue;
    const std::string stored = Compared(*field);
    const bool isNew = stored == Compared(change.Value);
    if (!isNew) check.HoldsNewValues = false;
    if (stored != Compared(change.OldValue) && (deletion || !isNew))
      check.Conflicts.push_back({change.Name, change.OldValue, Stored(*field)});
  }
  return check;
}

//! The natural-key fields of a layer (its own fields marked as such).
std::vector<std::string> NaturalKeyFields(const Ref<ILayer>& layer) {
  std::vector<std::string> names;
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->NaturalKey() != 0) names.push_back(fields->FieldName());
  return names;
}

//! The field changes of a modification that change a natural-key field.
std::vector<const Urequestloading::TFieldChange*> KeyFieldChanges(
    const std::vector<Urequestloading::TFieldChange>& fields,
    const std::vector<std::string>& keys) {
  std::vector<const Urequestloading::TFieldChange*> changed;
  for (const Urequestloading::TFieldChange& change : fields)
    if (Compared(change.OldValue) != Compared(change.Value) &&
        std::any_of(keys.begin(), keys.end(),
                    [&](const std::string& key) { return Text::SameText(key, change.Name); }))
      changed.push_back(&change);
  return changed;
}

//! Makes current the record a change of natural key was made from: the one whose changed key
//! fields hold their old values. Among several (a key of more parts), the one whose stored key
//! becomes the change's key when the changed parts are replaced.
bool LocateByOldKey(TStaticSet& data, const std::vector<const Urequestloading::TFieldChange*>& keys,
                    const std::string& newKey) {
  std::vector<TRecordHandle> candidates;
  for (data.First(); !data.Eof(); data.Next()) {
    bool holds = true;
    for (const Urequestloading::TFieldChange* change : keys) {
      TField* field = data.FindField(change->Name);
      holds = holds && field && Compared(*field) == Compared(change->OldValue);
    }
    if (holds) candidates.push_back(data.GetBookmark());
  }
  if (candidates.empty()) return false;
  for (TRecordHandle candidate : candidates) {
    data.GotoBookmark(candidate);
    std::string key = TextOf(data, "NaturalKey");
    for (const Urequestloading::TFieldChange* change : keys) {
      const std::string from = Compared(change->OldValue), to = Compared(change->Value);
      if (const size_t at = key.find(from); !from.empty() && at != std::string::npos)
        key.replace(at, from.size(), to);
    }
    if (key == newKey) return true;
  }
  if (candidates.size() != 1) return false;
  data.GotoBookmark(candidates.front());
  return true;
}

}  // namespace

std::string ConflictText(const Variant& was, const Variant& now) {
  return "изменено после подачи заявки: было " + Compared(was) + ", сейчас " + Compared(now);
}

std::string OutcomeText(const TChangeOutcome& outcome) {
  switch (outcome.Outcome) {
    case TAcceptOutcome::Conflict: {
      std::string text;
      for (const TFieldOutcome& field : outcome.Fields)
        text += (text.empty() ? "" : "; ") + ("\"" + field.Name + "\" ") +
                ConflictText(field.Before, field.After);
      return "не применена: " + text;
    }
    case TAcceptOutcome::Missing:
      return "не применена: записи нет в справочнике";
    case TAcceptOutcome::Exists:
      return "не применена: запись уже есть в справочнике";
    case TAcceptOutcome::KeyTaken:
      return "не применена: ключ " + outcome.Key + " уже занят другой записью";
    case TAcceptOutcome::AlreadyThere:
      return "уже в справочнике";
    case TAcceptOutcome::Applied:
      break;
  }
  return "применена";
}

void ApplyChanges(const Ref<ILayer>& changesLayer, const std::string& captionKey,
                  const Ref<ILayer>& layer, bool perRecord, const TAcceptOptions& options,
                  std::vector<TChangeOutcome>* report) {
  TStaticSet& changes = *changesLayer->GetData();
  TStaticSet& data = *layer->GetData();
  const std::string alias = AliasOf(layer);

  Ref<ILayer> target = layer;
  Ref<IVariables> params;
  if (perRecord) {
    target = ManagerOf(layer)->CreateLayer(Variant(alias), 0);
    if (!target)
      throw EBaseException(kControllerName, "не удалось создать слой " + alias, "ApplyChanges");
    target->SetEntityManager(layer->GetEntityManager());
    target->OpenEmpty();
    params = CoVariables::Create();
    params->Assign(layer->GetContextParams());
  }
  TStaticSet& targetData = *target->GetData();
  const std::string contextFields = Urequestloading::GetNCIContextFields(layer, false);
  const std::vector<TDetailField> details = AggregatedDetailFields(layer);
  const std::vector<std::string> keyFields = NaturalKeyFields(layer);

  // A detail whose layer is not described fails before anything is applied: moving through the
  // records opens the details, and the detail's chosen changes would be lost anyway.
  for (const TDetailField& detail : details)
    if (detail.Type != 19 && !detail.ClsName.empty() &&
        ManagerOf(layer)->GetLayerIDByAlias(detail.ClsName, true) < 0)
      throw EBaseException(kControllerName,
                           "НСИ: не удалось открыть детализацию \"" + detail.Name + "\" (" +
                               detail.ClsName + ") слоя " + alias + ": слой не описан",
                           "ApplyChanges");

  const std::vector<Variant> scope = {Variant(alias), KeyOf(captionKey)};
  changes.SetScope(scope);
  // The new records' IDs in one call of the generator instead of one a record (a chosen
  // insertion of a record already there leaves its ID unused, as a rolled-back one would).
  if (auto* customizer = dynamic_cast<TLayerCustomizer*>(target->GetCustomizer().get())) {
    int insertions = 0;
    for (changes.First(); !changes.Eof(); changes.Next())
      if (IntOf(changes, "Состояние") != 0 && IntOf(changes, "СтатусИД") == csInserted)
        ++insertions;
    customizer->ReserveIDs(insertions);
  }
  std::optional<TRecordsByKey> records;
  if (contextFields.empty() && !changes.IsEmpty()) records.emplace(data);
  for (changes.First(); !changes.Eof(); changes.Next()) {
    const bool chosen = IntOf(changes, "Состояние") != 0;
    const int status = IntOf(changes, "СтатусИД");
    const bool applies =
        chosen && (status == csDeleted || status == csModified || status == csInserted);
    const std::vector<Urequestloading::TFieldChange> fields =
        applies ? Urequestloading::FieldChangesOf(changesLayer)
                : std::vector<Urequestloading::TFieldChange>();
    const Variant keyValue = ValueOf(changes, "НатуральныйКлюч");
    const std::string key = TextOf(changes, "НатуральныйКлюч");
    // A change of the record's natural key: the change holds the new key, the record still the
    // old one.
    const std::vector<const Urequestloading::TFieldChange*> keyChanges =
        applies && status == csModified && contextFields.empty()
            ? KeyFieldChanges(fields, keyFields)
            : std::vector<const Urequestloading::TFieldChange*>();
    bool found = false, keyTaken = false, onlyNewKey = false;
    if (!keyChanges.empty()) {
      const bool newKeyHeld = records->Locate(keyValue);
      const TRecordBuffer holder = newKeyHeld ? data.ActiveBuffer() : nullptr;
      found = LocateByOldKey(data, keyChanges, VarToStr(keyValue));
      if (found)
        keyTaken = newKeyHeld && data.ActiveBuffer() != holder;
      else if (newKeyHeld)
        found = onlyNewKey = records->Locate(keyValue);
    } else {
      found = !contextFields.empty()
                  ? Urequestloading::LocateRecordOfChangeByContext(changes, layer, contextFields)
                  : records->Locate(keyValue);
    }
    if (perRecord) {
      if (found) {
        const Variant id = ValueOf(data, "ID");
        if (id.IsClear()) throw EBaseException(kControllerName, kNoIDMessage, "ApplyChanges");
        params->SetValue("$Layer.ID", id);
        RuntimeOf(target).Open(Ref<IInterface>(params), false);
        if (targetData.RecordCount() != 1)
          throw EBaseException(kControllerName, NotOneRecordMessage(VarToStr(id)), "ApplyChanges");
      } else {
        targetData.Clear();
        target->GetContextParams()->Assign(params);
      }
    }

    if (applies) {
      TChangeOutcome outcome{alias, captionKey, key, status, TAcceptOutcome::Applied, {}};
      switch (status) {
        case csDeleted:
          if (!found) {
            outcome.Outcome = TAcceptOutcome::AlreadyThere;
            break;
          }
          if (TRecordCheck check = CheckRecord(targetData, fields, true);
              !check.Conflicts.empty() && !options.Force) {
            outcome.Outcome = TAcceptOutcome::Conflict;
            outcome.Fields = std::move(check.Conflicts);
            break;
          }
          for (const Urequestloading::TFieldChange& field : fields)
            if (TField* stored = targetData.FindField(field.Name))
              outcome.Fields.push_back({field.Name, Stored(*stored), Variant::Null()});
          targetData.Delete();
          found = false;
          break;
        case csModified: {
          if (!found) {
            outcome.Outcome = TAcceptOutcome::Missing;
            break;
          }
          TRecordCheck check = CheckRecord(targetData, fields, false);
          if (check.HoldsNewValues) {
            outcome.Outcome = TAcceptOutcome::AlreadyThere;
          } else if (onlyNewKey) {
            outcome.Outcome = TAcceptOutcome::Missing;
          } else if (keyTaken) {
            outcome.Outcome = TAcceptOutcome::KeyTaken;
          } else if (!check.Conflicts.empty() && !options.Force) {
            outcome.Outcome = TAcceptOutcome::Conflict;
            outcome.Fields = std::move(check.Conflicts);
          } else {
            for (const Urequestloading::TFieldChange& field : fields)
              if (TField* stored = targetData.FindField(field.Name))
                outcome.Fields.push_back({field.Name, Stored(*stored), field.Value});
            targetData.Edit();
            ApplyFieldValues(targetData, fields);
            // The save's key query computes the key again and checks it against the others.
            if (!keyChanges.empty()) Put(targetData, "NaturalKey", keyValue);
            Put(targetData, "ControlResult", 1);
            targetData.Post();
            if (records && !perRecord) records->Written();
          }
          break;
        }
        case csInserted:
          if (found) {
            outcome.Outcome = CheckRecord(targetData, fields, false).HoldsNewValues
                                  ? TAcceptOutcome::AlreadyThere
                                  : TAcceptOutcome::Exists;
            break;
          }
          for (const Urequestloading::TFieldChange& field : fields)
            if (targetData.FindField(field.Name))
              outcome.Fields.push_back({field.Name, Variant::Null(), field.Value});
          targetData.Append();
          Put(targetData, "NaturalKey", keyValue);
          ApplyFieldValues(targetData, fields);
          Put(targetData, "ControlResult", 1);
          targetData.Post();
          if (records && !perRecord) records->Written();
          found = true;
          break;
        default:
          break;
      }
      if (report) report->push_back(std::move(outcome));
    }

    bool walked = false;
    if (found && !details.empty() && IntOf(changes, "КоличествоИзмененныхЗаписейДетали") > 0) {
      walked = true;
      Mark(data, "ControlResult", 1);
      const std::string childKey = captionKey.empty() ? key : captionKey + ";" + key;
      const TRecordHandle position = changes.GetBookmark();
      for (const TDetailField& detail : details) {
        const std::string detailAlias = DetailAlias(targetData, detail);
        changes.SetScope({Variant(detailAlias), KeyOf(childKey)});
        if (detailAlias.empty() || changes.IsEmpty()) continue;
        // A detail that cannot be built would leave its chosen changes unapplied while the rest
        // is taken: the acceptance fails naming it.
        Ref<ILayer> child;
        try {
          child = target->GetDetail(detail.Name, 0, false);
        } catch (const std::exception& e) {
          throw EBaseException(kControllerName,
                               "НСИ: не удалось открыть детализацию \"" + detail.Name + "\" (" +
                                   detailAlias + ") записи " + key + ": " + e.what(),
                               "ApplyChanges");
        }
        if (!child)
          throw EBaseException(kControllerName,
                               "НСИ: не удалось открыть детализацию \"" + detail.Name + "\" (" +
                                   detailAlias + ") записи " + key,
                               "ApplyChanges");
        ApplyChanges(changesLayer, childKey, child, false, options, report);
      }
      changes.SetScope(scope);
      changes.GotoBookmark(position);
    }

    // The record's own change or the changes below it (held by its details).
    if (perRecord && (walked || targetData.UpdatesPending())) {
      try {
        RuntimeOf(target).Save();
      } catch (const std::exception& e) {
        throw EBaseException(kControllerName,
                             "НСИ: запись " + key + " слоя " + alias + " не сохранена: " + e.what(),
                             "ApplyChanges");
      }
    }
  }
}

std::vector<TChangeOutcome> AcceptChosenChanges(const Ref<ILayer>& layer, bool perRecord,
                                                const TAcceptOptions& options) {
  std::vector<TChangeOutcome> report;
  Ref<ILayer> changes = ChangesOfHandbook(layer);
  TChangesScope scope(*changes->GetData());
  ApplyChanges(changes, "", layer, perRecord, options, &report);
  return report;
}

std::vector<TLostChange> LostChanges(const Ref<ILayer>& changesLayer) {
  TStaticSet& data = *changesLayer->GetData();
  const bool filtered = data.Filtered();
  data.SetFiltered(false);
  if (!Text::SameText(data.IndexFieldNames(), kAcceptIndex)) data.SetIndexFieldNames(kAcceptIndex);
  struct TRequestChange {
    TLostChange Change;
    int Status = 0;
    std::vector<Urequestloading::TFieldChange> Fields;
  };
  struct TRecord {
    bool Chosen = false;
    int Status = 0;
    std::vector<Urequestloading::TFieldChange> Fields;
    std::vector<TRequestChange> Requests;
  };
  std::map<std::tuple<std::string, std::string, std::string>, TRecord> records;
  for (data.First(); !data.Eof(); data.Next()) {
    const auto id = std::make_tuple(TextOf(data, "Алиас"), TextOf(data, "НатуральныйКлючЗаголовка"),
                                    TextOf(data, "НатуральныйКлюч"));
    TRecord& record = records[id];
    const bool resulting = ValueOf(data, "НомерЗаявки").IsClear();
    if (resulting && IntOf(data, "ТипИзменений") == 1) {
      record.Chosen = IntOf(data, "Состояние") != 0;
      record.Status = IntOf(data, "СтатусИД");
      record.Fields = Urequestloading::FieldChangesOf(changesLayer);
    } else if (!resulting && IntOf(data, "Состояние") != 0) {
      TRequestChange change;
      change.Change.Request =
          TNCIRequestID(ValueOf(data, "FacialAccCls"), IntOf(data, "НомерЗаявки"));
      change.Change.Alias = std::get<0>(id);
      change.Change.CaptionKey = std::get<1>(id);
      change.Change.Key = std::get<2>(id);
      change.Status = IntOf(data, "СтатусИД");
      change.Fields = Urequestloading::FieldChangesOf(changesLayer);
      record.Requests.push_back(std::move(change));
    }
  }
  data.SetFiltered(filtered);

  std::vector<TLostChange> lost;
  for (auto& entry : records) {
    TRecord& record = entry.second;
    if (!record.Chosen || record.Requests.size() < 2) continue;
    if (record.Status == csDeleted) {
      auto deletion = std::find_if(record.Requests.begin(), record.Requests.end(),
                                   [](const TRequestChange& r) { return r.Status == csDeleted; });
      if (deletion == record.Requests.end()) continue;
      for (TRequestChange& request : record.Requests)
        if (request.Status != csDeleted) {
          request.Change.Winner = deletion->Change.Request.RequestNumber();
          lost.push_back(request.Change);
        }
      continue;
    }
    auto resultingValue = [&](const std::string& name) -> const Urequestloading::TFieldChange* {
      for (const Urequestloading::TFieldChange& field : record.Fields)
        if (Text::SameText(field.Name, name)) return &field;
      return nullptr;
    };
    for (TRequestChange& request : record.Requests) {
      for (const Urequestloading::TFieldChange& field : request.Fields) {
        const Urequestloading::TFieldChange* result = resultingValue(field.Name);
        if (!result || Compared(result->Value) == Compared(field.Value)) continue;
        // The request whose value the resulting change took: the last one giving it.
        for (const TRequestChange& other : record.Requests)
          for (const Urequestloading::TFieldChange& given : other.Fields)
            if (Text::SameText(given.Name, field.Name) &&
                Compared(given.Value) == Compared(result->Value))
              request.Change.Winner = other.Change.Request.RequestNumber();
        lost.push_back(request.Change);
        break;
      }
    }
  }
  return lost;
}

void TApplayRequests::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  const bool perRecord =
      params->Exists(PerRecordParam) && params->Get_Value(PerRecordParam).AsBoolean();
  TAcceptOptions options;
  options.Force = params->Exists(ForceParam) && params->Get_Value(ForceParam).AsBoolean();
  const std::vector<TChangeOutcome> report = AcceptChosenChanges(layer, perRecord, options);
  // What was not applied is told to the caller, one line a change.
  std::string refused;
  for (const TChangeOutcome& outcome : report)
    if (outcome.Failed()) refused += outcome.Key + ": " + OutcomeText(outcome) + "\n";
  params->Set_Value(RefusedParam, Variant(refused));
}

}  // namespace Urequestacceptance
