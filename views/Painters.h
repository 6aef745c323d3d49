// Painter controllers: whether a grid's cell or record is blocked for editing, deletion or
// insertion, asked of the layer's own permission events, for the styles that paint grids.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

namespace Upainters {

//! "Платформа.Покраски.ПроверкаБлокировкиНаРедактирование": Слой, Поле (the field's address) →
//! Результат, true when a handler of the layer's "МожноРедактироватьПоле" refused the field.
class TIfCellEditBlockedController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIfCellEditBlockedController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Покраски.ПроверкаБлокировкиНаРедактирование";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Покраски.ПроверкаБлокировкиНаУдаление": Слой → Результат, true when a handler of
//! the layer's "МожноУдалить" refused.
class TIfRecordDeleteBlockedController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIfRecordDeleteBlockedController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Покраски.ПроверкаБлокировкиНаУдаление";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Покраски.ПроверкаБлокировкиНаВставку": Слой → Результат, true when a handler of
//! the layer's "МожноВставить" refused.
class TIfRecordInsertBlockedController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIfRecordInsertBlockedController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Покраски.ПроверкаБлокировкиНаВставку";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Start-up: the three controllers, one shared instance each.
void RegisterPainterControllers();
//! What RegisterPainterControllers registers.
TRegisteredNames PainterControllerNames();

}  // namespace Upainters
