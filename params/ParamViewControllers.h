// The controllers that put filter parameters into a collection and rows into the panel that shows
// it, and take them out again: the children a layer parameter grows from the chosen layer, a
// parameter of a given kind (also into the older panel), the row of a collection parameter at the
// end of the panel and the row of a child right below its owner's row (each row joined to its
// parameter by a bind kept in the cache it is given, the bind's own cache holding the binds of
// the parameter's children), the removal of those binds with their rows, and the value of a layer
// parameter chosen from its list or given by alias.
#pragma once

#include <string>

#include "params/ParamValueControllers.h"
#include "platform/events/LayerInterfaces.h"

namespace Uparamview {
//! The message of adding by type when the sub-type lists differ in length.
inline constexpr const char* kSubListsDiffer =
    "Неправильное число значений в параметрах СубПодпись,СубТипы";
//! The message of a layer alias no layer can be made of; the alias follows.
inline constexpr const char* kNoLayer = "Не удалось создать слой ";
//! The older panel's type code of a component name (-1: not one of the fixed names).
int OlderPanelTypeCode(const std::string& componentName);
//! Whether a layer value names a layer by its identifier: the whole text is a decimal integer.
bool IsLayerIdentifier(const std::string& text);
//! The layer a layer value names: by identifier or by alias; nil when none is made.
Ref<ILayer> CreateLayerOfValue(const std::string& text);
}  // namespace Uparamview

//! "Параметр" (a layer parameter): one child per selected field of its layer, the register's
//! parameters first for a register layer. Nothing when it has children or no value.
QUILLON_PARAM_CONTROLLER(TAddLayerParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.ДобавитьПараметрыПоСлою");
//! A parameter of the kind "ТипПараметра" named "Имя", captioned "Подпись", into the collection
//! (or under "Родитель") "КоллекцияПараметров", with its sub-types; into an older panel through
//! its own controller.
QUILLON_PARAM_CONTROLLER(TAddParamToConstraintPanelController,
                         "Платформа.ПараметрыОграничений.Параметр.ДобавитьПараметр");
//! The row of the child "Параметр" right below the row "Представление" of its owner
//! "Владелец", with the rows of its children; the bind goes into "Кэш".
QUILLON_PARAM_CONTROLLER(
    TAddChildParamToViewController,
    "Платформа.ПараметрыОграничений.Параметр.ДобавитьПодчиненныйПараметрВПредставление");
//! Checks that "Параметр" and "Владелец" are parameters; the rows go with their binds.
QUILLON_PARAM_CONTROLLER(
    TDelChildParamToViewController,
    "Платформа.ПараметрыОграничений.Параметр.УдалитьПодчиненныйПараметрИзПредставления");
//! The row of "Параметр" at the end of the panel "Представление" (or "Инспектор"), with the rows
//! of its children; the bind goes into "Кэш".
QUILLON_PARAM_CONTROLLER(TAddParamToViewController,
                         "Платформа.ПараметрыОграничений.ДобавитьПараметрВКоллекцию");
//! The bind of "Параметр" in "Кэш" disconnected and finalized, its rows taken out of the panel.
QUILLON_PARAM_CONTROLLER(TDelParamToViewController,
                         "Платформа.ПараметрыОграничений.УдалитьПараметрИзКоллекции");
//! The same for a child, when "Кэш" holds its bind.
QUILLON_PARAM_CONTROLLER(
    TDisconnectFinalizeBindForChildController,
    "Платформа.ПараметрыОграничений.Параметр.РазорватьСвязьДляПодчиненногоПараметра");
//! "Параметр" (a layer parameter) set to the layer of "Алиас": its item joins the pick list and
//! the row "Представление" gets its identifier as the value.
QUILLON_PARAM_CONTROLLER(
    TSetValueParamLayerByAliasController,
    "Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеПараметраСлойПоАлиасу");

//! A layer parameter's value from its pick list: its children go when the value changed, and its
//! row "Объект" is collapsed when no layer is chosen.
class TSetValueParamLayerPickListController : public TSetValueParamPickListController {
 public:
  QUILLON_CLASS(TSetValueParamLayerPickListController, TSetValueParamPickListController)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеДляСлоя";
  void Perform(const Ref<IParamValues>& params) override;
  Ref<IObject> Clone() override;
};
