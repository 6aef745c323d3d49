// The grouping parameter "$GroupClause" ("Группировка") of a filter panel: for the layer chosen in
// the panel's layer parameter it offers one child per field ("$GroupClause." + the field's name)
// whose value names an aggregate ("Ключ", "Сумма", "Среднее"...); its own value becomes the merge
// specification by which the layer's data are grouped ("keys=A,B;C=sum(C)").
#pragma once

#include <string>
#include <vector>

#include "params/ParamValueControllers.h"

namespace Ugroupingparams {
//! The grouping parameter's name and the prefix of its children's names.
inline constexpr const char* kGroupParam = "$GroupClause";
inline constexpr const char* kGroupChildPrefix = "$GroupClause.";
//! The kinds the grouping parameter and its children are made of.
inline constexpr const char* kGroupKind = "Платформа.ПараметрыОграничений.Параметр.Группировка";
inline constexpr const char* kGroupFieldKind =
    "Платформа.ПараметрыОграничений.Параметр.ГруппировкаПоле";

//! One field of the grouping: its name, caption, type code and the aggregate chosen for it.
struct TGroupField {
  std::string Name, Caption;
  int FieldType = 0;
  std::string Aggregate;
};
//! The merge specification of the fields in their order: "keys=" and the key fields followed by
//! ";" when there are keys, then the contributions of the other aggregates joined by ";". Raises
//! "Ошибка при группировке. Для поля " + caption + " выбрана неподходящая функция" for an average
//! or a product of a field that is not numeric.
std::string GroupClause(const std::vector<TGroupField>& fields);
}  // namespace Ugroupingparams

//! "$GroupClause" made anew for the layer of "ПараметрСлой" in "КоллекцияПараметров", a child per
//! field the layer shows (its hidden fields too under the debug option ShowHiddenColumns).
QUILLON_PARAM_CONTROLLER(TAddGroupParamController,
                         "Платформа.ПараметрыОграничений.Параметр.Группировка.ДобавитьПараметр");
//! The value of "$GroupClause" ("Параметр") := the merge specification of its children ("" while
//! its check state is 0 or when a child's aggregate does not fit its field).
QUILLON_PARAM_CONTROLLER(TGetResultGroupParamController,
                         "Платформа.ПараметрыОграничений.Параметр.Группировка.ПолучитьРезультат");
