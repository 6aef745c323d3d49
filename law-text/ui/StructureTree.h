// The controllers of the structure tree beside a bill's text. Each node stands for a structure
// row and carries its record handle: choosing a node moves the cursor of the current element,
// captions are drawn from the rows, an edited caption is written into its row, the tree is
// expanded to a level or collapsed, and a node is deleted with its subtree.
//
// The tree travels as a view ("Дерево"). A node ("Узел") travels as the address its tree's event
// gives; it is used only once found among the nodes of a live tree (of the event's "Объект" when
// given), so a stale or made-up number is refused, never followed.
#pragma once

#include <QTreeWidgetItem>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

namespace Ustructuretree {
//! The node of the parameter: nil for none (0 or null); raises EInvalidCast for an address that
//! is no node of a live tree.
QTreeWidgetItem* NodeParam(const Ref<IParamValues>& params, const char* name = "Узел");
}  // namespace Ustructuretree

//! "Закон.ТекстыДокументов.СтруктураДокумента.ЗадатьПозициюВДереве": the node at the tree's
//! client point ("X", "Y") becomes the selected one; over empty space nothing changes.
class TSetTreePosition : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetTreePosition, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.ВыборУзла": the cursor "Курсор" moves to the row of
//! "Узел".
class TSelectTreeItem : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSelectTreeItem, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.ЗапросНаРедактирование": "РазрешитьДействие" is
//! whether the node shows its row's bare heading ("ИмяЭлемента", letter case ignored).
class TTreeEditingCheck : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTreeEditingCheck, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.РедактироватьЗаголовок": when the mouse is over the
//! text of the selected node of "Дерево" (edges included), the node shows its row's bare heading
//! and opens it for editing in place; elsewhere (the expand button, empty space) nothing.
class TTreeDblClickForEditCaption : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTreeDblClickForEditCaption, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.ФорматированиеТекстаУзла": the node's caption from
//! its row (FormatItemCaption), set only when it differs.
class TTreeItemDrawSetCaption : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTreeItemDrawSetCaption, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.ИзменениеЗаголовка": "Текст" becomes the row's
//! "ИмяЭлемента" when it differs; then the cursor's "ИзменениеТекущегоЭлемента" fires with its
//! current element as both values (a refresh).
class TTreeItemEditedSetCaption : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTreeItemEditedSetCaption, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.РазвернутьДерево": "МаксУровень" levels visible
//! (0 or less, or none given: every node expanded).
class TTreeViewExpand : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTreeViewExpand, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.СвернутьДерево": every node collapsed.
class TTreeViewUnExpand : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TTreeViewUnExpand, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.УдалениеУзла": the selected node's row and every
//! row below it (found in the open structure data by "ИДЗаглавногоЭлемента") are deleted, and the
//! node with them, when the layer lets each be deleted ("МожноУдалить", asked parents before
//! children); one refusal raises "Удаление узла заблокировано" and deletes nothing. The layer's
//! "НачалоИзменений" and "ОкончаниеИзменений" pair up and the data's update kinds come back on
//! every path.
class TDeleteTextNodeFromLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDeleteTextNodeFromLayer, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
