// The import of the synchronization manager: the records of an exchange document are written into
// the cached layers in two passes (pass 0 the plain values, inserting or updating records matched
// by natural key, with their details; pass 1 the references, which may point at records pass 0
// has just inserted), then every touched layer is saved in one unit of work, or nothing is.
//
// A document is untrusted: its texts reach the layers as field values, located in memory or bound
// as parameters by the save; none becomes SQL text. A document nested deeper than
// kMaxCollectionDepth "Коллекция" levels is refused.
#include <algorithm>
#include <fstream>

#include "exchange/document/ExchangeDocument.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "workflow/RowGuards.h"
#include "workflow/UserAndGroupsManager.h"

using namespace Uexchangedocument;
using namespace Usynclayercache;

namespace {

constexpr int kMaxCollectionDepth = 64;
constexpr const char* kReferenceControlProperty = "Платформа.ОтключитьКонтрольСсылочнойЦелостности";
constexpr const char* kDescriptionsAlias = "Платформа.Слои.ОписанияСлоев";
constexpr const char* kDocumentsRoot = "Документы";
constexpr const char* kStateField = "DocStateRef";

Variant ItfValue(const Ref<IInterface>& object) {
  return Variant(object);
}

Variant ImportLayerValue(const Ref<ILayer>& layer) {
  return Variant(Ref<IInterface>(layer));
}

// ImportRecord relies on this not to call Edit on a record just appended, and ImportContainer to
// post a record that is still open.
bool IsEditing(const TStaticSet& data) {
  const TDataSetState state = data.State();
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

// One field with a NaturalKey above 0 is enough. Without such a field the elements of the layer
// cannot be matched and are appended in pass 0. The loop moves the description's cursor, so
// callers must position it again.
bool HasNaturalKey(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer->GetDescription();
  if (!description) return false;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->NaturalKey() > 0) return true;
  return false;
}

//! Writes an integer into the current record without marking a change (the hidden fields).
void StoreProcessedNumber(TStaticSet& data, const char* name, int64_t value) {
  TField* field = data.FindField(name);
  TRecordBuffer record = data.CurrentRecord();
  // Goes through the sector into the row's buffer, past the field's setter. A layer without the
  // hidden field, or without a current row, is passed over silently, and ProcessedNumberOf then
  // answers -1.
  if (field && field->Sector() && record) field->Sector()->SetBufInteger(record, value);
}

int64_t ProcessedNumberOf(TStaticSet& data, TRecordBuffer record, const char* name) {
  TField* field = data.FindField(name);
  if (!field || !field->Sector() || !record || field->Sector()->BufIsNull(record)) return -1;
  return field->Sector()->GetBufInteger(record);
}

TLayer& LayerObjectOf(const Ref<ILayer>& layer) {
  auto* object = dynamic_cast<TLayer*>(layer.get());
  // The save is called on the class TLayer, so another implementation of ILayer can be filled by
  // an import but not saved by it. Raised inside the unit of work, this error rolls back the
  // layers saved before.
  if (!object) throw EIllegalArgumentException("Слой не поддерживает сохранение импорта");
  return *object;
}

//! Sets the referential-integrity property for the save and puts it back on every path.
class TReferenceControlOff {
 public:
  TReferenceControlOff() {
    Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
    kept_ = properties->Get(kReferenceControlProperty, "");
    properties->Set(kReferenceControlProperty, "1");
  }
  ~TReferenceControlOff() {
    Uglobalvars::SystemProperties()->Set(kReferenceControlProperty, kept_);
  }
  // A copy would write the kept value back a second time, at the end of its own life.
  TReferenceControlOff(const TReferenceControlOff&) = delete;
  TReferenceControlOff& operator=(const TReferenceControlOff&) = delete;

 private:
  std::string kept_;
};

}  // namespace

// ---- Import ----------------------------------------------------------------------------------

