// The layer grid form over layers of the test database, offscreen, through the running layers
// manager: the tool bar the option bits and the layers allow, the status panels, the system
// columns, the titles from the layer's context, the sums over the chosen rows, and the user's
// saved column layout and sort in the host's settings registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <memory>

#include "exchange/controllers/ExportImportControllers.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-forms/LayerGridSettings.h"
#include "layer-forms/ui/LayerRemoteReg.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-forms/ui/NaturalKeyForm.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/solver/LayerCalculator.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "layer-runtime/ui/LayerCalculatorForm.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/ExtControls.h"
#include "views/GridSettings.h"

namespace {

using namespace Ucontroltest;

//! The controls the form always shows, before those that depend on the layer.
const std::vector<std::string> kFixed = {"gtbBookMarks", "gtbRotation", "gtbColumns",
                                         "gtbEditing",   "tbDivider1",  "DBNavigator"};

std::vector<std::string> With(std::vector<std::string> names) {
  names.insert(names.begin(), kFixed.begin(), kFixed.end());
  return names;
}

class LayerViewTest : public LayerControlTest {
 protected:
  //! Layers made once for the program: "Код" (key), a money field "Лимит" (type 4) with control
  //! rules; the same without the money field; and one with neither.
  void SetUp() override {
    LayerControlTest::SetUp();
    static bool made = false;
    if (made) return;
    made = true;
    const int money = AddLayer(kMoney, {{"Код", 1, 1, ""}, {"Имя", 3, 2, ""}});
    TFieldSpec limit = FieldSpec("Лимит", "FLOATFIELD00", 4, 2);
    Builder->AddField(money, limit);
    for (auto [code, sum] : {std::pair{1, 10.0}, {2, 20.0}, {3, 40.0}, {4, 80.0}})
      Builder->AddRow(money, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}});
    AddRules(money, {{0, "Лимит >= 0", "Отрицательный лимит", 0}});
    const int rules = AddLayer(kRulesOnly, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    Builder->AddRow(rules, {{"INTFIELD00", 1}, {"FLOATFIELD00", 5.0}});
    AddRules(rules, {{0, "Сумма >= 0", "Отрицательная", 0}});
    const int plain = AddLayer(kPlain, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    Builder->AddRow(plain, {{"INTFIELD00", 1}, {"FLOATFIELD00", 5.0}});
    // Titles with macros of the layer's context.
    const int titled = AddLayer(kTitled, {{"Код", 1, 1, ""}});
    for (auto [name, column, label] : {std::tuple{"План", "FLOATFIELD00", "План <Год>"},
                                       {"Факт", "FLOATFIELD01", "Факт <Нет>"},
                                       {"Итог", "FLOATFIELD02", "Итог <a"}}) {
      TFieldSpec field = FieldSpec(name, column, 2, 2);
      field.DisplayLabel = label;
      Builder->AddField(titled, field);
    }
    // The settings layer of a dotted alias, with two columns to sort and move.
    const int settings = AddLayer(kSettings, {{"KBK", 1, 1, ""}, {"Summa", 2, 2, ""}});
    for (auto [code, sum] : {std::pair{2, 1.0}, {1, 3.0}, {3, 2.0}})
      Builder->AddRow(settings, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}});
    // A layer whose alias holds double quotes, and the exchange configurations: rows of this
    // layer and of no layer are offered, those of another layer and those not allowed are not.
    // A layer read in several batches: codes 1…kLongRows, each row's sum its code, and a name
    // wider than its title.
    const int rows =
        AddLayer(kLong, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}, {"Наименование", 3, 2, ""}});
    TSqlParams p;
    p.SetParam("Layer", rows);
    p.SetParam("Count", kLongRows);
    Database->ExecQuery(
        "insert into LayerData (ID, LayerRef, INTFIELD00, FLOATFIELD00, STRFIELD00) "
        "with recursive n (i) as (select 1 from rdb$database union all "
        "select i + 1 from n where i < @Count) "
        "select gen_id(G_Shared, 1), @Layer, i, i, 'Расходы на выплаты персоналу ' || i from n",
        p);
    const int quoted = AddLayer(kQuoted, {{"Код", 1, 1, ""}});
    for (int code : {1, 2, 3, 4}) Builder->AddRow(quoted, {{"INTFIELD00", code}});
    for (const char* config : {"Платформа.Слои.ЭкспортИмпорт.КонфигурацияЭкспорта",
                               "Платформа.Слои.ЭкспортИмпорт.КонфигурацияИмпорта"}) {
      const int id = AddLayer(config, {{"Код", 1, 1, ""},
                                       {"Наименование", 3, 2, ""},
                                       {"СлойДанных", 3, 2, ""},
                                       {"Разрешить", 1, 2, ""}});
      for (auto [code, name, layer, allowed] : {std::tuple{7, "Свой", kQuoted, 1},
                                                {3, "Общий", std::string(), 1},
                                                {5, "Чужой", kPlain, 1},
                                                {1, "Запрещённый", kQuoted, 0}})
        Builder->AddRow(id, {{"INTFIELD00", code},
                             {"STRFIELD00", name},
                             {"STRFIELD01", layer},
                             {"INTFIELD01", allowed}});
    }
  }

  void TearDown() override {
    view_.reset();
    LayerControlTest::TearDown();
  }

  //! A form made by its registered class name, as its users make it.
  TfLayerView& View() {
    if (!view_) {
      QWidget* made = Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr);
      view_.reset(qobject_cast<TfLayerView*>(made));
      EXPECT_TRUE(view_) << "TfLayerView is not the registered form";
      view_->resize(900, 400);
    }
    return *view_;
  }

  static std::string Panel(TfLayerView& view, int index) {
    return Ucontrolclasses::ToUtf8(view.sbLayer->PanelText(index));
  }
  static TGridColumn* Column(TfLayerView& view, const std::string& field) {
    return view.cgLayerView->Columns() ? view.cgLayerView->Columns()->FindByFieldName(field)
                                       : nullptr;
  }
  //! The field names of the columns in their order.
  static std::vector<std::string> Order(TfLayerView& view) {
    std::vector<std::string> names;
    const Ref<TGridColumns>& columns = view.cgLayerView->Columns();
    for (int i = 0; columns && i < columns->Count(); ++i)
      if (columns->Items(i).Visible()) names.push_back(columns->Items(i).FieldName());
    return names;
  }
  static void Choose(TfLayerView& view, std::initializer_list<int> rows) {
    QAbstractItemModel* model = view.cgLayerView->model();
    for (int row : rows)
      view.cgLayerView->selectionModel()->select(
          model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  static inline const std::string kMoney = "Формы.Лимиты";
  static inline const std::string kRulesOnly = "Формы.ТолькоКонтроль";
  static inline const std::string kPlain = "Формы.Простой";
  static inline const std::string kTitled = "Формы.Заголовки";
  static inline const std::string kSettings = "Бюджет.Расходы.Смета";
  static inline const std::string kQuoted = "Формы.\"Обмен\"";
  static inline const std::string kLong = "Формы.Длинный";
  static constexpr int kLongRows = 650;

  //! The stored count and sum of the long layer's rows (the oracle of a read).
  std::pair<int, double> StoredLong() {
    TSqlParams p;
    p.SetParam("Layer", LayerId(kLong));
    Ref<TStaticSet> got = Database->OpenQuery(
        "select count(*) as N, sum(FLOATFIELD00) as S from LayerData where LayerRef = @Layer", p);
    got->First();
    return {got->FieldByName("N")->AsInteger(), got->FieldByName("S")->AsFloat()};
  }
  static double Sum(TStaticSet& data, const std::string& field) {
    double sum = 0;
    for (int i = 0; i < data.RecordCount(); ++i) {
      data.SetRecNo(i + 1);
      sum += data.FieldByName(field)->AsFloat();
    }
    return sum;
  }

 private:
  std::unique_ptr<TfLayerView> view_;
};

TEST_F(LayerViewTest, TheToolBarShowsWhatTheOptionsAndTheLayerAllowInTheirOrder) {
  struct TCase {
    const char* Name;
    std::string Alias;  // "" binds nil
    int Options;
    std::vector<std::string> Shown;
  };
  const std::vector<TCase> cases = {
      {"nil with sums, check and settings", "", 0x43, With({"tbDivider2", "btnLayerRemoteReg"})},
      {"money and rules, all three", kMoney, 0x43,
       With({"tbDivider2", "btnCalc", "btnCheckLayer", "btnLayerRemoteReg"})},
      {"rules without bit 2", kMoney, 0x41, With({"tbDivider2", "btnCalc", "btnLayerRemoteReg"})},
      {"bit 1 without a money field", kRulesOnly, 0x03, With({"tbDivider2", "btnCheckLayer"})},
      {"neither money nor rules", kPlain, 0x03, With({"tbDivider2"})},
      {"no options", kMoney, 0, With({})},
  };
  TfLayerView& view = View();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    view.SetLayer(c.Alias.empty() ? nullptr : Open(c.Alias), c.Options);
    EXPECT_EQ(view.ShownToolBarControls(), c.Shown);
    // Nothing is configured for exchange in this database: both menus stay empty.
    EXPECT_EQ(view.pmExportData->Items()->Count(), 0);
    EXPECT_EQ(view.pmImportData->Items()->Count(), 0);
  }
  // Rebinding to nil shows the dashes of no data and takes the layer's buttons off.
  view.SetLayer(Open(kMoney), 0x43);
  EXPECT_EQ(Panel(view, 0), "Число записей");
  EXPECT_EQ(Panel(view, 1), "4");
  EXPECT_EQ(Panel(view, 2), "Выделено");
  EXPECT_EQ(Panel(view, 3), "---");
  EXPECT_TRUE(view.btnCalc->isEnabled());
  view.SetLayer(nullptr, 0x43);
  EXPECT_FALSE(view.OnToolBar(view.btnCalc));
  EXPECT_FALSE(view.OnToolBar(view.btnCheckLayer));
  EXPECT_EQ(view.btnCalc->parent(), nullptr) << "a button taken off has no parent";
  EXPECT_EQ(Panel(view, 1), "---");
  EXPECT_EQ(Panel(view, 3), "---");
  EXPECT_FALSE(view.cgLayerView->DataSet());
}

