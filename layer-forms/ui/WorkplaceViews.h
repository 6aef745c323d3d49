// The controllers of interface metadata that act on widgets: a workplace's block tree filled
// with its interfaces and the interface of a clicked block, the document editor's detail of a
// clicked block, tool-bar buttons hidden by name, the ticked items of the list editor's
// drop-down and the lines of a check-list box. What needs no widget (the order of the blocks,
// the comma texts, the detail of an ID) is layer-forms/WorkplaceControllers and
// DetailControllers.
#pragma once

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! "Платформа.Интерфейсы.РабочиеМеста.ЗаполнитьБлоки": adds the interfaces of the workplace
//! "Модель" (its current record) to the block tree of the view "Селектор", each block holding
//! its entry's "ID", collapsed; blocks already there stay.
class TInterfaceBlocksCreator : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInterfaceBlocksCreator, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.РабочиеМеста.ЗаполнитьБлоки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.РабочиеМеста.ПолучитьИмяТекущегоИнтерфейса": "ИмяИнтерфейса" of the
//! entry of the workplace "Модель" whose "ID" the block "Блок" (its address, as the block tree
//! passes it) holds. An address that is no live block raises EInvalidCast.
class TGetCurrentInterfaceName : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetCurrentInterfaceName, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РабочиеМеста.ПолучитьИмяТекущегоИнтерфейса";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.Слои.ПолучитьТекущуюДеталь": "Детализация" is the detail of the current
//! record of "Модель" under the field whose "ID" the block "Блок" holds (Null for a nil block);
//! raises "Не найдена детализация слоя: ИД=" + the ID when no field has it.
class TGetCurrentDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetCurrentDetail, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.Слои.ПолучитьТекущуюДеталь";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.Слои.ЗаполнитьСписокДетализаций": with "Создать" true, one block per
//! detail field of "Слой" (description order) is added to the block tree of "ДеревоБлоков",
//! captioned with the field's label and holding its "ID", and the tree's first block is
//! selected; with "Создать" false the tree is emptied.
class TDetailsBlockCreator : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDetailsBlockCreator, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.Слои.ЗаполнитьСписокДетализаций";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.СкрытьДетализацииВерхнегоУровняЕслиНужно": when the control of the
//! detail view "ПредставлениеДетали" is lower than 120 pixels, the split button of the
//! outermost stacked split pane above it whose button points up is clicked as a user clicks it
//! (pressed and released at its place), which collapses the upper level. Nothing for a Null
//! view; a view without a control raises.
class TCollapseParentSplitsIfNeeded : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCollapseParentSplitsIfNeeded, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.СкрытьДетализацииВерхнегоУровняЕслиНужно";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.Слои.ЗаполнитьТабыДетализаций": the tab control "ПанельЗакладок" gets
//! a tab per detail of "Слой" (those hidden everywhere only when the layer's tab list names
//! them; "-": no tab), captioned with the field's label (macros expanded), carrying the field's
//! "ID", and the first one selected when "Создать". With "Обновление" and a list the tabs are
//! those of the listed details; when the selected one went, the first tab is selected and its
//! detail written to "ИДДетализации". Neither "Создать" nor "Обновление": the tabs are emptied
//! and collapsed detail areas of the level view "Представление" are opened as far as the grid
//! leaves room. Nothing while the tab control has no parent.
class TDetailsTabCreator : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDetailsTabCreator, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.Слои.ЗаполнитьТабыДетализаций";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…РедакторДокументов.Слои.ПолучитьСлойТекущейДетали": "РезультатКонтроля" tells whether the
//! detail of the selected tab of the tab control "Объект" (its address) opens the layer
//! "АлиасСлоя" in the header layer "АлиасСлояЗаголовка"; false for anything else, also when the
//! lookup fails.
class TGetLayerRefAtLevel : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerRefAtLevel, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.Слои.ПолучитьСлойТекущейДетали";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.СоздатьВизуализаторСлоя": a level view of "Модель" and the bind that ties
//! them, written to "Представление" and "Связь" (both Null for a Null model). Named by
//! "ИмяПредставления" and "ИмяСвязи", else by the layer: the document editor's level view when it
//! has a detail shown somewhere, the table editor otherwise. The view's control has no parent
//! when the call ends; a failure after the view was made finalizes what was made and passes on.
class TCreateLayerVisualizer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateLayerVisualizer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.СоздатьВизуализаторСлоя";
  static constexpr const char* kLevelView =
      "Платформа.Интерфейсы.РедакторДокументов.ПредставлениеУровня";
  static constexpr const char* kLevelBind =
      "Платформа.Интерфейсы.РедакторДокументов.СвязьУровняСоСлоем";
  static constexpr const char* kTableView = "Платформа.Представления.РедакторТаблицы";
  static constexpr const char* kTableBind = "Платформа.Представления.РедакторТаблицы.СвязьСоСлоем";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.УдалитьВизуализаторСлоя": the bind at "ПутьКСвязи" of "Владелец" is
//! finalized, the view at "ПутьКПредставлению" taken out of "Подложка" and finalized (its
//! control left without a parent), and both paths emptied.
class TRemoveVisualizer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRemoveVisualizer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.УдалитьВизуализаторСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.ОтключитьВидимостьКнопок": hides, on the tool bar of the view
//! "Представление", the first button of each name of the comma list "Имена" (its control name,
//! transliterated as controls are named); names without a button are skipped.
class TUnVisibleButtons : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUnVisibleButtons, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.ОтключитьВидимостьКнопок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.КнопкаРедактор.УстановитьЧекВСписке": line "Индекс" of the drop-down
//! list "Список" is taken out of the comma items of the edit "Объект" when it is one of them,
//! else added ("Состояние" is required, not read).
class TBtnEditSetCheckStateListController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBtnEditSetCheckStateListController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.КнопкаРедактор.УстановитьЧекВСписке";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.КнопкаРедактор.ПолучитьЧекВСписке": "Состояние" 1 when line
//! "Индекс" of "Список" is one of the comma items of the edit "Объект" (left as it was
//! otherwise).
class TBtnEditGetCheckStateListController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBtnEditGetCheckStateListController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.КнопкаРедактор.ПолучитьЧекВСписке";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.ОкноСпискаЧек.СоздатьСписокЧек": the lines of the check-list box of
//! the view "ОкноСпискаЧек" become the comma items of "Строки" (quoted items, blanks kept), then
//! "Ширина", "Высота" and "Цвет" (a colour name or number), each when given.
class TCreateCheckListController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateCheckListController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.ОкноСпискаЧек.СоздатьСписокЧек";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uworkplaceviews {
//! Registers the controllers of this unit into "System.Controllers" (a filler of the view
//! registries, run when this library loads).
void RegisterControllers();
TRegisteredNames ControllerNames();
}  // namespace Uworkplaceviews
