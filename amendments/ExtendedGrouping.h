// Registry fields in the extra mapping of an operation: an item whose source begins with
// "Операция.", "Заявка." or "Поправка." names a field of the operation, the request or the
// amendment that the operation data belongs to. The extended grouping brings those fields into
// the operation data (through the link fields "Modif_ИДЗаявки" and "Modif_ИДПоправки"), gives both
// data sets the fields the items need, and hands the mapping back without the registry sources.
#pragma once

#include <string>

#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/Variant.h"
#include "platform/dataset/StaticSet.h"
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

//! A registry the grouping reads from: its rows (null when the registry is not at hand) and the
//! description of its fields (null: the fields it brings are strings).
struct TGroupingRegistry {
  Ref<TStaticSet> Rows;
  Ref<ILayerFieldsDescription> Fields;
};

//! The registries a mapping names: bit 0 operations ("Операция."), bit 1 requests ("Заявка.",
//! which reach the operations too), bit 2 amendments ("Поправка.", through both); 0 for none.
int GroupingRegistries(const std::string& mapping);

//! The grouping over data sets, the layers already found: the registry items of `mapping`
//! (`flags` as GroupingRegistries gives them) give `data` and `target` their fields, `data` is
//! filled from the registries at hand, and `mapping` comes back as ExtendedGrouping says.
void GroupRegistryFields(TStaticSet& data, TStaticSet& target, int flags,
                         const TGroupingRegistry& operations, const TGroupingRegistry& requests,
                         const TGroupingRegistry& amendments, std::string& mapping);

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
