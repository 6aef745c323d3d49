// The first parameter panel's layer and version parameters: the choice of a layer from the host's
// layers reference book or from the row's history, the history itself, the parameters grown from
// the chosen layer's fields (over the template assembly, written into overlays so that the cached
// templates stay as stored), the version parameters of the chosen layer, and a layer parameter
// set from an open layer. A layer parameter keeps the layer's identifier in its tag and its name
// in its value; "Кэш[ДобавлятьПараметрыПоСлою]" says whether a layer was chosen.
#pragma once

#include "params/ParamsPanelBinds.h"

namespace Uparamspanellayers {
//! The cache entry of a layer parameter: true after a layer was chosen.
inline constexpr const char* kAddByLayer = "ДобавлятьПараметрыПоСлою";
//! The names of the version parameters.
inline constexpr const char* kVersionParam = "$Version.ВерсияДанных";
inline constexpr const char* kUnrestrictedParam = "$Version.ВыбратьБезОграничений";
//! Whether the parameter's cache entry kAddByLayer is a boolean true.
bool AddByLayer(const Ref<IParamBase>& param);
//! Sets the parameter's cache entry kAddByLayer.
void SetAddByLayer(const Ref<IParamBase>& param, bool on);
//! Registers the controllers of this unit (in order).
void RegisterParamsPanelLayerParams();
//! What RegisterParamsPanelLayerParams registers.
TRegisteredNames ParamsPanelLayerParamsNames();
}  // namespace Uparamspanellayers

//! "Модель" (a layer parameter): the layer chosen in the host's layers reference book.
QUILLON_PANEL_CONTROLLER(TEditButtonClickLayerController, "Параметр.Слой.ОбработчикХэндбук")

//! A layer named in the row's list: its identifier from the choice history ("Очистить": none).
class TSetValueLayersController : public TSetValueController {
 public:
  QUILLON_CLASS(TSetValueLayersController, TSetValueController)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.Параметр.Слой.МодельОбработчикУстановитьЗначение";
  void SetValue(const Ref<IParamBase>& param, const std::string& text) override;
};

//! "Представление" (the row), "Модель": the chosen layer joins the row's history once.
QUILLON_PANEL_CONTROLLER(TAddLayersHistoryController, "ДобавитьВИсториюСлоевЗначенияПараметра")
//! "Модель" (a layer parameter), "Представление" (its row): integer parameters of the layer's
//! integer fields.
QUILLON_PANEL_CONTROLLER(TAddLayerParamsToModel, "Параметр.МодельДобавитьПараметрыСлоя")
//! "ПараметрСлой": the field parameters of the chosen layer, by field type.
QUILLON_PANEL_CONTROLLER(TAddLayerParamsToModelEx, "Параметр.Слой.МодельПостроитьПараметрыПоСлою")
//! "ПараметрСлой": the version parameters offer the chosen layer's versions.
QUILLON_PANEL_CONTROLLER(TInitVersionParamController, "Параметр.МодельСкрытьПоказатьПараметрВерсия")
//! "Модель", "ИмяСлоя", "ИмяПоля": the codes chosen in the classifier of that layer field, or the
//! values the field takes from the records chosen in the reference book it is linked to.
QUILLON_PANEL_CONTROLLER(TEditButtonClickCLSController,
                         "Параметр.Классификатор.МодельОбработчикХэндбук")
//! "Слой", "ПараметрСлой": the layer parameter names an open layer.
QUILLON_PANEL_CONTROLLER(TInitLayerParamByLayer, "Параметр.Слой.ИнициализироватьПоСлою")
//! "Связь", "Параметры", "Интерфейс", "Представление": with "$Layer" among the variables, the
//! interface's "Модель" becomes the chosen layer and the bind is tied to it again.
QUILLON_PANEL_CONTROLLER(TReplaceModelInterfaceController, "ЗаменитьМодельИнтерфейса")
