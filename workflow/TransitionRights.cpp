/*
 * Decides which workflow jumps a user may take and holds the saves of bound layers to that
 * decision. The providers turn a scheme, a jump and a layer alias into the keys under which rights
 * are stored, and MayJump puts the question to the rights service. ConnectSaveGuard attaches
 * TTransitionSaveGuard to the prototypes of layers bound to a scheme; before a save the guard
 * compares the pending changes with the states in the database and raises an error on a move the
 * user may not make. StateRulesOf works out in advance, for one login, which states can be reached
 * and which jumps taken.
 */
#include "workflow/TransitionRights.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "controllers/ObjectBinds.h"
#include "controllers/SystemLists.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/TransitionHistory.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/WorkflowDefs.h"

namespace {

constexpr const char* kUsersMissing =
    "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис";

// Key maps hold interfaces, so plain text has to be wrapped in a string object first.
Ref<IInterface> TextValue(const std::string& value) {
  return Ref<IInterface>(Ref<IStringValue>(MakeRef<TStringValue>(value)));
}

//! The stored scheme of a name, or nil.
Ref<IWorkflowDef> SchemeRecord(const std::string& name) {
  Ref<IWorkflowDef> scheme;
  Usystemlists::SystemList(Uworkflowdefs::kWorkflowsAlias)
      ->FindByKey("Название", Variant(name), scheme);
  return scheme;
}

//! The "ИД" of a stored record as decimal text.
std::string IdOf(const Ref<IInterface>& record) {
  // The record must support IEntity. An empty "ИД" becomes "0", the same text the callers use for
  // a record that was not found.
  Variant id;
  Supports<IEntity>(record)->GetFieldValue("ИД", id);
  return id.IsClear() ? std::string("0") : id.AsString();
}

//! The "ИД" of the scheme's jump record named exactly `name`; "0" when there is none.
std::string JumpRecordId(const Ref<IWorkflowDef>& scheme, const std::string& name) {
  // The running jump and its stored record share no id here, so the name ties them together. A
  // missing scheme and an unknown name both give "0", which keeps the key complete instead of
  // raising an error.
  if (!scheme) return "0";
  Ref<IList> jumps = scheme->GetJumps();
  for (int i = 0; i < jumps->Size(); ++i) {
    Ref<IJumpDef> jump = Supports<IJumpDef>(jumps->Get(i));
    if (jump && jump->GetName() == name) return std::to_string(jump->GetID());
  }
  return "0";
}

//! A text parameter: a string, or an object holding one (what a bind's slot hands on).
std::string TextParam(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return {};
  const Variant value = params->Get_Value(name);
  if (value.IsClear()) return {};
  // TConnectJumpBinds puts the alias into its bind as a TStringValue, so the parameter can arrive
  // as an object and has to be unwrapped. An object that holds no string counts as empty text.
  if (value.VarType() == varUnknown || value.VarType() == varDispatch) {
    Ref<IStringValue> text = Supports<IStringValue>(value.AsInterface());
    return text ? text->GetValue() : std::string();
  }
  return value.AsString();
}

// What the providers need from a protected object, taken out of its parameter set by PartsOf. The
// workflow and the jump are set whenever PartsOf returns; the alias may be empty.
struct TJumpParts {
  Ref<IStateWorkflow> Workflow;
  Ref<IJump> Jump;
  std::string Alias;
};

// Reads back the set that JumpObject builds. `provider` serves only to name the source of the
// error.
TJumpParts PartsOf(const Ref<IInterface>& object, const char* provider) {
  Ref<IParamValues> params = Supports<IParamValues>(object);
  if (!params)
    throw EIllegalArgumentException(provider, "Защищаемый объект не является набором параметров",
                                    "GetObjectKey");
  TJumpParts parts;
  parts.Workflow = params->Get_AsItf<IStateWorkflow>("СхемаСостояний");
  parts.Jump = params->Get_AsItf<IJump>("Переход");
  parts.Alias = TextParam(params, "АлиасСлоя");
  if (!parts.Workflow || !parts.Jump)
    throw EIllegalArgumentException(provider, "Защищаемый объект не задаёт схему и переход",
                                    "GetObjectKey");
  return parts;
}

// May return null when the service is not registered; the callers check and raise an error in
// their own name.
Ref<IUserAndGroupsManager> UsersService() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
      Uusers::kUserAndGroupsManagerName);
}

