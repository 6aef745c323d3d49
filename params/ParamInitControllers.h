// The controllers that make a filter parameter behave as its kind: connected to the parameter's
// "ДоИнициализации" or "ПослеИнициализации", each adds the children the kind needs (made by name,
// so an existing child of that name stays as it was): an operator child with its pick list for
// strings, numbers and dates, the second date of an interval, the dates of an acceptance date,
// one check child per enumeration item; a layer parameter is marked as having sub-parameters.
#pragma once

#include <string>

#include "params/ParamValueControllers.h"

namespace Uparaminit {
//! The pick lists of the operator child, and its default operator, by kind.
inline constexpr const char* kStringOperators =
    "\"Содержит строку=containing\",\"Начинается с=starting\",\"Равно==\"";
inline constexpr const char* kNumberOperators =
    "\"Равно==\",\"Больше=>\",\"Меньше=<\",\"Больше или равно=>=\",\"Меньше или равно=<=\","
    "\"Не равно=<>\"";
inline constexpr const char* kDateOperators =
    "\"Равна==\",\"Не позднее=<=\",\"Ранее=<\",\"Не ранее=>=\",\"Позднее=>\",\"Интервал=between\"";
//! The date kinds of an acceptance date when the parameter has no pick list of its own.
inline constexpr const char* kAcceptDateKinds = "\"Не ограничивать=0\",\"Дата принятия=4\"";
//! The suffix of the operator child's name.
inline constexpr const char* kOperatorSuffix = ".Ограничение";
//! The suffix of the second date of an interval.
inline constexpr const char* kDateToSuffix = ".dateTo";
//! The kind the second date is made of.
inline constexpr const char* kDateKind = "Платформа.ПараметрыОграничений.Параметр.Дата";

//! The operator child of `param` with `operators` and the default `code`, made unless a child of
//! that name exists; answers the new child, nil when it existed.
Ref<IParamDescription> AddOperatorChild(const Ref<IParamDescription>& param, const char* operators,
                                        const char* code);
}  // namespace Uparaminit

//! A string parameter: the operator child of strings.
QUILLON_PARAM_CONTROLLER(TInitParamStringController,
                         "Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрСтрока");
//! A number parameter: the operator child of numbers.
QUILLON_PARAM_CONTROLLER(TInitParamFloatController,
                         "Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрДробное");
//! An enumeration: one check child per item of the pick list, valued by the item's code.
QUILLON_PARAM_CONTROLLER(
    TInitParamEnumController,
    "Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрПеречисление");
//! An acceptance date: the end date, the start date and the date kind.
QUILLON_PARAM_CONTROLLER(TInitParamAcceptDateController,
                         "Платформа.ПараметрыОграничений.ИнициализироватьПараметрДатаПринятия");
//! A layer parameter: has sub-parameters before it has children.
QUILLON_PARAM_CONTROLLER(TInitParamLayerController,
                         "Платформа.ПараметрыОграничений.ИнициализироватьПараметрСлой");

//! A date parameter: the operator child of dates; the controller hangs itself on that child's
//! "УстановитьЗначение" and, called so ("ТипВызова" 1), adds the second date for "between" and
//! removes it for another operator.
class TInitParamDateRangeController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitParamDateRangeController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрДатаИнтервал";
  //! The parameter mapping of the connection made on the operator child.
  static constexpr const char* kMapping =
      "Параметр<Параметры:Параметр,Текст<Параметры:Текст,Владелец<Контейнер:,Объект<Параметры:"
      "Объект,ТипВызова<Константа:1";
  void Perform(const Ref<IParamValues>& params) override;

 private:
  void ConnectToOperator(const Ref<IParamDescription>& param, const Ref<IParamDescription>& child);
  void OperatorChanged(const Ref<IParamValues>& params);
};