TEST_F(LayerViewTest, TheOptionsKeepOrHideTheSystemColumns) {
  TfLayerView& view = View();
  struct TCase {
    int Options;
    bool Message, Author, Version;
  };
  for (const TCase& c : {TCase{0, false, false, false}, TCase{0x20, true, false, false},
                         TCase{0x90, false, true, true}}) {
    SCOPED_TRACE(c.Options);
    view.SetLayer(Open(kPlain), c.Options);
    // The author, creation and change columns stand under the authorship title and go with it.
    for (auto [field, visible] : {std::pair{"ControlMessage", c.Message},
                                  {"Author", c.Author},
                                  {"CreaterUser", c.Author},
                                  {"CreateDate", c.Author},
                                  {"UpdaterUser", c.Author},
                                  {"UpdateDate", c.Author},
                                  {"LayerVersion", c.Version}}) {
      TGridColumn* column = Column(view, field);
      // A layer without versions has no "LayerVersion" column.
      if (!column && std::string(field) == "LayerVersion") continue;
      ASSERT_TRUE(column) << field;
      EXPECT_EQ(column->Visible(), visible) << field;
      EXPECT_EQ(column->Shown(), visible) << field;
    }
  }
  // Without the authorship group only the fields the layer's metadata declares are shown (the
  // layers of this database declare "ID" and "LayerRef" themselves).
  view.SetLayer(Open(kPlain), 0);
  std::vector<std::string> shown;
  for (int i = 0; i < view.cgLayerView->Columns()->Count(); ++i)
    if (view.cgLayerView->Columns()->Items(i).Shown())
      shown.push_back(view.cgLayerView->Columns()->Items(i).FieldName());
  EXPECT_EQ(shown, (std::vector<std::string>{"ID", "LayerRef", "Код", "Сумма"}));
}

