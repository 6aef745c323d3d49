#include "handbooks/requests/RequestAdministration.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "handbooks/requests/RequestAcceptance.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/CoolTree.h"
#include "platform/host/Variables.h"

namespace Urequestadministration {

using namespace Urequestmodel;
using Urequestloading::FieldChangesOf;

namespace {

constexpr const char* kBuilderName = "TRequestBuilder";

void Put(TStaticSet& data, const char* name, const Variant& value) {
  TField* field = data.FindField(name);
  if (!field) return;
  if (value.IsClear())
    field->Clear();
  else
    field->SetValue(value);
}

//! Sets the order of `data` unless it has it already (setting it sorts the records again).
void UseIndex(TStaticSet& data, const std::string& names) {
  if (!Text::SameText(data.IndexFieldNames(), names)) data.SetIndexFieldNames(names);
}

//! Index, filter, scope and position of the changes, given back however the recompute ends.
class TChangesState {
 public:
  explicit TChangesState(TStaticSet& changes)
      : changes_(changes),
        index_(changes.IndexFieldNames()),
        filtered_(changes.Filtered()),
        position_(changes.GetBookmark()) {
    changes_.SetFiltered(false);
    UseIndex(changes_, kAdministratorChangesIndex);
  }
  ~TChangesState() {
    try {
      if (changes_.HasRange()) changes_.CancelRange();
      UseIndex(changes_, index_);
      changes_.SetFiltered(filtered_);
      if (changes_.BookmarkValid(position_)) changes_.GotoBookmark(position_);
    } catch (const std::exception&) {
      // A closed set keeps nothing to give back.
    }
  }
  TChangesState(const TChangesState&) = delete;
  TChangesState& operator=(const TChangesState&) = delete;

 private:
  TStaticSet& changes_;
  std::string index_;
  bool filtered_;
  TRecordHandle position_;
};

}  // namespace

TRequestsAgreement CheckRequestsAgree(TStaticSet& headers, const std::string& sender) {
  TRequestsAgreement agreement;
  bool first = true;
  for (headers.First(); !headers.Eof(); headers.Next()) {
    const std::string alias = TextOf(headers, "АлиасСлоя");
    if (first)
      agreement.Alias = alias;
    else if (!Text::SameText(alias, agreement.Alias))
      throw EBaseException(sender, kOneLayerMessage, kCompareMethod);
    first = false;
    const Variant version = ValueOf(headers, "НомерВерсии");
    if (version.IsClear()) continue;
    if (!agreement.Version)
      agreement.Version = version.AsInteger();
    else if (*agreement.Version != version.AsInteger())
      throw EBaseException(sender, kOneVersionMessage, kCompareMethod);
  }
  return agreement;
}

namespace {

//! RecomputeResultingChange with the changes already unfiltered and in the administrator's order
//! (a TChangesState of the caller's): leaves them scoped to the record.
TResultingChange RecomputeInScope(const Ref<ILayer>& changesLayer, const std::string& alias,
                                  const std::string& captionKey, const Variant& naturalKey) {
  TStaticSet& changes = *changesLayer->GetData();
  changes.SetScope({Variant(alias), KeyOf(captionKey), naturalKey});

  std::optional<TRecordHandle> resulting;
  std::vector<TRecordHandle> chosen;
  for (changes.First(); !changes.Eof(); changes.Next()) {
    const bool ofRequest =
        !ValueOf(changes, "НомерЗаявки").IsClear() || !ValueOf(changes, "FacialAccCls").IsClear();
    if (!ofRequest && IntOf(changes, "ТипИзменений") == 1)
      resulting = changes.GetBookmark();
    else if (ofRequest && IntOf(changes, "Состояние") != 0)
      chosen.push_back(changes.GetBookmark());
  }
  TResultingChange result;
  if (!resulting) return result;
  result.Exists = true;

  // What each chosen change brings, read before the resulting change's own rows are rewritten.
  struct TChosen {
    int Status;
    int Count;
    std::vector<TFieldChange> Fields;
  };
  std::vector<TChosen> taken;
  for (TRecordHandle record : chosen) {
    changes.GotoBookmark(record);
    taken.push_back({IntOf(changes, "СтатусИД"),
                     IntOf(changes, "КоличествоИзмененныхЗаписейДетали"),
                     FieldChangesOf(changesLayer)});
  }

  changes.GotoBookmark(*resulting);
  result.Previous = FieldChangesOf(changesLayer);
  const bool takeAny = IntOf(changes, "Состояние") != 0;
  std::vector<TFieldChange> fields;
  if (takeAny) {
    const TChosen* deletion = nullptr;
    for (const TChosen& change : taken)
      if (change.Status == csDeleted) {
        deletion = &change;
        break;
      }
    if (deletion) {
      result.Status = csDeleted;
      fields = deletion->Fields;
    } else {
      // Chosen insertions of the record make it an insertion (the record is new to the book);
      // otherwise the modifications and the changes of details only add up.
      const bool inserted = std::any_of(taken.begin(), taken.end(), [](const TChosen& change) {
        return change.Status == csInserted;
      });
      for (const TChosen& change : taken) {
        if (inserted
                ? change.Status != csInserted
                : change.Status != csModified && !(change.Status == csNone && change.Count > 0))
          continue;
        result.Status = inserted ? csInserted : csModified;
        result.Count += change.Count;
        for (const TFieldChange& field : change.Fields) {
          auto same = std::find_if(fields.begin(), fields.end(), [&](const TFieldChange& f) {
            return Text::SameText(f.Name, field.Name);
          });
          if (same == fields.end())
            fields.push_back(field);
          else
            same->Value = field.Value;  // the earlier change's old value stays
        }
      }
    }
  }

  Urequestloading::SetResultingFieldChanges(changesLayer, fields);
  changes.Edit();
  Put(changes, "СтатусИД", result.Status);
  Put(changes, "КоличествоИзмененныхЗаписейДетали", result.Count);
  changes.Post();
  result.Fields = std::move(fields);
  return result;
}

}  // namespace

TResultingChange RecomputeResultingChange(const Ref<ILayer>& changesLayer, const std::string& alias,
                                          const std::string& captionKey,
                                          const Variant& naturalKey) {
  TChangesState state(*changesLayer->GetData());
  return RecomputeInScope(changesLayer, alias, captionKey, naturalKey);
}

// ---- The selected requests
// ----------------------------------------------------------------------

namespace {

TLayersManager* Manager(const Ref<ILayer>& layer, const char* method) {
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  if (!manager) manager = GetLayersManager();
  if (!manager) throw EBaseException(kBuilderName, "менеджер слоёв не запущен", method);
  return manager;
}

TLayer& Runtime(const Ref<ILayer>& layer) {
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EInvalidCast();
  return *runtime;
}

//! The identifier of one selected record: a record readable by field name, or a layer (its
//! current record).
Variant IDOfSelected(const Ref<IInterface>& item) {
  if (Ref<IVariables> record = Supports<IVariables>(item))
    return record->Exists("ID") ? record->GetValue("ID") : Variant::Null();
  if (Ref<ILayer> layer = Supports<ILayer>(item)) return ValueOf(*layer->GetData(), "ID");
  throw EInvalidCast();
}

}  // namespace

Ref<ILayer> OpenRequestHeaders(const std::vector<Variant>& ids) {
  if (ids.empty()) throw EBaseException(kBuilderName, "Не выбрано ни одной заявки", kCompareMethod);
  Ref<ILayer> headers =
      Manager(nullptr, "OpenRequestHeaders")->CreateLayer(Variant(std::string(kHeaderAlias)));
  Ref<IVariables> context = CoVariables::Create();
  // The identifiers travel as one list value: each is a bound item of "in", whatever it holds.
  context->SetValue("$Layer.ID", Variant::ArrayOf(ids));
  context->SetValue("$Layer.ID.Ограничение", Variant("in"));
  Runtime(headers).Open(Ref<IInterface>(context), false);
  return headers;
}

void TRequestBuilder::Perform(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("СписокДокументов")) return;
  Ref<IList> selected = params->Get_AsItf<IList>("СписокДокументов");
  if (!selected) throw EInvalidCast();
  std::vector<Variant> ids;
  for (int i = 0; i < selected->Size(); ++i) {
    const Variant id = IDOfSelected(selected->Get(i));
    if (id.IsClear())
      throw EBaseException(kBuilderName, "У выбранной заявки нет ID", kCompareMethod);
    ids.push_back(id);
  }
  Ref<ILayer> headers = OpenRequestHeaders(ids);
  const TRequestsAgreement agreement = CheckRequestsAgree(*headers->GetData(), kBuilderName);
  headers->GetData()->First();
  params->Set_Value("СписокЗаявок", Variant(Ref<IInterface>(headers)));
  params->Set_Value("АлиасСлоя", Variant(agreement.Alias));
  if (agreement.Version) params->Set_Value("ВерсияСлоя", Variant(*agreement.Version));
}

