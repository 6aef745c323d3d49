#include "handbooks/requests/RequestAcceptance.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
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

void ApplyChanges(const Ref<ILayer>& changesLayer, const std::string& captionKey,
                  const Ref<ILayer>& layer, bool perRecord) {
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
    bool found = !contextFields.empty()
                     ? Urequestloading::LocateRecordOfChangeByContext(changes, layer, contextFields)
                     : records->Locate(ValueOf(changes, "НатуральныйКлюч"));
    const std::string key = TextOf(changes, "НатуральныйКлюч");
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

    if (IntOf(changes, "Состояние") != 0) {
      switch (IntOf(changes, "СтатусИД")) {
        case csDeleted:
          if (found) targetData.Delete();
          found = false;
          break;
        case csModified:
          if (found) {
            targetData.Edit();
            ApplyFieldValues(targetData, Urequestloading::FieldChangesOf(changesLayer));
            Put(targetData, "ControlResult", 1);
            targetData.Post();
            if (records && !perRecord) records->Written();
          }
          break;
        case csInserted:
          if (!found) {
            targetData.Append();
            Put(targetData, "NaturalKey", ValueOf(changes, "НатуральныйКлюч"));
            ApplyFieldValues(targetData, Urequestloading::FieldChangesOf(changesLayer));
            Put(targetData, "ControlResult", 1);
            targetData.Post();
            if (records && !perRecord) records->Written();
            found = true;
          }
          break;
        default:
          break;
      }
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
        ApplyChanges(changesLayer, childKey, child, false);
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

void TApplayRequests::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  const bool perRecord =
      params->Exists(PerRecordParam) && params->Get_Value(PerRecordParam).AsBoolean();
  Ref<ILayer> changes = ChangesOfHandbook(layer);
  TChangesScope scope(*changes->GetData());
  ApplyChanges(changes, "", layer, perRecord);
}

}  // namespace Urequestacceptance
