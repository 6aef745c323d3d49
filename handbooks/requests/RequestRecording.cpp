#include "handbooks/requests/RequestRecording.h"

#include <algorithm>
#include <optional>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestRecordControllers.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace Urequestrecording {

using namespace Urequestmodel;

namespace {

//! Sets a field of the record being edited (null for a clear value); a missing field is passed.
void Put(TStaticSet& data, const char* name, const Variant& value) {
  TField* field = data.FindField(name);
  if (!field) return;
  if (value.IsClear())
    field->Clear();
  else
    field->SetValue(value);
}

Ref<TField> FieldOf(TStaticSet& data, const char* name) {
  return Ref<TField>(data.FindField(name));
}

//! The request header at the top of a handbook's chain of headers.
bool IsRequestHeader(const Ref<ILayer>& layer) {
  return layer && Text::SameText(AliasOf(layer), kHeaderAlias);
}

//! The alias of the layer's header when that is a handbook layer (empty under the request).
std::string HandbookHeaderAlias(const Ref<ILayer>& layer) {
  Ref<ILayer> header = layer->GetCaptionLayer();
  return header && !IsRequestHeader(header) ? AliasOf(header) : std::string();
}

Ref<ILayer> HistoryOf(const Ref<ILayer>& layer) {
  Ref<IVariables> context = layer->GetContextParams();
  if (!context || !context->Exists(kHistoryParam)) return nullptr;
  const Variant value = context->GetValue(kHistoryParam);
  if (!value.IsInterface()) return nullptr;
  return Supports<ILayer>(value.AsInterface());
}

//! The request header a change layer belongs to (its own header layer), nil when it has none.
Ref<ILayer> RequestOf(const Ref<ILayer>& changes) {
  Ref<ILayer> header = changes ? changes->GetCaptionLayer() : nullptr;
  return IsRequestHeader(header) ? header : nullptr;
}

}  // namespace

// ---- TNCIRecordFieldsUpdateQuery -----------------------------------------------------------

bool TNCIRecordFieldsUpdateQuery::AdmitsBeside(const Ref<IUpdateQuery>& other) {
  return Supports<ICalculateNauralKeyQuery>(other) || Supports<IExclusiveUpdateQuery>(other);
}

// ---- TCreateCommitQueryForLayer ------------------------------------------------------------

void TCreateCommitQueryForLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Запросы", "Слой"});
  Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!queries || !layer) throw EInvalidCast();
  Ref<ILayerSaveTarget> target = Ulayersave::SaveTargetOf(params->Get_AsItf("Слой"));
  Ref<ILayerDescription> description = layer->GetDescription();
  TStaticSet& data = *layer->GetData();

  auto query = MakeRef<TNCIRecordFieldsUpdateQuery>();
  Ref<IUpdateQuery> keyQuery = queries->Exists(Unaturalkeys::kKeyQueryName)
                                   ? queries->Get_AsItf<IUpdateQuery>(Unaturalkeys::kKeyQueryName)
                                   : nullptr;
  query->SetCheckCanExecute(false);
  query->SetProcessor(MakeRef<THandBookLayerCommitProcessor>(layer));
  query->SetPriority(1000);
  query->SetDescription("Вставка записи в слой: " + description->Alias());
  query->SetFailAction(2);
  query->SetExpectedRows(1);
  query->SetKind(mode_);

  // The ordinary queries of the save are dropped; the key computation stays.
  queries->Clear();
  queries->Set_AsItf("Основной", Ref<IInterface>(Ref<IUpdateQuery>(query)));
  if (keyQuery) queries->Set_AsItf(Unaturalkeys::kKeyQueryName, Ref<IInterface>(keyQuery));

  std::vector<std::string> keyFields;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldName();
    const int role = fields->FieldRole();
    const int type = fields->FieldType();
    const bool stored =
        (role == 1 || role == 2 || role == 4) && fields->SaveIntoDB() && type != 16 && type != 17;
    if ((stored || Text::SameText(name, kAuthorNoteField)) && data.FindField(name))
      query->GetFieldValues()->Put(
          name, Ref<IInterface>(Ref<IQueryParam>(MakeRef<TSectorQueryParam>(data, false, name))));
    if (mode_ == 1 || mode_ == 2)
      Unaturalkeys::CollectNaturalKeyFields(description, fields, keyFields);
  }
  // A duplicate key against the handbook's table stops the save before anything is recorded.
  // The save writes nothing into that table, so its rows are read once for all the records.
  if (mode_ == 1 || mode_ == 2)
    Unaturalkeys::HookNaturalKeyCheck(target, params->Get_AsItf("Слой"), Ref<IUpdateQuery>(query),
                                      keyFields, mode_ == 1, mode_ == 1 ? 4 : 2);
}