Ref<ILayer> AdministratorChanges(const Ref<ILayer>& headers) {
  TStaticSet& rows = *headers->GetData();
  std::vector<TNCIRequestID> requests;
  for (rows.First(); !rows.Eof(); rows.Next())
    requests.emplace_back(ValueOf(rows, "FacialAccCls"), IntOf(rows, "НомерЗаявки"));
  rows.First();
  Ref<ILayer> changes, fields;
  Urequestloading::LoadRequestsChanges(requests, Urequestloading::ltChanges, nullptr, fields,
                                       changes);
  // The field changes of all of them in one load: a new record's head takes its first request's.
  Urequestloading::KeepRequestsFieldChanges(changes, requests);
  EnsureDataFields(changes, {{"ТипИзменений", 1, 0}});
  TStaticSet& data = *changes->GetData();
  // The record of a change: its book, its master's key, its own key and its master's context.
  const std::vector<const char*> keys = {"Алиас", "НатуральныйКлючЗаголовка", "НатуральныйКлюч",
                                         "АлиасЗаголовка", "КонтекстЗаголовка"};
  const std::vector<const char*> copied = {"СтатусИД", "КоличествоИзмененныхЗаписейДетали"};
  std::vector<std::vector<Variant>> records;
  std::vector<std::vector<TFieldChange>> insertedFields;
  // The records met so far, by their key's texts (a null apart from any text).
  std::unordered_set<std::string> known;
  for (data.First(); !data.Eof(); data.Next()) {
    data.Edit();
    data.FieldByName("ТипИзменений")->SetAsInteger(2);
    data.Post();
    std::vector<Variant> record;
    std::string recordKey;
    for (const char* name : keys) {
      record.push_back(ValueOf(data, name));
      recordKey += record.back().IsClear() ? std::string("N") : "V" + VarToStr(record.back());
      recordKey += '\x1f';
    }
    for (const char* name : copied) record.push_back(ValueOf(data, name));
    if (!known.insert(std::move(recordKey)).second) continue;
    records.push_back(std::move(record));
    // A new record shows its first request's values until the choice says otherwise: it has no
    // stored values to show.
    insertedFields.push_back(IntOf(data, "СтатусИД") == csInserted ? FieldChangesOf(changes)
                                                                   : std::vector<TFieldChange>());
  }
  for (size_t n = 0; n < records.size(); ++n) {
    const std::vector<Variant>& record = records[n];
    data.Append();
    Put(data, "ID", Variant(TakeNCITempRecordID()));
    for (size_t i = 0; i < keys.size(); ++i) Put(data, keys[i], record[i]);
    for (size_t i = 0; i < copied.size(); ++i) Put(data, copied[i], record[keys.size() + i]);
    Put(data, "ТипИзменений", Variant(1));
    Put(data, "Состояние", Variant(0));
    data.Post();
    Urequestloading::SetResultingFieldChanges(changes, std::move(insertedFields[n]));
  }
  data.First();
  return changes;
}