Ref<TXmlDocument> TSynchronizationManager::PrepareImport(const Ref<IParamValues>& params) {
  // Absent means unchanged: the setting of an earlier call stays, which lets ImportDocuments pass
  // it with the first document only.
  if (params->Exists("РазрешитьДублированиеЗаписей"))
    allowDuplicateRecords_ = params->Get_AsBoolean("РазрешитьДублированиеЗаписей");
  if (params->Exists("СброситьКэшДанных") && params->Get_AsString("СброситьКэшДанных") == "1") {
    ClearLayerCache();
    // A fresh entity manager forgets every entity the earlier imports tracked.
    entityManager_ = Ref<IInterface>(Ref<IObject>(MakeRef<TLayersEntityManagerImpl>()));
  }
  if (params->Exists("Слой")) {
    if (Ref<ILayer> given = params->Get_AsItf<ILayer>("Слой")) {
      Ref<ILayer> cached;
      // The import writes into the cached layer, not the given one, so the given layer's field
      // descriptions are carried over by ID. When the cache holds the very same description there
      // is nothing to carry.
      OpenLayer(LayerAliasOf(given), nullptr, cached);
      Ref<ILayerFieldsDescription> from = given->GetDescription()->GetFieldsDescription();
      Ref<ILayerFieldsDescription> into = cached->GetDescription()->GetFieldsDescription();
      if (from && into && from != into) into->GroupData(*from->Data(), "keys=ID");
    }
  }
  startedFromInterface_ = params->Get_AsBoolean("ЗапускСИнтерфейса");
  if (TLayersManager* layers = GetLayersManager())
    enumStore_ = Ref<IInterface>(layers->GetEnumStore());
  Ref<IParamValues> transform =
      TParamValues::Create({{"ХМЛДокумент", params->Get_Value("ХМЛДокумент")}});
  FireSyncEvent("Трансформация", transform);
  // A handler of "Трансформация" may put another document into the set; what stands there after
  // the event is what gets imported.
  return TXmlDocument::Of(transform->Get_AsItf("ХМЛДокумент"));
}

void TSynchronizationManager::Import(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams("Импорт описаний", params, {"ХМЛДокумент"});
  // The order matters: states of the previous import are forgotten and the document prepared
  // before the commit list is emptied and filled anew by pass 1.
  ForgetImportStates();
  Ref<TXmlDocument> document = PrepareImport(params);
  commitList_.clear();
  const bool save =
      !params->Exists("СохранятьВБазуДанных") || params->Get_AsBoolean("СохранятьВБазуДанных");
  const bool duplicates = params->Get_AsBoolean("РазрешитьДублированиеЗаголовков");
  try {
    // Has to come before ImportDocument: the header layer must already be in the cache, and the
    // root must carry its version and budget, when the root layer is opened by its alias.
    if (params->Exists("СлойЗаголовков"))
      if (Ref<ILayer> header = params->Get_AsItf<ILayer>("СлойЗаголовков"))
        if (document)
          if (TXmlElement root = document->DocumentElement()) PrepareHeaderLayer(header, root);
    Ref<ILayer> layer = document ? ImportDocument(document, duplicates) : nullptr;
    if (save)
      SaveImported();
    else
      params->Set_Value("Слой", ImportLayerValue(layer));
  } catch (const std::exception& error) {
    // Nothing of a failed import stays behind: the layers holding its records are dropped.
    ClearLayerCache();
    throw EBaseException(error.what());
  }
}

