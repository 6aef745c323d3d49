// The controllers that wire grids and layers from interface metadata, as the running system
// registers them, over layers of the test database and grid views made through "System.Views"
// (offscreen, on the real widgets): connecting and detaching with the users' filters, sorting,
// control images, the reset-filter button laid out over the titles, the columns' context menu,
// selection values, change colours, the copy-detail menu; totals and selection sums under the data;
// further grids, column filters and row colours by ID; opening, saving and asking before saving;
// hints collected in contexts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "layer-forms/AlertControllers.h"
#include "layer-forms/CoolGridControllers.h"
#include "layer-forms/GridLayerControllers.h"
#include "layer-forms/GridTotalsControllers.h"
#include "layer-forms/LayerDataControllers.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/InterfaceMap.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/Menus.h"
#include "views/Bitmap.h"
#include "views/MenuDefs.h"
#include "views/ViewRegistries.h"
#include "views/ui/MenuViews.h"

namespace {

using namespace Ucontroltest;

// Writes the pairs one by one into a fresh parameter set. The set is shared by reference, so a
// controller's output values land in the very object the test passed in; that is how in-out
// parameters such as "Индекс" or "Отмена" are checked.
Ref<IParamValues> Params(std::initializer_list<std::pair<const char*, Variant>> values) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return params;
}

// Finds the controller by its registered name, as metadata does, rather than constructing the
// class, so a missing registration fails here too. Hands back the same parameter set for reading
// results. Exceptions are not caught: the EXPECT_THROW checks below rely on them coming through.
Ref<IParamValues> Call(const char* controller, Ref<IParamValues> params) {
  Ucontrollersitf::CreateController(controller)->Perform(params);
  return params;
}

// Lets a typed reference such as Ref<ILayer> convert to Ref<IInterface> before it is wrapped, so
// that the parameter holds an interface variant whatever the static type was.
Variant Itf(const Ref<IInterface>& object) {
  return Variant(object);
}

//! A view made by name, as metadata makes it.
Ref<IInterface> MakeView(const char* name) {
  // The view factory is itself a child of the global object factory. If it is absent or does not
  // know the name, the EXPECT below records the failure with that name and a null reference is
  // returned; the test goes on, so a later failure in it may be just a consequence.
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  Ref<IView> view;
  EXPECT_TRUE(views && views->CreateObjectGetItf(name, view)) << name;
  return Ref<IInterface>(view);
}

//! A layer some of whose columns a record copy leaves out.
const char* const kNoCopyAlias = "Контроль.НеКопировать";

// Fixture with layers shared by its tests. A test that changes records of kRows or kTotals has to
// cancel them before it ends, and one that really saves needs a layer of its own, since later
// tests expect the rows exactly as SetUp wrote them.
class GridLayerControllersTest : public LayerControlTest {
 protected:
  //! Layers made once for the program: codes 1..4 with sums and names; sortable states; change
  //! statuses.
  void SetUp() override {
    // Runs for each test, ahead of the early return below: the base fixture's preparation is
    // needed every time, while the layers are made once.
    LayerControlTest::SetUp();
    // Lives as long as the process, so the first test to run makes the layers, whichever it is,
    // and a single test run alone still gets them. It is set before the rows are added; a failure
    // halfway is therefore not followed by a second attempt that would add rows twice.
    static bool made = false;
    if (made) return;
    made = true;
    AddChecked(
        kRows,
        {{1, 10.0, "Альфа"}, {2, 20.0, "Бета"}, {3, 30.0, "Гамма, запятая"}, {4, 40.0, "Дельта"}});
    // The state's number and its name are separate fields with related names, "DocStateRef" and
    // "DocStateRefName"; the sorting test checks that asking for the first sorts by the second.
    const int states = AddLayer(
        kStates, {{"Код", 1, 1, ""}, {"DocStateRef", 1, 2, ""}, {"DocStateRefName", 3, 2, ""}});
    // The names are chosen so that their order is the reverse of the numbers: alphabetically Архив
    // (3), Утверждён (2), Черновик (1). Sorting by number and by name thus give different results
    // and cannot be mistaken for each other.
    for (auto [code, state, name] :
         {std::tuple{1, 1, "Черновик"}, {2, 2, "Утверждён"}, {3, 3, "Архив"}})
      Builder->AddRow(states, {{"INTFIELD00", code}, {"INTFIELD01", state}, {"STRFIELD00", name}});
    // One record per status, with the code equal to the status, so that after sorting by "Код" the
    // record at position i has status i + 1.
    const int changes =
        AddLayer(kChanges, {{"Код", 1, 1, ""}, {"_History_UpdateStatus", 1, 2, ""}});
    for (int status : {1, 2, 3, 4, 5})
      Builder->AddRow(changes, {{"INTFIELD00", status}, {"INTFIELD01", status}});
    // Money sums: "Лимит" totalled ("sum"), "Резерв" not; and a totals layer of three rows in
    // which "Лимит" is totalled written with a capital.
    const int money = AddLayer(kMoney, {{"Код", 1, 1, ""}});
    // Has the same fields as the money layer, because totals are matched to the grid's columns by
    // field name.
    const int totals = AddLayer(kTotals, {{"Код", 1, 1, ""}});
    for (int id : {money, totals}) {
      Builder->AddField(id, FieldSpec("Лимит", "FLOATFIELD00", 4, 2));
      Builder->AddField(id, FieldSpec("Резерв", "FLOATFIELD01", 4, 2));
    }
    // The aggregate is written by SQL straight into the field descriptions, so the fields must
    // exist by now. "Код" gets it as well, on purpose: it is a field marked as a sum that holds no
    // money and must still get no totals row.
    for (auto [id, aggregate] : {std::pair{money, "sum"}, {totals, "Sum"}})
      Database->ExecQuery("update LayerFields set AggregateFunc = '" + std::string(aggregate) +
                          "' where RecordIndex = " + std::to_string(id) +
                          " and FieldName in ('Лимит', 'Код')");
    // Each sum is twice the one before, so no two selections of rows give the same total: 20 + 80
    // = 100 can come from codes 2 and 4 alone, and all four give 150.
    for (auto [code, sum] : {std::pair{1, 10.0}, {2, 20.0}, {3, 40.0}, {4, 80.0}})
      Builder->AddRow(money, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}, {"FLOATFIELD01", 1.0}});
    for (auto [code, sum] : {std::pair{1, 100.0}, {2, 60.0}, {3, 40.0}})
      Builder->AddRow(totals, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}, {"FLOATFIELD01", 1.0}});
  }

  //! A grid view as metadata makes one.
  static Ref<IInterface> GridView() {
    // The check is non-fatal because this helper returns a value, which gtest's ASSERT macros do
    // not allow.
    Ref<IInterface> view = MakeView("Платформа.Представления.Грид");
    EXPECT_TRUE(Supports<ICoolGrid>(view));
    return view;
  }
  // Gives null when the view's widget is of another class. The pointer is a plain one, so the
  // caller has to hold the view while using it.
  static TCoolGrid* GridControl(const Ref<IInterface>& view) {
    return qobject_cast<TCoolGrid*>(Supports<IViewControl>(view)->GetControl());
  }
  // Walks the records in the current sort order and under the current filter, so one comparison
  // checks both. The cursor is left past the last record: call First before reading fields
  // afterwards.
  static std::vector<int> Codes(TStaticSet& data) {
    std::vector<int> codes;
    for (data.First(); !data.Eof(); data.Next())
      codes.push_back(data.FieldByName("Код")->AsInteger());
    return codes;
  }

  // The aliases stay alive for the whole program, which lets a table of test cases keep c_str()
  // pointers to them.
  static inline const std::string kRows = Alias("Строки");
  static inline const std::string kStates = Alias("Состояния");
  static inline const std::string kChanges = Alias("Изменения");
  static inline const std::string kMoney = Alias("Деньги");
  static inline const std::string kTotals = Alias("Итоги");
};

