// The controllers that wire grids and layers from interface metadata, as the running system
// registers them, over layers of the test database and grid views made through "System.Views"
// (offscreen, on the real widgets): connecting and detaching with the users' filters, sorting,
// control images, the reset-filter button, selection values, change colours, the copy-detail
// menu; opening, saving and asking before saving; hints collected in contexts.
#include <gtest/gtest.h>

#include <QItemSelectionModel>

#include "layer-forms/AlertControllers.h"
#include "layer-forms/GridLayerControllers.h"
#include "layer-forms/LayerDataControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"
#include "views/ViewRegistries.h"

namespace {

using namespace Ucontroltest;

Ref<IParamValues> Params(std::initializer_list<std::pair<const char*, Variant>> values) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return params;
}

Ref<IParamValues> Call(const char* controller, Ref<IParamValues> params) {
  Ucontrollersitf::CreateController(controller)->Perform(params);
  return params;
}

Variant Itf(const Ref<IInterface>& object) {
  return Variant(object);
}

//! A view made by name, as metadata makes it.
Ref<IInterface> MakeView(const char* name) {
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  Ref<IView> view;
  EXPECT_TRUE(views && views->CreateObjectGetItf(name, view)) << name;
  return Ref<IInterface>(view);
}

class GridLayerControllersTest : public LayerControlTest {
 protected:
  //! Layers made once for the program: codes 1..4 with sums and names; sortable states; change
  //! statuses.
  void SetUp() override {
    LayerControlTest::SetUp();
    static bool made = false;
    if (made) return;
    made = true;
    AddChecked(
        kRows,
        {{1, 10.0, "Альфа"}, {2, 20.0, "Бета"}, {3, 30.0, "Гамма, запятая"}, {4, 40.0, "Дельта"}});
    const int states = AddLayer(
        kStates, {{"Код", 1, 1, ""}, {"DocStateRef", 1, 2, ""}, {"DocStateRefName", 3, 2, ""}});
    for (auto [code, state, name] :
         {std::tuple{1, 1, "Черновик"}, {2, 2, "Утверждён"}, {3, 3, "Архив"}})
      Builder->AddRow(states, {{"INTFIELD00", code}, {"INTFIELD01", state}, {"STRFIELD00", name}});
    const int changes =
        AddLayer(kChanges, {{"Код", 1, 1, ""}, {"_History_UpdateStatus", 1, 2, ""}});
    for (int status : {1, 2, 3, 4, 5})
      Builder->AddRow(changes, {{"INTFIELD00", status}, {"INTFIELD01", status}});
  }

  //! A grid view as metadata makes one.
  static Ref<IInterface> GridView() {
    Ref<IInterface> view = MakeView("Платформа.Представления.Грид");
    EXPECT_TRUE(Supports<ICoolGrid>(view));
    return view;
  }
  static TCoolGrid* GridControl(const Ref<IInterface>& view) {
    return qobject_cast<TCoolGrid*>(Supports<IViewControl>(view)->GetControl());
  }
  static std::vector<int> Codes(TStaticSet& data) {
    std::vector<int> codes;
    for (data.First(); !data.Eof(); data.Next())
      codes.push_back(data.FieldByName("Код")->AsInteger());
    return codes;
  }

  static inline const std::string kRows = Alias("Строки");
  static inline const std::string kStates = Alias("Состояния");
  static inline const std::string kChanges = Alias("Изменения");
};

// ---- Binding
// ---------------------------------------------------------------------------------------

