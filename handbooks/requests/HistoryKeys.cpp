#include "handbooks/requests/HistoryKeys.h"

#include <map>
#include <set>
#include <unordered_map>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "handbooks/requests/RequestRecordControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace Uhistorykeys {

using namespace Urequestmodel;

namespace {

void Set(TStaticSet& data, const char* name, const std::string& text) {
  if (data.State() == dsBrowse) data.Edit();
  TField* field = data.FieldByName(name);
  if (text.empty())
    field->Clear();
  else
    field->SetAsString(text);
}

//! The run over one handbook layer: the changes of every request of its alias (C), their field
//! changes (F), and the records as they were keyed before the layer's modifications (K).
class TKeyRun {
 public:
  explicit TKeyRun(const Ref<ILayer>& layer) : layer_(layer), alias_(AliasOf(layer)) {}

  TKeyUpdate Run() {
    TKeyUpdate result;
    TStaticSet& data = *layer_->GetData();
    if (!data.FindField("NaturalKey")) return result;
    Ref<IVariables> context = layer_->GetContextParams();
    TLayersManager* manager = layer_->GetLayersManager();
    if (!manager) manager = GetLayersManager();

    // The change records of the alias; none: nothing to follow.
    Ref<ILayer> own = manager->CreateLayer(Variant(std::string(kChangesAlias)), 0);
    Ref<IVariables> selection = CoVariables::Create();
    selection->SetValue("$Layer.Алиас", Variant(alias_));
    for (const char* name : {"$BudgetRef", "$Layer.UpdateGroupIndex"})
      if (context && context->Exists(name)) selection->SetValue(name, context->GetValue(name));
    dynamic_cast<TLayer&>(*own).Open(Ref<IInterface>(selection), false);
    if (own->GetData()->IsEmpty()) return result;

    Ref<IVariables> load = CoVariables::Create();
    if (context && context->Exists("$BudgetRef"))
      load->SetValue("$BudgetRef", context->GetValue("$BudgetRef"));
    if (context && context->Exists("$Layer.UpdateGroupIndex"))
      load->SetValue("$Modification.ВыбратьПоправкиСОсновнымиДанными", Variant(1));
    Urequestloading::LoadHandbookRequests(alias_, load, Urequestloading::ltBoth, fields_, changes_);
    Urequestloading::EnsureHeaderContextFields(changes_, fields_);
    Urequestloading::CopyHeaderIDs(changes_, fields_);
    IndexFieldChanges();

    // The old and new key of every modified record, read from the version the set keeps.
    struct TKeys {
      std::string Old, New;
    };
    std::unordered_map<int, TKeys> modified;
    for (data.First(); !data.Eof(); data.Next()) {
      if (data.UpdateStatus() != usModified) continue;
      TField* key = data.FieldByName("NaturalKey");
      const Variant old = key->OldValue();
      modified[IntOf(data, "ID")] = {old.IsClear() ? key->AsString() : old.AsString(),
                                     key->AsString()};
    }
    Ref<ILayer> oldKeys = manager->CreateLayer(Variant(alias_), 1);
    oldKeys->OpenEmpty();
    TStaticSet& old = *oldKeys->GetData();
    old.PumpData(data, usUnmodified);
    TField* oldKey = old.FieldByName("NaturalKey");
    TField* oldID = old.FieldByName("ID");
    for (TRecordBuffer record : old.AllRecords()) {
      if (oldID->Sector()->BufIsNull(record)) continue;
      const auto found = modified.find(oldID->Sector()->GetBufVariant(record).AsInteger());
      if (found != modified.end())
        oldKey->Sector()->SetBufVariant(record, Variant(found->second.Old));
    }
    Urequestloading::EnsureCaptionContextField(oldKeys, false);
    Urequestloading::TNCIDisableDatasetEvents parked(oldKeys);
    parked.Hold();
    auto poster = MakeRef<Urequestrecordcontrollers::TNCIPostNewRecordController>();

    TStaticSet& changes = *changes_->GetData();
    changes.SetFiltered(false);
    std::vector<TRecordHandle> ownChanges;
    for (changes.First(); !changes.Eof(); changes.Next())
      if (Text::SameText(TextOf(changes, "Алиас"), alias_))
        ownChanges.push_back(changes.GetBookmark());
    std::set<std::pair<std::string, std::string>> keyLog;  // (NewNK, OldNK)
    // A multi-budget book may hold one key once per budget: a change's record is looked up among
    // the records of the book's own budget (and the shared ones).
    std::string budgetFilter;
    if (Ref<ILayerDescription> description = layer_->GetDescription();
        description && description->IsMultiBudget())
      budgetFilter =
          Ulayerhelpers::BuildBudgetFilter(Variant(Ulayerhelpers::GetLayerBudget(layer_)));
    // The run writes the field changes itself, both keys and in two steps when keys are
    // exchanged. The changes' own events stay parked while they are rewritten: otherwise a
    // change's new key would make its detail of field changes follow as a second copy of the same
    // rows, written with the changes' save, and the run's own copy would then be refused as
    // stale.
    Urequestloading::TNCIDisableDatasetEvents parkedChanges(changes_);
    parkedChanges.Hold();
    for (TRecordHandle handle : ownChanges) {
      changes.GotoBookmark(handle);
      const int status = IntOf(changes, "СтатусИД");
      const bool accepted = !ValueOf(changes, "AcceptDate").IsClear();
      std::string from, to;
      if (status == csNone || status == csModified || status == csDetailsChanged ||
          (status == csInserted && accepted) || (status == csDeleted && !accepted)) {
        if (!budgetFilter.empty()) {
          old.SetFilter(budgetFilter);
          old.SetFiltered(true);
        }
        if (Urequestloading::LocateRecordByChangeContext(changes, oldKeys)) {
          const auto found = modified.find(IntOf(old, "ID"));
          if (found != modified.end()) {
            from = found->second.Old;
            to = found->second.New;
          }
        }
        old.SetFiltered(false);
      } else if (status == csInserted) {
        from = TextOf(changes, "НатуральныйКлюч");
        try {
          to = PendingInsertionKey(changes, oldKeys, parked, *poster);
        } catch (const std::exception& e) {
          if (old.State() != dsBrowse) old.Cancel();
          const std::string skipped = from + ": " + e.what();
          result.Skipped.push_back(skipped);
          Ulogging::Log("НСИ: ключ добавленной записи не вычислен, изменение оставлено как есть: " +
                        skipped);
          from.clear();
          to.clear();
        }
      }
      if (from == to) continue;
      changes.GotoBookmark(handle);
      Rewrite(handle, to, 0);
      ++result.Rewritten;
      if (keyLog.count({from, to})) result.Exchanged = true;
      keyLog.insert({to, from});
    }
    parkedChanges.Restore();
    parked.Restore();
    Save(result.Exchanged, *manager);
    return result;
  }