// ---- Binding
// ---------------------------------------------------------------------------------------

TEST_F(GridLayerControllersTest, DetachThenConnectRestoresTheUsersFilters) {
  // Two filters are followed through the round trip: the text typed into a column title, and the
  // filter expression of the layer's data. Detaching moves both into the layer's context
  // variables, and connecting puts them back from there.
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(view);
  auto bind = [&](const char* controller) {
    Call(controller, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  };
  bind(TConnectGridToLayer::RegisteredName);
  // Compares addresses: the grid works on the layer's own data set and not on a copy, so a filter
  // set through the layer is the one the grid shows.
  ASSERT_EQ(grid->GetDataSet().get(), layer->GetData().get());
  ASSERT_TRUE(grid->GetColumns() && grid->GetColumns()->FindByFieldName("Имя"));
  EXPECT_EQ(Supports<IObjectPropsAccessor>(view)->GetValue("Слой").AsInterface().get(),
            Ref<IInterface>(layer).get());

  // The two filters are deliberately unrelated ("Бета" on the title, "Код > 1" on the data), so
  // that restoring one from the other would be noticed.
  grid->GetColumns()->FindByFieldName("Имя")->SetTitleFilter("Бета");
  layer->GetData()->SetFilter("Код > 1");
  bind(TDisconnectGridFromLayer::RegisteredName);
  EXPECT_FALSE(grid->GetDataSet());
  // This reference is used again after the later detach; it shows the new state because the
  // layer's context is one shared object.
  Ref<IVariables> context = layer->GetContextParams();
  Ref<IVariables> kept =
      Supports<IVariables>(context->GetValue("$Grid.ColumnFilters").AsInterface());
  ASSERT_TRUE(kept);
  // Columns with a blank title filter are not stored, so a single entry is expected although the
  // grid has several columns.
  EXPECT_EQ(kept->Count(), 1);
  EXPECT_EQ(kept->GetValue("Имя").AsString(), "Бета");
  EXPECT_EQ(context->GetValue("$Grid.ColumnFiltersStr").AsString(), "Код > 1");
  // Detaching also clears the filter on the data; otherwise whoever uses the layer next would see
  // part of its records without knowing why.
  EXPECT_EQ(layer->GetData()->Filter(), "");

  // A kept filter of a column the grid no longer has is skipped.
  kept->SetValue("НетТакойКолонки", Variant(std::string("x")));
  bind(TConnectGridToLayer::RegisteredName);
  EXPECT_EQ(grid->GetColumns()->FindByFieldName("Имя")->TitleFilter(), "Бета");
  EXPECT_EQ(layer->GetData()->Filter(), "Код > 1");

  // Cleared since: the next detach keeps nothing and the next connect applies nothing.
  grid->GetColumns()->FindByFieldName("Имя")->SetTitleFilter("");
  layer->GetData()->SetFilter("");
  bind(TDisconnectGridFromLayer::RegisteredName);
  // With nothing to keep the two variables end differently: "$Grid.ColumnFilters" is still there
  // but holds a null interface, while "$Grid.ColumnFiltersStr" does not exist. Code that reads the
  // first must test the interface for null and not just the name.
  const Variant none = context->GetValue("$Grid.ColumnFilters");
  EXPECT_TRUE(none.IsInterface() && !none.AsInterface());
  EXPECT_FALSE(context->Exists("$Grid.ColumnFiltersStr"));
  bind(TConnectGridToLayer::RegisteredName);
  EXPECT_EQ(grid->GetColumns()->FindByFieldName("Имя")->TitleFilter(), "");
  EXPECT_EQ(layer->GetData()->Filter(), "");
  bind(TDisconnectGridFromLayer::RegisteredName);
}

// Three wrong values for "Грид" have three outcomes: a missing parameter raises an error that
// names it, a view with some other control is passed over quietly, and an object that is no view
// at all raises EInvalidCast.
TEST_F(GridLayerControllersTest, AMissingGridIsNamedAndAViewOfAnotherControlIsLeftAlone) {
  Ref<ILayer> layer = Open(kRows);
  try {
    Call(TConnectGridToLayer::RegisteredName, Params({{"Слой", Itf(layer)}}));
    // Reached only when the call did not throw. Without it the test would pass silently, as the
    // check of the message sits in the handler.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("\"Грид\""), std::string::npos) << error.what();
  }
  // A button is a proper view without a grid, so the call has to return normally and leave the
  // button usable.
  Ref<IInterface> button = MakeView("Платформа.Представления.Кнопка");
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(button)}, {"Слой", Itf(layer)}}));
  EXPECT_TRUE(Supports<IObjectPropsAccessor>(button));
  EXPECT_THROW(Call(TConnectGridToLayer::RegisteredName,
                    Params({{"Грид", Itf(layer)}, {"Слой", Itf(layer)}})),
               EInvalidCast);
}

