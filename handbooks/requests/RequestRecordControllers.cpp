#include "handbooks/requests/RequestRecordControllers.h"

#include <unordered_set>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestRecording.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerConnection.h"
#include "platform/host/Variables.h"

namespace Urequestrecordcontrollers {

using namespace Urequestmodel;

namespace {

bool IsRequestHeader(const Ref<ILayer>& layer) {
  return layer && Text::SameText(AliasOf(layer), kHeaderAlias);
}

bool Blocked(const Ref<ILayer>& layer) {
  Ref<IVariables> context = layer->GetContextParams();
  return context && context->Exists(kBlockHeaderUpdateParam);
}

Ref<ILayer> LayerParam(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  return layer;
}

Ref<ILayer> HistoryOf(const Ref<ILayer>& layer) {
  Ref<IVariables> context = layer->GetContextParams();
  if (!context || !context->Exists(kHistoryParam)) return nullptr;
  const Variant value = context->GetValue(kHistoryParam);
  Ref<ILayer> changes = value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
  // A context object that is no layer fails as the interface cast would.
  if (!changes) throw EInvalidCast();
  return changes;
}

//! The caption key the records of `header` give their details: its caption key, ";", its key.
std::string PathOf(TStaticSet& header) {
  const std::string caption = TextOf(header, "CaptionNaturalKey");
  const std::string key = TextOf(header, "NaturalKey");
  return caption.empty() ? key : caption + ";" + key;
}

//! Position, visible update kinds and update suspension of a data set, given back at the end.
class TDataSetScope {
 public:
  TDataSetScope(TStaticSet& data, uint8_t kinds) : data_(data) {
    position_ = data.GetBookmark();
    kinds_ = data.GetUpdateRecordTypes();
    data.DisableControls();
    data.DisableEvents({evAfterScroll});
    data.SetUpdateRecordTypes(kinds);
  }
  ~TDataSetScope() {
    try {
      data_.SetUpdateRecordTypes(kinds_);
      if (position_ && data_.BookmarkValid(position_)) data_.GotoBookmark(position_);
    } catch (...) {
      // The set stays where it is; its kinds are set back above before anything can fail.
    }
    data_.EnableEvents({evAfterScroll});
    data_.EnableControls();
  }
  TDataSetScope(const TDataSetScope&) = delete;
  TDataSetScope& operator=(const TDataSetScope&) = delete;