TEST_F(LayerViewTest, TheStatusPanelsShareANarrowBarWithoutOverlapping) {
  TfLayerView& view = View();
  view.SetLayer(Open(kMoney), 0);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  TStatusBar& bar = *view.sbLayer;
  struct TCase {
    int Width;
    bool Whole;  // every text shown whole
  };
  // 900: the form on its own; 303: the form beside the buttons of a 386-pixel dialog, where the
  // panels give up their empty room and keep their texts; 120: the texts end in "…".
  for (const TCase& c : {TCase{900, true}, TCase{303, true}, TCase{120, false}}) {
    SCOPED_TRACE(c.Width);
    view.resize(c.Width, 300);
    QApplication::processEvents();
    ASSERT_EQ(bar.width(), c.Width);
    int right = -1;
    bool whole = true;
    for (int i = 0; i < bar.PanelCount(); ++i) {
      TStatusPanel& panel = *bar.Panel(i);
      EXPECT_GT(panel.x(), right) << "panel " << i << " overlaps the one before";
      right = panel.geometry().right();
      const QString shown = panel.ShownText();
      // A text is whole, or its start followed by "…".
      if (shown != panel.text()) {
        whole = false;
        if (!shown.isEmpty()) {
          EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
          EXPECT_TRUE(panel.text().startsWith(shown.chopped(1))) << shown.toStdString();
        }
      }
    }
    EXPECT_EQ(bar.PanelWidth(1), 60) << "the width set stays the panel's width";
    EXPECT_LE(right, bar.width() - 1) << "the last panel ends inside the bar";
    EXPECT_EQ(whole, c.Whole);
  }
  EXPECT_EQ(Panel(view, 0), "Число записей") << "the text itself is kept whole";
}

TEST_F(LayerViewTest, TitlesFollowTheContextOfTheBoundLayerOnly) {
  // "Год" is a contextual property whose value depends on the layer's "Вариант".
  for (auto [variant, year] : {std::pair{1, "2010"}, {2, "2020"}, {3, "2030"}})
    Uglobalvars::ContextualProperties()->SetPropertyInContext(
        "Год", TParamValues::Create({{"Вариант", Variant(variant)}}), year);
  TfLayerView& view = View();
  Ref<ILayer> first = Open(kTitled, {{"Вариант", Variant(1)}});
  view.SetLayer(first, 0);
  auto title = [&](const char* field) { return Column(view, field)->TitleCaption(); };
  EXPECT_EQ(title("План"), "План 2010");
  EXPECT_EQ(title("Факт"), "Факт <Нет>") << "an unknown property stays as written";
  EXPECT_EQ(title("Итог"), "Итог <a") << "a macro without its end stays as written";
  Ref<IController> controller = view.TitleController();
  ASSERT_TRUE(controller);

  // Bound to another layer: one controller, and the first layer's openings rewrite nothing.
  Ref<ILayer> second = Open(kTitled, {{"Вариант", Variant(2)}});
  view.SetLayer(second, 0);
  EXPECT_EQ(view.TitleController().get(), controller.get());
  EXPECT_EQ(title("План"), "План 2020");
  Ref<IVariables> later = CoVariables::Create();
  later->SetValue("Вариант", Variant(3));
  dynamic_cast<TLayer&>(*first).Open(Ref<IInterface>(later), false);
  EXPECT_EQ(title("План"), "План 2020");
  // The bound layer's next opening writes the titles again.
  dynamic_cast<TLayer&>(*second).Open(Ref<IInterface>(later), false);
  EXPECT_EQ(title("План"), "План 2030");
}

