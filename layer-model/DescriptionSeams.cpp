/*
 * Keeps replaceable functions in static slots that last for the whole process. Setters overwrite a
 * slot, and the matching calls test it for emptiness before use, falling back to the registry, to
 * false or to doing nothing. Nothing here locks the slots.
 */
#include "layer-model/DescriptionSeams.h"

#include <algorithm>

#include "layer-model/LayerFieldTypes.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/Text.h"

namespace Ulayerconst {

const std::vector<int> lftStringFieldTypes = {3, 10, 12, 17, 20, 22};

bool IsStringFieldType(int code) {
  return std::find(lftStringFieldTypes.begin(), lftStringFieldTypes.end(), code) !=
         lftStringFieldTypes.end();
}

}  // namespace Ulayerconst

namespace Udescriptionseams {
namespace {

// A function-local static is built on first use, so a setter called during another unit's static
// initialisation still finds a constructed slot.
std::function<bool(int)>& KnownFieldTypeTest() {
  static std::function<bool(int)> test;
  return test;
}

TLoadLayerExtensionsProc& ExtensionsLoader() {
  static TLoadLayerExtensionsProc proc;
  return proc;
}

std::function<void()>& ExtensionsCacheDropper() {
  static std::function<void()> proc;
  return proc;
}

}  // namespace

bool IsKnownFieldTypeCode(int code) {
  // An installed test decides alone: a code it refuses is not looked up in the registry.
  if (KnownFieldTypeTest()) return KnownFieldTypeTest()(code);
  return LayerFieldTypes().IsRegistered(code);
}

void SetKnownFieldTypeTest(std::function<bool(int code)> test) {
  KnownFieldTypeTest() = std::move(test);
}

void SetLoadLayerExtensions(TLoadLayerExtensionsProc proc) {
  ExtensionsLoader() = std::move(proc);
}

bool LoadLayerExtensions(int kind, TStaticSet& target, const std::string& alias,
                         bool markModified) {
  // An empty std::function would throw if called.
  if (!ExtensionsLoader()) return false;
  return ExtensionsLoader()(kind, target, alias, markModified);
}

void SetDropSystemDataExtensions(std::function<void()> proc) {
  ExtensionsCacheDropper() = std::move(proc);
}

void DropSystemDataExtensions() {
  if (ExtensionsCacheDropper()) ExtensionsCacheDropper()();
}

bool IsWorkplaceExecutable() {
  // The qualifier is required, as the bare name would call this function again.
  return Uprojectutils::IsWorkplaceExecutable();
}

}  // namespace Udescriptionseams
