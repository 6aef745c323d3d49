/*
 * Runs a workflow action on the documents of chosen layer records and settles whether the layer is
 * saved. The constructor connects the history and rights controllers through one shared cache.
 * Perform wraps the records as stateful documents, notes their state codes, runs the action with a
 * temporary error listener and notes the codes again. It does not save: the caller passes its
 * outcome to Commit together with the same layer.
 */
#include "workflow/DocumentActions.h"

#include "controllers/ObjectCache.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/TransitionHistory.h"
#include "workflow/TransitionRights.h"

namespace Udocumentactions {

namespace {

//! Runs a registered controller with the cache and the workflow, as a layer's set-up does.
void Connect(const char* controller, const Ref<IObjectCache>& cache,
             const Ref<IStateWorkflow>& workflow, const std::string& alias) {
  Ucontrollersitf::CreateController(controller)
      ->Perform(TParamValues::Create({{"Кэш", Ref<IInterface>(cache)},
                                      {"СхемаСостояний", Ref<IInterface>(workflow)},
                                      {"АлиасСлоя", Variant(alias)}}));
}

//! The texts of the errors the documents of an event report.
void GatherErrors(const Ref<IParamValues>& params, std::vector<std::string>& errors) {
  // An event without a document list adds nothing, and entries that are not document contexts are
  // skipped.
  Ref<IList> contexts = params->Get_AsItf<IList>("Документы");
  for (int i = 0; contexts && i < contexts->Size(); ++i)
    if (Ref<IStateDocContext> context = Supports<IStateDocContext>(contexts->Get(i))) {
      Ref<IList> list = context->GetErrors();
      for (int k = 0; k < list->Size(); ++k)
        if (Ref<IStateError> error = Supports<IStateError>(list->Get(k)))
          errors.push_back(error->GetText());
    }
}

}  // namespace

bool TDocumentActionOutcome::AllMoved() const {
  if (!Errors.empty()) return false;
  // Relies on After having an entry for each entry of Before, in the same order, as Perform fills
  // them. Before {1, 1} with After {2, 1} gives false because the second document stayed; one that
  // ends in the state it started from counts as not moved too.
  for (size_t i = 0; i < Before.size(); ++i)
    if (After[i] == Before[i]) return false;
  return true;
}

TDocumentAction::TDocumentAction(Ref<IStateWorkflow> workflow, std::string layerAlias)
    : workflow_(std::move(workflow)),
      layerAlias_(std::move(layerAlias)),
      cache_(MakeRef<TObjectCache>()) {
  Connect(TAddIncidentController::RegisteredName, cache_, workflow_, layerAlias_);
  Connect(TConnectRightControllers::RegisteredName, cache_, workflow_, layerAlias_);
}

TDocumentActionOutcome TDocumentAction::Perform(TLayer& layer, const std::string& actionName,
                                                const std::vector<int>& ids,
                                                const TErrorsHandler& onErrors) {
  Ref<IAction> action = workflow_->GetActionByName(actionName);
  if (!action) throw EBaseException("в схеме нет действия \"" + actionName + "\"");
  Ref<ILayer> itf(static_cast<ILayer*>(&layer));
  TStaticSet& data = *layer.GetData();
  Ref<TArrayList> documents = MakeRef<TArrayList>();
  std::vector<Ref<IStatefulDocument>> moved;
  // The document is made from the layer's current record, so the layer must be positioned before
  // each call. Both lists receive the same object: one goes to the workflow, the other is used to
  // read the states.
  auto add = [&] {
    moved.push_back(Ustatefuldocuments::CreateLayerRecordStatefulDocument(itf, workflow_));
    documents->Add(Ref<IInterface>(moved.back()));
  };
  if (ids.empty()) add();
  // All records are located before the action starts, so a missing ID raises while no document has
  // been moved yet.
  for (int id : ids) {
    if (!data.Locate("ID", Variant(id)))
      throw EBaseException("запись ID=" + std::to_string(id) + " не найдена");
    add();
  }
  TDocumentActionOutcome outcome;
  for (const Ref<IStatefulDocument>& document : moved)
    outcome.Before.push_back(document->GetStateCode());
  // The documents' errors are what the action says before it goes on.
  Ref<IConnectionPoints> events = Supports<IConnectionPoints>(action);
  // The caller's handler runs before the errors are gathered, and they are gathered whatever it
  // sets in the parameters.
  Ref<IController> listener(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
    if (onErrors) onErrors(params);
    GatherErrors(params, outcome.Errors);
  }));
  events->ConnectController(Ustateworkflow::kContinueAfterActionError, listener);
  // The listener captures the local outcome and the handler by reference, so it must be
  // disconnected on both ways out; left connected, it would refer to variables that no longer
  // exist.
  try {
    workflow_->MakeActionMultiple(Ref<IList>(documents), action->GetName());
  } catch (...) {
    events->DisconnectController(Ustateworkflow::kContinueAfterActionError, listener);
    throw;
  }
  events->DisconnectController(Ustateworkflow::kContinueAfterActionError, listener);
  for (const Ref<IStatefulDocument>& document : moved)
    outcome.After.push_back(document->GetStateCode());
  return outcome;
}

void TDocumentAction::Commit(TLayer& layer, TDocumentActionOutcome& outcome) {
  // The decision covers the whole layer: if one of three documents stays in its state, the changes
  // of the other two are cancelled as well.
  outcome.Saved = outcome.AllMoved();
  if (outcome.Saved)
    layer.Save(false);
  else
    layer.Cancel(false);
}

}  // namespace Udocumentactions
