// The first parameter panel's rows kept in step with their parameters: the controllers that tie
// each row to its parameter by a stored object bind (chosen by the row) and release those binds,
// the one that passes a row's events on to its parameter, the setters that write into the model
// what the user typed or ticked, the setters that write into the row what the model changed, and
// those that delete rows. A model change shown in a row never travels back to the model: the
// row's events are off while the setter writes (IParamsPropertyItf::Quietly).
#pragma once

#include <string>

#include "platform/core/ObjectFactory.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Controller.h"
#include "platform/events/ParamInterfaces.h"

namespace Uparamspanelbinds {
//! The stored bind of a whole panel: its model and view, the rows' binds in its cache.
inline constexpr const char* kPanelBindName = "Платформа.ПанельПараметров.Панель.СвязьСМоделью";
//! The stored bind of a row: a condition-type row (its tab holds ".Ограничение") gets the
//! condition bind, any other row the bind of its parameter's value type.
std::string BindNameOf(const std::string& rowTab, int valueType);
//! The operator of a condition-type caption ("Больше или равно" → ">="); false for a caption
//! that names none (letter case ignored).
bool OperatorOfCaption(const std::string& caption, std::string& op);
//! The mask a classifier row formats its codes with: "0" → "9", then "A" → "a".
std::string ClsMask(const std::string& mask);
//! Whether a row's check mark is on: its mark, or its check box ticked (flag rows).
bool MarkOn(IParamsPropertyItf& row);
//! Ties every row of a built panel view to its parameter: the stored panel bind over the model
//! and the view, the rows' binds made by "СоздатьПодчиненныеСвязи" into its cache. The caller
//! ends the answered bind when the panel goes (its cache ends the rows' binds).
Ref<IObjectsBind> TieRows(const Ref<IParamsConstraint>& model, const Ref<IInterface>& view);

//! Registers the controllers of this unit (in order).
void RegisterParamsPanelBinds();
//! What RegisterParamsPanelBinds registers.
TRegisteredNames ParamsPanelBindsNames();
}  // namespace Uparamspanelbinds

#define QUILLON_PANEL_CONTROLLER(Class, Name)                                         \
  class Class : public TBaseObject, public virtual IController {                      \
   public:                                                                            \
    QUILLON_CLASS(Class, TBaseObject)                                                 \
    static constexpr const char* RegisteredName = "Платформа.ПанельПараметров." Name; \
    void Perform(const Ref<IParamValues>& params) override;                           \
  };

//! "Модель", "Представление" (the view) and "Связь" (the panel's bind): one child bind per row,
//! kept in the panel bind's cache when it connects: under the parameter's name, a second row of
//! the parameter (its condition-type row) under that row's name.
QUILLON_PANEL_CONTROLLER(TCreateChildBindsForParamsController, "СоздатьПодчиненныеСвязи")

//! "Модель" (the parameter), "Представление" (the row), "Связь" (the panel's bind): the row's
//! child bind (a number's condition-type row first), kept under <bind>.<parameter> and mapped
//! under the parameter's name. Registered under two names, one instance each.
class TCreateChildBindForParamController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateChildBindForParamController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.СоздатьПодчиненнуюСвязь";
  static constexpr const char* ConnectName =
      "Платформа.ПанельПараметров.СоединитьПодчиненнуюСвзяьСГлавной";
  void Perform(const Ref<IParamValues>& params) override;
  void CreateChildBind(const Ref<IParamBase>& param, const Ref<IParamsPropertyItf>& row,
                       const Ref<IInterface>& parent);
};

//! "СвязьПредставления" (the panel's bind), "МодельПараметра": disconnects, clears and ends the
//! binds mapped under the parameter's name; "Не могу освоюодить связь" for anything else.
QUILLON_PANEL_CONTROLLER(TDisconnectBindParam, "Параметр.СвязьРазъединить")
//! "Модель", "Представление", "ИмяСобытия": a row's event passed on to its parameter.
QUILLON_PANEL_CONTROLLER(TRedirectionController, "ПеренаправляющийОбработчик")

//! "Модель", "Текст": the text becomes the parameter's value.
class TSetValueController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetValueController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.Параметр.МодельОбработчикУстановитьЗначение";
  void Perform(const Ref<IParamValues>& params) override;
  virtual void SetValue(const Ref<IParamBase>& param, const std::string& text);
};

//! A classifier's typed code, blanks read as zeros, unformatted with the parameter's mask.
class TSetValueCLSController : public TSetValueController {
 public:
  QUILLON_CLASS(TSetValueCLSController, TSetValueController)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.Параметр.Классификатор.МодельОбработчикУстановитьЗначение";
  void SetValue(const Ref<IParamBase>& param, const std::string& text) override;
};

//! "Модель", "Состояние": the base of the check-state setters.
class TSetCheckStateController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetCheckStateController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
  virtual void SetCheckState(const Ref<IParamBase>& param, int state) = 0;
};

//! State 0: no condition; 1: "="; 4: "in"; any other: nothing.
class TSetCheckStateCLSController : public TSetCheckStateController {
 public:
  QUILLON_CLASS(TSetCheckStateCLSController, TSetCheckStateController)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.Параметр.Классификатор.МодельОбработчикУстановитьЧек";
  void SetCheckState(const Ref<IParamBase>& param, int state) override;
};

//! "Модель", "Текст": the operator of a condition-type caption.
QUILLON_PANEL_CONTROLLER(TSetConditionTypeController,
                         "Параметр.Ограничение.МодельОбработчикУстановитьТипОграниченияПараметра")
//! "Текст": every blank becomes "0".
QUILLON_PANEL_CONTROLLER(TGetValueParamClsViewController,
                         "Параметр.МодельОбработчикПолучитьЗначениеКл")

// What the model changed, written into the row without travelling back.
QUILLON_PANEL_CONTROLLER(TSetValueParamViewController, "Параметр.ПредставлениеУстановитьЗначение")
QUILLON_PANEL_CONTROLLER(TSetValueParamClsViewController,
                         "Параметр.Классификатор.ПредставлениеУстановитьЗначение")
QUILLON_PANEL_CONTROLLER(TSetCaptionParamViewController,
                         "Параметр.ПредставлениеУстановитьЗаголовок")
QUILLON_PANEL_CONTROLLER(TSetConditionTypeParamViewController,
                         "Параметр.ПредставлениеУстановитьТипОграничения")
QUILLON_PANEL_CONTROLLER(TSetPositionParamViewController, "Параметр.ПредставлениеУстановитьПозицию")
QUILLON_PANEL_CONTROLLER(TSetPickListParamController,
                         "Параметр.ПредставлениеУстановитьСписокЗначений")
QUILLON_PANEL_CONTROLLER(TSetEnableParamViewController, "Параметр.ПредставлениеРазблокировать")
QUILLON_PANEL_CONTROLLER(TSynchronizePropModelToViewController,
                         "СинхронизацияСвойствМодельПредставление")

// Deleting rows.
QUILLON_PANEL_CONTROLLER(TDeleteParmaFromView, "Параметр.УдалитьСПредставления")
QUILLON_PANEL_CONTROLLER(TDeletePickListParamController, "ПредставлениеУдалитьПараметрОграничение")
QUILLON_PANEL_CONTROLLER(TDeleteEnumParamsController, "Параметр.Перечисление.УдалитьПараметры")
