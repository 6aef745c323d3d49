#include "layer-forms/RefreshColumnTitles.h"

#include "controllers/VariablesObject.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/events/LayerInterfaces.h"

void TRefreshColumnTitlesController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !grid_) return;
  Ref<IParamValues> context = MakeRef<TVariablesObject>(layer->GetExtendedContext());
  Ref<TGridColumns> columns = grid_->GetColumns();
  if (!columns) return;
  bool changed = false;
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    TField* field = column.Field();
    if (!field) continue;
    std::string title = field->DisplayLabel();
    if (!Uglobalvars::ExpandTitleMacros(title, context)) continue;
    column.SetTitleCaption(title);
    changed = true;
  }
  if (changed) grid_->ColumnsChanged();
}
