// The cascade options switch of a layer: which cascade kind each field's references get on a
// modification and a deletion (bits of the field descriptions' FieldFlags), the preset answers to
// the cascade's questions (the layer's cascade options table) and the layer's general cascade
// flags.
#pragma once

#include <string>

#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

class ILayer;
class TStaticSet;

namespace Ucascadeoptions {
//! The confirmation bits of a comma list of up to three answers ("Y", "N", "C", "0"); -1 for an
//! empty list. Raises when the accepted-documents "N" meets the zero-reject-date "Y".
int ParseConfirmations(const std::string& text);
//! The cascade options table of a layer ("FieldName", "ConfirmOnUpdate", "ConfirmOnDelete"),
//! made and stored in the layer's object variables on first need.
Ref<TStaticSet> CascadeOptionsTable(const Ref<ILayer>& layer);
//! The cascade options table of a layer when it has one (nil otherwise).
Ref<TStaticSet> FindCascadeOptionsTable(const Ref<ILayer>& layer);
}  // namespace Ucascadeoptions

//! "Платформа.Слои.КаскадноеОбновление_Включить".
class TEnableCascadeUpdates : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TEnableCascadeUpdates, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kCascadeUpdateOn;
  void Perform(const Ref<IParamValues>& params) override;
};