// ---- TBuidLayerWithModifedLayers
// -----------------------------------------------------------------

namespace {

//! One field description the administrator's interface adds.
struct TAddedField {
  const char* Name;
  const char* Label;
  const char* DBName;
  int Type;
  int Role;
  bool Hidden;
  bool Editable;
  int Width;
  int Size;
  const char* Mask;
  const char* Default;
};

const std::vector<TAddedField>& AddedFields() {
  static const std::vector<TAddedField> fields = {
      {"Выбор", "", "-", 7, 1, false, true, 20, 0, "", "0"},
      // An integer as the merge makes the field: the requests' accounts are stored as numbers.
      {"FacialAccClsAdm", "Лицевой счет заявки", "-", 1, 2, false, false, 80, 0, "", ""},
      {"ТипИзменений", "Вид конкурирующих изменений", "-", 1, 1, true, false, 0, 0, "", ""},
      {"НомерЗаявки", "Номер заявки", "-", 1, 1, false, false, 60, 0, "", ""},
      {Ucooltree::kGroupDataField, "Уровень", Ucooltree::kGroupDataField, 1, 1, true, false, 0, 0,
       "", ""},
      {Ucooltree::kGroupNoteField, "Уровень", Ucooltree::kGroupNoteField, 7, 1, true, false, 0, 0,
       "", ""},
      {Ucooltree::kGroupCounterField, "Уровень", Ucooltree::kGroupCounterField, 1, 1, true, true, 0,
       0, "", ""},
      {"_ПримечаниеКЗаявке", "Примечание автора заявки", "-", 3, 1, false, true, 150, 1024, "", ""},
      {"_ПримечаниеАдминистратораКЗаявке", "Резолюция", "-", 3, 1, false, true, 150, 1024, "", ""},
  };
  return fields;
}

}  // namespace

void AddAdministratorFields(const Ref<ILayer>& layer) {
  Runtime(layer).OwnDescription();
  Ref<ILayerFieldsDescription> described = layer->GetDescription()->GetFieldsDescription();
  if (!described->Find(AddedFields().front().Name)) {
    // Nothing of the book itself is edited here: only the choice and the notes are.
    for (described->First(); !described->Eof(); described->Next()) {
      described->Edit();
      described->SetReadOnly(true);
      described->SetRequired(false);
      described->Post();
    }
    for (const TAddedField& field : AddedFields()) {
      described->Append();
      described->SetFieldName(field.Name);
      described->SetDisplayLabel(field.Label);
      described->SetDBName(field.DBName);
      described->SetFieldType(field.Type);
      described->SetFieldRole(field.Role);
      described->SetHidden(field.Hidden);
      described->SetReadOnly(!field.Editable);
      if (field.Width) described->SetWidth(field.Width);
      if (field.Size) described->SetFieldSize(field.Size);
      if (*field.Mask) described->SetMask(field.Mask);
      if (*field.Default) described->SetDefaultValue(field.Default);
      described->SetSaveIntoDB(false);
      described->Post();
    }
  }
  std::vector<TWorkingField> working = WorkingFields();
  working.insert(working.end(), AdministratorFields().begin(), AdministratorFields().end());
  EnsureDataFields(layer, working);
  TStaticSet& data = *layer->GetData();
  for (const TAddedField& field : AddedFields())
    if (TField* made = data.FindField(field.Name)) {
      made->SetDisplayLabel(field.Label);
      made->SetVisible(!field.Hidden);
    }
}

std::string CaptionKeyOf(const Ref<ILayer>& layer) {
  Ref<ILayer> master = layer ? layer->GetCaptionLayer() : nullptr;
  if (!master) return {};
  TStaticSet& data = *master->GetData();
  const std::string key = TextOf(data, "NaturalKey");
  const std::string outer = TextOf(data, "CaptionNaturalKey");
  return outer.empty() ? key : outer + ";" + key;
}

void TBuidLayerWithModifedLayers::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Exists("Модель") ? params->Get_AsItf<ILayer>("Модель") : nullptr;
  Ref<ILayer> master;
  if (!layer) {
    layer = params->Exists("Детализация") ? params->Get_AsItf<ILayer>("Детализация") : nullptr;
    master = params->Exists("Заголовок") ? params->Get_AsItf<ILayer>("Заголовок") : nullptr;
    // Only the details of a book built with changes are built in turn.
    if (!layer || !master) return;
    if (!master->GetContextParams()->Exists(kHistoryParam)) return;
  }
  if (!layer) throw EBaseException(kBuilderName, "Не задан слой", "СформироватьДеревоИзменений");
  Ref<ILayer> holder = master ? master : layer;
  const Variant history = holder->GetContextParams()->GetValue(kHistoryParam);
  Ref<ILayer> changes = Urequestacceptance::ChangesOfHandbook(holder);

  AddAdministratorFields(layer);
  TStaticSet& data = *layer->GetData();
  if (master) {
    const std::string captionKey = CaptionKeyOf(layer);
    for (TRecordBuffer record : data.AllRecords())
      if (TField* field = data.FindField("CaptionNaturalKey"))
        field->Sector()->SetBufVariant(record, KeyOf(captionKey));
  }
  Urequestloading::MergePendingChanges(layer, changes, master ? CaptionKeyOf(layer) : "");
  layer->GetContextParams()->SetValue(kHistoryParam, history);
  // The merge ticks every row: the rows take the choice the changes hold (a detail too, so that
  // a choice above finds which of its heads to change).
  ApplyInitialChoice(layer, changes);
  layer->ConnectController("ОткрытиеДанныхДетализации", MakeRef<TBuidLayerWithModifedLayers>());
  data.SetFilter(kVisibleRowsFilter);
  data.SetFiltered(true);
  data.First();
}