// A leading "-" means descending. For the document state the controller sorts by the name field
// and writes the index it really used back to "Индекс"; other fields keep theirs.
TEST_F(GridLayerControllersTest, SortingByTheDocumentStateUsesItsName) {
  struct TCase {
    const char* Index;
    const char* Alias;
    const char* Written;
    std::vector<int> Codes;
  };
  // "-DocStateRef" becomes "-DocStateRefName": descending by name is Черновик, Утверждён, Архив,
  // hence codes 1, 2, 3. Had the number been used, descending would give 3, 2, 1. The last case
  // shows an ordinary field going through unchanged.
  const TCase cases[] = {{"-DocStateRef", kStates.c_str(), "-DocStateRefName", {1, 2, 3}},
                         {"DocStateRef", kStates.c_str(), "DocStateRefName", {3, 2, 1}},
                         {"-Код", kRows.c_str(), "-Код", {4, 3, 2, 1}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    Ref<ILayer> layer = Open(c.Alias);
    Ref<IParamValues> params =
        Call(TSortDataInLayer::RegisteredName,
             Params({{"Слой", Itf(layer)}, {"Индекс", Variant(std::string(c.Index))}}));
    EXPECT_EQ(params->Get_AsString("Индекс"), c.Written);
    EXPECT_EQ(Codes(*layer->GetData()), c.Codes);
  }
}

// Results 1 to 3 give image index 0 to 2, that is the result less one, with a hint. For 0 and 4
// both parameters stay as they came in, which the starting values -7 and "было" make visible,
// since no case writes them.
TEST_F(GridLayerControllersTest, TheControlResultGivesTheImageAndItsHint) {
  Ref<ILayer> layer = Open(kRows);
  TStaticSet& data = *layer->GetData();
  const std::tuple<int, int, const char*> cases[] = {
      {0, -7, "было"},
      {1, 0, "Запись успешно прошла контроль"},
      {2, 1, "Запись не прошла предупреждающий контроль"},
      {3, 2, "Запись не прошла контроль"},
      {4, -7, "было"}};
  for (const auto& [result, index, hint] : cases) {
    SCOPED_TRACE(result);
    // The same first record is edited in each pass, so every case overwrites the result of the one
    // before.
    data.First();
    data.Edit();
    data.FieldByName("ControlResult")->SetAsInteger(result);
    data.Post();
    Ref<IParamValues> params = Call(TGetImageIndexForControlRecord::RegisteredName,
                                    Params({{"Слой", Itf(layer)},
                                            {"Индекс", Variant(-7)},
                                            {"Хинт", Variant(std::string("было"))}}));
    EXPECT_EQ(params->Get_AsInteger("Индекс"), index);
    EXPECT_EQ(params->Get_AsString("Хинт"), hint);
  }
  // The loop has posted changes into the shared rows. They are cancelled here so that nothing is
  // left pending; the reference cast throws if the layer is of an unexpected class instead of
  // skipping the step.
  dynamic_cast<TLayer&>(*layer).Cancel(false);
}

TEST_F(GridLayerControllersTest, TheResetButtonShowsOnlyForAFilterThatIsNotBlank) {
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  Ref<IInterface> button = MakeView("Платформа.Представления.Кнопка");
  TGridColumn* column = Supports<ICoolGrid>(view)->GetColumns()->FindByFieldName("Имя");
  // The order counts: the closing blank filter comes after "Бета", so it checks that a visible
  // button is hidden again, which the first case alone would not show.
  for (auto [filter, visible] :
       {std::pair{"", false}, {"   ", false}, {"Бета", true}, {"", false}}) {
    SCOPED_TRACE(filter);
    column->SetTitleFilter(filter);
    Call(TButtonVisibleResetFilter::RegisteredName,
         Params({{"Грид", Itf(view)}, {"Кнопка", Itf(button)}}));
    EXPECT_EQ(Supports<IObjectPropsAccessor>(button)->GetValue("Visible").AsBoolean(), visible);
  }
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

TEST_F(GridLayerControllersTest, TheLayersContextMarksTheColumnsARecordCopyLeavesOut) {
  // This layer is used by this test alone; its alias is what the contextual property is bound to
  // below.
  AddChecked(kNoCopyAlias, {{1, 10.0, "Альфа"}});
  // The fields, set in the layer's context as a script sets a contextual property through the
  // automation face ("the layer's alias is true").
  Ref<IParamValues> context = MakeRef<TParamValues>();
  // The context is a set of names with values: the layer's alias as the name, "true" as the value.
  // A layer with another alias does not match it, which the kRows pass of the loop confirms.
  context->Set_AsString(kNoCopyAlias, "true");
  const char* const property = "Платформа.НастройкаНекопируемыхПолей";
  // The list is written with a small first letter in "имя" and a blank after the comma; both
  // columns must still be found, so names are matched without regard to case and trimmed.
  Uglobalvars::ContextualProperties()->SetPropertyInContext(property, context, "имя, Сумма");
  for (auto [alias, marked] : {std::pair{std::string(kNoCopyAlias), true}, {kRows, false}}) {
    SCOPED_TRACE(alias);
    Ref<ILayer> layer = Open(alias);
    Ref<IInterface> view = GridView();
    const auto bind = [&](const char* controller) {
      Call(controller, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
    };
    bind(TConnectGridToLayer::RegisteredName);
    // Has to follow the connecting, which gives the grid its columns; the option is set on those
    // columns and not on the layer's fields.
    bind(TSetNoCopyGridColumn::RegisteredName);
    // The grid lets the layer go; with no fields in the context nothing changes at all.
    EXPECT_EQ(Supports<IObjectPropsAccessor>(view)->GetValue("Слой").IsNull(), marked);
    Ref<TGridColumns> columns = Supports<ICoolGrid>(view)->GetColumns();
    for (const char* name : {"Имя", "Сумма"})
      EXPECT_EQ(columns->FindByFieldName(name)->HasOption(gcoNoCopy), marked) << name;
    EXPECT_FALSE(columns->FindByFieldName("Код")->HasOption(gcoNoCopy));
    if (marked) {
      // A copy of the record (the grid's Ctrl+Insert) leaves the marked fields empty.
      TStaticSet& data = *layer->GetData();
      // Puts the cursor on the record to copy, the one with code 1. The copy must bring "Код"
      // along and leave the two marked fields Null.
      data.First();
      ASSERT_TRUE(GridControl(view)->DoAction(gaInsertCopy));
      EXPECT_EQ(data.FieldByName("Код")->AsInteger(), 1);
      EXPECT_TRUE(data.FieldByName("Имя")->IsNull());
      EXPECT_TRUE(data.FieldByName("Сумма")->IsNull());
      // Drops the record just inserted, which is still being edited, before the grid is detached.
      data.Cancel();
    }
    bind(TDisconnectGridFromLayer::RegisteredName);
  }
  // The contextual properties are global and outlive this test, so the list of fields is emptied
  // again for the tests that follow.
  Uglobalvars::ContextualProperties()->SetPropertyInContext(property, context, "");
}

// ---- Column menus and the reset-filter button -------------------------------------------------

TEST_F(GridLayerControllersTest, EveryColumnShowsTheMenuOfAContextMenuView) {
  // The menu of a context menu view is attached to every column, takes precedence over the grid's
  // own menu, and gives way to it once its control is destroyed.
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  TCoolGrid* grid = GridControl(view);
  // Created with the grid as its parent. It serves as the fallback: its caption differs from the
  // view's menu, so the caption shown tells which of the two was opened.
  auto* own = new TPopupMenu(grid);
  own->Items()->Add("Свойства грида");
  grid->SetPopupMenu(own);
  Ref<IInterface> menuView = MakeView(Umenudefs::kPopupMenuViewName);
  auto* control = qobject_cast<TPopupMenuControl*>(Supports<IViewControl>(menuView)->GetControl());
  ASSERT_TRUE(control);
  int clicks = 0;
  // The counter is captured by reference and outlives the menu, which is deleted further down in
  // this test.
  control->Items()->Add("Скрыть колонку")->OnClick = [&](QObject*) { ++clicks; };
  const char* controller = TColumnContextMenuController::RegisteredName;
  // "Меню" holds a number here and no interface. That counts as no menu given, so the columns stay
  // without one and nothing is raised; a view of another kind, tried next, is an error.
  Call(controller, Params({{"Грид", Itf(view)}, {"Меню", Variant(0)}}));
  EXPECT_FALSE(grid->Columns()->Items(0).PopupMenu()) << "no view: nothing";
  EXPECT_THROW(
      Call(controller, Params({{"Грид", Itf(view)},
                               {"Меню", Itf(MakeView("Платформа.Представления.Кнопка"))}})),
      EInvalidCast);
  Call(controller, Params({{"Грид", Itf(view)}, {"Меню", Itf(menuView)}}));

  grid->resize(420, 200);
  grid->show();
  // The cell lies in the second column while the title clicked below belongs to the first, so the
  // two clicks together show that more than one column got the menu.
  const QRect cell = grid->visualRect(grid->model()->index(0, 1));
  QContextMenuEvent onCell(QContextMenuEvent::Mouse, cell.center(),
                           grid->viewport()->mapToGlobal(cell.center()));
  QHeaderView* titles = grid->horizontalHeader();
  // Two pixels into the first section and halfway down, so the point falls on that title whatever
  // its width. The local point is in the viewport's coordinates, as is the event's receiver.
  const QPoint title(titles->sectionViewportPosition(0) + 2, titles->height() / 2);
  QContextMenuEvent onTitle(QContextMenuEvent::Mouse, title,
                            titles->viewport()->mapToGlobal(title));
  // A real popup menu would wait for the user. The scripted host answers in its place, and
  // anything it was not told to expect is turned into a test failure by the callback.
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(host)};
  // Two menus are expected in turn, each with this single caption, and the item at index 0 is
  // chosen both times; that makes the two clicks counted below. Later, -1 stands for closing the
  // menu without a choice.
  host->ExpectPopupMenu({"Скрыть колонку"}, 0).ExpectPopupMenu({"Скрыть колонку"}, 0);
  QApplication::sendEvent(grid->viewport(), &onCell);
  QApplication::sendEvent(titles->viewport(), &onTitle);
  EXPECT_TRUE(host->VerifyAllShown());
  EXPECT_EQ(clicks, 2) << "a right click on a cell and on a title runs the column's menu";
  // The menu's control gone, the columns fall back to the grid's own menu.
  delete control;
  host->ExpectPopupMenu({"Свойства грида"}, -1);
  QApplication::sendEvent(grid->viewport(), &onCell);
  EXPECT_TRUE(host->VerifyAllShown());
  grid->hide();
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

TEST_F(GridLayerControllersTest, TheResetButtonIsLaidOutOverTheTitlesWithTheGridsPictures) {
  // The grid's pictures as the settings keep them (what the demo writes).
  Ref<IRegistry> settings = Supports<IRegistry>(Uprojectutils::GetHostApplication());
  ASSERT_TRUE(settings);
  // The path contains a macro, so it is expanded in the same way as in the running system before
  // the node is looked up. The pictures must be in place before the button is set up, as that step
  // loads them into the grid.
  Ref<IRegistryNode> node = settings->GetRootNode()->GetNode(
      Uprojectutils::ExpandRootMacro(Ugridlayer::kGridToolPictures));
  Ubitmap::TPicture picture;
  // 16 × 16 pixels of four bytes each make the 1024 bytes assigned below. What the picture shows
  // does not matter, only that it can be decoded into an icon.
  picture.Width = picture.Height = 16;
  picture.Pixels.assign(16 * 16 * 4, 200);
  for (const char* name : {"Сброс", "Запас"})
    node->GetValue(name)->SetData(Ubitmap::EncodeBitmap(picture));

  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  TCoolGrid* grid = GridControl(view);
  // An ordinary button has no place over the titles, so this controller refuses it, although the
  // one that switches visibility accepts both kinds.
  Ref<IInterface> plain = MakeView("Платформа.Представления.Кнопка");
  EXPECT_THROW(Call(TButtonResetFilter::RegisteredName,
                    Params({{"Грид", Itf(view)}, {"Кнопка", Itf(plain)}})),
               EInvalidCast)
      << "only a grid tool button";
  Ref<IInterface> button = MakeView("Платформа.Представления.Грид.КнопкаУправления");
  auto* control = qobject_cast<TGridToolButton*>(Supports<IViewControl>(button)->GetControl());
  ASSERT_TRUE(control);
  Call(TButtonResetFilter::RegisteredName, Params({{"Грид", Itf(view)}, {"Кнопка", Itf(button)}}));
  // The button becomes a child of the grid, so its geometry is in the grid's coordinates from here
  // on, and it stays hidden until some column is filtered.
  EXPECT_EQ(control->parentWidget(), grid);
  EXPECT_TRUE(control->isHidden());
  EXPECT_EQ(control->ImageIndex(), 0);
  ASSERT_TRUE(grid->ToolImages());
  EXPECT_EQ(grid->ToolImages()->Count(), 2);
  EXPECT_FALSE(control->icon().isNull());
  // The grid also lists the button among its tool buttons, exactly once; that list is what
  // connects it with the layout over the titles.
  EXPECT_EQ(grid->ToolButtons(), std::vector<QAbstractButton*>{control});

  grid->resize(420, 200);
  // Needed for the checks below: in Qt isVisible() is true only when the parents are shown as
  // well, whereas isHidden(), used before, looks at the widget's own state alone.
  grid->show();
  grid->Columns()->FindByFieldName("Имя")->SetTitleFilter("Бета");
  Call(TButtonVisibleResetFilter::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Кнопка", Itf(button)}}));
  EXPECT_TRUE(control->isVisible());
  // Header, viewport and button are all children of the grid, so their rectangles can be compared
  // directly without mapping.
  const QRect titles = grid->horizontalHeader()->geometry();
  EXPECT_EQ(control->geometry().top(), titles.top());
  EXPECT_EQ(control->geometry().height(), titles.height());
  EXPECT_EQ(control->geometry().right(), grid->viewport()->geometry().right())
      << "at the right end of the titles";
  // Resetting clears the column filters and hides the button in the same call, without a separate
  // call of the visibility controller.
  Call(TResetFilterOnGridColumn::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Кнопка", Itf(button)}}));
  EXPECT_TRUE(control->isHidden());
  grid->hide();
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

// ---- Selection values and change colours --------------------------------------------------------

TEST(GridSelectionValues, QuotingKeepsEverySelectionApart) {
  // The text is built from plain strings, so no grid or layer is needed. An item is quoted when it
  // holds a separator, a blank or a quote, and inner quotes are doubled, so different selections
  // cannot produce the same text.
  struct TCase {
    std::vector<std::vector<std::string>> Rows;
    const char* Fields;
    const char* Lines;
    const char* Text;
  };
  // Traced: a"b has its quote doubled and is then enclosed, giving "a""b". "два слова" is quoted
  // for its blank although it has no comma. With ";" between fields and a line break between rows,
  // (1, A) and (2, B) become 1;A and 2;B on two lines.
  const TCase cases[] = {
      {{{"1", "Альфа"}, {"3", "Гамма, запятая"}}, ",", ",", "1,Альфа,3,\"Гамма, запятая\""},
      {{{"1", "два слова"}}, ",", "\n", "1,\"два слова\""},
      {{{"1", "A"}, {"2", "B"}}, ";", "\n", "1;A\n2;B"},
      {{{"a\"b"}}, ",", ",", "\"a\"\"b\""},
      {{{"a\""}, {"b"}}, ",", ",", "\"a\"\"\",b"},
      {{{"x;y"}}, "", ";", "\"x;y\""},
      {{}, ",", ",", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Ugridlayer::SelectionValuesText(c.Rows, c.Fields, c.Lines), c.Text);
  }
}

TEST_F(GridLayerControllersTest, SelectionValuesComeFromTheSelectedRowsOfTheGrid) {
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  TCoolGrid* grid = GridControl(view);
  // Sorting by code fixes which record stands in which grid row; without it, rows 0 and 2 selected
  // below need not be codes 1 and 3.
  layer->GetData()->SetIndexFieldNames("Код");
  // The extra parameters are set last, so they can add to the usual ones or replace them. The
  // field list has a blank after its comma, which must not become part of the name.
  auto values = [&](std::initializer_list<std::pair<const char*, Variant>> extra) {
    Ref<IParamValues> params =
        Params({{"Грид", Itf(view)}, {"Поля", Variant(std::string("Код, Имя"))}});
    for (const auto& [name, value] : extra) params->Set_Value(name, value);
    return Call(TGetSelectionValuesInGrid::RegisteredName, params)->Get_AsString("результат");
  };
  // Select without Clear adds to the selection, so both rows stay selected; the Rows flag extends
  // the one index to its whole row.
  for (int row : {0, 2})
    grid->selectionModel()->select(grid->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Without a given row separator the rows are joined by a comma too, which makes one flat list:
  // two fields of code 1 followed by two of code 3.
  EXPECT_EQ(values({}), "1,Альфа,3,\"Гамма, запятая\"");
  EXPECT_EQ(values({{"РазделительСтрок", Variant(std::string("\n"))}}),
            "1,Альфа\n3,\"Гамма, запятая\"");
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  // No data: nothing, also when an earlier call left a result.
  EXPECT_EQ(values({{"результат", Variant(std::string("старое"))}}), "");
}

TEST_F(GridLayerControllersTest, ChangedRecordsAreColouredWhileTheChangesAreShown) {
  Ref<ILayer> layer = Open(kChanges);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(view);
  // Called once, before the changes are switched on. The colour is worked out anew whenever a
  // cell's parameters are asked for, so switching the variable below takes effect without a second
  // call.
  Call(THighlightChangesInGrid::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  TStaticSet& data = *grid->GetDataSet();
  data.SetIndexFieldNames("Код");
  TGridColumn& column = *grid->GetColumns()->FindByFieldName("Код");
  // CellParams describes the cell of the data set's current record, hence the walk through the
  // records. The result has one colour per record, in the order of the codes.
  auto colours = [&] {
    std::vector<TColor> found;
    for (data.First(); !data.Eof(); data.Next()) found.push_back(column.CellParams().Background);
    return found;
  };
  // Without the changes shown, no colour.
  EXPECT_EQ(colours(), std::vector<TColor>(5, clNone));
  // This variable in the layer's context is the switch. Position in the expected list is status
  // less one: status 4 has no colour, and status 5 gives 0x004040FF, where the low byte is red, so
  // red 255, green 64, blue 64.
  layer->GetContextParams()->SetValue("$LayerDocChanges.Data", Variant(true));
  EXPECT_EQ(colours(),
            (std::vector<TColor>{0x009EEEEF, 0x0089EB7F, 0x0088AAF4, clNone, 0x004040FF}));
  // The layer ends while the grid still shows its rows: the colours are left alone.
  Supports<IObjectPropsAccessor>(view)->SetValue("Слой", Variant::Null());
  // The weak reference shows that the layer really ended. If the highlighting or the grid still
  // held it, the check after it would test a living layer and prove nothing.
  WeakRef<ILayer> ended(layer);
  layer = nullptr;
  ASSERT_TRUE(ended.Expired());
  EXPECT_EQ(colours(), std::vector<TColor>(5, clNone));
  // The usual detaching needs the layer as a parameter, and it no longer exists; this controller
  // is given the grid alone.
  Call("Платформа.Представления.Грид.ОтвязатьОтДанных", Params({{"Грид", Itf(view)}}));
}

TEST_F(GridLayerControllersTest, TheCopyDetailMenuReusesItsItemsAndFiresNothingOverNoRecords) {
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  int copies = 0, pastes = 0;
  // The menu items do no copying themselves: they fire named controllers of the layer, and the
  // test connects counters under those names. A copy is counted only when both the layer and the
  // grid arrive as parameters.
  layer->ConnectController(
      "КопироватьДетали",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        copies += p->Get_AsItf<ILayer>("Слой") && p->Get_AsItf<ICoolGrid>("Грид");
      })));
  layer->ConnectController(
      "ВставитьДетали",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++pastes; })));
  // Set up twice, as happens when a grid is connected again. Items are found by caption and
  // reused, so the menu must not grow to four.
  for (int i = 0; i < 2; ++i)
    Call(TGridCopyDetailHandler::RegisteredName,
         Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  TPopupMenu* menu = GridControl(view)->PopupMenu();
  ASSERT_TRUE(menu);
  int items = 0;
  for (int i = 0; i < menu->Items()->Count(); ++i) ++items;
  EXPECT_EQ(items, 2) << "the second set-up reuses both items";
  // Runs the handler directly, without opening a menu. A failed ASSERT in here leaves just the
  // lambda, so the counts checked afterwards show the failure as well.
  auto click = [&](const char* caption) {
    TMenuItem* item = menu->Items()->Find(QString::fromUtf8(caption));
    ASSERT_TRUE(item && item->OnClick);
    item->OnClick(item);
  };
  click(TGridCopyDetailHandler::kCopyCaption);
  click(TGridCopyDetailHandler::kPasteCaption);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(pastes, 1);
  // The codes end at 4, so this filter leaves no record. The handler must look at the records at
  // the time of the click and not at set-up.
  layer->GetData()->SetFilter("Код > 100");
  layer->GetData()->SetFiltered(true);
  click(TGridCopyDetailHandler::kCopyCaption);
  EXPECT_EQ(copies, 1) << "no records, nothing fired";
  // The records have to be back before the click on the other menu below, which is expected to
  // raise the count to 2.
  layer->GetData()->SetFiltered(false);
  // "Меню" given: the items go into that context menu, the grid's stay as they were.
  Ref<IInterface> menuView = MakeView(Umenudefs::kPopupMenuViewName);
  Call(TGridCopyDetailHandler::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}, {"Меню", Itf(menuView)}}));
  auto* given = qobject_cast<TPopupMenuControl*>(Supports<IViewControl>(menuView)->GetControl());
  ASSERT_TRUE(given);
  // Two items show that they were created in the given menu; the grid's own menu is checked
  // afterwards for still having two.
  ASSERT_EQ(given->Items()->Count(), 2);
  given->Items()->Find(QString::fromUtf8(TGridCopyDetailHandler::kCopyCaption))->Click();
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(menu->Items()->Count(), 2);
  EXPECT_THROW(Call(TGridCopyDetailHandler::RegisteredName,
                    Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}, {"Меню", Itf(view)}})),
               EInvalidCast)
      << "a view of another control is no menu";
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