std::vector<TSynchronizationManager::TImportCounts> TSynchronizationManager::ImportDocuments(
    const std::string& path, const Ref<IParamValues>& params,
    const std::function<void(uint64_t, uint64_t)>& progress) {
  const bool save =
      !params->Exists("СохранятьВБазуДанных") || params->Get_AsBoolean("СохранятьВБазуДанных");
  const bool duplicates = params->Get_AsBoolean("РазрешитьДублированиеЗаголовков");
  // Emptied once for the whole file: the documents add their layers to one list, and the single
  // save at the end takes the file as a whole or not at all.
  commitList_.clear();
  ForgetImportStates();
  sourceName_ = path;
  std::vector<TImportCounts> counts;
  try {
    uint64_t total = 0;
    {
      // Opened at its end, so the position is the file's size. A file that does not open leaves 0
      // here, and the readers below deal with it.
      std::ifstream probe(path, std::ios::binary | std::ios::ate);
      if (probe) total = static_cast<uint64_t>(probe.tellg());
    }
    // A documents file is read a document at a time; a file of one exchange document whole.
    bool single = false;
    {
      TXmlDocumentsReader probe(path);
      probe.Next();
      // The name of the root is known once the first document has been read. The probe is closed
      // with this block and the file is read again from its start.
      single = probe.RootName() != kDocumentsRoot;
    }
    auto importOne = [&](const Ref<TXmlDocument>& next, bool first) {
      Ref<IParamValues> one = TParamValues::Create({{"ХМЛДокумент", ItfValue(next)}});
      // Only the first document carries these options. "СброситьКэшДанных" given with a later one
      // would drop the layers that hold what the earlier documents have put in but not yet saved.
      if (first)
        for (const char* name :
             {"РазрешитьДублированиеЗаписей", "СброситьКэшДанных", "ЗапускСИнтерфейса"})
          if (params->Exists(name)) one->Set_Value(name, params->Get_Value(name));
      Ref<TXmlDocument> document = PrepareImport(one);
      if (document) ImportDocument(document, duplicates);
    };
    if (single) {
      Ref<TXmlDocument> whole = TXmlDocument::Create();
      whole->LoadFile(path);
      importOne(whole, true);
      if (progress) progress(total, total);
    } else {
      TXmlDocumentsReader reader(path);
      bool first = true;
      // One document is held at a time, but its records stay in the cached layers until the save,
      // so a later document can match records brought by an earlier one.
      while (Ref<TXmlDocument> next = reader.Next()) {
        importOne(next, first);
        first = false;
        // Keeps the progress within the total: 1200 bytes read of a file measured at 1000 are told
        // as 1000 of 1000.
        if (progress) progress(std::min(reader.BytesRead(), total), total);
      }
    }
    // Counted before the save, while the changes are still pending in the layers.
    counts = PendingCounts();
    if (save) SaveImported();
  } catch (const EXmlParseError&) {
    // Where the file is broken is told as the parser found it.
    ClearLayerCache();
    // Cleared on every way out, or the error messages of a later import would name this file.
    sourceName_.clear();
    throw;
  } catch (const std::exception& error) {
    ClearLayerCache();
    sourceName_.clear();
    throw EBaseException(error.what());
  }
  sourceName_.clear();
  return counts;
}

std::vector<TSynchronizationManager::TImportCounts> TSynchronizationManager::PendingCounts() const {
  std::vector<TImportCounts> counts;
  for (const Ref<ILayer>& layer : commitList_) {
    TImportCounts c;
    c.Alias = LayerAliasOf(layer);
    TStaticSet& data = *layer->GetData();
    // Kinds other than 2 and 8 count as modified: the kinds 2, 2, 8 and 4 give two inserted, one
    // deleted and one modified. A layer of the list without changes still gets its entry, with
    // zeros.
    for (int i = 0; i < data.ChangeCount(); ++i) switch (data.ChangeKind(i)) {
        case 2:
          ++c.Inserted;
          break;
        case 8:
          ++c.Deleted;
          break;
        default:
          ++c.Modified;
      }
    counts.push_back(std::move(c));
  }
  return counts;
}

// ---- One document ----------------------------------------------------------------------------