Ref<ILayer> OpenAdministratorBook(const std::string& alias, const Ref<ILayer>& changes) {
  Ref<ILayer> book = Manager(changes, "OpenAdministratorBook")->CreateLayer(Variant(alias));
  if (!book) throw EBaseException(kBuilderName, "Нет слоя " + alias, "OpenAdministratorBook");
  Runtime(book).Open();
  book->GetContextParams()->SetValue(kHistoryParam, Variant(Ref<IInterface>(changes)));
  MakeRef<TBuidLayerWithModifedLayers>()->Perform(
      TParamValues::Create({{"Модель", Ref<IInterface>(book)}}));
  return book;
}

// ---- The choice
// ------------------------------------------------------------------------------------

namespace {

//! The rows' filter, order, scope, position and the choice's change handler, given back however
//! the work ends. The rows are ordered by natural key first, so that one record's rows are a
//! scope.
class TRowsState {
 public:
  explicit TRowsState(TStaticSet& rows)
      : rows_(rows),
        filtered_(rows.Filtered()),
        index_(rows.IndexFieldNames()),
        position_(rows.ActiveBuffer() ? rows.GetBookmark() : TRecordHandle()) {
    if (TField* choice = rows.FindField("Выбор"))
      silentChoice_ = Udatasethooks::ConnectOnChange(*choice, {},
                                                     Udatasethooks::TOnRemove::RestorePrevious);
    rows_.SetFiltered(false);
    if (!Text::StartsText("NaturalKey", index_)) rows_.SetIndexFieldNames("NaturalKey");
    Back();
  }
  ~TRowsState() {
    try {
      if (rows_.State() != dsBrowse) rows_.Post();
      if (rows_.HasRange()) rows_.CancelRange();
      UseIndex(rows_, index_);
      rows_.SetFiltered(filtered_);
      Back();
    } catch (const std::exception&) {
      // A closed set keeps nothing to give back.
    }
  }
  TRowsState(const TRowsState&) = delete;
  TRowsState& operator=(const TRowsState&) = delete;

  //! Back on the row that was current.
  void Back() {
    if (position_ && rows_.BookmarkValid(position_)) rows_.GotoBookmark(position_);
  }
  //! Only the rows of one record.
  void Scope(const Variant& naturalKey) { rows_.SetScope({naturalKey}); }

 private:
  TStaticSet& rows_;
  bool filtered_;
  std::string index_;
  TRecordHandle position_;
  THookHandle silentChoice_;  //!< the choice's change handler off while the state lasts
};

//! The key of a row's change: (alias, caption key, natural key, account, request).
std::vector<Variant> ChangeKey(const std::string& alias, TStaticSet& row) {
  return {Variant(alias), KeyOf(TextOf(row, "CaptionNaturalKey")), ValueOf(row, "NaturalKey"),
          ValueOf(row, "FacialAccClsAdm"), ValueOf(row, "НомерЗаявки")};
}

bool LocateChange(TStaticSet& changes, const std::vector<Variant>& key) {
  changes.SetFiltered(false);
  UseIndex(changes, kAdministratorChangesIndex);
  changes.SetScope(key);
  const bool found = !changes.IsEmpty();
  if (found) changes.First();
  return found;
}

void SetChangeState(TStaticSet& changes, int value) {
  if (IntOf(changes, "Состояние", -1) == value) return;
  changes.Edit();
  Put(changes, "Состояние", Variant(value));
  changes.Post();
}

void WriteRow(TStaticSet& rows, const char* name, const Variant& value) {
  if (rows.State() == dsBrowse) rows.Edit();
  Put(rows, name, value);
}

void WriteFieldText(TStaticSet& rows, const std::string& name, const Variant& value) {
  TField* field = rows.FindField(name);
  if (!field) return;
  if (rows.State() == dsBrowse) rows.Edit();
  if (value.IsClear())
    field->Clear();
  else
    field->SetAsString(value.AsString());
}

//! The book's rows as loaded, kept by the merge (nil when it kept none).
Ref<ILayer> StoredCopyOf(const Ref<ILayer>& rows) {
  Ref<IVariables> context = rows->GetContextParams();
  if (!context->Exists(kSourceCopyParam)) return nullptr;
  const Variant value = context->GetValue(kSourceCopyParam);
  return value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
}

//! The stored records of the stored copy by natural key, and by natural key and caption context:
//! the first of each in the copy's order, as a search from its top finds it. Made once per copy
//! (kept in its context): a choice looks its record up there, and a search over the copy's rows
//! for each of thousands of choices was most of their time.
class TStoredRecords : public TBaseObject {
 public:
  QUILLON_CLASS(TStoredRecords, TBaseObject)
  explicit TStoredRecords(TStaticSet& copy) : count_(copy.RecordCount()) {
    TField* key = copy.FindField("NaturalKey");
    TField* context = copy.FindField("$NSI_CaptionContext");
    if (!key) return;
    for (copy.First(); !copy.Eof(); copy.Next()) {
      if (key->IsNull()) continue;
      byKey_.emplace(key->AsString(), copy.ActiveBuffer());
      if (context && !context->IsNull())
        byKeyAndContext_.emplace(Joined(key->AsString(), context->AsString()), copy.ActiveBuffer());
    }
  }
  int Count() const { return count_; }
  TRecordBuffer Find(const std::string& key) const { return Found(byKey_, key); }
  TRecordBuffer Find(const std::string& key, const std::string& context) const {
    return Found(byKeyAndContext_, Joined(key, context));
  }

