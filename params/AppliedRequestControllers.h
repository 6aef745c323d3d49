// A layer looked at through the amendments to a budget law: a tree of check rows below an
// amendment-document parameter (the bills), "Поправки" with one row per amendment of the chosen
// bill and, below a checked amendment, "Заявки" with one row per request. A checked request is
// applied to the layer's loaded data by the register's stored "…ПрименитьЗаявки"; an unchecked
// one is withdrawn by reading the layer again and applying the requests still checked.
#pragma once

#include <string>

#include "params/ParamValueControllers.h"

class ILayer;

namespace Uappliedrequests {
//! The register's controller that applies one request to a layer's loaded data (stored, run by
//! name).
inline constexpr const char* kApplyRequests = "РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки";
//! Reads the layer again under its own context (every applied request goes) and applies the checked request rows below
//! `start` (its children's "Заявки"); nil `start` applies nothing. The layer's current record and
//! controls come back also when an apply fails (the error passes on).
void ReopenAndReapply(const Ref<ILayer>& layer, const Ref<IParamDescription>& start);
}  // namespace Uappliedrequests

//! The amendment parameter can be expanded before it has children.
QUILLON_PARAM_CONTROLLER(TInitParamModifController,
                         "Платформа.ПараметрыОграничений.ИнициализироватьПараметрПоправка");
//! The bills as the pick list, "Не выбран=-1" first; the value -1.
QUILLON_PARAM_CONTROLLER(
    TInitParamModificationsDocumentController,
    "Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрПоправкаДокумент");
//! The chosen bill's amendments as the rows of "Поправки" (a fresh parameter whose list is only
//! "Очистить=" gets the bills as its list instead).
QUILLON_PARAM_CONTROLLER(TAddModifParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.ДобавитьПараметрыПоПоправке");
//! A request row checked: the request is applied; unchecked: the layer is read again with the
//! requests still checked. A failing apply leaves the layer read again without the failing
//! request (its row unchecked) and passes the error on.
QUILLON_PARAM_CONTROLLER(TGetRequestValueController,
                         "Платформа.ПараметрыОграничений.Параметр.ПересчитатьСостояниеЗаявок");
//! "Результат" := false while a request row below the layer's "ОграничениеПоЗаявкам" is
//! checked; true otherwise, and true without such a tree.
QUILLON_PARAM_CONTROLLER(TBlockLayerWithRequestController,
                         "Платформа.Блокировки.БлокироватьСлойПриПримененииЗаявок");
//! An amendment row checked: its requests as the rows of "Заявки"; unchecked: its applied
//! requests withdrawn and its rows removed. Made per row, not registered.
QUILLON_PARAM_CONTROLLER(TGetModifValueController, "");
