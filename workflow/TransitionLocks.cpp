/*
 * Builds the data-edit locks that a layer's lock schema gets from its workflow, and decides for
 * the current record whether such a lock fires. TAddLocksMetaData puts in the general locks, then
 * walks the stored jumps of the layer's binding and of the scheme, while TAddLockOnJumpController
 * handles a single jump found by name. Both pass their jump locks to AddDecided, which connects a
 * TCheckBlocked to the lock's own controller before the lock joins the schema. Whether a jump is
 * available is settled while the schema is being built; the record's state is compared later, when
 * the lock event reaches TCheckBlocked.
 */
#include "workflow/TransitionLocks.h"

#include "controllers/SystemLists.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/LockControllers.h"
#include "workflow/LockCtrls.h"
#include "workflow/LockMetaRec.h"
#include "workflow/SimpleLockInfo.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/WorkflowDefs.h"

namespace {

//! The order of the two locks every scheme adds.
constexpr int kSchemeLockOrder = 1050;

//! A lock that always fires, with the entries given.
Ref<ILockInfo> AlwaysFiring(const char* name, Ref<IList> fields, Ref<IList> actions) {
  Ref<TLockCtrls> controls = MakeRef<TLockCtrls>();
  // The answer comes from the controller connected to this event, the same place where AddDecided
  // connects a TCheckBlocked for the locks of a jump.
  controls->ConnectController(Ulocks::kLockFiredEvent,
                              Ref<IController>(MakeRef<TAlwaysYesController>()));
  return Ref<ILockInfo>(
      MakeRef<TSimpleLockInfo>(name, kSchemeLockOrder, std::move(fields), std::move(actions),
                               Ref<IInterface>(Ref<IConnectionPoints>(controls))));
}

// A null item gives an empty list, not a list holding null.
Ref<IList> ListOf(const Ref<IInterface>& item) {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  if (item) list->Add(item);
  return list;
}

//! A new document of `alias` in the workflow's initial state.
Ref<IStatefulDocument> NewDocument(const Ref<IStateWorkflow>& workflow, const std::string& alias) {
  Ref<IStatefulDocument> document(MakeRef<TMemoryLayerStatefulDocument>(alias, 0));
  // The state has to be set before the document is handed on, because callers go on to read its
  // state code or ask for the jumps open from it.
  workflow->SetBeginState(document);
  return document;
}

//! The lock of a name made by the object factory; raises naming it otherwise.
Ref<ILockInfo> NamedLock(const std::string& name, const std::string& sender, const char* method) {
  Ref<ILockInfo> lock;
  // A false result and an exception end the same way: the reference is emptied, so a half-finished
  // creation cannot pass the check below, and the caller gets one error carrying the lock's name.
  try {
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockInfo>(name, lock)) lock = nullptr;
  } catch (const EBaseException&) {
    lock = nullptr;
  }
  if (!lock)
    throw EBaseException(sender, "Не удалось создать блокировку под именем " + name, method);
  return lock;
}

//! The lock decided by `checker` joins the schema.
void AddDecided(const Ref<ILockSchema>& schema, const Ref<ILockInfo>& lock,
                const Ref<TCheckBlocked>& checker) {
  // A lock whose controller offers no connection points still joins the schema, but without the
  // checker, so the jump's start state has no say in it.
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(lock->GetController()))
    points->ConnectController(Ulocks::kLockFiredEvent, Ref<IController>(checker));
  schema->AddLock(lock);
}

std::string AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

// `absent` covers three cases alike: a record that is no IEntity, a field the record does not
// have, and a field without a value.
int IntegerField(const Ref<IInterface>& record, const char* name, int absent) {
  Ref<IEntity> entity = Supports<IEntity>(record);
  if (!entity || !entity->HasField(name)) return absent;
  Variant value;
  entity->GetFieldValue(name, value);
  return value.IsClear() ? absent : value.AsInteger();
}

std::string TextField(const Ref<IInterface>& record, const char* name) {
  Ref<IEntity> entity = Supports<IEntity>(record);
  if (!entity || !entity->HasField(name)) return {};
  Variant value;
  entity->GetFieldValue(name, value);
  return value.IsClear() ? std::string() : value.AsString();
}

//! The workflow jump between the states of a stored jump, or nil.
Ref<IJump> WorkflowJump(const Ref<IStateWorkflow>& workflow, const Ref<IJumpDef>& def) {
  if (!def) return nullptr;
  return workflow->FindJump(def->GetFirstState()->GetCode(), def->GetSecondState()->GetCode());
}