 private:
  using TMap = std::unordered_map<std::string, TRecordBuffer>;
  static std::string Joined(const std::string& key, const std::string& context) {
    return key + '\x1f' + context;
  }
  static TRecordBuffer Found(const TMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }
  int count_;
  TMap byKey_, byKeyAndContext_;
};

constexpr const char* kStoredRecordsParam = "$NSIParam.StoredRecords";

//! The stored record of a row in the stored copy (nullptr when the copy holds none): by natural
//! key (and the caption context when the row has one), since the merge gives each of its rows an
//! identifier of its own. Read it with a TRecordReadScope over the copy's data.
TRecordBuffer StoredRecordOf(const Ref<ILayer>& copy, TStaticSet& rows) {
  const Variant key = ValueOf(rows, "NaturalKey");
  if (key.IsClear()) return nullptr;
  TStaticSet& data = *copy->GetData();
  Ref<IVariables> kept = copy->GetContextParams();
  const Variant value =
      kept->Exists(kStoredRecordsParam) ? kept->GetValue(kStoredRecordsParam) : Variant::Null();
  Ref<TStoredRecords> records(
      value.IsInterface() ? dynamic_cast<TStoredRecords*>(value.AsInterface().get()) : nullptr);
  if (!records || records->Count() != data.RecordCount()) {
    records = MakeRef<TStoredRecords>(data);
    kept->SetValue(kStoredRecordsParam, Variant(Ref<IInterface>(records.get())));
  }
  const Variant context = ValueOf(rows, "$NSI_CaptionContext");
  if (!context.IsClear() && data.FindField("$NSI_CaptionContext"))
    return records->Find(VarToStr(key), VarToStr(context));
  return records->Find(VarToStr(key));
}

//! The old values the requests' changes of the row's record found, by field, the first change's
//! first; leaves the changes scoped to the record.
std::vector<TFieldChange> RecordedOldValues(const Ref<ILayer>& changesLayer,
                                            const std::string& alias, TStaticSet& rows) {
  TStaticSet& changes = *changesLayer->GetData();
  std::vector<TFieldChange> found;
  std::vector<Variant> key = ChangeKey(alias, rows);
  key.resize(3);  // the record's changes, of every request
  if (!LocateChange(changes, key)) return found;
  for (; !changes.Eof(); changes.Next()) {
    if (ValueOf(changes, "НомерЗаявки").IsClear() && ValueOf(changes, "FacialAccCls").IsClear())
      continue;  // the resulting change: nothing found in the book
    for (const TFieldChange& field : FieldChangesOf(changesLayer))
      if (!field.OldValue.IsClear() &&
          std::none_of(found.begin(), found.end(),
                       [&](const TFieldChange& f) { return Text::SameText(f.Name, field.Name); }))
        found.push_back(field);
  }
  return found;
}

bool IsResultingRow(TStaticSet& rows) {
  return ValueOf(rows, "FacialAccClsAdm").IsClear() && ValueOf(rows, "НомерЗаявки").IsClear();
}

//! The resulting row of the record in scope: the head of its group (no request).
bool LocateResultingRow(TStaticSet& rows) {
  for (rows.First(); !rows.Eof(); rows.Next())
    if (IsResultingRow(rows)) return true;
  return false;
}

//! Recomputes the resulting change of the record in scope and shows it in its resulting row (the
//! changes as RecomputeInScope takes them).
void Recompute(const Ref<ILayer>& rowsLayer, const Ref<ILayer>& changes, const std::string& alias,
               const std::string& captionKey, const Variant& naturalKey) {
  TStaticSet& rows = *rowsLayer->GetData();
  const TResultingChange result = RecomputeInScope(changes, alias, captionKey, naturalKey);
  if (!result.Exists || !LocateResultingRow(rows)) return;
  // What the earlier result changed goes back to what the book holds: the stored copy's value
  // (the old value of the earlier result may be a request's, not the book's).
  Ref<ILayer> copy = StoredCopyOf(rowsLayer);
  TStaticSet* stored = copy ? copy->GetData().get() : nullptr;
  const TRecordBuffer held = stored ? StoredRecordOf(copy, rows) : nullptr;
  for (const TFieldChange& field : result.Previous) {
    Variant value = field.OldValue;
    if (held && stored->FindField(field.Name)) {
      TRecordReadScope read(*stored, held);
      value = ValueOf(*stored, field.Name.c_str());
    }
    WriteFieldText(rows, field.Name, value);
  }
  for (const TFieldChange& field : result.Fields)
    WriteFieldText(rows, field.Name, result.Status == csDeleted ? field.OldValue : field.Value);
  WriteRow(rows, "UpdateStatus", Variant(result.Status));
  WriteRow(rows, "КоличествоИзмененныхЗаписейДетали", Variant(result.Count));
  if (rows.State() != dsBrowse) rows.Post();
}

}  // namespace

void ApplyInitialChoice(const Ref<ILayer>& rowsLayer, const Ref<ILayer>& changesLayer) {
  TStaticSet& rows = *rowsLayer->GetData();
  TStaticSet& changes = *changesLayer->GetData();
  const std::string alias = AliasOf(rowsLayer);
  TRowsState state(rows);
  TChangesState changesState(changes);
  Ref<ILayer> stored = StoredCopyOf(rowsLayer);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    if (!LocateChange(changes, ChangeKey(alias, rows))) continue;
    WriteRow(rows, "Выбор", Variant(IntOf(changes, "Состояние") != 0));
    WriteRow(rows, "UpdateStatus", ValueOf(changes, "СтатусИД"));
    WriteRow(rows, "КоличествоИзмененныхЗаписейДетали",
             ValueOf(changes, "КоличествоИзмененныхЗаписейДетали"));
    const bool resulting =
        ValueOf(rows, "FacialAccClsAdm").IsClear() && ValueOf(rows, "НомерЗаявки").IsClear();
    TStaticSet* copy = stored ? stored->GetData().get() : nullptr;
    const TRecordBuffer storedRecord = resulting && copy ? StoredRecordOf(stored, rows) : nullptr;
    const bool held = storedRecord != nullptr;
    if (held) {
      // The resulting row shows what the book holds, and what the resulting change makes of it.
      Ref<ILayerFieldsDescription> described = rowsLayer->GetDescription()->GetFieldsDescription();
      for (described->First(); !described->Eof(); described->Next()) {
        const int role = described->FieldRole();
        if (role != 1 && role != 2 && role != 4) continue;
        if (!copy->FindField(described->FieldName())) continue;
        Variant value;
        {
          TRecordReadScope read(*copy, storedRecord);
          value = ValueOf(*copy, described->FieldName().c_str());
        }
        WriteRow(rows, described->FieldName().c_str(), value);
      }
    }
    const int status = IntOf(changes, "СтатусИД");
    if (resulting && (status == csModified || status == csInserted))
      for (const TFieldChange& field : FieldChangesOf(changesLayer))
        WriteFieldText(rows, field.Name, field.Value);
    if (resulting && copy && !held && status != csInserted)
      // A record the book no longer holds: what it held is what its requests found there, their
      // old values (as the recomputed result gives back for it).
      for (const TFieldChange& field : RecordedOldValues(changesLayer, alias, rows))
        if (TField* target = rows.FindField(field.Name); target && target->IsNull())
          WriteFieldText(rows, field.Name, field.OldValue);
    if (rows.State() != dsBrowse) rows.Post();
  }
}

