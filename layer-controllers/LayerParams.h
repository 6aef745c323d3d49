// The layer parameter of the catalogue's controllers.
#pragma once

#include <string>

#include "platform/core/Exceptions.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Ulayerparams {
//! The layer of a required parameter: refused by CheckRequiredParams (with the controller's
//! name) when absent, an invalid cast when it is not a layer.
inline Ref<ILayer> RequiredLayer(const std::string& controller, const Ref<IParamValues>& params,
                                 const char* name = "Слой") {
  Ucontrollersitf::CheckRequiredParams(controller, params, {name});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>(name);
  if (!layer) throw EInvalidCast();
  return layer;
}
}  // namespace Ulayerparams