// ---- Layer commands
// ------------------------------------------------------------------------------

TEST_F(GridLayerControllersTest, TheSaveQuestionAnswersAndSavesOnlyOnYes) {
  // A layer of its own, because the answer Yes writes to the database for good and would change
  // the rows the other tests share.
  const std::string alias = Alias("Сохранение");
  AddChecked(alias, {{1, 1.0, "Старое"}});
  Ref<ILayer> layer = Open(alias);
  // Reads the table directly, past the layer, to tell what is saved from what is pending. The text
  // field "Имя" is kept in STRFIELD00, and there is a single record, so the first one is enough.
  auto stored = [&] {
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select STRFIELD00 from LayerData where LayerRef = " + std::to_string(layer->LayerID()));
    rows->First();
    return rows->FieldByName("STRFIELD00")->AsString();
  };
  auto type = [&](const char* text, int key) {
    Call(TSetTextInLayer::RegisteredName, Params({{"Слой", Itf(layer)},
                                                  {"Текст", Variant(std::string(text))},
                                                  {"ИмяПоля", Variant(std::string("Имя"))},
                                                  {"КодКлавиши", Variant(key)}}));
  };
  // The three calls build on each other: a key other than Enter, then Enter with the text already
  // there, must leave the layer unchanged, so that the pending change after the third can come
  // from that call alone.
  type("Новое", 9);
  EXPECT_FALSE(layer->UpdatesPending()) << "only Enter writes";
  type("Старое", 13);
  EXPECT_FALSE(layer->UpdatesPending()) << "the same text causes no post";
  type("Новое", 13);
  EXPECT_TRUE(layer->UpdatesPending());

  auto ask = [&](bool changes, int answer) {
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    // For mrNone no question is announced, and one that appears all the same fails the test
    // through the host's callback.
    if (answer != mrNone) host->ExpectMessageBox(Ulayerdatacontrollers::kSaveQuestion, answer);
    TModalHostScope scope{Ref<IModalHost>(host)};
    // "Отмена" goes in as true, so a false that comes back was written by the controller and is
    // not just a leftover.
    Ref<IParamValues> params =
        Call(TSaveLayerInQuestion::RegisteredName, Params({{"Слой", Itf(layer)},
                                                           {"ЕстьИзменения", Variant(changes)},
                                                           {"Отмена", Variant(true)}}));
    return params->Get_AsBoolean("Отмена");
  };
  EXPECT_FALSE(ask(false, mrNone)) << "nothing asked, nothing to stop";
  // No lets the caller go on without saving, but does not discard the change: the text is still
  // pending, which is why Yes can save "Новое" two questions later. Cancel alone leaves "Отмена"
  // true.
  EXPECT_FALSE(ask(true, mrNo));
  EXPECT_EQ(stored(), "Старое");
  EXPECT_TRUE(ask(true, mrCancel));
  EXPECT_EQ(stored(), "Старое");
  EXPECT_FALSE(ask(true, mrYes));
  EXPECT_EQ(stored(), "Новое");
  EXPECT_FALSE(layer->UpdatesPending());
}