namespace {

//! The choice reaches the records below the current row: in each aggregated detail, every head
//! whose choice differs is chosen the same way (and so on down).
void ChooseInDetails(const Ref<ILayer>& rowsLayer, const std::vector<TDetailField>& details,
                     const Ref<ILayer>& changesLayer, bool value) {
  if (details.empty() || !rowsLayer->GetData()->ActiveBuffer()) return;
  for (const TDetailField& field : details) {
    Ref<ILayer> detail = rowsLayer->GetDetail(field.Name, 0, false);
    Ref<TStaticSet> rows = detail ? detail->GetData() : nullptr;
    if (!rows || !rows->Active() || !rows->FindField("Выбор")) continue;
    const bool filtered = rows->Filtered();
    rows->SetFiltered(false);
    std::vector<TRecordHandle> heads;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const Variant chosen = ValueOf(*rows, "Выбор");
      if (IntOf(*rows, "ТипИзменений") == 1 && IsResultingRow(*rows) &&
          (chosen.IsClear() || chosen.AsBoolean() != value))
        heads.push_back(rows->GetBookmark());
    }
    ChooseChanges(detail, changesLayer, heads, value);
    rows->SetFiltered(filtered);
  }
}

//! The choice of the current row, the rows and the changes set for it by the caller (TRowsState
//! with the rows scoped to the row's record, TChangesState).
void ChooseInScope(const Ref<ILayer>& rowsLayer, const Ref<ILayer>& changesLayer,
                   const std::string& alias, const std::vector<TDetailField>& details, bool value) {
  TStaticSet& rows = *rowsLayer->GetData();
  TStaticSet& changes = *changesLayer->GetData();
  const std::string captionKey = TextOf(rows, "CaptionNaturalKey");
  const Variant naturalKey = ValueOf(rows, "NaturalKey");
  const std::vector<Variant> key = ChangeKey(alias, rows);
  const bool resulting = key[3].IsClear() && key[4].IsClear();
  WriteRow(rows, "Выбор", Variant(value));
  rows.Post();
  const int v = value ? 1 : 0;
  if (resulting) {
    // Every request's change of the record follows the resulting one.
    for (rows.First(); !rows.Eof(); rows.Next())
      if (const Variant chosen = ValueOf(rows, "Выбор");
          chosen.IsClear() || chosen.AsBoolean() != value) {
        WriteRow(rows, "Выбор", Variant(value));
        rows.Post();
      }
    changes.SetScope({Variant(alias), KeyOf(captionKey), naturalKey});
    for (changes.First(); !changes.Eof(); changes.Next()) SetChangeState(changes, v);
  } else {
    if (LocateChange(changes, key)) SetChangeState(changes, v);
    bool main = value;
    if (!value) {
      changes.SetScope({Variant(alias), KeyOf(captionKey), naturalKey});
      for (changes.First(); !changes.Eof() && !main; changes.Next())
        main = IntOf(changes, "Состояние") != 0 && (!ValueOf(changes, "FacialAccCls").IsClear() ||
                                                    !ValueOf(changes, "НомерЗаявки").IsClear());
    }
    // The resulting change is taken while any request's change is.
    if (LocateChange(changes, {Variant(alias), KeyOf(captionKey), naturalKey, Variant::Null(),
                               Variant::Null()}))
      SetChangeState(changes, main ? 1 : 0);
    if (LocateResultingRow(rows)) {
      WriteRow(rows, "Выбор", Variant(main));
      rows.Post();
    }
  }
  Recompute(rowsLayer, changesLayer, alias, captionKey, naturalKey);
  ChooseInDetails(rowsLayer, details, changesLayer, value);
}

}  // namespace

void ChooseChange(const Ref<ILayer>& rowsLayer, const Ref<ILayer>& changesLayer, bool value) {
  TStaticSet& rows = *rowsLayer->GetData();
  if (!rows.ActiveBuffer()) return;
  ChooseChanges(rowsLayer, changesLayer, {rows.GetBookmark()}, value);
}

void ChooseChanges(const Ref<ILayer>& rowsLayer, const Ref<ILayer>& changesLayer,
                   const std::vector<TRecordHandle>& chosen, bool value,
                   const std::function<void(size_t done)>& step) {
  if (chosen.empty()) return;
  TStaticSet& rows = *rowsLayer->GetData();
  const std::string alias = AliasOf(rowsLayer);
  const std::vector<TDetailField> details = AggregatedDetailFields(rowsLayer);
  // The rows' and changes' order, filter and position are set once for all the rows: each
  // choice only scopes them to its record (setting and giving them back for each of thousands
  // of rows was most of the choice's time).
  TRowsState state(rows);
  TChangesState changesState(*changesLayer->GetData());
  struct TTarget {
    TRecordHandle Row;
    Variant NaturalKey;
  };
  std::vector<TTarget> targets;
  targets.reserve(chosen.size());
  for (TRecordHandle row : chosen) {
    if (!rows.BookmarkValid(row)) continue;
    rows.GotoBookmark(row);
    targets.push_back({row, ValueOf(rows, "NaturalKey")});
  }
  size_t done = 0;
  for (const TTarget& target : targets) {
    state.Scope(target.NaturalKey);
    for (rows.First(); !rows.Eof() && rows.GetBookmark() != target.Row;) rows.Next();
    if (!rows.Eof()) ChooseInScope(rowsLayer, changesLayer, alias, details, value);
    if (step) step(++done);
  }
}

