/*
 * Workflow controllers that check documents before a state transition or act on them around it.
 * Each Perform first checks its required named parameters, then unpacks the document list. The
 * checks write failures into the document's IStateDocContext, and some also send them to a
 * control-result controller. The actions save layers, reject linked records or push a batch of
 * records through a workflow action one by one. The row cursor of a layer's dataset is shared
 * state throughout: code places it with Locate before it asks a customizer, a natural key or a new
 * stateful document about "the current record".
 */
#include "workflow/StateJumpControllers.h"

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/DocumentLinks.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/natural-keys/NaturalKeyValues.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"
#include "workflow/StateDocControllers.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/TransitionHistory.h"
#include "workflow/TypedList.h"

namespace {

// Registration and the list of names both read this one table, so a controller added here appears
// in both. The static is built on the first call, which keeps it usable whatever order the
// program's other globals are initialised in.
const std::vector<Ucontrollerfactory::TControllerRow>& JumpRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TIsDocStateRefLockedController>(),
      Ucontrollerfactory::Row<TIsAcceptedReferredDocumentsControllers>(),
      Ucontrollerfactory::Row<TCheckNoEmptyRejectCauseControllers>(),
      Ucontrollerfactory::Row<TStateDocumentsCommitControllers>(),
      Ucontrollerfactory::Row<TCheckLinksOnDocuments>(),
      Ucontrollerfactory::Row<TRejectAuthoritiesLinkedToNPA>(),
      Ucontrollerfactory::Row<TStateDocumentsApprovedControllers>(),
      Ucontrollerfactory::Row<TStateDocumentsPerformActionControllers>(),
  };
  return rows;
}

//! A document context whose document is a layer record, with that record and its layer.
struct TRecordContext {
  Ref<IStateDocContext> Context;
  Ref<IStatefulDocument> Document;
  // Obtained from Document by an interface query. RecordContexts never returns an entry where this
  // or Layer is null, so callers use both without a test.
  Ref<IEntity> Record;
  Ref<ILayer> Layer;
};

//! The contexts of "Документы" whose documents are layer records; the others are skipped and
//! logged.
std::vector<TRecordContext> RecordContexts(const std::string& sender,
                                           const Ref<IParamValues>& params) {
  Ref<IList> contexts = params->Get_AsItf<IList>("Документы");
  // A value that is not a list stops the whole check, while a single unsuitable item is only
  // logged and passed over below.
  if (!contexts) throw EBaseException(sender, "Параметр Документы не является списком", "Perform");
  std::vector<TRecordContext> result;
  const TItemsAs<IStateDocContext> items(contexts);
  for (int i = 0; i < contexts->Size(); ++i) {
    Ref<IStateDocContext> context = items.At(i);
    // A null item yields a null document, which then fails the record test and is logged like any
    // other item that is not a layer record.
    Ref<IStatefulDocument> document = context ? context->GetDocument() : nullptr;
    Ref<IEntity> record = Supports<IEntity>(document);
    Ref<ILayer> layer = Utransitionhistory::LayerOfDocument(document);
    if (!record || !layer) {
      // The logged position counts from 1, so the item at index 0 is reported as document 1.
      Ulogging::Log(sender + ": документ " + std::to_string(i + 1) +
                    " списка Документы не является записью слоя и не проверяется");
      continue;
    }
    result.push_back({context, document, record, layer});
  }
  return result;
}

//! The text of a document in messages.
std::string DocumentText(const Ref<IStatefulDocument>& document) {
  Ref<IObject> object = Supports<IObject>(document);
  // A document without IObject gives an empty text, so the message is still built, only without a
  // name in it.
  return object ? object->ToString() : std::string();
}

