/*
 * Implements the controllers that fill block trees and tab bars from layers, tell which interface
 * or detail a selection stands for, build and remove a layer's view with its bind, and adjust
 * split panes, tool buttons and check lists. Each Perform checks its required parameters, reads
 * its input from the parameter set and writes any answer back there. The IDs stored in blocks and
 * tabs when they are made lead back to the layer's entries and details once one is selected.
 * ControllerRows feeds both registration and naming, and a registry filler at the end starts the
 * registration.
 */
#include "layer-forms/ui/WorkplaceViews.h"

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "layer-forms/DetailControllers.h"
#include "layer-forms/WorkplaceControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/TextUtils.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ViewRegistries.h"
#include "views/ui/PlacementControllers.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/SplitPane.h"
#include "views/ui/ViewFactories.h"

namespace {

// A value that is no interface and an interface that is no layer end in the same EInvalidCast, so
// callers get a usable layer or an exception, not null.
Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  Ref<ILayer> layer = value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
  if (!layer) throw EInvalidCast();
  return layer;
}

//! The live widget of class C at the address a parameter holds; EInvalidCast for an address
//! that is no such widget (gone, or never one), so a stale address is never followed.
template <class C>
C& LiveWidget(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  const intptr_t address = value.IsNumeric() ? value.AsPointer() : 0;
  if (address)
    for (QWidget* widget : QApplication::allWidgets())
      if (reinterpret_cast<intptr_t>(widget) == address)
        if (auto* control = qobject_cast<C*>(widget)) return *control;
  throw EInvalidCast();
}

//! The live block at the address of "Блок".
TBlock& LiveBlock(const Ref<IParamValues>& params) {
  // Blocks are reached through the trees that hold them: the search walks the blocks of each live
  // TBlockTree and only compares addresses, so the address itself is not followed.
  const Variant value = params->Get_Value("Блок");
  const intptr_t address = value.IsNumeric() ? value.AsPointer() : 0;
  if (address)
    for (QWidget* widget : QApplication::allWidgets())
      if (auto* tree = qobject_cast<TBlockTree*>(widget))
        for (int i = 0; i < tree->BlockCount(); ++i)
          if (reinterpret_cast<intptr_t>(tree->Blocks(i)) == address) return *tree->Blocks(i);
  throw EInvalidCast();
}

//! The text of line "Индекс" of the list "Список".
std::string ListLine(const Ref<IParamValues>& params) {
  QListWidget& list = LiveWidget<QListWidget>(params, "Список");
  const int index = static_cast<int>(params->Get_AsInteger("Индекс"));
  QListWidgetItem* item = list.item(index);
  if (!item) throw EBaseException("Нет строки списка с индексом " + std::to_string(index));
  return item->text().toStdString();
}

template <class I>
Ref<I> InterfaceOf(const Variant& value) {
  return value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
}

// Holds for a cleared value and for an interface value that carries null. A number is not a null
// object, so it goes on to LayerParam and fails there.
bool IsNullObject(const Variant& value) {
  return value.IsClear() || (value.IsInterface() && !value.AsInterface());
}

QWidget* ControlOf(const Ref<IInterface>& view) {
  Ref<IViewControl> control = Supports<IViewControl>(view);
  return control ? control->GetControl() : nullptr;
}

//! Clicks a split button as a user does: pressed and released at its place.
void Click(TSplitButton& button) {
  button.MouseDown(Qt::LeftButton, Qt::NoModifier, button.Left(), button.Top());
  button.MouseUp(Qt::LeftButton, Qt::NoModifier, button.Left(), button.Top());
}