//! The locks linked to a jump (the links of a stored jump or layer jump), each taken by its
//! "Диспозиция": 1 when the jump is not available, 2 always, any other value when it is.
void AddLocksForJump(const Ref<IStateWorkflow>& workflow, const Ref<ILayer>& layer,
                     const Ref<IJump>& jump, const Ref<IList>& links,
                     const Ref<ILockSchema>& schema, const std::string& sender) {
  // Availability is asked once and one checker is shared, so the links of a jump are judged by the
  // same answer; the checker depends on the jump and the record, not on the lock it decides.
  const bool available = jump->IsAvailable();
  Ref<TCheckBlocked> checker = MakeRef<TCheckBlocked>(workflow, AliasOf(layer), jump);
  for (int i = 0; links && i < links->Size(); ++i) {
    Ref<IInterface> link = links->Get(i);
    const int disposition = IntegerField(link, "Диспозиция", 0);
    // With the jump available, dispositions 0, 1, 2 and 5 give take, skip, take, take; with it
    // unavailable they give skip, take, take, skip. A link without a value counts as 0.
    const bool take = disposition == 1 ? !available : disposition == 2 ? true : available;
    if (!take) continue;
    Ref<ILocksForJumpDef> def = Supports<ILocksForJumpDef>(link);
    Ref<ILockMetaRec> description = def ? def->GetLock() : nullptr;
    const std::string name = TextField(Ref<IInterface>(description), "НаименованиеБлокировки");
    AddDecided(schema, NamedLock(name, sender, "AddLocksForJump"), checker);
  }
}

}  // namespace

// ---- TCheckBlocked ------------------------------------------------------------------------------

TCheckBlocked::TCheckBlocked(const Ref<IStateWorkflow>& workflow, const std::string& alias,
                             const Ref<IJump>& jump)
    : workflow_(workflow), jump_(jump) {
  // The answer for a layer without records is worked out once, as it depends on the scheme, the
  // alias and the jump alone. If the initial state has code 1, a jump from 1 to 2 gives true and a
  // jump from 2 to 3 gives false, as does a jump without a start state.
  Ref<IStatefulDocument> document = NewDocument(workflow, alias);
  Ref<IState> start = jump->GetStartState();
  emptyAnswer_ = start && start->GetCode() == document->GetStateCode();
}

// The decision rests on the main layer's current record; the first layer is not used, and the last
// flag keeps the value the caller gave it.
bool TCheckBlocked::IsLocked(const Ref<ILayer>&, const Ref<ILayer>& mainLayer, bool&) {
  Ref<TStaticSet> data = mainLayer ? mainLayer->GetData() : nullptr;
  // Missing, inactive and empty data are treated alike, because there is no current record to
  // build a document from.
  if (!data || !data->Active() || data->IsEmpty()) return emptyAnswer_;
  Ref<IState> start = jump_->GetStartState();
  return start && start->GetCode() ==
                      Ustatefuldocuments::CreateLayerRecordStatefulDocument(mainLayer, workflow_)
                          ->GetStateCode();
}

void TCheckBlocked::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  // The event carries one layer, which is passed as the main layer too. IsLocked does not set the
  // flag, so it is dropped.
  bool noCache = false;
  params->Set_AsBoolean("Результат", IsLocked(layer, layer, noCache));
}

// ---- TAddLocksMetaData --------------------------------------------------------------------------