Ref<IRightSystemInfoManager> RightsService() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<IRightSystemInfoManager>(
      Urightsystem::kRightSystemInfoManagerName);
}

//! The name a state code is shown under in the guard's refusal.
std::string StateName(const Ref<IStateWorkflow>& workflow, int code) {
  // A negative code is shown as having no state, and a code the scheme does not know is shown as
  // its number, so a refusal can still be worded for a state that no longer exists.
  if (code < 0) return "без состояния";
  Ref<IState> state = workflow ? workflow->GetStateByCode(code) : nullptr;
  return state ? state->GetName() : std::to_string(code);
}

// An empty state becomes -1, and the rest of the code reads -1 as "no state". The callers rely on
// it to tell an empty state from a missing row.
int CodeOf(const Variant& value) {
  return value.IsClear() ? -1 : value.AsInteger();
}

//! The connector of the save guard, asked by the layers manager for every prototype.
class TSaveGuardConnector : public TBaseObject, public virtual IPrototypeConnector {
 public:
  QUILLON_CLASS(TSaveGuardConnector, TBaseObject)
  void ConnectToPrototype(const Ref<ILayer>& prototype) override {
    Utransitionrights::ConnectSaveGuard(prototype);
  }
};

}  // namespace

// ---- Providers ----------------------------------------------------------------------------------

Ref<IStringKeyMap> TJumpRightSystemInfoProvider::GetObjectKey(const Ref<IInterface>& object) {
  // The key is the id of the jump's stored record, with no trace of the layer: one right set on a
  // jump holds wherever the scheme is used.
  TJumpParts parts = PartsOf(object, "TJumpRightSystemInfoProvider");
  Ref<IStringKeyMap> key(MakeRef<TStringKeyMap>());
  key->Put("ИДПерехода",
           TextValue(JumpRecordId(SchemeRecord(parts.Workflow->GetName()), parts.Jump->GetName())));
  return key;
}

Ref<IStringKeyMap> TJumpRightSystemInfoProvider::GetObjectIds(const Ref<IInterface>&) {
  return MakeRef<TStringKeyMap>();
}

// Says whether the stored scheme has jumps at all. Neither the jump asked about nor the user's
// rights are looked at.
bool TJumpRightSystemInfoProvider::HasRights(const Ref<IInterface>& object) {
  TJumpParts parts = PartsOf(object, "TJumpRightSystemInfoProvider");
  Ref<IWorkflowDef> scheme = SchemeRecord(parts.Workflow->GetName());
  return scheme && scheme->GetJumps()->Size() > 0;
}

// The key adds the scheme and the alias to the jump, so the same jump can carry different rights
// on two layers. With the scheme not stored, both ids are "0".
Ref<IStringKeyMap> TJumpInLayerRightSystemInfoProvider::GetObjectKey(
    const Ref<IInterface>& object) {
  TJumpParts parts = PartsOf(object, "TJumpInLayerRightSystemInfoProvider");
  Ref<IWorkflowDef> scheme = SchemeRecord(parts.Workflow->GetName());
  Ref<IStringKeyMap> key(MakeRef<TStringKeyMap>());
  key->Put("ИДСхемыСостояний",
           TextValue(scheme ? IdOf(Ref<IInterface>(scheme)) : std::string("0")));
  key->Put("АлиасСлоя", TextValue(parts.Alias));
  key->Put("ИДПерехода", TextValue(JumpRecordId(scheme, parts.Jump->GetName())));
  return key;
}

Ref<IStringKeyMap> TJumpInLayerRightSystemInfoProvider::GetObjectIds(const Ref<IInterface>&) {
  return MakeRef<TStringKeyMap>();
}