//! Opens as many collapsed detail areas around the level view `value` as the rows of its table
//! editor's grid leave room for: the stacked split panes from its control outwards whose
//! button points down, nearest first.
void OpenCollapsedItemsIfPossible(const std::string& className, const Variant& value) {
  Ref<IInterface> view = value.IsInterface() ? value.AsInterface() : nullptr;
  QWidget* control = ControlOf(view);
  if (!control)
    throw EBaseException(className, "Не удалось получить интерфейс IViewControl у представления",
                         "OpenCollapsedItemsIfPossible");
  Ref<ICompositeView> level = Supports<ICompositeView>(view);
  Ref<ICompositeView> editor =
      level ? Supports<ICompositeView>(level->GetElement("РедакторТаблицы")) : nullptr;
  auto* grid = editor ? qobject_cast<TCoolGrid*>(ControlOf(editor->GetElement("Грид"))) : nullptr;
  if (!grid) return;
  const int records = grid->DataSet() ? grid->DataSet()->RecordCount() : 0;
  const int rows = records * grid->verticalHeader()->defaultSectionSize();
  const int height = control->height();
  // Leaves at once unless the view is more than 20 higher than its rows. With 5 records of 20 each
  // the rows take 100: at height 500 the count is (500 - 100 - 65) / 180 = 1, at 600 it is 2, and
  // at 250 it is 0, so the loop below opens nothing.
  if (rows + 40 >= height + 20) return;
  int open = (height - rows - 65) / 180;
  // The walk begins at the control itself and goes up the parents, spending one opening on each
  // matching pane; panes of the other orientation or with another arrow cost nothing.
  for (QWidget* up = control; up && open > 0; up = up->parentWidget())
    if (auto* pane = qobject_cast<TSplitPane*>(up);
        pane && pane->Orientation() == TSplitPane::VerticalOrientation &&
        pane->SplitPanel()->SplitButton().Vector() == sbtBottom) {
      Click(pane->SplitPanel()->SplitButton());
      --open;
    }
}

}  // namespace

// Turns the flat list of entries into a tree, which needs each entry to come after its parent: an
// entry of level n goes under the last block of level n - 1. For blocks A, B, C, D of levels 0, 1,
// 1, 0, last becomes [A], [A, B], [A, C], [D], so B and C hang under A, and D is a root.
void TInterfaceBlocksCreator::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Селектор"});
  Ref<ILayer> workplace = LayerParam(params, "Модель");
  auto& tree = Uviewsupport::ViewControlParam<TBlockTree>(params, "Селектор");
  // The last block of each level so far: a block goes under the last one a level up.
  std::vector<TBlock*> last;
  std::vector<TBlock*> added;
  for (const Uworkplaces::TWorkplaceBlock& entry : Uworkplaces::WorkplaceBlocks(workplace)) {
    TBlock* parent = entry.Level > 0 ? last[entry.Level - 1] : nullptr;
    const QString caption = QString::fromStdString(entry.Caption);
    TBlock* block = tree.AddBlock(parent, caption, caption);
    // The entry's ID travels in the block; TGetCurrentInterfaceName reads it back to find the
    // interface name.
    block->SetData(entry.ID);
    // Cuts off this level and the deeper ones, so a later entry cannot be put under a block of a
    // finished branch.
    last.resize(entry.Level);
    last.push_back(block);
    added.push_back(block);
  }
  // Collapsed once its children are in (adding a child opens its parent).
  for (TBlock* block : added) block->SetCollapsed(true);
}

void TGetCurrentInterfaceName::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Блок"});
  Ref<ILayer> workplace = LayerParam(params, "Модель");
  const int64_t id = LiveBlock(params).Data();
  params->Set_AsString("ИмяИнтерфейса", Uworkplaces::InterfaceNameOfEntry(workplace, id));
}

void TGetCurrentDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Блок"});
  Ref<ILayer> layer = LayerParam(params, "Модель");
  const Variant block = params->Get_Value("Блок");
  // No selection, given as a cleared value or address 0, is a normal case and answers a null
  // detail. It is tested before LiveBlock, which raises EInvalidCast for address 0.
  if (block.IsClear() || (block.IsNumeric() && block.AsPointer() == 0)) {
    params->Set_Value("Детализация", Variant::Null());
    return;
  }
  params->Set_Value(
      "Детализация",
      Variant(Ref<IInterface>(Udetailcontrollers::DetailByID(layer, LiveBlock(params).Data()))));
}

