// Controller callers: a controller wrapped with parameter mappings and a call condition.
//
// Perform: (1) the call set := GetParamsForCall(params); (2) input mappings (directions 0 and 2)
// in list order: value from the source, PrepareValue, written into the call set (no value: the
// parameter is left as is); (3) the call condition, when one is attached, on the call set:
// false stops here; (4) the controller performs the call set; (5) output mappings (directions 1
// and 2) in order: a parameter present in the call set goes to SetValueToSource.
//
// Mapping text: comma text of items `name op source ":" text`, op "<" (in), ">" (out) or "="
// (in); split at the first of "<", ">", "=" and then at the first ":".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/ControllerNames.h"

//! One compiled operation of a call condition.
struct TControllerCallerOperation {
  uint8_t Code = 0;       //!< operator code
  Variant Left;           //!< left operand (literal, reference text or operation index)
  Variant Right;          //!< right operand
  uint8_t LeftKind = 0;   //!< 0-2 literal, 3 reference, 4 result of an operation, 5 null
  uint8_t RightKind = 0;  //!< as LeftKind
  Variant Result;         //!< the result once evaluated
};

//! A compiled call condition: a flat list of operations, the last one giving the answer.
struct TControllerCallerCondition {
  //! Number of operations (0 or less: the condition always holds).
  int Count = 0;
  //! The operations.
  std::vector<TControllerCallerOperation> Operations;
};

//! A call condition held as an object, so that it can be handed over by handle (the
//! compiler's Perform takes it so to make the condition always hold).
class IControllerCallerCondition : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B3D1C6E2-58A4-4F0B-9C7E-2A61F4D93E15}");
  //! The condition itself.
  virtual TControllerCallerCondition& Condition() = 0;
};

//! The object form of a call condition.
class TControllerCallerConditionObject : public TInterfacedObject,
                                         public virtual IControllerCallerCondition {
 public:
  TControllerCallerCondition& Condition() override { return condition_; }

 private:
  TControllerCallerCondition condition_;
};

class TAbstractControllerCaller;

//! Compiles and evaluates call conditions (served by the registered controller
//! "Платформа.Системные.СкомпилироватьУсловиеВызова").
class IConditionCompiler : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E93CA5F-7BB5-438C-84DE-3E781F6B0A54}");
  //! Compiles `text` into `condition`; true when at least one operation was made, failures
  //! raised.
  virtual bool Compile(const std::string& text, TControllerCallerCondition& condition) = 0;
  //! Evaluates `condition` for `caller` on the call set `params`; never raises.
  virtual bool Evaluate(TAbstractControllerCaller& caller, const Ref<IParamValues>& params,
                        TControllerCallerCondition& condition) = 0;
};

//! The generic controller caller.
class TAbstractControllerCaller : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAbstractControllerCaller, TBaseObject)

  //! Name of the controller that compiles call conditions.
  static constexpr const char* ConditionCompilerName = Ucontrollernames::kCompileCallCondition;
  //! Reads an entry of the settings registry for the source "Реестр": (path, entry) → value;
  //! false when it has none.
  using TRegistryReader =
      std::function<bool(const std::string& path, const std::string& entry, Variant& value)>;
  //! Installs the settings-registry reader (host start-up); nil removes it.
  static void SetRegistryReader(TRegistryReader reader);

  TAbstractControllerCaller() = default;
  //! A caller of `controller` (may be nil: sources only) with the mappings of `mappingText`.
  TAbstractControllerCaller(Ref<IController> controller, const std::string& mappingText);

  //! Appends mappings (ICallerParamMappingDef elements of a list), in order.
  void AddParamsMapping(const Ref<IList>& mappings);
  //! Appends one mapping.
  void AddParamMapping(const Ref<ICallerParamMappingDef>& mapping);
  //! Attaches a call condition: compiled once, now; an empty text attaches none.
  void AddCondition(const std::string& text);
  //! The mappings in order.
  const std::vector<Ref<ICallerParamMappingDef>>& ParamsMapping() const { return mappings_; }
  //! The wrapped controller.
  Ref<IController> GetController() const { return controller_; }
  //! The call condition text ("" when none).
  const std::string& ConditionText() const { return conditionText_; }
  //! The attached condition as an object (nil when none is attached).
  Ref<IControllerCallerCondition> GetCondition() const { return condition_; }

  void Perform(const Ref<IParamValues>& params) override;

  //! A value from a source into `value`; answers whether there is one. Base sources:
  //! "Константа" (the text, one pair of surrounding double quotes removed), "Контроллер" (that
  //! controller performs a copy of the set; its "Результат"), "Настройки" (the system property,
  //! else the contextual property in the context "Объект" or the set), "Реестр" (the settings
  //! registry, path and entry split at the last "\"); any other source: none.
  virtual bool GetValueFromSource(const Ref<IParamValues>& params, const std::string& sourceName,
                                  Variant& value, const std::string& sourceString);
  //! Writes a value to a source. Base: nothing for any source.
  virtual void SetValueToSource(const Ref<IParamValues>& params, const std::string& sourceName,
                                const Variant& value, const std::string& sourceString);
  //! The value as the controller takes it: through the value converter registered under the
  //! mapping's converter name, else unchanged.
  virtual Variant PrepareValue(const Variant& value, const Ref<ICallerParamMappingDef>& mapping);
  //! The set the controller performs. Base: `params` itself, so answers reach the firer.
  virtual Ref<IParamValues> GetParamsForCall(const Ref<IParamValues>& params);

  //! The mappings of a mapping text; raises EBaseException naming a malformed item.
  static std::vector<Ref<ICallerParamMappingDef>> ParseMappingText(const std::string& text);

 protected:
  void DoFinalize() override;

 private:
  Ref<IController> controller_;
  std::vector<Ref<ICallerParamMappingDef>> mappings_;
  std::string conditionText_;
  Ref<IConditionCompiler> compiler_;
  Ref<TControllerCallerConditionObject> condition_;
};
