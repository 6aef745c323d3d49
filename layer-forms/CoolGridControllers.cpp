/*
 * Controllers that read and change the grids named in a parameter set, each starting with a check
 * of its required parameters. The pair for an additional grid carries the main grid's state text,
 * column settings and column order over to it; preparing builds the column list that synchronizing
 * later only adjusts, so preparing comes first. The filter controllers write title filters into
 * columns and end in ApplyFilters, while saving only reads them into a map. The controllers hold
 * no fields: what lasts between calls sits in the grids, their handlers and the parameters.
 */
#include "layer-forms/CoolGridControllers.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "controllers/ControllerFactory.h"
#include "layer-forms/GridLayerControllers.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/InterfaceMap.h"
#include "platform/events/ViewInterfaces.h"

namespace {

// The titles bit of the numeric "Options" item in a saved state; FurtherGridState clears it
// together with the footer bit.
constexpr int kOptionTitles = 0x2;

//! The grid of a view parameter (nil for no value); EInvalidCast for a view of another control.
Ref<ICoolGrid> RequiredGrid(const Ref<IParamValues>& params, const std::string& name) {
  const Variant value = params->Get_Value(name);
  // An empty value or a nil interface means that no grid was given, and the callers then return
  // quietly. Any other value has to lead to a grid.
  if (value.IsClear() || (value.IsInterface() && !value.AsInterface())) return nullptr;
  Ref<ICoolGrid> grid = Ugridlayer::ViewGrid(params, name);
  if (!grid) throw EInvalidCast();
  return grid;
}

//! Copies what a column shows (not its hooks, which belong to the other grid's owner).
void CopyColumn(const TGridColumn& from, TGridColumn& to) {
  // The title filter, the popup menu and the colour are left out too, so an additional column
  // starts without them; TPrepareFurtherGrid sets the colour itself.
  to.SetFieldName(from.FieldName());
  to.SetName(from.Name());
  to.SetTitleCaption(from.TitleCaption());
  to.SetTitleOptions(from.TitleOptions());
  to.SetOptions(from.Options());
  to.SetEditStyle(from.EditStyle());
  to.SetReadOnly(from.ReadOnly());
  to.SetWidth(from.Width());
  to.SetFooterKind(from.FooterKind());
  to.SetFooterFormat(from.FooterFormat());
  to.SetTitleLevel(from.TitleLevel());
  to.SetTitleColor(from.TitleColor());
  to.SetFixed(from.Fixed());
  to.SetTitleFontStyle(from.TitleFontStyle());
  to.SetVisible(from.Visible());
  to.SetAlignment(from.Alignment());
}

//! Moves each additional column to the position of the main column of its field.
void OrderLikeMain(const TGridColumns& main, TGridColumns& further) {
  // Positions are settled from left to right. With main A, B, C and further C, A, B, step 0 moves
  // A from 1 to 0 (A, C, B) and step 1 moves B from 2 to 1 (A, B, C). A field the further grid
  // lacks leaves its position as it is, and the shorter list ends the loop.
  for (int i = 0; i < main.Count() && i < further.Count(); ++i) {
    TGridColumn* partner = further.FindByFieldName(main.Items(i).FieldName());
    const int at = partner ? further.IndexOf(partner) : -1;
    if (at >= 0 && at != i) further.Move(at, i);
  }
}

//! The filters changed: the data follows and the grid's filter handler hears of it.
void ApplyFilters(ICoolGrid& grid) {
  // Callers write all their filters before this, so a change of many columns is applied once.
  grid.ColumnsChanged();
  grid.ApplyColumnFilters();
}

}  // namespace

namespace Ucoolgridcontrollers {

// Rewrites the text item by item. "Options=8388611,TitleSize=20" becomes "Options=1,TitleSize=5",
// because 8388611 is 0x800003 and loses 0x800000 and 0x2.
std::string FurtherGridState(const std::string& mainState) {
  std::vector<std::string> items = Text::CommaTextSplit(mainState);
  bool titleSize = false;
  for (std::string& item : items) {
    std::string name, value;
    if (!Text::SplitNameValue(item, name, value)) continue;
    if (Text::SameText(name, "TitleSize")) {
      item = "TitleSize=5";
      titleSize = true;
    } else if (Text::SameText(name, "Options")) {
      // Text that is no number counts as 0 and gives "Options=0". A state without this item gets
      // none added, unlike the title size.
      const int64_t options =
          Text::StrToIntDef(value, 0) & ~int64_t(kGridOptionFooter | kOptionTitles);
      item = "Options=" + Text::IntToStr(options);
    }
  }
  // The further grid must get its title size even when the main grid's state does not mention one.
  if (!titleSize) items.push_back("TitleSize=5");
  return Text::CommaTextJoin(items);
}

}  // namespace Ucoolgridcontrollers