void TDetailsBlockCreator::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ДеревоБлоков", "Слой", "Создать"});
  auto& tree = Uviewsupport::ViewControlParam<TBlockTree>(params, "ДеревоБлоков");
  if (!params->Get_AsBoolean("Создать")) {
    tree.ClearBlocks();
    return;
  }
  // Blocks are added to those the tree already holds, so a caller that wants a fresh tree first
  // runs this with the create flag false. Each block carries the detail field's ID, by which
  // TGetCurrentDetail finds the detail.
  for (const Udetailcontrollers::TDetailField& field :
       Udetailcontrollers::DetailFields(LayerParam(params, "Слой"))) {
    const QString caption = QString::fromStdString(field.Label);
    tree.AddBlock(nullptr, caption, caption)->SetData(field.ID);
  }
  if (tree.BlockCount() > 0) tree.SetSelected(tree.Blocks(0));
}

void TCollapseParentSplitsIfNeeded::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ПредставлениеДетали"});
  const Variant value = params->Get_Value("ПредставлениеДетали");
  if (value.IsClear() || (value.IsInterface() && !value.AsInterface())) return;
  Ref<IViewControl> view =
      value.IsInterface() ? Supports<IViewControl>(value.AsInterface()) : nullptr;
  QWidget* control = view ? view->GetControl() : nullptr;
  if (!control)
    throw EBaseException(ClassName(),
                         "Не удалось получить интерфейс IViewControl у представления детали",
                         "Perform");
  if (control->height() >= 120) return;
  // The loop overwrites the pane at each match, so the one kept is farthest from the detail view;
  // it gets a single click, however many panes matched.
  TSplitPane* outermost = nullptr;
  for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
    if (auto* pane = qobject_cast<TSplitPane*>(up);
        pane && pane->Orientation() == TSplitPane::VerticalOrientation &&
        pane->SplitPanel()->SplitButton().Vector() == sbtTop)
      outermost = pane;
  if (outermost) Click(outermost->SplitPanel()->SplitButton());
}

// Runs in three ways: create, update, or neither, which empties the bar. For the first two the
// layer's tab setting decides: "-" empties the bar, "*" means no list, and anything else is a
// comma list of detail names. Tabs are matched to details by field ID, so a repeated run does not
// double a tab.
void TDetailsTabCreator::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ПанельЗакладок", "Слой", "Создать", "Представление"});
  auto& tabs = Uviewsupport::ViewControlParam<TTabControl>(params, "ПанельЗакладок");
  if (!tabs.parentWidget()) return;
  const bool create = params->Get_AsBoolean("Создать");
  const bool update = params->Exists("Обновление") && params->Get_AsBoolean("Обновление");
  auto clear = [&tabs] {
    while (tabs.TabBar()->count() > 0) tabs.RemoveTab(0);
  };
  if (!create && !update) {
    clear();
    // The change handler is called by hand so that it runs with the bar already empty, before room
    // is given to the collapsed areas.
    if (tabs.OnChange) tabs.OnChange(&tabs);
    OpenCollapsedItemsIfPossible(ClassName(), params->Get_Value("Представление"));
    return;
  }
  Ref<ILayer> layer = LayerParam(params, "Слой");
  auto* run = dynamic_cast<TLayer*>(layer.get());
  if (!run) throw EInvalidCast();
  const std::string names = run->GetDetailTabs();
  if (names == "-") return clear();
  const bool listed = names != "*";
  const std::vector<std::string> list =
      listed ? Text::CommaTextSplit(names) : std::vector<std::string>();
  auto inList = [&list](const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&name](const std::string& item) {
      return Text::SameText(Text::Trim(item), name);
    });
  };
  // Looked up anew for each detail, because inserting and removing tabs shifts the indexes; -1
  // says the detail has no tab.
  auto indexOf = [&tabs](int64_t id) {
    for (int i = 0; i < tabs.TabBar()->count(); ++i)
      if (tabs.TabValue(i) == id) return i;
    return -1;
  };
  // Creating adds the missing tabs of every detail (a list only brings in hidden ones it names);
  // an update with a list keeps the tabs of the details it names and only those.
  const bool keepListed = update && !create && listed;
  // Counts the tabs settled so far, so a missing tab goes in at its place in the layer's detail
  // order. With details A, B, C and tabs A, C: A moves position to 1, B is inserted at 1, and C is
  // then found at 2.
  int position = 0;
  bool lost = false;
  for (const Udetailcontrollers::TDetailField& field : Udetailcontrollers::DetailFields(layer)) {
    const bool named = listed && inList(field.Name);
    const int index = indexOf(field.ID);
    if (keepListed && !named) {
      if (index >= 0) {
        // Tested before the removal, because afterwards the same index may mean another tab.
        if (index == tabs.TabIndex()) lost = true;
        tabs.RemoveTab(index);
      }
      continue;
    }
    // A detail whose Hidden is 1 gets no new tab unless the list names it.
    if (field.Hidden == 1 && !named) continue;
    if (index < 0) {
      std::string caption;
      layer->SubstituteMacros(field.Label, caption);
      tabs.InsertTab(position, QString::fromStdString(caption), field.ID);
    }
    ++position;
  }
  // The first tab is selected after creating, or when an update took away the selected tab; an
  // update that kept it leaves the selection alone and does not call the handler.
  if ((create || lost) && tabs.TabBar()->count() > 0) {
    tabs.SetTabIndex(0);
    if (tabs.OnChange) tabs.OnChange(&tabs);
  }
  // The detail to show is the one of the tab now selected (0: none left).
  if (lost) params->Set_AsInteger("ИДДетализации", tabs.TabValue(0));
}

