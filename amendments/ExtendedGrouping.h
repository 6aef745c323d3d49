// Registry fields in the extra mapping of an operation: an item whose source begins with
// "Операция.", "Заявка." or "Поправка." names a field of the operation, the request or the
// amendment that the operation data belongs to. The extended grouping brings those fields into
// the operation data (through the link fields "Modif_ИДЗаявки" and "Modif_ИДПоправки"), gives both
// data sets the fields the items need, and hands the mapping back without the registry sources.
#pragma once

#include <string>

#include "platform/core/Variant.h"
#include "platform/events/LayerInterfaces.h"

namespace Uoperationcontrollers {
//! The link field of the operation data that holds the request of the operation.
inline constexpr const char* kRequestLink = "Modif_ИДЗаявки";
//! The link field that holds the amendment of the request.
inline constexpr const char* kAmendmentLink = "Modif_ИДПоправки";
//! What a failure's message begins with (the operation data's alias, ": " and a line break
//! follow).
inline constexpr const char* kGroupingError =
    "Ошибка при расширенной группировке данных поправок слоя ";

//! Resolves the registry items of `mapping` over `operationData` and `source`; `operations` and
//! `requests` may hold the operations and requests layers (or be null). A user's item A=P.B
//! comes back as A=A (the operation data then holds A); the link items go. Raises with the
//! prefix kGroupingError on failure.
void ExtendedGrouping(const Ref<ILayer>& operationData, const Ref<ILayer>& source,
                      const Variant& operations, const Variant& requests, std::string& mapping);
//! From the 1-based character position `start`: blanks and control characters skipped, then the
//! longest run of Latin letters, Cyrillic letters А–я (not Ё, ё), digits, ".", "\" and "_".
std::string ExtractIdentifier(const std::string& text, size_t start);
}  // namespace Uoperationcontrollers
