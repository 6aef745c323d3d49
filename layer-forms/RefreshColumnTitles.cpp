/*
 * Passes the grid's columns and the opened layer to ExpandColumnTitles and calls ColumnsChanged
 * only when that returns true; without layer, grid or columns it does nothing.
 */
#include "layer-forms/RefreshColumnTitles.h"

#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/events/LayerInterfaces.h"

void TRefreshColumnTitlesController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !grid_) return;
  Ref<TGridColumns> columns = grid_->GetColumns();
  if (columns && TLayerCustomizer::ExpandColumnTitles(*columns, *layer)) grid_->ColumnsChanged();
}
