/*
 * Binds a layer's data set to grid and navigator views and runs the commands that work on such a
 * pair. Controllers take their objects from named parameters through shared helpers, which tell an
 * absent object (nil) from one of the wrong kind (EInvalidCast). Detaching writes the users'
 * filters into the layer's context variables and the next connect reads them back, so the two must
 * agree on names and value types. Change colouring and the copy and paste commands outlast their
 * call through closures left in columns and menus. One row list feeds both registration and the
 * list of registered names.
 */
#include "layer-forms/GridLayerControllers.h"

#include <algorithm>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/NonCopyableFields.h"
#include "layer-forms/GridTotalsControllers.h"
#include "layer-forms/RefreshColumnTitles.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/Variables.h"
#include "views/LayoutInterfaces.h"
#include "views/PictureResources.h"

namespace {

// Holds an IVariables that maps a column's field name to its title filter, or a nil interface when
// no column was filtered at the last detach.
constexpr const char* kColumnFilters = "$Grid.ColumnFilters";
// Holds the filter text of the data set itself; the variable is deleted, not blanked, when there
// is none.
constexpr const char* kColumnFiltersText = "$Grid.ColumnFiltersStr";
constexpr const char* kDataset = "Dataset";
constexpr const char* kLayer = "Слой";
constexpr const char* kDetachFromData = Ucontrollernames::kDetachGridFromData;
constexpr const char* kStatusField = "_History_UpdateStatus";
constexpr const char* kChangesData = "$LayerDocChanges.Data";

//! A missing, null or nil value.
bool NoValue(const Variant& value) {
  // A variant can have the interface type and still carry no object, so the pointer is tested as
  // well.
  return value.IsClear() || (value.IsInterface() && !value.AsInterface());
}

//! The items of a comma list, blanks around each dropped.
std::vector<std::string> ListItems(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The `<=` lets an empty last item through: "A," gives "A" and "", and an empty text gives one
  // empty item. For "A, B" the first comma is at 1, so "A" is taken and start becomes 2; no
  // further comma is found, end becomes 4, " B" is trimmed to "B", and start 5 ends the loop.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    items.push_back(Text::Trim(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return items;
}

// Throws instead of returning nil, so callers use the result without a test.
Ref<IObjectPropsAccessor> Props(const Ref<IParamValues>& params, const std::string& name) {
  Ref<IObjectPropsAccessor> props = params->Get_AsItf<IObjectPropsAccessor>(name);
  if (!props) throw EInvalidCast();
  return props;
}

// Save is called on the concrete TLayer, hence the cast from the interface. The reference owns
// nothing: the caller's Ref has to outlive its use.
TLayer& RunLayer(const Ref<ILayer>& layer) {
  auto* run = dynamic_cast<TLayer*>(layer.get());
  if (!run) throw EInvalidCast();
  return *run;
}

//! Hands a data set to a view property that takes an object as an integer; the handle lives
//! for the call only (the view keeps the set itself).
void SetDataSetProperty(IObjectPropsAccessor& view, const Ref<TStaticSet>& data) {
  TObjectReference handle{Ref<IInterface>(data)};
  view.SetValue(kDataset, Variant(static_cast<long long>(handle.GetHandle())));
}

//! The layer and its headers, from the layer up.
std::vector<Ref<ILayer>> LayerAndHeaders(const Ref<ILayer>& layer) {
  std::vector<Ref<ILayer>> chain;
  // The limit of 64 ends the walk even if the headers form a ring. The first entry is the layer
  // itself and the last the topmost header reached; a nil layer gives an empty list, so callers
  // that take back() must test the layer first.
  for (Ref<ILayer> at = layer; at && chain.size() < 64; at = at->GetCaptionLayer())
    chain.push_back(at);
  return chain;
}

}  // namespace

namespace Ugridlayer {

Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const std::string& name) {
  const Variant value = params->Get_Value(name);
  if (NoValue(value)) return nullptr;
  // Absent values have already returned, so nil here means a plain value such as a number, or an
  // object that is no layer; both are errors of the caller.
  Ref<ILayer> layer = value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
  if (!layer) throw EInvalidCast();
  return layer;
}

