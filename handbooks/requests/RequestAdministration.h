// The administrator's choice among competing requests: each changed record has one resulting
// change (ТипИзменений 1, no request) that acceptance applies, made of the request changes the
// administrator chose.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Variant.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;

namespace Urequestadministration {

//! The method under which the comparison of requests reports its refusals.
inline constexpr const char* kCompareMethod = "Сравнение заявок";
inline constexpr const char* kOneLayerMessage = "Необходимо выбрать заявки для одного слоя";
inline constexpr const char* kOneVersionMessage =
    "Необходимо выбрать заявки с одинаковой версией слоя";

//! What the selected requests agree on: the handbook and its data version (none when no request
//! carries one).
struct TRequestsAgreement {
  std::string Alias;
  std::optional<int> Version;
};
//! Checks the request headers of `headers` (every record): one handbook (АлиасСлоя), and one
//! version (НомерВерсии) among the requests that carry one; a request without a version is
//! compatible with any, whichever place it has among the selected ones. Raises the refusals
//! under `sender` and kCompareMethod.
TRequestsAgreement CheckRequestsAgree(TStaticSet& headers, const std::string& sender);

//! The order of the administrator's changes: the record, then the request.
inline constexpr const char* kAdministratorChangesIndex =
    "Алиас;НатуральныйКлючЗаголовка;НатуральныйКлюч;FacialAccCls;НомерЗаявки";

//! What the resulting change of a record became.
struct TResultingChange {
  bool Exists = false;
  int Status = 0;
  int Count = 0;
};

//! Recomputes the resulting change of one changed record (the layer `alias`, its caption key and
//! natural key) from the chosen changes (Состояние 1) of the requests, when the resulting change
//! is chosen itself: a chosen deletion wins with its field changes; otherwise the chosen
//! modifications (and changes of details only) add up, their field changes merged in the
//! changes' order. A field changed by two chosen changes ends with the later change's new value
//! and the earlier change's old value, so that accepting gives the last value and the result
//! still tells what the record held. An unchosen resulting change becomes no change (СтатусИД 0,
//! no field changes). The changes' index, filter, scope and position are given back.
TResultingChange RecomputeResultingChange(const Ref<ILayer>& changes, const std::string& alias,
                                          const std::string& captionKey, const Variant& naturalKey);

}  // namespace Urequestadministration