// Replaces the first "%s" only and does not scan the inserted value: "В документе: %s
// заблокирована" with "Акт 5" gives "В документе: Акт 5 заблокирована". A pattern with no "%s"
// comes back unchanged. The 2 is the length of the placeholder.
std::string Fill(const std::string& pattern, const std::string& value) {
  std::string text = pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

//! The control-result controller of the document editor, made once per check.
class TControlResult {
 public:
  // The controller is created here even when no document is reported afterwards, so a failure to
  // create it surfaces before any document is examined.
  TControlResult() : controller_(Ucontrollersitf::CreateController(Ustatejumps::kControlResult)) {}
  void Report(const Ref<IStatefulDocument>& document, int level, const std::string& text) {
    controller_->Perform(TParamValues::Create({{"Документ", Variant(Ref<IInterface>(document))},
                                               {"УровеньОшибки", Variant(level)},
                                               {"ТекстОшибки", Variant(text)}}));
  }

 private:
  Ref<IController> controller_;
};

//! Whether the layer's transition journal holds a history row for the unsaved move of `id`.
bool HasHistoryRow(const Ref<ILayer>& layer, const Variant& id) {
  // A layer without a journal counts as having no history row, which lets the caller write one.
  Ref<TTransitionJournal> journal = TTransitionJournal::Of(layer, false);
  if (!journal) return false;
  const std::string key = id.AsString();
  // IDs are compared by their text, so the same number held in variants of different types still
  // matches. An entry whose History is empty does not count, even when its ID is the right one.
  for (const TTransitionJournal::TEntry& entry : journal->Entries())
    if (!entry.History.empty() && entry.ID.AsString() == key) return true;
  return false;
}

//! A reference-book link of a layer: its object, and whether the reference book is a detail of
//! a header document (a field of it leads to its master).
struct THandbookLink {
  Ref<ILayerHandbookObject> Object;
  bool OfAHeader = false;
};

//! The reference-book links of the layer's linked fields, without those of fields of aggregation
//! kind 2 or 3 (details and master links) and those of reference books of layer type 4 over the
//! common data table.
std::vector<THandbookLink> HandbookLinks(const Ref<ILayer>& layer) {
  std::vector<THandbookLink> links;
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  std::vector<std::string> names;
  // Without a customizer or linked fields the result is empty, and CheckRow then has only the
  // detail layers left to examine.
  if (!customizer || !customizer->GetLinkedFields(names)) return links;
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (const std::string& name : names) {
    Ref<ILayerHandbookObject> object =
        Supports<ILayerHandbookObject>(customizer->GetLinkedFieldInfo(name));
    if (!object) continue;
    Ref<IList> described = fields->SelectFields(Udoclinks::EqualsTerm("FieldName", name));
    // Only the first description found for the field name is used.
    Ref<ILayerFieldDescription> field = described && described->Size() > 0
                                            ? Supports<ILayerFieldDescription>(described->Get(0))
                                            : nullptr;
    // A field with no description keeps its link, because only a known kind of 2 or 3 drops it.
    if (field && (field->AggregationType() == 2 || field->AggregationType() == 3)) continue;
    Ref<ILayer> book = object->GetHandbookLayer();
    if (!book) continue;
    Ref<ILayerDescription> bookDescription = book->GetDescription();
    if (bookDescription->LayerType() == 4 &&
        Text::SameText(bookDescription->TableName(), "LayerData"))
      continue;
    // One master-link field in the reference book is enough to mark it as a detail. CheckRow then
    // looks up the header of the located record before judging it.
    Ref<IList> masters = bookDescription->GetFieldsDescription()->SelectFields("AGGREGATIONTYPE=3");
    links.push_back({object, masters && masters->Size() > 0});
  }
  return links;
}

//! The texts of a natural key's value array.
std::vector<std::string> KeyTexts(const Variant& values) {
  std::vector<std::string> texts;
  // A value that is not an array gives an empty list instead of an error.
  if (!values.IsArray()) return texts;
  // The upper bound is inclusive and the lower one need not be 0: bounds 1 to 2 give two texts, in
  // array order.
  for (int i = values.ArrayLowBound(); i <= values.ArrayHighBound(); ++i)
    texts.push_back(values[i].AsString());
  return texts;
}

Ref<ILayer> LayerParam(const std::string& sender, const Ref<IParamValues>& params) {
  // A missing parameter and one holding something other than a layer both end as null here, and so
  // in the same exception.
  Ref<ILayer> layer = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (!layer) throw EBaseException(sender, "Параметр Слой не является слоем", "Perform");
  return layer;
}

}  // namespace

namespace Ustatejumps {

void RegisterStateJumpControllers() {
  Ucontrollerfactory::RegisterRows(JumpRows());
}

TRegisteredNames StateJumpControllersNames() {
  return Ucontrollerfactory::NamesOf(JumpRows());
}

}  // namespace Ustatejumps

