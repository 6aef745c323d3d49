// Totals under a layer's grid: the rows of a totals layer as fixed rows under the money columns
// they total (given the grid's layer as "ГлавныйСлой", a user whose rights or accounts narrow it
// gets one row of the sums of the lines he sees instead), one total updated in place, the sums
// of the selected rows in the columns' bottom titles, and the totals row a layer's own metadata
// asks for, kept by the totals controllers while a grid shows the layer.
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

class ICoolGrid;
class ILayer;

namespace Ugridtotals {
//! Registers one shared instance of each controller above in "System.Controllers".
void RegisterGridTotalsControllers();
TRegisteredNames GridTotalsControllerNames();

//! Whether a layer's metadata asks for totals: a money field (type 4) summed ("SUM").
bool AsksForTotals(const Ref<ILayer>& layer);

//! The totals row a layer's metadata asks for under a grid showing the layer's data: a totals
//! layer over a copy of the layer's description, shaped by "…ПодготовитьСлойИтогов", computed by
//! "…ВычислитьСтрокиИтогов" (all records, and those the filter lets through while a filter is in
//! force) and shown by "Платформа.Слои.Грид.ПоказатьИтогиВГриде". The row follows the layer's
//! posts ("…ОбновитьСтрокиИтоговНаИзменениеЗаписи"), deletes, openings, filters and cancelled
//! changes for as long as the grid shows the layer's data; the layer keeps it, the grid is not
//! kept alive by it. Binding the grid again replaces the row of the earlier binding. A layer
//! asking for no totals leaves the grid as it is.
void ShowLayerTotals(const Ref<ICoolGrid>& grid, const Ref<ILayer>& layer);
//! Takes the totals row of ShowLayerTotals from under the grid (a totals layer given by name
//! stands there instead): the row stops following the layer and the columns' fixed rows go.
void HideLayerTotals(const Ref<ICoolGrid>& grid, const Ref<ILayer>& layer);
}  // namespace Ugridtotals