TEST_F(LayerViewTest, TheSumsOfTheChosenRowsShowInTheCalculatorsWindow) {
  auto modal = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(modal)};
  TfLayerView& view = View();
  view.SetLayer(Open(kMoney), 0x43);
  view.show();
  Choose(view, {1, 3});
  EXPECT_EQ(Panel(view, 3), "2");
  Ulayercalculatorform::InstallLayerCalculatorForm();
  std::string shown;
  modal->ExpectFormAction("Суммы", [&](const Ref<IInterface>& form) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(form.get());
    auto* results = adapter ? qobject_cast<TfLayerCalculatorResults*>(adapter->Form()) : nullptr;
    ASSERT_TRUE(results);
    shown = results->cgLayerView->DataSet()->FieldByName("Лимит")->AsString();
    results->SetModalResult(mrOK);
  });
  QTest::mouseClick(view.btnCalc, Qt::LeftButton);
  modal->VerifyAllShown();
  // Rows 2 and 4 of the layer's order: 20 + 80.
  EXPECT_EQ(Text::StrToFloat(shown), 100.0);
  TStaticSet& data = *view.Layer()->GetData();
  std::string ids;
  for (int recNo : {2, 4}) {
    data.SetRecNo(recNo);
    ids += (ids.empty() ? "" : ",") + data.FieldByName("ID")->AsString();
  }
  EXPECT_EQ(view.SelectedIDs(), ids);
  TLayerCalculator::SetViewFormFactory(nullptr);
}

TEST_F(LayerViewTest, AChosenGroupHeaderStandsForItsRowsInTheSumsAndTheChosenIDs) {
  auto modal = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(modal)};
  TfLayerView& view = View();
  view.SetLayer(Open(kMoney), 0x43);
  view.show();
  // One group (no row has a name): its header, a copy of its first row, and the four rows.
  Ref<TGroupHelperEx> manager = Uautogroup::CreateGroupingManager(view.cgLayerView->Face());
  manager->SetGroupingColumns("Имя");
  manager->Engine().ExpandAll(*view.cgLayerView->Face());
  TStaticSet& data = *view.Layer()->GetData();
  ASSERT_EQ(data.RecordCount(), 5);
  std::vector<std::string> rowIDs;
  for (data.First(); !data.Eof(); data.Next())
    if (!Uautogroup::IsHeaderRecord(data, data.CurrentRecord()))
      rowIDs.push_back(data.FieldByName("ID")->AsString());
  Choose(view, {0});
  Ulayercalculatorform::InstallLayerCalculatorForm();
  std::string shown;
  modal->ExpectFormAction("Суммы", [&](const Ref<IInterface>& form) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(form.get());
    auto* results = adapter ? qobject_cast<TfLayerCalculatorResults*>(adapter->Form()) : nullptr;
    ASSERT_TRUE(results);
    shown = results->cgLayerView->DataSet()->FieldByName("Лимит")->AsString();
    results->SetModalResult(mrOK);
  });
  QTest::mouseClick(view.btnCalc, Qt::LeftButton);
  modal->VerifyAllShown();
  // The four rows once each: 10 + 20 + 40 + 80, the header neither summed nor chosen.
  EXPECT_EQ(Text::StrToFloat(shown), 150.0);
  std::vector<std::string> chosen = Text::DelimitedTextSplit(view.SelectedIDs(), ',');
  std::sort(chosen.begin(), chosen.end());
  std::sort(rowIDs.begin(), rowIDs.end());
  EXPECT_EQ(chosen, rowIDs);
  EXPECT_EQ(data.RecordCount(), 5) << "the grid shows its groups as before";
  TLayerCalculator::SetViewFormFactory(nullptr);
  manager->Finalize();
}