void TAddLocksMetaData::Perform(const Ref<IParamValues>& params) {
  // "Кэш" is required though this method does not read it: it reaches the jumps' handlers with the
  // parameters copied for them further down.
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params, {"СхемаСостояний", "СхемаБлокировок", "Алиас", "Кэш", "Слой"});
  Ref<IStateWorkflow> workflow = params->Get_AsItf<IStateWorkflow>("СхемаСостояний");
  Ref<ILockSchema> schema = params->Get_AsItf<ILockSchema>("СхемаБлокировок");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  const std::string alias = params->Get_AsString("Алиас");
  if (!workflow || !schema)
    throw EBaseException(ClassName(), "Не заданы схема состояний и схема блокировок", "Perform");

  // A new document may be inserted while its initial state has somewhere to go.
  if (workflow->GetAvailableJumpsForDocument(NewDocument(workflow, alias))->Size() > 0)
    schema->AddLock(AlwaysFiring("UnlockInsertIfLayerEmpty", MakeRef<TArrayList>(),
                                 ListOf(Ref<IInterface>(Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(
                                     Ulocks::kInsertRecords, Ulocks::kAllow, std::string()))))));
  schema->AddLock(AlwaysFiring(
      "UnlockDocStateRef",
      ListOf(Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>("DocStateRef", 2)))),
      MakeRef<TArrayList>()));

  const std::string name = workflow->GetName();
  Ref<IWorkflowDef> scheme;
  // The running workflow and its stored description are tied by name alone. When the lookup fails
  // and the error is raised, the general locks above are already in the schema.
  Usystemlists::SystemList(Uworkflowdefs::kWorkflowsAlias)
      ->FindByKey("Название", Variant(name), scheme);
  if (!scheme)
    throw EBaseException(ClassName(), "Не удалось найти метаданные для схемы состояний: " + name,
                         "Perform");

  // The jumps of this layer: the last binding of the scheme to the alias.
  Ref<IWorkflowInDocClassDef> binding;
  Ref<IList> bindings = scheme->GetDocClasses();
  for (int i = 0; i < bindings->Size(); ++i)
    if (Ref<IWorkflowInDocClassDef> b = Supports<IWorkflowInDocClassDef>(bindings->Get(i));
        b && b->GetLayerAlias() == alias)
      binding = b;
  // A layer without a binding gets nothing here, but still gets the locks of the scheme's own
  // jumps below.
  if (binding) {
    Ref<IList> layerJumps = binding->GetDocClassJumps();
    for (int i = 0; i < layerJumps->Size(); ++i) {
      Ref<IJumpInDocClassDef> layerJump = Supports<IJumpInDocClassDef>(layerJumps->Get(i));
      // A stored jump is matched to the running one by its pair of state codes; one without a
      // counterpart is skipped, not reported.
      Ref<IJump> jump = layerJump ? WorkflowJump(workflow, layerJump->GetJumpDef()) : nullptr;
      if (!jump) continue;
      Ref<IJumpLocksDef> locks = Supports<IJumpLocksDef>(layerJump);
      AddLocksForJump(workflow, layer, jump, locks ? locks->GetLocks(true) : nullptr, schema,
                      ClassName());
    }
  }

  // This pass comes on top of the layer's own jumps, so a lock linked in both places is handed to
  // the schema twice.
  Ref<IList> jumps = scheme->GetJumps();
  for (int i = 0; i < jumps->Size(); ++i) {
    Ref<IJumpDef> def = Supports<IJumpDef>(jumps->Get(i));
    Ref<IJump> jump = WorkflowJump(workflow, def);
    if (!jump) continue;
    Ref<IJumpLocksDef> locks = Supports<IJumpLocksDef>(def);
    AddLocksForJump(workflow, layer, jump, locks ? locks->GetLocks(true) : nullptr, schema,
                    ClassName());
    // The jump's handlers may add locks of their own.
    Ref<IParamValues> setUp = MakeRef<TParamValues>();
    // Handlers get the caller's parameters plus their jump. A new set per jump keeps the
    // "СписокБлокировок" filled for one jump from being taken for the next one's.
    setUp->Assign(params);
    setUp->Set_AsItf("Переход", Ref<IInterface>(jump));
    if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(jump))
      points->FireEvent(Ustateworkflow::kSetUpLocks, setUp);
    if (!setUp->Exists("СписокБлокировок")) continue;
    Ref<IList> extra = setUp->Get_AsItf<IList>("СписокБлокировок");
    // Locks from handlers are taken without a disposition, yet they fire by the jump's start state
    // like the linked ones.
    Ref<TCheckBlocked> checker = MakeRef<TCheckBlocked>(workflow, AliasOf(layer), jump);
    for (int k = 0; extra && k < extra->Size(); ++k)
      if (Ref<ILockInfo> lock = Supports<ILockInfo>(extra->Get(k)))
        AddDecided(schema, lock, checker);
  }
}

// ---- TAddLockOnJumpController -------------------------------------------------------------------

void TAddLockOnJumpController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"СхемаСостояний", "СхемаБлокировок", "ИмяБлокировки", "ИмяПерехода", "Алиас"});
  Ref<IStateWorkflow> workflow = params->Get_AsItf<IStateWorkflow>("СхемаСостояний");
  Ref<ILockSchema> schema = params->Get_AsItf<ILockSchema>("СхемаБлокировок");
  if (!workflow || !schema)
    throw EBaseException(ClassName(), "Не заданы схема состояний и схема блокировок", "Perform");
  const std::string jumpName = params->Get_AsString("ИмяПерехода");
  Ref<IJump> jump;
  Ref<IList> jumps = workflow->GetJumps();
  // The first jump of that name wins, since the loop stops once one is found.
  for (int i = 0; i < jumps->Size() && !jump; ++i)
    if (Ref<IJump> candidate = Supports<IJump>(jumps->Get(i));
        candidate && candidate->GetName() == jumpName)
      jump = candidate;
  if (!jump)
    throw EBaseException(ClassName(),
                         "Не найден переход с заданным именем \"" + jumpName + "\" в схеме \"" +
                             workflow->GetName() + "\"",
                         "Perform");
  // Unlike the stored links, values above 1 apply always.
  const int disposition = params->Exists("Диспозиция") && !params->Get_Value("Диспозиция").IsClear()
                              ? params->Get_AsInteger("Диспозиция")
                              : 2;
  // Values 0 and 1 ask the jump, while 2, 7 or -1 apply without asking; a stored link with 7 would
  // need the jump to be available.
  const bool applies = disposition == 0   ? jump->IsAvailable()
                       : disposition == 1 ? !jump->IsAvailable()
                                          : true;
  // Leaving before the lock is created means that an unknown lock name raises an error only when
  // the disposition applies.
  if (!applies) return;
  Ref<ILockInfo> lock = NamedLock(params->Get_AsString("ИмяБлокировки"), ClassName(), "Perform");
  AddDecided(schema, lock, MakeRef<TCheckBlocked>(workflow, params->Get_AsString("Алиас"), jump));
}
