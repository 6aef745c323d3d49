// The state of a document an import writes ("DocStateRef"). A document's state comes from the
// scheme of the installation that wrote it, and means something here only when this database's
// scheme of the layer knows it:
// - an administrator's import keeps a state the scheme has, and fails on one it lacks, naming the
//   document and the state (nothing is saved);
// - another user's import writes a new document in the scheme's initial state and leaves the
//   stored state of a document it updates as it is, and says so per document (the import's
//   notes).
// Layers bound to no scheme take the field as the document gives it. Whatever is written, the
// save's guard of the scheme and the database's guards of the rows judge it for the importing
// login: this only spares him a refusal of the whole import for a state he cannot write.
#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/xml/XmlDocument.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/TransitionRights.h"

namespace {

std::string StateText(const Ref<IStateWorkflow>& workflow, const Variant& code) {
  if (code.IsClear()) return "без состояния";
  Ref<IState> state = workflow->GetStateByCode(code.AsInteger());
  return "«" + (state ? state->GetName() : code.AsString()) + "»";
}

}  // namespace

void TSynchronizationManager::ForgetImportStates() {
  schemesRead_ = false;
  schemeBindings_.clear();
  workflows_.clear();
  administrator_.reset();
  importNotes_.clear();
}

Ref<IStateWorkflow> TSynchronizationManager::ImportSchemeOf(const std::string& alias,
                                                            std::string& scheme) {
  if (!schemesRead_) {
    schemeBindings_ = Utransitionrights::SchemeBindings();
    schemesRead_ = true;
  }
  auto bound = schemeBindings_.find(Text::FoldCase(alias));
  if (bound == schemeBindings_.end()) return nullptr;
  scheme = bound->second;
  auto [entry, made] = workflows_.try_emplace(scheme);
  if (made) entry->second = Ustatefuldocuments::GetWorkflow(scheme);
  return entry->second;
}

bool TSynchronizationManager::ImportsAsAdministrator() {
  if (!administrator_) {
    TLayersManager* layers = GetLayersManager();
    Ref<TQueryManager> queryManager = layers ? layers->GetQueryManager() : nullptr;
    administrator_ = queryManager && Udatabase::IsAdministrator(*queryManager);
  }
  return *administrator_;
}

bool TSynchronizationManager::JudgeImportedState(const TXmlElement& element,
                                                 const Ref<ILayer>& layer, TField& state,
                                                 bool inserted, const std::string& key) {
  const std::string alias = LayerAliasOf(layer);
  std::string scheme;
  Ref<IStateWorkflow> workflow = ImportSchemeOf(alias, scheme);
  if (!workflow) return false;
  const bool given = element.HasAttribute(state.FieldName());
  const std::string text = Text::Trim(element.GetAttribute(state.FieldName()));
  const Variant code = text.empty() ? Variant() : Variant(Text::StrToIntDef(text, -1));
  const std::string document = "Документ [" + alias + "] " + key;
  if (ImportsAsAdministrator()) {
    if (!code.IsClear() && (code.AsInteger() < 0 || !workflow->GetStateByCode(code.AsInteger())))
      throw EBaseException(ClassName(),
                           document + ": состояния " + text + " нет в схеме «" + scheme + "»",
                           "Import");
    return false;
  }
  // Another user: the document's state is not read.
  Variant kept = state.Value();
  if (inserted) {
    auto* concrete = dynamic_cast<TStateWorkflow*>(workflow.get());
    kept = concrete ? Variant(concrete->BeginStateCode(
                          Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, workflow)))
                    : Variant();
    state.SetValue(kept);
  }
  const bool same =
      code.IsClear() ? kept.IsClear() : !kept.IsClear() && kept.AsInteger() == code.AsInteger();
  if (given && !same)
    importNotes_.push_back(document + ": " +
                           (inserted ? "добавлен в начальном состоянии " : "оставлено состояние ") +
                           StateText(workflow, kept) + ", состояние " +
                           (workflow->GetStateByCode(static_cast<int>(Text::StrToIntDef(text, -1)))
                                ? StateText(workflow, code)
                            : text.empty() ? std::string("без состояния")
                                           : "«" + text + "»") +
                           " из документа не принято");
  return true;
}
