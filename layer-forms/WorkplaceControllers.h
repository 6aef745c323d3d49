// Controllers that interface metadata uses around views, the part that needs no widget: laying
// a container out again and installing a named layout on it; the entries of a workplace as the
// blocks of its tree and the interface of a block; the texts of the list editor's ticked items
// and of a check-list box. The controllers over the block tree, the tool bar, the list editor
// and the check-list box themselves are layer-forms/ui (WorkplaceViews).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class ILayer;

namespace Uworkplaces {

//! One block of a workplace's tree: its level (0 at the top), caption ("Заголовок") and the
//! entry's "ID".
struct TWorkplaceBlock {
  int Level;
  std::string Caption;
  int64_t ID;
  bool operator==(const TWorkplaceBlock&) const = default;
};

//! The entries of the detail "Интерфейсы" of the workplace's current record, in the order a
//! tree takes them: the entries under parent 0 by "Позиция", each followed by the entries whose
//! "ИДЗаглавногоИнтерфейса" is its "ИДИнтерфейса", one level deeper, by "Позиция" again (equal
//! positions keep the order of the data). An entry whose interface is already on its path is
//! skipped and logged, so entries that lead back to an ancestor end.
std::vector<TWorkplaceBlock> WorkplaceBlocks(const Ref<ILayer>& workplace);

//! "ИмяИнтерфейса" of the entry of the workplace's current record whose "ID" is `id`; raises
//! "Не найден интерфейс на рабочем месте: ИД=" + id when there is none.
std::string InterfaceNameOfEntry(const Ref<ILayer>& workplace, int64_t id);

//! The list editor's text with `item` taken out when one of its comma items is `item` (letter
//! case ignored), else appended, as comma text.
std::string ToggleListItem(const std::string& text, const std::string& item);
//! Whether one of the comma items of `text` is `item` (letter case ignored): whole items, so
//! "а" is not ticked by "аб".
bool ListHoldsItem(const std::string& text, const std::string& item);
//! The lines of a check-list box from comma text: items run to the next comma, a quoted item to
//! its closing quote (a doubled quote inside stands for one); blanks and every other character
//! are kept as they stand.
std::vector<std::string> CheckListLines(const std::string& text);

//! The filter `(KEY like "*TEXT*")` that finds the records whose `key` holds `text` as typed:
//! a quote is doubled, and when the text holds a wildcard ("*", "%", "?", "_") or the escape
//! character "\" each is escaped and the pattern names its escape character.
std::string NameFilterText(const std::string& key, const std::string& text);

//! Start-up (the view hub's controllers): the rows this library holds.
void RegisterWorkplaceControllers();
TRegisteredNames WorkplaceControllerNames();

}  // namespace Uworkplaces

//! "Платформа.Представления.Раскладки.ВыполнитьРаскладку": lays the container of "Представление"
//! out again; with "ИзменитьРаскладку" only when it is true.
class TLayoutContainerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayoutContainerController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Раскладки.ВыполнитьРаскладку";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.УстановитьРаскладку": installs the stored layout "ИмяРаскладки" on
//! the composite view "Представление" (nothing when "ИзменитьРаскладку" is false); raises
//! `Описание раскладки с именем "NAME" не найдено` for a name no layout bears.
class TInstallLayoutController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInstallLayoutController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.УстановитьРаскладку";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Разработка.УстановитьФильтрНаИнтерфейс": the grid of the user interface at
//! "ПутьКИнтерфейсу" of "Владелец" shows the records whose key field holds "Фильтр" as typed.
//! The key field is that of the registries built over the alias of the interface's "Модель"
//! (the last of them in the registry's order); the grid is the view of the interface's bind
//! "Связь", or the first found down its child binds. Nothing happens without an interface, a
//! layer, a registry over its alias or a grid.
class TSetNameSpaceFilter : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetNameSpaceFilter, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Разработка.УстановитьФильтрНаИнтерфейс";
  void Perform(const Ref<IParamValues>& params) override;
};