namespace Utransitionrights {

// Built on the first call and shared afterwards, so the reference stays valid for callers that
// keep it.
const std::vector<std::string>& JumpRightKinds() {
  static const std::vector<std::string> kinds = {"Разрешено", "Прикрепление", "Открепление",
                                                 "Отклонение"};
  return kinds;
}

// These three names are the contract with PartsOf; renaming one here without changing it there
// makes the providers reject the object or lose the alias.
Ref<IParamValues> JumpObject(const Ref<IStateWorkflow>& workflow, const Ref<IJump>& jump,
                             const std::string& alias) {
  return TParamValues::Create({{"СхемаСостояний", Ref<IInterface>(workflow)},
                               {"Переход", Ref<IInterface>(jump)},
                               {"АлиасСлоя", Variant(alias)}});
}

bool MayJump(const Ref<IParamValues>& object, const std::string& login, const std::string& caller) {
  Ref<IRightSystemInfoManager> rights = RightsService();
  if (!rights)
    throw EBaseException(caller, "Не зарегестирован классRightSystemInfoManager", "Perform");
  Ref<IInterface> protectedObject(object);
  // Rights for the layer replace the general ones and are not added to them. If the service
  // reports rights for the jump in the layer, its answer is final: a refusal there is not softened
  // by a permission on the jump alone.
  if (rights->HasRights(kJumpInLayerType, protectedObject))
    return rights->CheckRights(kJumpInLayerType, protectedObject, login, kAllowed);
  return rights->CheckRights(kJumpType, protectedObject, login, kAllowed);
}

void RegisterJumpRightProviders() {
  Ref<IRightSystemInfoManager> service = RightsService();
  if (!service) throw EClassNotSupported(Urightsystem::kRightSystemInfoManagerName);
  service->RegisterProvider(Ref<IRightSystemInfoProvider>(MakeRef<TJumpRightSystemInfoProvider>(
      "Платформа.Права.ПраваПользователейНаПереходы", "Платформа.Права.ПраваГруппНаПереходы",
      JumpRightKinds())));
  service->RegisterProvider(
      Ref<IRightSystemInfoProvider>(MakeRef<TJumpInLayerRightSystemInfoProvider>(
          "Платформа.Права.ПраваПользователейНаПереходыДляСлоев",
          "Платформа.Права.ПраваГруппНаПереходыДляСлоев", JumpRightKinds())));
}

std::map<std::string, std::string> SchemeBindings() {
  std::map<std::string, std::string> schemes;
  Ref<TLayerEntityList> bindings;
  try {
    bindings = Usystemlists::SystemList(Uworkflowdefs::kWorkflowsInDocClassAlias);
  } catch (const EDatabaseError&) {
    throw;
  } catch (const EBaseException&) {
    bindings = nullptr;  // a database without workflows
  }
  for (int i = 0; bindings && i < bindings->Size(); ++i) {
    Ref<IWorkflowInDocClassDef> binding = Supports<IWorkflowInDocClassDef>(bindings->Get(i));
    Ref<IWorkflowDef> scheme;
    try {
      scheme = binding ? binding->GetWorkflow() : nullptr;
    } catch (const EDatabaseError&) {
      throw;
    } catch (const EBaseException&) {
      // A binding to a scheme that is gone binds nothing: the layer's own saves stay possible.
      scheme = nullptr;
    }
    // The last binding of an alias counts, as for the locks of a layer.
    if (scheme) schemes[Text::FoldCase(binding->GetLayerAlias())] = scheme->GetName();
  }
  return schemes;
}

void ConnectSaveGuard(const Ref<ILayer>& prototype) {
  // The bindings are read once per generation of the system layers (a database without them
  // costs one attempt, not one per prototype). Reading them makes the prototypes of the system
  // layers they are read from: those ask nothing.
  struct TBound {
    uint64_t Generation = 0;
    bool Read = false;
    std::map<std::string, std::string> Schemes;  // folded layer alias -> scheme name
  };
  // Both variables belong to the thread, so no locking is needed, and each thread reads the
  // bindings for itself.
  thread_local TBound bound;
  thread_local bool busy = false;
  Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
  // SchemeBindings can lead back into this method through the system layers it opens. `busy` ends
  // that inner call at once, which prevents endless recursion.
  if (busy || !description || !Uentitymanager::SystemEntityManager()) return;
  busy = true;
  // The destructor resets the flag on each way out, including an exception from SchemeBindings. A
  // flag left standing would make later calls on this thread return without connecting a guard.
  struct TEnd {
    ~TEnd() { busy = false; }
  } end;
  // `Read` and `Generation` are set only after the bindings arrived, so a read that raised an
  // error is tried again with the next prototype.
  if (!bound.Read || bound.Generation != Ulayer::SystemLayerGeneration()) {
    bound.Schemes = SchemeBindings();
    bound.Generation = Ulayer::SystemLayerGeneration();
    bound.Read = true;
  }
  // The alias is folded just as SchemeBindings folded its keys; without that, a difference in
  // letter case would leave the layer without its guard.
  auto found = bound.Schemes.find(Text::FoldCase(description->Alias()));
  if (found == bound.Schemes.end()) return;
  prototype->ConnectController("ДоСохраненияИзменений",
                               Ref<IController>(MakeRef<TTransitionSaveGuard>(found->second)));
}

void RegisterSaveGuardConnector() {
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      Uprototypeconnector::kTransitionSaveGuard,
      Ref<IInterface>(Ref<IPrototypeConnector>(MakeRef<TSaveGuardConnector>())), true);
}

}  // namespace Utransitionrights