void TGetLayerRefAtLevel::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Объект", "АлиасСлоя", "АлиасСлояЗаголовка"});
  // Set before the lookups that can fail, so the early returns below and a caught failure answer
  // false.
  params->Set_AsBoolean("РезультатКонтроля", false);
  TTabControl* tabs = nullptr;
  try {
    tabs = &LiveWidget<TTabControl>(params, "Объект");
  } catch (const EInvalidCast&) {
    return;
  }
  const int selected = tabs->TabIndex();
  if (selected < 0) return;
  const int64_t id = tabs->TabValue(selected);
  try {
    TLayersManager* manager = GetLayersManager();
    if (!manager) return;
    // The header layer is made from its alias just to read its detail fields. The selected tab's
    // value is the ID that picks the field whose alias is compared with the asked one.
    Ref<ILayer> header = manager->CreateLayer(Variant(params->Get_AsString("АлиасСлояЗаголовка")));
    for (const Udetailcontrollers::TDetailField& field : Udetailcontrollers::DetailFields(header))
      if (field.ID == id) {
        params->Set_AsBoolean("РезультатКонтроля",
                              Text::SameText(field.Alias, params->Get_AsString("АлиасСлоя")));
        return;
      }
  } catch (const std::exception&) {
    // A header that cannot be made or read answers false.
  }
}