TEST_F(GridLayerControllersTest, DetachThenConnectRestoresTheUsersFilters) {
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(view);
  auto bind = [&](const char* controller) {
    Call(controller, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  };
  bind(TConnectGridToLayer::RegisteredName);
  ASSERT_EQ(grid->GetDataSet().get(), layer->GetData().get());
  ASSERT_TRUE(grid->GetColumns() && grid->GetColumns()->FindByFieldName("Имя"));
  EXPECT_EQ(Supports<IObjectPropsAccessor>(view)->GetValue("Слой").AsInterface().get(),
            Ref<IInterface>(layer).get());

  grid->GetColumns()->FindByFieldName("Имя")->SetTitleFilter("Бета");
  layer->GetData()->SetFilter("Код > 1");
  bind(TDisconnectGridFromLayer::RegisteredName);
  EXPECT_FALSE(grid->GetDataSet());
  Ref<IVariables> context = layer->GetContextParams();
  Ref<IVariables> kept =
      Supports<IVariables>(context->GetValue("$Grid.ColumnFilters").AsInterface());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Count(), 1);
  EXPECT_EQ(kept->GetValue("Имя").AsString(), "Бета");
  EXPECT_EQ(context->GetValue("$Grid.ColumnFiltersStr").AsString(), "Код > 1");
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
  const Variant none = context->GetValue("$Grid.ColumnFilters");
  EXPECT_TRUE(none.IsInterface() && !none.AsInterface());
  EXPECT_FALSE(context->Exists("$Grid.ColumnFiltersStr"));
  bind(TConnectGridToLayer::RegisteredName);
  EXPECT_EQ(grid->GetColumns()->FindByFieldName("Имя")->TitleFilter(), "");
  EXPECT_EQ(layer->GetData()->Filter(), "");
  bind(TDisconnectGridFromLayer::RegisteredName);
}

TEST_F(GridLayerControllersTest, AMissingGridIsNamedAndAViewOfAnotherControlIsLeftAlone) {
  Ref<ILayer> layer = Open(kRows);
  try {
    Call(TConnectGridToLayer::RegisteredName, Params({{"Слой", Itf(layer)}}));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("\"Грид\""), std::string::npos) << error.what();
  }
  Ref<IInterface> button = MakeView("Платформа.Представления.Кнопка");
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(button)}, {"Слой", Itf(layer)}}));
  EXPECT_TRUE(Supports<IObjectPropsAccessor>(button));
  EXPECT_THROW(Call(TConnectGridToLayer::RegisteredName,
                    Params({{"Грид", Itf(layer)}, {"Слой", Itf(layer)}})),
               EInvalidCast);
}

TEST_F(GridLayerControllersTest, SortingByTheDocumentStateUsesItsName) {
  struct TCase {
    const char* Index;
    const char* Alias;
    const char* Written;
    std::vector<int> Codes;
  };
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
  dynamic_cast<TLayer&>(*layer).Cancel(false);
}