 private:
  TStaticSet& data_;
  TRecordHandle position_ = 0;
  uint8_t kinds_ = 0;
};

constexpr uint8_t kAllKinds = rtModified | rtInserted | rtDeleted | rtUnmodified;
constexpr const char* kCounter = "КоличествоИзмененныхЗаписейДетали";

//! Whether a record of the set is changed at most in its counter of changed records below: such
//! a record counts as changed only through its counter.
bool OnlyCounterChanged(TStaticSet& data, TRecordBuffer record) {
  const TUpdateStatus status = data.UpdateStatusOf(record);
  if (status == usUnmodified) return true;
  if (status != usModified) return false;
  TRecordBuffer old = data.OldImageOf(record);
  if (!old) return true;
  for (int i = 0; i < data.FieldCount(); ++i) {
    TField* field = data.Fields(i);
    if (Text::SameText(field->FieldName(), kCounter)) continue;
    const TSector* sector = field->Sector();
    if (!sector) continue;
    const bool nowNull = sector->BufIsNull(record), oldNull = sector->BufIsNull(old);
    if (nowNull != oldNull) return false;
    if (!nowNull && VarToStr(sector->GetBufVariant(record)) != VarToStr(sector->GetBufVariant(old)))
      return false;
  }
  return true;
}

int IntOfRecord(TStaticSet& data, TRecordBuffer record, const char* name) {
  TField* field = data.FindField(name);
  if (!field || field->Sector()->BufIsNull(record)) return 0;
  return field->Sector()->GetBufVariant(record).AsInteger();
}

//! The records of a layer that count as changed: a change of their own in the data set, a
//! request status or changed records below. Read in the buffers: the cursor stays.
int ChangedRecords(const Ref<ILayer>& layer) {
  TStaticSet& data = *layer->GetData();
  if (!data.Active()) return 0;
  int count = 0;
  for (TRecordBuffer record : data.AllRecords())
    if (!OnlyCounterChanged(data, record) || IntOfRecord(data, record, "UpdateStatus") != 0 ||
        IntOfRecord(data, record, kCounter) != 0)
      ++count;
  return count;
}

//! Set while a counter is stored: the store's own post must not recount (the count is passed
//! up by the one that stores it, once).
thread_local int storingCounter = 0;

//! Stores a counter into the current record of a header's data; answers whether the record
//! counted as unchanged (but for its counter) before.
bool StoreCounter(TStaticSet& data, int value) {
  const bool unchanged =
      IntOf(data, "UpdateStatus") == 0 && OnlyCounterChanged(data, data.ActiveBuffer());
  ++storingCounter;
  try {
    const bool editing = data.State() == dsEdit || data.State() == dsInsert;
    if (!editing) data.Edit();
    data.FieldByName(kCounter)->SetAsInteger(value);
    if (!editing) data.Post();
  } catch (...) {
    --storingCounter;
    throw;
  }
  --storingCounter;
  return unchanged;
}

//! Passes a change of one record's state (+1 became changed, -1 no longer) to the record that
//! owns `layer`, and on up while each record passed was unchanged itself.
void PropagateCount(const Ref<ILayer>& layer, int delta) {
  Ref<ILayer> header = layer->GetCaptionLayer();
  if (!header || IsRequestHeader(header)) return;
  auto* runtime = dynamic_cast<TLayer*>(header.get());
  if (!runtime || !runtime->LocateDetailOwner(layer.get())) return;
  TStaticSet& data = *header->GetData();
  if (!data.FindField(kCounter)) return;
  const int old = IntOf(data, kCounter);
  const int now = old + delta;
  if (StoreCounter(data, now)) {
    if (old == 0 && now > 0) PropagateCount(header, +1);
    if (now == 0 && old > 0) PropagateCount(header, -1);
  }
}

}  // namespace

// ---- TAddCalcToPipeLineController ----------------------------------------------------------

void TAddCalcToPipeLineController::Perform(const Ref<IParamValues>& params) {
  if (NCILoadingSuppressed()) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Описание"});
  Ref<IList> steps = params->Get_AsItf<IList>("Описание");
  if (!steps) throw EInvalidCast();
  for (auto [name, order] : {std::pair{Urequestloading::TLoadModifedHandBook::RegisteredName, 105},
                             {TUpdateSystemFieldController::RegisteredName, 0}}) {
    auto step = MakeRef<TPipelineControllerDefImpl>(name, "", order);
    step->Get_ParamsPassing()->Add(
        Ref<IInterface>(MakeRef<TCallerParamMappingDefImpl>("Слой", "Параметры", "Layer", mdIn)));
    steps->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(step)));
  }
}

// ---- TUpdateSystemFieldController ----------------------------------------------------------

void TUpdateSystemFieldController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params);
  Ref<ILayer> header = layer->GetCaptionLayer();
  if (!header) return;
  Ref<ILayer> changes;
  std::string key;
  if (!IsRequestHeader(header)) {
    changes = HistoryOf(header);
    key = PathOf(*header->GetData());
  } else {
    changes = header->GetDetail(kChangesDetail, 0, false);
  }
  if (!changes) return;
  TStaticSet& data = *layer->GetData();
  TStaticSet& source = *changes->GetData();
  Urequestmodel::EnsureDataFields(layer, WorkingFields());
  Urequestloading::SetChangesIndex(changes, false);
  source.SetScope({Variant(AliasOf(layer)), KeyOf(key)});
  try {
    // Straight into every record: a key holding quotes stays as it is.
    TField* caption = data.FieldByName("CaptionNaturalKey");
    for (TRecordBuffer record : data.AllRecords())
      caption->Sector()->SetBufVariant(record, KeyOf(key));
    if (!source.IsEmpty()) {
      Urequestloading::EnsureCaptionContextField(layer, false);
      data.GroupData(source,
                     "insert=false;default=false;keys=NaturalKey,$NSI_CaptionContext;"
                     "NaturalKey=НатуральныйКлюч;"
                     "КоличествоИзмененныхЗаписейДетали=КоличествоИзмененныхЗаписейДетали;"
                     "$NSI_CaptionContext=КонтекстЗаголовка");
    }
  } catch (...) {
    source.CancelRange();
    throw;
  }
  source.CancelRange();
}

