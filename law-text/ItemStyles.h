// The styles of a bill's areas follow their structure rows: a row whose style name changed gives
// its area that style, and the rows' styles are given again to the areas of the whole text or of
// the current row.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Закон.ТекстыДокументов.СтруктураДокумента.ПрименениеСтиля": when the current row of the
//! structure layer "Слой" has a new "ИмяСтиля" (different from the one before the edit, or before
//! the row's pending change), its area in "ДокументВорд" takes that style. A row without an area
//! changes nothing; a style the document lacks raises the area's refusal.
class TApplyNewItemStyle : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TApplyNewItemStyle, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.СброситьСтилиДокумента": with "ВесьДокумент" true every area
//! of "Документ" takes the "ИмяСтиля" of its row of the structure layer "Слой"; otherwise only
//! the area of the current row does. The current row stays where it was.
class TResetDocStyles : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TResetDocStyles, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