 private:
  //! The field changes by the ID of their change.
  void IndexFieldChanges() {
    TStaticSet& rows = *fields_->GetData();
    rows.SetFiltered(false);
    for (rows.First(); !rows.Eof(); rows.Next())
      byChange_[IntOf(rows, "IDзаголовка", -1)].push_back(rows.GetBookmark());
  }

  //! The key a pending insertion gets: its record built in the old-key copy from its field
  //! changes, keyed as a posted new record is, and removed again.
  std::string PendingInsertionKey(TStaticSet& changes, const Ref<ILayer>& oldKeys,
                                  Urequestloading::TNCIDisableDatasetEvents& parked,
                                  Urequestrecordcontrollers::TNCIPostNewRecordController& poster) {
    TStaticSet& old = *oldKeys->GetData();
    TStaticSet& rows = *fields_->GetData();
    old.Append();
    parked.FillNewRecordDefaults();
    for (TRecordHandle handle : byChange_[IntOf(changes, "ID")]) {
      rows.GotoBookmark(handle);
      TField* field = old.FindField(TextOf(rows, "ИмяПоля"));
      if (!field) continue;
      const Variant value = ValueOf(rows, "Значение");
      if (value.IsClear())
        field->Clear();
      else
        field->SetAsString(value.AsString());
    }
    parked.FillRequiredWithZero();
    old.Post();
    poster.Perform(TParamValues::Create({{"Слой", Ref<IInterface>(oldKeys)}}));
    const std::string key = TextOf(old, "NaturalKey");
    old.Delete();
    return key;
  }

