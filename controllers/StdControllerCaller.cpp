/*
 * Resolves a source name and a path to a value, or writes a value there, on behalf of controller
 * calls. TStdControllerCaller handles the container, the object factory and the call's parameters,
 * and passes other names to its base class. TPipelineControllerCaller looks among the pipeline's
 * steps first, relying on the two entries TPipeline2::Perform keeps in the parameters during a
 * run. RegisterControllerCallers installs the factory that makes callers for evented objects and
 * the reader of registry values.
 */
#include "controllers/StdControllerCaller.h"

#include "controllers/ObjectPath.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/EventedObject.h"

namespace {
bool IsContainerSource(const std::string& name) {
  return name.empty() || Text::SameText(name, "Контейнер");
}
}  // namespace

TStdControllerCaller::TStdControllerCaller(Ref<IInterface> container,
                                           const std::string& mappingText,
                                           Ref<IController> controller)
    : TAbstractControllerCaller(std::move(controller), mappingText),
      container_(std::move(container)) {}

// A weak container is unwrapped anew at each call instead of being cached, and users of the result
// must expect nil.
Ref<IInterface> TStdControllerCaller::GetContainer() {
  if (Ref<IWeakContainer> weak = Supports<IWeakContainer>(container_)) return weak->Get_Object();
  return container_;
}

Ref<IControllerConnectionDef> TStdControllerCaller::GetConnectionDef() {
  return Ref<IControllerConnectionDef>(def_);
}

// Only stores a copy. Mapping and condition do not take effect through this call; they are added
// with AddParamsMapping and AddCondition.
void TStdControllerCaller::SetConnectionDef(const Ref<IControllerConnectionDef>& def) {
  def_ = def ? TControllerConnectionDefImpl::CopyOf(def) : nullptr;
}

// False means the source itself is unavailable. A path that leads nowhere still answers true, with
// Null as the value. For the container, "A.B" reads property B of its property A, and a blank path
// gives the container itself.
bool TStdControllerCaller::GetValueFromSource(const Ref<IParamValues>& params,
                                              const std::string& sourceName, Variant& value,
                                              const std::string& sourceString) {
  if (IsContainerSource(sourceName)) {
    const Ref<IInterface> container = GetContainer();
    if (!container) return false;
    value = Uobjectpath::GetValueByPath(Variant(container), sourceString);
    return true;
  }
  if (Text::SameText(sourceName, "Фабрика")) {
    value = Uobjectpath::GetValueByPath(Variant(Uglobalvars::ObjectFactory()), sourceString);
    return true;
  }
  if (Text::SameText(sourceName, "Параметры")) {
    // Without parameters the path starts from a nil object and yields Null, whereas a missing
    // container answers false.
    value = Uobjectpath::GetValueByPath(params ? Variant(params) : Variant::NilInterface(),
                                        sourceString);
    return true;
  }
  return TAbstractControllerCaller::GetValueFromSource(params, sourceName, value, sourceString);
}

void TStdControllerCaller::SetValueToSource(const Ref<IParamValues>& params,
                                            const std::string& sourceName, const Variant& value,
                                            const std::string& sourceString) {
  if (IsContainerSource(sourceName)) {
    if (const Ref<IInterface> container = GetContainer())
      Uobjectpath::SetValueByPath(Variant(container), sourceString, value);
    return;
  }
  if (Text::SameText(sourceName, "Параметры")) {
    if (!params) return;
    // A plain name such as "Итог" is set as a parameter directly, taken literally. "Итог.Сумма"
    // instead writes the property Сумма of the object held in the parameter Итог, and does nothing
    // when no such object is reachable.
    if (sourceString.find_first_of(".[") != std::string::npos)
      Uobjectpath::SetValueByPath(Variant(params), sourceString, value);
    else
      params->Set_Value(sourceString, value);
    return;
  }
  TAbstractControllerCaller::SetValueToSource(params, sourceName, value, sourceString);
}

void TStdControllerCaller::DoFinalize() {
  // A container that in turn references this caller would otherwise keep both alive through their
  // counted references.
  container_ = nullptr;
  def_ = nullptr;
  TAbstractControllerCaller::DoFinalize();
}

TPipelineControllerCaller::TPipelineControllerCaller(Ref<IInterface> container,
                                                     const std::string& condition,
                                                     const Ref<IList>& paramsMapping,
                                                     Ref<IController> controller)
    : TStdControllerCaller(std::move(container), "", std::move(controller)) {
  if (paramsMapping) AddParamsMapping(paramsMapping);
  if (!condition.empty()) AddCondition(condition);
}

Ref<IParamValues> TPipelineControllerCaller::GetParamsForCall(const Ref<IParamValues>& params) {
  // The literal must stay equal to TPipeline2::ControllerParamsName. The pipeline sets this entry
  // just before each step, so every step works on its own set.
  return params ? params->Get_AsItf<IParamValues>("$Pipeline.ControllerParams") : nullptr;
}

bool TPipelineControllerCaller::GetValueFromSource(const Ref<IParamValues>& params,
                                                   const std::string& sourceName, Variant& value,
                                                   const std::string& sourceString) {
  // Step identifiers come before the standard names: a step called "Параметры" hides the call's
  // parameters. An empty name skips the steps and means the container.
  if (!sourceName.empty() && params) {
    if (Ref<IInterfaceMap> steps = params->Get_AsItf<IInterfaceMap>("$Pipeline.Params")) {
      if (Ref<IParamValues> step = Supports<IParamValues>(steps->Get(sourceName))) {
        // Once a step matches, a missing parameter ends the search without trying the standard
        // sources. The string is a whole parameter name here, not a path, so "A.B" is not split.
        if (!step->Exists(sourceString)) return false;
        value = step->Get_Value(sourceString);
        return true;
      }
    }
  }
  return TStdControllerCaller::GetValueFromSource(params, sourceName, value, sourceString);
}

namespace Ustdcontrollercaller {

void RegisterControllerCallers() {
  TEventedObject::SetCallerFactory([](const Ref<IInterface>& owner, const std::string& mappingText,
                                      const Ref<IController>& controller,
                                      const Ref<IControllerConnectionDef>& def) {
    auto caller = MakeRef<TStdControllerCaller>(owner, mappingText, controller);
    // The definition's mapping comes on top of the one given as text; without a definition the
    // text alone applies.
    if (def) {
      caller->AddParamsMapping(def->Get_ParamsMapping());
      caller->AddCondition(def->Get_Condition());
    }
    return Ref<IController>(caller);
  });
  TAbstractControllerCaller::SetRegistryReader(
      [](const std::string& path, const std::string& entry, Variant& value) {
        Uprojectutils::ReadRegistryValue(path, entry, value);
        // A Null value is reported as not found.
        return !value.IsNull();
      });
}

}  // namespace Ustdcontrollercaller
