// Small controllers around a layer and its context: creating a layer by identifier or alias,
// adding context parameters, and checking the current record against the layer's inner filter.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.СоздатьСлой": "Слой" is a new layer of "Идентификатор" (an identifier or an
//! alias) created by the layers manager with the low byte of "Опции" as its options.
class TLayerConstructorController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerConstructorController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.СоздатьСлой";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ДобавитьПараметрыВКонтекстСлоя": each item name=value of the comma text
//! "Значения" sets the context variable of "Слой" of that name to the value as text.
class TAddContextParamsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddContextParamsController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ДобавитьПараметрыВКонтекстСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПроверитьТекущуюЗаписьПоФильтру": evaluates the inner filter of "Слой" over
//! its current record. A passing record writes nothing; a failing one raises
//! "СообщениеОбОшибке" when given, else writes "Результат" = false. Without a filter, or on an
//! empty layer that is not inserting, "Результат" = true.
class TLayerCheckRecordForFilterOnPost : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerCheckRecordForFilterOnPost, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПроверитьТекущуюЗаписьПоФильтру";
  void Perform(const Ref<IParamValues>& params) override;
};
