// Small grid controllers that interface descriptions wire to grid events: an additional grid
// (a totals strip under a main grid) kept in step with the main grid's columns, the column
// filters saved into and restored from the parameter set, one column's filter set or every
// filter reset, the rows of listed IDs coloured, and a context menu given to every column.
#pragma once

#include "platform/controls/GridColumns.h"
#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

#define QUILLON_COOL_GRID_CONTROLLER(Class, Name)                \
  class Class : public TBaseObject, public virtual IController { \
   public:                                                       \
    QUILLON_CLASS(Class, TBaseObject)                            \
    static constexpr const char* RegisteredName = Name;          \
    void Perform(const Ref<IParamValues>& params) override;      \
  };

QUILLON_COOL_GRID_CONTROLLER(
    TPrepareFurtherGrid,
    "Платформа.Представления.Грид.СинхронизацияГридов.ПодготовитьДобавочныйГрид")
QUILLON_COOL_GRID_CONTROLLER(
    TSynchronizeFurtherGrid,
    "Платформа.Представления.Грид.СинхронизацияГридов.СинхронизироватьГрид")
QUILLON_COOL_GRID_CONTROLLER(TGridStoreFilterState,
                             "Платформа.Представления.Грид.СохранитьФильтрНаКолонках")
QUILLON_COOL_GRID_CONTROLLER(TGridLoadFilterState,
                             "Платформа.Представления.Грид.УстановитьФильтрНаКолонках")
QUILLON_COOL_GRID_CONTROLLER(TPaintRecordByIDController,
                             "Платформа.Представления.Грид.ПодсветитьЗаписиПоID")
QUILLON_COOL_GRID_CONTROLLER(TSetFilterOnGridColumn,
                             "Платформа.Представления.Грид.УстановитьФильтрНаКолонку")
QUILLON_COOL_GRID_CONTROLLER(TResetFilterOnGridColumn,
                             "Платформа.Представления.Грид.СброситьФильтр")
//! "Меню" is the view of a context-menu control: its menu becomes the menu of every column of
//! "Грид" (a value that is no view does nothing; a view of another control raises EInvalidCast).
QUILLON_COOL_GRID_CONTROLLER(TColumnContextMenuController,
                             "Платформа.Интерфейсы.Грид.ВызовКонтекстногоМенюКолонки")

#undef QUILLON_COOL_GRID_CONTROLLER

namespace Ucoolgridcontrollers {
//! The main grid's state text for an additional grid: "TitleSize" 5, and "Options" without the
//! footer option (0x800000) and the titles option (0x2). Other items are kept as they stand.
std::string FurtherGridState(const std::string& mainState);
//! The start-up row: one shared instance of each controller above in "System.Controllers".
void RegisterCoolGridControllers();
TRegisteredNames CoolGridControllersNames();
//! The start-up row of the column context menu: its one shared controller.
void RegisterColumnContextMenu();
TRegisteredNames ColumnContextMenuNames();
}  // namespace Ucoolgridcontrollers