// Makes a view and a bind by name, joins them to the layer and hands both to the caller through
// the parameters. They are written only after the connection succeeded, so a failed run hands out
// neither; a null model writes null to both.
void TCreateLayerVisualizer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель"});
  if (IsNullObject(params->Get_Value("Модель"))) {
    params->Set_Value("Представление", Variant::Null());
    params->Set_Value("Связь", Variant::Null());
    return;
  }
  Ref<ILayer> layer = LayerParam(params, "Модель");
  std::string viewName =
      params->Exists("ИмяПредставления") ? params->Get_AsString("ИмяПредставления") : "";
  std::string bindName = params->Exists("ИмяСвязи") ? params->Get_AsString("ИмяСвязи") : "";
  // The two names go together: a view name alone is an error, and a bind name alone is replaced by
  // the default below.
  if (!viewName.empty() && bindName.empty())
    throw EBaseException("TCreateLayerVisualizer: не определено имя связи модели с визуализатором");
  if (viewName.empty()) {
    const std::vector<Udetailcontrollers::TDetailField> details =
        Udetailcontrollers::DetailFields(layer);
    // The level view is taken for a layer with at least one detail whose Hidden is 0; with no
    // details, or none such, the table view is taken.
    const bool shown = std::any_of(details.begin(), details.end(),
                                   [](const auto& field) { return field.Hidden == 0; });
    viewName = shown ? kLevelView : kTableView;
    bindName = shown ? kLevelBind : kTableBind;
  }
  Ref<IDynamicObjectFactoryEx> factory = Uglobalvars::ObjectFactory();
  Ref<IView> view;
  try {
    factory->CreateObjectGetItf<IView>(viewName, view);
  } catch (const std::exception&) {
    view = nullptr;
  }
  if (!view)
    throw EBaseException("Представление с именем \"" + viewName + "\" не зарегистрировано");
  Ref<IObjectsBind> bind;
  // Held by QPointer because finalizing the view in the handler below may destroy its control; the
  // check before setParent relies on it.
  QPointer<QWidget> control = ControlOf(view);
  try {
    try {
      factory->CreateObjectGetItf<IObjectsBind>(bindName, bind);
    } catch (const std::exception&) {
      bind = nullptr;
    }
    if (!bind) throw EBaseException("Связь объектов \"" + bindName + "\" не зарегистрирована");
    // Under the hidden form while the bind connects; without a parent afterwards.
    Uviewfactories::TFictiveParentScope scope(control, true);
    bind->Set_Obj("Представление", Supports<IObject>(view));
    bind->Set_Obj("Модель", Supports<IObject>(layer));
    bind->Connect();
  } catch (...) {
    // What was made goes; the first error passes on as it was.
    if (Ref<IObject> made = Supports<IObject>(bind)) made->Finalize();
    if (Ref<IObject> made = Supports<IObject>(view)) made->Finalize();
    if (control) control->setParent(nullptr);
    throw;
  }
  params->Set_Value("Представление", Variant(Ref<IInterface>(view)));
  params->Set_Value("Связь", Variant(Ref<IInterface>(bind)));
}

// Takes down a view and its bind, both found by path from the owner. The order matters: the bind
// is finalized and its path cleared while the view still exists; then the view leaves its
// composite, is finalized, and its path is cleared. With no bind at its path, the view is still
// removed.
void TRemoveVisualizer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params, {"Владелец", "Подложка", "ПутьКПредставлению", "ПутьКСвязи"});
  const Variant owner = params->Get_Value("Владелец");
  const std::string bindPath = params->Get_AsString("ПутьКСвязи");
  if (Ref<IObjectsBind> bind =
          InterfaceOf<IObjectsBind>(Uobjectpath::GetValueByPath(owner, bindPath))) {
    if (Ref<IObject> object = Supports<IObject>(bind)) object->Finalize();
    Uobjectpath::SetValueByPath(owner, bindPath, Variant::Null());
  }
  const std::string viewPath = params->Get_AsString("ПутьКПредставлению");
  Ref<IView> view = InterfaceOf<IView>(Uobjectpath::GetValueByPath(owner, viewPath));
  if (!view) return;
  Ucontrollersitf::CreateController(TRemoveViewFromCompositeView::RegisteredName)
      ->Perform(TParamValues::Create({{"Подложка", params->Get_Value("Подложка")},
                                      {"Представление", Variant(Ref<IInterface>(view))}}));
  {
    // Under the hidden form while it is finalized; without a parent afterwards, also when
    // finalizing fails.
    Uviewfactories::TFictiveParentScope scope(ControlOf(view), true);
    if (Ref<IObject> object = Supports<IObject>(view)) object->Finalize();
  }
  // Reached only when finalizing did not throw; after a failure the path is not cleared here.
  Uobjectpath::SetValueByPath(owner, viewPath, Variant::Null());
}

