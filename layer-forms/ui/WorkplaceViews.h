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
