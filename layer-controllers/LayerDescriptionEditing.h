// Run-time editing of a live layer's description: a field's description set or inserted, the
// layer row, the detail fields (repointed or removed), and an aspect attached to a detail chosen
// by name. Only the live description
// changes; nothing is written to the metadata tables.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.ЗадатьОписаниеПоля": sets the description of the field "Имя" of "Слой" (a
//! new one with "Вставить") from the parameters present, each through the description's own
//! setter; fields of the layer's data set follow the caption, editability and requiredness.
//! "ВыполнитьПерекомпиляциюФормул" rebuilds the solver's formulas of the layer and
//! "ВыполнитьПеренастройкуСлоя" configures the layer anew. A failing step raises and leaves what
//! the earlier steps set.
class TSetFieldDescrForLayerField : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetFieldDescrForLayerField, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ЗадатьОписаниеПоля";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ЗадатьОписаниеСлоя": "Наименование", "ТаблицаВБД", "ТипСлоя" and
//! "ТолькоЧтение", each when present, into "NAME", "TABLENAME", "LAYERTYPE" and "READONLY" of the
//! layer row of "Слой".
class TSetLayerDescr : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetLayerDescr, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ЗадатьОписаниеСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ЗаменитьСлойДетализацииВОписанииСлоя": the detail field (type 14)
//! "ИмяДетализации" of "Слой" gets the alias "НовыйАлиасСлоя", and, when given, the inclusion
//! type "НовыйТипВключения" and the editability "ТолькоЧтение".
class TReplaceDetailInCaptionDescription : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TReplaceDetailInCaptionDescription, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ЗаменитьСлойДетализацииВОписанииСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.УдалитьДетализацииИзОписанияСлоя": removes the detail fields (types 14 and 19)
//! named in "ИменаДетализаций" from the description of "Слой".
class TDeleteDetailsFromLayerDescription : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDeleteDetailsFromLayerDescription, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.УдалитьДетализацииИзОписанияСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПодключитьАспектКДетализацииПоИмени": when "ИмяДетализации" and
//! "ИмяТекущейДетализации" are the same name (letter case ignored), runs
//! "Платформа.ПодключитьАспект" with the same parameters.
class TConnectAspectToLayerDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectAspectToLayerDetail, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПодключитьАспектКДетализацииПоИмени";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПостроитьЗапросОписанияСлоев": prepares the select of layer rows on the data
//! set "Данные": every layer with "AllDescr", else the rows whose IDs its parameter "pID" gives.
class TLayerDescriptionBuildQueryController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerDescriptionBuildQueryController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПостроитьЗапросОписанияСлоев";
  void Perform(const Ref<IParamValues>& params) override;
};