// ---- TSkipLayerUpdateStatusController ------------------------------------------------------

namespace {

//! The headers the changes stand under, as HeaderKey gives them: a change whose alias and key
//! path is none of them has no changes below, and its level below is not scoped (scoping
//! rebuilds the view of the changes: once for every change, the pruning of a save of thousands
//! of records would walk all of them thousands of times).
using THeaderKeys = std::unordered_set<std::string>;

std::string HeaderKey(const std::string& alias, const std::string& key) {
  return Text::FoldCase(alias) + '\x1f' + Text::FoldCase(key);
}

THeaderKeys HeaderKeysOf(TStaticSet& changes) {
  THeaderKeys keys;
  for (TRecordBuffer record : changes.AllRecords()) {
    TRecordReadScope read(changes, record);
    keys.insert(
        HeaderKey(TextOf(changes, "АлиасЗаголовка"), TextOf(changes, "НатуральныйКлючЗаголовка")));
  }
  return keys;
}

//! `fields`: the field changes kept for the changes (nil when none are), whose rows of a pruned
//! change go with it.
int PruneLevel(TStaticSet& changes, const Variant& alias, const Variant& key,
               Urequestloading::TFieldChanges* fields, const THeaderKeys& headers) {
  changes.SetScope({alias, key});
  // The records of the level are taken first: deleting moves the cursor.
  const std::vector<TRecordBuffer> level = changes.RecordsInRange();
  int kept = 0;
  // Each pass ends in this level's scope (set again after the level below): setting it again
  // first would rebuild the view of the level once more a record (at the top, every record).
  for (TRecordBuffer record : level) {
    if (!changes.GotoRecord(record) || changes.UpdateStatus() == usDeleted) continue;
    const std::string own = TextOf(changes, "НатуральныйКлюч");
    const std::string childKey = key.IsClear() ? own : VarToStr(key) + ";" + own;
    const std::string ownAlias = TextOf(changes, "Алиас");
    int children = 0;
    if (headers.count(HeaderKey(ownAlias, childKey)) != 0) {
      children = PruneLevel(changes, Variant(ownAlias), KeyOf(childKey), fields, headers);
      changes.SetScope({alias, key});
      if (!changes.GotoRecord(record)) continue;
    }
    if (children == 0 && IntOf(changes, "СтатусИД") == 0) {
      if (fields) fields->DeleteAllOf(changes);
      changes.Delete();
      continue;
    }
    ++kept;
    if (IntOf(changes, "КоличествоИзмененныхЗаписейДетали") != children) {
      changes.Edit();
      changes.FieldByName("КоличествоИзмененныхЗаписейДетали")->SetAsInteger(children);
      changes.Post();
    }
  }
  return kept;
}

}  // namespace

