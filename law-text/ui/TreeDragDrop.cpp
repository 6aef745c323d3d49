#include "law-text/ui/TreeDragDrop.h"

#include <QApplication>
#include <QTreeWidgetItem>
#include <vector>

#include "exchange/registry/DocItemTypeDefs.h"
#include "law-text/ScrivelEditor.h"
#include "law-text/StyleUtils.h"
#include "layer-model/LayerEntityList.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/KeyState.h"
#include "platform/ui/ExtControls.h"
#include "views/ui/SlotEventWrappers.h"

namespace {

//! The tree of the parameter: its view, or the address of a live tree control (the dragged
//! object's address a drag event gives); EInvalidCast for anything else.
TTreeView& TreeParam(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  if (value.IsInterface()) return Uviewsupport::ViewControlParam<TTreeView>(params, name);
  const intptr_t address = value.IsNull() || value.IsEmpty() ? 0 : value.AsPointer();
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* tree = qobject_cast<TTreeView*>(widget);
        tree && address == reinterpret_cast<intptr_t>(static_cast<QObject*>(tree)))
      return *tree;
  throw EInvalidCast();
}

QTreeWidgetItem* NodeAt(TTreeView& tree, const Ref<IParamValues>& params) {
  const QPoint point(params->Get_Value("X").AsInteger(), params->Get_Value("Y").AsInteger());
  return tree.itemAt(tree.viewport()->mapFrom(&tree, point));
}

bool CtrlDown() {
  return Ukeystate::GetKeyState()->IsKeyDown(vkLControl);
}

//! The structure data of the text's layer "Слой" (its detail "Структура").
Ref<ILayer> StructureLayer(const Ref<IParamValues>& params) {
  Ref<ILayer> text = Uscriveleditor::LayerParam(params);
  if (!text) throw EInvalidCast();
  return text->GetDetail("Структура", 0, false);
}

std::string TypeOf(TStaticSet& data, QTreeWidgetItem* node) {
  Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(TTreeView::NodeData(node)));
  return data.FieldByName("ИмяТипаЭлемента")->AsString();
}

//! Whether the node is the automatic first paragraph of its parent: a first child "Абзац" under
//! an element whose type's style has "АвтоВставкаАбзаца".
bool IsAutoParagraph(TStaticSet& data, QTreeWidgetItem* node) {
  QTreeWidgetItem* parent = node->parent();
  if (!parent || parent->child(0) != node || !Text::SameText(TypeOf(data, node), "Абзац"))
    return false;
  const std::string parentType = TypeOf(data, parent);
  Ref<IViewStyleDef> style =
      Ustyleutils::FindStyle(data.FieldByName("ИДСтилевойТаблицы")->AsLargeInt(), parentType);
  return style &&
         Ustyleutils::FindStyleSetting(Ustyleutils::StyleSettings(style), "АвтоВставкаАбзаца");
}

//! Whether a nesting rule puts `child` under `parent` ("" for the top level).
bool NestingAllowed(const std::string& parent, const std::string& child) {
  Ref<ILayersEntityManager> manager;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                     manager);
  Ref<TLayerEntityList> rules =
      manager ? manager->GetEntityList(Udocitemtypes::kRelationsAlias) : nullptr;
  for (int i = 0; rules && i < rules->Size(); ++i) {
    Ref<IDocItemTypeRelationsDef> rule = Supports<IDocItemTypeRelationsDef>(rules->Get(i));
    if (!rule) continue;
    Ref<IDocItemTypeDef> head = rule->Get_ParentType();
    if (!(head ? Text::SameText(head->Get_Name(), parent) : parent.empty())) continue;
    if (Ref<IDocItemTypeDef> below = rule->Get_ChildType();
        below && Text::SameText(below->Get_Name(), child))
      return true;
  }
  return false;
}

