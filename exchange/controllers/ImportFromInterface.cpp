/*
 * Imports documents given as XML text and pastes the resulting records, with their aggregated
 * details, into a layer. The controller has the synchronization manager import each matching
 * element into a separate layer, and CopyRecords then carries that layer's newly inserted records
 * over, calling itself for details. A shared run structure holds the check-field answers, the
 * progress and the changes made at the top level. If the paste fails, TakeBack uses those changes
 * to restore the target before the exception goes on. CopyImportedRecords offers the same paste
 * for two layers that are already filled.
 */
#include "exchange/controllers/ImportFromInterface.h"

#include <fstream>
#include <unordered_map>

#include "exchange/registry/DataSetFields.h"
#include "exchange/sync/SyncLayerCache.h"
#include "exchange/sync/SynchronizationItf.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/xml/XmlDocument.h"

namespace {

constexpr const char* kDocumentsTag = "Документы";
constexpr const char* kComponentTag = "Компонент";
constexpr const char* kCollectionTag = "Коллекция";
constexpr const char* kDownloadField = "DownloadData";
constexpr int kIntegerFieldType = 1;

Variant ItfValue(const Ref<IInterface>& object) {
  return Variant(object);
}

bool IsEditing(const TStaticSet& data) {
  const TDataSetState state = data.State();
  return state == dsEdit || state == dsInsert;
}

//! The values of the check field already loaded into the layer, each with its answer
//! ("DownloadData": -1 not asked yet, 1 load again, 0 leave out), and an index of its rows by the
//! value's text (letter case ignored, as the data set's locate compares).
struct TStaging {
  std::string Field;
  Ref<TStaticSet> Set;
  // The buffers point at rows of Set, so the index is usable only as long as that set lives.
  std::unordered_map<std::string, TRecordBuffer> Rows;
};

//! What one run of the copy shares: the check, the replace flag, the progress, the dereference
//! and what the top level changed in the user's layer (to take back after a failure).
struct TCopyRun {
  // Points to a local of the caller that has to outlive the run.
  TStaging* Staging = nullptr;  // nil without a check field
  bool Replace = false;
  Ref<IHostProgress> Progress;
  Ref<IController> Dereference;
  std::vector<TRecordBuffer> Inserted;  // top-level records added, in order
  std::vector<TRecordBuffer> Deleted;   // top-level records the replace flag removed
  // Counts top-level records; rows of details are not included.
  int Copied = 0;
};

// Gives the set one row per distinct check value, each marked -1. For a field "Code" the grouping
// text is "keys=Code;Code=Code;DownloadData=-1", so a layer holding A1, A1 and B2 yields two rows.
void BuildStaging(TStaging& staging, TStaticSet& layerData) {
  staging.Set = MakeRef<TStaticSet>();
  TStaticSet& set = *staging.Set;
  set.AssignFields(layerData);
  // The extra column is added while the set is closed; opening it afterwards makes the column part
  // of the records.
  if (set.Active()) set.Close();
  Udatasetfields::AddDataSetField(set, kIntegerFieldType, kDownloadField, 0);
  set.Open();
  const std::string& f = staging.Field;
  set.GroupData(layerData, "keys=" + f + ";" + f + "=" + f + ";" + kDownloadField + "=-1");
  TField* field = set.FieldByName(f);
  for (int i = 0; i < set.RecordCount(); ++i) {
    TRecordBuffer row = set.VisibleRecord(i);
    const Variant value = field->Sector()->GetBufVariant(row);
    // emplace keeps the first row when two values differ only in letter case, so both spellings
    // share one question and one answer.
    staging.Rows.emplace(Text::FoldCase(VarToStr(value)), row);
  }
}

//! Whether a top-level record whose check value is `value` is to be copied, asking the user the
//! first time a value already loaded comes.
bool DecideByCheckField(TStaging& staging, const std::string& value) {
  auto it = staging.Rows.find(Text::FoldCase(value));
  if (it == staging.Rows.end()) return true;
  TStaticSet& set = *staging.Set;
  TField* download = set.FieldByName(kDownloadField);
  TSector& sector = *download->Sector();
  if (sector.BufIsNull(it->second) || sector.GetBufInteger(it->second) == -1) {
    const int answer = Umodalhost::MessageBox(
        TImportFromInterfaceController::QuestionText(staging.Field, value),
        TImportFromInterfaceController::kQuestionCaption, mbYesNoCancel, miQuestion);
    // Edit works on the current record, so the set is moved to the row whose buffer the index
    // gave.
    if (!set.GotoRecord(it->second))
      throw EBaseException("TImportFromInterfaceController", "строка проверки потеряна",
                           "CopyImportedRecords");
    set.Edit();
    // "No" and "Cancel" are both stored as 0: the record is left out, the copy goes on, and later
    // records with that value are skipped without asking.
    download->SetValue(Variant(answer == mrYes ? 1 : 0));
    set.Post();
  }
  return sector.GetBufInteger(it->second) == 1;
}

//! The pairs of columns (target, source) a copy writes, in the order of the target's fields.
std::vector<std::pair<const TSector*, const TSector*>> FieldMap(const Ref<ILayer>& target,
                                                                const Ref<ILayer>& source) {
  std::vector<std::pair<const TSector*, const TSector*>> pairs;
  Ref<ILayerFieldsDescription> fields = target->GetDescription()->GetFieldsDescription();
  // The aggregation of every field by its identifier, for the fields another one is fed from.
  std::unordered_map<int32_t, int32_t> aggregationById;
  // A separate first pass is needed because a field may be filled through one that comes later in
  // the description.
  for (fields->First(); !fields->Eof(); fields->Next())
    aggregationById[fields->ID()] = fields->AggregationType();
  Ref<ILayer> header = target->GetCaptionLayer();
  Ref<TStaticSet> headerData = header ? header->GetData() : nullptr;
  TStaticSet& to = *target->GetData();
  TStaticSet& from = *source->GetData();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldName();
    const int32_t role = fields->FieldRole();
    // Fields of roles 1 to 3 are copied unless their aggregation is 4; "ID" is taken whatever its
    // role and aggregation.
    const bool taken = ((role == 1 || role == 2 || role == 3) && fields->AggregationType() != 4) ||
                       Text::SameText(name, "ID");
    if (!taken) continue;
    const Variant linked = fields->LinkedField();
    if (!linked.IsNull() && linked.AsInteger() != 0) {
      auto master = aggregationById.find(static_cast<int32_t>(linked.AsInteger()));
      // A link to an identifier the description does not contain drops the field from the copy.
      if (master == aggregationById.end()) continue;
      // A copy of the header's field is the header's to give.
      if (master->second == 3 && headerData && headerData->FindField(fields->LinkedName()))
        continue;
    }
    TField* t = to.FindField(name);
    TField* s = from.FindField(name);
    // A column missing on either side is skipped, so the two layers need not have the same
    // structure.
    if (!t || !s || !t->Sector() || !s->Sector()) continue;
    // These are plain pointers into both data sets, so neither set may have its fields rebuilt
    // while the pairs are in use.
    pairs.emplace_back(t->Sector(), s->Sector());
  }
  return pairs;
}