// ---- THandBookLayerCommitProcessor ---------------------------------------------------------

//! What the records of one save work with (THandBookLayerCommitProcessor::SetUpFor).
struct THandBookLayerCommitProcessor::TSetUp {
  uint64_t Save = 0;  //!< the number of the save it was read for; 0 outside a save
  WeakRef<TNCIRecordFieldsUpdateQuery> Query;  //!< the query it was read for
  WeakRef<ILayer> Changes;                     //!< the change layer it was read for
  std::string Alias;
  std::string HeaderAlias;
  std::string ContextFields;
  //! The parameters of the query: field name and the parameter reading it.
  std::vector<std::pair<std::string, Ref<IQueryParam>>> Params;
  //! Those of the parameters that get field changes (the notes of a change never do).
  std::vector<std::pair<std::string, Ref<IQueryParam>>> Tracked;
  WeakRef<Urequestloading::TFieldChanges> FieldChanges;
  //! The request header of the change layer (nil when it has none).
  WeakRef<ILayer> Request;
};

//! What one run of the processor works with.
struct THandBookLayerCommitProcessor::TRun {
  Ref<ILayer> Layer;
  Ref<ILayer> Changes;
  TStaticSet* ChangeSet = nullptr;
  Ref<TNCIRecordFieldsUpdateQuery> Query;
  TRecordBuffer New = nullptr;
  TRecordBuffer Old = nullptr;
  std::shared_ptr<const TSetUp> SetUp;
  Ref<Urequestloading::TFieldChanges> FieldChanges;
  //! Whether IsRealChange found a change of the new values (the changes then stand on it).
  std::optional<bool> NewChangeFound;
};

THandBookLayerCommitProcessor::THandBookLayerCommitProcessor(const Ref<ILayer>& layer)
    : stub_(layer->GetStub()) {
  TStaticSet& data = *layer->GetData();
  naturalKey_ = FieldOf(data, "NaturalKey");
  captionKey_ = FieldOf(data, "CaptionNaturalKey");
  captionContext_ = FieldOf(data, "$NSI_CaptionContext");
  updateStatus_ = FieldOf(data, "UpdateStatus");
  detailCount_ = FieldOf(data, "КоличествоИзмененныхЗаписейДетали");
  authorNote_ = FieldOf(data, "_ПримечаниеКЗаявке");
  adminNote_ = FieldOf(data, "_ПримечаниеАдминистратораКЗаявке");
  layerVersion_ = FieldOf(data, "LayerVersion");
  state_ = FieldOf(data, "Состояние");
}

Variant THandBookLayerCommitProcessor::Value(TRecordBuffer record, const Ref<TField>& field) const {
  if (!record || !field || field->Sector()->BufIsNull(record)) return Variant::Null();
  return field->Sector()->GetBufVariant(record);
}

void THandBookLayerCommitProcessor::Store(TRecordBuffer record, const Ref<TField>& field,
                                          const Variant& value) const {
  if (record && field) field->Sector()->SetBufVariant(record, value);
}

namespace {

std::string TextOfValue(const Variant& value) {
  return value.IsClear() ? std::string() : VarToStr(value);
}

int IntOfValue(const Variant& value) {
  return value.IsClear() ? 0 : value.AsInteger();
}

//! The text of a parameter in a record; null values and missing records read as null.
Variant ParamText(const Ref<IQueryParam>& param, TRecordBuffer record) {
  if (!record || param->IsNull(record)) return Variant::Null();
  return Variant(param->GetValueText(record));
}

bool SameText(const Variant& a, const Variant& b) {
  if (a.IsClear() || b.IsClear()) return a.IsClear() && b.IsClear();
  return VarToStr(a) == VarToStr(b);
}

//! Whether the changes hold a change of a record buffer of the handbook (positioned on it).
bool FindChange(TStaticSet& changes, const Ref<ILayer>& layer, TRecordBuffer record) {
  return record && Urequestloading::FindChangeOfRecordBuffer(changes, layer, record);
}

}  // namespace