TEST_F(GridLayerControllersTest, EmptinessOpeningAndTheMemoFollowTheLayer) {
  // Created without being opened, unlike the other tests, because opening is what is tested here.
  Ref<ILayer> layer = Manager->CreateLayer(Variant(kRows));
  auto empty = [&] {
    // The controller writes two opposite flags in one call; they are compared with each other on
    // every use, so that they cannot drift apart.
    Ref<IParamValues> params = Call(TLayerIsEmpty::RegisteredName, Params({{"Слой", Itf(layer)}}));
    EXPECT_NE(params->Get_AsBoolean("СлойПустой"), params->Get_AsBoolean("СлойНеПустой"));
    return params->Get_AsBoolean("СлойПустой");
  };
  EXPECT_TRUE(empty()) << "closed";
  Call(TOpenLayerDataIfNotActive::RegisteredName, Params({{"Слой", Itf(layer)}}));
  EXPECT_FALSE(empty());
  EXPECT_EQ(layer->GetData()->RecordCount(), 4);
  // Open already: the filter set since stays.
  layer->GetData()->SetFilter("Код > 100");
  layer->GetData()->SetFiltered(true);
  // Opening an open layer must change nothing. The filter excludes all four records, so the layer
  // counting as empty afterwards shows that the filter was kept.
  Call(TOpenLayerDataIfNotActive::RegisteredName, Params({{"Слой", Itf(layer)}}));
  EXPECT_TRUE(empty()) << "open without records";

  Ref<IInterface> memo = MakeView("Платформа.Представления.РедакторТекста");
  Ref<IObjectPropsAccessor> text = Supports<IObjectPropsAccessor>(memo);
  ASSERT_TRUE(text);
  // A text to be overwritten: with the layer still filtered down to no records, the first call has
  // to clear the memo and not leave the old text.
  text->SetValue("Текст", Variant(std::string("было")));
  auto show = [&] {
    Call(TSetMemoTextFromLayer::RegisteredName, Params({{"Слой", Itf(layer)},
                                                        {"РедакторТекста", Itf(memo)},
                                                        {"ИмяПоля", Variant(std::string("Имя"))}}));
    return text->GetValue("Текст").AsString();
  };
  EXPECT_EQ(show(), "");
  // Filter off, sorted by code and moved to the first record, in this order, so that the current
  // record is certainly code 1, "Альфа".
  layer->GetData()->SetFiltered(false);
  layer->GetData()->SetIndexFieldNames("Код");
  layer->GetData()->First();
  EXPECT_EQ(show(), "Альфа");
  Ref<IParamValues> details =
      Call(TLayerDetailsCount::RegisteredName, Params({{"Слой", Itf(layer)}}));
  // The layer has no detail fields, and the count is given as the number 0, not left unset.
  EXPECT_EQ(details->Get_AsInteger("Результат"), 0);
}