// ---- Checks -------------------------------------------------------------------------------------

void TIsDocStateRefLockedController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документы", "Переход"});
  const std::vector<TRecordContext> contexts = RecordContexts(ClassName(), params);
  // One reporter serves all the documents of this call.
  TControlResult result;
  for (const TRecordContext& c : contexts) {
    Ref<ILayerCustomizer> customizer = c.Layer->GetCustomizer();
    Ref<TStaticSet> data = c.Layer->GetData();
    // The customizer answers for the current row: the layer stands on the document's.
    Variant id;
    c.Record->GetFieldValue("ID", id);
    // When the layer has no data or the record has no ID, the cursor is left where it stands.
    if (data && !id.IsClear()) data->Locate("ID", id);
    // A layer with no customizer or no data has nothing that could forbid the change, so the
    // document counts as editable.
    const bool editable =
        !customizer || !data || customizer->CanEditField("DocStateRef", *data, true);
    if (editable) {
      // A passing document is reported too, with the clear level and an empty text, so the
      // control-result controller hears about each examined document and not just the failing
      // ones.
      result.Report(c.Document, Ustatejumps::kLevelClear, "");
      continue;
    }
    const std::string text =
        Fill("В документе: %s заблокирована возможность смены состояний (поле DocStateRef)",
             DocumentText(c.Document));
    c.Context->AddError(text, false, 1);
    result.Report(c.Document, Ustatejumps::kLevelError, text);
  }
}

// Unlike the checks built on RecordContexts, this one throws on an item that is not a record. The
// result of CheckLayer is not needed here, because CheckRow has already put the error into the
// context.
void TIsAcceptedReferredDocumentsControllers::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документы", "Переход"});
  Ref<IList> contexts = params->Get_AsItf<IList>("Документы");
  if (!contexts)
    throw EBaseException(ClassName(), "Параметр Документы не является списком", "Perform");
  Ref<ILayer> layer;
  const TItemsAs<IStateDocContext> items(contexts);
  for (int i = 0; i < contexts->Size(); ++i) {
    Ref<IStateDocContext> context = items.At(i);
    Ref<IStatefulDocument> document = context ? context->GetDocument() : nullptr;
    Ref<IEntity> record = Supports<IEntity>(document);
    if (!record)
      throw EIllegalArgumentException(ClassName(), "не могу привести к IEntity", "Perform");
    // The documents of one check are rows of one layer: that of the first.
    if (!layer) layer = Utransitionhistory::LayerOfDocument(document);
    if (!layer) {
      Ulogging::Log(ClassName() + ": документ " + std::to_string(i + 1) +
                    " списка Документы не является записью слоя и не проверяется");
      continue;
    }
    Variant id;
    record->GetFieldValue("ID", id);
    // CheckLayer is called for the current row only, so the cursor must stand on this document
    // first. A document whose ID is not among the loaded rows is passed over.
    if (!layer->GetData()->Locate("ID", id, loCaseInsensitive)) continue;
    CheckLayer(layer, layer, Ref<IInterface>(context), false);
  }
}

// Examines either the current row or, with allRows, each row until one fails. It recurses through
// CheckRow into the details, while header stays the top layer at any depth, so nested links are
// still compared with the moving document. A layer without data or rows passes.
bool TIsAcceptedReferredDocumentsControllers::CheckLayer(const Ref<ILayer>& layer,
                                                         const Ref<ILayer>& header,
                                                         const Ref<IInterface>& context,
                                                         bool allRows) {
  Ref<TStaticSet> data = layer->GetData();
  if (!data || data->RecordCount() == 0) return true;
  if (!allRows) return CheckRow(layer, header, context);
  // BeginUpdate has to be matched by EndUpdate on both ways out, hence the catch that closes the
  // update and rethrows.
  data->BeginUpdate();
  bool passed = true;
  try {
    for (data->First(); !data->Eof() && passed; data->Next())
      passed = CheckRow(layer, header, context);
  } catch (...) {
    data->EndUpdate();
    throw;
  }
  data->EndUpdate();
  return passed;
}