// ---- Controllers --------------------------------------------------------------------------------

void TCheckRightByJump::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"СхемаСостояний", "Переход", "АлиасСлоя"});
  if (!RightsService())
    throw EBaseException(ClassName(), "Не зарегестирован классRightSystemInfoManager", "Perform");
  // The login is always that of the current user, not a parameter. The incoming set already
  // carries the scheme, the jump and the alias under the names PartsOf reads, so it serves as the
  // protected object itself.
  Ref<IUserAndGroupsManager> users = UsersService();
  if (!users) throw EBaseException("", kUsersMissing, "GenerateRestrictionsByRights");
  std::string login;
  users->GetCurrentUserLogin(login);
  params->Set_AsBoolean("Результат", Utransitionrights::MayJump(params, login, ClassName()));
}

void TConnectJumpBinds::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш", "СхемаСостояний", "АлиасСлоя"});
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  Ref<IStateWorkflow> workflow = params->Get_AsItf<IStateWorkflow>("СхемаСостояний");
  const std::string alias = TextParam(params, "АлиасСлоя");
  if (!cache || !workflow)
    throw EBaseException(ClassName(), "Не заданы кэш объектов и схема состояний", "Perform");
  Ref<IList> jumps = workflow->GetJumps();
  for (int i = 0; i < jumps->Size(); ++i) {
    // The definition is looked up inside the loop, so a scheme without jumps needs no stored bind
    // and raises no error.
    Ref<IObjectsBindDef> def;
    if (!Usystemlists::HasRecordNamed(Uobjectbinds::kBindsAlias, "Имя", bindName_) ||
        !Usystemlists::SystemList(Uobjectbinds::kBindsAlias)
             ->FindByKey("Имя", Variant(std::string(bindName_)), def) ||
        !def)
      throw EBaseException(ClassName(), std::string("Не удалось найти связь ") + bindName_,
                           "Perform");
    // Each jump gets a bind of its own, and its three slots are filled before Connect. The alias
    // is wrapped because a slot takes objects; TextParam unwraps it on the other side.
    Ref<TStdObjectsBind> bind = TStdObjectsBind::Create(def);
    bind->Set_Obj("СхемаСостояний", Supports<IObject>(workflow));
    bind->Set_Obj("Объект", Supports<IObject>(jumps->Get(i)));
    bind->Set_Obj("АлиасСлоя", Ref<IObject>(MakeRef<TStringValue>(alias)));
    bind->Connect();
    // The key is the prefix followed by the jump's position in the list, so three jumps give the
    // endings 0, 1 and 2. A change in the order of jumps changes which bind a key names.
    cache->Put(keyPrefix_ + std::to_string(i), Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))),
               true);
  }
}

