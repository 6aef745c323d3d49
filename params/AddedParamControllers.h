// The controllers that add ready-made parameters to a filter-parameter collection: the data
// version of the layer a layer parameter names, a document-state parameter whose pick list is a
// workflow's states, and any parameter made by its kind's component name.
#pragma once

#include "params/ParamValueControllers.h"

namespace Uaddedparams {
//! The names the data-version parameter and its kind use.
inline constexpr const char* kVersionParam = "$Version.ВерсияДанных";
inline constexpr const char* kVersionKind =
    "Платформа.ПараметрыОграничений.Параметр.ВыпадающийСписок";
inline constexpr const char* kFlagKind = "Платформа.ПараметрыОграничений.Параметр.Флаг";
//! A parameter of a stored kind, initialised; raises "Нет описания параметра <kind>" (with
//! `className`) when the kind is not described.
Ref<IParamDescription> InitialisedOfKind(const std::string& kind, const std::string& className);
}  // namespace Uaddedparams

//! "ПараметрСлой" names a layer (its value is the layer's identifier): the collection
//! "КоллекцияПараметров" gets "$Version.ВерсияДанных" with the layer's versions to choose from
//! (the current one chosen) and the flag child that lifts the version restriction; a layer
//! without versions, or no layer, leaves the collection without it. The identifier is read
//! before the old version parameter goes, so that a bad value leaves the collection as it was.
QUILLON_PARAM_CONTROLLER(TAddVersionParamController,
                         "Платформа.ПараметрыОграничений.ДобавитьПараметрВерсия");
//! A parameter of the kind "ИмяКомпонента" added to the collection "ПараметраОграничений" with
//! the states of the workflow "СхемаСостояний" (the workflow, or its stored name) as its pick
//! list, the last state first.
QUILLON_PARAM_CONTROLLER(TCustomizeParamsStateController,
                         "Платформа.ПараметрыОграничений.ДобавитьПараметрСостояние");
//! "Параметр" := a new parameter of the kind "ИмяКомпонента", added to "ПараметрыОграничений".
QUILLON_PARAM_CONTROLLER(TCreateParamOnDescriptionController,
                         "Платформа.ПараметрыОграничений.СоздатьПараметрПоОписанию");
