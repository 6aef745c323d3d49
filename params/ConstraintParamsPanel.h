// The controllers that build the filter-parameter panel from a collection: every active
// parameter becomes a row of the panel's inspector, set up from the parameter's properties, and
// each parameter-row pair is joined by an object bind of the stored description
// "Платформа.ПараметрыОграничений.Параметр.СвязьПредставленияСМоделью", whose connections carry
// the row's events to the value controllers. Also the collection's initialisation, the refresh
// of the panel's editor and the expand or collapse of a row passed to its parameter.
#pragma once

#include <string>

#include "params/ParamValueControllers.h"

class IObjectsBindDef;

namespace Uconstraintparamspanel {
//! The stored bind description of a parameter and its row.
inline constexpr const char* kRowBindName =
    "Платформа.ПараметрыОграничений.Параметр.СвязьПредставленияСМоделью";
//! The message when that description is missing or its bind does not connect.
inline constexpr const char* kNoRowBind =
    "Не удалось найти связь Платформа.ПараметрыОграничений.Параметр.СвязьПредставленияСМоделью";
//! The prefix of a row bind's name in a bind cache; the parameter's "Имя" follows.
inline constexpr const char* kRowBindPrefix = "DetailBind";
//! How a row's name is drawn (IParamsPanelRow::SetNameStyle).
enum TNameStyle : int { nsPlain = 0, nsBold = 1, nsBoldItalic = 2, nsOperator = 3 };
//! The edit mask of a parameter's mask: every "0" becomes "9".
std::string RowMask(const std::string& mask);
//! The stored description kRowBindName; nil when there is none.
Ref<IObjectsBindDef> FindRowBindDef();
}  // namespace Uconstraintparamspanel

//! "ПараметрыОграничений" initialised with no context.
QUILLON_PARAM_CONTROLLER(TInitConstraintParamsController,
                         "Платформа.ПараметрыОграничений.ИнициализацияПараметров");
//! The in-place editor of the panel "Представление" (when given) put together again.
QUILLON_PARAM_CONTROLLER(TUpdateInspectorController,
                         "Платформа.ПараметрыОграничений.Параметр.ОбновитьПанельПараметров");
//! "СвернутьРазвернутьПараметры" of "Параметр".
QUILLON_PARAM_CONTROLLER(TSetCollapsedParamController,
                         "Платформа.ПараметрыОграничений.Параметр.СвернутьРазвернутьПараметры");
//! One row from "МодельПараметра": into the row "Объект", or a new row of the panel
//! "Представление" (its adapter answered as "ПредставлениеПараметра"); "Уровень" and "Позиция"
//! override the model's.
QUILLON_PARAM_CONTROLLER(
    TCustomizeParamByModelController,
    "Платформа.ПараметрыОграничений.Параметр.ПостроитьПараметрДляПредставления");
//! The rows of every parameter of "ПараметрыОграничений" in the panel "Представление", children
//! below their owner; the binds of the collection's own rows go into "Кэш" (when given) under
//! "DetailBind" + the parameter's "Имя", those of children into their owner's bind.
QUILLON_PARAM_CONTROLLER(TCustomizeParamsColletcionController,
                         "Платформа.ПараметрыОграничений.ПостроитьПараметрыДляПредставления");
