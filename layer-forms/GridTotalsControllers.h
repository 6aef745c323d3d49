// Totals under a layer's grid: the rows of a totals layer as fixed rows under the money columns
// they total (given the grid's layer as "ГлавныйСлой", a user whose rights or accounts narrow it
// gets one row of the sums of the lines he sees instead), one total updated in place, and the
// sums of the selected rows in the columns' bottom titles.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

#define QUILLON_GRID_TOTALS_CONTROLLER(Class, Name)              \
  class Class : public TBaseObject, public virtual IController { \
   public:                                                       \
    QUILLON_CLASS(Class, TBaseObject)                            \
    static constexpr const char* RegisteredName = Name;          \
    void Perform(const Ref<IParamValues>& params) override;      \
  };

QUILLON_GRID_TOTALS_CONTROLLER(TShowTotalsLayerInGrid, "Платформа.Слои.Грид.ПоказатьИтогиВГриде")
QUILLON_GRID_TOTALS_CONTROLLER(TUpdateTotalInGrid,
                               "Платформа.Слои.Грид.ОбновитьЗначениеИтогаВГриде")
QUILLON_GRID_TOTALS_CONTROLLER(TClearTotalsInGrid, "Платформа.Слои.Грид.ОчиститьИтогиВГриде")
QUILLON_GRID_TOTALS_CONTROLLER(TCoolGridCalcSelectionSumms,
                               "Платформа.Представления.Грид.ПересчитатьСуммуВыделенныхЗаписей")

#undef QUILLON_GRID_TOTALS_CONTROLLER

namespace Ugridtotals {
//! Registers one shared instance of each controller above in "System.Controllers".
void RegisterGridTotalsControllers();
TRegisteredNames GridTotalsControllerNames();
}  // namespace Ugridtotals