// ---- Hints
// ----------------------------------------------------------------------------------------

TEST_F(GridLayerControllersTest, HintsAreCollectedPerContextAndFetchedTogether) {
  // "БезДублирования" is passed by each caller: true drops a hint that is already collected, false
  // keeps repeats.
  auto save = [](const char* text, const char* context, bool once, const char* source = "") {
    Call(TSaveAlertController::RegisteredName, Params({{"Текст", Variant(std::string(text))},
                                                       {"Контекст", Variant(std::string(context))},
                                                       {"Источник", Variant(std::string(source))},
                                                       {"БезДублирования", Variant(once)}}));
  };
  // When no reset is asked for, the parameter is left out altogether and not sent as false, so the
  // controller's own default is tested: the texts are removed once fetched.
  auto get = [](const char* context, std::optional<bool> reset = {}) {
    Ref<IParamValues> params = Params({{"Контекст", Variant(std::string(context))}});
    if (reset) params->Set_AsBoolean("Сбросить", *reset);
    return Call(TGetAlertController::RegisteredName, params)->Get_AsString("Результат");
  };
  // The second save differs in case in both text and source and still counts as a repeat; the
  // spelling saved first is the one kept.
  save("Первая", "Тест.Хинты", true, "А");
  save("первая", "Тест.Хинты", true, "а");
  EXPECT_EQ(get("Тест.Хинты"), "Первая") << "one of two equal saves";
  EXPECT_EQ(get("Тест.Хинты"), "") << "a get resets";
  // Without the check for repeats, equal texts are both kept. The third goes to the same context
  // written in small letters, so context names are compared without regard to case.
  save("Раз", "Тест.Хинты", false);
  save("Раз", "Тест.Хинты", false);
  save("Три", "тест.хинты", false);
  // Fetched without a reset, so the texts are still there for the flush below to remove. They come
  // in the order saved, separated by "\n\r", in that order of characters.
  EXPECT_EQ(get("Тест.Хинты", false), "Раз\n\rРаз\n\rТри");
  Call(TFlushAlertController::RegisteredName,
       Params({{"Контекст", Variant(std::string("Тест.Хинты"))}}));
  EXPECT_EQ(get("Тест.Хинты"), "");
  save("По умолчанию", "", false);
  EXPECT_EQ(get("Default"), "По умолчанию");
  EXPECT_EQ(get("Тест.НикогдаНеСохранялся"), "");
  // The controller that shows hints also gives direct access to the collected texts, so a context
  // can be looked at without going through parameters.
  Ref<IAlertContext> store = Supports<IAlertContext>(
      Ucontrollersitf::CreateController(TShowAlertController::RegisteredName));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->GetText("Тест.НикогдаНеСохранялся", false), "");
  // The context is a required parameter here: a flush without one raises an error and does not
  // fall back to some context.
  EXPECT_THROW(Call(TFlushAlertController::RegisteredName, Params({})), EParamNotFoundException);
}

// ---- Totals and selection sums
// -------------------------------------------------------------------