Ref<Urequestloading::TFieldChanges> RecordedFieldChangesOf(const Ref<ILayer>& changes) {
  if (!changes)
    throw EBaseException("Urequestrecording", "Слой заявок не может быть nil",
                         "RecordedFieldChangesOf");
  // The request is the header's; changes without one (a book edited outside a request editor)
  // are known by their own rows.
  Ref<ILayer> request = RequestOf(changes);
  TStaticSet& rows = request ? *request->GetData() : *changes->GetData();
  const bool known = rows.Active() && rows.ActiveBuffer();
  return Urequestloading::RecordFieldChanges(
      changes, TNCIRequestID(known ? ValueOf(rows, "FacialAccCls") : Variant::Null(),
                             known ? IntOf(rows, "НомерЗаявки") : 0));
}

void JoinRecordedFieldChanges(const Ref<ILayer>& handbook) {
  Ref<ILayer> changes = HistoryOf(handbook);
  if (!changes) return;
  Ref<ILayer> top = handbook;
  while (top->GetCaptionLayer() && !IsRequestHeader(top->GetCaptionLayer()))
    top = top->GetCaptionLayer();
  // The store of the field changes is no detail of anything: only the join writes it, and a
  // save that wrote its joined layers lets them go.
  MakeRef<TAddLayerToJoinedController>()->Perform(
      TParamValues::Create({{"Слой", Ref<IInterface>(RecordedFieldChangesOf(changes)->Layer())},
                            {"Заголовок", Ref<IInterface>(top)}}));
}

std::shared_ptr<const THandBookLayerCommitProcessor::TSetUp>
THandBookLayerCommitProcessor::SetUpFor(TRun& run) {
  // Every record of a save asked the same of the layer, its header and its request (events
  // fired, names looked up) until it was kept for the save.
  auto* runtime = dynamic_cast<TLayer*>(run.Layer.get());
  const uint64_t save =
      runtime ? Ulayer::RunningSaveNumber(Ulayersavepipeline::WriteQueryManager(*runtime)) : 0;
  if (setUp_ && save != 0 && setUp_->Save == save && setUp_->Query.Lock() == run.Query &&
      setUp_->Changes.Lock() == run.Changes)
    if ((run.FieldChanges = setUp_->FieldChanges.Lock())) return setUp_;
  auto setUp = std::make_shared<TSetUp>();
  setUp->Save = save;
  setUp->Query = run.Query;
  setUp->Changes = run.Changes;
  setUp->Alias = AliasOf(run.Layer);
  setUp->HeaderAlias = HandbookHeaderAlias(run.Layer);
  setUp->ContextFields = Urequestloading::GetNCIContextFields(run.Layer, false);
  Ref<IInterfaceMap> values = run.Query->GetFieldValues();
  for (int i = 0; i < values->Count(); ++i)
    if (Ref<IQueryParam> param = Supports<IQueryParam>(values->Get(values->Get_Key(i))))
      setUp->Params.emplace_back(values->Get_Key(i), param);
  for (const auto& [name, param] : setUp->Params)
    if (!Text::SameText(name, kAuthorNoteField) && !Text::SameText(name, "_ПримечаниеАвтора"))
      setUp->Tracked.emplace_back(name, param);
  run.FieldChanges = RecordedFieldChangesOf(run.Changes);
  setUp->FieldChanges = run.FieldChanges;
  setUp->Request = RequestOf(run.Changes);
  setUp_ = setUp;
  return setUp;
}