// Tells whether the book's current record belongs to the document being moved. It finds the
// record's header through the captions controller, then compares the layer alias and the natural
// key. A record whose header cannot be found raises an exception and is not treated as foreign.
bool TIsAcceptedReferredDocumentsControllers::OfTheHeader(const Ref<ILayer>& book,
                                                          const Ref<ILayer>& header) {
  // Created on first use and passed to each later lookup, so the lookups made by this controller
  // share one cache.
  if (!layerCache_) layerCache_ = Ref<IInterface>(Ref<IStringKeyMap>(MakeRef<TStringKeyMap>()));
  Ref<TArrayList> links = MakeRef<TArrayList>();
  links->Add(Ref<IInterface>(Udoclinks::LinkOfRecord(book)));
  Ref<IParamValues> lookup =
      TParamValues::Create({{"Линки", Variant(Ref<IInterface>(Ref<IList>(links)))},
                            {"LayerCache", Variant(layerCache_)}});
  Ucontrollersitf::CreateController(TFindDocumentsCaptions::RegisteredName)->Perform(lookup);
  Ref<IList> headers = lookup->Get_AsItf<IList>("Заголовки");
  Ref<IDocLinkInfo> found =
      headers && headers->Size() > 0 ? Supports<IDocLinkInfo>(headers->Get(0)) : nullptr;
  if (!found) throw EBaseException(ClassName(), "Заголовочный слой не найден", "Perform");
  // The alias is compared without regard to case and before the keys, since equal keys in
  // different layers do not mean the same document.
  if (!Text::SameText(found->GetLayerAlias(), header->GetDescription()->Alias())) return false;
  Variant own;
  Ulayercontrollers::GetNaturalKeyStoreValues(header, own);
  // The lists must agree in length, order and text: {"12", "A"} equals {"12", "A"}, but not {"12"}
  // or {"A", "12"}.
  return KeyTexts(found->GetKeyValues()) == KeyTexts(own);
}

// Checks the links of the current row, then descends into its details. The link loop goes on after
// a failure, so one row can report several unaccepted records, but the details are entered only
// when all the links passed.
bool TIsAcceptedReferredDocumentsControllers::CheckRow(const Ref<ILayer>& layer,
                                                       const Ref<ILayer>& header,
                                                       const Ref<IInterface>& context) {
  const std::vector<THandbookLink> links = HandbookLinks(layer);
  const std::vector<std::string> details = Text::CommaTextSplit(layer->GetDetailNames(1u << 2));
  bool failed = false;
  for (const THandbookLink& link : links) {
    // A link that finds no record has nothing to judge. When it does find one, this call also
    // places the book's cursor, which the field and key reads below depend on.
    if (!link.Object->LocateLinkedRecord(false)) continue;
    Ref<ILayer> book = link.Object->GetHandbookLayer();
    // A record of the moving document's own details does not hold it back.
    if (link.OfAHeader && OfTheHeader(book, header)) continue;
    TStaticSet& values = *book->GetData();
    TField* state = values.FindField("DocStateRef");
    TField* accepted = values.FindField("AcceptDate");
    // Holds the document back only when the referred record has a state but no acceptance date.
    // Books lacking either field, and records with no state, are not subject to the check.
    if (!state || !accepted || state->IsNull() || !accepted->IsNull()) continue;
    std::string key;
    Ulayercontrollers::GetNaturalKeyText(book, key);
    const std::string text = "В слое: " + book->GetDescription()->Alias() +
                             " не утверждена запись с натуральным ключом: " + key;
    Supports<IStateDocContext>(context)->AddError(text, false, 1);
    if (!controlResult_)
      controlResult_ = Ucontrollersitf::CreateController(Ustatejumps::kControlResultByDataSet);
    // The message goes to the layer where the link was found and to the top one, so a failure deep
    // in a detail is also reported on the header.
    for (const Ref<ILayer>& shown : {layer, header})
      controlResult_->Perform(TParamValues::Create({{"Документ", Variant(Ref<IInterface>(shown))},
                                                    {"УровеньОшибки", Variant(1)},
                                                    {"ТекстОшибки", Variant(text)}}));
    failed = true;
  }
  // Each detail is walked in full by CheckLayer with allRows set, and the first detail that fails
  // ends the loop.
  for (size_t i = 0; i < details.size() && !failed; ++i)
    failed = !CheckLayer(layer->GetDetail(Text::Trim(details[i]), 0, false), header, context, true);
  return !failed;
}