//! Keeps a customizer's linked fields aside while a detail is filled, and puts them back.
class TLinkedFieldsAside {
 public:
  // The list is emptied here and restored by the destructor, so it also comes back when filling
  // the detail raises. With a customizer of another class both steps do nothing.
  explicit TLinkedFieldsAside(const Ref<ILayer>& layer)
      : customizer_(Ref<ILayerCustomizer>(layer->GetCustomizer())) {
    if (auto* c = dynamic_cast<TLayerCustomizer*>(customizer_.get())) {
      kept_ = c->LinkedFields();
      c->SetLinkedFields({});
    }
  }
  ~TLinkedFieldsAside() {
    if (auto* c = dynamic_cast<TLayerCustomizer*>(customizer_.get()))
      c->SetLinkedFields(std::move(kept_));
  }
  TLinkedFieldsAside(const TLinkedFieldsAside&) = delete;
  TLinkedFieldsAside& operator=(const TLinkedFieldsAside&) = delete;

 private:
  Ref<ILayerCustomizer> customizer_;
  std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> kept_;
};

//! Makes current the first record of the set with that natural key that is not marked deleted
//! (a layer shows its deleted records until the save); false when there is none.
bool FindLiveRecord(TStaticSet& data, const std::string& key) {
  TField* field = data.FindField("NaturalKey");
  if (!field || key.empty()) return false;
  for (data.First(); !data.Eof(); data.Next())
    if (data.UpdateStatus() != usDeleted && Text::SameText(field->AsString(), key)) return true;
  return false;
}

