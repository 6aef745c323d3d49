// The side-picture controllers that work on a grid view's record images: attaching a schema to a
// grid and detaching it. The schemas and the other controllers are Qt-free (views/SidePictures).
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

namespace Usidepictureviews {

//! "...ПодключитьБоковыеКартинки": БоковыеКартинки, Грид (a grid view or a grid's face), Кэш:
//! the grid's record images become the schema's base, the grid shows the combined images, and
//! each picture is bound to the view by the stored bind, kept in the cache. Without "Кэш" the
//! binds are kept with the grid (Ugridview::GridObjects) and end with it.
class TAfterInitInterfaceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAfterInitInterfaceController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kConnectSidePictures;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "...ОтключитьБоковыеКартинки": БоковыеКартинки, Грид (view), Кэш (else the grid's own, as
//! above): the grid gets back the record images it had ("OldImages" of the cache), or none.
class TBeforeDisconnectSidePictures : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBeforeDisconnectSidePictures, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.ОтключитьБоковыеКартинки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Registers the two controllers (a filler of the views' registries, when the library loads).
void RegisterSidePictureViewControllers();
TRegisteredNames SidePictureViewControllerNames();

}  // namespace Usidepictureviews