bool THandBookLayerCommitProcessor::Execute(const Ref<IUpdateQuery>& query, const Variant& data,
                                            const Variant& oldData) {
  TRun run;
  run.Layer = stub_ ? stub_->GetLayer() : nullptr;
  if (!run.Layer)
    throw EBaseException(ClassName(), "Слой источник не может быть nil", "ProcessQuery");
  run.Query =
      Ref<TNCIRecordFieldsUpdateQuery>(dynamic_cast<TNCIRecordFieldsUpdateQuery*>(query.get()));
  if (!run.Query) throw EInvalidCast();
  run.Changes = HistoryOf(run.Layer);
  if (!run.Changes)
    throw EBaseException(ClassName(), "Слой заявок не может быть nil", "ProcessQuery");
  run.ChangeSet = run.Changes->GetData().get();
  run.New = Uqueryobjects::RecordOf(data);
  run.Old = Uqueryobjects::RecordOf(oldData);
  run.SetUp = SetUpFor(run);
  TStaticSet& changes = *run.ChangeSet;
  const int kind = run.Query->Kind();
  Urequestloading::TFieldChanges& fields = *run.FieldChanges;

  if (kind == 1 || kind == 2) {
    Urequestloading::SetChangesIndex(run.Changes, true);
    const bool discarded = IntOfValue(Value(run.New, state_)) == kDiscardedState;
    const bool insert = !discarded && kind == 2;
    const bool changed = !discarded && (insert || IsRealChange(run));
    if (insert) {
      Store(run.New, captionContext_,
            KeyOf(Urequestloading::BuildNCIContextText(run.SetUp->ContextFields,
                                                       *run.Layer->GetData(), run.New)));
      if (FindChange(changes, run.Layer, run.New))
        throw EBaseException("Нарушена уникальность натурального ключа в слое \"" +
                             run.SetUp->Alias + "\":\r\n" +
                             TextOfValue(Value(run.New, naturalKey_)));
      InsertChangeRecord(run, csInserted, run.New, run.New);
    } else if (!changed) {
      if (IntOfValue(Value(run.New, updateStatus_)) == 0 &&
          FindChange(changes, run.Layer, run.New) && IntOf(changes, "СтатусИД") == csDeleted) {
        fields.DeleteAllOf(changes);
        changes.Delete();
      }
      if (discarded) {
        if (FindChange(changes, run.Layer, run.New)) {
          fields.DeleteAllOf(changes);
          changes.Delete();
        }
        Store(run.New, updateStatus_, Variant(0));
        Store(run.New, state_, Variant::Null());
      }
      return true;
    } else {
      // The old values name the change the new ones name unless a key of the record changed:
      // the changes still stand where IsRealChange looked for it.
      const bool found = run.NewChangeFound && run.Old && SameChangeKeys(run)
                             ? *run.NewChangeFound
                             : FindChange(changes, run.Layer, run.Old);
      if (!found) InsertChangeRecord(run, csModified, run.New, run.Old);
      const int status = IntOf(changes, "СтатусИД");
      const std::string before = fields.KeyOf(changes);
      UpdateChangeRecord(run, status != 0 ? status : csModified);
      fields.Rekey(before, changes);
    }
    WriteFieldChanges(run, insert, fields);
    const size_t kept = fields.Of(changes).size();
    if (kept > 0) {
      Store(run.New, updateStatus_, ValueOf(changes, "СтатусИД"));
    } else if (IntOf(changes, "КоличествоИзмененныхЗаписейДетали") != 0) {
      changes.Edit();
      Put(changes, "СтатусИД", Variant(0));
      changes.Post();
      Store(run.New, updateStatus_, Variant(0));
    } else {
      fields.DeleteAllOf(changes);
      changes.Delete();
      Store(run.New, updateStatus_, Variant(0));
    }
  } else if (kind == 3) {
    Urequestloading::SetChangesIndex(run.Changes, true);
    if (!FindChange(changes, run.Layer, run.Old ? run.Old : run.New))
      InsertChangeRecord(run, csDeleted, run.New, run.Old ? run.Old : run.New);
    const int status = IntOf(changes, "СтатусИД");
    if (status == csInserted) {
      // The request's own insertion is undone: nothing to delete in the handbook.
      fields.DeleteAllOf(changes);
      changes.Delete();
    } else if (status == csModified && IntOfValue(Value(run.New, updateStatus_)) == csNoSource) {
      // A change without its source record: only the change goes.
      fields.DeleteAllOf(changes);
      changes.Delete();
      return true;
    } else {
      const std::string before = fields.KeyOf(changes);
      UpdateChangeRecord(run, csDeleted);
      fields.Rekey(before, changes);
      WriteDeletedFieldChanges(run, fields);
      Store(run.New, updateStatus_, Variant(int(csDeleted)));
    }
  }
  if (!run.SetUp->HeaderAlias.empty())
    EnsureMasterChangeRecords(run.Layer->GetCaptionLayer(), changes, run.SetUp->HeaderAlias,
                              TextOfValue(Value(run.New, captionKey_)));
  return true;
}

bool THandBookLayerCommitProcessor::SameChangeKeys(TRun& run) const {
  for (const Ref<TField>& key : {naturalKey_, captionKey_, captionContext_})
    if (!SameText(Value(run.New, key), Value(run.Old, key))) return false;
  return true;
}

bool THandBookLayerCommitProcessor::IsRealChange(TRun& run) {
  TStaticSet& changes = *run.ChangeSet;
  run.NewChangeFound = FindChange(changes, run.Layer, run.New);
  if (*run.NewChangeFound && IntOfValue(Value(run.New, updateStatus_)) == 0 &&
      IntOf(changes, "СтатусИД") == csDeleted)
    return false;
  if (!SameText(Value(run.New, detailCount_), Value(run.Old, detailCount_))) return true;
  for (const auto& [name, param] : run.SetUp->Params)
    if (!SameText(ParamText(param, run.New), ParamText(param, run.Old))) return true;
  return false;
}