bool ToggleGroup(const Ref<ILayer>& rowsLayer, bool expand) {
  TStaticSet& rows = *rowsLayer->GetData();
  if (!rows.ActiveBuffer() || IntOf(rows, Ucooltree::kGroupCounterField, -1) < 0) return false;
  const std::string naturalKey = VarToStr(ValueOf(rows, "NaturalKey"));
  TRowsState state(rows);
  TField* key = rows.FieldByName("NaturalKey");
  TField* kind = rows.FieldByName("ТипИзменений");
  TField* shown = rows.FieldByName(Ucooltree::kGroupDataField);
  TField* counter = rows.FieldByName(Ucooltree::kGroupCounterField);
  // Working fields only: written into the buffers, so that no row becomes an update.
  for (TRecordBuffer record : rows.AllRecords()) {
    const Variant value = key->Sector()->GetBufVariant(record);
    if (value.IsClear() || VarToStr(value) != naturalKey) continue;
    const Variant type = kind->Sector()->GetBufVariant(record);
    if (!type.IsClear() && type.AsInteger() == 1)
      counter->Sector()->SetBufVariant(record, Variant(expand ? 0 : 1));
    else
      shown->Sector()->SetBufVariant(record, Variant(expand ? 1 : 0));
  }
  return true;
}

// ---- TConnectLayerToView
// ------------------------------------------------------------------------

namespace {

constexpr const char* kChoiceField = "Выбор";
constexpr const char* kNoteField = "_ПримечаниеАдминистратораКЗаявке";

bool IsAdministratorField(const std::string& name) {
  for (const TAddedField& field : AddedFields())
    if (Text::SameText(field.Name, name)) return true;
  return false;
}

}  // namespace

void TConnectLayerToView::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (!layer || !layer->GetData() || layer->GetData()->IsEmpty()) return;
  Ref<ILayer> top = layer;
  while (top->GetCaptionLayer()) top = top->GetCaptionLayer();
  if (!top->GetContextParams()->Exists(kHistoryParam)) return;
  Ref<ILayer> changes = Urequestacceptance::ChangesOfHandbook(top);
  layer_ = layer;
  changes_ = changes;
  ApplyInitialChoice(layer, changes);
  Ref<TStaticSet> rows = layer->GetData();
  rows->SetFilter(kVisibleRowsFilter);
  rows->SetFiltered(true);
  rows->First();

  Ref<ICoolGrid> grid = params->Exists("Грид") ? CoolGridOf(params->Get_Value("Грид")) : nullptr;
  Ref<TGridColumns> columns = grid ? grid->GetColumns() : nullptr;
  if (!columns) return;
  // What the colours mean, under the rows.
  grid->SetLegend(Urequestdisplay::Legend(true));
  // The callbacks hold this object weakly through the grid's face: the face does not keep the
  // grid, and the layer and changes are locked on each call.
  Ref<TConnectLayerToView> self(this);
  WeakRef<ILayer> weakLayer = layer, weakChanges = changes;
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    if (!column.Shown()) continue;
    column.SetTitleOptions(0);
    // The administrator's own columns take no width of their own: the grid fits them to their
    // titles and values, so that no title is cut (the choice column's title is its field's
    // name, which a column as narrow as its check box would cut).
    if (IsAdministratorField(column.FieldName())) column.SetWidth(0);
    if (Text::SameText(column.FieldName(), kChoiceField)) {
      column.SetReadOnly(false);
      column.SetTitleCaption("");
      column.SetEditStyle(column.EditStyle() | gesCheckBox);
      column.OnGetChecked = [weakLayer](TGridColumn&, bool& checked) {
        Ref<ILayer> shown = weakLayer.Lock();
        const Variant value = shown ? ValueOf(*shown->GetData(), kChoiceField) : Variant();
        checked = !value.IsClear() && value.AsBoolean();
      };
      column.OnToggle = [weakLayer, weakChanges, grid](TGridColumn&, bool checked) {
        Ref<ILayer> shown = weakLayer.Lock();
        Ref<ILayer> requests = weakChanges.Lock();
        if (!shown || !requests) return;
        ChooseChange(shown, requests, checked);
        grid->RefreshRows();
      };
    } else if (Text::SameText(column.FieldName(), kNoteField)) {
      column.SetReadOnly(false);
      column.OnSetText = [weakLayer, weakChanges](TGridColumn&, const std::string& text) {
        Ref<ILayer> shown = weakLayer.Lock();
        Ref<ILayer> requests = weakChanges.Lock();
        if (!shown || !requests) return;
        TStaticSet& data = *shown->GetData();
        if (data.State() == dsBrowse) data.Edit();
        Put(data, kNoteField, text.empty() ? Variant::Null() : Variant(text));
        data.Post();
        // The note is the administrator's word on the row's change.
        TStaticSet& changeRows = *requests->GetData();
        TChangesState state(changeRows);
        if (LocateChange(changeRows, ChangeKey(AliasOf(shown), data))) {
          changeRows.Edit();
          Put(changeRows, "ПримечаниеАдминистратора",
              text.empty() ? Variant::Null() : Variant(text));
          changeRows.Post();
        }
      };
    } else {
      column.SetReadOnly(true);
      // What the column drew and told before keeps its say where the change has none.
      auto previousCell = column.OnGetCellParams;
      column.OnGetCellParams = [self, previousCell](TGridColumn& c, TGridCellParams& cell) {
        if (previousCell) previousCell(c, cell);
        self->PaintCell(c, cell);
      };
      auto previousHint = column.OnGetHint;
      column.OnGetHint = [self, previousHint](TGridColumn& c, std::string& hint) {
        if (std::string own = self->CellHint(c); !own.empty())
          hint = std::move(own);
        else if (previousHint)
          previousHint(c, hint);
        else
          hint = c.DisplayText();
      };
    }
  }
  // The group column, first: each record's head opens and closes its requests' rows.
  TNodeColumn& node = columns->AddNode();
  node.SetName("_AutoGroupDataNote");
  node.SetFieldName(Ucooltree::kGroupNoteField);
  node.SetNoteFieldName(Ucooltree::kGroupNoteField);
  node.SetTitleCaption("");
  node.SetTitleOptions(0);
  node.SetReadOnly(true);
  node.SetWidth(35);
  node.SetFooterFormat("Записей: %s");
  node.OnGetNodeState = [weakLayer](TNodeColumn&, int& state) {
    Ref<ILayer> shown = weakLayer.Lock();
    const int counter = shown ? IntOf(*shown->GetData(), Ucooltree::kGroupCounterField, -1) : -1;
    state = counter == 0 ? nsExpanded : counter == 1 ? nsCollapsed : nsLeaf;
  };
  node.OnGetNodeImage = [](TNodeColumn&, int& image) { image = -1; };
  node.OnGetText = [](TGridColumn&, std::string& text) { text.clear(); };
  node.OnNodeAction = [weakLayer, grid](TNodeColumn&, int action) {
    Ref<ILayer> shown = weakLayer.Lock();
    if (shown && ToggleGroup(shown, action == naExpand)) grid->RefreshRows();
  };
  node.OnGetCellParams = [weakLayer](TGridColumn&, TGridCellParams& cell) {
    Ref<ILayer> shown = weakLayer.Lock();
    if (!shown) return;
    cell.Background = IntOf(*shown->GetData(), "ТипИзменений") == 1 ? kHeadColor : kRequestColor;
  };
  columns->Move(columns->Count() - 1, 0);
  // The administrator's choice and the request's number next to it, in sight before the book's
  // own columns, however wide those are.
  int place = 1;
  for (const char* name : {"Выбор", "НомерЗаявки"})
    for (int i = 0; i < columns->Count(); ++i)
      if (Text::SameText(columns->Items(i).FieldName(), name)) {
        columns->Move(i, place++);
        break;
      }
  grid->ColumnsChanged();
  grid->RefreshRows();
}