void RunDereference(TCopyRun& run, const Ref<ILayer>& layer) {
  run.Dereference->Perform(TParamValues::Create({{"Layer", ItfValue(layer)}}));
}

// Needs both layers open. The flag detailLevel switches off the check question, the replacement
// and the bookkeeping for TakeBack, which concern top-level records only.
void CopyRecords(TCopyRun& run, const Ref<ILayer>& target, const Ref<ILayer>& source,
                 const std::vector<std::string>& aggregated, bool detailLevel) {
  const auto pairs = FieldMap(target, source);
  TStaticSet& to = *target->GetData();
  TStaticSet& from = *source->GetData();
  const std::string alias = LayerAliasOf(target);
  if (run.Progress) run.Progress->Start("Вставка записей в слой: " + alias);
  TField* sourceKey = from.FindField("NaturalKey");
  TField* check = !detailLevel && run.Staging ? from.FindField(run.Staging->Field) : nullptr;
  // A check field the imported records lack is the data set's field-not-found error.
  if (!detailLevel && run.Staging && !check) from.FieldByName(run.Staging->Field);
  try {
    int n = 0;
    const int total = from.RecordCount();
    for (from.First(); !from.Eof(); from.Next()) {
      // Records the import newly created have the inserted status; others in the imported layer
      // are passed over.
      if (from.UpdateStatus() != usInserted) continue;
      // The buffer identifies the record independently of the cursor, which the work on details
      // may move before the loop goes on.
      const TRecordBuffer record = from.CurrentRecord();
      if (check && !DecideByCheckField(*run.Staging, check->AsString())) continue;
      const std::string key = sourceKey ? sourceKey->AsString() : std::string();
      if (!detailLevel && run.Replace && FindLiveRecord(to, key)) {
        const TRecordBuffer replaced = to.CurrentRecord();
        // Read before Delete, because afterwards the status no longer tells a stored record from
        // one added in this session.
        const bool stored = to.UpdateStatus() != usInserted;
        to.Delete();
        if (stored) {
          run.Deleted.push_back(replaced);
        } else {
          // A record this copy added leaves the layer entirely: nothing to take back for it.
          std::erase(run.Inserted, replaced);
        }
      }
      to.Append();
      // Values go straight into the new record's buffer through the columns, without passing
      // through the fields' SetValue.
      const TRecordBuffer added = to.ActiveBuffer();
      for (const auto& [t, s] : pairs) {
        // A null in the source is not written, so the new record keeps what Append gave that
        // column.
        if (s->BufIsNull(record)) continue;
        // Columns of the same kind are copied directly; different kinds go through a Variant,
        // which does the conversion.
        if (t->Kind() == s->Kind())
          t->CopyFrom(added, *s, record);
        else
          t->SetBufVariant(added, s->GetBufVariant(record));
      }
      if (run.Progress) {
        run.Progress->SetCaption("Вставка записи в слой: " + alias + "\n\r элемента: " + key);
        run.Progress->SetPosition(n, total);
      }
      ++n;
      // Posted before the details are touched, so that the detail layers belong to the finished
      // new record and CurrentRecord below returns it.
      to.Post();
      if (!detailLevel) {
        run.Inserted.push_back(to.CurrentRecord());
        ++run.Copied;
      }
      for (const std::string& name : aggregated) {
        // By the time this runs the target stands on the new record and the source on the one
        // being copied, so both details belong to matching records.
        Ref<ILayer> targetDetail = target->GetDetail(name);
        Ref<TStaticSet> detailData = targetDetail->GetData();
        // The detail of the new record starts empty: rows added to it before go; a stored row
        // is never removed (a detail only adds).
        for (detailData->First(); !detailData->Eof();)
          if (detailData->UpdateStatus() == usInserted)
            detailData->RevertRecord();
          else
            detailData->Next();
        Ref<ILayer> sourceDetail = source->GetDetail(name);
        {
          // The inner block ends before the dereference, so the detail's linked fields are back in
          // place when it runs.
          TLinkedFieldsAside aside(targetDetail);
          CopyRecords(run, targetDetail, sourceDetail,
                      TImportFromInterfaceController::SelectAggregatedDetailFields(
                          targetDetail->GetDescription()),
                      true);
        }
        RunDereference(run, targetDetail);
        // The walk of the source goes on from the record whose detail this was.
        from.GotoRecord(record);
      }
    }
  } catch (...) {
    // The half-filled record is dropped at each level as the exception climbs out of nested
    // details. Records already posted are left to TakeBack.
    if (IsEditing(to)) to.Cancel();
    if (run.Progress) run.Progress->Finish();
    throw;
  }
  if (run.Progress) run.Progress->Finish();
}

