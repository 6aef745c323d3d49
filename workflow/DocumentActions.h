// An action of a workflow on the documents of a layer's records, as a user runs it from the
// layer's grid: the history of jumps and the rights on jumps connected for the layer, the
// documents' errors gathered before the action goes on, and the layer saved when every document
// moved without errors (its changes cancelled otherwise). `quillon action` runs it on one record;
// the save benchmark on many.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controllers/ObjectCache.h"
#include "platform/core/Interface.h"
#include "platform/core/ParamValues.h"
#include "workflow/StateInterfaces.h"

class TLayer;

namespace Udocumentactions {

//! What an action did to the documents it was run on.
struct TDocumentActionOutcome {
  //! The errors the documents reported, in order.
  std::vector<std::string> Errors;
  //! The state codes of the documents before and after the action (0: no state).
  std::vector<int> Before, After;
  //! Whether the layer was saved (else its changes were cancelled).
  bool Saved = false;
  //! Whether every document changed its state and none reported an error.
  bool AllMoved() const;
};

class TDocumentAction {
 public:
  //! An action of `workflow` on documents of the layer `layerAlias`: the history of jumps and
  //! the rights on jumps are connected now, as the layer's grid connects them, and stay while
  //! the action lives.
  TDocumentAction(Ref<IStateWorkflow> workflow, std::string layerAlias);

  //! Called when the documents report errors, before the action goes on, with the event's
  //! parameters ("Документы"); it may set "Результат" to stop the action or let it go on.
  using TErrorsHandler = std::function<void(const Ref<IParamValues>&)>;

  //! Runs the action `actionName` on the documents of the records `ids` of the layer (none: its
  //! current record); raises when the workflow has no such action or a record is missing.
  TDocumentActionOutcome Perform(TLayer& layer, const std::string& actionName,
                                 const std::vector<int>& ids = {},
                                 const TErrorsHandler& onErrors = nullptr);
  //! Saves the layer when every document moved without errors, else cancels its changes.
  static void Commit(TLayer& layer, TDocumentActionOutcome& outcome);

  const Ref<IStateWorkflow>& Workflow() const { return workflow_; }

 private:
  Ref<IStateWorkflow> workflow_;
  std::string layerAlias_;
  Ref<IObjectCache> cache_;  // holds what the history and the rights connected
};

}  // namespace Udocumentactions