// ---- The save guard -----------------------------------------------------------------------------

namespace {

//! The code of a scheme's initial state: the only state no jump enters; -1 when the scheme has
//! none or more than one.
int InitialCode(const Ref<IStateWorkflow>& workflow) {
  // A workflow of another class also gives -1, and callers then treat it like a scheme without a
  // single initial state.
  auto* concrete = dynamic_cast<TStateWorkflow*>(workflow.get());
  return concrete ? concrete->GetInitialStateCode() : -1;
}

//! The jumps of a path from `from` to `to` (fewest jumps; those `usable` allows first), or
//! nothing when no path of jumps leads there at all.
std::optional<std::vector<Ref<IJump>>> PathOfJumps(
    const Ref<IStateWorkflow>& workflow, int from, int to,
    const std::function<bool(const Ref<IJump>&)>& usable) {
  Ref<IList> jumps = workflow->GetJumps();
  auto search = [&](bool onlyUsable) -> std::optional<std::vector<Ref<IJump>>> {
    // `reached` holds the path to each state and also marks it as visited, so a cycle of jumps
    // cannot keep the search running. Going level by level makes the first path found one with the
    // fewest jumps.
    std::map<int, std::vector<Ref<IJump>>> reached{{from, {}}};
    std::vector<int> frontier{from};
    while (!frontier.empty()) {
      std::vector<int> next;
      for (int code : frontier) {
        // When `from` equals `to` the path is present but empty, which differs from nullopt, the
        // answer for no path.
        if (code == to) return reached[code];
        for (int i = 0; i < jumps->Size(); ++i) {
          Ref<IJump> jump = Supports<IJump>(jumps->Get(i));
          Ref<IState> start = jump ? jump->GetStartState() : nullptr;
          Ref<IState> final = jump ? jump->GetFinalState() : nullptr;
          if (!start || !final || start->GetCode() != code || reached.count(final->GetCode()))
            continue;
          // Asked last because it may go to the rights service; jumps from other states or into
          // states already reached are dropped before that.
          if (onlyUsable && !usable(jump)) continue;
          std::vector<Ref<IJump>> path = reached[code];
          path.push_back(jump);
          reached[final->GetCode()] = std::move(path);
          next.push_back(final->GetCode());
        }
      }
      frontier = std::move(next);
    }
    return std::nullopt;
  };
  // The second search ignores rights, so that the caller can name the missing one. Take jumps 1 to
  // 2, 2 to 3 and 1 to 3, the last one denied: the first search returns the two-step path. If 2 to
  // 3 is denied as well, the second returns the direct jump, and the caller refuses on it.
  if (auto path = search(true)) return path;
  return search(false);
}

}  // namespace

