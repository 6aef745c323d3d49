#include "params/ParamInitControllers.h"

#include "controllers/StdControllerCaller.h"
#include "layer-model/CommonUtils.h"
#include "params/ConstraintParams.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/EventedObject.h"

using Uparamvalues::ParamOf;

namespace {

void Connect(const Ref<IParamDescription>& param, const char* eventName,
             const Ref<IController>& controller) {
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param))
    points->ConnectController(eventName, controller);
}

//! The pick-list reading and writing controllers, new ones, on the child's value events: the
//! panel shows the caption and stores the code.
void ConnectPickList(const Ref<IParamDescription>& child) {
  Connect(child, Uconstraintparams::kGetValue,
          Ref<IController>(MakeRef<TGetValueParamPickListController>()));
  Connect(child, Uconstraintparams::kSetValue,
          Ref<IController>(MakeRef<TSetValueParamPickListController>()));
}

Ref<IParamDescription> CheckedParam(const std::string& className, const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(className, params, {"Параметр"});
  return ParamOf(params);
}

}  // namespace

namespace Uparaminit {

Ref<IParamDescription> AddOperatorChild(const Ref<IParamDescription>& param, const char* operators,
                                        const char* code) {
  Ref<IParamDescription> child = param->AddChildByName(param->GetName() + kOperatorSuffix);
  if (!child) return nullptr;
  child->SetCaption("Тип ограничения");
  child->SetLevel(param->GetLevel() + 1);
  child->SetReadOnly(true);
  child->AddValueListItems(operators);
  child->SetProp("ЭтоСписок", Variant(true));
  child->SetValue(Variant(std::string(code)));
  ConnectPickList(child);
  return child;
}

}  // namespace Uparaminit

void TInitParamStringController::Perform(const Ref<IParamValues>& params) {
  Uparaminit::AddOperatorChild(CheckedParam(ClassName(), params), Uparaminit::kStringOperators,
                               "containing");
}

void TInitParamFloatController::Perform(const Ref<IParamValues>& params) {
  Uparaminit::AddOperatorChild(CheckedParam(ClassName(), params), Uparaminit::kNumberOperators,
                               "=");
}

void TInitParamEnumController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = CheckedParam(ClassName(), params);
  for (const std::string& item : Text::CommaTextSplit(param->GetValueList())) {
    // The empty item after a final comma (a list built from an enumeration keeps it) is no value.
    if (Text::Trim(item).empty()) continue;
    const std::string caption = Ucommonutils::ExtractNamePart(item);
    Ref<IParamDescription> child = param->AddChildByName(param->GetName() + "." + caption);
    if (!child) continue;
    child->SetCaption(caption);
    child->SetLevel(param->GetLevel() + 1);
    child->SetReadOnly(true);
    child->SetValueType(5);
    // A code that is no integer raises the conversion error; the children made so far stay.
    child->SetValue(
        Variant(static_cast<int>(Text::StrToInt(Ucommonutils::ExtractValuePart(item, false)))));
    Connect(child, Uconstraintparams::kGetValue,
            Ref<IController>(MakeRef<TGetValueFlagParamController>()));
  }
}

void TInitParamAcceptDateController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = CheckedParam(ClassName(), params);
  for (const auto& [name, caption] : {std::pair{"КонечнаяДата", "По"}, {"НачальнаяДата", "С"}}) {
    Ref<IParamDescription> date = param->AddChildByName(name);
    if (!date) continue;
    date->SetCaption(caption);
    date->SetLevel(param->GetLevel() + 1);
    date->SetValueType(4);
    date->SetProp("ЭтоСписок", Variant(true));
    date->SetMask("99/99/9999");
  }
  Ref<IParamDescription> kinds = param->AddChildByName("Даты");
  if (!kinds) return;
  kinds->SetCaption("Тип даты");
  kinds->SetLevel(param->GetLevel() + 1);
  kinds->SetReadOnly(true);
  kinds->SetValueType(1);
  kinds->SetValue(Variant(0));
  kinds->SetProp("ЭтоСписок", Variant(true));
  const std::string own = param->GetValueList();
  kinds->AddValueListItems(own.empty() ? Uparaminit::kAcceptDateKinds : own);
  ConnectPickList(kinds);
}

void TInitParamLayerController::Perform(const Ref<IParamValues>& params) {
  CheckedParam(ClassName(), params)->SetHasSubParams(true);
}

void TInitParamDateRangeController::Perform(const Ref<IParamValues>& params) {
  if (!params->Exists("ТипВызова")) {
    Ref<IParamDescription> param = CheckedParam(ClassName(), params);
    if (Ref<IParamDescription> child =
            Uparaminit::AddOperatorChild(param, Uparaminit::kDateOperators, "="))
      ConnectToOperator(param, child);
    return;
  }
  if (params->Get_AsInteger("ТипВызова") == 1) OperatorChanged(params);
}

void TInitParamDateRangeController::ConnectToOperator(const Ref<IParamDescription>& param,
                                                      const Ref<IParamDescription>& child) {
  // The date parameter is the callers' container without being kept alive by its own child.
  auto def = MakeRef<TControllerConnectionDefImpl>("", Uconstraintparams::kSetValue, ClassName());
  auto caller = MakeRef<TStdControllerCaller>(
      Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(Ref<IInterface>(param)))),
      kMapping, Ref<IController>(this));
  caller->SetConnectionDef(Ref<IControllerConnectionDef>(def));
  Connect(child, Uconstraintparams::kSetValue, Ref<IController>(caller));
}

void TInitParamDateRangeController::OperatorChanged(const Ref<IParamValues>& params) {
  // Checked as in the first mode: without them nothing could be added or removed.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Владелец"});
  Ref<IParamDescription> operatorChild = ParamOf(params);
  Ref<IParamDescription> owner = ParamOf(params, "Владелец");
  const std::string name = owner->GetName() + Uparaminit::kDateToSuffix;
  Ref<IParamDescription> existing = Supports<IParamDescription>(owner->GetChildMap()->Get(name));
  const bool between = VarToStr(operatorChild->GetValue()) == "between";
  if (between && !existing) {
    Ref<IParamDescription> dateTo =
        Uconstraintparams::CreateParamByDescription(nullptr, Uparaminit::kDateKind);
    if (!dateTo) return;
    dateTo->SetLevel(operatorChild->GetLevel());
    dateTo->SetName(name);
    dateTo->SetCaption("и не позднее");
    dateTo->SetActive(true);
    Ref<IParamsPanelRow> row = Uparamspanel::RowOf(params->Get_AsObject("Объект"));
    dateTo->SetPosition(row ? row->GetPosition() - 1 : operatorChild->GetPosition());
    dateTo->Initialize(Variant::Null());
    owner->AddChild(dateTo);
  } else if (!between && existing) {
    owner->RemoveChild(existing);
  }
}
