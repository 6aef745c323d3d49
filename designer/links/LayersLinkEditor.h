// The controller that opens the link editor on a layer's fields description.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! 32. "Платформа.Слои.Интерфейс.РедакторСсылок": with "ОписаниеПолей" (a fields-description
//! layer) the editor changes that layer's rows and stores nothing; with "АлиасСлоя" it opens the
//! layer descriptions on that alias (exactly one row, else it raises kClass + kNoLayer + alias),
//! edits the detail "Поля" and, on OK, saves the descriptions (one unit of work).
//! "Результат" gets the dialog's modal result.
class TLayersLinkEditor : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayersLinkEditor, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Интерфейс.РедакторСсылок";
  static constexpr const char* kNoLayer = ": Не удалось найти слой с алиасом ";
  void Perform(const Ref<IParamValues>& params) override;
};