int PruneChanges(const Ref<ILayer>& changes) {
  TStaticSet& data = *changes->GetData();
  if (!data.Active()) return 0;
  const std::string index = data.IndexFieldNames();
  const uint8_t kinds = data.GetUpdateRecordTypes();
  data.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  data.SetIndexFieldNames("АлиасЗаголовка;НатуральныйКлючЗаголовка");
  data.BeginUpdate();
  int kept = 0;
  try {
    kept = PruneLevel(data, Variant::Null(), Variant::Null(),
                      Urequestloading::KeptFieldChanges(changes).get(), HeaderKeysOf(data));
  } catch (...) {
    data.CancelRange();
    data.SetIndexFieldNames(index);
    data.SetUpdateRecordTypes(kinds);
    data.EndUpdate();
    throw;
  }
  data.CancelRange();
  data.SetIndexFieldNames(index);
  data.SetUpdateRecordTypes(kinds);
  data.EndUpdate();
  return kept;
}

void TSkipLayerUpdateStatusController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (!layer) return;
  TStaticSet& data = *layer->GetData();
  std::vector<TRecordBuffer> kept;
  {
    TDataSetScope scope(data, kAllKinds);
    for (data.First(); !data.Eof(); data.Next())
      if (data.UpdateStatus() == usDeleted && IntOf(data, "UpdateStatus") != csInserted)
        kept.push_back(data.ActiveBuffer());
    for (TRecordBuffer record : kept)
      if (data.GotoRecord(record)) data.SetUpdateStatus(usUnmodified);
  }
  // A save that rolls back has the records deleted again, as the user left them.
  if (!kept.empty())
    if (auto* runtime = dynamic_cast<TLayer*>(layer.get())) {
      Ref<TStaticSet> set = layer->GetData();
      Ulayer::WhenSaveEnds(
          Ulayersavepipeline::WriteQueryManager(*runtime), [] {},
          [set, kept] {
            TDataSetScope scope(*set, kAllKinds);
            for (TRecordBuffer record : kept)
              if (set->GotoRecord(record)) set->SetUpdateStatus(usDeleted);
          });
    }
  if (Ref<ILayer> changes = HistoryOf(layer)) PruneChanges(changes);
}

// ---- TCalcModifedRecordForCaption ----------------------------------------------------------

void TCalcModifedRecordForCaption::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (!layer || Blocked(layer) || storingCounter > 0) return;
  Ref<ILayer> header = layer->GetCaptionLayer();
  if (!header || IsRequestHeader(header)) return;
  auto* runtime = dynamic_cast<TLayer*>(header.get());
  if (!runtime) return;
  int count = 0;
  if (runtime->LocateDetailOwner(layer.get())) count = ChangedRecords(layer);
  TStaticSet& data = *header->GetData();
  TField* id = data.FindField("ID");
  if (id && !id->IsNull()) {
    Ref<ILayerFieldsDescription> fields = header->GetDescription()->GetFieldsDescription();
    for (fields->First(); !fields->Eof(); fields->Next()) {
      if (fields->FieldType() != 14 && fields->FieldType() != 19) continue;
      Ref<ILayer> detail = runtime->FindCachedDetail(id->AsLargeInt(), fields->FieldName());
      if (detail && detail->LayerID() != layer->LayerID()) count += ChangedRecords(detail);
    }
  }
  TField* counter = data.FindField(kCounter);
  if (!counter) return;
  const int old = counter->IsNull() ? 0 : counter->AsInteger();
  if (count == old) return;
  if (StoreCounter(data, count)) {
    if (old == 0 && count > 0) PropagateCount(header, +1);
    if (count == 0 && old > 0) PropagateCount(header, -1);
  }
}

// ---- TCancelHistoryLayerUpdatesAfterError --------------------------------------------------

void TCancelHistoryLayerUpdatesAfterError::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (!layer) return;
  Ref<ILayer> changes = HistoryOf(layer);
  auto* history = dynamic_cast<TLayer*>(changes.get());
  if (!history) return;
  if (history->UpdatesPending()) history->Cancel(true);
  // The field changes of the request are kept apart from the change records, in one layer for
  // all of them: their edit-time records go the same way, and the save writes that layer.
  Ref<TLayer> fields(
      dynamic_cast<TLayer*>(Urequestrecording::RecordedFieldChangesOf(changes)->Layer().get()));
  if (fields && fields->UpdatesPending()) fields->Cancel(true);
  Urequestrecording::JoinRecordedFieldChanges(layer);
  // The change records the save makes are taken back when it rolls back: the retry records
  // them anew from the editor's edits, which the save gives back.
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) return;
  Ref<TLayer> kept(history);
  Ulayer::WhenSaveEnds(
      Ulayersavepipeline::WriteQueryManager(*runtime), [] {},
      [kept, fields] {
        if (kept->UpdatesPending()) kept->Cancel(true);
        if (fields && fields->UpdatesPending()) fields->Cancel(true);
      });
}