using namespace Ucoolgridcontrollers;

void TPrepareFurtherGrid::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ГлавныйГрид", "ДобавочныйГрид"});
  Ref<ICoolGrid> main = RequiredGrid(params, "ГлавныйГрид");
  Ref<ICoolGrid> further = RequiredGrid(params, "ДобавочныйГрид");
  if (!main || !further) return;
  Ref<TGridColumns> source = main->GetColumns();
  // A fresh list bound to the further grid's own data set replaces its former columns. When the
  // main grid has no column list, the further grid ends up with an empty one.
  auto columns = MakeRef<TGridColumns>(further->GetDataSet());
  for (int i = 0; source && i < source->Count(); ++i) {
    TGridColumn& column = columns->Add();
    CopyColumn(source->Items(i), column);
    column.SetColor(clBtnFace);
  }
  further->SetColumns(columns);
  // The state is loaded after the new columns are in place, so that it meets them and not the
  // replaced ones. Ordering follows, which gives the main grid's column order the last word.
  further->LoadState(FurtherGridState(main->SaveState()));
  if (source) OrderLikeMain(*source, *columns);
  further->ColumnsChanged();
}

void TSynchronizeFurtherGrid::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ГлавныйГрид", "ДобавочныйГрид"});
  Ref<ICoolGrid> main = RequiredGrid(params, "ГлавныйГрид");
  Ref<ICoolGrid> further = RequiredGrid(params, "ДобавочныйГрид");
  if (!main || !further) return;
  // Its destructor announces the column change on every way out: the early return below, the
  // normal end and an exception from LoadState. It swallows errors because an exception leaving a
  // destructor would terminate the program.
  struct TShowAtEnd {
    Ref<ICoolGrid> Grid;
    ~TShowAtEnd() {
      try {
        Grid->ColumnsChanged();
      } catch (...) {
      }
    }
  } end{further};
  further->LoadState(FurtherGridState(main->SaveState()));
  Ref<TGridColumns> source = main->GetColumns(), columns = further->GetColumns();
  if (!source || !columns) return;
  // Column options follow the main column of the same field; a column without such a partner keeps
  // its own.
  for (int i = 0; i < columns->Count(); ++i)
    if (TGridColumn* partner = source->FindByFieldName(columns->Items(i).FieldName()))
      columns->Items(i).SetOptions(partner->Options());
  OrderLikeMain(*source, *columns);
}

void TGridStoreFilterState::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  Ref<ICoolGrid> grid = RequiredGrid(params, "Грид");
  if (!grid) return;
  // The map is stored even when no column has a filter, so the result is then an empty map and not
  // a leftover from an earlier call. Only a missing grid leaves "Фильтры" untouched.
  auto filters = MakeRef<TInterfaceMap>();
  if (Ref<TGridColumns> columns = grid->GetColumns())
    for (int i = 0; i < columns->Count(); ++i) {
      const TGridColumn& column = columns->Items(i);
      // A blank filter counts as none. Trimming serves this test only; the text is saved with its
      // spaces.
      if (!(column.TitleOptions() & gtoFilterable) || Text::Trim(column.TitleFilter()).empty())
        continue;
      filters->Put(column.FieldName(),
                   Ref<IInterface>(Ucorebase::PackValue(Variant(column.TitleFilter()))));
    }
  params->Set_AsItf("Фильтры", Ref<IInterface>(Ref<IInterfaceMap>(filters)));
}

void TGridLoadFilterState::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", ""});
  Ref<ICoolGrid> grid = RequiredGrid(params, "Грид");
  if (!grid) return;
  Ref<TGridColumns> columns = grid->GetColumns();
  if (Ref<IInterfaceMap> filters = params->Get_AsItf<IInterfaceMap>("Фильтры"); filters && columns)
    for (int i = 0; i < filters->Count(); ++i) {
      // Saved fields the grid no longer has are skipped, and columns the map does not name keep
      // their present filter.
      TGridColumn* column = columns->FindByFieldName(filters->Get_Key(i));
      if (!column) continue;
      // TGridStoreFilterState passes over columns without this option, so a restored filter would
      // be lost at the next save if it were not switched on.
      column->SetTitleOptions(column->TitleOptions() | gtoFilterable);
      column->SetTitleFilter(VarToStr(Ucorebase::UnpackValue(filters->Get_Value(i))));
    }
  ApplyFilters(*grid);
}

