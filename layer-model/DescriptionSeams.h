// What the layer descriptions need from parts of the system that are built elsewhere: the known
// field-type codes (the field-type registry's answer), the string field types and the layer-data
// table test of the interface package, and the entry points of the layer extensions.
// Each is a small replaceable piece so that the owning unit can take it over without touching
// the descriptions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Text.h"

class TStaticSet;

namespace Ulayerconst {
//! Field-type codes whose values are texts (string, int-as-string, document number, text blob,
//! multi-number, classifier string).
extern const std::vector<int> lftStringFieldTypes;
//! Whether a code is one of lftStringFieldTypes.
bool IsStringFieldType(int code);
}  // namespace Ulayerconst

namespace Ulayeritf {
//! Whether a table holds layer data: "LayerData" (letter case ignored) after any prefix that
//! ends with a dot. Inline, so that the forms of liblayers.so ask it without the layer model.
inline bool IsTableOfLayerDataClass(const std::string& tableName) {
  const size_t dot = tableName.find('.');
  return Text::SameText(dot == std::string::npos ? tableName : tableName.substr(dot + 1),
                        "LayerData");
}
}  // namespace Ulayeritf

namespace Udescriptionseams {

//! Whether a field-type code is registered in the field-type registry (21, the applied-type
//! marker, is not: descriptions accept it only with an applied type).
bool IsKnownFieldTypeCode(int code);
//! Replaces the test of known field-type codes (nil restores the registry's test).
void SetKnownFieldTypeTest(std::function<bool(int code)> test);

//! Applies layer extensions of a kind (0 layers, 1 fields, -1 system data) to loaded rows;
//! answers whether any row changed.
using TLoadLayerExtensionsProc =
    std::function<bool(int kind, TStaticSet& target, const std::string& alias, bool markModified)>;
//! Installs the layer-extension loader (nil: descriptions are loaded without extensions).
void SetLoadLayerExtensions(TLoadLayerExtensionsProc proc);
//! Runs the installed loader; false when none is installed.
bool LoadLayerExtensions(int kind, TStaticSet& target, const std::string& alias, bool markModified);
//! Installs the routine that drops the cached list of system-data extensions.
void SetDropSystemDataExtensions(std::function<void()> proc);
//! Drops the cached list of system-data extensions (nothing when no routine is installed).
void DropSystemDataExtensions();

//! Whether the process is the workplace executable (Uprojectutils::IsWorkplaceExecutable, reached
//! from here because the host's and the query manager's headers cannot meet in one unit yet).
bool IsWorkplaceExecutable();

}  // namespace Udescriptionseams
