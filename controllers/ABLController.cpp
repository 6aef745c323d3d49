/*
 * Runs scripts from the host's settings registry as controllers and as event listeners.
 * Controllers turn the call's parameters into a variables object, pass it to ExecABL and copy
 * results back from that same object. Listeners go through the project's script executor instead,
 * with arguments set by position before Run. The folder delegates walk scripts with an iterator
 * that re-aims one shared listener, so each listener must be used before the next is fetched.
 * Conditions from several scripts are folded into one by the constructor registered in the root
 * factory, and layers are wired up only for folders that exist.
 */
#include "controllers/ABLController.h"

#include "controllers/ControllerFactory.h"
#include "controllers/VariablesObject.h"
#include "layer-model/AblScriptIterator.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/CallDepth.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/host/KeyState.h"

namespace {

//! Names of a comma text; none for an empty text.
std::optional<std::vector<std::string>> NamesOf(const std::string& commaText) {
  std::vector<std::string> names;
  for (const std::string& name : Text::CommaTextSplit(commaText))
    if (!name.empty()) names.push_back(name);
  // Empty items were dropped first, so a text made up only of empty items also gives nullopt,
  // which CopyOutputs takes as "copy nothing back".
  if (names.empty()) return std::nullopt;
  return names;
}

//! Copies the outputs present in `from` into `to`, converted from their COM form.
void CopyOutputs(const std::optional<std::vector<std::string>>& names,
                 const std::function<bool(const std::string&)>& present,
                 const std::function<Variant(const std::string&)>& value,
                 const Ref<IParamValues>& to) {
  if (!names) return;
  // An output that the source lacks is skipped, so a value already in `to` under that name stays
  // as it was.
  for (const std::string& name : *names)
    if (present(name)) to->Set_Value(name, Uvariablesobject::ComVariantToValue(value(name)));
}

//! The condition constructor registered in the root, or nil.
Ref<IAdvancedConditionConstructor> ConditionConstructor() {
  // The reference itself tells whether the lookup succeeded: both condition delegates raise when
  // it is nil, while TABLConditionListener passes the nil on to its script.
  Ref<IAdvancedConditionConstructor> constructor;
  Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
      Uconditions::ConditionConstructorName, constructor);
  return constructor;
}

// Keeps an argument's place in a script's argument array when the object is nil, by sending an
// explicit nil interface.
Variant ItfVariant(const Ref<IInterface>& object) {
  return object ? Variant(object) : Variant::NilInterface();
}

}  // namespace

// ---- TABLController -------------------------------------------------------------------------

TABLController::TABLController(std::string path, const std::string& outputNames,
                               std::string scriptName)
    : path_(std::move(path)),
      scriptName_(std::move(scriptName)),
      outputNames_(NamesOf(outputNames)) {
  // FromDefinition passes a folder that ends in a backslash, even for a name without dots, and
  // Perform puts its own backslash between path and script name.
  if (!path_.empty() && path_.back() == '\\') path_.pop_back();
}

Ref<TABLController> TABLController::FromDefinition(const Ref<IControllerDef>& definition) {
  const std::string name = Text::StringReplace(definition->Get_Name(), ".", "\\");
  // The last separator splits folder from script: "A.B.C" becomes "A\B\C", giving script "C" and
  // folder "A\B\", while a plain "C" gives script "C" and an empty folder.
  const size_t slash = name.rfind('\\');
  const std::string scriptName = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::vector<std::string> outputs;
  Ref<IList> params = definition->Get_Params();
  for (int i = 0; params && i < params->Size(); ++i) {
    Ref<IControllerParamDef> param = Supports<IControllerParamDef>(params->Get(i));
    // Parameters of other directions are left out of the output names, so Perform does not copy
    // them back to the caller.
    if (param && (param->Get_Direction() == 1 || param->Get_Direction() == 2))
      outputs.push_back(param->Get_Name());
  }
  auto controller =
      MakeRef<TABLController>("%root%\\Объекты\\Контроллеры\\" + folder, "", scriptName);
  // Names are kept as they are, not re-parsed: a name with a blank stays one name.
  if (!outputs.empty()) controller->outputNames_ = outputs;
  controller->debug_ = definition->Get_Debug() != 0;
  return controller;
}

