// The numbers of a bill's elements ("НомерЭлемента"). A style whose setting "ТипНумерации" is
// "Сквозная" counts its elements through the whole text; any other style (and one without the
// setting) counts them among the children of one parent. The controllers renumber the rows after
// one element or in the whole text, put a number field into an area that lacks one, and carry a
// row's changed number into its area's number field.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Закон.ТекстыДокументов.Редактор.ПересчитатьНумерацию": the rows after the row whose "ИД" is
//! "Идентификатор" (the current row when none has it) in the structure layer
//! "СлойСтруктурыДокумента" are numbered on from its number: each later row of its type
//! ("ИДТипаЭлемента"), under the same parent unless the numbering is continuous. The numbering
//! kind is read from the style named by the row's "ИмяТипаЭлемента" in the sheet of the row
//! current on entry (raises "Не могу получить стиль : " + name when the sheet has none). Each
//! changed row is edited and posted, so that it is saved; "Пересчитано" gets their count. The
//! given row is current afterwards.
class TRecountItems : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecountItems, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.ПересчитатьВсюНумерацию": every row of the structure layer
//! "Слой" (deleted ones aside, in key order, each subtree after its root) is numbered: the
//! continuous styles of the sheet of the row current on entry by counters through the whole
//! text, the other styles by counters per parent (style names compared without regard to case).
//! A row whose "ДанныеЭлемента" or "НомерЭлемента" the layer does not let be edited keeps its
//! number and consumes none. A changed row is edited and posted; "Пересчитано" gets their count.
//! Raises "Невозможно найти стилевую таблицу для элемента" when the sheet is missing. The
//! layer's "НачалоИзменений" and "ОкончаниеИзменений" pair up and the data's update kinds come
//! back on every path.
class TRecountAllItems : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecountAllItems, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.ВставитьНумерациюЕслиЕеНет": the area "Идентификатор" of
//! "ДокументВорд" without a number field ("НомерЭлемента") gets its row's number field
//! (CreateNumFieldForItem over "Слой") at the selection. No such area: nothing.
class TInsertNumberingIfNotExist : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInsertNumberingIfNotExist, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.ИзменениеНомера": when the current row of "Слой"
//! has a new number (the one before the edit, or before the row's pending change, not null and
//! different), the number field of its area in
//! "ДокументВорд" takes it, unless it shows it already. A call while the instance is busy with
//! one (the field's own change comes back through the layer) does nothing.
class TApplyNewItemNum : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TApplyNewItemNum, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;

 private:
  bool busy_ = false;
};