void TUnVisibleButtons::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Имена"});
  const Variant value = params->Get_Value("Представление");
  Ref<IViewControl> view =
      value.IsInterface() ? Supports<IViewControl>(value.AsInterface()) : nullptr;
  if (!view) throw EBaseException("Невозможно получить панель инструментов");
  auto& bar = ControlAs<TToolBar>(view->GetControl());
  // Each name is transliterated and compared with the buttons' object names. The first button that
  // fits is hidden; a name that fits none is passed over silently.
  for (const std::string& name : Text::CommaTextSplit(params->Get_AsString("Имена"))) {
    const QString control = QString::fromStdString(Utextutils::TransliterateText(name));
    // The buttons in the order they were made: those the bar lays out, and those not yet laid.
    for (QObject* child : bar.children()) {
      auto* button = qobject_cast<QToolButton*>(child);
      if (!button || button->objectName() != control) continue;
      // A TToolButton is hidden by its own method; for another button the bar is asked first, and
      // the button is hidden directly only when the bar answers false.
      if (auto* tool = qobject_cast<TToolButton*>(button))
        tool->SetVisible(false);
      else if (!bar.ShowControl(button, false))
        button->setVisible(false);
      break;
    }
  }
}

void TBtnEditSetCheckStateListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Объект", "Список", "Индекс", "Состояние"});
  auto& edit = LiveWidget<TButtonEdit>(params, "Объект");
  const std::string line = ListLine(params);
  // The edit's text is where the chosen lines are kept: ToggleListItem gets the present text and
  // the list line, and its answer replaces the text.
  edit.SetText(
      QString::fromStdString(Uworkplaces::ToggleListItem(edit.Text().toStdString(), line)));
}

void TBtnEditGetCheckStateListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "Список", "Индекс"});
  auto& edit = LiveWidget<TButtonEdit>(params, "Объект");
  // Writes 1 when the text holds the line and otherwise writes nothing, so the caller has to set
  // the unchecked state beforehand.
  if (Uworkplaces::ListHoldsItem(edit.Text().toStdString(), ListLine(params)))
    params->Set_AsInteger("Состояние", 1);
}

void TCreateCheckListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Строки", "ОкноСпискаЧек"});
  auto& box = Uviewsupport::ViewControlParam<TCheckListBox>(params, "ОкноСпискаЧек");
  QStringList items;
  for (const std::string& line : Uworkplaces::CheckListLines(params->Get_AsString("Строки")))
    items.push_back(QString::fromStdString(line));
  box.SetItems(items);
  // Width and height are optional and set separately; each resize reads the other side from the
  // box, so giving only one leaves the other as it was.
  if (params->Exists("Ширина"))
    box.resize(static_cast<int>(params->Get_AsInteger("Ширина")), box.height());
  if (params->Exists("Высота"))
    box.resize(box.width(), static_cast<int>(params->Get_AsInteger("Высота")));
  if (params->Exists("Цвет")) {
    // The palette is copied, changed in its Base role only and set back, so the other colours
    // stay.
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, ColorOf(ColorByName(params->Get_AsString("Цвет"))));
    box.setPalette(palette);
  }
}

namespace Uworkplaceviews {

namespace {
// The one list behind both registration and naming, so the two cannot drift apart; a new
// controller of this library needs a row here.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TInterfaceBlocksCreator>(),
          Row<TGetCurrentInterfaceName>(),
          Row<TGetCurrentDetail>(),
          Row<TDetailsBlockCreator>(),
          Row<TCollapseParentSplitsIfNeeded>(),
          Row<TDetailsTabCreator>(),
          Row<TGetLayerRefAtLevel>(),
          Row<TCreateLayerVisualizer>(),
          Row<TRemoveVisualizer>(),
          Row<TUnVisibleButtons>(),
          Row<TBtnEditSetCheckStateListController>(),
          Row<TBtnEditGetCheckStateListController>(),
          Row<TCreateCheckListController>()};
}
}  // namespace

void RegisterControllers() {
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

TRegisteredNames ControllerNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

}  // namespace Uworkplaceviews

namespace {
// When the program loads this library its controllers join "System.Controllers" as soon as the
// view registries exist (at once when the system is started already). A filler, not a row of
// the UI start-up: those list control classes, and this library's controllers are none.
[[maybe_unused]] const bool kControllersFiller =
    (Uviewregistries::AddRegistryFiller("Uworkplaceviews::RegisterControllers",
                                        &Uworkplaceviews::RegisterControllers,
                                        &Uworkplaceviews::ControllerNames),
     true);
}  // namespace