void TABLController::Perform(const Ref<IParamValues>& given) {
  if (Uprojectutils::IsWorkplaceServer()) return;
  // The guard lives until the method returns, so it spans both the script run and the copying of
  // outputs.
  TCallDepthGuard depth("скрипт " + path_ + "\\" + scriptName_);
  // A null set is replaced by an empty one so the steps below need no null checks; outputs written
  // to it are then dropped with it.
  const Ref<IParamValues> params = given ? given : Ref<IParamValues>(MakeRef<TParamValues>());
  Ref<IVariables> vars = Uvariablesobject::ParamValuesToVariables(params, nullptr);
  // Gives the script access to this controller. The entry is added to the variables, not to
  // `params`, so the caller does not get it back unless the name is listed as an output.
  vars->SetValue("$Controller", Variant(Ref<IController>(this)));
  Uprojectutils::ExecABL(path_, scriptName_, Variant::ArrayOf({Variant(vars)}), debug_);
  // Must follow the run, because the script leaves its results in `vars`. With outputs "X,Y" and a
  // script that set only X, X is written to `params` and Y is not touched.
  CopyOutputs(
      outputNames_, [&](const std::string& n) { return vars->Exists(n); },
      [&](const std::string& n) { return vars->GetValue(n); }, params);
}

// ---- TABLControllerDelegate -----------------------------------------------------------------

TABLControllerDelegate::TABLControllerDelegate(const std::string& eventName,
                                               const std::string& outputNames,
                                               const std::string& folderPath)
    : TControllerDelegate(eventName, 1), outputNames_(NamesOf(outputNames)) {
  // The iterator's order becomes the running order, which matters because a later script sees the
  // outputs of earlier ones.
  auto scripts = MakeRef<TAblScriptIterator>(folderPath);
  while (scripts->HasNext()) {
    const std::string name = VarToStr(Ucorebase::UnpackValue(scripts->Next()));
    // The same output names filter twice: the controller copies them from script variables to the
    // listener's copy, then DoPerform copies them from there to the shared parameters.
    AddListener(Ref<IController>(MakeRef<TABLController>(folderPath, outputNames, name)));
  }
}

void TABLControllerDelegate::DoPerform(const Ref<IParamValues>& params) {
  // The loop runs over a local vector, so listeners added or removed while a script runs do not
  // disturb it.
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const auto& listener : listeners) {
    // The copy is taken inside the loop, after the previous outputs came back. With output X and
    // X=1 at the start, a first script that sets X=2 makes the second one start from X=2; changes
    // to names that are not outputs stay behind in the copy.
    Ref<IParamValues> copy = params->CloneParams();
    listener->Perform(copy);
    CopyOutputs(
        outputNames_, [&](const std::string& n) { return copy->Exists(n); },
        [&](const std::string& n) { return copy->Get_Value(n); }, params);
  }
}

// ---- TExecABLController ---------------------------------------------------------------------

void TExecABLController::Perform(const Ref<IParamValues>& params) {
  // Comes first because the reads below take all three parameters for granted.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Путь", "Узел", "Параметры"});
  const std::string path = params->Get_AsString("Путь");
  const std::string node = params->Get_AsString("Узел");
  const Variant targetValue = params->Get_Value("Параметры");
  // A value that is no interface and an interface that is no parameter set both end up nil here,
  // so both raise EInvalidCast before any script runs.
  Ref<IParamValues> target =
      targetValue.IsInterface() ? Supports<IParamValues>(targetValue.AsInterface()) : nullptr;
  if (!target) throw EInvalidCast();
  Ref<IVariables> vars = Uvariablesobject::ParamValuesToVariables(target, nullptr);
  Uprojectutils::ExecABL(path, node, Variant::ArrayOf({Variant(vars)}), false);
  // Results go into the nested set, not into `params`, and no output filter applies, unlike in
  // TABLController.
  Uvariablesobject::VariablesToParamValues(vars, target);
}

// ---- Script listeners -----------------------------------------------------------------------

Ref<IABLScriptExecutor> TABLListenerBase::GetExecutor() {
  Ref<IABLScriptExecutor> executor = Supports<IABLScriptExecutor>(project_);
  if (!executor)
    throw EBaseException(
        "TABLListenerBase.GetExecutor: не могу получить интерфейс IABLScriptExecutor");
  return executor;
}

// The caller must have set the arguments on this executor beforehand, as both listeners do.
// `path_` is relative and gets the system root prefix here, whereas TABLController hands its path
// to ExecABL unchanged.
void TABLListenerBase::Run(const Ref<IABLScriptExecutor>& executor) {
  executor->Open(Uprojectutils::GetSystemRootName() + "\\" + path_, scriptName_);
  executor->SetScriptName(scriptName_);
  executor->Run(Ukeystate::IsShiftDown() ? armDebug : armNormal);
}