Ref<ILayer> TSynchronizationManager::ImportDocument(const Ref<TXmlDocument>& document,
                                                    bool allowDuplicates) {
  TXmlElement root = document ? document->DocumentElement() : TXmlElement();
  // A missing document or one without a root is no error: nothing is imported and no event is
  // fired.
  if (!root) return nullptr;
  const TDocumentAttributes attributes = ReadDocumentAttributes(root);
  // The root layer is opened before this document's natural-key setting is taken: a layer not
  // cached yet is made with the setting the previous document left.
  Ref<ILayer> layer;
  if (!attributes.Class.empty()) layer = OpenLayerForImport(attributes.Class, root);
  naturalKeyControlOff_ = attributes.NoNaturalKeyControl;
  documentVersion_ = attributes.Version;
  PrepareDescriptionsImport(layer, root);

  Ref<IInterface> self(Ref<ISynchronizationManager>(this));
  FireSyncEvent("ПередИмпортом",
                TParamValues::Create({{"Менеджер", ItfValue(self)},
                                      {"ХМЛДокумент", ItfValue(XmlNodeObject(root))},
                                      {"Слой", ImportLayerValue(layer)}}));
  const bool keptDuplicates = duplicateHeaders_;
  duplicateHeaders_ = allowDuplicates;
  auto restore = [&] { duplicateHeaders_ = keptDuplicates; };
  // The counter links the two passes. With start 0 and three flat records, pass 0 numbers them 0,
  // 1 and 2 and ends at 3; pass 1 starts again at 0, meets the same elements in the same order and
  // finds each record by its number. The next document starts at 3, so numbers do not repeat
  // between documents sharing a layer.
  const int start = recordCounter_;
  int end = start;
  const char* method = "Вставка данных документа: ";
  try {
    failedLine_ = 0;
    ImportContainer(root, layer, 0, 0);
    end = recordCounter_;
    counterHigh_ = std::max(counterHigh_, end);
    recordCounter_ = start;
    method = "Проставление ссылок в документе: ";
    ImportContainer(root, layer, 1, 0);
    recordCounter_ = end;
  } catch (const std::exception& error) {
    // Has to come before RaiseWithStack, which does not return.
    restore();
    // A failure in pass 1 moves the counter past the numbers pass 0 gave out. After a failure in
    // pass 0 end still equals start, and the counter stays where it stopped.
    if (end != start) recordCounter_ = end;
    RaiseWithStack(error, method);
  }
  restore();
  FireSyncEvent("ПослеИмпортa", TParamValues::Create({{"Менеджер", ItfValue(self)},
                                                      {"ХМЛДокумент", ItfValue(document)},
                                                      {"Слой", ImportLayerValue(layer)}}));
  return layer;
}

void TSynchronizationManager::RaiseWithStack(const std::exception& error, const char* method) {
  std::string where;
  if (failedLine_ > 0)
    where = (sourceName_.empty() ? std::string("строка ") : sourceName_ + ":") +
            std::to_string(failedLine_);
  failedLine_ = 0;
  std::string message = "\r\n" + std::string(error.what());
  if (!where.empty()) message += "\r\n" + where;
  // Before any record was begun the error names the class and the step; afterwards the import
  // stack tells the place instead.
  if (importStack_.empty()) throw EBaseException(ClassName(), message, method);
  std::string stack;
  for (const std::string& line : importStack_) stack += line + "\r\n";
  // Entries are popped on success only, so at a failure the stack holds the records being worked
  // on, outermost first. Left uncleared, they would show up in the next error.
  importStack_.clear();
  throw EBaseException(message + "\r\n\r\nСтек импорта: \r\n" + stack + "\r\n");
}