  //! Rewrites a change with the new key `to` (its own key at depth 0, its header key below) and
  //! the changes below it, with their field changes. The children are found by comparing values
  //! (no filter text is built of keys).
  void Rewrite(TRecordHandle handle, const std::string& to, int depth) {
    TStaticSet& changes = *changes_->GetData();
    changes.GotoBookmark(handle);
    const std::string key = TextOf(changes, "НатуральныйКлюч");
    const std::string headerKey = TextOf(changes, "НатуральныйКлючЗаголовка");
    const bool hasHeader = !TextOf(changes, "АлиасЗаголовка").empty();
    const std::string path = hasHeader ? headerKey + ";" + key : key;
    const int status = IntOf(changes, "СтатусИД");
    const TNCIRequestID request(ValueOf(changes, "FacialAccCls"), IntOf(changes, "НомерЗаявки"));
    const std::string alias = TextOf(changes, "Алиас");
    std::vector<TRecordHandle> children;
    for (changes.First(); !changes.Eof(); changes.Next()) {
      if (TNCIRequestID(ValueOf(changes, "FacialAccCls"), IntOf(changes, "НомерЗаявки")) !=
              request ||
          !Text::SameText(TextOf(changes, "АлиасЗаголовка"), alias) ||
          TextOf(changes, "НатуральныйКлючЗаголовка") != path)
        continue;
      // Below a deleted or inserted record only the changes of the same kind belong to it.
      if ((status == csDeleted || status == csInserted) && IntOf(changes, "СтатусИД") != status)
        continue;
      children.push_back(changes.GetBookmark());
    }
    const std::string childKey =
        depth == 0 ? (hasHeader ? headerKey + ";" + to : to) : to + ";" + key;
    for (TRecordHandle child : children) Rewrite(child, childKey, depth + 1);
    changes.GotoBookmark(handle);
    Set(changes, depth == 0 ? "НатуральныйКлюч" : "НатуральныйКлючЗаголовка", to);
    changes.Post();
    const std::string ownKey = TextOf(changes, "НатуральныйКлюч");
    const std::string ownHeaderKey = TextOf(changes, "НатуральныйКлючЗаголовка");
    TStaticSet& rows = *fields_->GetData();
    for (TRecordHandle field : byChange_[IntOf(changes, "ID")]) {
      rows.GotoBookmark(field);
      Set(rows, "НатуральныйКлюч", ownKey);
      Set(rows, "НатуральныйКлючЗаголовка", ownHeaderKey);
      rows.Post();
    }
  }

  //! Writes the changes and their field changes in one unit of work. When keys were exchanged,
  //! the field changes are written first with the marker before their names (no two of them
  //! ever stand under one key and name), then with their plain names. A layer saved inside a
  //! unit of work waits for its end and is not written twice, so the plain names go through a
  //! second layer holding the same rows as the first write left them (their row versions
  //! included).
  void Save(bool exchanged, TLayersManager& manager) {
    TStaticSet& changes = *changes_->GetData();
    if (!changes.UpdatesPending()) return;
    auto& changesLayer = dynamic_cast<TLayer&>(*changes_);
    auto& fieldsLayer = dynamic_cast<TLayer&>(*fields_);
    Ref<TQueryManager> database = Ulayersavepipeline::WriteQueryManager(changesLayer);
    if (!database)
      throw EBaseException("Uhistorykeys", "Слой изменений не связан с базой данных", "Save");
    TUpdateBlock unit(*database);
    changesLayer.Save();
    TStaticSet& rows = *fields_->GetData();
    if (exchanged) {
      for (rows.First(); !rows.Eof(); rows.Next()) {
        if (rows.UpdateStatus() != usModified) continue;
        Set(rows, "ИмяПоля", kDummyFieldMarker + TextOf(rows, "ИмяПоля"));
        rows.Post();
      }
    }
    fieldsLayer.Save();
    if (exchanged) {
      Ref<ILayer> plain = manager.CreateLayer(Variant(std::string(kFieldChangesAlias)), 0);
      plain->OpenEmpty();
      TStaticSet& marked = *plain->GetData();
      marked.PumpData(rows, usUnmodified);
      const size_t length = std::string(kDummyFieldMarker).size();
      std::vector<TRecordHandle> renamed;
      for (marked.First(); !marked.Eof(); marked.Next())
        if (TextOf(marked, "ИмяПоля").rfind(kDummyFieldMarker, 0) == 0)
          renamed.push_back(marked.GetBookmark());
      for (TRecordHandle handle : renamed) {
        marked.GotoBookmark(handle);
        Set(marked, "ИмяПоля", TextOf(marked, "ИмяПоля").substr(length));
        marked.Post();
      }
      dynamic_cast<TLayer&>(*plain).Save();
    }
    if (!unit.Commit())
      throw EBaseException("Uhistorykeys",
                           "ключи истории НСИ не сохранены: транзакция была откачена", "Save");
  }

