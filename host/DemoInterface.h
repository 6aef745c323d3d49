// The demo's configured interface: the enumerations as the caption and their values as the detail
// page "Значения", stored in the settings under "Бюджет\Объекты\Интерфейсы" (the structure, two
// descriptions, the document type and its limit settings), as an administrator would configure
// one. docs/interface-descriptions.md describes the formats.
#pragma once

#include <string>

#include "platform/host/HostInterfaces.h"

namespace Udemointerface {

//! The names of the demo's interface.
inline constexpr const char* kCaptionInterface = "Перечисления";
inline constexpr const char* kDetailInterface = "Значения";
inline constexpr const char* kGuid = "{3C41B0E2-7F5A-4D19-9B86-0E2D5A7C4F13}";
//! The document type of the demo's interface.
inline constexpr int kDocumentType = 900;

//! The stored texts.
std::string StructureXml();
std::string CaptionXml();
std::string DetailXml();
std::string LimitSettingsXml();

//! Writes the interface into the settings unless its structure is there; answers whether it
//! wrote.
bool StoreDemoInterface(IRegistry& settings);

}  // namespace Udemointerface