Ref<ICoolGrid> ViewGrid(const Ref<IParamValues>& params, const std::string& name) {
  const Variant value = params->Get_Value(name);
  if (NoValue(value)) return nullptr;
  Ref<IInterface> view = value.IsInterface() ? value.AsInterface() : nullptr;
  // A plain value leaves `view` nil and fails this test. A view that shows some other control
  // passes it and comes back as nil from the next line, which callers treat as nothing to do.
  if (!Supports<IViewControl>(view)) throw EInvalidCast();
  return Supports<ICoolGrid>(view);
}

// With "," between fields and ";" between rows, the rows {1, A B} and {2, C} become 1,"A B";2,C
// because the blank forces quotes. A value a"b is written as "a""b".
std::string SelectionValuesText(const std::vector<std::vector<std::string>>& rows,
                                const std::string& fieldSeparator,
                                const std::string& rowSeparator) {
  // Searching for an empty string succeeds at position 0, so without the first test an empty
  // separator would put every value in quotes.
  auto holds = [](const std::string& value, const std::string& part) {
    return !part.empty() && value.find(part) != std::string::npos;
  };
  std::string text;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) text += rowSeparator;
    for (size_t f = 0; f < rows[r].size(); ++f) {
      const std::string& value = rows[r][f];
      if (f) text += fieldSeparator;
      // A quote inside a value is doubled and the value quoted, so that no two selections
      // give one text.
      if (holds(value, rowSeparator) || holds(value, fieldSeparator) ||
          value.find(' ') != std::string::npos || value.find('"') != std::string::npos)
        text += '"' + Text::StringReplace(value, "\"", "\"\"") + '"';
      else
        text += value;
    }
  }
  return text;
}

}  // namespace Ugridlayer

using namespace Ugridlayer;

// ---- Connecting and detaching ------------------------------------------------------------------

void TConnectGridToLayer::Perform(const Ref<IParamValues>& params) {
  // The order matters: the data set and the layer's customizer come first because they may shape
  // the columns, then a column is selected, the kept filters are put back, and the layer and its
  // totals follow last.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой"});
  Ref<ICoolGrid> grid = ViewGrid(params, "Грид");
  Ref<ILayer> layer = LayerParam(params, "Слой");
  if (!grid || !layer) return;
  Ref<IObjectPropsAccessor> view = Props(params, "Грид");
  // The user's plane setting is remembered here and put back when the inner block ends, also when
  // binding the data or customizing throws.
  const bool plane = grid->GetPlaneView();
  grid->SetPlaneView(false);
  {
    struct TRestorePlane {
      Ref<ICoolGrid> Grid;
      bool Plane;
      // A destructor that lets an exception out ends the program, and this one may already be
      // running because of another exception, so a failure to restore is swallowed.
      ~TRestorePlane() {
        try {
          Grid->SetPlaneView(Plane);
        } catch (...) {
        }
      }
    } restore{grid, plane};
    Ref<TStaticSet> data = layer->GetData();
    SetDataSetProperty(*view, data);
    if (Ref<ILayerCustomizer> customizer = layer->GetCustomizer())
      customizer->CustomizeGrid(Ref<IInterface>(grid));
  }
  Ref<TGridColumns> columns = grid->GetColumns();
  // Selects the first column that is visible and lacks gcoHidden. A grid in plane view keeps the
  // selection it has, as does one where no column qualifies.
  if (!plane && columns) {
    for (int i = 0; i < columns->Count(); ++i) {
      TGridColumn& column = columns->Items(i);
      if (!column.Visible() || column.HasOption(gcoHidden)) continue;
      grid->SetSelectedColumn(&column);
      break;
    }
  }
  // The users' filters kept while the grid was detached.
  Ref<IVariables> context = layer->GetContextParams();
  const Variant kept = context && context->Exists(kColumnFilters)
                           ? context->GetValue(kColumnFilters)
                           : Variant::Null();
  // The nil interface stored by a detach without column filters ends up as nil here, so the whole
  // block below is skipped, the data set's filter text included.
  Ref<IVariables> filters = kept.IsInterface() ? Supports<IVariables>(kept.AsInterface()) : nullptr;
  if (filters && columns) {
    for (int i = 0; i < filters->Count(); ++i) {
      const std::string name = filters->GetName(i);
      // Filters are matched by field name, not position, so columns may have been reordered
      // meanwhile; a filter whose column no longer exists is passed over.
      if (TGridColumn* column = columns->FindByFieldName(name))
        column->SetTitleFilter(filters->GetValue(name).AsString());
    }
    if (context->Exists(kColumnFiltersText))
      layer->GetData()->SetFilter(context->GetValue(kColumnFiltersText).AsString());
    // Called once after all title filters are set, not once per column.
    grid->ColumnsChanged();
  }
  view->SetValue(kLayer, Variant(Ref<IInterface>(layer)));
  // The totals row the layer's metadata asks for, under its money columns.
  Ugridtotals::ShowLayerTotals(grid, layer);
}

void TDisconnectGridFromLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой"});
  Ref<ICoolGrid> grid = ViewGrid(params, "Грид");
  Ref<ILayer> layer = LayerParam(params, "Слой");
  if (grid && layer) {
    // Created only when the first filtered column turns up, so nil after the loop means that no
    // column had a filter.
    Ref<IVariables> filters;
    if (Ref<TGridColumns> columns = grid->GetColumns())
      for (int i = 0; i < columns->Count(); ++i) {
        const TGridColumn& column = columns->Items(i);
        // A filter of blanks only counts as none; any other is stored as typed, untrimmed.
        if (Text::Trim(column.TitleFilter()).empty()) continue;
        if (!filters) filters = CoVariables::Create();
        filters->SetValue(column.FieldName(), Variant(column.TitleFilter()));
      }
    Ref<IVariables> context = layer->GetContextParams();
    // Written even when there are no filters: the nil interface replaces a set kept from an
    // earlier detach, which would otherwise return on the next connect.
    context->SetValue(kColumnFilters,
                      filters ? Variant(Ref<IInterface>(filters)) : Variant::NilInterface());
    // A filter text kept from an earlier detach would come back on the next connect although
    // the user had cleared it since: only the present one is kept.
    Ref<TStaticSet> data = layer->GetData();
    if (data && !data->Filter().empty()) {
      // The text has to be stored before the next line clears it. The filter sits on the layer's
      // data set, not on the grid, so it would go on narrowing the rows after the grid is gone.
      context->SetValue(kColumnFiltersText, Variant(data->Filter()));
      data->SetFilter("");
    } else if (context->Exists(kColumnFiltersText)) {
      context->Delete(kColumnFiltersText);
    }
  }
  // Comes last because the code above still reads the grid's columns. It gets the same parameters
  // and runs even when the grid or the layer is nil.
  Ucontrollersitf::CreateController(kDetachFromData)->Perform(params);
}

void TSetNoCopyGridColumn::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой"});
  Ref<ICoolGrid> grid = ViewGrid(params, "Грид");
  Ref<ILayer> layer = LayerParam(params, "Слой");
  if (!grid || !layer) return;
  const std::string list = Ulayerfields::NonCopyableFieldList(layer);
  if (list.empty()) return;
  std::vector<std::string> names;
  // Both the list and the column names are upper-cased, so the match ignores case.
  for (const std::string& name : ListItems(list)) names.push_back(Text::UpperCase(name));
  if (Ref<TGridColumns> columns = grid->GetColumns()) {
    for (int i = 0; i < columns->Count(); ++i) {
      TGridColumn& column = columns->Items(i);
      // The flag is added to the options the column already has. Nothing here removes it, so a
      // field dropped from the list later stays marked on this grid.
      if (std::find(names.begin(), names.end(), Text::UpperCase(column.FieldName())) != names.end())
        column.SetOptions(column.Options() | gcoNoCopy);
    }
    grid->ColumnsChanged();
  }
  // Reached only when the layer names at least one field; with an empty list the method has
  // returned and the view's layer property is left as it was.
  Props(params, "Грид")->SetValue(kLayer, Variant::Null());
}

void TConnectNavigatorToLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Навигатор", "Слой"});
  Ref<ILayer> layer = LayerParam(params, "Слой");
  if (!layer) return;
  // The navigator receives the data set alone, unlike a grid, whose view is also given the layer.
  SetDataSetProperty(*Props(params, "Навигатор"), layer->GetData());
}

// ---- Small layer commands of a grid -------------------------------------------------------------

void TGridKeyMissionForLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Действие", "Слой"});
  // Only action 0 is taken up; for any other the parameters are left untouched, so "Обработано"
  // keeps what the caller put there.
  if (params->Get_AsInteger("Действие") != 0) return;
  // Set before the layer is looked up, so the action counts as handled even when there is no layer
  // to save or the save throws.
  params->Set_AsBoolean("Обработано", true);
  if (Ref<ILayer> layer = LayerParam(params, "Слой")) RunLayer(layer).Save(false);
}

void TSortDataInLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Индекс"});
  Ref<ILayer> layer = LayerParam(params, "Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) return;
  std::string index = params->Get_AsString("Индекс");
  const bool descending = !index.empty() && index[0] == '-';
  // Sorting by DocStateRef is turned into sorting by DocStateRefName where the data has that
  // field: "-DocStateRef" loses its minus for the comparison and becomes "-DocStateRefName". The
  // whole index is compared, so a list of several fields goes through unchanged.
  if (Text::SameText(descending ? index.substr(1) : index, "DocStateRef") &&
      data->FindField("DocStateRefName")) {
    index = std::string(descending ? "-" : "") + "DocStateRefName";
    // The replaced index is written back so that the caller sees the one really in use.
    params->Set_AsString("Индекс", index);
  }
  data->SetIndexFieldNames(index);
}

void TGetImageIndexForControlRecord::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params, "Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  TField* field = data && data->Active() ? data->FindField("ControlResult") : nullptr;
  if (!field) return;
  static const char* const hints[] = {"Запись успешно прошла контроль",
                                      "Запись не прошла предупреждающий контроль",
                                      "Запись не прошла контроль"};
  const int result = field->IsNull() ? 0 : field->AsInteger();
  // Results 1, 2 and 3 give images 0, 1 and 2 with the hint of the same position. A null counts as
  // 0, and for anything outside 1 to 3 neither output parameter is set, so the caller must be
  // ready to find them missing.
  if (result < 1 || result > 3) return;
  params->Set_AsInteger("Индекс", result - 1);
  params->Set_AsString("Хинт", hints[result - 1]);
}

void TRefreshParamsInGridColumnTitles::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой"});
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!grid) return;
  // The same rewriting as the grid form's own title controller.
  MakeRef<TRefreshColumnTitlesController>(grid)->Perform(params);
}

void TCoolGridRefreshView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Таблица"});
  Ref<ILayer> layer = LayerParam(params, "Таблица");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) return;
  // This pair is the whole refresh: it goes through the layer's data set, needs no grid parameter
  // and changes no record. The calls must stay balanced and in this order.
  data->DisableControls();
  data->EnableControls();
}

void TButtonResetFilter::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Кнопка"});
  Ref<ICoolGrid> grid = ViewGrid(params, "Грид");
  if (!grid) return;
  Ref<IObjectPropsAccessor> button = Props(params, "Кнопка");
  // The grid's view takes tool buttons into its layout container; the button's view is its
  // layout item.
  Ref<ILayoutContainer> tools = Supports<ILayoutContainer>(params->Get_Value("Грид").AsInterface());
  // The same button object is used through two interfaces: properties for its picture and
  // visibility, layout control for its place in the grid's container.
  Ref<ILayoutControl> item = Supports<ILayoutControl>(button);
  if (!tools || !item) throw EInvalidCast();
  // Nothing changes before the pictures are found and the container took the button (it takes
  // grid tool buttons only).
  Ref<IPictureCollection> pictures = Upictureresources::PictureCollection(kGridToolPictures);
  tools->Add(item);
  grid->SetToolImages(pictures);
  button->SetValue("ImageIndex", Variant(0));
  // The button starts hidden; TButtonVisibleResetFilter shows it once a column has a title filter.
  button->SetValue("Visible", Variant(false));
}

void TButtonVisibleResetFilter::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Кнопка"});
  Ref<ICoolGrid> grid = ViewGrid(params, "Грид");
  if (!grid) return;
  // The loop stops at the first column with a filter that is not blank, the same test a detach
  // uses to decide what to keep. A grid without columns hides the button.
  bool filtered = false;
  if (Ref<TGridColumns> columns = grid->GetColumns())
    for (int i = 0; i < columns->Count() && !filtered; ++i)
      filtered = !Text::Trim(columns->Items(i).TitleFilter()).empty();
  Props(params, "Кнопка")->SetValue("Visible", Variant(filtered));
}

// ---- Selection values -------------------------------------------------------------------------

