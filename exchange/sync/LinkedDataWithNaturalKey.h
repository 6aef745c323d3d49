// The manager's default "ОбработатьСсылку" handler: a reference is answered by the referenced
// record, found through the manager's layer cache.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TGetLayerFieldLinkedDataWithNaturalKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerFieldLinkedDataWithNaturalKey, TBaseObject)
  //! Not built yet: raises "не реализовано".
  void Perform(const Ref<IParamValues>& params) override;
};