void TTransitionSaveGuard::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  // The early returns here leave the save alone when nothing is pending or when the layer has no
  // state or ID field to judge by.
  if (!data || !data->UpdatesPending()) return;
  TField* stateField = data->FindField("DocStateRef");
  TField* idField = data->FindField("ID");
  Ref<ILayerDescription> description = layer->GetDescription();
  if (!stateField || !idField || !description) return;
  TSector* state = stateField->Sector();
  TSector* idSector = idField->Sector();

  Ref<IStateWorkflow> workflow;
  // The workflow is loaded when first needed, so a save that touches no document state does not
  // pay for it.
  auto scheme = [&]() -> const Ref<IStateWorkflow>& {
    if (!workflow) workflow = Ustatefuldocuments::GetWorkflow(schemeName_);
    return workflow;
  };
  const std::string alias = description->Alias();
  // Does not return: it raises the error that stops the save. The code after its calls counts on
  // that, for example when it dereferences a path or a jump just found to be missing.
  auto refuse = [&](const Variant& id, int from, int to, const std::string& reason) {
    throw EBaseException(ClassName(),
                         "Смена состояния документа [ID=" + (id.IsClear() ? "" : id.AsString()) +
                             "] с «" + StateName(scheme(), from) + "» на «" +
                             StateName(scheme(), to) + "» не разрешена: " + reason,
                         "Perform");
  };
  std::string login;
  auto currentLogin = [&]() -> const std::string& {
    if (login.empty()) {
      Ref<IUserAndGroupsManager> users = UsersService();
      if (!users) throw EBaseException(ClassName(), kUsersMissing, "Perform");
      users->GetCurrentUserLogin(login);
    }
    return login;
  };
  auto mayJump = [&](const Ref<IJump>& jump) {
    return Utransitionrights::MayJump(Utransitionrights::JumpObject(scheme(), jump, alias),
                                      currentLogin(), ClassName());
  };
  auto missingRight = [&](const Ref<IJump>& jump) {
    return "у пользователя «" + currentLogin() + "» нет права «Разрешено» на переход «" +
           jump->GetName() + "»";
  };
  // An optional is needed because -1 is itself a possible answer; a plain -1 could not be told
  // from "not asked yet".
  std::optional<int> initialCode;
  auto initial = [&]() {
    if (!initialCode) initialCode = InitialCode(scheme());
    return *initialCode;
  };

  // A new document, and one without a stored state, starts in the initial state: it may be written
  // in a later one only when the user may take every jump of a path there.
  auto startedIn = [&](const Variant& id, int code) {
    const int start = initial();
    // Nothing is checked for a scheme without a single initial state, for a document written in
    // that state, or for one without a state.
    if (start == -1 || code == start || code == -1) return;
    auto path = PathOfJumps(scheme(), start, code, mayJump);
    const std::string from = "документ начинается в состоянии «" + StateName(scheme(), start) + "»";
    if (!path) refuse(id, start, code, from + ", а в схеме «" + schemeName_ + "» нет пути оттуда");
    // The path may come from the search that ignores rights, so its jumps are checked again and
    // the first denied one is named. With initial state 1 and jumps 1 to 2 and 2 to 3, a new
    // document written in state 3 needs the right to both.
    for (const Ref<IJump>& jump : *path)
      if (!mayJump(jump)) refuse(id, start, code, from + ", а " + missingRight(jump));
  };

  // A changed row: `Old` is the code before the edit and `New` the code about to be written, with
  // -1 for no state. The code in the database is looked up separately.
  struct TMoved {
    Variant ID;
    int Old;
    int New;
  };
  std::vector<TMoved> modified;
  std::vector<Variant> deleted;
  // New documents are judged on the spot, having no stored row to compare with. Modified and
  // deleted rows are collected, so that their stored states can be read together afterwards.
  for (int i = 0; i < data->ChangeCount(); ++i) {
    TRecordBuffer record = data->ChangeRecord(i);
    const int kind = data->ChangeKind(i);
    const Variant now = state->GetBufVariant(record);
    if (kind == 2) {
      if (now.IsClear()) continue;
      const Variant id = idSector->GetBufVariant(record);
      // Has to come before startedIn, which would otherwise report a missing path for a state the
      // scheme does not have at all.
      if (!scheme()->GetStateByCode(now.AsInteger()))
        refuse(id, -1, now.AsInteger(), "в схеме «" + schemeName_ + "» нет такого состояния");
      startedIn(id, now.AsInteger());
    } else if (kind == 4) {
      // Without an image of the row before the edit, the old state is taken to equal the new one;
      // the stored state still decides below.
      TRecordBuffer old = data->OldImageOf(record);
      modified.push_back({idSector->GetBufVariant(record),
                          old ? CodeOf(state->GetBufVariant(old)) : CodeOf(now), CodeOf(now)});
    } else if (kind == 8) {
      TRecordBuffer old = data->OldImageOf(record);
      // The id is taken from the image before the edit where there is one. A row without an id
      // cannot be looked up and is left out.
      const Variant id = idSector->GetBufVariant(old ? old : record);
      if (!id.IsClear()) deleted.push_back(id);
    }
  }
  if (modified.empty() && deleted.empty()) return;

  // The stored states, read in the save's transaction with the rows locked: a move another
  // workplace saved meanwhile is seen here, and none can be saved until this save ends.
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  Ref<TQueryManager> queryManager =
      runtime ? Ulayersavepipeline::WriteQueryManager(*runtime) : nullptr;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  if (!queryManager || !fields || !fields->Find("DocStateRef")) return;
  // Find also makes the field current, so the column name has to be read right after it, before
  // another lookup moves the position.
  const std::string column = fields->GetCurrentField()->DBName();
  std::vector<Variant> asked;
  for (const TMoved& row : modified)
    if (!row.ID.IsClear()) asked.push_back(row.ID);
  asked.insert(asked.end(), deleted.begin(), deleted.end());
  std::unordered_map<int64_t, int> stored;
  // The ids are asked in portions to limit the parameters of one query. If kChunk were 100, 250
  // ids would take three queries of 100, 100 and 50, with parameter names starting again at p0 in
  // each.
  for (size_t from = 0; from < asked.size(); from += kChunk) {
    const size_t to = std::min(asked.size(), from + kChunk);
    TSqlParams sql;
    sql.SetParamIdent("pTable", description->TableName());
    sql.SetParamIdent("pState", column);
    std::string list;
    for (size_t i = from; i < to; ++i) {
      const std::string name = "p" + std::to_string(i - from);
      sql.SetParam(name, asked[i]);
      list += (i == from ? "@" : ", @") + name;
    }
    Ref<TStaticSet> rows = queryManager->OpenQuery(
        "select ID, @pState from @pTable where ID in (" + list + ") with lock", sql);
    // A row with an empty state is entered as -1, while a row that was not found has no entry. The
    // checks below depend on that difference.
    for (rows->First(); !rows->Eof(); rows->Next())
      stored[rows->Fields(0)->AsLargeInt()] = CodeOf(rows->Fields(1)->Value());
  }

  for (const TMoved& row : modified) {
    if (row.ID.IsClear()) continue;
    auto found = stored.find(row.ID.AsInt64());
    // A row gone from the database is the update's own failure.
    if (found == stored.end()) continue;
    // The row was changed in other fields only, and nobody else moved the document, so no right is
    // needed.
    if (row.New == row.Old && row.New == found->second) continue;
    if (row.New != -1 && !scheme()->GetStateByCode(row.New))
      refuse(row.ID, found->second, row.New, "в схеме «" + schemeName_ + "» нет такого состояния");
    // A document stored without a state is held to the same rule as a new one: the user needs a
    // whole path from the initial state, not a single jump.
    if (found->second == -1) {
      startedIn(row.ID, row.New);
      continue;
    }
    const int storedCode = found->second;
    // An empty old state counts as the initial one. With initial state 1, a row going from empty
    // to 1 while the database already holds 1 is no move and is skipped.
    const int oldCode = row.Old == -1 ? initial() : row.Old;
    if (row.New == oldCode && row.New == storedCode) continue;
    // The move is judged from the stored state, not from the one the user saw. If the user moves 1
    // to 2 while the database already holds 3, the jump needed is 3 to 2; when the scheme lacks
    // it, the refusal mentions the other workplace.
    Ref<IJump> jump = scheme()->FindJump(storedCode, row.New);
    if (!jump)
      refuse(row.ID, storedCode, row.New,
             "в схеме «" + schemeName_ + "» нет такого перехода" +
                 (storedCode != oldCode ? " (состояние документа изменено на другом рабочем месте)"
                                        : ""));
    if (!mayJump(jump)) refuse(row.ID, storedCode, row.New, missingRight(jump));
  }

  // A document past its initial state is deleted only by a user who may move it on from there.
  for (const Variant& id : deleted) {
    auto found = stored.find(id.AsInt64());
    // A row already gone, one without a state and one in the initial state can be deleted without
    // a right to a jump. In a scheme without a single initial state the last case does not arise,
    // so every document with a state goes on to the check.
    if (found == stored.end() || found->second == -1 || found->second == initial()) continue;
    const int code = found->second;
    Ref<IList> jumps = scheme()->GetJumps();
    Ref<IJump> first;
    bool allowed = false;
    // One permitted jump out of the state is enough, and the search stops there. The first
    // outgoing jump is kept just for the refusal text; with no outgoing jump the deletion is
    // refused for every user.
    for (int i = 0; i < jumps->Size() && !allowed; ++i) {
      Ref<IJump> jump = Supports<IJump>(jumps->Get(i));
      Ref<IState> start = jump ? jump->GetStartState() : nullptr;
      if (!start || start->GetCode() != code) continue;
      if (!first) first = jump;
      allowed = mayJump(jump);
    }
    if (!allowed)
      throw EBaseException(
          ClassName(),
          "Удаление документа [ID=" + id.AsString() + "] в состоянии «" +
              StateName(scheme(), code) + "» не разрешено: " +
              (first ? missingRight(first) + " (ни на один переход из этого состояния)"
                     : "из этого состояния в схеме «" + schemeName_ + "» нет переходов"),
          "Perform");
  }
}