void TGetSelectionValuesInGrid::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Поля"});
  // Everything lives for this call only: a nested call or another grid has its own.
  params->Set_AsString("результат", "");
  Ref<ICoolGrid> grid = ViewGrid(params, "Грид");
  Ref<TStaticSet> data = grid ? grid->GetDataSet() : nullptr;
  // The result was set to an empty text above, so a missing, closed or empty data set yields that
  // and not an error.
  if (!data || !data->Active() || data->IsEmpty()) return;
  // The comma applies only when the parameter is absent. One given as an empty text is honoured,
  // and the values are then joined with nothing between them.
  const std::string fieldSeparator =
      params->Exists("РазделительПолей") ? params->Get_AsString("РазделительПолей") : ",";
  const std::string rowSeparator =
      params->Exists("РазделительСтрок") ? params->Get_AsString("РазделительСтрок") : ",";
  // The fields are looked up once, before the selection is walked; each pointer then reads
  // whichever record is current at that moment.
  std::vector<TField*> fields;
  for (const std::string& name : ListItems(params->Get_AsString("Поля")))
    fields.push_back(data->FieldByName(name));
  std::vector<std::vector<std::string>> rows;
  // The values are copied as text for each record, since the fields show other values as soon as
  // the grid moves on.
  grid->ForSelection([&] {
    std::vector<std::string>& row = rows.emplace_back();
    for (TField* field : fields) row.push_back(field->AsString());
    return true;
  });
  params->Set_AsString("результат", SelectionValuesText(rows, fieldSeparator, rowSeparator));
}

// ---- Change highlighting ------------------------------------------------------------------------

namespace {

//! The cell handler of one grid's columns: the grid's layer (weakly) and nothing shared.
class TChangeColors : public TInterfacedObject {
 public:
  explicit TChangeColors(const Ref<ILayer>& layer) : layer_(layer) {}

  // Runs for every cell drawn in a handled column, so each early return just leaves the cell as
  // the previous handler made it.
  void Paint(TGridColumn& column, TGridCellParams& cell) {
    Ref<ILayer> layer = layer_.Lock();
    if (!layer) return;
    // The data set is reached through the column, not the layer, so the status is read from the
    // set that the drawn column shows.
    TGridColumns* columns = column.Collection();
    Ref<TStaticSet> data = columns ? columns->DataSet() : nullptr;
    TField* status = data && data->Active() ? data->FindField(kStatusField) : nullptr;
    if (!status || status->IsNull()) return;
    bool changes = false;
    for (const Ref<ILayer>& at : LayerAndHeaders(layer)) {
      Ref<IVariables> context = at->GetContextParams();
      // Only the presence of the variable counts, not its value, and one layer of the chain having
      // it is enough.
      if (context && context->Exists(kChangesData)) {
        changes = true;
        break;
      }
    }
    if (!changes) return;
    // Statuses 1, 2 and 3 take colours 0, 1 and 2, while 5 takes colour 3; status 4 and all others
    // keep the background they had. The colour array must keep this order.
    switch (status->AsInteger()) {
      case 1:
        cell.Background = kChangedColors[0];
        break;
      case 2:
        cell.Background = kChangedColors[1];
        break;
      case 3:
        cell.Background = kChangedColors[2];
        break;
      case 5:
        cell.Background = kChangedColors[3];
        break;
      default:
        break;
    }
  }

 private:
  WeakRef<ILayer> layer_;
};

}  // namespace

void THighlightChangesInGrid::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams("Применение стиля в соответствии с изменениями", params,
                                       {"Грид", "Слой"});
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  Ref<ILayer> layer = LayerParam(params, "Слой");
  if (!grid || !layer) return;
  Ref<TStaticSet> data = layer->GetData();
  Ref<TGridColumns> columns = grid->GetColumns();
  // Without the status field no handler is installed, so a data set that gains it later needs
  // another run.
  if (!data || !data->FindField(kStatusField) || !columns) return;
  // One painter serves all columns; the closures below share it and keep it alive after this
  // controller has gone.
  auto colors = MakeRef<TChangeColors>(layer);
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    // Decided once, at this moment: a column that is shown later has no colouring until the
    // controller runs again.
    if (!column.Shown()) continue;
    // A handler the column had keeps its say; the change colour is laid over it.
    auto previous = column.OnGetCellParams;
    // Both captures are by value, because the local variables end with this call while the handler
    // stays with the column. The previous handler runs first, so where both set a background the
    // change colour wins.
    column.OnGetCellParams = [colors, previous](TGridColumn& c, TGridCellParams& cell) {
      if (previous) previous(c, cell);
      colors->Paint(c, cell);
    };
  }
  // Rows already on screen were drawn without the new handlers and have to be drawn again.
  grid->RefreshRows();
}

// ---- Copying a record with its details
// -----------------------------------------------------------