void TSynchronizationManager::ImportContainer(const TXmlElement& container,
                                              const Ref<ILayer>& layer, int pass, int depth) {
  // Elements are told apart by tag without regard to case, and a tag that is neither "Объект" nor
  // "Коллекция" is passed over. Both passes must walk the same elements in the same order, since
  // the counter depends on it.
  for (const TXmlElement& element : container.ChildElements()) {
    const std::string tag = element.NodeName();
    try {
      if (Text::SameText(tag, kObjectElement)) {
        if (!layer)
          throw EBaseException(ClassName(),
                               "В документе обмена нет атрибута \"Класс\" для записей \"Объект\"",
                               "Import");
        TStaticSet& data = *layer->GetData();
        if (pass == 0) {
          std::string key;
          // Allowed duplicates concern the root's own records only. At depth 1 and deeper a record
          // is still matched by its natural key.
          if (duplicateHeaders_ && depth == 0) {
            data.Append();
          } else if (HasNaturalKey(layer)) {
            key = CalcElementNaturalKey(element, layer);
            // A match moves the cursor to the existing record, and ImportRecord then updates it;
            // without a match the appended row is filled. The key is also what the import stack
            // shows, so a record appended without matching is listed with an empty one.
            if (TRecordBuffer found = KeyIndexOf(layer).Exact(key))
              data.GotoRecord(found);
            else
              data.Append();
          } else {
            data.Append();
          }
          importStack_.push_back(Text::Format("Импорт документа [%s]: %s",
                                              {Variant(LayerAliasOf(layer)), Variant(key)}));
          ImportRecord(element, layer, 0);
          // Stored after the record was written and posted, so that the number lands in the
          // finished row; pass 1 looks for it there.
          StoreProcessedNumber(data, kProcessedNumField, recordCounter_);
          if (TRecordBuffer record = data.CurrentRecord()) {
            numberedRecords_[recordCounter_] = {layer.get(), record};
            auto it = keyIndexes_.find(layer.get());
            // A later element with the same key must find this record instead of appending a
            // second one. Only an index already in use is told; one made later is built from the
            // data as it then stands.
            if (it != keyIndexes_.end()) it->second.second->Add(record);
          }
          importStack_.pop_back();
        } else {
          const std::string key = CalcElementNaturalKey(element, layer);
          importStack_.push_back(Text::Format("Проставление ссылок в документе [%s]: %s",
                                              {Variant(LayerAliasOf(layer)), Variant(key)}));
          // Often the cursor is already on the right record, so its number is tested before a
          // search is made.
          if (ProcessedNumberOf(data, data.CurrentRecord(), kProcessedNumField) != recordCounter_ &&
              !GotoNumberedRecord(layer, recordCounter_))
            throw EBaseException(
                "Внутренняя ошибка импорта: не удалось найти запись для проставления ссылок");
          ImportRecord(element, layer, 1);
          importStack_.pop_back();
        }
        ++recordCounter_;
        if (IsEditing(data)) data.Post();
      } else if (Text::SameText(tag, kCollectionElement)) {
        // The root is depth 0. A "Коллекция" met at depth 63 is still opened and its content runs
        // at depth 64; another one met there is refused, so 64 levels pass and the 65th fails.
        if (depth >= kMaxCollectionDepth)
          throw EBaseException(ClassName(),
                               "Документ обмена вложен глубже " +
                                   std::to_string(kMaxCollectionDepth) + " уровней \"Коллекция\"",
                               "Import");
        // Runs in both passes. Pass 1 depends on getting the same cached layer as pass 0, which
        // follows from the same alias and attributes.
        Ref<ILayer> inner = OpenLayerForImport(element.GetAttribute("Класс"), element);
        ImportContainer(element, inner, pass, depth + 1);
      }
    } catch (...) {
      // The exception climbs through all enclosing containers, and only the innermost one finds 0
      // here; the outer ones must not replace its line with their own.
      if (failedLine_ == 0) failedLine_ = element.Line();
      throw;
    }
  }
  // A layer is listed once, when its first container ends in pass 1. A nested collection ends
  // before the container around it, so its layer comes earlier in the list unless the outer one
  // was there already. SaveImported follows this order.
  if (pass == 1 && layer &&
      std::find(commitList_.begin(), commitList_.end(), layer) == commitList_.end())
    commitList_.push_back(layer);
}

bool TSynchronizationManager::GotoNumberedRecord(const Ref<ILayer>& layer, int counter) {
  TStaticSet& data = *layer->GetData();
  auto it = numberedRecords_.find(counter);
  // The remembered buffer is used only while it belongs to this layer and still bears this number.
  // Otherwise the number is located in the data set.
  if (it != numberedRecords_.end() && it->second.first == layer.get() &&
      ProcessedNumberOf(data, it->second.second, kProcessedNumField) == counter &&
      data.GotoRecord(it->second.second))
    return true;
  return data.Locate(kProcessedNumField, Variant(counter));
}

Usynckeyindex::TNaturalKeyIndex& TSynchronizationManager::KeyIndexOf(const Ref<ILayer>& layer) {
  auto& entry = keyIndexes_[layer.get()];
  // Made anew when the layer has received another data set, because the old index points at the
  // rows of the former one. The entry holds the layer itself too, so the address used as the key
  // cannot pass to another layer meanwhile.
  if (!entry.second || entry.second->Data() != layer->GetData()) {
    entry.first = layer;
    entry.second = std::make_unique<Usynckeyindex::TNaturalKeyIndex>(layer->GetData());
  }
  return *entry.second;
}

// Both maps refer to row buffers of the cached layers, so they are dropped together.
void TSynchronizationManager::DropImportIndexes() {
  keyIndexes_.clear();
  numberedRecords_.clear();
}

// ---- One record ------------------------------------------------------------------------------