TEST_F(LayerViewTest, TheUsersSortAndLayoutComeBackAfterARebindAndGoWithDelete) {
  TfLayerView& view = View();
  view.SetLayer(Open(kSettings), 0x40);
  const std::vector<std::string> initial = Order(view);
  ASSERT_GE(initial.size(), 2u);
  auto modal = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(modal)};
  Ref<IRegistryNode> node = Ugridsettings::SettingsRegistry()->GetRootNode()->GetNode(
      "Бюджет\\Пользователи\\" + Uprojectutils::GetLogonUserName() +
      "\\Слои\\Бюджет\\Расходы\\Смета");
  // The user sorts by KBK up and Summa down: the sort text keeps the columns' order.
  Column(view, "KBK")->SetTitleSortDirection(1);
  Column(view, "Summa")->SetTitleSortDirection(2);
  view.cgLayerView->ResortColumns();
  modal->ExpectShowMessage("Настройки сохранены");
  view.miSaveReg->Click();
  modal->VerifyAllShown();
  // Both entries, texts, under the user's node of the layer.
  ASSERT_TRUE(node->HasValue("cgLayerView_State"));
  ASSERT_TRUE(node->HasValue("cgLayerView_Sort"));
  EXPECT_EQ(node->GetValue("cgLayerView_Sort")->GetKind(), 3);
  EXPECT_EQ(node->GetValue("cgLayerView_State")->GetKind(), 3);
  EXPECT_EQ(node->GetValue("cgLayerView_Sort")->GetText(), "\"KBK=1\",\"Summa=2\"");

  // Then moves Summa first and widens it, and saves again.
  const Ref<TGridColumns>& columns = view.cgLayerView->Columns();
  columns->Move(columns->IndexOf(Column(view, "Summa")), 0);
  Column(view, "Summa")->SetWidth(211);
  view.cgLayerView->ColumnsChanged();
  const std::vector<std::string> arranged = Order(view);
  modal->ExpectShowMessage("Настройки сохранены");
  view.miSaveReg->Click();
  modal->VerifyAllShown();

  // A fresh binding of a fresh layer: the arrangement and exactly those directions come back.
  view.SetLayer(Open(kSettings), 0x40);
  EXPECT_EQ(Order(view), arranged);
  EXPECT_EQ(Column(view, "Summa")->Width(), 211);
  for (int i = 0; i < view.cgLayerView->Columns()->Count(); ++i) {
    const TGridColumn& c = view.cgLayerView->Columns()->Items(i);
    const int expected = c.FieldName() == "KBK" ? 1 : c.FieldName() == "Summa" ? 2 : 0;
    EXPECT_EQ(c.TitleSortDirection(), expected) << c.FieldName();
  }
  EXPECT_EQ(view.Layer()->GetData()->IndexFieldNames(), "-Summa;KBK");

  modal->ExpectShowMessage("Настройки удалены");
  view.miDelReg->Click();
  modal->VerifyAllShown();
  view.SetLayer(Open(kSettings), 0x40);
  EXPECT_EQ(Order(view), initial);
  EXPECT_EQ(view.cgLayerView->Columns()->FindByFieldName("KBK")->TitleSortDirection(), 0);
}

