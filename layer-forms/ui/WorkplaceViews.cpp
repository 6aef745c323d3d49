#include "layer-forms/ui/WorkplaceViews.h"

#include <QApplication>
#include <QListWidget>
#include <QPalette>
#include <QString>
#include <QToolButton>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-forms/DetailControllers.h"
#include "layer-forms/WorkplaceControllers.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/TextUtils.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ViewRegistries.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/SplitPane.h"

namespace {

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

}  // namespace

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
    block->SetData(entry.ID);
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
  TSplitPane* outermost = nullptr;
  for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
    if (auto* pane = qobject_cast<TSplitPane*>(up);
        pane && pane->Orientation() == TSplitPane::VerticalOrientation &&
        pane->SplitPanel()->SplitButton().Vector() == sbtTop)
      outermost = pane;
  if (!outermost) return;
  TSplitButton& button = outermost->SplitPanel()->SplitButton();
  button.MouseDown(Qt::LeftButton, Qt::NoModifier, button.Left(), button.Top());
  button.MouseUp(Qt::LeftButton, Qt::NoModifier, button.Left(), button.Top());
}

void TUnVisibleButtons::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Имена"});
  const Variant value = params->Get_Value("Представление");
  Ref<IViewControl> view =
      value.IsInterface() ? Supports<IViewControl>(value.AsInterface()) : nullptr;
  if (!view) throw EBaseException("Невозможно получить панель инструментов");
  auto& bar = ControlAs<TToolBar>(view->GetControl());
  for (const std::string& name : Text::CommaTextSplit(params->Get_AsString("Имена"))) {
    const QString control = QString::fromStdString(Utextutils::TransliterateText(name));
    // The buttons in the order they were made: those the bar lays out, and those not yet laid.
    for (QObject* child : bar.children()) {
      auto* button = qobject_cast<QToolButton*>(child);
      if (!button || button->objectName() != control) continue;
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
  edit.SetText(
      QString::fromStdString(Uworkplaces::ToggleListItem(edit.Text().toStdString(), line)));
}

void TBtnEditGetCheckStateListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "Список", "Индекс"});
  auto& edit = LiveWidget<TButtonEdit>(params, "Объект");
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
  if (params->Exists("Ширина"))
    box.resize(static_cast<int>(params->Get_AsInteger("Ширина")), box.height());
  if (params->Exists("Высота"))
    box.resize(box.width(), static_cast<int>(params->Get_AsInteger("Высота")));
  if (params->Exists("Цвет")) {
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, ColorOf(ColorByName(params->Get_AsString("Цвет"))));
    box.setPalette(palette);
  }
}

namespace Uworkplaceviews {

namespace {
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TInterfaceBlocksCreator>(),
          Row<TGetCurrentInterfaceName>(),
          Row<TGetCurrentDetail>(),
          Row<TDetailsBlockCreator>(),
          Row<TCollapseParentSplitsIfNeeded>(),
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