  Ref<ILayer> layer_;
  std::string alias_;
  Ref<ILayer> changes_, fields_;
  std::unordered_map<int, std::vector<TRecordHandle>> byChange_;
};

}  // namespace

namespace {

//! Merges the pending changes of its request into a book of the request editor, as the editor
//! shows it.
void LoadPendingChanges(const Ref<ILayer>& book) {
  MakeRef<Urequestloading::TLoadModifedHandBook>()->Perform(
      TParamValues::Create({{"Слой", Ref<IInterface>(book)}}));
}

//! The fill over the books of one request at a time.
class TCaptionContextRun {
 public:
  TCaptionContextRun(bool version, bool captionContext)
      : version_(version), captionContext_(captionContext) {}

  //! The request whose header record has `id`: its book with the request's changes, every level
  //! of it, then one save of its changes.
  void Request(TLayersManager& manager, const Variant& id) {
    Ref<ILayer> header = manager.CreateLayer(Variant(std::string(kHeaderAlias)), 0);
    header->ConnectController("ПередачаПараметров", MakeRef<TSendLayerVersionToDetailLayer>());
    Ref<IVariables> selection = CoVariables::Create();
    selection->SetValue("$Layer.ID", id);
    dynamic_cast<TLayer&>(*header).Open(Ref<IInterface>(selection), false);
    if (header->GetData()->IsEmpty()) return;
    Ref<ILayer> stored = header->GetDetail(kChangesDetail, 0, false);
    if (!stored || stored->GetData()->IsEmpty()) return;
    Ref<ILayer> book = header->GetDetail(kEditorDetail, 0, false);
    if (!book) return;
    LoadPendingChanges(book);
    Ref<IVariables> context = book->GetContextParams();
    Ref<ILayer> changes = context->Exists(kHistoryParam)
                              ? Supports<ILayer>(context->GetValue(kHistoryParam).AsInterface())
                              : nullptr;
    if (!changes) return;
    Urequestloading::SetChangesIndex(changes, true);
    Level(book, changes);
    if (changes->GetData()->UpdatesPending()) dynamic_cast<TLayer&>(*changes).Save();
  }

  TCaptionContextFill Result;

 private:
  //! The changed records of one level of the book (its changes found in `changes`), then the
  //! levels below each of them.
  void Level(const Ref<ILayer>& book, const Ref<ILayer>& changes) {
    TStaticSet& data = *book->GetData();
    std::vector<TRecordHandle> changed;
    for (data.First(); !data.Eof(); data.Next()) {
      const int status = IntOf(data, "UpdateStatus");
      if (status != csNone && status != csNoSource) changed.push_back(data.GetBookmark());
    }
    TStaticSet& rows = *changes->GetData();
    const std::vector<std::string> details = AggregatedDetails(book);
    for (TRecordHandle record : changed) {
      data.GotoBookmark(record);
      if (Urequestloading::FindChangeOfRecord(rows, book)) Fill(data, changes);
      // The records below a changed one: those its own changes reach.
      for (const std::string& name : details) {
        data.GotoBookmark(record);
        Ref<ILayer> detail = book->GetDetail(name, 0, false);
        if (!detail || !detail->GetData()->Active()) continue;
        LoadPendingChanges(detail);
        if (!detail->GetData()->IsEmpty()) Level(detail, changes);
      }
    }
  }