TEST_F(LayerViewTest, ExchangeMenusExportTheChosenRowsAndRestoreTheFilterAfterAFailure) {
  // The export macro fails on purpose, telling how many rows it was given under which code.
  Ref<IRegistryEntry> macro = Ugridsettings::SettingsRegistry()
                                  ->GetRootNode()
                                  ->GetNode("Бюджет\\Ресурсы\\Макросы\\Слои\\ЭкспортИмпортДанных")
                                  ->GetValue("Экспорт");
  macro->SetKind(rekScript);
  macro->SetText(
      "v = args[0]\n"
      "raise RuntimeError('rows %d code %d' % (v['LayerData'].RecordCount, v['ExportCode']))\n");
  TfLayerView& view = View();
  view.SetLayer(Open(kQuoted), 0x0C);
  auto captions = [](TPopupMenu* menu) {
    std::vector<std::string> names;
    for (int i = 0; i < menu->Items()->Count(); ++i)
      names.push_back(Ucontrolclasses::ToUtf8(menu->Items()->Items(i)->Caption()));
    return names;
  };
  // In the order of the codes; the alias's quotes find its own rows.
  EXPECT_EQ(captions(view.pmExportData), (std::vector<std::string>{"Общий", "Свой"}));
  EXPECT_EQ(captions(view.pmImportData), (std::vector<std::string>{"Общий", "Свой"}));
  EXPECT_EQ(view.ShownToolBarControls(), With({"tbDivider3", "btnExportData", "btnImportData"}));
  TMenuItem* own = view.pmExportData->Items()->Items(1);
  EXPECT_EQ(own->Tag(), 7);

  // The filters the export ran under, as the data set saw them.
  TStaticSet& data = *view.Layer()->GetData();
  struct TSeen {
    std::vector<std::string> Filters;
    TOperationEvent Next;
    static void Hook(void* data, TStaticSet& set, int code) {
      auto* seen = static_cast<TSeen*>(data);
      if (code == 13 && set.Filtered()) seen->Filters.push_back(set.Filter());
      if (seen->Next) seen->Next.Code(seen->Next.Data, set, code);
    }
  } seen;
  seen.Next = data.AfterOperation;
  data.AfterOperation = {&TSeen::Hook, &seen};
  data.SetFilter("Код > 1");
  data.SetFiltered(false);
  auto exportBy = [&](TMenuItem* item) {
    try {
      view.ExchangeClick(item);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_NE(exportBy(own).find("rows 4 code 7"), std::string::npos);
  Choose(view, {1, 3});
  EXPECT_NE(exportBy(own).find("rows 2 code 7"), std::string::npos);
  data.AfterOperation = seen.Next;
  // The user's filter and its state are back after each failing export.
  EXPECT_EQ(data.Filter(), "Код > 1");
  EXPECT_FALSE(data.Filtered());
  std::string ids;
  for (int recNo : {2, 4}) {
    data.SetRecNo(recNo);
    ids += (ids.empty() ? "" : ",") + data.FieldByName("ID")->AsString();
  }
  EXPECT_NE(std::find(seen.Filters.begin(), seen.Filters.end(), "(1=1)"), seen.Filters.end());
  EXPECT_NE(std::find(seen.Filters.begin(), seen.Filters.end(), "ID in [" + ids + "]"),
            seen.Filters.end());

  // An import into a layer that may not be edited is refused before its macro runs.
  view.Layer()->GetCustomizer()->SetEditable(false);
  try {
    view.ExchangeClick(view.pmImportData->Items()->Items(0));
    ADD_FAILURE() << "imported into a layer that may not be edited";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Вставка запрещена");
  }
}

TEST_F(LayerViewTest, ABadItemOfAStoredTextIsSkippedAndTheRestApplied) {
  TfLayerView& view = View();
  Ref<IRegistryNode> node = Ulayergridsettings::LayerNode(kSettings);
  node->GetValue("cgLayerView_State")->SetText("Column.Summa=77;1;0,Column.KBK=wide;1;0,Options=x");
  node->GetValue("cgLayerView_Sort")->SetText("\"KBK=1\",Summa,\"Нет=2\"");
  view.SetLayer(Open(kSettings), 0);
  EXPECT_EQ(Order(view).front(), "Summa");
  EXPECT_EQ(Column(view, "Summa")->Width(), 77);
  EXPECT_EQ(Column(view, "KBK")->TitleSortDirection(), 1);
  node->DropContents();
}

TEST_F(LayerViewTest, ASettingsStoreWithoutARootBindsWithoutSettings) {
  //! A registry whose root is missing, as the host's store before it is set up.
  struct TNoRoot : TInterfacedObject, IRegistry {
    Ref<IRegistryNode> GetRootNode() override { return nullptr; }
  };
  Ref<ILayer> layer = Open(kSettings);
  Ref<IRegistry> kept = Ugridsettings::SettingsRegistry();
  Project->Offer(Ref<IRegistry>(MakeRef<TNoRoot>()));
  struct TRestore {
    Ref<THostProject> Project;
    Ref<IRegistry> Registry;
    ~TRestore() { Project->Offer(Registry); }
  } restore{Project, kept};
  TfLayerView& view = View();
  EXPECT_NO_THROW(view.SetLayer(layer, 0x40));
  EXPECT_EQ(Panel(view, 1), "3");
  // Saving and deleting say what is wrong.
  TLayerRemoteReg reg;
  try {
    reg.SaveViewSettings(view);
    ADD_FAILURE() << "saved into a store without a root";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), Ulayergridsettings::kNoRegistryRoot);
  }
  EXPECT_THROW(reg.DeleteLayerSettings(view.Layer()), EBaseException);
}

}  // namespace

namespace {

// ---- The natural-key form -----------------------------------------------------------------

//! Field descriptions being edited: names with key positions, the cursor on `current`.
Ref<TStaticSet> KeyFields(const std::vector<std::pair<std::string, int>>& rows,
                          const std::string& current) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ИмяПоля", ftString, 100);
  set->CreateField("НатуральныйКлюч", ftInteger);
  set->OpenEmpty();
  for (const auto& [name, key] : rows) {
    set->Append();
    set->FieldByName("ИмяПоля")->SetAsString(name);
    set->FieldByName("НатуральныйКлюч")->SetAsInteger(key);
    set->Post();
  }
  set->Locate("ИмяПоля", Variant(current));
  return set;
}

std::string Listed(TStaticSet& set, const char* name, const char* key) {
  std::string text;
  for (set.First(); !set.Eof(); set.Next())
    text += (text.empty() ? "" : " ") + set.FieldByName(name)->AsString() + ":" +
            set.FieldByName(key)->AsString();
  return text;
}