TEST_F(GridLayerControllersTest, ATotalsLayerGivesFixedRowsUnderItsSumColumns) {
  // The money layer supplies the columns, the totals layer the fixed rows beneath them. They are
  // tied together by field names, not by records.
  Ref<ILayer> layer = Open(kMoney);
  Ref<ILayer> totals = Open(kTotals);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  Call(TShowTotalsLayerInGrid::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(totals)}}));
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(view);
  EXPECT_TRUE(grid->GetOptions() & kGridOptionFixedRows);
  TGridColumn& limit = *grid->GetColumns()->FindByFieldName("Лимит");
  TStaticSet& sums = *totals->GetData();
  // Fatal, because the loop below indexes the three rows directly.
  ASSERT_EQ(limit.FixedRows().size(), 3u);
  // Record order of the totals layer; the first row in the grid's colours, the others
  // highlighted; all right-aligned and bold.
  sums.First();
  for (size_t i = 0; i < 3; ++i, sums.Next()) {
    SCOPED_TRACE(i);
    const TGridFixedRow& row = limit.FixedRows()[i];
    EXPECT_EQ(row.Text, sums.FieldByName("Лимит")->DisplayText());
    EXPECT_TRUE(row.Bold);
    EXPECT_EQ(row.Alignment, gaRightJustify);
    EXPECT_EQ(row.Color, i == 0 ? clNone : static_cast<TColor>(0x8000000D));
    EXPECT_EQ(row.FontColor, i == 0 ? clNone : static_cast<TColor>(0x8000000E));
  }
  // A money field without "sum", and a "sum" field that is no money sum, get no rows.
  EXPECT_TRUE(grid->GetColumns()->FindByFieldName("Резерв")->FixedRows().empty());
  EXPECT_TRUE(grid->GetColumns()->FindByFieldName("Код")->FixedRows().empty());
  TCoolGrid* control = GridControl(view);
  EXPECT_EQ(control->BottomLines(), 3);
  ASSERT_TRUE(control->BottomStrip());

  // One total updated in place; past the fixed rows nothing changes.
  auto update = [&] {
    // The field travels as a bare address in the variant, so the totals layer's data set must stay
    // open during the call; nothing in the parameter keeps the field alive.
    Call(TUpdateTotalInGrid::RegisteredName,
         Params({{"Грид", Itf(view)},
                 {"Слой", Itf(totals)},
                 {"Поле",
                  Variant::FromPointer(reinterpret_cast<intptr_t>(sums.FieldByName("Лимит")))}}));
  };
  // The cursor of the totals layer chooses the fixed row: on its second record, FixedRows()[1] is
  // the one updated.
  sums.First();
  sums.Next();
  sums.Edit();
  sums.FieldByName("Лимит")->SetAsFloat(65);
  sums.Post();
  update();
  EXPECT_EQ(limit.FixedRows()[1].Text, sums.FieldByName("Лимит")->DisplayText());
  // A fourth record has no fixed row of its own. The update must neither add a row nor write 7
  // into the last one, which is why the text of row 2 is remembered first.
  sums.Append();
  sums.FieldByName("Лимит")->SetAsFloat(7);
  sums.Post();
  const std::string before = limit.FixedRows()[2].Text;
  update();
  EXPECT_EQ(limit.FixedRows().size(), 3u);
  EXPECT_EQ(limit.FixedRows()[2].Text, before);
  // Takes back the changed total and the added record, since the totals layer is shared.
  dynamic_cast<TLayer&>(*totals).Cancel(false);

  // Clearing removes both the option and the lines, so the strip under the data takes up no room.
  Call(TClearTotalsInGrid::RegisteredName, Params({{"Грид", Itf(view)}}));
  EXPECT_FALSE(grid->GetOptions() & kGridOptionFixedRows);
  EXPECT_EQ(control->BottomLines(), 0);
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

TEST_F(GridLayerControllersTest, SelectionSumsGoToTheBottomTitlesOfTheSumColumns) {
  Ref<ILayer> layer = Open(kMoney);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(view);
  TCoolGrid* control = GridControl(view);
  // Adds the multiple selection to the grid's existing options instead of replacing them; two rows
  // must be selected at the same time below.
  control->SetOptions(control->Options() | TCoolGrid::goMultiSelect);
  layer->GetData()->SetIndexFieldNames("Код");
  // Sums are worked out when the controller is called and do not follow the selection by
  // themselves, so the lambda has to be called after every change of it.
  auto sums = [&] {
    Call(TCoolGridCalcSelectionSumms::RegisteredName,
         Params({{"Грид", Itf(view)}, {"Таблица", Itf(layer)}}));
    return grid->GetColumns()->FindByFieldName("Лимит")->BottomTitle();
  };
  // Codes 1..4 hold 10, 20, 40 and 80: rows 2 and 4 give 100 (an oracle by hand: the sum of
  // the two values chosen).
  for (int row : {1, 3})
    control->selectionModel()->select(control->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The expected text is made with the same format as the title, so the check does not depend on
  // the decimal and thousands separators of the machine.
  EXPECT_EQ(sums(), Text::Format("%.2n", {Variant(100.0)}));
  EXPECT_TRUE(grid->GetOptions() & kGridOptionFooter);
  // The footer's line stands under the totals row the layer's metadata asks for ("Лимит" sums
  // all four codes: 150).
  EXPECT_EQ(control->BottomLines(), 2);
  EXPECT_EQ(control->BottomCaption(1), "Выделено");
  ASSERT_EQ(grid->GetColumns()->FindByFieldName("Лимит")->FixedRows().size(), 1u);
  EXPECT_EQ(grid->GetColumns()->FindByFieldName("Лимит")->FixedRows()[0].Text,
            Text::Format("%.2n", {Variant(150.0)}));
  // A column that totals no sum keeps its bottom title empty.
  EXPECT_EQ(grid->GetColumns()->FindByFieldName("Резерв")->BottomTitle(), "");
  // The totals row belongs to the layer and not to the selection; clearing the selection is
  // expected to remove just the footer.
  control->selectionModel()->clearSelection();
  sums();
  EXPECT_FALSE(grid->GetOptions() & kGridOptionFooter) << "no selection, no footer";
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

// ---- Further grids, filters and row colours
// --------------------------------------------------------

TEST_F(GridLayerControllersTest, AFurtherGridFollowsTheMainGridsColumns) {
  // Only the main grid is connected to the layer. The further grid gets its columns from the main
  // one, so its calls name the two grids and no layer.
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> mainView = GridView(), furtherView = GridView();
  Call(TConnectGridToLayer::RegisteredName,
       Params({{"Грид", Itf(mainView)}, {"Слой", Itf(layer)}}));
  Ref<ICoolGrid> main = Supports<ICoolGrid>(mainView), further = Supports<ICoolGrid>(furtherView);
  // Lists the field names in column order, so the comparison notices a moved column as well as a
  // missing one.
  auto names = [](ICoolGrid& grid) {
    std::vector<std::string> fields;
    for (int i = 0; i < grid.GetColumns()->Count(); ++i)
      fields.push_back(grid.GetColumns()->Items(i).FieldName());
    return fields;
  };
  const Ref<IParamValues> grids =
      Params({{"ГлавныйГрид", Itf(mainView)}, {"ДобавочныйГрид", Itf(furtherView)}});
  Call(TPrepareFurtherGrid::RegisteredName, grids);
  EXPECT_EQ(names(*further), names(*main));
  for (int i = 0; i < further->GetColumns()->Count(); ++i)
    EXPECT_EQ(further->GetColumns()->Items(i).Color(), clBtnFace);
  TCoolGrid* control = GridControl(furtherView);
  EXPECT_FALSE(control->Options() & TCoolGrid::goTitles) << "no titles";
  EXPECT_EQ(qobject_cast<TGridDimensions*>(control->Dimensions())->TitleSize(), 5);
  // The main grid's columns move: the further grid follows on synchronising.
  main->GetColumns()->Move(0, main->GetColumns()->Count() - 1);
  main->ColumnsChanged();
  // The same parameters serve for preparing and for synchronising; preparing has to come first, as
  // it gives the further grid its columns.
  Call(TSynchronizeFurtherGrid::RegisteredName, grids);
  EXPECT_EQ(names(*further), names(*main));
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(mainView)}, {"Слой", Itf(layer)}}));
}

