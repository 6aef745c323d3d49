// The controllers that tune the field grid of the layer designer (the detail "Поля" of the layer
// descriptions, rows of "Платформа.Слои.ОписанияПолей"): the columns' drop-down lists and check
// box, the captions shown for coded values, the values one column derives from another, and the
// repair of pasted rows. Stored metadata connects them to the grid's creation ("Грид", "Слой",
// "ГлавныйСлой") and to the field layer's field changes ("Слой", "Поле", "ИмяПоля").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TStaticSet;

namespace Ufieldgrid {

//! A classifier name and its classifier code.
struct TClassifierCode {
  const char* Name;
  int Code;
};
//! The classifiers the subtype column offers, in the order shown (code 47 twice: the lookup
//! takes the first hit).
const std::vector<TClassifierCode>& ClassifierCodes();
//! The code of a classifier name (exact match, first hit); -1 when it is not in the table.
int ClassifierCode(const std::string& name);

//! The inclusion types 1..6: "Объект", "Элемент", "Владелец", "Контекст", "Вирт.объект",
//! "Вирт.элемент"; "" for another code.
std::string InclusionTypeCaption(int code);
//! The caption of a stored dereference-handler name (compared ignoring case); "" when it names
//! none.
std::string HandlerCaption(const std::string& name);

//! The first item of every list of the grid: picking it empties the column.
inline constexpr const char* kClearItem = "Очистить";

//! The type code a DB column gives a new field (-1: none): by its data type (TFieldType) and,
//! for integers and floats, its name.
int FieldTypeOfColumn(int dataType, const std::string& columnName);

//! The highest field type code.
inline constexpr int kHighFieldType = 23;
//! The field types of the designer, with their captions ("" for a code without one).
std::string FieldTypeCaption(int type);
//! The field roles 0..5, with their captions ("" for another code).
std::string FieldRoleCaption(int role);

//! Whether the field-description data set is being pasted into ("InPasteMode" is "1").
bool InPasteMode(TStaticSet& data);

//! The name of the master field `id` among the field rows of `data` (its "ИмяПоля"; the
//! cursor stays), else the row's own "ГлавноеПолеИмя"; empty when neither names it.
std::string MasterFieldName(TStaticSet& data, int64_t id);
}  // namespace Ufieldgrid

//! Base of the designer's controllers: one instance serves every call.
class TFieldGridController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFieldGridController, TBaseObject)
};

