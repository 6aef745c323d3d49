// The controllers that keep the areas of a bill's text in step with its structure layer: the
// area of the current element opens for editing when the layer allows it, a new row gets its
// area (its stored body, or its style's text template with a number field), a removed row's
// area leaves the document with its edited text kept in the row, and the amendment register asks
// whether a paragraph may be inserted at the current row.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Закон.ТекстыДокументов.Редактор.УстановитьТекущуюОбласть": closes the area "ИДСтаройОбласти"
//! and opens the area "ИДНовойОбласти" when the structure layer "Слой" lets its row's
//! "ДанныеЭлемента" be edited (else closes it), in "ДокументВорд" when given.
class TSetCurrentTextRangeEditing : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetCurrentTextRangeEditing, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.ВставитьОбластьТекста": the area of the current row of
//! "Слой" in "ДокументВорд", after the area of the nearest earlier row that has one, else before
//! that of the nearest later one, else at the end; filled from "ДанныеЭлемента", or from the
//! style's "ШаблонТекста" (<N>: the number field; any other tag stays as written) and given the
//! row's style unless the style has "НеФорматироватьАбзац". A template with "<" and no ">" raises
//! "Не корректная строка". A row that has an area, or an empty layer, changes nothing.
class TInsertTextRange : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInsertTextRange, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.УдалитьОбластьТекста": takes the area of the current row of
//! "Слой" out of "ДокументВорд"; an area with unsaved changes first writes its body into the
//! row's "ДанныеЭлемента" (edit and post: the row is then pending in the layer).
class TRemoveTextRange : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRemoveTextRange, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.ПоправкиКЗакону.КонтроллерБлокировкиВставкиАбзаца": "Результат" is true when
//! "Слой" is the structure layer and its current row and the next one are both "Абзац".
class TLockInsertParagraph : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLockInsertParagraph, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