void TSetFilterOnGridColumn::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "ИмяПоля", "Фильтр"});
  Ref<ICoolGrid> grid = RequiredGrid(params, "Грид");
  Ref<TGridColumns> columns = grid ? grid->GetColumns() : nullptr;
  TGridColumn* column =
      columns ? columns->FindByFieldName(params->Get_AsString("ИмяПоля")) : nullptr;
  // A missing grid, a missing column list and an unknown field all end here, before the filters
  // are applied again. The column's title options stay as they are.
  if (!column) return;
  column->SetTitleFilter(params->Get_AsString("Фильтр"));
  ApplyFilters(*grid);
}

void TResetFilterOnGridColumn::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Кнопка"});
  Ref<ICoolGrid> grid = RequiredGrid(params, "Грид");
  if (!grid) return;
  if (Ref<TGridColumns> columns = grid->GetColumns())
    for (int i = 0; i < columns->Count(); ++i) columns->Items(i).SetTitleFilter("");
  ApplyFilters(*grid);
  // The button is looked up after the reset, so a wrong "Кнопка" raises when the filters are
  // already cleared.
  Ref<IObjectPropsAccessor> button = params->Get_AsItf<IObjectPropsAccessor>("Кнопка");
  if (!button) throw EInvalidCast();
  button->SetValue("Visible", Variant(false));
}

namespace {

//! The row colours of one grid: its own list of IDs and colour.
class TRowsById : public TInterfacedObject {
 public:
  TRowsById(std::set<std::string> ids, TColor color) : ids_(std::move(ids)), color_(color) {}
  // Changes `color` only for a listed record; otherwise the colour passed in stands. The data set
  // is asked for at each call, so the ID is that of its current record.
  void Paint(ICoolGrid& grid, TColor& color) {
    Ref<TStaticSet> data = grid.GetDataSet();
    TField* id = data && data->Active() ? data->FindField("ID") : nullptr;
    if (id && !id->IsNull() && ids_.count(Text::IntToStr(id->AsInteger()))) color = color_;
  }

 private:
  // Trimmed texts compared with the ID written as a number: "7" matches record 7, "007" does not.
  std::set<std::string> ids_;
  TColor color_;
};

}  // namespace

void TPaintRecordByIDController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "СписокID", "Цвет"});
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!grid) return;
  std::set<std::string> ids;
  for (const std::string& id : Text::CommaTextSplit(params->Get_AsString("СписокID")))
    if (!Text::Trim(id).empty()) ids.insert(Text::Trim(id));
  // Each grid keeps its own list and colour: a call for another grid changes nothing here.
  auto rows = MakeRef<TRowsById>(std::move(ids), ColorByName(params->Get_AsString("Цвет")));
  // The handler holds a reference to `rows`, which keeps the list alive after this call ends.
  grid->SetOnRowFontColor([rows](ICoolGrid& g, TColor& color) { rows->Paint(g, color); });
  grid->RefreshRows();
}

void TColumnContextMenuController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Меню"});
  Ref<ICoolGrid> grid = RequiredGrid(params, "Грид");
  const Variant value = params->Get_Value("Меню");
  Ref<IInterface> view = value.IsInterface() ? value.AsInterface() : nullptr;
  // A value that is no view control is ignored, whereas a view control without a popup menu raises
  // below.
  if (!grid || !Supports<IViewControl>(view)) return;
  Ref<IPopupMenuFace> menu = Supports<IPopupMenuFace>(view);
  if (!menu) throw EInvalidCast();
  if (Ref<TGridColumns> columns = grid->GetColumns())
    for (int i = 0; i < columns->Count(); ++i) columns->Items(i).SetPopupMenu(menu);
}

namespace Ucoolgridcontrollers {

namespace {
// Kept apart from Rows() so that the menu controller can be registered on its own.
std::vector<Ucontrollerfactory::TControllerRow> MenuRows() {
  return {Ucontrollerfactory::Row<TColumnContextMenuController>()};
}

// Registration and the list of names both read these rows, so a controller added here appears in
// both.
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  return {Row<TPrepareFurtherGrid>(),        Row<TSynchronizeFurtherGrid>(),
          Row<TGridStoreFilterState>(),      Row<TGridLoadFilterState>(),
          Row<TPaintRecordByIDController>(), Row<TSetFilterOnGridColumn>(),
          Row<TResetFilterOnGridColumn>()};
}
}  // namespace

void RegisterCoolGridControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames CoolGridControllersNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

void RegisterColumnContextMenu() {
  Ucontrollerfactory::RegisterRows(MenuRows());
}

TRegisteredNames ColumnContextMenuNames() {
  return Ucontrollerfactory::NamesOf(MenuRows());
}

}  // namespace Ucoolgridcontrollers
