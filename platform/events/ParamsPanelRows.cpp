#include "platform/events/ParamInterfaces.h"

namespace Uparamspanel {

namespace {
TRowResolver& Resolver() {
  static TRowResolver resolver;
  return resolver;
}
}  // namespace

void SetRowResolver(TRowResolver resolver) {
  Resolver() = std::move(resolver);
}

Ref<IParamsPanelRow> RowOf(intptr_t row) {
  const TRowResolver& resolver = Resolver();
  return resolver && row ? resolver(row) : nullptr;
}

}  // namespace Uparamspanel