//! BeginChanges now; the update kinds and EndChanges back on every path.
class TChangesScope {
 public:
  TChangesScope(Ref<ILayer> layer, TStaticSet& data)
      : layer_(std::move(layer)), data_(data), kinds_(data.GetUpdateRecordTypes()) {
    layer_->BeginChanges();
    data_.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  }
  ~TChangesScope() {
    data_.SetUpdateRecordTypes(kinds_);
    layer_->EndChanges();
  }
  TChangesScope(const TChangesScope&) = delete;
  TChangesScope& operator=(const TChangesScope&) = delete;

 private:
  Ref<ILayer> layer_;
  TStaticSet& data_;
  uint8_t kinds_;
};

//! The key of the row of a handle.
std::string KeyOf(TStaticSet& data, TRecordHandle row) {
  data.GotoBookmark(row);
  return data.FieldByName("ПорядокЭлемента")->AsString();
}

//! The key of the last row of the subtree of the current row (its own when it has none); the
//! data is left on the first row after the subtree (at the end when none).
std::string LastKeyOfSubtree(TStaticSet& data) {
  TField* id = data.FieldByName("ИД");
  TField* parent = data.FieldByName("ИДЗаглавногоЭлемента");
  std::string last = data.FieldByName("ПорядокЭлемента")->AsString();
  const int64_t own = id->AsLargeInt();
  data.Next();
  while (!data.Eof() && !parent->IsNull() && parent->AsLargeInt() == own)
    last = LastKeyOfSubtree(data);
  return last;
}

//! One row to move: its handle, its new key and parent (only the moved row changes parent).
struct TMove {
  TRecordHandle Row;
  std::string Key;
};

//! The moves of the subtree of `node` whose row gets `key`: every child key must begin with its
//! parent's old key.
void PlanMoves(TStaticSet& data, QTreeWidgetItem* node, const std::string& key,
               std::vector<TMove>& moves) {
  const auto row = static_cast<TRecordHandle>(TTreeView::NodeData(node));
  Uscriveleditor::CheckDataPos(data, row);
  const std::string old = data.FieldByName("ПорядокЭлемента")->AsString();
  moves.push_back({row, key});
  for (int i = 0; i < node->childCount(); ++i) {
    QTreeWidgetItem* child = node->child(i);
    Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(TTreeView::NodeData(child)));
    const std::string childKey = data.FieldByName("ПорядокЭлемента")->AsString();
    if (childKey.rfind(old, 0) != 0)
      throw EBaseException("TOnDragDropEv: неверная позиция подчиненного элемента [Владелец: " +
                           old + "; Подчиненный: " + childKey + "]");
    PlanMoves(data, child, key + childKey.substr(old.size()), moves);
  }
}

//! Rewrites a row with its new key (and parent for the moved one): edited in place, it keeps its
//! identity, and a pending insert stays one.
void Rewrite(TStaticSet& data, const TMove& move, const Variant* parent) {
  data.GotoBookmark(move.Row);
  data.Edit();
  if (parent) data.FieldByName("ИДЗаглавногоЭлемента")->SetValue(*parent);
  data.FieldByName("ПорядокЭлемента")->SetAsString(move.Key);
  data.Post();
}

}  // namespace

void TOnDragOverEv::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ОбъектКудаПаркуем", "ПаркуемыйОбъект", "X", "Y",
                                        "СостояниеМыши", "ВозможностьПарковки", "Слой"});
  params->Set_Value("ВозможностьПарковки", Variant(false));
  const Variant amendment = params->Get_Value("ЭтоПоправка");
  if (!amendment.IsNull() && !amendment.IsEmpty()) return;
  TTreeView& tree = TreeParam(params, "ПаркуемыйОбъект");
  QTreeWidgetItem* dragged = tree.currentItem();
  if (!dragged) return;
  TStaticSet& data = Uscriveleditor::LayerData(StructureLayer(params), "TOnDragOverEv.Perform");
  if (IsAutoParagraph(data, dragged)) return;
  QTreeWidgetItem* target = NodeAt(tree, params);
  if (target == dragged) return;
  const std::string type = TypeOf(data, dragged);
  std::string parentType;
  if (target) {
    const bool ctrl = CtrlDown();
    QTreeWidgetItem* container = target->parent();
    const int at = container ? container->indexOfChild(target) : tree.indexOfTopLevelItem(target);
    QTreeWidgetItem* previous =
        at > 0 ? (container ? container->child(at - 1) : tree.topLevelItem(at - 1)) : nullptr;
    if (!ctrl && previous == dragged) return;
    if (ctrl && target->childCount() > 0 && target->child(target->childCount() - 1) == dragged)
      return;
    if (IsAutoParagraph(data, target)) return;
    if (ctrl)
      parentType = TypeOf(data, target);
    else if (container)
      parentType = TypeOf(data, container);
  } else if (tree.topLevelItemCount() > 0 &&
             tree.topLevelItem(tree.topLevelItemCount() - 1) == dragged) {
    return;
  }
  params->Set_Value("ВозможностьПарковки", Variant(NestingAllowed(parentType, type)));
}