void TCheckNoEmptyRejectCauseControllers::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документы", "Переход"});
  const std::vector<TRecordContext> contexts = RecordContexts(ClassName(), params);
  TControlResult result;
  for (const TRecordContext& c : contexts) {
    // Only a null field counts as missing here; the text of the cause is not examined.
    if (!c.Record->IsFieldNull("RejectCause")) {
      result.Report(c.Document, Ustatejumps::kLevelClear, "");
      continue;
    }
    const std::string text =
        Fill("В документе: %s не проставлено значение в поле: Причина отклонения",
             DocumentText(c.Document));
    c.Context->AddError(text, false, 2);
    result.Report(c.Document, Ustatejumps::kLevelError, text);
  }
}

void TCheckLinksOnDocuments::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документы", "УровеньОшибки"});
  const int level = params->Get_AsInteger("УровеньОшибки");
  const bool show = params->Exists("ПоказатьОкно") && params->Get_AsBoolean("ПоказатьОкно");
  // The display flag chooses the controller and also sets "НайтиВсе" in the search, so both must
  // follow the same value.
  Ref<IController> finder = Ucontrollersitf::CreateController(
      show ? "Платформа.Слои.ЛинкиКДокументу.НайтиИПоказатьМодально"
           : TFindLinksOnDocument::RegisteredName);
  Ref<TParamValues> search = TParamValues::Create(
      {{"НайтиВсе", Variant(show)},
       {"ТолькоТранзитивные", Variant(false)},
       {"Рекурсивно", Variant(params->Exists("Рекурсивно") && params->Get_AsBoolean("Рекурсивно"))},
       {"ПоказатьОтклоненные", Variant(false)},
       // The layers the finder opens are opened once for all the documents.
       {"LayerCache", Variant(Ref<IInterface>(Ref<IStringKeyMap>(MakeRef<TStringKeyMap>())))}});
  // Copied only when the caller gave it, so the finder can tell an absent exclusion list from a
  // supplied one.
  if (params->Exists("ИсключитьСлои"))
    search->Set_Value("ИсключитьСлои", params->Get_Value("ИсключитьСлои"));
  for (const TRecordContext& c : RecordContexts(ClassName(), params)) {
    search->Set_Value("Документ", Variant(Ref<IInterface>(c.Document)));
    // The same parameter object is reused for all the documents, so the previous result is cleared
    // first; otherwise links found for one document could be read as belonging to the next.
    search->Set_Value("Линки", Variant::Null());
    finder->Perform(search);
    bool linked = false;
    if (Ref<IList> links = search->Get_AsItf<IList>("Линки"))
      for (int i = 0; i < links->Size() && !linked; ++i) {
        Ref<IDocLinkInfo> link = Supports<IDocLinkInfo>(links->Get(i));
        // One link that is not rejected is enough. Rejected links alone do not mark the document
        // as linked.
        linked = link && !link->GetRejected();
      }
    // With a negative level the search still runs but no error is added.
    if (linked && level >= 0) c.Context->AddError(Ustatejumps::kLinkedMessage, false, level);
  }
}

// ---- Actions ------------------------------------------------------------------------------------

void TStateDocumentsCommitControllers::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документы"});
  Ref<IList> documents = params->Get_AsItf<IList>("Документы");
  // An empty list is a valid call with nothing to save, while a first item without a layer is an
  // error below.
  if (!documents || documents->IsEmpty()) return;
  Ref<IInterface> first = documents->Get(0);
  // The item may be the document itself or a context that carries it; both forms are accepted.
  // Only the first item is read, and its layer is the one saved.
  Ref<IStatefulDocument> document = Supports<IStatefulDocument>(first);
  if (!document)
    if (Ref<IStateDocContext> context = Supports<IStateDocContext>(first))
      document = context->GetDocument();
  auto* layer = dynamic_cast<TLayer*>(Utransitionhistory::LayerOfDocument(document).get());
  if (!layer)
    throw EBaseException(ClassName(), "Первый документ списка не является записью слоя", "Perform");
  layer->Save(false);
}

