#include "layer-forms/GridTotalsControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LayerChecks.h"
#include "layer-forms/GridLayerControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/conditions/JoinRestrictions.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace {

constexpr TColor clHighlight = static_cast<TColor>(0x8000000D);
constexpr TColor clHighlightText = static_cast<TColor>(0x8000000E);

//! Shows the columns' changes also when filling them fails.
struct TColumnsChangedAtEnd {
  Ref<ICoolGrid> Grid;
  ~TColumnsChangedAtEnd() {
    try {
      Grid->ColumnsChanged();
    } catch (...) {
    }
  }
};

//! One row of the totals' fields: each summed field the sum of that field over the rows of
//! `shown`, the grid's rows as the user sees them.
Ref<TStaticSet> VisibleSums(TStaticSet& shown, const TStaticSet& totals,
                            const Ref<ILayerFieldsDescription>& fields) {
  Ref<TStaticSet> sums = MakeRef<TStaticSet>();
  sums->AssignFields(totals);
  sums->Open();
  sums->Append();
  const int at = shown.RecNo();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldType() != 4 || Text::LowerCase(fields->AggregateFunc()) != "sum") continue;
    TField* source = shown.FindField(fields->FieldName());
    TField* target = sums->FindField(fields->FieldName());
    if (!source || !target) continue;
    double sum = 0;
    for (shown.First(); !shown.Eof(); shown.Next())
      if (!source->IsNull()) sum += source->AsFloat();
    target->SetValue(Variant(sum));
  }
  if (at > 0) shown.SetRecNo(at);
  sums->Post();
  return sums;
}

}  // namespace

void TShowTotalsLayerInGrid::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Грид"});
  Ref<ICoolGrid> grid = Ugridlayer::ViewGrid(params, "Грид");
  Ref<ILayer> totals = Ugridlayer::LayerParam(params, "Слой");
  if (!grid || !totals) return;
  grid->SetOptions(grid->GetOptions() | kGridOptionFixedRows);
  TColumnsChangedAtEnd end{grid};
  Ref<TGridColumns> columns = grid->GetColumns();
  Ref<TStaticSet> data = totals->GetData();
  Ref<ILayerFieldsDescription> fields = totals->GetDescription()->GetFieldsDescription();
  if (!columns || !data || !data->Active() || !fields) return;
  // Stored totals sum every line, those hidden from the user too: when the user's rights or
  // accounts narrow the grid's layer, its one total row sums the lines he sees instead.
  Ref<ILayer> main =
      params->Exists("ГлавныйСлой") ? Ugridlayer::LayerParam(params, "ГлавныйСлой") : nullptr;
  if (main && main->GetDescription() && main->GetData() && main->GetData()->Active() &&
      Ujoinrestrictions::Of(main->GetDescription()))
    data = VisibleSums(*main->GetData(), *data, fields);
  const int at = data->RecNo();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldType() != 4 || Text::LowerCase(fields->AggregateFunc()) != "sum") continue;
    TGridColumn* column = columns->FindByFieldName(fields->FieldName());
    TField* field = data->FindField(fields->FieldName());
    if (!column || !field) continue;
    column->FixedRows().clear();
    for (data->First(); !data->Eof(); data->Next()) {
      const bool first = column->FixedRows().empty();
      column->FixedRows().push_back({field->DisplayText(), gaRightJustify, true,
                                     first ? clNone : clHighlight,
                                     first ? clNone : clHighlightText});
    }
  }
  if (at > 0) data->SetRecNo(at);
}

void TUpdateTotalInGrid::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Грид", "Поле"});
  Ref<ICoolGrid> grid = Ugridlayer::ViewGrid(params, "Грид");
  Ref<ILayer> totals = Ugridlayer::LayerParam(params, "Слой");
  TField* field = Ulayerchecks::EventField(params, totals);
  Ref<TGridColumns> columns = grid ? grid->GetColumns() : nullptr;
  if (!columns || !field) return;
  TGridColumn* column = columns->FindByFieldName(field->FieldName());
  const int recNo = totals->GetData()->RecNo();
  if (!column || recNo < 1 || recNo > static_cast<int>(column->FixedRows().size())) return;
  TColumnsChangedAtEnd end{grid};
  column->FixedRows()[static_cast<size_t>(recNo - 1)].Text = field->DisplayText();
}

void TClearTotalsInGrid::Perform(const Ref<IParamValues>& params) {
  Ref<ICoolGrid> grid = Ugridlayer::ViewGrid(params, "Грид");
  if (grid) grid->SetOptions(grid->GetOptions() & ~kGridOptionFixedRows);
}

void TCoolGridCalcSelectionSumms::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Таблица"});
  Ref<ICoolGrid> grid = Ugridlayer::ViewGrid(params, "Грид");
  Ref<ILayer> layer = Ugridlayer::LayerParam(params, "Таблица");
  if (!grid || !layer) return;
  if (grid->GetChosenCount() == 0) {
    grid->SetOptions(grid->GetOptions() & ~kGridOptionFooter);
    return;
  }
  Ref<TStaticSet> data = layer->GetData();
  Ref<TGridColumns> columns = grid->GetColumns();
  if (!data || !columns) return;
  TCalcSumms sums(data.get());
  std::vector<TGridColumn*> totalled;
  {
    TColumnsChangedAtEnd end{grid};
    for (int i = 0; i < columns->Count(); ++i) {
      TGridColumn& column = columns->Items(i);
      if (!column.BottomTitleVisible() || column.FooterKind() != TGridFooterKind::Sum ||
          !data->FindField(column.FieldName()))
        continue;
      sums.AddField(column.FieldName());
      totalled.push_back(&column);
    }
    if (totalled.empty()) return;
    sums.BeginSum();
    try {
      grid->ForSelection([&] {
        sums.AddCurrentRecord();
        return true;
      });
    } catch (...) {
      sums.EndSum();
      throw;
    }
    for (size_t i = 0; i < totalled.size(); ++i)
      totalled[i]->SetBottomTitle(Text::Format("%.2n", {Variant(sums.Sums()[i])}));
    sums.EndSum();
  }
  grid->SetOptions(grid->GetOptions() | kGridOptionFooter);
}

namespace Ugridtotals {

namespace {
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  return {Row<TShowTotalsLayerInGrid>(), Row<TUpdateTotalInGrid>(), Row<TClearTotalsInGrid>(),
          Row<TCoolGridCalcSelectionSumms>()};
}
}  // namespace

void RegisterGridTotalsControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames GridTotalsControllerNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Ugridtotals
