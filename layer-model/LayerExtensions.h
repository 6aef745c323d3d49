// Layer extensions: records kept in LayerData that extend layer descriptions (kind 0), field
// descriptions (kind 1) and system data (kind -1) without changing the rows they extend. When a
// description is loaded, the active extension records are merged into its rows in descending
// priority; nothing is written back to the database.
#pragma once

#include <string>

class TStaticSet;
class TQueryManager;

namespace Ulayerextensions {

//! Alias of the extension layer of layer descriptions.
inline constexpr const char* kLayersExtensionAlias = "Платформа.ДескрипторыБлоков.РасширенияСлоев";
//! Alias of the extension layer of field descriptions.
inline constexpr const char* kFieldsExtensionAlias =
    "Платформа.ДескрипторыБлоков.РасширенияПолейСлоя";

//! Applies the extensions of a kind to the loaded rows of `target` (read through the target's
//! query manager); answers whether any row changed. With `markModified` the target's field
//! "Extensions_RecordModified" (when present) becomes 1 on every changed row. Kind -1 (system
//! data) is not served yet and answers false.
bool LoadLayerExtensions(int kind, TStaticSet& target, const std::string& alias, bool markModified);

//! Installs LoadLayerExtensions as the loader the descriptions call.
void RegisterLayerExtensions();

//! Shows a configuration failure in a message box with the caption "Ошибка настройки
//! системных данных" and the error icon; in the workplace server a failure that may be raised
//! (`mayRaise`) is raised instead.
void ReportExtensionFailure(const std::string& text, bool mayRaise);

}  // namespace Ulayerextensions