TEST(NaturalKeyForm, ListsTheKeyAddsTheCurrentFieldMovesRowsAndStoresThePositions) {
  std::unique_ptr<QWidget> made{Ucontrolclasses::CreateControl("TfrmNaturalKey", nullptr, nullptr)};
  auto* form = qobject_cast<TfrmNaturalKey*>(made.get());
  ASSERT_TRUE(form);
  Ref<TStaticSet> source = KeyFields({{"A", 1}, {"B", 0}, {"C", 3}, {"D", 0}}, "D");
  form->LoadFields(source, "НатуральныйКлюч", "ИмяПоля", "НатуральныйКлюч");
  EXPECT_EQ(Ucontrolclasses::ToUtf8(form->Caption()), "\"НатуральныйКлюч\" для \"D\"");
  TStaticSet& keys = *form->ssNKeys;
  // The current field, unkeyed, takes the first free position between the kept ones.
  EXPECT_EQ(Listed(keys, "FieldName", "NaturalKey"), "A:1 D:2 C:3");

  // At the first row: up changes nothing and is off; at the last row down likewise.
  keys.First();
  EXPECT_FALSE(form->bbUp->isEnabled());
  EXPECT_TRUE(form->bbDown->isEnabled());
  form->bbUpClick();
  EXPECT_EQ(Listed(keys, "FieldName", "NaturalKey"), "A:1 D:2 C:3");
  keys.Last();
  EXPECT_FALSE(form->bbDown->isEnabled());
  form->bbDownClick();
  EXPECT_EQ(Listed(keys, "FieldName", "NaturalKey"), "A:1 D:2 C:3");

  // D moves up over A: the positions swap and the cursor stays on D.
  ASSERT_TRUE(keys.Locate("FieldName", Variant("D")));
  QTest::mouseClick(form->bbUp, Qt::LeftButton);
  EXPECT_EQ(keys.FieldByName("FieldName")->AsString(), "D");
  EXPECT_EQ(Listed(keys, "FieldName", "NaturalKey"), "D:1 A:2 C:3");

  form->StoreKeys();
  EXPECT_EQ(Listed(*source, "ИмяПоля", "НатуральныйКлюч"), "A:2 B:0 C:3 D:1")
      << "unlisted fields keep 0";
}

TEST_F(LayerViewTest, AFormFillsAsItReadsAndEndsWithEveryRowCountedAndSummed) {
  TfLayerView& view = View();
  Ref<ILayer> layer = Manager->CreateLayer(Variant(kLong));
  view.SetLayer(layer, 0x43);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The first batch, as the form shows it while the reader waits in the barrier.
  std::vector<int> batches;
  int shownRows = -1;
  std::string count, state, firstCode, title;
  view.setWindowTitle("Длинный");
  bool toolBar = true;
  bool nameWhole = false;
  TDataSetState dataState = dsInactive;
  const bool open = view.ReadFilling(
      &view, [&] { dynamic_cast<TLayer&>(*layer).Open(); },
      [&](int rows) {
        batches.push_back(rows);
        if (batches.size() > 1) return;
        shownRows = view.cgLayerView->model()->rowCount();
        count = Panel(view, 1);
        state = Panel(view, 4);
        title = view.windowTitle().toStdString();
        toolBar = view.tbLayerView->isEnabled();
        TStaticSetModel& model = view.cgLayerView->Model();
        for (int c = 0; c < model.columnCount(); ++c) {
          TField* field = model.FieldAt(c);
          if (field && field->FieldName() == "Код")
            firstCode = model.index(0, c).data().toString().toStdString();
          // The window was laid out before any row was read: the rows' names still show whole.
          if (field && field->FieldName() == "Наименование")
            nameWhole = view.cgLayerView->columnWidth(c) >=
                        view.cgLayerView->fontMetrics().horizontalAdvance(
                            model.index(0, c).data().toString());
        }
        // Typing while the rows arrive edits nothing.
        QTest::keyClicks(view.cgLayerView, "9");
        dataState = view.cgLayerView->DataSet()->State();
      });
  EXPECT_TRUE(open);
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.front(), static_cast<int>(TQueryManager::kProgressRows));
  EXPECT_EQ(shownRows, batches.front()) << "the grid shows the rows read, before the end";
  EXPECT_EQ(count, std::to_string(batches.front()));
  EXPECT_EQ(state, "чтение…");
  EXPECT_EQ(title, "Длинный — чтение…");
  EXPECT_FALSE(firstCode.empty()) << "the first row is painted with its values";
  EXPECT_TRUE(nameWhole) << "the columns are fitted to the first rows, not to none";
  EXPECT_FALSE(toolBar) << "the tool bar waits for the end";
  EXPECT_EQ(dataState, dsBrowse);
  // The end: every row, counted and summed as stored.
  TStaticSet& data = *layer->GetData();
  const auto [stored, storedSum] = StoredLong();
  EXPECT_EQ(stored, kLongRows);
  EXPECT_EQ(data.RecordCount(), stored);
  EXPECT_EQ(view.cgLayerView->model()->rowCount(), stored);
  EXPECT_FALSE(data.Partial());
  EXPECT_EQ(Panel(view, 1), std::to_string(stored));
  EXPECT_EQ(Panel(view, 4), "");
  EXPECT_EQ(view.windowTitle().toStdString(), "Длинный");
  EXPECT_TRUE(view.tbLayerView->isEnabled());
  EXPECT_DOUBLE_EQ(Sum(data, "Сумма"), storedSum);
}

