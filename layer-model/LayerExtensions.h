// Layer extensions: records kept in LayerData that extend layer descriptions (kind 0), field
// descriptions (kind 1) and system data (kind -1) without changing the rows they extend. When a
// description or a system layer's data is loaded, the active extension records are merged into
// its rows in descending priority; nothing is written back to the database.
#pragma once

#include <string>

#include "platform/core/Interface.h"

class TStaticSet;
class TQueryManager;

namespace Ulayerextensions {

//! Alias of the extension layer of layer descriptions.
inline constexpr const char* kLayersExtensionAlias = "Платформа.ДескрипторыБлоков.РасширенияСлоев";
//! Alias of the extension layer of field descriptions.
inline constexpr const char* kFieldsExtensionAlias =
    "Платформа.ДескрипторыБлоков.РасширенияПолейСлоя";
//! Alias of the registry of system-data extensions.
inline constexpr const char* kSystemDataRegistryAlias =
    "Платформа.ДескрипторыБлоков.РасширенияСистемныхДанныхСправочник";

//! Applies the extensions of a kind (0 layers, 1 fields, -1 the data of the system layer named
//! by `alias`) to the loaded rows of `target`, read through the target's query manager; answers
//! whether any row changed. With `markModified` the target's field "Extensions_RecordModified"
//! (when present) becomes 1 on every changed row.
bool LoadLayerExtensions(int kind, TStaticSet& target, const std::string& alias, bool markModified);

//! The data of the layer with that alias (letter case ignored): ID and the fields of roles 1
//! and 2 under their field names (only those of `fieldList`, names joined by ",", when given).
//! Nil when the layer has no fields; an empty, unopened set when it has no data.
Ref<TStaticSet> LoadLayerDataByAlias(const std::string& alias, const std::string& fieldList,
                                     TQueryManager& queryManager);

//! Drops the cached registry of system-data extensions (read again on next use).
void DropSystemDataExtensions();

//! Installs LoadLayerExtensions and DropSystemDataExtensions where the descriptions call them.
void RegisterLayerExtensions();

//! Shows a configuration failure in a message box with the caption "Ошибка настройки
//! системных данных" and the error icon; in the workplace server a failure that may be raised
//! (`mayRaise`) is raised instead.
void ReportExtensionFailure(const std::string& text, bool mayRaise);

}  // namespace Ulayerextensions