void TRejectAuthoritiesLinkedToNPA::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Документы", "ИмяСхемыСостояний", "АлиасСлоя"});
  const std::string scheme = params->Get_AsString("ИмяСхемыСостояний");
  Ref<IStateWorkflow> workflow;
  try {
    workflow = Ustatefuldocuments::GetWorkflow(scheme);
  } catch (const std::exception& e) {
    // The cause goes to the log because the exception thrown below names only the scheme.
    Ulogging::Log(ClassName() + ": " + e.what());
  }
  if (!workflow)
    throw EBaseException(ClassName(), "Невозможно создать схему состояний " + scheme, "Perform");
  Ref<IController> finder = Ucontrollersitf::CreateController(TFindLinksOnDocument::RegisteredName);
  Ref<TParamValues> search =
      TParamValues::Create({{"Рекурсивно", Variant(true)},
                            {"ТолькоТранзитивные", Variant(true)},
                            {"СлойПоиска", Variant(params->Get_AsString("АлиасСлоя"))}});
  std::vector<Ref<IDocLinkInfo>> found;
  TLayersManager* manager = nullptr;
  Ref<IList> documents = params->Get_AsItf<IList>("Документы");
  for (int i = 0; documents && i < documents->Size(); ++i) {
    Ref<IInterface> item = documents->Get(i);
    Ref<IStatefulDocument> document = Supports<IStatefulDocument>(item);
    if (!document)
      if (Ref<IStateDocContext> context = Supports<IStateDocContext>(item))
        document = context->GetDocument();
    // Save and GetLayersManager are called on the concrete TLayer, so an item whose layer is of
    // another class is logged and skipped like one with no layer.
    auto* layer = dynamic_cast<TLayer*>(Utransitionhistory::LayerOfDocument(document).get());
    if (!layer || !Supports<IEntity>(document)) {
      Ulogging::Log(ClassName() + ": документ " + std::to_string(i + 1) +
                    " списка Документы не является записью слоя");
      continue;
    }
    search->Set_Value("Документ", Variant(Ref<IInterface>(document)));
    search->Set_Value("Линки", Variant::Null());
    finder->Perform(search);
    // The first usable document supplies the manager that later creates the layer of the linked
    // records.
    if (!manager) manager = layer->GetLayersManager();
    if (Ref<IList> links = search->Get_AsItf<IList>("Линки"))
      for (int j = 0; j < links->Size(); ++j)
        if (Ref<IDocLinkInfo> link = Supports<IDocLinkInfo>(links->Get(j))) found.push_back(link);
    // Runs for each document whether or not links were found, and before any rejection, so an
    // exception further down comes after these saves.
    layer->Save(false);
  }
  if (found.empty()) return;

  // The layer is taken from the first link, and the record IDs of all the links are then looked up
  // in it.
  Ref<ILayer> linked =
      manager ? manager->CreateLayer(Variant(found.front()->GetLayerID())) : nullptr;
  auto* runtime = dynamic_cast<TLayer*>(linked.get());
  if (!runtime)
    throw EBaseException(ClassName(), "Не удалось создать слой " + found.front()->GetLayerAlias(),
                         "Perform");
  runtime->Open();
  TStaticSet& data = *linked->GetData();
  Ref<TArrayList> rejected = MakeRef<TArrayList>();
  for (const Ref<IDocLinkInfo>& link : found) {
    if (!data.Locate("ID", Variant(link->GetRecordID()))) continue;
    // The factory receives no ID, so the Locate above is what chooses the record this document
    // stands for.
    Ref<IStatefulDocument> document =
        Ustatefuldocuments::CreateLayerRecordStatefulDocument(linked, workflow);
    Ref<IState> state = workflow->GetStateByCode(document->GetStateCode());
    // Records in any other state are left untouched: neither the cause nor the action is applied
    // to them.
    if (!state || state->GetName() != Ustatejumps::kUnderReviewState) continue;
    data.Edit();
    // The cause is posted before the action runs, so a transition that includes
    // TCheckNoEmptyRejectCauseControllers finds the field filled.
    data.FieldByName("RejectCause")->SetAsString(Ustatejumps::kRejectedByActCause);
    data.Post();
    rejected->Add(Ref<IInterface>(document));
  }
  workflow->MakeActionMultiple(rejected, Ustatejumps::kRejectAction);
  runtime->Save(false);
}

