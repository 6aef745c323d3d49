// The referential-integrity control of a layer's reference fields: every stored record whose
// reference resolves to no record of its reference book is reported, or repaired (the reference
// cleared or replaced by a default record, or the record deleted), limited on request to records
// in chosen document states. The result is a readable log; the layer is saved at the end.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.ВыполнитьКонтрольСсылочнойЦелостности": in "Слой" (required),
//! "ПараметрыВыполнения" (the options "Действие", "Состояние", state codes and defaults per
//! reference field); out "Лог" (set when not empty).
class TCheckConstrainController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckConstrainController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ВыполнитьКонтрольСсылочнойЦелостности";
  void Perform(const Ref<IParamValues>& params) override;
};
