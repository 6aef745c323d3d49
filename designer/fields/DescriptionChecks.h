// The checks of a layer description before it is saved, and the editors the field grid's edit
// button opens for one property of a field row, as the designer's controllers run them over the
// field rows ("Платформа.Слои.ОписанияПолей").
#pragma once

#include <functional>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/Exceptions.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"

class TStaticSet;
class IObjectCache;
class TLayersManager;

namespace Udescriptionchecks {

//! The bind description of the designer's aspect, and the message of a missing or failed bind.
inline constexpr const char* kDesignerAspect = "Платформа.Слои.Интерфейс.АспектКСлою";
inline constexpr const char* kNoDesignerAspect =
    "Не удалось найти связь Платформа.Слои.Интерфейс.АспектКСлою";

//! The numbers the aspect bind's cache keys are drawn from (below 200000000); answers the
//! previous source. Tests replace it to make draws repeat; nil restores the random one.
std::function<int()> SetBindKeySource(std::function<int()> source);
//! The key a new bind takes in a cache: "DetailBind" + a drawn number, drawn again while the
//! cache holds that key (after a few repeats the next free number after the last draw).
std::string NewBindKey(IObjectCache& cache);

//! A dialog made by its class name through the modal host's dialog registry; a class that gives
//! none raises "Диалог не предоставлен: " + the class, from the controller's "Perform".
template <class TFace>
Ref<TFace> MakeDialog(const TBaseObject& controller, const char* className) {
  Ref<TFace> dialog = Supports<TFace>(Umodalhost::CreateDialog(className));
  if (!dialog)
    throw EBaseException(controller.ClassName(),
                         std::string("Диалог не предоставлен: ") + className, "Perform");
  return dialog;
}

//! The messages of the formula check.
inline constexpr const char* kNoFormula = "Текущее поле не содержит формулы";
inline constexpr const char* kFormulaCorrect = "Формула корректна";

//! Compiles the formula of a field of a layer as the layer's calculation compiles it; raises the
//! compiler's message for a formula that does not compile.
void CompileFieldFormula(TLayersManager& manager, const std::string& formula,
                         const std::string& fieldName);

//! The message of equal natural-key positions.
inline constexpr const char* kEqualNaturalKeys =
    "Невозможно сохранить описание слоя, т.к. присутствуют одинаковые натуральные ключи!";

//! Whether two rows of the set that describe the same layer ("СлойИД") hold the same non-zero
//! "НатуральныйКлюч" (an empty value reads as 0): one pass over the rows with a set of the
//! positions seen. The cursor stays on its row; the row being edited counts with its edit.
bool HasEqualNaturalKeys(TStaticSet& fields);

}  // namespace Udescriptionchecks

//! 11. "Платформа.Слои.Интерфейс.ПроверитьУникатьностьНатуральныхКлючей": "Слой" (required);
//! raises kEqualNaturalKeys when two field rows of the layer share a natural-key position, which
//! stops the saving of the description.
class TCheckNaturalKeyController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckNaturalKeyController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.ПроверитьУникатьностьНатуральныхКлючей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 6. "Платформа.Слои.Интерфейс.ПоказатьФормуРедактирования": "ИмяПоля", "ДатаСет" (required:
//! the column, and the field rows positioned on the row to edit; the layer's edit-button event
//! hands them as "ИмяПоля" and "Датасет"). For the six columns it answers for it sets
//! "ОбработчикСработал" (the grid then does nothing of its own):
//! - "ИмяСубТипа", "ИмяХранимогоСправочника" on a row of type 13 or 14: the choice of a layer
//!   ("Выбор слоя": the layer descriptions, all rows, on the current alias, one row chosen); OK
//!   stores the chosen "АлиасСлоя";
//! - "НатуральныйКлюч": the natural-key order; OK writes the positions back into the rows;
//! - "Формула": the formula editor with the field names of the rows in their order; a changed
//!   text is stored (not posted);
//! - "ОбработчикРазыменовок", "ТипРазыменовки": nothing more.
class TShowFormEditController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowFormEditController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.ПоказатьФормуРедактирования";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 24. "Платформа.Слои.Интерфейс.ПроверитьФормулу": "Слой" (required). Compiles the current field
//! row's "Формула" and says "Формула корректна", or says "Текущее поле не содержит формулы" for
//! an empty one; a compile error raises the compiler's message, and a layers manager without a
//! script executor "Сервер АБЛ не доступен".
class TCheckFormulaController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckFormulaController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Интерфейс.ПроверитьФормулу";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 31. "Платформа.Слои.Интерфейс.ПроверитьГлавноеПоле": "Слой" (required; the field-description
//! layer, any other layer is left alone). Every row whose "ГлавноеПолеИД" names no row of its own
//! layer ("СлойИД"), as a row copied from another layer does, gets the row of its own layer with
//! the master field's name; the name is read from the row of the set with that ID, else from the
//! row's "ГлавноеПолеИмя" (read through the reference "ГлавноеПоле"), else from the database.
//! Without such a row the column is cleared with the warning "Не найдено главное поле для поля
//! ИМЯ, слой ИД" + CR LF + "Значение сброшено".
class TCheckLinkedFieldInDescr : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckLinkedFieldInDescr, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Интерфейс.ПроверитьГлавноеПоле";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 26. "Платформа.Слои.Интерфейс.ПодключитьАспектКДетализации": "Слой", "Кэш", "ГлавныйСлой"
//! (required). For the field-description layer: binds the designer's aspect (the stored bind
//! kDesignerAspect, "Объект" the layer and "ГлавныйСлой") and keeps it in the cache under a key no
//! other bind holds there; a missing description or a failed connection raises kNoDesignerAspect.
class TConnectAspectToDetailController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectAspectToDetailController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.ПодключитьАспектКДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};
