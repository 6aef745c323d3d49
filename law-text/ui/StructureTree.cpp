/*
 * Keeps the structure tree and the structure rows in step, with the record handle stored in each
 * node as the link between them. A controller takes its node from the parameters or from the
 * tree's current item; those that need the row then move the layer's data to it and read or change
 * the fields there. That data position is shared, so fields must be read before anything else
 * moves it. Cursor changes go out through the cursor, whose listeners react to them.
 */
#include "law-text/ui/StructureTree.h"

#include <QApplication>
#include <QCursor>
#include <QTreeWidgetItemIterator>
#include <unordered_map>
#include <vector>

#include "law-text/ScrivelEditor.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/ui/ExtControls.h"
#include "views/ui/SlotEventWrappers.h"

namespace Ustructuretree {

namespace {
// Compares addresses only and never follows the given one, so a node already deleted does no harm
// here. The iterator also visits collapsed nodes.
bool Holds(TTreeView* tree, intptr_t address) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if (reinterpret_cast<intptr_t>(*it) == address) return true;
  return false;
}
}  // namespace

QTreeWidgetItem* NodeParam(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  if (value.IsNull() || value.IsEmpty()) return nullptr;
  const intptr_t address = value.AsPointer();
  if (address == 0) return nullptr;
  // Zero means any tree will do: that is the case when "Объект" is absent, empty or an interface.
  // Otherwise only the tree with that address is searched.
  intptr_t owner = 0;
  if (params->Exists("Объект")) {
    const Variant object = params->Get_Value("Объект");
    if (!object.IsNull() && !object.IsEmpty() && !object.IsInterface()) owner = object.AsPointer();
  }
  // The cast to QObject* before comparing matters, as a base class pointer may differ in value
  // from the pointer to the widget itself.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* tree = qobject_cast<TTreeView*>(widget))
      if ((owner == 0 || reinterpret_cast<intptr_t>(static_cast<QObject*>(tree)) == owner) &&
          Holds(tree, address))
        return reinterpret_cast<QTreeWidgetItem*>(address);
  throw EInvalidCast();
}

}  // namespace Ustructuretree

namespace {

using Ustructuretree::NodeParam;

//! The structure data on the node's row.
TStaticSet& RowOf(const Ref<IParamValues>& params, QTreeWidgetItem* node, const char* method) {
  // The reference returned is the layer's own data, not a copy; it stays on the node's row only
  // until the next move, so callers read their fields at once.
  TStaticSet& data = Uscriveleditor::LayerData(Uscriveleditor::LayerParam(params), method);
  Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(TTreeView::NodeData(node)));
  return data;
}

Ref<ITextItemCursor> CursorParam(const Ref<IParamValues>& params) {
  Ref<ITextItemCursor> cursor = params->Get_AsItf<ITextItemCursor>("Курсор");
  if (!cursor) throw EInvalidCast();
  return cursor;
}

}  // namespace

void TSetTreePosition::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"X", "Y", "Дерево"});
  auto& tree = Uviewsupport::ViewControlParam<TTreeView>(params, "Дерево");
  // The point is relative to the whole tree widget, while itemAt expects viewport coordinates,
  // hence the mapping below.
  const QPoint point(params->Get_Value("X").AsInteger(), params->Get_Value("Y").AsInteger());
  if (QTreeWidgetItem* node = tree.itemAt(tree.viewport()->mapFrom(&tree, point)))
    tree.setCurrentItem(node);
}

void TSelectTreeItem::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Курсор", "Узел"});
  Ref<ITextItemCursor> cursor = CursorParam(params);
  if (QTreeWidgetItem* node = NodeParam(params))
    cursor->SetCurrentItemID(static_cast<int64_t>(TTreeView::NodeData(node)));
}

void TTreeEditingCheck::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Узел"});
  QTreeWidgetItem* node = NodeParam(params);
  if (!node) return;
  TStaticSet& data = RowOf(params, node, "TTreeEditingCheck.Perform");
  // A caption decorated with type and number differs from the bare heading and is refused, so the
  // decoration cannot be edited into the row. TTreeDblClickForEditCaption sets the bare heading
  // first, which passes.
  params->Set_Value("РазрешитьДействие",
                    Variant(Text::SameText(node->text(0).toStdString(),
                                           data.FieldByName("ИмяЭлемента")->AsString())));
}

void TTreeDblClickForEditCaption::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Дерево"});
  auto& tree = Uviewsupport::ViewControlParam<TTreeView>(params, "Дерево");
  QTreeWidgetItem* node = tree.currentItem();
  if (!node) return;
  // The text part of the node: its rectangle without the picture before the text.
  QRect text = tree.visualItemRect(node);
  // Skips the icon and a gap of 4 pixels: a rectangle starting at 20 with icons 16 wide leaves
  // text from 40.
  if (!node->icon(0).isNull()) text.setLeft(text.left() + tree.iconSize().width() + 4);
  const QRect onScreen(tree.viewport()->mapToGlobal(text.topLeft()),
                       tree.viewport()->mapToGlobal(text.bottomRight()));
  if (!onScreen.contains(QCursor::pos())) return;
  TStaticSet& data = RowOf(params, node, "TTreeDblClickForEditCaption.Perform");
  node->setText(0, QString::fromStdString(data.FieldByName("ИмяЭлемента")->AsString()));
  tree.StartEditing(node);
}