TEST_F(GridLayerControllersTest, TheResetButtonShowsOnlyForAFilterThatIsNotBlank) {
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  Ref<IInterface> button = MakeView("Платформа.Представления.Кнопка");
  TGridColumn* column = Supports<ICoolGrid>(view)->GetColumns()->FindByFieldName("Имя");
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

// ---- Selection values and change colours --------------------------------------------------------

TEST(GridSelectionValues, QuotingKeepsEverySelectionApart) {
  struct TCase {
    std::vector<std::vector<std::string>> Rows;
    const char* Fields;
    const char* Lines;
    const char* Text;
  };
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
  layer->GetData()->SetIndexFieldNames("Код");
  auto values = [&](std::initializer_list<std::pair<const char*, Variant>> extra) {
    Ref<IParamValues> params =
        Params({{"Грид", Itf(view)}, {"Поля", Variant(std::string("Код, Имя"))}});
    for (const auto& [name, value] : extra) params->Set_Value(name, value);
    return Call(TGetSelectionValuesInGrid::RegisteredName, params)->Get_AsString("результат");
  };
  for (int row : {0, 2})
    grid->selectionModel()->select(grid->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
  Call(THighlightChangesInGrid::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  TStaticSet& data = *grid->GetDataSet();
  data.SetIndexFieldNames("Код");
  TGridColumn& column = *grid->GetColumns()->FindByFieldName("Код");
  auto colours = [&] {
    std::vector<TColor> found;
    for (data.First(); !data.Eof(); data.Next()) found.push_back(column.CellParams().Background);
    return found;
  };
  // Without the changes shown, no colour.
  EXPECT_EQ(colours(), std::vector<TColor>(5, clNone));
  layer->GetContextParams()->SetValue("$LayerDocChanges.Data", Variant(true));
  EXPECT_EQ(colours(),
            (std::vector<TColor>{0x009EEEEF, 0x0089EB7F, 0x0088AAF4, clNone, 0x004040FF}));
  // The layer ends while the grid still shows its rows: the colours are left alone.
  Supports<IObjectPropsAccessor>(view)->SetValue("Слой", Variant::Null());
  WeakRef<ILayer> ended(layer);
  layer = nullptr;
  ASSERT_TRUE(ended.Expired());
  EXPECT_EQ(colours(), std::vector<TColor>(5, clNone));
  Call("Платформа.Представления.Грид.ОтвязатьОтДанных", Params({{"Грид", Itf(view)}}));
}

TEST_F(GridLayerControllersTest, TheCopyDetailMenuReusesItsItemsAndFiresNothingOverNoRecords) {
  Ref<ILayer> layer = Open(kRows);
  Ref<IInterface> view = GridView();
  Call(TConnectGridToLayer::RegisteredName, Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  int copies = 0, pastes = 0;
  layer->ConnectController(
      "КопироватьДетали",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        copies += p->Get_AsItf<ILayer>("Слой") && p->Get_AsItf<ICoolGrid>("Грид");
      })));
  layer->ConnectController(
      "ВставитьДетали",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++pastes; })));
  for (int i = 0; i < 2; ++i)
    Call(TGridCopyDetailHandler::RegisteredName,
         Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
  TPopupMenu* menu = GridControl(view)->PopupMenu();
  ASSERT_TRUE(menu);
  int items = 0;
  for (int i = 0; i < menu->Items()->Count(); ++i) ++items;
  EXPECT_EQ(items, 2) << "the second set-up reuses both items";
  auto click = [&](const char* caption) {
    TMenuItem* item = menu->Items()->Find(QString::fromUtf8(caption));
    ASSERT_TRUE(item && item->OnClick);
    item->OnClick(item);
  };
  click(TGridCopyDetailHandler::kCopyCaption);
  click(TGridCopyDetailHandler::kPasteCaption);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(pastes, 1);
  layer->GetData()->SetFilter("Код > 100");
  layer->GetData()->SetFiltered(true);
  click(TGridCopyDetailHandler::kCopyCaption);
  EXPECT_EQ(copies, 1) << "no records, nothing fired";
  layer->GetData()->SetFiltered(false);
  Call(TDisconnectGridFromLayer::RegisteredName,
       Params({{"Грид", Itf(view)}, {"Слой", Itf(layer)}}));
}

// ---- Layer commands
// ------------------------------------------------------------------------------

TEST_F(GridLayerControllersTest, TheSaveQuestionAnswersAndSavesOnlyOnYes) {
  const std::string alias = Alias("Сохранение");
  AddChecked(alias, {{1, 1.0, "Старое"}});
  Ref<ILayer> layer = Open(alias);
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
  type("Новое", 9);
  EXPECT_FALSE(layer->UpdatesPending()) << "only Enter writes";
  type("Старое", 13);
  EXPECT_FALSE(layer->UpdatesPending()) << "the same text causes no post";
  type("Новое", 13);
  EXPECT_TRUE(layer->UpdatesPending());

  auto ask = [&](bool changes, int answer) {
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    if (answer != mrNone) host->ExpectMessageBox(Ulayerdatacontrollers::kSaveQuestion, answer);
    TModalHostScope scope{Ref<IModalHost>(host)};
    Ref<IParamValues> params =
        Call(TSaveLayerInQuestion::RegisteredName, Params({{"Слой", Itf(layer)},
                                                           {"ЕстьИзменения", Variant(changes)},
                                                           {"Отмена", Variant(true)}}));
    return params->Get_AsBoolean("Отмена");
  };
  EXPECT_FALSE(ask(false, mrNone)) << "nothing asked, nothing to stop";
  EXPECT_FALSE(ask(true, mrNo));
  EXPECT_EQ(stored(), "Старое");
  EXPECT_TRUE(ask(true, mrCancel));
  EXPECT_EQ(stored(), "Старое");
  EXPECT_FALSE(ask(true, mrYes));
  EXPECT_EQ(stored(), "Новое");
  EXPECT_FALSE(layer->UpdatesPending());
}