TEST_F(LayerViewTest, EscapeOrClosingStopsTheReadAPartialLayerSavesOnlyItsEdits) {
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "closing the window");
    TfLayerView& view = View();
    Ref<ILayer> layer = Manager->CreateLayer(Variant(kLong));
    view.SetLayer(layer, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    int batches = 0;
    const bool open = view.ReadFilling(
        &view, [&] { dynamic_cast<TLayer&>(*layer).Open(); },
        [&](int) {
          ++batches;
          if (escape)
            QTest::keyClick(view.cgLayerView, Qt::Key_Escape);
          else
            view.close();
        });
    EXPECT_EQ(open, escape);
    EXPECT_EQ(batches, 1) << "the read stops after the batch it was stopped in";
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Active());
    EXPECT_EQ(data.RecordCount(), static_cast<int>(TQueryManager::kProgressRows));
    EXPECT_TRUE(data.Partial());
    EXPECT_EQ(Panel(view, 4), TfLayerView::PartialReadText());
    EXPECT_EQ(Panel(view, 1), std::to_string(TQueryManager::kProgressRows));
    // An edit of a row read is saved; the rows not read stay as stored.
    const auto [before, beforeSum] = StoredLong();
    data.First();
    const double old = data.FieldByName("Сумма")->AsFloat();
    data.Edit();
    data.FieldByName("Сумма")->SetAsFloat(old + 1000);
    data.Post();
    dynamic_cast<TLayer&>(*layer).Save(false);
    const auto [after, afterSum] = StoredLong();
    EXPECT_EQ(after, before) << "no row left unread is deleted";
    EXPECT_DOUBLE_EQ(afterSum, beforeSum + 1000);
  }
}

// The paste button of the grid form: the documents text on the clipboard becomes pending records
// of the bound layer, a key already loaded is asked about once (Yes replaces its record), the
// layer's own button saves, and the stored rows are what the text and the answer say.
TEST_F(LayerViewTest,
       ThePasteButtonBringsTheClipboardsDocumentsAsPendingRecordsTheApplyButtonSaves) {
  static const bool registered = [] {
    Uexportimport::RegisterExportImportControllers();
    Usynchronization::RegisterSynchronizationManager();
    return true;
  }();
  ASSERT_TRUE(registered);
  const std::string alias = "Формы.Вставка";
  const int id = Builder->AddLayer(alias, alias);
  for (const char* name : {"ID", "LayerRef"}) Builder->AddField(id, FieldSpec(name, name, 1, 0));
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  Builder->AddField(id, code);
  Builder->AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  for (auto [key, sum] : {std::pair{"К1", 1.0}, {"К2", 2.0}})
    Builder->AddRow(id, {{"STRFIELD00", key}, {"FLOATFIELD00", sum}, {"NaturalKey", key}});
  struct TCase {
    const char* What;
    int Answer;                            // to the question about К1
    std::map<std::string, double> Stored;  // after the save
  };
  const std::vector<TCase> cases = {
      {"no leaves the loaded key as it was", mrNo, {{"К1", 1}, {"К2", 2}, {"К3", 30}}},
      {"yes replaces it", mrYes, {{"К1", 10}, {"К2", 2}, {"К3", 30}}},
  };
  const std::string text = "<Документы><Компонент Класс=\"" + alias +
                           "\" ВерсияСинхронизатора=\"100\"><Объект Код=\"К1\" Сумма=\"10\"/>"
                           "<Объект Код=\"К3\" Сумма=\"30\"/></Компонент></Документы>";
  auto stored = [&] {
    TSqlParams p;
    p.SetParam("Layer", id);
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select STRFIELD00 as K, FLOATFIELD00 as S from LayerData where LayerRef = @Layer", p);
    std::map<std::string, double> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out[rows->FieldByName("K")->AsString()] = rows->FieldByName("S")->AsFloat();
    return out;
  };
  TfLayerView& view = View();
  view.ShowSaveButton();
  view.show();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The stored rows of the case before: К3 of an earlier case goes.
    Database->ExecQuery("delete from LayerData where LayerRef = " + std::to_string(id) +
                        " and STRFIELD00 = 'К3'");
    // On the clipboard as the exchange puts a documents file's document there.
    Ref<TXmlDocument> copied = TXmlDocument::Create();
    copied->LoadXml(text);
    Ucontrollersitf::CreateController("Платформа.ОперационнаяСистема.ПоместитьОбъектВБуферОбмена")
        ->Perform(TParamValues::Create({{"Объект", Variant(Ref<IInterface>(copied))}}));
    Ref<ILayer> layer = Open(alias);
    view.SetLayer(layer, TLayerGridForm::lvPasteDocuments);
    EXPECT_THAT(view.ShownToolBarControls(), ::testing::Contains("btnPasteDocuments"));
    QApplication::processEvents();
    ASSERT_TRUE(view.btnPasteDocuments->isVisible());
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectMessageBox("Данные для поля \"Код\" К1 уже закачивались. Перезаписать?", c.Answer);
    {
      TModalHostScope scope(host);
      QTest::mouseClick(view.btnPasteDocuments, Qt::LeftButton);
    }
    EXPECT_TRUE(host->VerifyAllShown());
    EXPECT_GT(layer->GetData()->ChangeCount(), 0);
    EXPECT_NE(stored(), c.Stored) << "nothing is written before the save";
    QTest::mouseClick(view.gtbApply, Qt::LeftButton);
    EXPECT_EQ(layer->GetData()->ChangeCount(), 0);
    EXPECT_EQ(stored(), c.Stored);
  }
}

}  // namespace
