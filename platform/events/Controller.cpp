/*
 * Resolves controllers by registered name through the root object factory and checks that a
 * parameter set holds the names a controller requires. Both public checks feed one template, which
 * stops at the first missing name by raising.
 */
#include "platform/events/Controller.h"

#include <algorithm>

#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace Ucontrollersitf {

Ref<IController> CreateController(const std::string& name) {
  Ref<IController> controller;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IController>(name, controller) ||
      !controller)
    throw EControllerNotRegistered(name);
  return controller;
}

namespace {

// The cast keeps bytes above 127, such as those of Cyrillic UTF-8 text, from comparing as negative
// and passing for blanks. An empty name counts as blank too.
bool Blank(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// A null set lacks every non-blank name, yet passes when the list is empty or all blank.
template <class Names>
void CheckNames(const std::string& controller, const Ref<IParamValues>& params,
                const Names& names) {
  for (const auto& name : names) {
    if (Blank(name)) continue;
    if (!params || !params->Exists(std::string(name)))
      throw EParamNotFoundException(controller + ": не задан обязательный параметр \"" +
                                    std::string(name) + "\"");
  }
}

}  // namespace

void CheckRequiredParams(const std::string& controller, const Ref<IParamValues>& params,
                         const std::vector<std::string>& names) {
  CheckNames(controller, params, names);
}

void CheckRequiredParams(const std::string& controller, const Ref<IParamValues>& params,
                         std::initializer_list<std::string_view> names) {
  CheckNames(controller, params, names);
}

}  // namespace Ucontrollersitf