namespace Utransitionrights {

TStateRules StateRulesOf(const std::string& schemeName, const std::string& alias,
                         const std::string& login) {
  // If the workflow is not found, the result carries the scheme name and is otherwise left as
  // constructed.
  TStateRules rules;
  rules.Scheme = schemeName;
  Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow(schemeName);
  if (!workflow) return rules;
  rules.Initial = InitialCode(workflow);
  Ref<IList> states = workflow->GetStates();
  for (int i = 0; states && i < states->Size(); ++i)
    if (Ref<IState> state = Supports<IState>(states->Get(i)))
      rules.States.emplace_back(state->GetCode(), state->GetName());
  Ref<IList> jumps = workflow->GetJumps();
  for (int i = 0; jumps && i < jumps->Size(); ++i) {
    Ref<IJump> jump = Supports<IJump>(jumps->Get(i));
    Ref<IState> start = jump ? jump->GetStartState() : nullptr;
    Ref<IState> final = jump ? jump->GetFinalState() : nullptr;
    // No login (one without a user record) takes no jump.
    if (!start || !final || login.empty() ||
        !MayJump(JumpObject(workflow, jump, alias), login, "StateRulesOf"))
      continue;
    // What gets in here has passed the same MayJump that the save guard asks, so the rules worked
    // out in advance and the check at saving rest on the same rights.
    rules.Jumps.emplace_back(start->GetCode(), final->GetCode());
    // A state is entered once, however many permitted jumps leave it.
    if (std::find(rules.Deletable.begin(), rules.Deletable.end(), start->GetCode()) ==
        rules.Deletable.end())
      rules.Deletable.push_back(start->GetCode());
  }
  // A new document starts in the initial state and reaches what the login's jumps lead to; a
  // scheme without one initial state lets a new document take any of its states.
  if (rules.Initial == -1) {
    // Matches the save guard, where startedIn lets a new document pass when there is no single
    // initial state.
    for (const auto& [code, name] : rules.States) rules.Reachable.push_back(code);
    return rules;
  }
  rules.Reachable.push_back(rules.Initial);
  // The list grows while it is walked, hence an index and not iterators, which push_back could
  // invalidate. With initial state 1 and permitted jumps 1 to 2, 2 to 3 and 4 to 5 it becomes 1,
  // 2, 3; state 5 stays out because nothing leads to 4. The duplicate test ends the walk when
  // jumps form a cycle.
  for (size_t next = 0; next < rules.Reachable.size(); ++next)
    for (const auto& [from, to] : rules.Jumps)
      if (from == rules.Reachable[next] &&
          std::find(rules.Reachable.begin(), rules.Reachable.end(), to) == rules.Reachable.end())
        rules.Reachable.push_back(to);
  return rules;
}

}  // namespace Utransitionrights