// ---- TNCIOnNewRecordController / TNCIPostNewRecordController -------------------------------

void TNCIOnNewRecordController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params);
  if (Blocked(layer)) return;
  Ref<ILayer> header = layer->GetCaptionLayer();
  if (!header) return;
  TStaticSet& master = *header->GetData();
  TField* target = layer->GetData()->FindField("CaptionNaturalKey");
  if (!master.FindField("CaptionNaturalKey") || !target) return;
  const std::string path = PathOf(master);
  if (path.empty())
    target->Clear();
  else
    target->SetAsString(path);
}

void TNCIPostNewRecordController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params);
  if (Blocked(layer)) return;
  TStaticSet& data = *layer->GetData();
  if (!data.ActiveBuffer() || data.UpdateStatus() != usInserted) return;
  TField* key = data.FindField("NaturalKey");
  if (!key) return;
  if (keyField_.get() != key) {
    keyQuery_ = nullptr;
    keyField_ = Ref<TField>(key);
  }
  if (!keyQuery_) {
    Ref<IParamValues> queries = MakeRef<TParamValues>();
    MakeRef<TCreateInsertQueryCreateNaturalKeyForLayer>()->Perform(
        TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                              {"Запросы", Ref<IInterface>(queries)},
                              {"СтатусЗаписи", 2},
                              {"СоздатьЗапрос", 1}}));
    keyQuery_ = queries->Exists(Unaturalkeys::kKeyQueryName)
                    ? queries->Get_AsItf<IUpdateQuery>(Unaturalkeys::kKeyQueryName)
                    : nullptr;
    if (!keyQuery_) return;
  }
  Unaturalkeys::CalculateRecordKey(keyQuery_, data.ActiveBuffer());
}

// ---- TSetUpdateStatusForLayerRecord --------------------------------------------------------

void TSetUpdateStatusForLayerRecord::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (!layer) return;
  TStaticSet& data = *layer->GetData();
  if (data.ActiveBuffer() && data.UpdateStatus() != usUnmodified)
    data.SetUpdateStatus(usUnmodified);
}

// ---- Connection ----------------------------------------------------------------------------

void ConnectRecordControllers(const Ref<ILayer>& layer) {
  layer->ConnectController("ФормированиеОписанияКонвейераДляВычисленияНаСлое",
                           MakeRef<TAddCalcToPipeLineController>());
  layer->ConnectController("ДоПримененияИзмененийВСлое",
                           MakeRef<TSkipLayerUpdateStatusController>());
  Ref<IController> recount = MakeRef<TCalcModifedRecordForCaption>();
  for (const char* event :
       {"ПослеУдаленияЗаписи", "ПослеПринятияИзменений", "ПослеОтменыИзмененийЗаписи"})
    layer->ConnectController(event, recount);
  // The editor's own save cancels the edit-time records once; a detail's save, which runs
  // inside it, must not take back what the editor's records have just written.
  if (IsRequestHeader(layer->GetCaptionLayer()))
    layer->ConnectController("ДоСохраненияИзменений",
                             MakeRef<TCancelHistoryLayerUpdatesAfterError>());
  layer->ConnectController("НоваяЗапись", MakeRef<TNCIOnNewRecordController>());
  layer->ConnectController("ПослеПринятияИзменений", MakeRef<TNCIPostNewRecordController>());
}

}  // namespace Urequestrecordcontrollers
