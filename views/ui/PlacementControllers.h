// The controllers that put views into container views at run time, tie them to their models and
// take them away again: place, remove, connect to a model, finalize, and destroy the view kept
// in a cache. Each is one shared instance registered by name in "System.Controllers" by the
// views UI row; each checks its required parameters first and keeps nothing between calls.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! "Платформа.Представления.ПоместитьПредставление": "Представление" into "Подложка" with the
//! layout constraint "СвойстваРаскладки" (optional) and the name "ИмяПредставления" (optional).
class TPlaceViewToCompositeView : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPlaceViewToCompositeView, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kPlaceView;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.УбратьПредставление": "Представление" out of "Подложка" (required
//! only when a view is given); the view is neither finalized nor freed.
class TRemoveViewFromCompositeView : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRemoveViewFromCompositeView, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.УбратьПредставление";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.СвязатьСМоделью": the bind "Связь" gets "Представление" and
//! "Модель" and is connected.
class TConnectViewToModel : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectViewToModel, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kConnectViewToModel;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ФинализироватьПредставление": finalizes "Представление" when "Объект" is not null,
//! then clears "ПутьВКэше" of "Кэш" when both are given.
class TFinalizeViewController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFinalizeViewController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kFinalizeView;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.УдалитьПредставлениеВКэше": finalizes the view at "ПутьВКэше" of
//! "Кэш" and clears the entry; a path to anything but a view changes nothing.
class TDestroyViewInCacheController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDestroyViewInCacheController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.УдалитьПредставлениеВКэше";
  void Perform(const Ref<IParamValues>& params) override;
};

class ILayoutContainer;

namespace Uplacementcontrollers {
//! The laid-out container of a backing: the backing itself, or the container item of the
//! control of a view that holds others; the platform's cast error for anything else.
Ref<ILayoutContainer> ContainerOf(const Ref<IInterface>& backing);
//! The table of the views UI library's controllers, in order (one instance each).
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
//! Registers one instance of each row in "System.Controllers".
void RegisterPlacementControllers();
//! What RegisterPlacementControllers registers.
TRegisteredNames PlacementControllerNames();
}  // namespace Uplacementcontrollers
