// The errors of a transition shown to the user: when the checks of a jump or an action leave
// errors in the document contexts, the errors interface lists them; its grid marks each error row
// with a picture by the error's level.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

namespace Ustateerrors {
//! The errors interface stored metadata defines (created by name).
inline constexpr const char* kShowErrorsController =
    "Платформа.Состояния.Ошибки.СоздатьИПоказатьИнтерфейсОшибок";
//! The stored bind of the errors grid's side picture.
inline constexpr const char* kSidePictureBind =
    "Платформа.Состояния.Ошибки.АспектыБоковыеКартинкиВнутренний";
//! The side picture of the errors grid in its side-picture schema.
inline constexpr const char* kSidePictureName = "Контроль";

//! Registers the three controllers in "System.Controllers", in order.
void RegisterStateErrorsControllers();
//! What RegisterStateErrorsControllers registers.
TRegisteredNames StateErrorsControllersNames();
}  // namespace Ustateerrors

//! "Платформа.Состояния.Ошибки.ПолучитьИндексКартинки": by "УровеньОшибки" of the current row of
//! "Слой": 0 → Индекс 1 "Системная ошибка", 1 → 1 "Ошибка", 2 → 0 "Предупреждение"; any other
//! level or an empty layer leaves "Индекс" and "Хинт" as the caller passed them.
class TGetImageIndexControllerForItfErrors : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetImageIndexControllerForItfErrors, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.Ошибки.ПолучитьИндексКартинки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.Ошибки.ПолучитьКоллекциюБоковыхКартинок": the stored bind
//! Ustateerrors::kSidePictureBind over the picture "Контроль" of "СхемаБоковыхКартинок"
//! ("Модель") and "Слой" ("Объект"), kept in "Кэш" under "SidePicturesBind".
class TGetSidePictureForItfErrors : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetSidePictureForItfErrors, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Ошибки.ПолучитьКоллекциюБоковыхКартинок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.Ошибки.НеобходимоСоздатьИПоказатьИнтерфейсОшибок": when a context of
//! "Документы" holds an error, runs the errors interface with a copy of the parameters; its
//! "Результат" 2 (cancelled) answers false, any other true. Without errors nothing runs.
class TCheckCreateAndShowItfErrors : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckCreateAndShowItfErrors, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Ошибки.НеобходимоСоздатьИПоказатьИнтерфейсОшибок";
  void Perform(const Ref<IParamValues>& params) override;
};
