// The errors of a transition shown to the user: when the checks of a jump or an action leave
// errors in the document contexts, the errors interface lists them; its grid marks each error row
// with a picture by the error's level.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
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

//! The dialog class of the errors window (registered by the workflow's windows).
inline constexpr const char* kErrorsWindowClass = "TfStateErrors";

//! One row of the errors window.
struct TErrorRow {
  std::string Document;
  std::string Text;
  //! 0 a system error, 1 an error, 2 a warning.
  int Level = 1;
};
//! The picture index and hint of an error level: 0 → 1 "Системная ошибка", 1 → 1 "Ошибка",
//! 2 → 0 "Предупреждение"; false for any other level.
bool LevelPicture(int level, int& index, std::string& hint);
//! Every error of the document contexts of the list, with its document's text: an error that
//! stops the document is of level 1, one that lets work go on of level 2.
std::vector<TErrorRow> ErrorRows(const Ref<IList>& contexts);

//! The three controllers and the errors window's controller in "System.Controllers", in order.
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
//! "Документы" holds an error, runs the errors interface with a copy of the parameters (its
//! "Результат" emptied: only the interface's own answer counts); the answer 2 (cancelled) gives
//! false, any other true, none leaves "Результат" alone. Without errors nothing runs.
class TCheckCreateAndShowItfErrors : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckCreateAndShowItfErrors, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Ошибки.НеобходимоСоздатьИПоказатьИнтерфейсОшибок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The errors window (the workflow's windows make it by Ustateerrors::kErrorsWindowClass).
class IStateErrorsWindow : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F1C2A94-3D7B-4E58-9A06-B2C4D8E1F537}");
  //! Shows the rows modally under the caption; answers the modal result (mrOK or mrCancel).
  virtual int Execute(const std::string& caption,
                      const std::vector<Ustateerrors::TErrorRow>& rows) = 0;
};

//! "Платформа.Состояния.Ошибки.ПоказатьОкноОшибок": the errors of the contexts of "Документы"
//! in the parameter set "Параметры" (the set of the stored errors interface, which runs this as
//! its step) shown in the errors window; the set's "Результат" gets the window's answer (1 OK,
//! 2 Cancel). Where no window can be shown (a console run) the errors are logged and "Результат"
//! is left as it was.
class TShowErrorsWindowController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowErrorsWindowController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.Ошибки.ПоказатьОкноОшибок";
  void Perform(const Ref<IParamValues>& params) override;
};