// The state is a comma list of name=value parts. The title size is replaced where it stands, or
// appended if absent; two option bits are taken out: 8388659 - 8388608 - 2 = 49, and 2 becomes 0.
// Other parts, such as a column's, pass unchanged.
TEST(FurtherGridState, TitleSizeFiveAndNeitherFooterNorTitles) {
  const std::pair<const char*, const char*> cases[] = {
      {"Column.A=10;1;0,TitleSize=18,Options=8388659", "Column.A=10;1;0,TitleSize=5,Options=49"},
      {"Options=2", "Options=0,TitleSize=5"},
      {"", "TitleSize=5"}};
  for (const auto& [main, further] : cases) {
    SCOPED_TRACE(main);
    EXPECT_EQ(Ucoolgridcontrollers::FurtherGridState(main), further);
  }
}

TEST(GridRowColour, NamesAndNumbersAsTheClassLibraryReadsThem) {
  // Names ignore case and outer blanks. A number may be decimal or hexadecimal with "$" or "0x".
  // Hexadecimal may use all 32 bits and is read as a signed value, so $FFFFFFFF is -1; decimal
  // must fit the signed range, so 2147483648 is refused although $8000000D is accepted.
  const std::pair<const char*, TColor> good[] = {{"clRed", 0x0000FF},
                                                 {"CLBTNFACE", clBtnFace},
                                                 {" clNavy ", 0x800000},
                                                 {"255", 255},
                                                 {"$FF0000", 0xFF0000},
                                                 {"0x8000000F", clBtnFace},
                                                 {"$8000000D", static_cast<TColor>(0x8000000D)},
                                                 {"000000000000255", 255},
                                                 {"-2147483648", INT32_MIN},
                                                 {"$FFFFFFFF", -1},
                                                 {"$-FF", -255}};
  for (const auto& [text, colour] : good) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ColorByName(text), colour);
  }
  // Numbers beyond 32 bits were wrapped round into some colour; they are no colour.
  for (const char* bad : {"", "красный", "$", "$GG", "12a", "-", "$123456789", "2147483648",
                          "4294967296", "-2147483649", "99999999999", "$-", "1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ColorByName(bad), EBaseException);
  }
}

TEST_F(GridLayerControllersTest, ColumnFiltersAreStoredLoadedSetAndReset) {
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(view);
  TStaticSet& data = *grid->GetDataSet();
  data.SetIndexFieldNames("Код");
  // Collects the filter texts the grid announces, in order, so the test can check both what was
  // applied and how often.
  std::vector<std::string> heard;
  GridControl(view)->OnSetColumnFilter = [&](QObject*, const std::string& text) {
    heard.push_back(text);
  };
  // Nothing filtered: an empty map, and loading it turns filtering off.
  Ref<IParamValues> stored =
      Call(TGridStoreFilterState::RegisteredName, Params({{"Грид", Itf(view)}}));
  Ref<IInterfaceMap> filters = stored->Get_AsItf<IInterfaceMap>("Фильтры");
  ASSERT_TRUE(filters);
  EXPECT_EQ(filters->Count(), 0);
  // Filtering is switched on by hand first; otherwise finding it off after the load would prove
  // nothing.
  data.SetFiltered(true);
  // The parameters returned by the store call go straight into the load call: "Фильтры" is the
  // result of the one and the input of the other.
  Call(TGridLoadFilterState::RegisteredName, stored);
  EXPECT_FALSE(data.Filtered());
  EXPECT_EQ(heard, std::vector<std::string>{""});

  Call(TSetFilterOnGridColumn::RegisteredName, Params({{"Грид", Itf(view)},
                                                       {"ИмяПоля", Variant(std::string("Имя"))},
                                                       {"Фильтр", Variant(std::string("Бета"))}}));
  // The plain value "Бета" is turned into a comparison with the text quoted, Имя = 'Бета', which
  // leaves code 2 alone.
  EXPECT_EQ(Codes(data), std::vector<int>{2});
  EXPECT_EQ(heard.back(), "Имя = 'Бета'");
  // Stored while the filter is in force; the reset below then clears the grid, so the later load
  // has something to restore.
  stored = Call(TGridStoreFilterState::RegisteredName, Params({{"Грид", Itf(view)}}));
  Ref<IInterface> button = MakeView("Платформа.Представления.Кнопка");
  Call(TResetFilterOnGridColumn::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Кнопка", Itf(button)}}));
  EXPECT_EQ(Codes(data), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(Supports<IObjectPropsAccessor>(button)->GetValue("Visible").AsBoolean());
  // A filter of a filterable title is stored and comes back.
  Call(TGridLoadFilterState::RegisteredName, stored);
  EXPECT_EQ(Codes(data), std::vector<int>{2});
  Call(TSetFilterOnGridColumn::RegisteredName, Params({{"Грид", Itf(view)},
                                                       {"ИмяПоля", Variant(std::string("НетПоля"))},
                                                       {"Фильтр", Variant(std::string("x"))}}));
  EXPECT_EQ(Codes(data), std::vector<int>{2}) << "no such column: nothing";
  Call(TResetFilterOnGridColumn::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Кнопка", Itf(button)}}));
  // The handler refers to a local variable of this test, so it is removed before the grid is
  // detached and the test ends.
  GridControl(view)->OnSetColumnFilter = nullptr;
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

// Two grids show the same records through two separately opened layers, so colours set for one
// grid would show up in the other if they were kept in common.
TEST_F(GridLayerControllersTest, RowsOfListedIdsAreColouredInTheirGridOnly) {
  Ref<ILayer> layer = Open(kRows), other = Open(kRows);
  Ref<IInterface> first = GridView(), second = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(first)}, {"Слой", Itf(layer)}}));
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(second)}, {"Слой", Itf(other)}}));
  // Reads the real record IDs and does not assume them. It also sorts the data by code, which the
  // checks need: the position in this list is then the row in the grid.
  auto ids = [](ILayer& l) {
    std::vector<int> all;
    TStaticSet& data = *l.GetData();
    data.SetIndexFieldNames("Код");
    for (data.First(); !data.Eof(); data.Next()) all.push_back(data.FieldByName("ID")->AsInteger());
    return all;
  };
  const std::vector<int> a = ids(*layer), b = ids(*other);
  auto paint = [](const Ref<IInterface>& view, const std::string& list, const char* colour) {
    Call(TPaintRecordByIDController::RegisteredName,
         Params({{"Грид", Itf(view)},
                 {"СписокID", Variant(list)},
                 {"Цвет", Variant(std::string(colour))}}));
  };
  // The font colour the grid shows for each row, read through its model as it draws.
  auto colours = [](const Ref<IInterface>& view) {
    // A row without a colour gives an invalid QVariant, the same as the default-made "none" it is
    // compared with.
    TCoolGrid* grid = GridControl(view);
    std::vector<QVariant> found;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
      found.push_back(grid->model()->data(grid->model()->index(row, 0), Qt::ForegroundRole));
    return found;
  };
  paint(first, std::to_string(a[0]) + "," + std::to_string(a[2]), "clRed");
  // In these colour numbers the low byte is red and the third byte blue, so $FF0000 is blue, not
  // red as in the usual web notation.
  paint(second, std::to_string(b[1]), "$FF0000");
  const QVariant red = QColor(Qt::red), blue = QColor(Qt::blue), none;
  EXPECT_EQ(colours(first), (std::vector<QVariant>{red, none, red, none}));
  EXPECT_EQ(colours(second), (std::vector<QVariant>{none, blue, none, none}));
  // Each grid is detached from its own layer; the pairing is the same as when they were connected.
  for (const Ref<IInterface>& view : {first, second})
    Call(TDisconnectGridFromLayer::RegisteredName,
         Params({{"Грид", Itf(view)}, {"Слой", Itf(view == first ? layer : other)}}));
}

}  // namespace
