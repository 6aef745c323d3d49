// Which properties of a field description apply to its role and type: the one rule of the
// designer's field grid, the ten lock controllers that answer it to the lock machinery, and the
// controller that clears what stops applying when a row's role or type changes.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;

namespace Ufieldpropertylocks {

//! The alias of the field-description layer.
inline constexpr const char* kFieldDescriptionsAlias = "Платформа.Слои.ОписанияПолей";

//! The ten properties the rule decides, in the order of the lock controllers.
const std::vector<std::string>& LockedPropertyNames();

//! Whether a property applies to a role and a type code (-1: null): the rule for one of the ten
//! names (compared exactly; "ПеречислениеИД", the field layer's column of the enumeration, goes by
//! the rule of "Перечисление"); any other name always applies.
bool PropertyApplies(const std::string& property, int role, int type);

//! Whether a property applies to the current row of a field-description data set ("РольПоля"
//! and "ТипПоля"; a null or absent column reads as -1).
bool FieldPropertyApplies(const std::string& property, TStaticSet& data);

//! The properties the rule locks for the current row, in the order of LockedPropertyNames.
std::vector<std::string> LockedProperties(TStaticSet& data);

//! The registered lock controller of the property a column of the field layer holds ("" for a
//! column that is none of the ten).
std::string LockControllerOfColumn(const std::string& column);

//! Makes the lock controllers decide which cells of the field layer may be edited: its field
//! permission ("МожноРедактироватьПоле") asks the lock controller of a column's property, so the
//! grid greys the cells of properties that do not apply to their row and refuses to edit them.
//! Connected once, however often it is asked.
void ConnectFieldLocks(const Ref<ILayer>& layer);

}  // namespace Ufieldpropertylocks

//! A lock controller: "Слой" (required); answers "Результат" true (locked) unless the layer is
//! the field-description layer and its property applies to the current row.
class TFieldLockController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFieldLockController, TBaseObject)
  //! The property asked about.
  virtual const char* Property() const = 0;
  void Perform(const Ref<IParamValues>& params) override;
};

#define QUILLON_FIELD_LOCK(Class, Name, PropertyName)              \
  class Class : public TFieldLockController {                      \
   public:                                                         \
    QUILLON_CLASS(Class, TFieldLockController)                     \
    static constexpr const char* RegisteredName =                  \
        "Платформа.Слои.Интерфейс.КонтроллерБлокировкиПоля" Name;  \
    static constexpr const char* PropertyText = PropertyName;      \
    const char* Property() const override { return PropertyText; } \
  };

QUILLON_FIELD_LOCK(TLockFieldReadOnlyController, "Редактируемость", "Редактируемость")
QUILLON_FIELD_LOCK(TLockFieldRequiredController, "Обязательное", "Обязательное")
QUILLON_FIELD_LOCK(TLockFieldFieldSizeController, "РазмерПоля", "РазмерПоля")
QUILLON_FIELD_LOCK(TLockFieldMaskController, "Маска", "Маска")
QUILLON_FIELD_LOCK(TLockFieldEnumController, "Перечисление", "Перечисление")
QUILLON_FIELD_LOCK(TLockFieldAggregateFuncController, "АгрегирующаяФункция", "АгрегирующаяФункция")
QUILLON_FIELD_LOCK(TLockFieldSubTypeNameController, "ИмяСубТипа", "ИмяСубТипа")
QUILLON_FIELD_LOCK(TLockFieldSubTypeStoredNameController, "ИмяХранимогоСубТипа",
                   "ИмяХранимогоСправочника")
QUILLON_FIELD_LOCK(TLockFieldAggregationTypeController, "ТипВключения", "ТипВключения")
QUILLON_FIELD_LOCK(TLockFieldNaturalKeyController, "НатуральныйКлюч", "НатуральныйКлюч")

#undef QUILLON_FIELD_LOCK

//! "Платформа.Слои.Интерфейс.ОчиститьНередактируемыеПоля": "Слой", "ИмяПоля" (required). When
//! "РольПоля" or "ТипПоля" changed, clears in the current row every column among the ten
//! properties that stops applying. The layer's alias is not checked: stored metadata connects it
//! to the field layer only, and another layer's columns are not among the ten names.
class TClearLockedFieldsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TClearLockedFieldsController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.ОчиститьНередактируемыеПоля";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The field permission of the field layer ("МожноРедактироватьПоле"): a column holding one of
//! the ten properties is editable in a row when that property's lock controller does not lock it
//! there; any other column is left to the other parties.
class TFieldLocksPermission : public TBaseObject, public virtual ICanModifyField {
 public:
  QUILLON_CLASS(TFieldLocksPermission, TBaseObject)
  //! "Слой", "ИмяПоля" → "Результат".
  void Perform(const Ref<IParamValues>& params) override;
  bool CanModify(const Ref<ILayer>& layer, const std::string& fieldName,
                 bool isCurrentRecord) override;
};
