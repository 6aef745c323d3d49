// The parameters of a layer edited by amendments to a budget law: the bill parameter
// "$Modifications.DocumentID" with one check child per amendment of the chosen bill and its
// switches, its result (which amendments, requests and source data the layer shows), the data
// version that follows the chosen bill, and the amendment, request and operation columns of a
// layer's data and grid.
#pragma once

#include <string>

#include "params/ParamValueControllers.h"

namespace Umodificationparams {
inline constexpr const char* kDocumentParam = "$Modifications.DocumentID";
inline constexpr const char* kListPrefix = "$Modifications.List.";
inline constexpr const char* kList = "$Modifications.List";
inline constexpr const char* kRequestContext = "$Modifications.RequestContext";
inline constexpr const char* kAccepted = "$Modifications.List.Accepted";
inline constexpr const char* kCollapse = "$Modifications.List.Collapse";
inline constexpr const char* kSourceData = "$Modifications.List.SourceData";
inline constexpr const char* kAmendmentID = "$Modifications.ID";
//! The kind the bill parameter is made of.
inline constexpr const char* kDocumentKind =
    "Платформа.ПараметрыОграничений.Параметр.ПоправкиКЗакону";
inline constexpr const char* kBillsAlias = "Закон.Данные.ПроектыЗаконов";

//! The bill identifier of the pick-list item whose caption is `caption` exactly (items are
//! parsed, so a caption contained in another one never matches it); the value itself when it
//! is no caption of the list (a code typed or set directly).
std::string BillOfCaption(const std::string& pickList, const std::string& caption);
//! The assembly code of a bill: its one row of "Закон.Данные.ПроектыЗаконов"; raises
//! "Не удалось найти код сборки проекта закона по ИД <id>" when there is not exactly one.
int GetAssemblyByProjectId(const std::string& projectID);
}  // namespace Umodificationparams

//! The bill parameter added to "КоллекцияПараметров" for the layer of "ПараметрСлой" (when the
//! register's amendments layer and the kind exist; with "ПроверятьДанные" only for a layer that
//! has amendment rows); the old one goes first.
QUILLON_PARAM_CONTROLLER(TAddParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.Поправки.ДобавитьПараметр");
//! The bill parameter's pick list: one "<number> - <name>(<year>)=<ИД>" item per bill.
QUILLON_PARAM_CONTROLLER(TInitParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.Поправки.ИнициализироватьПараметр");
//! A bill chosen: the old children go, one check child per amendment of the bill (checked when
//! accepted and not rejected), the request context and the three switches come, the row opens.
QUILLON_PARAM_CONTROLLER(TSetParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.Поправки.УстановитьЗначение");
//! The bill, the checked amendments and the switches as the layer's variables.
QUILLON_PARAM_CONTROLLER(TGetParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.Поправки.ПолучитьРезультат");
//! The data-version row follows the bill: the layer's version in the bill's assembly, locked
//! while a bill is chosen.
QUILLON_PARAM_CONTROLLER(TSyncVersionWithDocumentParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.Поправки.СинхронизироватьВерсию");
//! Runs the controller named by "УстановитьЗначение"; when the value changed, the one named by
//! "НаИзменениеЗначения".
QUILLON_PARAM_CONTROLLER(TOnChangeValueController,
                         "Платформа.ПараметрыОграничений.Параметр.НаИзменениеЗначения");
//! The parameter's children go; an empty parameter's row is collapsed.
QUILLON_PARAM_CONTROLLER(TCollapsedChildOnClearParentParamsController,
                         "Платформа.ПараметрыОграничений.Параметр.ОчиститьПодчиненныеПараметры");
//! The columns "№ операции", "Заявка" and "Поправка" of the amendment rows of "Слой": the
//! fields (once), their descriptions (once) and what the register says of each row.
QUILLON_PARAM_CONTROLLER(TAddModificationFieldsController,
                         "Платформа.Поправки.ЗаполнитьПоляПоправокВСлое");
//! The result of one amendment child: "$Modifications.ID" = the amendment (its name after
//! "$Modifications.List.") when checked, else empty. Made per child, not registered.
QUILLON_PARAM_CONTROLLER(TGetModifValueParamController, "");