void TSynchronizationManager::ImportRecord(const TXmlElement& element, const Ref<ILayer>& layer,
                                           int pass) {
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<IParamValues> ask = TParamValues::Create(
      {{"Описание", ItfValue(description)}, {"Слой", ImportLayerValue(layer)}});
  // The same event as in the export, so handlers connected to it decide which fields are read as
  // well as which are written.
  FireSyncEvent("ПолучитьСписокПолей", ask);
  std::vector<std::string> names;
  for (const std::string& name : Text::CommaTextSplit(ask->Get_AsString("Поля")))
    if (!Text::Trim(name).empty()) names.push_back(Text::Trim(name));
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  TStaticSet& data = *layer->GetData();

  if (pass == 0) {
    FireSyncEvent("ДоИмпортаЗаписи",
                  TParamValues::Create({{"Слой", ImportLayerValue(layer)},
                                        {"ХМЛЭлемент", ItfValue(XmlNodeObject(element))}}));
    // An appended record is already open, and its insert state is what the next line needs to see.
    if (!IsEditing(data)) data.Edit();
    const bool inserted = data.State() == dsInsert;
    // A matched record of an ordinary layer was found by this key and needs no new one. The text
    // goes straight into the active buffer, past the field's setter.
    if (inserted || IsCalculated(layer))
      if (TField* key = data.FindField("NaturalKey"); key && key->Sector())
        key->Sector()->SetBufString(data.ActiveBuffer(), CalcElementNaturalKey(element, layer));
    // A document's state is judged before it is read (exchange/sync/SyncImportStates.cpp).
    bool stateJudged = false;
    TField* state = data.FindField(kStateField);
    // Judged only when the handlers listed the state field. A true answer makes the loop below
    // leave the field alone; otherwise it is read like any other value.
    if (state && std::any_of(names.begin(), names.end(), [](const std::string& name) {
          return Text::SameText(name, kStateField);
        }))
      stateJudged = JudgeImportedState(element, layer, *state, inserted,
                                       CalcElementNaturalKey(element, layer));
    auto* enums = dynamic_cast<TEnumStore*>(enumStore_.get());
    std::vector<std::string> details;
    for (const std::string& name : names) {
      if (stateJudged && Text::SameText(name, kStateField)) continue;
      int32_t enumID = 0;
      // A name the description lacks is still read when the rows have such a field, with 0 as its
      // enumeration.
      if (fields->Find(name)) {
        const int type = fields->FieldType();
        // These types are not plain values. Type 13 waits for ResolveReference in pass 1, type 14
        // with aggregation 2 is imported as a detail once the record is posted, and type 19 is
        // left to pass 1 entirely.
        if (type == 13 || type == 14 || type == 19) {
          if (type == 14 && fields->AggregationType() == 2) details.push_back(name);
          continue;
        }
        if (fields->FieldRole() == 3) continue;
        if (type == 8) enumID = fields->EnumRef();
      }
      TField* field = data.FindField(name);
      if (!field) continue;
      ReadField(element, *field, documentVersion_, enums, enumID);
    }
    data.Post();
    FireSyncEvent("ПослеИмпортаЗаписи",
                  TParamValues::Create({{"Слой", ImportLayerValue(layer)},
                                        {"ХМЛЭлемент", ItfValue(XmlNodeObject(element))}}));
    // The details come after the post, when the record they belong to is in the data set and no
    // longer open.
    for (const std::string& name : details) ImportDetail(element, layer, 0, name);
    return;
  }

  // Remembered because resolving references and importing details can move the cursor; the steps
  // below come back to this row.
  TRecordBuffer record = data.CurrentRecord();
  bool changed = false;
  std::vector<std::pair<std::string, int>> details;
  for (const std::string& name : names) {
    if (!fields->Find(name)) continue;
    const int type = fields->FieldType();
    if (type == 13) {
      std::string fieldName = fields->FieldName();
      // The call stands to the left of the "or" on purpose: the other way round, the first changed
      // reference would keep all later ones from being resolved.
      changed = ResolveReference(element, layer, fieldName) || changed;
    } else if ((type == 14 || type == 19) && fields->AggregationType() == 2) {
      // Names and types are copied out, since the description's cursor has moved on by the time
      // the details are imported.
      details.emplace_back(fields->FieldName(), type);
    }
  }
  // The computed fields follow the parts just written (a post without a change marks nothing).
  if (changed && record && data.GotoRecord(record)) {
    data.Edit();
    data.Post();
  }
  for (const auto& [name, type] : details) {
    // The previous detail may have left the cursor on another row, so each one starts from the
    // owner again.
    data.GotoRecord(record);
    // Type 19 was skipped in pass 0, so both passes over its records run here, values first and
    // references after.
    if (type == 19) ImportDetail(element, layer, 0, name);
    ImportDetail(element, layer, 1, name);
  }
  data.GotoRecord(record);
  // A post alone may leave the record unmodified although its references changed, and the save
  // would then miss it. An inserted record keeps its own status.
  if (changed && data.UpdateStatus() == usUnmodified) data.SetUpdateStatus(usModified);
  if (changed) {
    Ref<IParamValues> event =
        TParamValues::Create({{"НаборДанных", ItfValue(layer->GetDataSetAdapter())}});
    // The layer's own handlers run only for a record whose references changed, and only after its
    // status is set.
    if (layer->HasHandlers("ДоПринятияИзменений")) layer->FireEvent("ДоПринятияИзменений", event);
    if (layer->HasHandlers("ПослеПринятияИзменений"))
      layer->FireEvent("ПослеПринятияИзменений", event);
  }
  FireSyncEvent("ПослеИмпортаСсылочнойЗаписи",
                TParamValues::Create({{"Слой", ImportLayerValue(layer)}}));
}