TScriptIterator::TScriptIterator(const Ref<IInterface>& project,
                                 const TABLListenerClass& listenerClass, const std::string& path) {
  // `listener_` doubles as the validity mark: without a registry or an existing folder it stays
  // nil, HasNext then answers false and `node_` is not touched.
  if (Ref<IRegistry> registry = Supports<IRegistry>(project)) {
    node_ = registry->GetRootNode()->GetNode(Uprojectutils::GetSystemRootName() + "\\" + path);
    // The script name is left empty because Next fills it in before handing the listener out.
    if (node_ && node_->Exists()) listener_ = listenerClass(project, "", path);
  }
}

bool TScriptIterator::HasNext() {
  if (!listener_) return false;
  // Skips entries that are not scripts and stops on the script itself, so repeated calls do not
  // move further. For entries value, script, value, script the position goes from 0 to 1, and
  // after Next from 2 to 3.
  for (; position_ < node_->GetValueCount(); ++position_)
    if (node_->GetValueByIndex(position_)->GetKind() == rekScript) return true;
  return false;
}

Ref<IInterface> TScriptIterator::Next() {
  if (!listener_) return nullptr;
  // Reads the entry at the current position without checking its kind or the end of the list, so
  // HasNext must have returned true just before. Renaming the shared listener also changes what
  // earlier callers hold.
  listener_->SetScriptName(node_->GetValueByIndex(position_)->GetName());
  ++position_;
  return Ref<IInterface>(listener_);
}

Ref<IScriptListenerIterator> TABLDelegate::GetIterator() {
  return MakeRef<TScriptIterator>(project_, ListenerClass(), path_);
}

void TABLAssignParamsListener::Handle(const Ref<IAssignParamsEvent>& event) {
  Ref<IABLScriptExecutor> executor = GetExecutor();
  // Source and receiver keep their slots even when nil, so the event kind stays at index 3.
  executor->SetArguments(
      Variant::ArrayOf({Variant(0), ItfVariant(event->Get_Source()),
                        ItfVariant(event->Get_Receiver()), Variant(event->Get_Variant())}));
  Run(executor);
}

void TABLConditionListener::GetCondition(const Ref<IConditionEvent>& event,
                                         Ref<IDocCondition>& condition) {
  // Cleared at the start so that the early returns below mean "no condition" and not whatever the
  // caller had in the variable.
  condition = nullptr;
  Ref<IABLScriptExecutor> executor = GetExecutor();
  executor->SetArguments(Variant::ArrayOf(
      {Variant(0), ItfVariant(Ref<IInterface>(event->Get_Context())),
       ItfVariant(Ref<IInterface>(ConditionConstructor())), Variant(int(event->Get_Flag()))}));
  Run(executor);
  const Variant result = executor->GetResult();
  // Null and a nil interface both mean that the script sets no restriction. A plain value such as
  // 5, or an object that is not an IDocCondition, raises the error instead.
  if (result.IsNull()) return;
  const char* wrongType =
      "TABLConditionListener.GetCondition: скрипт вернул результат не того типа. Ожидается "
      "IDocCondition";
  if (!result.IsInterface()) throw EBaseException(wrongType);
  if (!result.AsInterface()) return;
  condition = Supports<IDocCondition>(result.AsInterface());
  if (!condition) throw EBaseException(wrongType);
}

void TABLAssignParamsDelegate::Handle(const Ref<IAssignParamsEvent>& event) {
  Ref<IScriptListenerIterator> listeners = GetIterator();
  // Scripts run one after another with nothing collected; an exception from one leaves the
  // remaining ones unrun.
  while (listeners->HasNext())
    if (Ref<IAssignParamsListener> listener = Supports<IAssignParamsListener>(listeners->Next()))
      listener->Handle(event);
}

TABLListenerClass TABLAssignParamsDelegate::ListenerClass() {
  // Handing over a maker function lets TScriptIterator create the right listener while knowing
  // only the base class.
  return [](const Ref<IInterface>& project, const std::string& scriptName,
            const std::string& path) -> Ref<TABLListenerBase> {
    return MakeRef<TABLAssignParamsListener>(project, scriptName, path);
  };
}

