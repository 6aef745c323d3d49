// Joined layers: further layers a header carries in its context variable "JoinedLayers" (one
// variable per layer, named by its alias) so that they are saved, cancelled or accepted together
// with it. Saving them is all or nothing: they write in one unit of work, and each marks its
// edits saved only after that unit of work committed.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class IVariables;

//! "Платформа.Слои.ДобавитьСлойВОбъединенные": joins "Слой" (or, with "СоздатьСлой", a layer
//! created by "АлиасСлоя") to the header "Заголовок"; answers the joined layer in "Слой" and
//! "СозданСлой" = true when it was created by the call.
class TAddLayerToJoinedController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddLayerToJoinedController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ДобавитьСлойВОбъединенные";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.УдалитьСлойИзОбъединенных": removes the layer "АлиасСлоя" from the joined
//! layers of "Заголовок".
class TRemoveLayerFromJoinedController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRemoveLayerFromJoinedController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.УдалитьСлойИзОбъединенных";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.СохранениеОбъединенныхСлоев": "Операция" 0 saves the joined layers of the
//! header "Слой" (in one unit of work), 1 cancels their changes, 2 accepts them in memory. A
//! header with changes of its own has its joined layers processed only with "Принудительно";
//! a header without changes hears "ПослеОтменыИзменений" afterwards.
class TCommitJoinedLayersController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCommitJoinedLayersController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.СохранениеОбъединенныхСлоев";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ujoinedlayers {
//! The joined set of a header: its context's "JoinedLayers" when that holds variables, else nil.
Ref<IVariables> JoinedSet(const Ref<ILayer>& header);
}  // namespace Ujoinedlayers