  //! The current change takes the context and version of the book's current record; its field
  //! changes follow.
  void Fill(TStaticSet& data, const Ref<ILayer>& changes) {
    TStaticSet& rows = *changes->GetData();
    bool changed = false;
    auto take = [&](const char* target, const Variant& value) {
      if (ValueOf(rows, target) == value) return;
      if (rows.State() == dsBrowse) rows.Edit();
      rows.FieldByName(target)->SetValue(value);
      changed = true;
    };
    if (version_ && rows.FindField("LayerVersion") && data.FindField("LayerVersion"))
      take("LayerVersion", ValueOf(data, "LayerVersion"));
    if (captionContext_ && rows.FindField("КонтекстЗаголовка"))
      take("КонтекстЗаголовка", ValueOf(data, "$NSI_CaptionContext"));
    if (!changed) return;
    rows.Post();
    ++Result.Changes;
    Ref<ILayer> fields = changes->GetDetail("Детализация", 0, false);
    if (!fields) return;
    TStaticSet& fieldRows = *fields->GetData();
    const bool withContext = !NCINoHeaderContext(changes);
    for (fieldRows.First(); !fieldRows.Eof(); fieldRows.Next()) {
      if (fieldRows.State() == dsBrowse) fieldRows.Edit();
      if (fieldRows.FindField("LayerVersion") && rows.FindField("LayerVersion"))
        fieldRows.FieldByName("LayerVersion")->SetValue(ValueOf(rows, "LayerVersion"));
      if (withContext && fieldRows.FindField("КонтекстЗаголовка"))
        fieldRows.FieldByName("КонтекстЗаголовка")->SetValue(ValueOf(rows, "КонтекстЗаголовка"));
      fieldRows.Post();
      ++Result.FieldChanges;
    }
  }

  bool version_, captionContext_;
};

}  // namespace

TCaptionContextFill FillCaptionContextAndVersion(const Ref<ILayer>& headers, bool version,
                                                 bool captionContext) {
  TLayersManager* manager = headers ? headers->GetLayersManager() : nullptr;
  if (!manager) manager = GetLayersManager();
  if (!manager)
    throw EBaseException("Uhistorykeys", "не могу получить менеджер слоёв",
                         "FillCaptionContextAndVersion");
  Ref<ILayer> list = headers;
  if (!list) {
    list = manager->CreateLayer(Variant(std::string(kHeaderAlias)), 0);
    dynamic_cast<TLayer&>(*list).Open(nullptr, false);
  }
  std::vector<Variant> ids;
  TStaticSet& rows = *list->GetData();
  for (rows.First(); !rows.Eof(); rows.Next()) ids.push_back(ValueOf(rows, "ID"));
  TCaptionContextRun run(version, captionContext);
  for (const Variant& id : ids)
    if (!id.IsClear()) run.Request(*manager, id);
  return run.Result;
}

void TNCIUpdate20140909::Perform(const Ref<IParamValues>& params) {
  auto flag = [&](const char* name, bool fallback) {
    if (!params->Exists(name)) return fallback;
    const Variant value = params->Get_Value(name);
    return value.IsClear() ? fallback : VariantToBool(value);
  };
  Ref<ILayer> headers = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  FillCaptionContextAndVersion(headers, flag("Версия", false), flag("КонтекстЗаголовка", true));
}

TKeyUpdate UpdateNaturalKeys(const Ref<ILayer>& layer) {
  return TKeyRun(layer).Run();
}

void TNCIUpdateNaturalKey::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) return;
  const TKeyUpdate result = UpdateNaturalKeys(layer);
  std::string skipped;
  for (const std::string& line : result.Skipped) skipped += (skipped.empty() ? "" : "\r\n") + line;
  params->Set_Value("Пропущено", Variant(skipped));
}

}  // namespace Uhistorykeys
