// Which layers and records refer to a layer, from the same metadata as the referential-integrity
// check of saves. Neither controller changes stored data.
#pragma once

#include "platform/events/Controller.h"

//! "Платформа.Слои.ПеречислитьСсылкиНаСлой": lists the links from other layers to a layer as
//! "Ссылки" (a host data-set adapter) and, with "Обработчик", calls the handler once for every
//! referring layer, opened in the caller's context, as "СлойСсылка". The handler is a registered
//! controller name, or "path\name" of a script. It may set "ПрерватьОбход" (stop the walk) or
//! "ПовторитьИтерацию" (call again with a freshly opened referring layer) in
//! "ПараметрыОбработчика"; without that set it gets an empty one, so neither flag is set unless
//! it sets one there. "Ссылки" always lists every link, also after a walk.
class TEnumLayerLinksController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TEnumLayerLinksController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПеречислитьСсылкиНаСлой";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПолучитьСсылающиесяЗаписи": for every record of an open layer "Слой" (or only
//! the current one with "ТолькоТекущаяЗапись", without moving), the records of other layers that
//! refer to it, as "результат" rows "RecordID", "RefID", "RefLayer", "RefLayerAlias",
//! "RefLayerTable". "Поля" narrows the references to those of the listed fields. A layer nobody
//! refers to gets no "результат". The fields' "FieldFlags" are put back as they were, also when
//! a check fails; only selects reach the database.
class TFetchLinkedRecords : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFetchLinkedRecords, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПолучитьСсылающиесяЗаписи";
  void Perform(const Ref<IParamValues>& params) override;
};
