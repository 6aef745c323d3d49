// The controllers that answer a layer's restriction events with a condition: the layer's own
// fields from "$Layer." parameters, document states and dates, records open today, logical
// deletion, a caller's free condition and task state codes; and the parameter helpers they share.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/ConditionController.h"
#include "platform/events/LayerInterfaces.h"

class ILayerFieldsDescription;

namespace Ulayerhelpers {

//! Whether Vars has Name with a value that is not Null, not Empty and not blank text.
bool ParamIsSet(const Ref<IVariables>& vars, const std::string& name);
//! The integer of a set parameter into Value; false (Value untouched) when it is not set.
bool GetIntParam(const Ref<IVariables>& vars, const std::string& name, int& value);
//! The registered condition constructor; raises "uLayerHelpers.ConditionConstructor = nil".
Ref<IAdvancedConditionConstructor> ConditionConstructor();
//! OR(Condition, FieldName IS NULL).
Ref<IDocCondition> OrFieldIsNull(const Ref<IDocCondition>& condition, const std::string& fieldName);
//! A filter value in the form the database compares (dates, classifier codes).
Variant ConvertFilterValue(const Variant& value, int fieldType, const std::string& mask,
                           bool listMode);

//! The current budget: the system property "Платформа.ТекущийБюджет", else the user's setting.
int GetCurrentBudget();
//! The budget a layer reads: -1 for a layer that is not multi-budget; its "$BudgetRef" when set
//! and not -2; else the current budget.
int GetLayerBudget(const Ref<ILayer>& layer);
//! The budget restriction text of a budget ("" for -1).
std::string BuildBudgetFilter(const Variant& budget);

}  // namespace Ulayerhelpers

//! Conditions on the layer's own fields from "$Layer." + field name (and ".Ограничение").
class TLayerFieldsConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TLayerFieldsConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;

 private:
  //! The conditions of every field whose parameter is set; operands and parameters named
  //! Prefix + field name.
  Ref<IDocCondition> Build(const Ref<IConditionEvent>& event, const std::string& prefix);
  Ref<IDocCondition> FieldCondition(const Ref<ILayer>& layer, ILayerFieldsDescription& field,
                                    const Ref<IConditionEvent>& event, const std::string& prefix);
};

//! Document state and date kind on AcceptDate / RejectDate; records without state pass.
class TStateConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TStateConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! Document state codes from "КодыСостояний".
class TStatesGetTaskCondition : public TConditionController {
 public:
  QUILLON_CLASS(TStatesGetTaskCondition, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! Records open today (DateOpen, DateClose) when "$Layer.ВыбратьНезакрытые" is 1.
class TDateOpenConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TDateOpenConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! Hides logically deleted records of layer-data tables.
class TDummyDeleteConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TDummyDeleteConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! A condition given by the caller in "Condition" (text or condition object, copied).
class TUserConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TUserConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! Constant restrictions of the layer kept in "Платформа.Слои.ОписаниеПостоянныхОграничений".
class TConstantConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TConstantConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! Records of the layer's budget (BUDGETREF) for multi-budget layers; the versions layer also
//! shows the versions of the multi-version layers that are not kept per budget.
class TBudgetConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TBudgetConditionController, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
  //! The aliases of the multi-version layers not kept per budget, read once through the layers
  //! manager of `layer`.
  const std::vector<std::string>& GetMultiVersionLayerAliases(const Ref<ILayer>& layer);

 private:
  std::optional<std::vector<std::string>> multiVersionAliases_;
};

//! Writes the layer's budget into a new record ("НоваяЗапись").
class TBudgetInitController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBudgetInitController, TBaseObject)
  //! Requires "Слой".
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ulayerconditions {
//! Registers the condition controller classes under their class names.
void RegisterLayerConditionControllers();
//! What RegisterLayerConditionControllers registers.
TRegisteredNames LayerConditionControllerNames();
//! Where a reference (13) or detail (14) field of a layer leads (nil: nowhere); nested
//! restrictions of such fields are built over that layer. Receives the field's name, type and
//! raw classifier name.
using TReferencedLayerResolver =
    std::function<Ref<ILayer>(const Ref<ILayer>& layer, const std::string& fieldName, int fieldType,
                              const std::string& clsName)>;
//! Installs the resolver (the layers manager's start-up); answers the previous one.
TReferencedLayerResolver SetReferencedLayerResolver(TReferencedLayerResolver resolver);
//! Reads the aliases of the multi-version layers not kept per budget through the layers manager
//! of a layer.
using TMultiVersionAliasesReader =
    std::function<std::vector<std::string>(const Ref<ILayer>& layer)>;
//! Installs the reader (the layers manager's start-up); answers the previous one.
TMultiVersionAliasesReader SetMultiVersionAliasesReader(TMultiVersionAliasesReader reader);
}  // namespace Ulayerconditions
