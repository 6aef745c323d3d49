#include "platform/events/Controller.h"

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

void CheckRequiredParams(const std::string& controller, const Ref<IParamValues>& params,
                         const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (Text::Trim(name).empty()) continue;
    if (!params || !params->Exists(name))
      throw EParamNotFoundException(controller + ": не задан обязательный параметр \"" + name +
                                    "\"");
  }
}

}  // namespace Ucontrollersitf
