// How the export answers a reference or detail field and the owner of a record: the
// reference-book record a reference names, the detail written inside the record or exported on
// its own, and the header record a detail record belongs to.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Платформа.Синхронизация.ЭкспортИмпорт.ПолучитьДанныеПоСсылке", for "ОбработатьСсылку": by
//! the field's aggregation type, a reference answers "Ссылка" (its book positioned on the
//! record); a detail of type 2 answers "Свойства" (written inside the record, also when none);
//! with "ГлубокаяВыгрузка" a detail of type 1 is added to "Объекты" (made when absent).
class TGetLayerLinkData : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerLinkData, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ПолучитьДанныеПоСсылке";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьВладельца", for "ОпределитьЗаголовок":
//! "Заголовок" := the owner layer (the book of the field of aggregation type 3) opened on the
//! values of the current record's fields fed from that field. Nothing for a layer without one.
class TGetLayerRecordParent : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerRecordParent, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьВладельца";
  void Perform(const Ref<IParamValues>& params) override;
};
