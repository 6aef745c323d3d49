// The export of the synchronization manager: the records of an open layer become exchange
// documents, one per record or one for all. Which fields travel, how a reference is written, which
// dependent records go inside a record and which header a record belongs to are asked of the
// handlers connected to the manager's events.
#include <algorithm>

#include "exchange/document/ExchangeDocument.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-controllers/NonCopyableFields.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

using namespace Uexchangedocument;

namespace {

constexpr const char* kRootNameParameter = "ИмяКорневогоЭлемента";

Variant LayerValue(const Ref<ILayer>& layer) {
  return Variant(Ref<IInterface>(layer));
}

//! The upper-case names of a comma list, blanks around each dropped.
std::vector<std::string> UpperNames(const std::string& list) {
  std::vector<std::string> names;
  for (const std::string& name : Text::CommaTextSplit(list)) {
    const std::string trimmed = Text::Trim(name);
    if (!trimmed.empty()) names.push_back(Text::UpperCase(trimmed));
  }
  return names;
}

bool Holds(const std::vector<std::string>& upperNames, const std::string& name) {
  // The list must already be in upper case, as UpperNames makes it; only the name is converted
  // here.
  return std::find(upperNames.begin(), upperNames.end(), Text::UpperCase(name)) != upperNames.end();
}

//! Whether the layer's records are skipped when their "ID" is null: a calculated layer's rows
//! that no stored record stands behind.
bool SkipsRecordsWithoutID(const Ref<ILayer>& layer) {
  return Usynclayercache::IsCalculated(layer) && layer->GetData()->FindField("ID");
}

bool WithoutID(TStaticSet& data) {
  TField* id = data.FindField("ID");
  return id && id->IsNull();
}

}  // namespace

