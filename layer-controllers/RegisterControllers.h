// The controllers through which pipelines and scripts drive an accounting register: importing a
// source document's changes, repairing the dimension indexes, collapsing a period.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.Регистры.ИмпортДанных": imports the source layer "Слой" into the register
//! "Регистр" with "ТипИмпорта" (default 1); with "ДобавитьВОбъединенные" a register left with
//! pending changes is joined to the source layer, so that they are saved together.
class TLayerRegisterImportData : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRegisterImportData, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Регистры.ИмпортДанных";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.Регистры.ПересчитатьИндексы": repairs the dimension indexes of the register
//! "АлиасРегистра"; unless "БезСообщений" (default true) it asks first and tells the result.
class TLayerRegisterRecalcIndexes : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRegisterRecalcIndexes, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Регистры.ПересчитатьИндексы";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.Регистры.СвернутьРегистр": collapses the register "Регистр" (else the one of
//! "АлиасРегистра") from "ДатаОт" (default 0) to "ДатаПо"; "результат" = the rows removed.
class TLayerRegisterCollapse : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRegisterCollapse, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Регистры.СвернутьРегистр";
  void Perform(const Ref<IParamValues>& params) override;
};