void THandBookLayerCommitProcessor::InsertChangeRecord(TRun& run, int status, TRecordBuffer rec,
                                                       TRecordBuffer keyRec) {
  TStaticSet& changes = *run.ChangeSet;
  changes.Append();
  try {
    Put(changes, "Алиас", Variant(run.SetUp->Alias));
    Put(changes, "НатуральныйКлюч", Value(keyRec, naturalKey_));
    Put(changes, "НатуральныйКлючЗаголовка", Value(rec, captionKey_));
    Put(changes, "СтатусИД", Variant(status));
    Put(changes, "ПримечаниеАвтора", Value(rec, authorNote_));
    Put(changes, "ПримечаниеАдминистратора", Value(rec, adminNote_));
    // A count is never unknown: a record without one has no changed records below.
    const Variant count = Value(rec, detailCount_);
    Put(changes, "КоличествоИзмененныхЗаписейДетали", count.IsClear() ? Variant(0) : count);
    Put(changes, "LayerVersion", Value(rec, layerVersion_));
    if (!run.SetUp->HeaderAlias.empty())
      Put(changes, "АлиасЗаголовка", Variant(run.SetUp->HeaderAlias));
    if (!run.SetUp->ContextFields.empty())
      Put(changes, "КонтекстЗаголовка",
          KeyOf(Urequestloading::BuildNCIContextText(run.SetUp->ContextFields,
                                                     *run.Layer->GetData(), keyRec)));
    // The request is known by its account and number: a change without the account would be
    // another request's when the changes are read back.
    if (Ref<ILayer> request = run.SetUp->Request.Lock()) {
      TStaticSet& header = *request->GetData();
      TField* account = changes.FindField("FacialAccCls");
      if (account && account->IsNull() && header.FindField("FacialAccCls"))
        Put(changes, "FacialAccCls", ValueOf(header, "FacialAccCls"));
    }
    changes.Post();
  } catch (...) {
    if (changes.State() == dsInsert) changes.Cancel();
    throw;
  }
}

void THandBookLayerCommitProcessor::UpdateChangeRecord(TRun& run, int status) {
  TStaticSet& changes = *run.ChangeSet;
  const Variant newKey = Value(run.New, naturalKey_);
  const bool keyChanged = !SameText(ValueOf(changes, "НатуральныйКлюч"), newKey);
  changes.Edit();
  try {
    Put(changes, "СтатусИД", Variant(status));
    Put(changes, "ПримечаниеАвтора", Value(run.New, authorNote_));
    Put(changes, "ПримечаниеАдминистратора", Value(run.New, adminNote_));
    Put(changes, "НатуральныйКлючЗаголовка", Value(run.New, captionKey_));
    if (status == csInserted && !run.SetUp->ContextFields.empty())
      Put(changes, "КонтекстЗаголовка",
          KeyOf(Urequestloading::BuildNCIContextText(run.SetUp->ContextFields,
                                                     *run.Layer->GetData(), run.New)));
    if (keyChanged) Put(changes, "НатуральныйКлюч", newKey);
    changes.Post();
  } catch (...) {
    if (changes.State() == dsEdit) changes.Cancel();
    throw;
  }
  if (keyChanged) {
    // The layer stands on the saved record while its details below take the new key.
    TStaticSet& data = *run.Layer->GetData();
    const TRecordHandle position = data.GetBookmark();
    if (data.GotoRecord(run.New)) {
      PropagateCaptionKey(run.Layer, TextOfValue(newKey),
                          TextOf(changes, "НатуральныйКлючЗаголовка"));
      if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
    }
  }
}