//! 1. "Грид", "Слой", "ГлавныйСлой": the column "ИмяПоляБД" drops down the columns of the master
//! row's table ("ТаблицаБД"; "CalcData" reads "LayerData"), and the opened columns go into the
//! parameters as "ИменаПолейБД". A name that is blank, qualified or not an identifier lists
//! nothing and sends no statement; a table that fails to open leaves the list as it was.
class TFillDBFieldNamesListController : public TFieldGridController {
 public:
  QUILLON_CLASS(TFillDBFieldNamesListController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.НастроитьСписокИменПолейБД";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 2. "Слой", "Поле", "ИменаПолейБД": a DB column chosen in a new row sets "ТипПоля" by the
//! column's type and name (not during a paste, not in a row that has a type already).
class TSetFieldTypeByDBFieldNameController : public TFieldGridController {
 public:
  QUILLON_CLASS(TSetFieldTypeByDBFieldNameController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.УстановитьТипПоляПоИмениПоляБД";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 3. "Грид": the column "НатуральныйКлюч" becomes a check box: ticking it gives the next free
//! natural-key position, clearing it empties the column.
class TTuneColumnNatutalKeyController : public TFieldGridController {
 public:
  QUILLON_CLASS(TTuneColumnNatutalKeyController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.НастроитьПолеНатуральныйКлюч";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 4. "Грид": the column "ИмяСубТипа" drops down "Очистить" and, for types 6 and 22, the
//! classifiers; it and "ИмяХранимогоСправочника" get the edit button (the choice of a layer).
class TTuneColumnSubTypeNameController : public TFieldGridController {
 public:
  QUILLON_CLASS(TTuneColumnSubTypeNameController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.НастроитьПолеИмениСубТипа";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 5. "Поле", "ИмяПоля", "Слой": a classifier chosen in "ИмяСубТипа" sets "Маска" to its edit
//! mask with "9" turned into "0"; "Очистить" empties both.
class TSetMaskByClsController : public TFieldGridController {
 public:
  QUILLON_CLASS(TSetMaskByClsController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.УстановитьМаскуПоКлассификатору";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 7. "Грид": the column "ОбработчикРазыменовок" picks a dereference handler by its caption and
//! shows the caption of the stored name.
class TTuneColumnHandlerNameController : public TFieldGridController {
 public:
  QUILLON_CLASS(TTuneColumnHandlerNameController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.НастроитьПолеОбработчикаРазыменовок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 8. "Грид": the column "ТипРазыменовки" drops down the fields that the row dereferences: for
//! type 14 the fields of type 13 of the detail layer that point back, else the fields of the
//! layer the master field refers to.
class TTuneColumnLinkedNameController : public TFieldGridController {
 public:
  QUILLON_CLASS(TTuneColumnLinkedNameController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.НастроитьПолеТипРазыменовок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 9. "Грид": the column "ТипВключения" picks an inclusion type by caption, as the row's type and
//! role allow, and shows the caption of the stored code.
class TTuneColumnAggregationTypeController : public TFieldGridController {
 public:
  QUILLON_CLASS(TTuneColumnAggregationTypeController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.НастроитьПолеТипВключения";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 12. "Грид": the columns "ТипПоля" and "РольПоля" show the captions of their codes and pick
//! them from lists (a code can still be typed); with "Слой", the field layer's cells of
//! properties that do not apply to their row are locked (greyed and refused, as the lock
//! controllers answer); the grid's records-inserted notifications drive
//! "InPasteMode" of its data set, and after an insertion the inserted rows get their master
//! fields ("ГлавноеПолеИмя") resolved again among the rows of the set. Registered as a class:
//! each lookup makes a new one.
class TTuneGridForLayerFieldsController : public TFieldGridController {
 public:
  QUILLON_CLASS(TTuneGridForLayerFieldsController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.НастроитьГридДляПолейСлоя";
  void Perform(const Ref<IParamValues>& params) override;
  //! The repair after an insertion, on the field data set.
  static void ResolvePastedMasterFields(TStaticSet& data);
};

//! "Платформа.Слои.Интерфейс.ПоказыватьПоляТекущегоСлоя": the field grid "Грид" follows the
//! cursor of the layer descriptions "ГлавныйСлой". Each time the cursor comes to another
//! description, the grid shows that description's detail "Детализация" ("Поля" when not given),
//! and the controllers named in "Контроллеры" (comma separated, in order) tune it as the
//! interface's start tuned the first one: each with "Грид", "Слой" (the detail) and
//! "ГлавныйСлой"; the DB columns one of them gives out ("ИменаПолейБД") go into the detail's
//! parameters, where the value controllers find them. The grid is left to the detail it shows
//! when the cursor returns to it (its row being edited is posted before the grid moves on).
class TFollowLayerFieldsController : public TFieldGridController {
 public:
  QUILLON_CLASS(TFollowLayerFieldsController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.ПоказыватьПоляТекущегоСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 27. "Слой", "Поле": an applied type chosen in a new row sets "ТипПоля" to 21.
class TSetFieldTypeForAppliedTypeController : public TFieldGridController {
 public:
  QUILLON_CLASS(TSetFieldTypeForAppliedTypeController, TFieldGridController)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.УстановитьЗначениеПользовательскогоТипа";
  void Perform(const Ref<IParamValues>& params) override;
};