bool TConnectLayerToView::ChangedField(const std::string& field, Variant& oldValue) {
  Ref<ILayer> layer = layer_.Lock();
  Ref<ILayer> changesLayer = changes_.Lock();
  if (!layer || !changesLayer) return false;
  TStaticSet& rows = *layer->GetData();
  TStaticSet& changes = *changesLayer->GetData();
  TChangesState state(changes);
  if (!LocateChange(changes, ChangeKey(AliasOf(layer), rows))) return false;
  const int status = IntOf(changes, "СтатусИД");
  if (status != csModified && status != csNoSource) return false;
  for (const TFieldChange& change : FieldChangesOf(changesLayer))
    if (Text::SameText(change.Name, field)) {
      oldValue = change.OldValue;
      return true;
    }
  return false;
}

void TConnectLayerToView::PaintCell(TGridColumn& column, TGridCellParams& cell) {
  Ref<ILayer> layer = layer_.Lock();
  if (!layer) return;
  TStaticSet& rows = *layer->GetData();
  // The request editor's colours, by the stored change alone: choosing posts the rows, which
  // says nothing of their change.
  const TColor row = Urequestdisplay::StatusColor(IntOf(rows, "UpdateStatus"),
                                                  IntOf(rows, "КоличествоИзмененныхЗаписейДетали"));
  if (row != clNone) cell.Background = row;
  Variant old, now;
  if (ChangedSinceRequest(column.FieldName(), old, now))
    cell.Background = Urequestdisplay::kChangedSinceRequestColor;
  else if (ChangedField(column.FieldName(), old) &&
           VarToStr(old) != TextOf(rows, column.FieldName().c_str()))
    cell.Background = Urequestdisplay::kChangedCellColor;
}

std::string TConnectLayerToView::CellHint(TGridColumn& column) {
  Variant old, now;
  if (ChangedSinceRequest(column.FieldName(), old, now))
    return Urequestacceptance::ConflictText(old, now);
  if (!ChangedField(column.FieldName(), old)) return {};
  return Urequestdisplay::OldValueHint(old.IsClear() ? std::string("<пусто>") : VarToStr(old));
}

bool TConnectLayerToView::StoredField(const std::string& field, Variant& stored) {
  Ref<ILayer> layer = layer_.Lock();
  if (!layer) return false;
  Ref<ILayer> copy = StoredCopyOf(layer);
  if (!copy) return false;
  TRecordBuffer record = StoredRecordOf(copy, *layer->GetData());
  TStaticSet& data = *copy->GetData();
  if (!record || !data.FindField(field)) return false;
  TRecordReadScope read(data, record);
  stored = ValueOf(data, field.c_str());
  return true;
}

bool TConnectLayerToView::ChangedSinceRequest(const std::string& field, Variant& was,
                                              Variant& now) {
  // The resulting change takes its old values from the requests' changes: its row shows the
  // conflict of the chosen ones as well.
  if (!ChangedField(field, was) || !StoredField(field, now)) return false;
  auto text = [](const Variant& value) {
    return value.IsClear() ? std::string() : VarToStr(value);
  };
  return text(was) != text(now);
}

}  // namespace Urequestadministration
