// Controllers that move values between a layer's parameters, conditions and records: layer
// parameters of the layer's own fields become a condition that also lets empty fields pass,
// empty link fields of a detail are filled from its caption, and a reference-book link gets the
// filter of its source.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.ПреобразоватьПараметрыОграниченийВФильтр": each variable "$Layer." + F of
//! "ПараметрыСлоя" for a field F of "Слой" (not a ".Ограничение" one) becomes the condition
//! (F = value or F is null); they are joined by "and", with an existing "Condition" too, into
//! "Condition", and the variables are removed.
class TConvertLayerParamsToConditionWithNull : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConvertLayerParamsToConditionWithNull, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПреобразоватьПараметрыОграниченийВФильтр";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.Детализации.ЗаполнитьПустыеЗначенияИзЗаголовка": every record of
//! "Детализация" gets the values of the links of "ОписаниеСвязи": a caption field's value (when
//! it is not null) or a constant. With "ИменаОбрабатываемыхДетализаций" only the named details.
class TFillNullKeysInDetailFromCaption : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFillNullKeysInDetailFromCaption, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Детализации.ЗаполнитьПустыеЗначенияИзЗаголовка";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.УстановитьФильтрИсточникаДляСправочника": when "ИмяПоля" is the field of the
//! reference-book link "ОбработчикСправочника", its source filter becomes "Фильтр".
class TLayerLinkedFieldSetSourceFilter : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerLinkedFieldSetSourceFilter, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.УстановитьФильтрИсточникаДляСправочника";
  void Perform(const Ref<IParamValues>& params) override;
};