void TOnDragDropEv::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ОбъектКудаПаркуем", "ПаркуемыйОбъект", "X", "Y", "Слой"});
  TTreeView& tree = TreeParam(params, "ПаркуемыйОбъект");
  QTreeWidgetItem* dragged = tree.currentItem();
  if (!dragged) return;
  QTreeWidgetItem* target = NodeAt(tree, params);
  const bool asChild = !target || CtrlDown();
  QTreeWidgetItem* newParent = !target ? nullptr : asChild ? target : target->parent();
  Ref<ILayer> structure = StructureLayer(params);
  TStaticSet& data = Uscriveleditor::LayerData(structure, "TOnDragDropEv.Perform");
  TChangesScope changes(structure, data);
  // The data in key order, kept so as rows get new keys (each subtree follows its root).
  if (data.IndexFieldNames() != "ПорядокЭлемента")
    data.SetIndexFieldNames("ПорядокЭлемента");
  else
    data.CheckDataOrder();

  // The new key, from the keys of the new parent and of the rows on either side.
  std::string parentKey, before, after;
  if (!target) {
    if (!data.IsEmpty()) {
      data.Last();
      before = data.FieldByName("ПорядокЭлемента")->AsString();
    }
  } else if (!asChild) {
    if (newParent)
      parentKey = KeyOf(data, static_cast<TRecordHandle>(TTreeView::NodeData(newParent)));
    Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(TTreeView::NodeData(target)));
    after = data.FieldByName("ПорядокЭлемента")->AsString();
    data.Prior();
    if (!data.Bof()) before = data.FieldByName("ПорядокЭлемента")->AsString();
  } else {
    Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(TTreeView::NodeData(target)));
    parentKey = data.FieldByName("ПорядокЭлемента")->AsString();
    before = LastKeyOfSubtree(data);
    if (!data.Eof()) after = data.FieldByName("ПорядокЭлемента")->AsString();
  }
  const std::string key = Uscriveleditor::CalcOrderForNewItem(parentKey, before, after);
  Variant parentId = Variant::Null();
  if (newParent) {
    Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(TTreeView::NodeData(newParent)));
    parentId = data.FieldByName("ИД")->Value();
  }

  // Every key of the subtree checked before any row moves; then the rows, then the node.
  std::vector<TMove> moves;
  PlanMoves(data, dragged, key, moves);
  for (size_t i = 0; i < moves.size(); ++i) Rewrite(data, moves[i], i == 0 ? &parentId : nullptr);
  data.CheckDataOrder();
  QTreeWidgetItem* from = dragged->parent();
  QTreeWidgetItem* taken = from ? from->takeChild(from->indexOfChild(dragged))
                                : tree.takeTopLevelItem(tree.indexOfTopLevelItem(dragged));
  if (asChild) {
    if (newParent)
      newParent->addChild(taken);
    else
      tree.addTopLevelItem(taken);
  } else if (QTreeWidgetItem* container = target->parent()) {
    container->insertChild(container->indexOfChild(target), taken);
  } else {
    tree.insertTopLevelItem(tree.indexOfTopLevelItem(target), taken);
  }
  tree.setCurrentItem(taken);
}