void THandBookLayerCommitProcessor::WriteFieldChanges(TRun& run, bool insert,
                                                      Urequestloading::TFieldChanges& store) {
  TStaticSet& changes = *run.ChangeSet;
  TStaticSet& fields = store.Data();
  for (const auto& [name, param] : run.SetUp->Tracked) {
    const Variant value = ParamText(param, run.New);
    const Variant old = ParamText(param, run.Old);
    if (!insert && SameText(value, old)) continue;
    if (store.Locate(changes, name))
      fields.Edit();
    else
      store.Append(changes, name);
    try {
      const int status = IntOf(fields, "СтатусИД");
      Put(fields, "СтатусИД",
          Variant(insert                 ? int(csInserted)
                  : status == csInserted ? status
                                         : int(csModified)));
      if (!insert && ValueOf(fields, "СтароеЗначение").IsClear() && !old.IsClear())
        Put(fields, "СтароеЗначение", old);
      Put(fields, "Значение", value);
      store.Post();
    } catch (...) {
      if (fields.State() == dsEdit || fields.State() == dsInsert) fields.Cancel();
      throw;
    }
    // Back to the first value, or an empty value of a new record: no trace is left.
    if (SameText(ValueOf(fields, "Значение"), ValueOf(fields, "СтароеЗначение"))) store.Delete();
  }
}

void THandBookLayerCommitProcessor::WriteDeletedFieldChanges(
    TRun& run, Urequestloading::TFieldChanges& store) {
  TStaticSet& changes = *run.ChangeSet;
  TStaticSet& fields = store.Data();
  TRecordBuffer old = run.Old ? run.Old : run.New;
  for (const auto& [name, param] : run.SetUp->Tracked) {
    // A field the request changed before keeps its first old value, the book's (empty too):
    // the record's value now is the request's own, which an undo of the deletion must not take
    // for the book's.
    const bool recorded = store.Locate(changes, name);
    const Variant value = ParamText(param, old);
    if (!recorded && value.IsClear()) continue;
    if (recorded)
      fields.Edit();
    else
      store.Append(changes, name);
    try {
      Put(fields, "СтатусИД", Variant(int(csDeleted)));
      Put(fields, "Значение", Variant::Null());
      if (!recorded) Put(fields, "СтароеЗначение", value);
      store.Post();
    } catch (...) {
      if (fields.State() == dsEdit || fields.State() == dsInsert) fields.Cancel();
      throw;
    }
  }
}

// ---- Caption keys and master changes -------------------------------------------------------

void PropagateCaptionKey(const Ref<ILayer>& layer, const std::string& key,
                         const std::string& captionKey) {
  const std::string path = captionKey.empty() ? key : captionKey + ";" + key;
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  TStaticSet& data = *layer->GetData();
  TField* id = data.FindField("ID");
  if (!runtime || !id || id->IsNull()) return;
  for (const std::string& name : AggregatedDetails(layer)) {
    // Only the loaded details: the stored records below take their keys when they are loaded.
    Ref<ILayer> detail = runtime->FindCachedDetail(id->AsLargeInt(), name);
    if (!detail) continue;
    TStaticSet& rows = *detail->GetData();
    if (!rows.Active() || rows.IsEmpty() || !rows.FindField("CaptionNaturalKey")) continue;
    const TRecordHandle position = rows.GetBookmark();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      rows.Edit();
      Put(rows, "CaptionNaturalKey", Variant(path));
      rows.Post();
      PropagateCaptionKey(detail, TextOf(rows, "NaturalKey"), path);
    }
    if (position && rows.BookmarkValid(position)) rows.GotoBookmark(position);
  }
}

void EnsureMasterChangeRecords(const Ref<ILayer>& master, TStaticSet& changes,
                               const std::string& masterAlias, const std::string& captionKey) {
  if (captionKey.empty()) return;
  const size_t last = captionKey.rfind(';');
  const std::string key = last == std::string::npos ? captionKey : captionKey.substr(last + 1);
  const std::string rest = last == std::string::npos ? std::string() : captionKey.substr(0, last);
  Ref<ILayer> grand = master && !rest.empty() ? master->GetCaptionLayer() : nullptr;
  const std::string grandAlias = grand && !IsRequestHeader(grand) ? AliasOf(grand) : std::string();
  if (!changes.FindKey({Variant(masterAlias), KeyOf(rest), KeyOf(key)})) {
    changes.Append();
    try {
      Put(changes, "Алиас", Variant(masterAlias));
      Put(changes, "НатуральныйКлюч", KeyOf(key));
      Put(changes, "НатуральныйКлючЗаголовка", KeyOf(rest));
      Put(changes, "СтатусИД", Variant(int(csModified)));
      Put(changes, "ПримечаниеАдминистратора", Variant(kGeneratedRecordNote));
      Put(changes, "АлиасЗаголовка", KeyOf(grandAlias));
      if (master) Put(changes, "LayerVersion", ValueOf(*master->GetData(), "LayerVersion"));
      changes.Post();
    } catch (...) {
      if (changes.State() == dsInsert) changes.Cancel();
      throw;
    }
  }
  if (!rest.empty()) EnsureMasterChangeRecords(grand, changes, grandAlias, rest);
}

