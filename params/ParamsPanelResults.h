// What the first parameter panel hands to the layer it filters: the whole model read into a host
// variables object (one variable per enabled parameter with a value, one ".Ограничение" variable
// per condition type), the results of single rows read from the view, and the lookup of a
// parameter by name.
#pragma once

#include "params/ParamsPanelBinds.h"

namespace Uparamspanelresults {
//! The variables of a model: <name> (a layer parameter: its tag) and <name>.Ограничение.
Ref<IVariables> ReadModel(const Ref<IParamsConstraint>& model);
//! Registers the controllers of this unit (in order).
void RegisterParamsPanelResults();
//! What RegisterParamsPanelResults registers.
TRegisteredNames ParamsPanelResultsNames();
}  // namespace Uparamspanelresults

//! "Представление", "Модель": the model's variables into "Параметры".
QUILLON_PANEL_CONTROLLER(TReadParamsFromModelVules, "СчитатьОграничения")
//! "Представление" (an enumeration row): the values of its ticked flag rows as comma text.
QUILLON_PANEL_CONTROLLER(TGetResultEnumFromView,
                         "Параметр.Перечисление.МодельПолучитьЗначениеПараметраИзПредст")
//! "Представление": Null for "Не ограничивать", 1 for "Да", 0 otherwise.
QUILLON_PANEL_CONTROLLER(TGetResultFlagExFromView,
                         "Параметр.ФлагРасш.МодельПолучитьЗначениеПараметраИзПредст")
//! "Представление": the value part of the pick-list line the row shows ("" when none).
QUILLON_PANEL_CONTROLLER(TGetResultPicklistFromViewEx,
                         "Параметр.ПикЛистРасш.МодельПолучитьЗначениеПараметраИзПредст")
//! "Параметр" (a flag row): 1 when its mark is on, else Null.
QUILLON_PANEL_CONTROLLER(TGetResultFlagFromView, "Параметр.Флаг.ПредставлениеПолучитьЗначение")
//! "Параметры" (the model), "Имя": the parameter of that name (nil when none) into "Параметр".
QUILLON_PANEL_CONTROLLER(TFindParamInParamsConstraintController, "ПоискПараметраПоИмени")