TEST_F(GridLayerControllersTest, EmptinessOpeningAndTheMemoFollowTheLayer) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(kRows));
  auto empty = [&] {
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
  Call(TOpenLayerDataIfNotActive::RegisteredName, Params({{"Слой", Itf(layer)}}));
  EXPECT_TRUE(empty()) << "open without records";

  Ref<IInterface> memo = MakeView("Платформа.Представления.РедакторТекста");
  Ref<IObjectPropsAccessor> text = Supports<IObjectPropsAccessor>(memo);
  ASSERT_TRUE(text);
  text->SetValue("Текст", Variant(std::string("было")));
  auto show = [&] {
    Call(TSetMemoTextFromLayer::RegisteredName, Params({{"Слой", Itf(layer)},
                                                        {"РедакторТекста", Itf(memo)},
                                                        {"ИмяПоля", Variant(std::string("Имя"))}}));
    return text->GetValue("Текст").AsString();
  };
  EXPECT_EQ(show(), "");
  layer->GetData()->SetFiltered(false);
  layer->GetData()->SetIndexFieldNames("Код");
  layer->GetData()->First();
  EXPECT_EQ(show(), "Альфа");
  Ref<IParamValues> details =
      Call(TLayerDetailsCount::RegisteredName, Params({{"Слой", Itf(layer)}}));
  EXPECT_EQ(details->Get_AsInteger("Результат"), 0);
}

// ---- Hints
// ----------------------------------------------------------------------------------------

TEST_F(GridLayerControllersTest, HintsAreCollectedPerContextAndFetchedTogether) {
  auto save = [](const char* text, const char* context, bool once, const char* source = "") {
    Call(TSaveAlertController::RegisteredName, Params({{"Текст", Variant(std::string(text))},
                                                       {"Контекст", Variant(std::string(context))},
                                                       {"Источник", Variant(std::string(source))},
                                                       {"БезДублирования", Variant(once)}}));
  };
  auto get = [](const char* context, std::optional<bool> reset = {}) {
    Ref<IParamValues> params = Params({{"Контекст", Variant(std::string(context))}});
    if (reset) params->Set_AsBoolean("Сбросить", *reset);
    return Call(TGetAlertController::RegisteredName, params)->Get_AsString("Результат");
  };
  save("Первая", "Тест.Хинты", true, "А");
  save("первая", "Тест.Хинты", true, "а");
  EXPECT_EQ(get("Тест.Хинты"), "Первая") << "one of two equal saves";
  EXPECT_EQ(get("Тест.Хинты"), "") << "a get resets";
  save("Раз", "Тест.Хинты", false);
  save("Раз", "Тест.Хинты", false);
  save("Три", "тест.хинты", false);
  EXPECT_EQ(get("Тест.Хинты", false), "Раз\n\rРаз\n\rТри");
  Call(TFlushAlertController::RegisteredName,
       Params({{"Контекст", Variant(std::string("Тест.Хинты"))}}));
  EXPECT_EQ(get("Тест.Хинты"), "");
  save("По умолчанию", "", false);
  EXPECT_EQ(get("Default"), "По умолчанию");
  EXPECT_EQ(get("Тест.НикогдаНеСохранялся"), "");
  Ref<IAlertContext> store = Supports<IAlertContext>(
      Ucontrollersitf::CreateController(TShowAlertController::RegisteredName));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->GetText("Тест.НикогдаНеСохранялся", false), "");
  EXPECT_THROW(Call(TFlushAlertController::RegisteredName, Params({})), EParamNotFoundException);
}

}  // namespace