//! Takes back what the top level of a copy did to the user's layer: the records it added leave
//! (with their details), the records the replace flag removed come back.
void TakeBack(TCopyRun& run, const Ref<ILayer>& layer) {
  auto* object = dynamic_cast<TLayer*>(layer.get());
  TStaticSet& data = *layer->GetData();
  // An open edit is abandoned first, so that moving to the recorded rows does not try to post it.
  if (IsEditing(data)) data.Cancel();
  // Goes backwards, last added first; a record that can no longer be found is skipped.
  for (auto it = run.Inserted.rbegin(); it != run.Inserted.rend(); ++it)
    if (data.GotoRecord(*it)) {
      // The layer's own revert is preferred because it takes the details along; the data set's is
      // used when the object is not a TLayer.
      if (object)
        object->RevertRecord();
      else
        data.RevertRecord();
    }
  if (run.Deleted.empty()) return;
  const uint8_t types = data.GetUpdateRecordTypes();
  // Deleted records have to be made visible before GotoRecord can reach them; the caller's
  // visibility mask is put back afterwards.
  data.SetUpdateRecordTypes(types | rtDeleted);
  for (auto it = run.Deleted.rbegin(); it != run.Deleted.rend(); ++it)
    if (data.GotoRecord(*it)) data.RevertRecord();
  data.SetUpdateRecordTypes(types);
}

//! Sets the fields of the layer's current record from a set of values; a field fed from a
//! reference-book link is set with that link set aside, so the book does not rewrite it.
void SetFieldValues(const Ref<ILayer>& layer, const Ref<IParamValues>& values) {
  TStaticSet& data = *layer->GetData();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
  const std::vector<std::string> names = Text::CommaTextSplit(values->GetNames());
  if (!IsEditing(data)) data.Edit();
  try {
    for (const std::string& name : names) {
      const Variant value = values->Get_Value(name);
      if (fields->Find(name)) {
        const Variant linked = fields->LinkedField();
        // LocateMasterField moves the description to the field this one is filled through, so
        // FieldName on the next line gives the reference's name, not that of the field being set.
        if (!linked.IsNull() && linked.AsInteger() != 0 && fields->LocateMasterField()) {
          const std::string reference = fields->FieldName();
          // Without a customizer the link cannot be set aside, so the field is left as it is.
          if (!customizer) continue;
          auto entries = customizer->LinkedFields();
          auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return Text::SameText(entry.first, reference);
          });
          if (it == entries.end() || !dynamic_cast<ILayerHandbookObject*>(it->second.get()))
            continue;  // the field keeps its value
          // Copied before erase, which invalidates the iterator; the copy is what goes back into
          // the list later.
          auto entry = *it;
          entries.erase(it);
          customizer->SetLinkedFields(entries);
          // Returns the entry when the block ends, by the continue below or by an exception. It is
          // added at the end, so the order of the customizer's list may change.
          struct TPutBack {
            TLayerCustomizer* Customizer;
            std::pair<std::string, Ref<TLinkedFieldInfo>> Entry;
            ~TPutBack() {
              auto list = Customizer->LinkedFields();
              list.emplace_back(Entry.first, Entry.second);
              Customizer->SetLinkedFields(std::move(list));
            }
          } putBack{customizer, {reference, entry.second}};
          data.FieldByName(name)->SetValue(value);
          continue;
        }
      }
      data.FieldByName(name)->SetValue(value);
    }
    if (IsEditing(data)) data.Post();
  } catch (...) {
    if (IsEditing(data)) data.Cancel();
    throw;
  }
}