void TABLConditionDelegate::GetCondition(const Ref<IConditionEvent>& event,
                                         Ref<IDocCondition>& condition) {
  condition = nullptr;
  // Checked before the folder is walked, so a missing constructor raises even when there are no
  // scripts or only one, where no joining would be needed.
  Ref<IAdvancedConditionConstructor> constructor = ConditionConstructor();
  if (!constructor)
    throw EBaseException("TConditionDelegate.GetCondition: не задан конструктор для ограничений");
  Ref<IScriptListenerIterator> listeners = GetIterator();
  while (listeners->HasNext()) {
    Ref<IConditionListener> listener = Supports<IConditionListener>(listeners->Next());
    if (!listener) continue;
    Ref<IDocCondition> answer;
    listener->GetCondition(event, answer);
    if (!answer) continue;
    // The first answer is taken as it is and later ones are joined to the left: A, B, C give ((A
    // and B) and C). Without answers the condition stays nil.
    condition = condition ? constructor->CreateCondition(
                                14, {Ref<IInterface>(condition), Ref<IInterface>(answer)})
                          : answer;
  }
}

TABLListenerClass TABLConditionDelegate::ListenerClass() {
  return [](const Ref<IInterface>& project, const std::string& scriptName,
            const std::string& path) -> Ref<TABLListenerBase> {
    return MakeRef<TABLConditionListener>(project, scriptName, path);
  };
}

// ---- Script condition and parameter-passing controllers -------------------------------------

TABLConditionController::TABLConditionController(const Ref<IInterface>& project,
                                                 const std::string& folderPath)
    : delegate_(MakeRef<TABLConditionDelegate>(project, folderPath)) {}

void TABLConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                           Ref<IDocCondition>& condition) {
  condition = nullptr;
  // A default-constructed controller has no delegate and answers with no condition.
  if (delegate_) delegate_->GetCondition(event, condition);
}

TABLAssignParamsController::TABLAssignParamsController(const Ref<IInterface>& project,
                                                       const std::string& folderPath)
    : delegate_(MakeRef<TABLAssignParamsDelegate>(project, folderPath)) {}

void TABLAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  if (delegate_) delegate_->Handle(event);
}

void TConditionDelegate::DoPerform(const Ref<IParamValues>& params) {
  Ref<IAdvancedConditionConstructor> constructor = ConditionConstructor();
  if (!constructor)
    throw EBaseException("TConditionDelegate.Perform: не задан конструктор для ограничений");
  Ref<IDocCondition> result;
  static const std::string kResult = "Результат";
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const auto& listener : listeners) {
    // Each copy comes from the original parameters and nothing is copied back between listeners,
    // so they do not see each other's answers, unlike in TABLControllerDelegate.
    Ref<IParamValues> copy = params->CloneParams();
    listener->Perform(copy);
    if (!copy->Exists(kResult)) continue;
    Ref<IInterface> answerObject = copy->Get_AsItf(kResult);
    if (!answerObject) continue;
    Ref<IDocCondition> answer = Supports<IDocCondition>(answerObject);
    // A missing or nil answer is skipped above, but an object of another type stops the whole
    // event.
    if (!answer) throw EInvalidCast();
    result = result ? constructor->CreateCondition(
                          14, {Ref<IInterface>(result), Ref<IInterface>(answer)})
                    : answer;
  }
  // Without any answer `params` is left exactly as it came in.
  if (result) params->Set_AsItf(kResult, Ref<IInterface>(result));
}

// ---- Layer script handlers ------------------------------------------------------------------

namespace Uablcontroller {

bool FolderExists(const Ref<IInterface>& project, const std::string& path) {
  Ref<IRegistry> registry = Supports<IRegistry>(project);
  if (!registry) return false;
  // Builds the same path as TScriptIterator, so the folder tested here is the one walked later.
  Ref<IRegistryNode> node =
      registry->GetRootNode()->GetNode(Uprojectutils::GetSystemRootName() + "\\" + path);
  return node && node->Exists();
}

void ConnectLayerScriptHandlers(const Ref<IInterface>& project, const std::string& alias,
                                const Ref<IConnectionPoints>& layer) {
  const std::string folder = "Ресурсы\\Макросы\\Слои\\" + alias + "\\";
  // Existence is tested only once, at connection: a folder created afterwards stays unconnected,
  // while scripts added to a connected folder are picked up at the next event. The two folders are
  // independent, so a layer may have either, both or neither.
  if (FolderExists(project, folder + "ОбработкаОграничений"))
    layer->ConnectController("ПолучениеОграниченийДляСлоя",
                             Ref<IController>(MakeRef<TABLConditionController>(
                                 project, folder + "ОбработкаОграничений")));
  if (FolderExists(project, folder + "ПередачаОграничений"))
    layer->ConnectController("ПередачаПараметров",
                             Ref<IController>(MakeRef<TABLAssignParamsController>(
                                 project, folder + "ПередачаОграничений")));
}

}  // namespace Uablcontroller