void TStateDocumentsActionBase::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СхемаСостояний"});
  Ref<IStateWorkflow> workflow =
      Ustatecontrollers::WorkflowParam(ClassName(), params, "СхемаСостояний");
  // A preset action_ wins; otherwise the caller must name the action in "Действие", which the
  // required-parameter check above does not cover.
  const std::string action = action_ ? std::string(action_) : params->Get_AsString("Действие");
  // Every ID is checked before anything moves.
  const std::vector<int64_t> ids = Udoclinks::ParseDocumentIDs(
      ClassName(), params->Exists("ИДДокументов") ? params->Get_Value("ИДДокументов") : Variant());
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EBaseException(ClassName(), "Параметр Слой не является слоем", "Perform");
  // Leaves only after the scheme and the layer have been validated, so wrong parameters are
  // reported even for an empty list, and the layer is not reopened.
  if (ids.empty()) return;
  TLayersManager* manager = layer->GetLayersManager();
  Ref<ILayer> history =
      manager ? manager->CreateLayer(Variant(Utransitionhistory::kHistoryAlias)) : nullptr;
  if (!history)
    throw EBaseException(
        ClassName(),
        std::string("Не удалось создать слой под именем ") + Utransitionhistory::kHistoryAlias,
        "Perform");
  history->OpenEmpty();

  std::string list;
  // IDs 5, 7 and 9 become "5,7,9", with no leading comma. Together with the "in" restriction set
  // below, this limits the opened layer to the requested records.
  for (int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.ID", Variant(list));
  context->SetValue("$Layer.ID.Ограничение", Variant("in"));
  runtime->Open(Ref<IInterface>(context));

  Ref<TStaticSet> data = layer->GetData();
  std::vector<Variant> rows;
  // The IDs are copied out first because the loop below changes and saves the same dataset, so its
  // cursor cannot be relied on to step through the rows. Each pass finds its row again by ID.
  for (data->First(); !data->Eof(); data->Next()) rows.push_back(data->FieldByName("ID")->Value());
  Ref<IController> writeHistory =
      Ucontrollersitf::CreateController(TIncidentController::RegisteredName);
  const std::string login = Utransitionhistory::CurrentLogin();

  data->DisableControls();
  // Undoes the two changes made to the caller's layer: controls are enabled again and the layer is
  // reopened without the ID restriction.
  auto restore = [&] {
    data->EnableControls();
    runtime->Open(nullptr);
  };
  try {
    for (const Variant& id : rows) {
      if (!data->Locate("ID", id)) continue;
      Ref<IStatefulDocument> document =
          Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, workflow);
      // The code must be read before the action, since afterwards the document reports its new
      // state and the jump could no longer be identified.
      const int before = document->GetStateCode();
      workflow->MakeAction(document, action);
      const int after = document->GetStateCode();
      // The history names the jump the document took; a document left where it was has none,
      // and one whose move the workflow's own history recording already wrote gets no second.
      if (after != before && !HasHistoryRow(layer, id))
        if (Ref<IJump> jump = workflow->FindJump(before, after))
          writeHistory->Perform(
              TParamValues::Create({{"СхемаСостояний", Variant(Ref<IInterface>(workflow))},
                                    {"Переход", Variant(Ref<IInterface>(jump))},
                                    {"Документ", Variant(Ref<IInterface>(document))},
                                    {"Слой", Variant(Ref<IInterface>(history))},
                                    {"ЛогинПользователя", Variant(login)}}));
      // The move and its history row are saved with the document or not at all; the documents
      // saved before stay saved.
      try {
        runtime->Save(false);
      } catch (const std::exception& e) {
        // Adds the document's ID to the error. The new exception passes through the outer handler,
        // which restores the layer and ends the batch, so later documents are not processed.
        throw EBaseException(
            ClassName(), "Документ ID=" + id.AsString() + " не сохранён: " + e.what(), "Perform");
      }
    }
  } catch (...) {
    // A failure while restoring is swallowed here so that the rethrow below still delivers the
    // original error.
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  // On the successful path an error from restoring is not swallowed and reaches the caller.
  restore();
}