class TControlsDisabled {
 public:
  // Keeps only a reference, so the data set has to outlive this object. The destructor switches
  // the controls on again on every way out, exceptions included.
  explicit TControlsDisabled(TStaticSet& data) : data_(data) { data_.DisableControls(); }
  ~TControlsDisabled() { data_.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TStaticSet& data_;
};

bool MatchesLayer(const TXmlNode& node, const std::string& alias) {
  // Text and comment nodes are turned away before the node is treated as an element.
  if (node.NodeType() != TXmlNodeType::Element) return false;
  const TXmlElement element = node.AsElement();
  const std::string tag = element.NodeName();
  // The alias is compared exactly, letter case included.
  return (tag == kComponentTag || tag == kCollectionTag) && element.HasAttribute("Класс") &&
         element.GetAttribute("Класс") == alias;
}

void WriteLog(const std::string& path, const std::string& text) {
  // Binary mode keeps the line end as written, and an existing log is replaced, not extended.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text << "\r\n";
  // Flushed before the test, so that an error in writing out the buffered text is noticed as well.
  out.flush();
  if (!out)
    throw EBaseException("TImportFromInterfaceController",
                         "не удалось записать файл журнала " + path, "Perform");
}

}  // namespace

std::string TImportFromInterfaceController::QuestionText(const std::string& field,
                                                         const std::string& value) {
  return "Данные для поля \"" + field + "\" " + value + " уже закачивались. Перезаписать?";
}

std::string TImportFromInterfaceController::NoDocumentsText(const std::string& logFile) {
  return "В загружаемом xml-файле (" + logFile + ") отсутствует тег \"Документы\"";
}

std::string TImportFromInterfaceController::NoComponentText(const std::string& logFile) {
  return "В загружаемом xml-файле (" + logFile +
         ") отсутствует тег \"Компонент\" или \"Коллекция\"";
}

std::string TImportFromInterfaceController::ParseErrorText(const std::string& logFile, int line,
                                                           const std::string& reason) {
  return "В загружаемом xml-файле (" + logFile + ") ошибка разбора, строка " +
         std::to_string(line) + ": " + reason;
}

// Selects the fields of aggregation 2 whose type is 14 or 19. A missing description or an empty
// selection gives an empty list, which makes the copy stop at this level.
std::vector<std::string> TImportFromInterfaceController::SelectAggregatedDetailFields(
    const Ref<ILayerDescription>& description) {
  std::vector<std::string> names;
  if (!description) return names;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  if (!fields) return names;
  Ref<IList> selected = fields->SelectFields("(AGGREGATIONTYPE = 2) and (FIELDTYPE in [" +
                                             Text::CommaTextJoin({"14", "19"}) + "])");
  for (int i = 0; selected && i < selected->Size(); ++i)
    if (Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(selected->Get(i)))
      names.push_back(field->FieldName());
  return names;
}

void TImportFromInterfaceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Менеджер", "Слой"});
  const std::string text = params->Get_AsString("Объект");
  Ref<ISynchronizationManager> manager = params->Get_AsItf<ISynchronizationManager>("Менеджер");
  Ref<ILayer> given = params->Get_AsItf<ILayer>("Слой");
  // The first check covers parameters that are absent; this one and the next cover a parameter
  // that is present but yields no such interface.
  if (!manager)
    throw EParamNotFoundException(ClassName() + ": не задан обязательный параметр \"Менеджер\"");
  if (!given)
    throw EParamNotFoundException(ClassName() + ": не задан обязательный параметр \"Слой\"");
  const std::string logFile = params->Exists("ЛогФайл") ? params->Get_AsString("ЛогФайл") : "";
  TCopyRun run;
  run.Replace = params->Exists("ЗаменятьДублированыеЗаписиНовойВерсией") &&
                params->Get_AsBoolean("ЗаменятьДублированыеЗаписиНовойВерсией");
  const std::string checkField =
      params->Exists("ПроверкаВставляемыхДанныхПоСпискуПолей")
          ? params->Get_AsString("ПроверкаВставляемыхДанныхПоСпискуПолей")
          : "";
  // Both results are set before any work, so an early exit or an exception leaves a defined zero
  // and an empty log.
  params->Set_AsInteger("ВставленоЗаписей", 0);
  params->Set_AsString("ТекстЛога", "");

  // The working layer: the user's, or a new one of its alias in the data version asked for.
  Ref<ILayer> layer = given;
  const bool versioned = params->Exists("ВерсияДанных");
  if (versioned) {
    TLayersManager* layers = given->GetLayersManager();
    if (!layers) throw EBaseException(ClassName(), "Нет менеджера слоёв", "Perform");
    layer = layers->CreateLayer(Variant(LayerAliasOf(given)));
    Ref<IVariables> context = CoVariables::Create();
    // The layer's own parameters are copied first and the version set after them, so the requested
    // version wins over one already there.
    if (Ref<IVariables> own = layer->GetContextParams()) context->Assign(own);
    context->SetValue(Usynclayercache::kDataVersionVariable,
                      Variant(params->Get_AsString("ВерсияДанных")));
    layer->Open(Ref<IInterface>(context), true);
  }
  const std::string alias = LayerAliasOf(layer);

  // Declared beside run, because run keeps a pointer to it. It is filled before any record is
  // added, so the questions concern only data the layer already had.
  TStaging staging;
  if (!checkField.empty()) {
    staging.Field = checkField;
    BuildStaging(staging, *layer->GetData());
    run.Staging = &staging;
  }

  std::string log;
  // Every normal way out goes through here, while an exception bypasses it. The file is written
  // only when a name was given and there is something to log.
  auto finish = [&] {
    if (versioned) params->Set_Value("СлойОбработанный", ItfValue(layer));
    params->Set_AsString("ТекстЛога", log);
    if (!logFile.empty() && !log.empty()) WriteLog(logFile, log);
  };

  Ref<IParamValues> allowed = TParamValues::Create({{"Слой", ItfValue(layer)}});
  layer->FireEvent("МожноВставить", allowed);
  // The event's handler may forbid the insertion; no answer counts as permission. A refusal ends
  // the call with zero records and no log text.
  if (allowed->Exists("ВставкаРазрешена") && !allowed->Get_AsBoolean("ВставкаРазрешена"))
    return finish();

  run.Dereference = Ref<IController>(MakeRef<TLayerDereferenceController>(false));
  run.Progress = Supports<IHostProgress>(Uprojectutils::GetHostProgress());

  if (text.empty()) return finish();
  Ref<TXmlDocument> document = TXmlDocument::Create();
  try {
    document->LoadXml(text);
  } catch (const EXmlParseError& error) {
    // A parse error is reported through the log and not raised, so the caller has to read
    // "ТекстЛога" to learn of it.
    log = ParseErrorText(logFile, error.Line(), error.Reason());
    return finish();
  }
  TXmlElement root = document->DocumentElement();
  if (!root || root.NodeName() != kDocumentsTag) {
    log = NoDocumentsText(logFile);
    return finish();
  }

  Ref<IParamValues> importParams = TParamValues::Create({});
  if (params->Exists("РазрешитьДублированиеЗаписей"))
    importParams->Set_AsBoolean("РазрешитьДублированиеЗаписей",
                                params->Get_AsBoolean("РазрешитьДублированиеЗаписей"));
  importParams->Set_AsBoolean("СохранятьВБазуДанных", false);
  importParams->Set_AsBoolean("РазрешитьДублированиеЗаголовков", true);
  importParams->Set_AsString("СброситьКэшДанных", "1");
  // Serves both ways: the working layer goes in, and after the import the same parameter is read
  // for the layer holding the imported records.
  importParams->Set_Value("Слой", ItfValue(layer));
  // Each element gets a document of its own holding a copy, and the original leaves the source
  // tree, so that tree shrinks as the import advances.
  auto importElement = [&](const TXmlNode& node) {
    Ref<TXmlDocument> one = TXmlDocument::Create();
    one->SetDocumentElement(one->ImportNode(node).AsElement());
    root.RemoveChild(node);
    importParams->Set_Value("ХМЛДокумент", ItfValue(one));
    manager->Import(importParams);
  };
  // The list of children is taken in advance, because importElement removes nodes from the root
  // during the walk.
  const std::vector<TXmlNode> children = root.ChildNodes();
  size_t next = 0;
  if (!children.empty() && MatchesLayer(children[0], alias)) {
    importElement(children[0]);
    next = 1;
  }
  // The manager's layer cache is dropped only for the first child node.
  importParams->Set_AsString("СброситьКэшДанных", "0");
  for (; next < children.size(); ++next) {
    const TXmlNode& node = children[next];
    if (node.NodeType() != TXmlNodeType::Element) continue;
    if (MatchesLayer(node, alias))
      importElement(node);
    else
      log = NoComponentText(logFile);
  }

  Ref<ILayer> imported = importParams->Get_AsItf<ILayer>("Слой");
  // The same layer still standing in the parameter means that no separate layer was filled, so
  // there is nothing to copy.
  if (!imported || imported.get() == layer.get()) return finish();

  {
    TStaticSet& data = *layer->GetData();
    TControlsDisabled disabled(data);
    try {
      CopyRecords(run, layer, imported, SelectAggregatedDetailFields(layer->GetDescription()),
                  false);
      // The dereference may move the cursor, and SetFieldValues below edits the current record, so
      // the position left by the copy is restored in between.
      const TRecordHandle bookmark = data.GetBookmark();
      RunDereference(run, layer);
      if (data.BookmarkValid(bookmark)) data.GotoBookmark(bookmark);
      data.FreeBookmark(bookmark);
      if (params->Exists("СписокЗначенийПолей")) {
        if (Ref<IParamValues> values = params->Get_AsItf<IParamValues>("СписокЗначенийПолей")) {
          // Cancels the changes held in the imported layer once the field values have been set, or
          // when setting them fails.
          struct TCancelImported {
            Ref<ILayer> Layer;
            ~TCancelImported() {
              if (auto* object = dynamic_cast<TLayer*>(Layer.get())) object->Cancel(false);
            }
          } cancel{imported};
          SetFieldValues(layer, values);
        }
      }
    } catch (...) {
      // Nothing of a failed paste stays in the user's layer.
      TakeBack(run, layer);
      throw;
    }
  }
  // Reached only after a complete paste; after an exception the parameter still holds the zero set
  // at the start.
  params->Set_AsInteger("ВставленоЗаписей", run.Copied);
  finish();
}

// Returns the number of top-level records added. The question for the check field and the
// replacement work as in the controller, but the insertion event is not fired and no log is
// written. On an exception the target is restored first and the exception then reaches the caller.
int Uimportfrominterface::CopyImportedRecords(const Ref<ILayer>& target, const Ref<ILayer>& source,
                                              const std::string& checkField, bool replace) {
  TCopyRun run;
  run.Replace = replace;
  TStaging staging;
  if (!checkField.empty()) {
    staging.Field = checkField;
    BuildStaging(staging, *target->GetData());
    run.Staging = &staging;
  }
  run.Dereference = Ref<IController>(MakeRef<TLayerDereferenceController>(false));
  run.Progress = Supports<IHostProgress>(Uprojectutils::GetHostProgress());
  TStaticSet& data = *target->GetData();
  TControlsDisabled disabled(data);
  try {
    CopyRecords(
        run, target, source,
        TImportFromInterfaceController::SelectAggregatedDetailFields(target->GetDescription()),
        false);
    RunDereference(run, target);
  } catch (...) {
    TakeBack(run, target);
    throw;
  }
  return run.Copied;
}
