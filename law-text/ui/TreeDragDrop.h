// Moving a bill's element by dragging its node in the structure tree onto another node: the
// drag-over controller answers whether the drop is allowed there by the nesting rules of element
// types ("Закон.ТекстыДокументов.ТипыЭлементовПодчиненность"); the drop controller gives the
// element's row and its whole subtree new order keys under the new parent and moves the node.
// Without the left Ctrl the element goes before the node under the mouse, as its sibling; with
// it, it becomes that node's last child; over empty space, the last element of the top level.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Закон.ТекстыДокументов.СтруктураДокумента.СобытиеНаПеретаскивание": "ВозможностьПарковки"
//! is true when the selected node of the tree "ПаркуемыйОбъект" may be dropped at ("X", "Y"):
//! never while "ЭтоПоправка" is not null (a missing value reads as null); never for the
//! automatic first paragraph of an element whose style has "АвтоВставкаАбзаца", nor before it;
//! never where the drop would change nothing; else when a nesting rule pairs the would-be
//! parent's type (a rule without head: the top level) with the element's type, names compared
//! without regard to case. "Слой" is the text's layer (its detail "Структура").
class TOnDragOverEv : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TOnDragOverEv, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.СобытиеНаПарковку": the selected node's row gets
//! the key CalcOrderForNewItem gives at its new place and the new parent ("ИДЗаглавногоЭлемента",
//! null at the top level), keeping its identity and pending state; each row below it gets its key
//! with the old key replaced once by the new one (parents unchanged); then the node moves. Every
//! key of the subtree is checked first: one that does not begin with its parent's raises
//! "TOnDragDropEv: неверная позиция подчиненного элемента [Владелец: …; Подчиненный: …]" and
//! nothing moves. The structure data is put in key order ("ПорядокЭлемента" as its index) and
//! stays so. The layer's "НачалоИзменений" and "ОкончаниеИзменений" pair up and the data's
//! update kinds come back on every path.
class TOnDragDropEv : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TOnDragDropEv, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
