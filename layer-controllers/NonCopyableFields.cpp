/*
 * Reads one contextual property for a given layer, in a context built from that layer.
 */
#include "layer-controllers/NonCopyableFields.h"

#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/host/Variables.h"

namespace Ulayerfields {

std::string NonCopyableFieldList(const Ref<ILayer>& layer) {
  Ref<IParamValues> context = MakeRef<TVariablesObject>(layer->GetExtendedContext());
  // Must come before the lookup, which sees only what the context holds at that moment.
  context->Set_AsString(layer->GetDescription()->Alias(), "true");
  return Text::Trim(Uglobalvars::ContextualProperties()->GetPropertyInContext(
      "Платформа.НастройкаНекопируемыхПолей", context));
}

}  // namespace Ulayerfields
