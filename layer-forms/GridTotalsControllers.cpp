#include "layer-forms/GridTotalsControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LayerChecks.h"
#include "layer-controllers/LayerTotals.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-forms/GridLayerControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/conditions/JoinRestrictions.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/EventedObject.h"

namespace {

constexpr TColor clHighlight = static_cast<TColor>(0x8000000D);
constexpr TColor clHighlightText = static_cast<TColor>(0x8000000E);

//! Shows the lines under the data again also when filling them fails: only they are laid out
//! and drawn, so the rows, the current cell and a cell being edited stay as they are.
struct TLinesChangedAtEnd {
  Ref<ICoolGrid> Grid;
  ~TLinesChangedAtEnd() {
    try {
      Grid->BottomLinesChanged();
    } catch (...) {
    }
  }
};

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
  TLinesChangedAtEnd end{grid};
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
  TLinesChangedAtEnd end{grid};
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

namespace {

//! The events after which the whole totals row is computed again, and the one after which the
//! posted record moves it.
constexpr const char* kRecountEvents[] = {"ПослеОткрытияДанныхСлоя", "ПослеУдаленияЗаписи",
                                          "ПослеФильтрацииЗаписей", "ПослеОтменыИзменений",
                                          "ПослеОтменыИзмененийЗаписи"};
constexpr const char* kPostEvent = "ПослеПринятияИзменений";

//! The totals row of one grid over one layer, connected to the layer's events: it computes the
//! totals again after each, through the registered controllers, while the grid lives and shows
//! the layer's data.
class TLayerTotalsRow : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerTotalsRow, TBaseObject)
  TLayerTotalsRow(const Ref<ICoolGrid>& grid, const Ref<ILayer>& layer, Ref<ILayer> totals,
                  bool post)
      : grid_(grid), layer_(layer), totals_(std::move(totals)), post_(post) {}

  //! Whether this row stands under `grid`, or under a grid that has gone.
  bool UnderOrGone(const Ref<ICoolGrid>& grid) const {
    const Ref<ICoolGrid> under = grid_.Lock();
    return !under || under == grid;
  }

  void Perform(const Ref<IParamValues>& params) override {
    Ref<ILayer> layer = layer_.Lock();
    Ref<ICoolGrid> grid = grid_.Lock();
    if (!layer || !grid) return;
    // A copy of the layer made later carries its connections: its events are not this layer's.
    if (params && params->Exists("Слой") &&
        Ugridlayer::LayerParam(params, "Слой").get() != layer.get())
      return;
    Ref<TStaticSet> data = layer->GetData();
    Ref<TStaticSet> shown;
    try {
      shown = grid->GetDataSet();
    } catch (const std::exception&) {
      return;  // the grid's control has gone
    }
    if (!data || shown != data || !data->Active()) return;
    const Variant main{Ref<IInterface>(layer)};
    const Variant totals{Ref<IInterface>(totals_)};
    // A group header the grid's grouping writes its totals into is no line: nothing moves.
    if (post_ && Uautogroup::IsHeaderRecord(*data, data->CurrentRecord())) return;
    if (post_)
      Ucontrollersitf::CreateController(TRecalcTotalsByLayerOnPost::RegisteredName)
          ->Perform(TParamValues::Create({{"Слой", main}, {"СлойИтогов", totals}}));
    else
      Ucontrollersitf::CreateController(TCalcTotalsByLayer::RegisteredName)
          ->Perform(TParamValues::Create(
              {{"Слой", main}, {"СлойИтогов", totals}, {"ТипыИтогов", Variant(3)}}));
    Ucontrollersitf::CreateController(TShowTotalsLayerInGrid::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Грид", Variant(Ref<IInterface>(grid))}, {"Слой", totals}, {"ГлавныйСлой", main}}));
  }

 private:
  WeakRef<ICoolGrid> grid_;
  WeakRef<ILayer> layer_;
  Ref<ILayer> totals_;
  bool post_;
};

//! Takes the totals rows standing under `grid`, and those whose grid has gone, off the layer's
//! events.
void DisconnectRowsUnder(ILayer& layer, const Ref<ICoolGrid>& grid) {
  std::vector<const char*> events(std::begin(kRecountEvents), std::end(kRecountEvents));
  events.push_back(kPostEvent);
  for (const char* event : events) {
    Ref<IControllerDelegate> delegate = layer.Get_Delegate(event);
    for (int i = delegate ? delegate->Get_ListenerCount() : 0; i-- > 0;)
      if (Ref<IController> listener = delegate->Get_Listener(i))
        if (auto* row = dynamic_cast<TLayerTotalsRow*>(listener.get());
            row && row->UnderOrGone(grid))
          layer.DisconnectController(event, listener);
  }
}

}  // namespace

namespace Ugridtotals {

bool AsksForTotals(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  std::vector<std::string> summed;
  if (fields) Ulayertotals::BuildTotalsSumSpec(fields, summed);
  return !summed.empty();
}

void ShowLayerTotals(const Ref<ICoolGrid>& grid, const Ref<ILayer>& layer) {
  if (!grid || !layer) return;
  DisconnectRowsUnder(*layer, grid);
  if (!AsksForTotals(layer)) return;
  // The totals layer has the fields of the layer and none of its connections: a layer of its
  // own over a copy of the description, opened without rows.
  Ref<ILayerDescription> description =
      Supports<ILayerDescription>(Ref<IInterface>(layer->GetDescription()->Clone()));
  if (!description) return;
  Ref<TLayer> totals = TLayer::Create(description, 0, 0);
  totals->OpenEmpty();
  const Ref<ILayer> totalsLayer(static_cast<ILayer*>(totals.get()));
  Ucontrollersitf::CreateController(TPrepareTotalsLayer::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))},
                                      {"СлойИтогов", Variant(Ref<IInterface>(totalsLayer))}}));
  Ref<TLayerTotalsRow> recount = MakeRef<TLayerTotalsRow>(grid, layer, totalsLayer, false);
  Ref<TLayerTotalsRow> post = MakeRef<TLayerTotalsRow>(grid, layer, totalsLayer, true);
  for (const char* event : kRecountEvents)
    layer->ConnectController(event, Ref<IController>(recount));
  layer->ConnectController(kPostEvent, Ref<IController>(post));
  recount->Perform(nullptr);
}

void HideLayerTotals(const Ref<ICoolGrid>& grid, const Ref<ILayer>& layer) {
  if (!grid || !layer) return;
  DisconnectRowsUnder(*layer, grid);
  if (Ref<TGridColumns> columns = grid->GetColumns())
    for (int i = 0; i < columns->Count(); ++i) columns->Items(i).FixedRows().clear();
  grid->BottomLinesChanged();
}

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
