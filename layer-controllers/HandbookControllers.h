// Reference-book controllers of a layer: a layer shown modally as a reference book, reset or
// fetch the reference-book layer of a field, the stored reference book's columns pulled into a
// computed layer, and the check that a chosen reference-book record
// is in force, with the controller that hangs the check on a layer and every detail it makes
// later.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! "Платформа.ПоказатьСправочникМодально": shows "Слой" modally as a reference book under
//! "Заголовок" (with "Контрольная", the form that shows each record's control result);
//! "Результат" is the form's modal result. Afterwards, also after a failure, the layer's
//! customizer has its editing flag as before and the layer's data set is editable again.
class THandbookFormShower : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(THandbookFormShower, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ПоказатьСправочникМодально";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ОбновитьДанныеСправочника": the reference book of "ИмяПоля" of "Слой" is
//! opened anew on its next use.
class TRefreshLayerHBO : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRefreshLayerHBO, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ОбновитьДанныеСправочника";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПолучитьСлойСправочника": "СлойИсточник" becomes the reference-book layer of
//! "ИмяПоля" of "Слой" (a dereferenced field without its own handler: that of its main field).
class TGetSourceLayerHBO : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetSourceLayerHBO, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПолучитьСлойСправочника";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПолучитьСписокПолейОграниченияДетализации": for the detail field "ИмяПоля"
//! of "Слой", "МаппингПолей" (detail field → header field of every restricting link) and
//! "АлиасСлоя" (the detail's alias; empty for a field that is no detail field).
class TGetLinkedFieldsByDetailFieldName : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLinkedFieldsByDetailFieldName, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПолучитьСписокПолейОграниченияДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ФормированиеДанных.ЗакачатьПоляХранимогоСправочника": a step of the
//! calculation of "Layer", a computed layer whose context names its stored reference book
//! ("$System.АлиасХранимогоСправочника"): the stored book's natural key, validity dates, acceptance
//! dates and document state are copied into the rows of the same natural key. No row is added;
//! rows the book does not hold keep their values. The stored book is the source layer of that
//! alias in the calculation, else a new one, opened with the parameters the computed layer passes.
class TCalcHandbookController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCalcHandbookController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kPumpStoredHandbookFields;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПроверитьАктуальностьЗначения": the record "Справочник" stands on must be in
//! force today: from "DateOpen" inclusive to "DateClose" exclusive (integers yyyymmdd; a null or
//! missing bound is no bound). The system property "Платформа.ОтключитьКонтрольПоДатеЗакрытия" =
//! "да" switches the check off.
class TCheckHandbookValueController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckHandbookValueController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПроверитьАктуальностьЗначения";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПодключитьКонтроллерПроверкиАктуальностиЗначения": hangs the check on the
//! record choice of "Детализация" ("ВыборЗаписиИзСправочника") and itself on the layer's
//! "СозданиеДетализации", so that every detail made later is wired the same way.
class TConnectCheckHBValueController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectCheckHBValueController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПодключитьКонтроллерПроверкиАктуальностиЗначения";
  void Perform(const Ref<IParamValues>& params) override;
};