void TSynchronizationManager::Export(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams("Экспорт описаний", params, {"Слой"});
  if (TLayersManager* layers = GetLayersManager())
    enumStore_ = Ref<IInterface>(layers->GetEnumStore());
  errorLog_.clear();
  // Without the parameter the manager keeps the setting of the previous call.
  if (params->Exists("ОстановитьсяНаОшибку"))
    stopOnError_ = params->Get_AsBoolean("ОстановитьсяНаОшибку");
  deepExport_ = params->Get_AsBoolean("ТипЭкспорта");
  excludeNonCopyable_ = params->Get_AsBoolean("ИсключитьНекопируемыеПоля");
  excludeReadOnly_ = params->Get_AsBoolean("ИсключитьТолькоДляЧтения");
  const bool oneDocument = params->Get_AsBoolean("ЭкспортироватьВОдинФайл");
  // Cleared once per call, not per layer: the layers of a deep export come back through
  // ExportLayerRecords and share this set, so a record reached by several references is written
  // once.
  exportedKeys_.clear();

  // "ПослеЭкспорта" is fired whatever happens to the records.
  auto finish = [this] {
    ClearParameters();
    Ref<IParamValues> after = TParamValues::Create(
        {{"Статус", Variant(!errorLog_.empty())}, {"СообщениеОбОшибке", Variant(errorLog_)}});
    FireSyncEvent("ПослеЭкспорта", after);
  };
  try {
    ExportLayerRecords(params->Get_AsItf<ILayer>("Слой"), oneDocument);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

Ref<TXmlDocument> TSynchronizationManager::NewExportDocument(const Ref<ILayer>& layer) {
  const std::string rootName = Text::Trim(VarToStr(GetParameter(kRootNameParameter)));
  // A document without a root cannot be written, and a half-made one must not reach a file.
  if (rootName.empty())
    throw EBaseException(ClassName(), "Не задано имя корневого элемента документа обмена",
                         "Export");
  return CreateExchangeDocument(rootName, LayerAliasOf(layer));
}

void TSynchronizationManager::ExportLayerRecords(const Ref<ILayer>& layer, bool oneDocument) {
  if (!layer) return;
  Ref<TStaticSet> data = layer->GetData();
  // A layer with no records produces no document and no "ЭкспортХМЛДокумента", whichever mode is
  // on.
  if (!data || data->RecordCount() == 0) return;
  const bool skipMode = SkipsRecordsWithoutID(layer);
  const std::string alias = LayerAliasOf(layer);
  Ref<TXmlDocument> document;
  for (data->First(); !data->Eof(); data->Next()) {
    // With one document for all, the first record makes it and the later ones reuse it. The call
    // stands outside the try, so a missing root name ends the export of this layer instead of
    // being logged for each record.
    if (!oneDocument || !document) document = NewExportDocument(layer);
    if (skipMode && WithoutID(*data)) continue;
    TXmlElement root = document->DocumentElement();
    TXmlElement object;
    std::string naturalKey;
    try {
      // The header may be another layer than the one walked: its key and fields are written, while
      // the document's root and the alias in the duplicate check stay those of the walked layer.
      Ref<ILayer> subject = DetermineHeaderLayer(layer);
      naturalKey = GetNaturalKey(subject);
      // A record without a natural key cannot be told from another: it is never taken for one
      // already written.
      if (!naturalKey.empty() && !exportedKeys_.insert(alias + ";" + naturalKey).second) continue;
      object = document->CreateElement(kObjectElement);
      root.AppendChild(object);
      ExportRecord(object, subject);
    } catch (const EBaseException& error) {
      // A failed record leaves nothing half-written in a document that others import.
      if (object && object.ParentNode()) root.RemoveChild(object);
      if (stopOnError_) throw EBaseException(error.Message());
      errorLog_ += error.Message() + "\r\n";
      continue;
    }
    if (!oneDocument) {
      Ref<IParamValues> ready = TParamValues::Create(
          {{"ХМЛДокумент", Variant(Ref<IInterface>(document))},
           {"НатуральныйКлюч", Variant(naturalKey)},
           {"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(this)))}});
      FireSyncEvent("ЭкспортХМЛДокумента", ready);
    }
  }
  if (oneDocument && document) {
    // Sent once after the last record, and without "НатуральныйКлюч", since the document may hold
    // many records.
    Ref<IParamValues> ready = TParamValues::Create(
        {{"ХМЛДокумент", Variant(Ref<IInterface>(document))},
         {"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(this)))}});
    FireSyncEvent("ЭкспортХМЛДокумента", ready);
  }
}

Ref<ILayer> TSynchronizationManager::DetermineHeaderLayer(const Ref<ILayer>& layer) {
  Ref<IParamValues> ask = TParamValues::Create({{"Слой", LayerValue(layer)}});
  FireSyncEvent("ОпределитьЗаголовок", ask);
  // A handler that sets no "Заголовок", or a nil one, leaves the layer itself as the header.
  if (ask->Exists("Заголовок"))
    if (Ref<ILayer> header = ask->Get_AsItf<ILayer>("Заголовок")) return header;
  return layer;
}

void TSynchronizationManager::ExportRecord(TXmlElement& element, const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<IParamValues> ask = TParamValues::Create(
      {{"Описание", Variant(Ref<IInterface>(description))}, {"Слой", LayerValue(layer)}});
  // The handlers choose the fields and their order, and the filters below keep that order.
  FireSyncEvent("ПолучитьСписокПолей", ask);
  std::vector<std::string> names;
  for (const std::string& name : Text::CommaTextSplit(ask->Get_AsString("Поля")))
    if (!Text::Trim(name).empty()) names.push_back(Text::Trim(name));

  std::vector<std::string> nonCopyable;
  if (excludeNonCopyable_) nonCopyable = UpperNames(Ulayerfields::NonCopyableFieldList(layer));

  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  if (excludeReadOnly_) {
    // Gathered in one full run over the description, before the Find calls below start moving its
    // cursor.
    std::vector<std::string> readOnly;
    for (fields->First(); !fields->Eof(); fields->Next())
      if (fields->ReadOnly() || fields->FieldRole() == 0)
        readOnly.push_back(Text::UpperCase(fields->FieldName()));
    std::erase_if(names, [&](const std::string& name) { return Holds(readOnly, name); });
  }

  TObjectWriter writer(element);
  for (const std::string& name : names) {
    if (Holds(nonCopyable, name)) continue;
    // Find positions the description anew for each name, because ExportField fires handlers and
    // may export other layers, which can move the cursor. EnumRef is read before that call for the
    // same reason.
    if (!fields->Find(name) || fields->FieldRole() == 3) continue;
    ExportField(writer, layer, fields->EnumRef(), name);
  }
  writer.Finish();
}

void TSynchronizationManager::ExportField(TObjectWriter& writer, const Ref<ILayer>& layer,
                                          int32_t enumID, const std::string& name) {
  Ref<IParamValues> ask = TParamValues::Create({{"Слой", LayerValue(layer)},
                                                {"Поле", Variant(name)},
                                                {"ГлубокаяВыгрузка", Variant(deepExport_)}});
  // One question with several possible answers, tried in order. "Объекты" exports other layers and
  // lets the method go on; "Свойства" and a non-nil "Ссылка" end it; without them the field is
  // written as a plain value.
  FireSyncEvent("ОбработатьСсылку", ask);
  if (deepExport_ && ask->Exists("Объекты")) {
    if (Ref<IList> objects = ask->Get_AsItf<IList>("Объекты")) {
      // Each referenced record gets a document of its own, sent out before the record that refers
      // to it is finished.
      for (int i = 0; i < objects->Size(); ++i)
        ExportLayerRecords(Supports<ILayer>(objects->Get(i)), false);
      objects->Clear();
    }
  }
  if (ask->Exists("Свойства")) {
    Ref<ILayer> properties = ask->Get_AsItf<ILayer>("Свойства");
    if (properties && properties->GetData() && properties->GetData()->RecordCount() > 0) {
      TXmlElement records = writer.WriteRecords(name, LayerAliasOf(properties));
      ExportPropertyRecords(records, properties);
    }
    // Ends here even without property records: the field is then left out, not written as a plain
    // value.
    return;
  }
  if (ask->Exists("Ссылка")) {
    if (Ref<ILayer> target = ask->Get_AsItf<ILayer>("Ссылка")) {
      // The same set is passed on, so these handlers see the layer, the field and the target
      // already found.
      FireSyncEvent("ПроверитьСвязанныйДокумент", ask);
      writer.WriteReference(name, GetNaturalKey(target));
      return;
    }
  }
  // Also reached when "Ссылка" holds nil. A described field that the rows lack is left out.
  TField* field = layer->GetData()->FindField(name);
  if (!field) return;
  auto* enums = dynamic_cast<TEnumStore*>(enumStore_.get());
  writer.WriteField(name, *field, enums, enumID);
}

void TSynchronizationManager::ExportPropertyRecords(TXmlElement& container,
                                                    const Ref<ILayer>& properties) {
  Ref<TStaticSet> data = properties->GetData();
  const bool skipMode = SkipsRecordsWithoutID(properties);
  TRecordsWriter records(container);
  // No duplicate check and no catch here: an error in one property record fails the whole record
  // that owns it.
  for (data->First(); !data->Eof(); data->Next()) {
    if (skipMode && WithoutID(*data)) continue;
    TXmlElement object = records.NewObject();
    Ref<ILayer> subject = DetermineHeaderLayer(properties);
    ExportRecord(object, subject);
    // The key is computed from the element's content, so the record has to be written before it is
    // placed.
    records.Place(object, CalcElementNaturalKey(object, properties));
  }
}
