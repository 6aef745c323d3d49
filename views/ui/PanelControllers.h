// The controllers of tool panels described in metadata: create the buttons of a group model in
// a container view (a separator after each panel), take them away again keeping them in the
// cache, and replace the click handler of a button by name. One shared instance each, registered
// in "System.Controllers" with the views library's controllers.
#pragma once

#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! "Платформа.Интерфейсы.ПанелиИнструментов.СоздатьПредставление": the buttons of "Модель" (a
//! group model) into "Подложка" (a composite view laid out by a manager), reusing the views of
//! "Кэш" when given.
class TComponentPanelsInjectController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TComponentPanelsInjectController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ПанелиИнструментов.СоздатьПредставление";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ПанелиИнструментов.УдалитьПредставление": the buttons and separators
//! of "Модель" that "Кэш" holds out of "Подложка"; the views stay in the cache.
class TComponentPanelsReInjectController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TComponentPanelsReInjectController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ПанелиИнструментов.УдалитьПредставление";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ПанелиИнструментов.ПодменитьОбработчикКнопки": in every button named
//! "Кнопка" of every panel of "Панель", the first standard caller of "Клик" is replaced, in its
//! place, by a standard caller of "НовыйОбработчик" over "Представление" with
//! "МаппингПараметров".
class TComponentPanelsReplaceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TComponentPanelsReplaceController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ПанелиИнструментов.ПодменитьОбработчикКнопки";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Upanelcontrollers {
//! The three controllers, in order.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
}  // namespace Upanelcontrollers
