// A cross-reference to another element of a bill inserted at the caret: a field whose data names
// the element ("ИДЭлемента"), the text shown ("ИмяСсылки") and its grammatical case ("Падеж").
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Закон.ТекстыДокументов.Редактор.ВставитьСсылкуВТекст": the link field at the selection of
//! "ДокументВорд"; in the area open for editing that holds the selection, which then lists the
//! field and has unsaved changes. "ИДЭлемента" -1 inserts nothing.
class TCreateLink : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateLink, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