// ---- Layers ----------------------------------------------------------------------------------

Ref<ILayer> TSynchronizationManager::OpenLayerForImport(const std::string& alias,
                                                        const TXmlElement& element) {
  bool known = false;
  if (TLayersManager* layers = GetLayersManager()) {
    try {
      known = layers->LayerExists(alias) || layers->GetPrototype(Variant(alias));
    } catch (const EBaseException&) {
      known = false;
    }
  }
  if (!known) {
    Ref<IParamValues> ask = TParamValues::Create(
        {{"Менеджер", ItfValue(Ref<IInterface>(Ref<ISynchronizationManager>(this)))},
         {"АлиасСлоя", Variant(alias)}});
    FireSyncEvent("ОписаниеСлояОтсутствует", ask);
    // The import stops only when a handler answers true. With no answer, or false, opening the
    // layer is still tried.
    if (ask->Exists("Результат") && ask->Get_AsBoolean("Результат"))
      throw EBaseException(ClassName(), "Описание слоя: " + alias + " отсутсвует.",
                           "Импорт описаний");
  }
  Ref<IVariables> variables = CoVariables::Create();
  const std::string version = element.GetAttribute("LayerVersion");
  // The attributes of this very element become the context of its layer: the version as text, the
  // budget as an integer. An absent attribute sets no variable.
  if (!version.empty()) variables->SetValue(kDataVersionVariable, Variant(version));
  const std::string budget = element.GetAttribute("BudgetRef");
  if (!budget.empty()) variables->SetValue(kBudgetVariable, Variant(Text::StrToInt(budget)));
  Ref<ILayer> layer;
  OpenLayer(alias, variables, layer);
  return layer;
}

void TSynchronizationManager::PrepareDescriptionsImport(const Ref<ILayer>& layer,
                                                        const TXmlElement& root) {
  if (!layer) return;
  // Taken from each document that has a root layer, before the test for the layer of descriptions
  // narrows the rest.
  matchByNaturalKey_ = ReadDocumentAttributes(root).MatchByNaturalKey;
  if (!Text::SameText(LayerAliasOf(layer), kDescriptionsAlias)) return;
  std::string move = root.GetAttribute("ПереместитьДанные");
  // The user's setting outweighs the attribute, even an explicit "0".
  if (Uprojectutils::GetUserBoolSetting("ВсегдаПереноситьДанные", "Updater")) move = "1";
  const char* check = nullptr;
  // The start from the interface is tested first and takes the ordinary check. Otherwise a wish to
  // move data takes the second one, and with neither no controller is connected:
  // "ПереместитьДанные" of "0" with the user's setting off ends here.
  if (startedFromInterface_)
    check = "Платформа.Слои.Интерфейс.ПроверитьИзменениеТаблицИПолей";
  else if (!move.empty() && move != "0")
    check = "Платформа.Слои.Интерфейс.ПроверитьИзменениеТаблицИПолейБезЗапроса";
  if (!check) return;
  // Descriptions changed without the check of their tables and fields would leave stored data
  // under the wrong columns: such an import stops instead.
  try {
    layer->ConnectController("ПередЗакрытиемТранзакции", Ucontrollersitf::CreateController(check));
  } catch (const std::exception& error) {
    throw EBaseException(
        ClassName(),
        std::string("Импорт описаний слоёв невозможен без проверки изменений таблиц и полей: ") +
            error.what(),
        "Импорт описаний");
  }
}

