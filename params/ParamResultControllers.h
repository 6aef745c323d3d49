// The controllers that turn what a filter parameter holds into the variables a layer builds its
// filter from: the parameter's name holds the compared value, the name followed by
// ".Ограничение" the operator, "Condition" a condition text over field names, and a name may hold
// nested variables. One controller per kind, each answering "Результат" (the date interval leaves
// it untouched for an empty value), and the one that hands out the result of a whole collection.
#pragma once

#include <string>

#include "params/ParamValueControllers.h"
#include "platform/core/HostObjectInterfaces.h"

namespace Uparamresults {
//! The name of the flag child of the data-version parameter that lifts the version restriction.
inline constexpr const char* kVersionUnrestricted = "$Version.ВыбратьБезОграничений";
//! The variable a condition text goes to.
inline constexpr const char* kCondition = "Condition";

//! Writes into `vars` what the facial-account codes `text` (as the panel holds them: one code, or
//! with `checkState` 3 or more a comma list of codes and "low-high" ranges, each formatted by
//! `mask`) restrict the field `name` to: "Condition" for codes and ranges, "$Layer."-variables for
//! a partly filled code. A name that is no field identifier, a code or bound that is no whole
//! number, raise before anything is written, so that no typed text reaches the condition.
void FacialAccountResult(const std::string& name, const std::string& text, const std::string& mask,
                         int checkState, const Ref<IVariables>& vars);
//! Whether `name` may stand as a field in a condition text: letters (also non-ASCII), digits and
//! "_", not starting with a digit.
bool IsFieldIdentifier(const std::string& name);
}  // namespace Uparamresults

//! A string: the value text; the operator "in" for a comma list, else the operator child's value.
//! A number (value type 1 or 2) gives its number (comma or point) and the operator child's value.
QUILLON_PARAM_CONTROLLER(TGetResultParamStringController,
                         "Платформа.ПараметрыОграничений.Параметр.СтрокаПолучитьРезультат");
//! An enumeration: the comma text of the checked children's values, with "in".
QUILLON_PARAM_CONTROLLER(TGetResultParamEnumController,
                         "Платформа.ПараметрыОграничений.Параметр.ПеречислениеПолучитьРезультат");
//! A layer: the chosen record's identifier (unless "НеВозрСобствЗначение"), then the children's
//! results.
QUILLON_PARAM_CONTROLLER(TGetResultParamLayerController,
                         "Платформа.ПараметрыОграничений.Параметр.СлойПолучитьРезультат");
//! A flag: 1 when checked, else 0.
QUILLON_PARAM_CONTROLLER(TGetResultParamCheckController,
                         "Платформа.ПараметрыОграничений.Параметр.ФлагПолучитьРезультат");
//! A classifier code: "=", "LIKE" for a partly filled mask, "in" for a list.
QUILLON_PARAM_CONTROLLER(TGetResultParamClsController,
                         "Платформа.ПараметрыОграничений.Параметр.КлассификаторПолучитьРезультат");
//! An acceptance date: the date kind under the name, the two dates under their own names.
QUILLON_PARAM_CONTROLLER(TGetResultParamDateTypeUnivController,
                         "Платформа.ПараметрыОграничений.Параметр.ТипДатыУниверПолучитьРезультат");
//! Document states: the checked children's values joined by ",".
QUILLON_PARAM_CONTROLLER(TGetResultParamStateController,
                         "Платформа.ПараметрыОграничений.Параметр.СостоянияПолучитьРезультат");
//! Facial-account codes as a "Condition" text.
QUILLON_PARAM_CONTROLLER(TGetResultParamFacAccClsController,
                         "Платформа.ПараметрыОграничений.Параметр.ЛицСчетПолучитьРезультат");
//! A reference: the children's results nested under the name.
QUILLON_PARAM_CONTROLLER(TGetResultParamRefController,
                         "Платформа.ПараметрыОграничений.Параметр.СсылкаПолучитьРезультат");
//! The children's results, with the own value when "ВключаяСвоеЗначение".
QUILLON_PARAM_CONTROLLER(TGetResultFromChildsController,
                         "Платформа.ПараметрыОграничений.Параметр.ПолучитьРезультатПодчиненных");
//! A date with its operator; "between" adds the second date.
QUILLON_PARAM_CONTROLLER(TGetResultParamDateRangeController,
                         "Платформа.ПараметрыОграничений.Параметр.ДатаИнтервалПолучитьРезультат");
//! The result of the collection "ПараметрыОграничений".
QUILLON_PARAM_CONTROLLER(TGetResultCPController,
                         "Платформа.ПараметрыОграничений.ПолучитьРезультат");
//! The data version, and the flag that lifts the version restriction when it is set. Connected in
//! code by the data-version parameter, not registered.
QUILLON_PARAM_CONTROLLER(TGetResultParamVersionController, "");
