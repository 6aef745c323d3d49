// Small checks that stored connections hang on layer events: the open and close dates of a
// record, a date inside the range the system properties allow, and the uniqueness of records over
// chosen attribute fields. Each raises a plain exception when the check fails, so the operation
// that fired the event fails.
//
// Dates are integers yyyymmdd; range texts are read by the system's one date profile
// (Vmdateutils::StringToDateEx), whatever the process locale.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TField;

//! "Платформа.Слои.ПроверитьДатуОткрытияИлиЗакрытия": for the field "DateOpen" or "DateClose"
//! being validated ("Слой", "Поле"), the open date must be strictly before the close date when
//! both are set.
class TCheckDateOpenCloseController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckDateOpenCloseController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПроверитьДатуОткрытияИлиЗакрытия";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПроверитьДатуНаВхождениеВДиапазон": a field named in "ИменаПолей" must hold a
//! date within the range of the system properties "<alias>:НачалоДиапазона" and
//! "<alias>:ОкончаниеДиапазона" (else "ОбщееНачалоДиапазона", "ОбщееОкончаниеДиапазона"), both
//! bounds allowed.
class TCheckDateInIntervalController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckDateInIntervalController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПроверитьДатуНаВхождениеВДиапазон";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПроверкаУникальностиЗаписиПоАтрибутам": the layer's records must differ in
//! the fields of "ПараметрыУникальности" (names each ended by ";"); with
//! "ЗначенияПараметровУникальности" (a filter) the records it selects must agree in them. The
//! layer's filter is restored afterwards, also when the check fails.
class TCheckUniqueOnAttributs : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckUniqueOnAttributs, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПроверкаУникальностиЗаписиПоАтрибутам";
  void Perform(const Ref<IParamValues>& params) override;
};

class TLayerControlRules;

//! An object that answers a set of control rules (the rule set handed to
//! "Платформа.Слои.ВыполнитьКонтрольныеСоотношения").
class IControlRulesSource : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{077F56B3-F0FA-11D4-9626-008048C7055B}");
  //! The rules to evaluate.
  virtual Ref<TLayerControlRules> GetControlRules() = 0;
};

//! "Платформа.Слои.ВыполнитьКонтрольныеСоотношения": evaluates the control rules of
//! "КонтрольныеСоотношения" (else the layer's own stored rules) on the records of "Слой";
//! "Результат" is true when all of them hold.
class TRunCheckDataController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckDataController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ВыполнитьКонтрольныеСоотношения";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ulayerchecks {
//! The field an event passes as "Поле" (its object reference as an integer, or an interface),
//! provided it is a field of the layer's data set; nullptr otherwise.
TField* EventField(const Ref<IParamValues>& params, const Ref<ILayer>& layer);
//! The integer date yyyymmdd a field holds (a date value is taken by its day).
int FieldDate(const TField& field);
}  // namespace Ulayerchecks