// ---- TUpdateRecordStatusController ---------------------------------------------------------

void TUpdateRecordStatusController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  TStaticSet& data = *layer->GetData();
  if (!data.Active() || !data.ActiveBuffer()) return;
  const bool inserted = data.UpdateStatus() == usInserted;
  if (data.State() != dsEdit && !inserted) return;
  Ref<ILayer> root = layer;
  for (Ref<ILayer> up = root->GetCaptionLayer(); up; up = up->GetCaptionLayer()) root = up;
  if (root == layer || root->GetData()->UpdateStatus() == usDeleted) return;
  Ref<ILayer> changesLayer = root->GetDetail(kChangesDetail, 0, false);
  TStaticSet& changes = *changesLayer->GetData();
  Ref<ILayer> master = layer->GetCaptionLayer();
  const std::string alias = AliasOf(layer);
  // The values before the edit: the record's old image, else the copy the edit keeps.
  TRecordBuffer before = data.OldBuffer() ? data.OldBuffer() : data.EditBackup();

  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->Hidden() || fields->NaturalKey() != 0) continue;
    TField* field = data.FindField(fields->FieldName());
    if (!field) continue;
    const Variant now = field->IsNull() ? Variant::Null() : Variant(field->AsString());
    const Variant old = inserted || !before || field->Sector()->BufIsNull(before)
                            ? Variant::Null()
                            : Variant(VarToStr(field->Sector()->GetBufVariant(before)));
    if (SameText(now, old)) continue;
    const Variant key = ValueOf(data, "NaturalKey");
    if (!changes.Locate("Алиас;НатуральныйКлюч", Variant::ArrayOf({Variant(alias), key}))) {
      changes.Append();
      if (master && !IsRequestHeader(master))
        Put(changes, "НатуральныйКлючЗаголовка", ValueOf(*master->GetData(), "NaturalKey"));
      Put(changes, "НатуральныйКлюч", key);
      Put(changes, "Алиас", Variant(alias));
      // The change is its request's: the account of the request, as the save writes it.
      if (Ref<ILayer> request = RequestOf(changesLayer)) {
        TField* account = changes.FindField("FacialAccCls");
        if (account && account->IsNull() && request->GetData()->FindField("FacialAccCls"))
          Put(changes, "FacialAccCls", ValueOf(*request->GetData(), "FacialAccCls"));
      }
      int status = IntOf(changes, "СтатусИД");
      if (status == 0) status = csModified;
      if (inserted) status = csInserted;
      if (data.UpdateStatus() == usDeleted) status = csDeleted;
      Put(changes, "СтатусИД", Variant(status));
      changes.Post();
      if (TField* own = data.FindField("UpdateStatus")) own->SetAsInteger(status);
    }
    Urequestloading::TFieldChanges& store = *RecordedFieldChangesOf(changesLayer);
    TStaticSet& fieldSet = store.Data();
    if (store.Locate(changes, fields->FieldName()))
      fieldSet.Edit();
    else
      store.Append(changes, fields->FieldName());
    Put(fieldSet, "Значение", now);
    if (ValueOf(fieldSet, "СтароеЗначение").IsClear()) Put(fieldSet, "СтароеЗначение", old);
    if (!SameText(ValueOf(fieldSet, "СтароеЗначение"), ValueOf(fieldSet, "Значение")) &&
        IntOf(fieldSet, "СтатусИД") == 0)
      Put(fieldSet, "СтатусИД", Variant(int(csModified)));
    store.Post();
  }
  PropagateDetailStatus(layer);
}

void PropagateDetailStatus(const Ref<ILayer>& layer) {
  TStaticSet& data = *layer->GetData();
  TField* status = data.FindField("UpdateStatus");
  if (!status) return;
  // The records are read in their buffers: moving the cursor would post the record being
  // edited.
  const TSector* sector = status->Sector();
  int q = data.ActiveBuffer() && !status->IsNull() ? status->AsInteger() : 0;
  if (q == 0)
    for (TRecordBuffer record : data.RecordsInRange()) {
      q = sector->BufIsNull(record) ? 0 : sector->GetBufVariant(record).AsInteger();
      if (q != 0) break;
    }
  Ref<ILayer> master = layer->GetCaptionLayer();
  if (!master || IsRequestHeader(master)) return;
  TStaticSet& masterData = *master->GetData();
  TField* masterStatus = masterData.FindField("UpdateStatus");
  if (!masterStatus || !masterData.ActiveBuffer()) return;
  const int m = masterStatus->IsNull() ? 0 : masterStatus->AsInteger();
  if ((m == 0 && q != 0) || (m == csDetailsChanged && q == 0)) {
    const bool editing = masterData.State() == dsEdit || masterData.State() == dsInsert;
    if (!editing) masterData.Edit();
    masterStatus->SetAsInteger(m == 0 ? int(csDetailsChanged) : 0);
    if (!editing) masterData.Post();
    PropagateDetailStatus(master);
  }
}