void TSynchronizationManager::PrepareHeaderLayer(const Ref<ILayer>& header, TXmlElement& root) {
  Ref<IVariables> context = header->GetContextParams();
  // The document's version and budget go into the context before the layer is registered, so that
  // it enters the cache with them. A layer without a context is registered as it is.
  if (context) {
    const std::string version = root.GetAttribute("LayerVersion");
    if (!version.empty()) context->SetValue(kDataVersionVariable, Variant(version));
    const std::string budget = root.GetAttribute("BudgetRef");
    if (!budget.empty()) context->SetValue(kBudgetVariable, Variant(Text::StrToInt(budget)));
  }
  RegisterLayerInCache(header, nullptr);
  if (context) {
    // The other direction: what the header knew and the document did not is written to the root.
    // With a budget of 5 in the context and no "BudgetRef", the root gets "5", and
    // OpenLayerForImport then reads the same value.
    const std::string version = VarToStr(context->GetValue(kDataVersionVariable));
    if (!version.empty()) root.SetAttribute("LayerVersion", version);
    const std::string budget = VarToStr(context->GetValue(kBudgetVariable));
    if (!budget.empty()) root.SetAttribute("BudgetRef", budget);
  }
}

// ---- The save --------------------------------------------------------------------------------

// Every layer of the commit list is saved inside one unit of work of the layers manager's query
// manager: each layer's save joins it and waits for its end, so the unit commits only when every
// layer saved, and any failure (a statement, a handler of "ПередКомитом", a layer's own refusal)
// rolls every layer back. Referential-integrity control is off for the save: the layers are
// written in first-touch order, not in the order their references would need.
void TSynchronizationManager::SaveImported() {
  // Nothing to save is no error, and then no database connection is needed either.
  if (commitList_.empty()) return;
  TLayersManager* layers = GetLayersManager();
  Ref<TQueryManager> queryManager = layers ? layers->GetQueryManager() : nullptr;
  if (!queryManager) throw EBaseException(ClassName(), "Нет связи с базой данных", "Import");
  // The save writes the keys of the new records: the indexes are made anew when next asked. Let
  // go of before the save, which holds a copy of every changed record at its peak.
  DropImportIndexes();
  {
    // Declared before the unit of work and therefore destroyed after it: the property is put back
    // only when the unit has ended, by commit or by rollback.
    TReferenceControlOff off;
    // Inside a caller's unit of work the caller's end commits.
    const bool outermost = queryManager->UpdatesDepth() == 0;
    TUpdateBlock unit(*queryManager);
    for (const Ref<ILayer>& layer : commitList_) {
      // Fired for a layer right before its own save, so its handlers can still change the records;
      // layers earlier in the list are already written within the unit by then.
      FireSyncEvent("ПередКомитом", TParamValues::Create({{"Слой", ImportLayerValue(layer)}}));
      LayerObjectOf(layer).Save(false);
    }
    // Inside a caller's unit an unfinished commit is expected and passes. Only the outermost unit
    // treats it as a failed import.
    if (!unit.Commit() && outermost)
      throw EBaseException(ClassName(), "Импорт не сохранён: транзакция была откачена", "Import");
  }
  // An import of rights, workflow schemes or layer descriptions makes the database's guards anew
  // once it committed, as an administrator's save of them does; on the host's connection, which
  // names the server and the login (inside a caller's unit of work nothing is committed yet).
  if (queryManager->UpdatesDepth() == 0 &&
      std::any_of(commitList_.begin(), commitList_.end(), [](const Ref<ILayer>& layer) {
        return Urowguards::FollowsLayer(LayerAliasOf(layer));
      })) {
    Ref<TQueryManager> host = Uusers::HostDatabase();
    Urowguards::RegenerateAfterSave(host ? *host : *queryManager);
  }
}
