#include "workflow/StateJumpControllers.h"

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/DocumentLinks.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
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

namespace {

const std::vector<Ucontrollerfactory::TControllerRow>& JumpRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TIsDocStateRefLockedController>(),
      Ucontrollerfactory::Row<TCheckNoEmptyRejectCauseControllers>(),
      Ucontrollerfactory::Row<TStateDocumentsCommitControllers>(),
      Ucontrollerfactory::Row<TCheckLinksOnDocuments>(),
      Ucontrollerfactory::Row<TStateDocumentsApprovedControllers>(),
      Ucontrollerfactory::Row<TStateDocumentsPerformActionControllers>(),
  };
  return rows;
}

//! A document context whose document is a layer record, with that record and its layer.
struct TRecordContext {
  Ref<IStateDocContext> Context;
  Ref<IStatefulDocument> Document;
  Ref<IEntity> Record;
  Ref<ILayer> Layer;
};

//! The contexts of "Документы" whose documents are layer records; the others are skipped and
//! logged.
std::vector<TRecordContext> RecordContexts(const std::string& sender,
                                           const Ref<IParamValues>& params) {
  Ref<IList> contexts = params->Get_AsItf<IList>("Документы");
  if (!contexts) throw EBaseException(sender, "Параметр Документы не является списком", "Perform");
  std::vector<TRecordContext> result;
  for (int i = 0; i < contexts->Size(); ++i) {
    Ref<IStateDocContext> context = Supports<IStateDocContext>(contexts->Get(i));
    Ref<IStatefulDocument> document = context ? context->GetDocument() : nullptr;
    Ref<IEntity> record = Supports<IEntity>(document);
    Ref<ILayer> layer = Utransitionhistory::LayerOfDocument(document);
    if (!record || !layer) {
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
  return object ? object->ToString() : std::string();
}

std::string Fill(const std::string& pattern, const std::string& value) {
  std::string text = pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

//! The control-result controller of the document editor, made once per check.
class TControlResult {
 public:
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
  Ref<TTransitionJournal> journal = TTransitionJournal::Of(layer, false);
  if (!journal) return false;
  const std::string key = id.AsString();
  for (const TTransitionJournal::TEntry& entry : journal->Entries())
    if (!entry.History.empty() && entry.ID.AsString() == key) return true;
  return false;
}

Ref<ILayer> LayerParam(const std::string& sender, const Ref<IParamValues>& params) {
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
  TControlResult result;
  for (const TRecordContext& c : contexts) {
    Ref<ILayerCustomizer> customizer = c.Layer->GetCustomizer();
    Ref<TStaticSet> data = c.Layer->GetData();
    // The customizer answers for the current row: the layer stands on the document's.
    Variant id;
    c.Record->GetFieldValue("ID", id);
    if (data && !id.IsClear()) data->Locate("ID", id);
    const bool editable =
        !customizer || !data || customizer->CanEditField("DocStateRef", *data, true);
    if (editable) {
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

void TCheckNoEmptyRejectCauseControllers::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документы", "Переход"});
  const std::vector<TRecordContext> contexts = RecordContexts(ClassName(), params);
  TControlResult result;
  for (const TRecordContext& c : contexts) {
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
  if (params->Exists("ИсключитьСлои"))
    search->Set_Value("ИсключитьСлои", params->Get_Value("ИсключитьСлои"));
  for (const TRecordContext& c : RecordContexts(ClassName(), params)) {
    search->Set_Value("Документ", Variant(Ref<IInterface>(c.Document)));
    search->Set_Value("Линки", Variant::Null());
    finder->Perform(search);
    bool linked = false;
    if (Ref<IList> links = search->Get_AsItf<IList>("Линки"))
      for (int i = 0; i < links->Size() && !linked; ++i) {
        Ref<IDocLinkInfo> link = Supports<IDocLinkInfo>(links->Get(i));
        linked = link && !link->GetRejected();
      }
    if (linked && level >= 0) c.Context->AddError(Ustatejumps::kLinkedMessage, false, level);
  }
}

// ---- Actions ------------------------------------------------------------------------------------

void TStateDocumentsCommitControllers::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документы"});
  Ref<IList> documents = params->Get_AsItf<IList>("Документы");
  if (!documents || documents->IsEmpty()) return;
  Ref<IInterface> first = documents->Get(0);
  Ref<IStatefulDocument> document = Supports<IStatefulDocument>(first);
  if (!document)
    if (Ref<IStateDocContext> context = Supports<IStateDocContext>(first))
      document = context->GetDocument();
  auto* layer = dynamic_cast<TLayer*>(Utransitionhistory::LayerOfDocument(document).get());
  if (!layer)
    throw EBaseException(ClassName(), "Первый документ списка не является записью слоя", "Perform");
  layer->Save(false);
}

void TStateDocumentsActionBase::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СхемаСостояний"});
  Ref<IStateWorkflow> workflow =
      Ustatecontrollers::WorkflowParam(ClassName(), params, "СхемаСостояний");
  const std::string action = action_ ? std::string(action_) : params->Get_AsString("Действие");
  // Every ID is checked before anything moves.
  const std::vector<int64_t> ids = Udoclinks::ParseDocumentIDs(
      ClassName(), params->Exists("ИДДокументов") ? params->Get_Value("ИДДокументов") : Variant());
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EBaseException(ClassName(), "Параметр Слой не является слоем", "Perform");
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
  for (int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.ID", Variant(list));
  context->SetValue("$Layer.ID.Ограничение", Variant("in"));
  runtime->Open(Ref<IInterface>(context));

  Ref<TStaticSet> data = layer->GetData();
  std::vector<Variant> rows;
  for (data->First(); !data->Eof(); data->Next()) rows.push_back(data->FieldByName("ID")->Value());
  Ref<IController> writeHistory =
      Ucontrollersitf::CreateController(TIncidentController::RegisteredName);
  const std::string login = Utransitionhistory::CurrentLogin();

  data->DisableControls();
  auto restore = [&] {
    data->EnableControls();
    runtime->Open(nullptr);
  };
  try {
    for (const Variant& id : rows) {
      if (!data->Locate("ID", id)) continue;
      Ref<IStatefulDocument> document =
          Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, workflow);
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
        throw EBaseException(
            ClassName(), "Документ ID=" + id.AsString() + " не сохранён: " + e.what(), "Perform");
      }
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
}
