#include "exchange/sync/LinkedDataWithNaturalKey.h"

#include "platform/core/Exceptions.h"

void TGetLayerFieldLinkedDataWithNaturalKey::Perform(const Ref<IParamValues>&) {
  throw ENotImplemented(ClassName(), "не реализовано", "Perform");
}