void TGridCopyDetailHandler::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Грид"});
  Ref<ILayer> layer = LayerParam(params, "Слой");
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!layer || !grid) return;
  // "Меню", when given, is a context menu (its view or its face); else the grid's own.
  const Variant menuValue = params->Exists("Меню") ? params->Get_Value("Меню") : Variant();
  Ref<IInterface> menuObject = menuValue.IsInterface() ? menuValue.AsInterface() : nullptr;
  Ref<IPopupMenuFace> menu = Supports<IPopupMenuFace>(menuObject);
  // Only an object that is no menu is an error; a missing or nil "Меню" falls through to the
  // grid's own menu. The members are set after this test, so a wrong menu leaves the handler as it
  // was.
  if (menuObject && !menu) throw EInvalidCast();
  layer_ = layer;
  grid_ = grid;
  // The menu items hold this handler; the handler holds the grid's face, which does not keep
  // the grid.
  Ref<TGridCopyDetailHandler> self(this);
  if (menu) {
    menu->SetCommand(kCopyCaption, [self] { self->Copy(); });
    menu->SetCommand(kPasteCaption, [self] { self->Paste(); });
  } else {
    grid->SetPopupCommand(kCopyCaption, [self] { self->Copy(); });
    grid->SetPopupCommand(kPasteCaption, [self] { self->Paste(); });
  }
}

void TGridCopyDetailHandler::Copy() {
  Ref<ILayer> layer = layer_.Lock();
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  // Copying needs a record, so a closed or empty data set ends the command without firing the
  // event.
  if (!data || !data->Active() || data->IsEmpty()) return;
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(layer));
  params->Set_AsItf("Грид", Ref<IInterface>(grid_));
  // The chain holds at least the layer itself here, so back() is valid; for a layer without
  // headers the event fires on that layer. The parameter still names the original layer, which
  // tells listeners where the command was given.
  LayerAndHeaders(layer).back()->FireEvent("КопироватьДетали", params);
}

// Unlike Copy, this does not ask for an open data set or an existing record, so pasting into an
// empty layer still reaches the listeners. It passes no grid either.
void TGridCopyDetailHandler::Paste() {
  Ref<ILayer> layer = layer_.Lock();
  if (!layer) return;
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(layer));
  LayerAndHeaders(layer).back()->FireEvent("ВставитьДетали", params);
}

// ---- Registration -------------------------------------------------------------------------------

namespace {

// Both functions below build on this list, so a controller added here is registered and named at
// once. The two classes that need a new object per use are left out and handled apart.
std::vector<Ucontrollerfactory::TControllerRow> SharedRows() {
  using Ucontrollerfactory::Row;
  return {Row<TConnectGridToLayer>(),
          Row<TDisconnectGridFromLayer>(),
          Row<TSetNoCopyGridColumn>(),
          Row<TConnectNavigatorToLayer>(),
          Row<TGridKeyMissionForLayer>(),
          Row<TSortDataInLayer>(),
          Row<TGetImageIndexForControlRecord>(),
          Row<TRefreshParamsInGridColumnTitles>(),
          Row<TCoolGridRefreshView>(),
          Row<TButtonResetFilter>(),
          Row<TButtonVisibleResetFilter>(),
          Row<TGetSelectionValuesInGrid>()};
}

}  // namespace

namespace Ugridlayer {

void RegisterGridLayerControllers() {
  Ucontrollerfactory::RegisterRows(SharedRows());
  Ref<IClassRegistrator> controllers = Ucontrollerfactory::ControllersRegistrator();
  // Registered as classes, not rows: each use must get its own object, since
  // TGridCopyDetailHandler keeps the layer and grid of its call in members.
  controllers->RegisterClass(THighlightChangesInGrid::RegisteredName,
                             THighlightChangesInGrid::StaticClass());
  controllers->RegisterClass(TGridCopyDetailHandler::RegisteredName,
                             TGridCopyDetailHandler::StaticClass());
}

// The two classes registered outside the shared rows are appended by hand, so another one of that
// kind must be added both here and in RegisterGridLayerControllers.
TRegisteredNames GridLayerControllerNames() {
  TRegisteredNames names = Ucontrollerfactory::NamesOf(SharedRows());
  for (const char* name :
       {THighlightChangesInGrid::RegisteredName, TGridCopyDetailHandler::RegisteredName})
    names.push_back({Ucontrollersitf::ControllersFactoryName, name});
  return names;
}

}  // namespace Ugridlayer