void TTreeItemDrawSetCaption::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Узел"});
  QTreeWidgetItem* node = NodeParam(params);
  if (!node) return;
  TStaticSet& data = RowOf(params, node, "TTreeItemDrawSetCaption.Perform");
  const QString caption = QString::fromStdString(
      Uscriveleditor::FormatItemCaption(data.FieldByName("ИмяТипаЭлемента")->AsString(),
                                        data.FieldByName("НомерЭлемента")->AsLargeInt(),
                                        data.FieldByName("НомерПодпункта")->AsLargeInt(),
                                        data.FieldByName("ИмяЭлемента")->AsString()));
  // Setting text notifies the view and makes it repaint; the comparison spares that for an
  // unchanged caption.
  if (node->text(0) != caption) node->setText(0, caption);
}

void TTreeItemEditedSetCaption::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Узел", "Текст", "Курсор"});
  Ref<ITextItemCursor> cursor = CursorParam(params);
  QTreeWidgetItem* node = NodeParam(params);
  if (!node) return;
  const std::string text = params->Get_Value("Текст").AsString();
  TStaticSet& data = RowOf(params, node, "TTreeItemEditedSetCaption.Perform");
  // This comparison is exact, unlike the one in TTreeEditingCheck, so a change of letter case
  // alone is stored. An equal text leaves the row unmodified.
  if (data.FieldByName("ИмяЭлемента")->AsString() != text) {
    data.Edit();
    data.FieldByName("ИмяЭлемента")->SetAsString(text);
    data.Post();
  }
  auto refresh = MakeRef<TParamValues>();
  refresh->Set_AsItf(Uscriveleditor::kCursorParam, Ref<IInterface>(cursor));
  // The event fires even when the heading was unchanged. Old and new values are the same because
  // the current element stays; listeners must accept such a pair.
  const Variant current(static_cast<long long>(cursor->GetCurrentItemID()));
  refresh->Set_Value(Uscriveleditor::kOldValueParam, current);
  refresh->Set_Value(Uscriveleditor::kNewValueParam, current);
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(cursor))
    points->FireEvent(Uscriveleditor::kCursorChanged, refresh);
}

void TTreeViewExpand::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Дерево"});
  auto& tree = Uviewsupport::ViewControlParam<TTreeView>(params, "Дерево");
  int limit = -2;
  if (params->Exists("МаксУровень")) {
    const Variant level = params->Get_Value("МаксУровень");
    // One less than the levels to show, because a node's expansion reveals the level below it.
    // "МаксУровень" 2 gives limit 1: only top nodes, at level 0, expand and two levels show. A
    // value of 1 gives 0 and expands none; 0 gives -1 and expands all.
    if (!level.IsNull() && !level.IsEmpty()) limit = level.AsInteger() - 1;
  }
  const bool visible = tree.isVisible();
  tree.setVisible(false);
  if (limit < 0) {
    tree.expandAll();
  } else {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
      int level = 0;
      for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++level;
      (*it)->setExpanded(level < limit);
    }
  }
  tree.setVisible(visible);
}

void TTreeViewUnExpand::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Дерево"});
  Uviewsupport::ViewControlParam<TTreeView>(params, "Дерево").collapseAll();
}

void TDeleteTextNodeFromLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Дерево"});
  Ref<ILayer> layer = Uscriveleditor::LayerParam(params);
  TStaticSet& data = Uscriveleditor::LayerData(layer, "TDeleteTextNodeFromLayer.Perform");
  auto& tree = Uviewsupport::ViewControlParam<TTreeView>(params, "Дерево");
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  QTreeWidgetItem* node = tree.currentItem();
  if (!node) return;
  layer->BeginChanges();
  const uint8_t kinds = data.GetUpdateRecordTypes();
  // Its destructor also runs when a refusal throws below, so the update kinds are restored first
  // and the changes closed after that.
  struct TRestore {
    ILayer& Layer;
    TStaticSet& Data;
    uint8_t Kinds;
    ~TRestore() {
      Data.SetUpdateRecordTypes(Kinds);
      Layer.EndChanges();
    }
  } restore{*layer, data, kinds};

  const auto top = static_cast<TRecordHandle>(TTreeView::NodeData(node));
  Uscriveleditor::CheckDataPos(data, top);
  if (data.UpdateStatus() == usModified) data.RevertRecord();
  // The rows below each row, from one pass over the open data (deleted rows are not there).
  data.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  std::unordered_map<int64_t, std::vector<TRecordHandle>> children;
  TField* id = data.FieldByName("ИД");
  TField* parent = data.FieldByName("ИДЗаглавногоЭлемента");
  for (data.First(); !data.Eof(); data.Next())
    if (!parent->IsNull()) children[parent->AsLargeInt()].push_back(data.GetBookmark());
  // Every row of the subtree may be deleted, asked parents before children.
  std::vector<TRecordHandle> walk = {top};
  // The list grows while it is walked, hence the index instead of an iterator. If row 1 has
  // children 2 and 3, and 2 has child 4, it becomes 1, 2, 3, 4, and the deletion below runs 4, 3,
  // 2, 1.
  for (size_t i = 0; i < walk.size(); ++i) {
    data.GotoBookmark(walk[i]);
    // Asked with the data on the row in question, and for the whole subtree before the first
    // deletion. A layer without a customizer forbids nothing.
    if (customizer && !customizer->CanDelete()) throw EBaseException("Удаление узла заблокировано");
    const auto found = children.find(id->AsLargeInt());
    if (found != children.end())
      walk.insert(walk.end(), found->second.begin(), found->second.end());
  }
  // Children before their parents.
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    data.GotoBookmark(*it);
    data.Delete();
  }
  // Last, since the handles came from it; deleting the item also removes it from the tree and
  // deletes its child nodes.
  delete node;
}