// ---- Setting a handbook up for recording ---------------------------------------------------

namespace {

//! On "ОткрытиеДанныхДетализации" of a recording handbook: an aggregated detail that opens below
//! it gets the request's changes merged in and records its edits as well.
class TRecordOpenedDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecordOpenedDetail, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override {
    Ref<ILayer> header = params->Get_AsItf<ILayer>("Заголовок");
    Ref<ILayer> detail = params->Get_AsItf<ILayer>("Детализация");
    if (!header || !detail || HistoryOf(detail)) return;
    const std::string name = params->Get_AsString("ИмяДетализации");
    const std::vector<std::string> aggregated = AggregatedDetails(header);
    if (std::none_of(aggregated.begin(), aggregated.end(),
                     [&](const std::string& n) { return Text::SameText(n, name); }))
      return;
    MakeRef<Urequestloading::TLoadModifedHandBook>()->Perform(
        TParamValues::Create({{"Слой", Ref<IInterface>(detail)}}));
    if (HistoryOf(detail)) ConnectRequestRecording(detail);
  }
};

//! On "ДоСохраненияИзменений" of a recording handbook: the IDs of the change records and
//! field-change rows its save will make (about one of each a saved record) are taken from the
//! generator in one call for each of the two layers, instead of one call a new record.
class TReserveChangeIDs : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TReserveChangeIDs, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override {
    Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
    Ref<ILayer> changes = layer ? HistoryOf(layer) : nullptr;
    if (!changes) return;
    const int records = layer->GetData()->ChangeCount();
    for (const Ref<ILayer>& target : {changes, RecordedFieldChangesOf(changes)->Layer()})
      if (auto* customizer = dynamic_cast<TLayerCustomizer*>(target->GetCustomizer().get()))
        customizer->ReserveIDs(records);
  }
};

}  // namespace

void ConnectRequestRecording(const Ref<ILayer>& handbook) {
  if (!handbook) throw EInvalidCast();
  Ref<ILayer> changes = HistoryOf(handbook);
  if (!changes)
    throw EBaseException("Urequestrecording", "Слой заявок не может быть nil",
                         "ConnectRequestRecording");
  // Once per layer: a second set of record controllers would count every change twice.
  Ref<IVariables> context = handbook->GetContextParams();
  if (context->Exists(kRecordingParam)) return;
  context->SetValue(kRecordingParam, Variant(true));
  handbook->ConnectController("ФормированиеЗапросовНаВставку",
                              MakeRef<TCreateCommitQueryForLayer>(2));
  handbook->ConnectController("ФормированиеЗапросовНаИзменение",
                              MakeRef<TCreateCommitQueryForLayer>(1));
  handbook->ConnectController("ФормированиеЗапросовНаУдаление",
                              MakeRef<TCreateCommitQueryForLayer>(3));
  Urequestrecordcontrollers::ConnectRecordControllers(handbook);
  // After the record controllers: the editor's save first takes back its edit-time records.
  handbook->ConnectController("ДоСохраненияИзменений", MakeRef<TReserveChangeIDs>());
  handbook->ConnectController("ОткрытиеДанныхДетализации", MakeRef<TRecordOpenedDetail>());
  // Queries formed before the connection would write the handbook's table.
  if (auto* runtime = dynamic_cast<TLayer*>(handbook.get())) runtime->DropSaveQueries();
  // The request's changes are written by the handbook's save, in its transaction.
  Ref<ILayer> top = handbook;
  while (top->GetCaptionLayer() && !IsRequestHeader(top->GetCaptionLayer()))
    top = top->GetCaptionLayer();
  MakeRef<TAddLayerToJoinedController>()->Perform(TParamValues::Create(
      {{"Слой", Ref<IInterface>(changes)}, {"Заголовок", Ref<IInterface>(top)}}));
  JoinRecordedFieldChanges(handbook);
}

}  // namespace Urequestrecording
