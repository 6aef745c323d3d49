// The grid set-up of layers read from the test database through the running layers manager: the
// columns the customizer builds, its permissions with the navigator and the locks' alert, the
// edit button's dialogs and the reference book's list in a cell, worked through the scripted
// modal host with QTest; the edit button of organization and classifier fields choosing in the
// host's record-choice dialog. (The choice in the reference-book selection form is tested with
// that form, in the layer forms' library.)
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <memory>

#include "handbooks/HandbookLinkedKinds.h"
#include "handbooks/LayerHandbookObject.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-controllers/LayerControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "layer-runtime/ui/HandbookChoiceForm.h"
#include "layer-runtime/ui/MultiNumericForm.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/events/Logging.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/IniFile.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/SqlScript.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/GridPickEdit.h"
#include "platform/ui/StdControls.h"

namespace {

using namespace Uhandbooktest;

// Declare creates the layers under these aliases and the tests open them by the same ones. They
// must differ from each other and from the fixture's own layers, because the layers are built once
// and shared by the tests that follow.
constexpr const char* kGridAlias = "Тест.Грид.Настройка";
constexpr const char* kChoiceAlias = "Тест.Грид.СоСсылкой";
constexpr const char* kDetailAlias = "Тест.Грид.Деталь";
constexpr const char* kSourceAlias = "Тест.Грид.Источник";
constexpr const char* kSummaryAlias = "Тест.Грид.Свод";
constexpr const char* kRegionsAlias = "Тест.Грид.Регионы";
constexpr const char* kCompaniesAlias = "Тест.Грид.Организации";
constexpr const char* kVisitsAlias = "Тест.Грид.Поездки";
constexpr const char* kSuppliesAlias = "Тест.Грид.Поставки";
// The fields whose columns the customizer adds as system columns.
constexpr const char* kSystemColumns[] = {"ControlMessage", "Author",      "CreaterUser",
                                          "CreateDate",     "UpdaterUser", "UpdateDate",
                                          "LayerVersion"};
// The name under which the customizer looks for the detail-copy handler. One test first leaves it
// unregistered and searches the log for this very text, then registers a controller under it.
constexpr const char* kCopyDetail = "Платформа.Представление.Грид.ОбработчикиКопированияДетали";

// Wraps a lambda as a controller that can be connected to a layer's event or registered under a
// name. The lambda is kept and called later, so whatever it captures by reference has to live as
// long as the controller can still be called.
Ref<IController> Fn(TFunctionController::TBody body) {
  return Ref<IController>(MakeRef<TFunctionController>(std::move(body)));
}

//! The alerts the host shows.
class TRecordedAlerts : public TInterfacedObject, public IAlertService {
 public:
  // Records the text and the display time and returns at once; the unnamed middle argument is not
  // recorded. Tests read `shown` by index, so the order of the alerts matters.
  int ShowAlert(const std::string& text, int, int milliseconds) override {
    shown.emplace_back(text, milliseconds);
    return 0;
  }
  std::vector<std::pair<std::string, int>> shown;
};

//! The named controllers of these tests, registered once for the program.
TDynamicObjectFactory& NamedControllers() {
  // The static's initializer runs on the first call only, so the factory is hooked into the global
  // one once, however many tests ask for it. It lives until the program ends, which is why the
  // tests take back the names they register here.
  static Ref<TDynamicObjectFactory> controllers = [] {
    auto f = MakeRef<TDynamicObjectFactory>("Контроллеры.Грид");
    Uglobalvars::ObjectFactory()->RegisterChild("System.Controllers", f);
    // The steps every calculation pipeline runs, as the start-up registers them.
    Ulayercontrollers::RegisterLayerControllers();
    return f;
  }();
  return *controllers;
}

// Adds two things to the handbook fixture: the layers these tests open, declared once in the test
// database, and a scripted modal host for each test. A test queues the dialogs it expects on Modal
// before the call that opens them, and the queued action plays the user while that call is still
// running.
class LayerGridSetupTest : public HandbookFixture {
 protected:
  // The base set-up comes first because Declare works through the Builder and the Database it
  // provides. A message from the scripted host becomes a test failure, so a dialog nobody expected
  // cannot pass unnoticed.
  void SetUp() override {
    HandbookFixture::SetUp();
    Declare();
    Modal = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    scope_ = std::make_unique<TModalHostScope>(Ref<IModalHost>(Modal));
  }
  // The check for expected dialogs that were not shown comes while the host is still installed;
  // then the host is taken out, and the base fixture is torn down last, the reverse of SetUp.
  void TearDown() override {
    Modal->VerifyAllShown();
    scope_.reset();
    HandbookFixture::TearDown();
  }

  // Builds every shared layer on the first call and does nothing afterwards. The flag is set
  // before the work starts, so if a step throws, later tests do not try to add the same layers
  // again; they run with what was built so far.
  void Declare() {
    static bool declared = false;
    if (declared) return;
    declared = true;
    // Positions whose last non-zero digit stands at places 2, 4 and 6 of nine.
    const int grid = Builder->AddLayer(kGridAlias, "Настройка грида");
    // Adds the position to a field description. The customizer derives the column's title level
    // from it: written with nine digits, 10000000 is 010000000 and gives level 0, 10100000 gives
    // level 1 and 10101000 gives level 2.
    auto field = [&](const char* name, const char* column, int type, int role, int position) {
      TFieldSpec spec = FieldSpec(name, column, type, role);
      spec.Position = position;
      return spec;
    };
    TFieldSpec id = field("ID", "ID", 1, 0, 1000000);
    // Hidden 1 means an ordinary user gets no column for the field at all. Compare \"ВСетке\"
    // below, where Hidden 2 still makes a column, but one marked hidden in the grid.
    id.Hidden = 1;
    Builder->AddField(grid, id);
    TFieldSpec layerRef = field("LayerRef", "LayerRef", 1, 0, 2000000);
    layerRef.Hidden = 1;
    Builder->AddField(grid, layerRef);
    Builder->AddField(grid, field("Name", "STRFIELD00", 3, 2, 10000000));
    TFieldSpec sum = field("Сумма", "INTFIELD00", 1, 2, 10100000);
    sum.DisplayLabel = "Сумма плана";
    Builder->AddField(grid, sum);
    Builder->AddField(grid, field("Детали", "INTFIELD01", 1, 2, 10101000));
    TFieldSpec hidden = field("Скрытое", "INTFIELD02", 1, 2, 20000000);
    hidden.Hidden = 1;
    Builder->AddField(grid, hidden);
    TFieldSpec inGrid = field("ВСетке", "INTFIELD03", 1, 2, 30000000);
    // With 2 the column exists and carries gcoHidden, so it can be found by name although it is
    // not shown; the column test relies on this difference from 1.
    inGrid.Hidden = 2;
    Builder->AddField(grid, inGrid);
    Builder->AddField(grid, field("Дата", "INTFIELD04", 5, 2, 40000000));
    TFieldSpec list = field("Список", "STRFIELD01", 20, 2, 50000000);
    list.FieldSize = 100;
    Builder->AddField(grid, list);
    // Role 3 with a formula makes a computed field, so its column must come out without
    // gcoEditing. The formula names the field \"Сумма\", whose label is \"Сумма плана\", so that
    // the hint test can tell a name from a label.
    TFieldSpec formula = field("Формула", "INTFIELD05", 1, 3, 60000000);
    formula.Formula = "Сумма*2";
    Builder->AddField(grid, formula);
    // The value here decides the lock in the delete test: 1 in the first row blocks deleting, 0 in
    // the second leaves the record free.
    Builder->AddField(grid, field("LockFlag", "INTFIELD06", 1, 2, 70000000));
    TFieldSpec longText = field("Текст", "STRFIELD03", 3, 2, 75000000);
    longText.FieldSize = 300;
    Builder->AddField(grid, longText);
    Builder->AddField(grid, field("Деньги", "FLOATFIELD00", 4, 2, 77000000));
    // Hidden like the identifier, yet the customizer shows it all the same, as its own system
    // column titled \"Автор\" in the authorship group.
    TFieldSpec author = field("CreaterUser", "STRFIELD02", 3, 0, 80000000);
    author.Hidden = 1;
    Builder->AddField(grid, author);
    // Gives a full name to the record that holds the login, so that the author's hint has
    // something to find. The condition on the empty INTFIELD00 narrows the update to rows that
    // carry the login in STRFIELD00 and no number there.
    TSqlParams user;
    user.SetParam("Name", Variant("Пётр Петров"));
    user.SetParam("Login", Variant("petrov"));
    Database->ExecQuery(
        "update LayerData set STRFIELD01 = @Name where STRFIELD00 = @Login and INTFIELD00 is null",
        user);
    // Rows are keyed by storage column, not by field name: STRFIELD00 is \"Name\", INTFIELD00 is
    // \"Сумма\", STRFIELD01 is \"Список\". This record is the locked one with every tested value
    // filled in; the date is stored as the number 20240105.
    Builder->AddRow(grid, {{"STRFIELD00", Variant("Утверждённая")},
                           {"INTFIELD00", Variant(10)},
                           {"INTFIELD04", Variant(20240105)},
                           {"STRFIELD01", Variant("1,2")},
                           {"INTFIELD06", Variant(1)},
                           {"FLOATFIELD00", Variant(-1234.5)},
                           {"STRFIELD02", Variant("petrov")}});
    // The free record. Its sum, date and money stay empty to test hints and colours on missing
    // values, and its login matches no user.
    Builder->AddRow(grid, {{"STRFIELD00", Variant("Свободная")},
                           {"INTFIELD06", Variant(0)},
                           {"STRFIELD02", Variant("никто")}});

    // A detail with a field of its own details.
    const int detail = Builder->AddLayer(kDetailAlias, "Деталь");
    Builder->AddField(detail, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(detail, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(detail, FieldSpec("Name", "STRFIELD00", 3, 2));
    Builder->AddField(detail, FieldSpec("Строки", "INTFIELD00", 14, 2));

    // A layer fetching a field of another: both have a field "Объём", each its own label.
    const int source = Builder->AddLayer(kSourceAlias, "Источник");
    Builder->AddField(source, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(source, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(source, FieldSpec("Name", "STRFIELD00", 3, 1));
    TFieldSpec sourceVolume = FieldSpec("Объём", "INTFIELD00", 1, 2);
    sourceVolume.DisplayLabel = "Объём источника";
    Builder->AddField(source, sourceVolume);
    const int summary = Builder->AddLayer(kSummaryAlias, "Свод");
    Builder->AddField(summary, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(summary, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(summary, FieldSpec("Name", "STRFIELD00", 3, 1));
    TFieldSpec ownVolume = FieldSpec("Объём", "INTFIELD00", 1, 2);
    ownVolume.DisplayLabel = "Свой объём";
    Builder->AddField(summary, ownVolume);
    TFieldSpec fetched = FieldSpec("Взятое", "INTFIELD01", 1, 3);
    // The finished text is ВзятьИз(\"Тест.Грид.Источник\",\"Объём\",\"Name\",1). The quoted
    // \"Объём\" means the source layer's field, although this layer has a field of the same name;
    // the hint test checks that the right label is taken.
    fetched.Formula = std::string("ВзятьИз(\"") + kSourceAlias + "\",\"Объём\",\"Name\",1)";
    Builder->AddField(summary, fetched);
    TFieldSpec twice = FieldSpec("Двойное", "INTFIELD02", 1, 3);
    twice.Formula = "Объём*2";
    Builder->AddField(summary, twice);
    Builder->AddRow(summary, {{"STRFIELD00", Variant("Строка")}, {"INTFIELD00", Variant(4)}});

    // A reference book of companies whose region refers to a second book, and a layer of
    // supplies referring to the companies, with the company's region beside the reference.
    auto link = [&](int fieldId, int master, const std::string& linkedName) {
      // Ties a field to a reference field of the same layer: LinkedField holds the ID of the
      // reference, LinkedName the name of the book's field to show. Both IDs come from AddField,
      // so the reference must be added before the fields that hang on it.
      TSqlParams params;
      params.SetParam("M", Variant(master));
      params.SetParam("N", Variant(linkedName));
      params.SetParam("ID", Variant(fieldId));
      Database->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
                          params);
    };
    const int regions = Builder->AddLayer(kRegionsAlias, "Регионы");
    Builder->AddField(regions, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(regions, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(regions, FieldSpec("Код", "INTFIELD00", 1, 1));
    Builder->AddField(regions, FieldSpec("Name", "STRFIELD00", 3, 2));
    // AddRow answers the new record's ID, which the visits row further down stores as its
    // reference. The literal could not be written there, since the database assigns it.
    const int south = Builder->AddRow(
        regions, {{"INTFIELD00", Variant(7)}, {"STRFIELD00", Variant("Южный край")}});
    const int companies = Builder->AddLayer(kCompaniesAlias, "Организации");
    Builder->AddField(companies, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(companies, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(companies, FieldSpec("ИНН", "INTFIELD00", 1, 1));
    Builder->AddField(companies, FieldSpec("Name", "STRFIELD00", 3, 2));
    TFieldSpec region = FieldSpec("Регион", "INTFIELD01", 13, 2);
    region.ClsName = kRegionsAlias;
    const int regionId = Builder->AddField(companies, region);
    link(Builder->AddField(companies, FieldSpec("КодРегиона", "INTFIELD02", 1, 2)), regionId,
         "Код");
    // The company keeps both the reference and the region's code; 7 is the \"Код\" of the region
    // added above.
    Builder->AddRow(companies, {{"INTFIELD00", Variant(501)},
                                {"STRFIELD00", Variant("Ромашка")},
                                {"INTFIELD01", Variant(1)},
                                {"INTFIELD02", Variant(7)}});
    const int supplies = Builder->AddLayer(kSuppliesAlias, "Поставки");
    Builder->AddField(supplies, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(supplies, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec company = FieldSpec("Организация", "INTFIELD00", 13, 2);
    company.ClsName = kCompaniesAlias;
    const int companyId = Builder->AddField(supplies, company);
    link(Builder->AddField(supplies, FieldSpec("ИННОрг", "INTFIELD01", 1, 2)), companyId, "ИНН");
    link(Builder->AddField(supplies, FieldSpec("РегионОрг", "INTFIELD02", 1, 2)), companyId,
         "Регион");
    // Visits: a reference to the regions that no linked field shows.
    const int visits = Builder->AddLayer(kVisitsAlias, "Поездки");
    Builder->AddField(visits, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(visits, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec visited = FieldSpec("Регион", "INTFIELD00", 13, 2);
    visited.ClsName = kRegionsAlias;
    Builder->AddField(visits, visited);
    Builder->AddRow(visits, {{"INTFIELD00", Variant(south)}});

    // A reference to the book with its key and name links, and a note the copies share.
    const int choice = Builder->AddLayer(kChoiceAlias, "Выбор книг");
    Builder->AddField(choice, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(choice, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // The reference itself is a type 13 field and ClsName names the layer that serves as its book.
    // \"КодКниги\" and \"ИмяКниги\" below get their meaning only from the link made in the loop at
    // the end.
    TFieldSpec book = FieldSpec("Книга", "INTFIELD00", 13, 2);
    book.ClsName = kBookAlias;
    const int bookId = Builder->AddField(choice, book);
    const int codeId = Builder->AddField(choice, FieldSpec("КодКниги", "INTFIELD01", 1, 2));
    const int nameId = Builder->AddField(choice, FieldSpec("ИмяКниги", "STRFIELD00", 3, 4));
    Builder->AddField(choice, FieldSpec("Примечание", "STRFIELD01", 3, 2));
    TFieldSpec required = FieldSpec("Обязательное", "STRFIELD02", 3, 2);
    // A record of this layer needs a value here before it is posted, so the combo test fills the
    // field first, while tests that only cancel their new record can leave it out.
    required.Required = 1;
    Builder->AddField(choice, required);
    // Both linked fields hang on the same reference: \"КодКниги\" shows the book's \"Код\" and
    // \"ИмяКниги\" its \"Name\".
    for (const auto& [fieldId, linkedName] :
         std::vector<std::pair<int, std::string>>{{codeId, "Код"}, {nameId, "Name"}}) {
      TSqlParams params;
      params.SetParam("M", Variant(bookId));
      params.SetParam("N", Variant(linkedName));
      params.SetParam("ID", Variant(fieldId));
      Database->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
                          params);
    }
  }

  //! A grid over the layer's rows, set up by its customizer.
  std::unique_ptr<TCoolGrid> GridOf(const Ref<TLayer>& layer, QWidget* parent = nullptr) {
    // The caller owns the grid. With a parent given, the pointer must be destroyed before the
    // parent, since a Qt parent deletes its remaining children and the grid would then be deleted
    // twice. The data set is bound before CustomizeGrid, which builds the columns, and the tests
    // unbind it when they are done.
    auto grid = std::make_unique<TCoolGrid>(parent);
    grid->SetDataSet(layer->GetData());
    layer->Customizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
    return grid;
  }

  Ref<TScriptedModalHost> Modal;

 private:
  // Keeps the scripted host installed while it exists. It is released in TearDown, after the check
  // of the expected dialogs.
  std::unique_ptr<TModalHostScope> scope_;
};

// Pads the position to nine digits and looks where the last non-zero digit stands: places 1 and 2
// give level 0, 3 and 4 give 1, 5 and 6 give 2, 7 and 8 give 3, place 9 gives 4. So 10110000 is
// 010110000, its last non-zero digit is at place 5, and the level is 2. Zero, a negative number
// and a ten-digit number fall back to level 0.
TEST(LayerGridTitleLevels, FollowTheLastNonZeroDigitOfTheNineDigitPosition) {
  struct Row {
    int64_t position;
    int level;
  } rows[] = {
      {0, 0},        {10000000, 0},  {90000000, 0}, {10100000, 1},   {11000000, 1},
      {10101000, 2}, {10110000, 2},  {10101010, 3}, {10101100, 3},   {10101011, 4},
      {1, 4},        {100000000, 0}, {-5, 0},       {1000000000, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(TLayerCustomizer::TitleLevelOfPosition(r.position), r.level) << r.position;
}

// Walks one layer through three grids: an ordinary user's, the administrator's and one built under
// the debug switch. What a grid shows is settled while CustomizeGrid runs, so the user or the
// setting is changed just before each grid is built and the checks come afterwards.
TEST_F(LayerGridSetupTest, CustomizeGridBuildsTheColumnsBetweenItsTwoEvents) {
  Ref<TLayer> layer = OpenLayer(kGridAlias);
  std::vector<std::string> events;
  for (const char* name : {"ДоНастройкиГрида", "ПослеНастройкиГрида"})
    layer->ConnectController(
        name, Fn([&events, name](const Ref<IParamValues>& p) {
          // Each event must carry both the grid and the layer. The suffix is added only if both
          // parameters yield the expected interface, so a missing one shows up as a different
          // string in the comparison.
          const bool grid =
              static_cast<bool>(Supports<ICoolGrid>(p->Get_Value("Грид").AsInterface()));
          const bool self = static_cast<bool>(p->Get_AsItf<ILayer>("Слой"));
          events.push_back(std::string(name) + (grid && self ? " (слой, грид)" : ""));
        }));

  // Anything but a grid is refused before any event.
  try {
    // The layer itself serves as the wrong argument: it is a valid interface, but not a grid. FAIL
    // is reached only if the call does not throw.
    layer->Customizer()->CustomizeGrid(Ref<IInterface>(static_cast<ILayer*>(layer.get())));
    FAIL() << "accepted";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerCustomizer.CustomizeGrid: нужен TCoolGrid");
  }
  EXPECT_TRUE(events.empty());

  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  // Compared before the other two grids are built, because each further CustomizeGrid on this
  // layer raises both events again and would lengthen the list.
  EXPECT_EQ(events, (std::vector<std::string>{"ДоНастройкиГрида (слой, грид)",
                                              "ПослеНастройкиГрида (слой, грид)"}));
  TGridColumns& columns = *grid->Columns();
  struct Expected {
    const char* field;
    // The levels follow from the positions given in Declare: 10000000, 10100000 and 10101000 end
    // at places 2, 4 and 6 of nine, hence 0, 1 and 2.
    int level;
  } levels[] = {{"Name", 0}, {"Сумма", 1}, {"Детали", 2}};
  for (const Expected& e : levels) {
    TGridColumn* column = columns.FindByFieldName(e.field);
    ASSERT_NE(column, nullptr) << e.field;
    EXPECT_EQ(column->TitleLevel(), e.level) << e.field;
  }
  // The levels build the title tree: "Детали" stands under "Сумма", "Сумма" under "Name".
  EXPECT_EQ(columns.TitlePath(*columns.FindByFieldName("Детали")),
            (std::vector<std::string>{"Name", "Сумма плана", "Детали"}));
  // Hidden 1 leaves no column to find, while Hidden 2 leaves one that is found but not shown.
  EXPECT_EQ(columns.FindByFieldName("Скрытое"), nullptr);
  EXPECT_EQ(columns.FindByFieldName("ID"), nullptr);
  ASSERT_NE(columns.FindByFieldName("ВСетке"), nullptr);
  EXPECT_TRUE(columns.FindByFieldName("ВСетке")->HasOption(gcoHidden));
  EXPECT_FALSE(columns.FindByFieldName("ВСетке")->Shown());
  EXPECT_FALSE(columns.FindByFieldName("Формула")->HasOption(gcoEditing)) << "a computed field";
  EXPECT_TRUE(columns.FindByFieldName("Name")->HasOption(gcoEditing));
  EXPECT_EQ(grid->KeyFields().toStdString(), "[NaturalKey]");
  // The customizer has to fill all three callbacks. The tests below drive the grid through
  // EditButtonClick, CanAction and Notify, so a missing one would break them in less obvious ways.
  EXPECT_TRUE(grid->OnEditButtonClick && grid->OnCanAction && grid->OnNotify);
  ASSERT_NE(grid->SelectedColumn(), nullptr);
  EXPECT_EQ(grid->SelectedColumn()->FieldName(), "Name");

  // The database administrator gets the hidden identifier as a column to show.
  ActAs("SYSDBA");
  std::unique_ptr<TCoolGrid> administrator = GridOf(layer);
  // The user counts only while the columns are being built, so the usual one is put back before
  // the checks and the rest of the test runs under ordinary rights.
  ActAs("ivanov");
  TGridColumn* id = administrator->Columns()->FindByFieldName("ID");
  ASSERT_NE(id, nullptr);
  // The column is there to be switched on, but starts invisible, which is what sets the
  // administrator's grid apart both from the ordinary one, without the column, and from the debug
  // one.
  EXPECT_FALSE(id->Visible());
  EXPECT_EQ(id->TitleCaption(), "ID");
  EXPECT_EQ(id->Width(), 70);
  EXPECT_TRUE(id->HasOption(gcoReadOnly) && id->HasOption(gcoSystem));
  administrator->SetDataSet(nullptr);

  // The debug switch of hidden columns shows them; hidden-in-grid stays marked.
  auto previous =
      Manager->ReplaceSettingsIniFile(TIniFile::FromText("[Layers]\nShowHiddenColumns=1\n"));
  std::unique_ptr<TCoolGrid> debug = GridOf(layer);
  // The former settings go back as soon as the grid is built. The checks that follow show that
  // columns made under the switch stay in the grid without it.
  Manager->ReplaceSettingsIniFile(std::move(previous));
  ASSERT_NE(debug->Columns()->FindByFieldName("Скрытое"), nullptr);
  EXPECT_TRUE(debug->Columns()->FindByFieldName("Скрытое")->Shown());
  ASSERT_NE(debug->Columns()->FindByFieldName("ID"), nullptr);
  EXPECT_TRUE(debug->Columns()->FindByFieldName("ВСетке")->HasOption(gcoHidden));
  grid->SetDataSet(nullptr);
  debug->SetDataSet(nullptr);
}

// The system columns the customizer adds (the control result, the authorship group and its
// columns, the dates) are at least as wide as their own titles in the header's font, and the
// authorship group's band over its columns as wide as its caption: the grid fits them to the
// title as it fits a described column without a width, so no title ("Дата изменения",
// "Авторизация" over "Автор") is cut on screen.
TEST_F(LayerGridSetupTest, NoSystemColumnIsNarrowerThanItsTitle) {
  // Measures each title in the font the header really uses and compares it with the width
  // available to it: for a group's caption, the joint width of the neighbouring columns under it.
  // The last loop makes sure that the expected system columns were among those measured.
  Ref<TLayer> layer = OpenLayer(kGridAlias);
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  const QAbstractItemModel& model = *grid->model();
  const TGridColumns& columns = *grid->Columns();
  // The width of the shown columns whose titles stand under `owner` at `level`, around `at`.
  auto band = [&](int at, size_t level, const TGridColumn* owner) {
    // Tells whether the title at `level` above column c is `owner` itself, compared by address, so
    // two groups with equal captions are not taken for one. The size check comes first because a
    // column with a shallower title has no entry at that level.
    auto under = [&](int c) {
      TGridColumn* column = grid->ColumnAt(c);
      if (!column) return false;
      const auto owners = columns.TitleOwners(*column);
      return owners.size() > level && owners[level] == owner;
    };
    // Sums leftwards from `at` and then rightwards from the next column, so `at` is counted once.
    // With 50, 60 and 40 under one owner and `at` on the middle one, it adds 60 and 50, then 40,
    // and gives 150. Either walk stops at the first column under another title.
    int width = 0;
    for (int c = at; c >= 0 && under(c); --c) width += grid->columnWidth(c);
    for (int c = at + 1; c < model.columnCount() && under(c); ++c) width += grid->columnWidth(c);
    return width;
  };
  std::vector<std::string> checked;
  for (int c = 0; c < model.columnCount(); ++c) {
    TGridColumn* column = grid->ColumnAt(c);
    if (!column) continue;
    const std::string name = column->FieldName();
    // Described fields are skipped; only the columns the customizer adds by itself are measured.
    if (std::none_of(std::begin(kSystemColumns), std::end(kSystemColumns),
                     [&](const char* system) { return name == system; }))
      continue;
    // The model may give a column its own title font. Measuring with the header's general font
    // would then compare the width with the wrong text size, so that one is only the fallback.
    const QVariant font = model.headerData(c, Qt::Horizontal, Qt::FontRole);
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>()
                                              : grid->horizontalHeader()->font());
    const auto owners = columns.TitleOwners(*column);
    // Goes over the whole title path of the column, so a group's caption is checked as well as the
    // column's own title. The group is checked again from each of its columns, with the same sum.
    for (size_t level = 0; level < owners.size(); ++level) {
      const QString caption = QString::fromStdString(owners[level]->TitleCaption());
      EXPECT_GE(band(c, level, owners[level]), metrics.horizontalAdvance(caption))
          << name << ": " << caption.toStdString();
    }
    checked.push_back(name);
  }
  // The fixture's data layer has the authorship group, its four columns and the control result.
  for (const char* name :
       {"ControlMessage", "Author", "CreaterUser", "CreateDate", "UpdaterUser", "UpdateDate"})
    EXPECT_NE(std::find(checked.begin(), checked.end(), name), checked.end()) << name;
  grid->SetDataSet(nullptr);
}

// The refusal text is put together from two sources: the customizer's own beginning, which depends
// on the action, and the reason that a named hint controller gives for the context \"$Locks\". The
// test supplies both hint controllers and the alert service, then watches one CanAction call show
// the alert and switch off the navigator's button.
TEST_F(LayerGridSetupTest, DeletingALockedRecordDisablesTheDeleteButtonWithTheLocksAlert) {
  auto alerts = MakeRef<TRecordedAlerts>();
  Project->Offer(IAlertService::IID, Ref<IInterface>(Ref<IAlertService>(alerts)));
  int resets = 0;
  // Counts only resets of the \"$Locks\" context. The lambda refers to the local counter, so the
  // registration has to be removed before the test returns.
  NamedControllers().RegisterInstance("Платформа.Подсказки.СброситьКонтекст",
                                      Ref<IInterface>(Fn([&resets](const Ref<IParamValues>& p) {
                                        if (p->Get_AsString("Контекст") == "$Locks") ++resets;
                                      })));
  // The reason is given only if the caller asks for this context with \"Сбросить\" equal to 1.
  // With other parameters the result stays unset, and the alert's text would no longer match.
  NamedControllers().RegisterInstance(
      "Платформа.Подсказки.ПолучитьТекст", Ref<IInterface>(Fn([](const Ref<IParamValues>& p) {
        if (p->Get_AsString("Контекст") == "$Locks" && p->Get_Value("Сбросить").AsInteger() == 1)
          p->Set_Value("Результат", "запись утверждена");
      })));

  Ref<TLayer> layer = OpenLayer(kGridAlias);
  layer->Customizer()->SetEditable(true);
  TStaticSet& data = *layer->GetData();
  QWidget form;
  // Owned by the form, like other Qt children. The grid gets the same parent and the same data set
  // below, and it is never handed the navigator, yet its answers must change the navigator's
  // buttons.
  auto* navigator = new TDBNavigatorEx(&form);
  navigator->SetDataSet(layer->GetData());
  std::unique_ptr<TCoolGrid> grid = GridOf(layer, &form);
  ASSERT_TRUE(data.Locate("Name", Variant("Утверждённая"), 0));

  EXPECT_FALSE(grid->CanAction(gaDelete));
  EXPECT_TRUE(navigator->DisabledButtons() & nbDelete);
  EXPECT_FALSE(navigator->ButtonEnabled(nbDelete));
  // One refused action gives one alert: asking the navigator about its button must not repeat it.
  ASSERT_EQ(alerts->shown.size(), 1u);
  EXPECT_EQ(alerts->shown[0].first, "Удаление блокировано: запись утверждена");
  EXPECT_EQ(alerts->shown[0].second, 5000);
  EXPECT_EQ(resets, 1);
  // Inserting is allowed on the locked record; the insert button stays enabled.
  EXPECT_TRUE(grid->CanAction(gaInsert));
  EXPECT_FALSE(navigator->DisabledButtons() & nbInsert);
  EXPECT_EQ(alerts->shown.size(), 1u);

  // The free record: the record-changed notification enables the button again, silently.
  ASSERT_TRUE(data.Locate("Name", Variant("Свободная"), 0));
  // Moving the cursor is followed by an explicit notification, which stands for what happens when
  // the user changes rows.
  grid->Notify(gnRecordChanged);
  EXPECT_FALSE(navigator->DisabledButtons() & nbDelete);
  EXPECT_EQ(alerts->shown.size(), 1u);

  // A layer that may not be edited refuses inserts with the insert text.
  layer->Customizer()->SetEditable(false);
  EXPECT_FALSE(grid->CanAction(gaInsertCopy));
  ASSERT_EQ(alerts->shown.size(), 2u);
  // The copying insert gets the insert wording, and the reason comes from the same controller as
  // before; only the beginning of the text differs from the delete alert.
  EXPECT_EQ(alerts->shown[1].first, "Добавление блокировано: запись утверждена");
  grid->SetDataSet(nullptr);
  navigator->SetDataSet(nullptr);
  // The factory outlives the test and one of the handlers refers to a local counter, so both names
  // are removed here, and the alert service is withdrawn for the same reason.
  NamedControllers().UnregisterClass("Платформа.Подсказки.СброситьКонтекст");
  NamedControllers().UnregisterClass("Платформа.Подсказки.ПолучитьТекст");
  Project->Withdraw(IAlertService::IID);
}

// The action queued on the host runs inside EditButtonClick, so each expectation has to stand
// before its click. The first one switches the dialog from the loaded list to a range and
// confirms, the second cancels; the field must change after the first only.
TEST_F(LayerGridSetupTest, TheEditButtonOfANumericListCellWritesTheDialogsResult) {
  Ref<TLayer> layer = OpenLayer(kGridAlias);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  ASSERT_TRUE(data.Locate("Name", Variant("Утверждённая"), 0));
  TGridColumn* column = grid->Columns()->FindByFieldName("Список");
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(column->HasEditStyle(gesEllipsis));
  std::string loaded;
  Modal->ExpectFormAction(TfMultiNumericForm::kCaption, [&](const Ref<IInterface>& face) {
    auto* form =
        dynamic_cast<TfMultiNumericForm*>(dynamic_cast<TFormModalAdapter*>(face.get())->Form());
    ASSERT_NE(form, nullptr);
    // The cell holds \"1,2\", which the dialog has to recognise as a list and not as a range or a
    // single number.
    loaded = form->rbMulti->isChecked() ? "список" : "иное";
    // Choosing the range first matters: on OK the dialog builds the text from the chosen mode, so
    // 3 and 7 become \"3-7\" and the loaded list is dropped.
    QTest::mouseClick(form->rbRange, Qt::LeftButton);
    form->edRangeFirst->SetText("3");
    form->edRangeLast->SetText("7");
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
  });
  grid->EditButtonClick(*column);
  EXPECT_EQ(loaded, "список") << "the cell's list is loaded into the dialog";
  EXPECT_EQ(data.FieldByName("Список")->AsString(), "3-7");
  // The button's handler must finish the edit it began: the value is already posted, not left in
  // an open record.
  EXPECT_EQ(data.State(), dsBrowse);

  // Cancelling leaves the value.
  Modal->ExpectFormAction(TfMultiNumericForm::kCaption, [&](const Ref<IInterface>& face) {
    auto* form =
        dynamic_cast<TfMultiNumericForm*>(dynamic_cast<TFormModalAdapter*>(face.get())->Form());
    QTest::mouseClick(form->btnCancel, Qt::LeftButton);
  });
  grid->EditButtonClick(*column);
  EXPECT_EQ(data.FieldByName("Список")->AsString(), "3-7");
  grid->SetDataSet(nullptr);
}

// The hint depends on the current record and on the kind of field, so one grid is asked about
// several columns and then about the second record, where the date is empty and the login is
// unknown.
TEST_F(LayerGridSetupTest, HintsGiveTheLongDateAndTheFormula) {
  Ref<TLayer> layer = OpenLayer(kGridAlias);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  ASSERT_TRUE(data.Locate("Name", Variant("Утверждённая"), 0));
  TGridColumns& columns = *grid->Columns();
  EXPECT_EQ(columns.FindByFieldName("Дата")->Hint(), "5 января 2024 г.");
  const std::string formula = columns.FindByFieldName("Формула")->Hint();
  // The formula \"Сумма*2\" is shown with the field's label in brackets and blanks around it. The
  // check looks for this part inside the hint because other text may stand before the line break.
  EXPECT_NE(formula.find("\r\nФОРМУЛА= [Сумма плана] *2"), std::string::npos) << formula;
  EXPECT_EQ(columns.FindByFieldName("Name")->Hint(), "Утверждённая");
  // The author's column: a system column whose hint is the user's name, found by the login.
  TGridColumn* author = columns.FindByFieldName("CreaterUser");
  ASSERT_NE(author, nullptr);
  EXPECT_EQ(author->TitleCaption(), "Автор");
  EXPECT_EQ(author->TitleLevel(), 1);
  EXPECT_TRUE(author->HasOption(gcoReadOnly));
  EXPECT_EQ(author->Hint(), "Пётр Петров");
  ASSERT_TRUE(data.Locate("Name", Variant("Свободная"), 0));
  EXPECT_EQ(author->Hint(), "никто") << "an unknown login stays as it is";
  EXPECT_EQ(columns.FindByFieldName("Дата")->Hint(), "");
  // Cells that may not be edited are drawn on the button face.
  layer->Customizer()->SetEditable(false);
  EXPECT_EQ(columns.FindByFieldName("Name")->CellParams().Background, clBtnFace);
  layer->Customizer()->SetEditable(true);
  EXPECT_EQ(columns.FindByFieldName("Name")->CellParams().Background, clNone);
  // Editing the layer is allowed again at this point, but a computed field still cannot be edited,
  // so its cell keeps the button face while \"Name\" has lost it.
  EXPECT_EQ(columns.FindByFieldName("Формула")->CellParams().Background, clBtnFace);
  grid->SetDataSet(nullptr);
}

TEST_F(LayerGridSetupTest, ALongTextIsEditedInTheTextEntryDialogToItsLengthInCharacters) {
  Ref<TLayer> layer = OpenLayer(kGridAlias);
  layer->Customizer()->SetEditable(true);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  ASSERT_TRUE(data.Locate("Name", Variant("Свободная"), 0));
  TGridColumn* column = grid->Columns()->FindByFieldName("Текст");
  ASSERT_NE(column, nullptr);
  std::string letters;
  // Each of these letters takes two bytes in UTF-8, so the text has 300 characters but 600 bytes.
  // It passes only if the limit, taken from the field's size of 300, is counted in characters.
  for (int i = 0; i < 300; ++i) letters += "ж";
  // The scripted host refuses a text longer than the dialog's limit.
  Modal->ExpectTextEntry("Текст", letters);
  grid->EditButtonClick(*column);
  ASSERT_EQ(Modal->Shown().size(), 1u);
  EXPECT_EQ(Modal->Shown()[0].Caption, "Редактирование: \"Текст\"");
  EXPECT_EQ(Modal->Shown()[0].MaxLength, 300);
  EXPECT_EQ(data.FieldByName("Текст")->AsString(), letters);
  // Trailing blanks go.
  Modal->ExpectTextEntry("Текст", "коротко  ");
  grid->EditButtonClick(*column);
  EXPECT_EQ(data.FieldByName("Текст")->AsString(), "коротко");
  // A layer that may not be edited opens no dialog for a plain long text.
  layer->Customizer()->SetEditable(false);
  grid->EditButtonClick(*column);
  // Still the two dialogs shown before: the click on the layer that may not be edited has opened
  // none.
  EXPECT_EQ(Modal->Shown().size(), 2u);
  grid->SetDataSet(nullptr);
}

// Builds a grid over the same detail layer twice, first without and then with a controller under
// the handler's name. A missing handler must not stop the set-up: it costs one line in the log,
// and the next grid picks the handler up once it is there.
TEST_F(LayerGridSetupTest, TheDetailCopyHandlersAreSkippedWithALogLineWhileNotRegistered) {
  Ref<TLayer> header = OpenLayer(kGridAlias);
  Ref<TLayer> detail = OpenLayer(kDetailAlias);
  Ref<IInterface> headerItf(static_cast<ILayer*>(header.get()));
  // The detail learns its header through this event. The header layer has no such handler
  // connected, and at the end the test shows that no copy handler is made for it.
  detail->ConnectController("ПолучитьСлойЗаголовка", Fn([headerItf](const Ref<IParamValues>& p) {
                              p->Set_Value("Заголовок", Variant(headerItf));
                            }));
  std::vector<std::string> lines;
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
  std::unique_ptr<TCoolGrid> grid = GridOf(detail);
  // Put back straight after the grid is built, because the temporary sink writes into a local
  // vector and should catch only the lines of this set-up.
  Ulogitf::SetLogSink(previous);
  // The name and the words about the missing registration must stand in the same line, and exactly
  // one line may have them, so a repeated attempt would also fail the test.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find(kCopyDetail) != std::string::npos &&
                                   l.find("не зарегистрирован") != std::string::npos;
                          }),
            1);
  EXPECT_FALSE(detail->Customizer()->CopyDetailHandler());

  // Registered, it is kept and performed with the layer and the grid.
  std::vector<bool> performed;
  NamedControllers().RegisterInstance(
      kCopyDetail, Ref<IInterface>(Fn([&performed](const Ref<IParamValues>& p) {
        performed.push_back(p->Get_AsItf<ILayer>("Слой") &&
                            Supports<ICoolGrid>(p->Get_Value("Грид").AsInterface()));
      })));
  std::unique_ptr<TCoolGrid> second = GridOf(detail);
  NamedControllers().UnregisterClass(kCopyDetail);
  // Holds a single true: the handler ran once, and both the layer and the grid were among its
  // parameters.
  EXPECT_EQ(performed, std::vector<bool>{true});
  // The name is already unregistered here, so the customizer must be holding the handler itself
  // and not looking it up again.
  EXPECT_TRUE(detail->Customizer()->CopyDetailHandler());
  // A layer without a header makes none.
  std::unique_ptr<TCoolGrid> headerGrid = GridOf(header);
  EXPECT_FALSE(header->Customizer()->CopyDetailHandler());
  grid->SetDataSet(nullptr);
  second->SetDataSet(nullptr);
  headerGrid->SetDataSet(nullptr);
}

// The number is spelled out from the stored value: -1234.5 gives the minus word, 1234 roubles in
// words and 50 kopecks in digits. A handler connected to the layer then receives that finished
// text and may replace it.
TEST_F(LayerGridSetupTest, AMoneyHintGivesTheSumInWords) {
  Ref<TLayer> layer = OpenLayer(kGridAlias);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  TGridColumn* money = grid->Columns()->FindByFieldName("Деньги");
  ASSERT_NE(money, nullptr);
  ASSERT_TRUE(data.Locate("Name", Variant("Утверждённая"), 0));
  EXPECT_EQ(money->Hint(), "Минус одна тысяча двести тридцать четыре рубля 50 копеек");
  // Without a sum the hint is the cell's empty text.
  ASSERT_TRUE(data.Locate("Name", Variant("Свободная"), 0));
  EXPECT_EQ(money->Hint(), "");
  // The layer's own hint handlers have the last word.
  layer->ConnectController("ПодсказкаПоЯчейке", Fn([](const Ref<IParamValues>& p) {
                             if (p->Get_AsString("Поле") == "Деньги")
                               p->Set_Value("Текст", "своя: " + p->Get_AsString("Текст"));
                           }));
  ASSERT_TRUE(data.Locate("Name", Variant("Утверждённая"), 0));
  EXPECT_EQ(money->Hint(), "своя: Минус одна тысяча двести тридцать четыре рубля 50 копеек");
  grid->SetDataSet(nullptr);
}

TEST_F(LayerGridSetupTest, AFetchingFormulaHintTakesTheLabelOfTheSourceLayersField) {
  Ref<TLayer> layer = OpenLayer(kSummaryAlias);
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  ASSERT_TRUE(layer->GetData()->Locate("Name", Variant("Строка"), 0));
  const std::string fetched = grid->Columns()->FindByFieldName("Взятое")->Hint();
  // Only the second argument is replaced by a label, and by the source layer's one. The layer's
  // alias and \"Name\" stay as written in the formula.
  EXPECT_NE(fetched.find(std::string("ФОРМУЛА=ВзятьИз(\"") + kSourceAlias +
                         "\",\" [Объём источника] \",\"Name\",1)"),
            std::string::npos)
      << fetched;
  // Other formulas name the layer's own fields.
  const std::string twice = grid->Columns()->FindByFieldName("Двойное")->Hint();
  EXPECT_NE(twice.find("ФОРМУЛА= [Свой объём] *2"), std::string::npos) << twice;
  grid->SetDataSet(nullptr);
}

// The value 9 is put into a new record that is never posted. The hint of the key column must come
// from the book's own layer, on the record with that key, and asking for it must not disturb the
// cursor that other users of the book see.
TEST_F(LayerGridSetupTest, AKeyColumnOfAReferenceTakesTheHintOfTheReferenceBookLayer) {
  Ref<TLayer> layer = OpenLayer(kChoiceAlias);
  layer->Customizer()->SetEditable(true);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  data.Append();
  data.FieldByName("Книга")->SetAsInteger(9);
  data.FieldByName("КодКниги")->SetAsInteger(9);
  TGridColumn* code = grid->Columns()->FindByFieldName("КодКниги");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->Hint(), "9") << "the reference book's field text";

  // The handler has to be connected to the book's layer, not to the one in the grid, and the
  // reference field's link information is the way to reach it.
  Ref<ILayerHandbookObject> book =
      Supports<ILayerHandbookObject>(layer->Customizer()->GetLinkedFieldInfo("Книга"));
  ASSERT_TRUE(book);
  auto* bookLayer = dynamic_cast<TLayer*>(book->GetHandbookLayer().get());
  ASSERT_NE(bookLayer, nullptr);
  std::vector<std::string> asked;
  bookLayer->ConnectController(
      "ПодсказкаПоЯчейкеСправочника", Fn([&asked, &layer](const Ref<IParamValues>& p) {
        Ref<ILayer> source = p->Get_AsItf<ILayer>("СлойИсточник");
        Ref<ILayer> self = p->Get_AsItf<ILayer>("Слой");
        asked.push_back(p->Get_AsString("Поле") +
                        (source.get() == static_cast<ILayer*>(layer.get()) ? " из слоя" : ""));
        // Reads the name from the book as the handler sees it. It would be another book's name, or
        // a question mark, if the handler were called without the layer or on the wrong record.
        TField* name = self ? self->GetData()->FindField("Name") : nullptr;
        p->Set_Value("Текст", p->Get_AsString("Текст") + ": " + (name ? name->Text() : "?"));
      }));
  EXPECT_EQ(code->Hint(), "9: Книга 9") << "the book stands on the record of the value";
  // Checked before the second hint is asked for, since each request adds an entry.
  EXPECT_EQ(asked, std::vector<std::string>{"КодКниги из слоя"});
  // The reference book, which other grids may show, stays on its own record.
  TStaticSet& bookData = *bookLayer->GetData();
  // Moves the book to another record on purpose. The hint must still describe book 9, and the book
  // must still stand on 1 afterwards, so the lookup may not leave the cursor where it searched.
  ASSERT_TRUE(bookData.Locate("Код", Variant(1), 0));
  EXPECT_EQ(code->Hint(), "9: Книга 9");
  EXPECT_EQ(bookData.FieldByName("Код")->AsInteger(), 1);
  data.Cancel();
  grid->SetDataSet(nullptr);
}

TEST_F(LayerGridSetupTest, AReferenceOfTheReferenceBookIsHintedByTheRecordItNames) {
  Ref<TLayer> layer = OpenLayer(kSuppliesAlias);
  layer->Customizer()->SetEditable(true);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  data.Append();
  // 501 is the number of the one company in the book, and with it the hint can find the company's
  // record. Its region is itself a reference, so the hint has to go one book further to reach a
  // name.
  data.FieldByName("ИННОрг")->SetAsInteger(501);
  data.FieldByName("РегионОрг")->SetAsInteger(1);
  TGridColumn* region = grid->Columns()->FindByFieldName("РегионОрг");
  ASSERT_NE(region, nullptr);
  // The company's region is a reference to the regions: its record's name, not the stored 1.
  EXPECT_EQ(region->Hint(), "Южный край");
  EXPECT_EQ(grid->Columns()->FindByFieldName("ИННОрг")->Hint(), "501");
  data.Cancel();
  grid->SetDataSet(nullptr);
}

// A reference no linked column shows: its own column names the record it points to as the book
// names it, its code and name; a value the book does not hold shows as stored, and so does an
// empty one.
TEST_F(LayerGridSetupTest, AReferenceColumnNamesItsRecordByTheBooksCodeAndName) {
  Ref<TLayer> layer = OpenLayer(kVisitsAlias);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  TGridColumn* region = grid->Columns()->FindByFieldName("Регион");
  ASSERT_NE(region, nullptr);
  data.First();
  // Put together from the region's \"Код\", 7, and its \"Name\", although the record stores only
  // the ID that AddRow gave.
  EXPECT_EQ(region->DisplayText(), "7 «Южный край»");
  data.Edit();
  // No region has this ID. The column then falls back to the stored number, so the user still sees
  // that a value is there; clearing the field gives the empty text. Cancel below restores the row.
  data.FieldByName("Регион")->SetAsInteger(999999999);
  EXPECT_EQ(region->DisplayText(), "999999999");
  data.FieldByName("Регион")->Clear();
  EXPECT_EQ(region->DisplayText(), "");
  data.Cancel();
  grid->SetDataSet(nullptr);
}

// Writes a series of values into one open record and reads the colours of two cells after each. A
// red font must follow the sum at once, without posting, and stay off the neighbouring \"Name\"
// cell.
TEST_F(LayerGridSetupTest, SumsBelowHalfAKopeckAreDrawnInRed) {
  Ref<TLayer> layer = OpenLayer(kGridAlias);
  layer->Customizer()->SetEditable(true);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  TGridColumn* money = grid->Columns()->FindByFieldName("Деньги");
  TGridColumn* name = grid->Columns()->FindByFieldName("Name");
  ASSERT_NE(money, nullptr);
  ASSERT_TRUE(data.Locate("Name", Variant("Свободная"), 0));
  data.Edit();
  // The limit is -0.005 and is not itself red: -0.0051 is, -0.005 and -0.004 are not, as they are
  // too small to count as a debt of a kopeck. Zero, positive sums and an empty value keep the
  // default colour. 0xFF is red because the lowest byte of a TColor holds the red part.
  struct Row {
    Variant value;
    TColor font;
  } rows[] = {
      {Variant(-1234.5), 0xFF},  {Variant(-0.0051), 0xFF}, {Variant(-0.005), clNone},
      {Variant(-0.004), clNone}, {Variant(0), clNone},     {Variant(12), clNone},
      {Variant::Null(), clNone},
  };
  for (const Row& r : rows) {
    data.FieldByName("Деньги")->SetValue(r.value);
    EXPECT_EQ(money->CellParams().FontColor, r.font) << VarToStr(r.value);
    EXPECT_EQ(name->CellParams().FontColor, clNone) << "only the sum's own cell";
  }
  data.Cancel();
  grid->SetDataSet(nullptr);
}

// Drives the in-cell editor with real key events in three ways: typing to search the open list,
// picking the found line with Enter, and typing a key with the list closed. The first must leave
// the typed text alone; the other two must change the field.
TEST_F(LayerGridSetupTest, TheReferenceBooksListIsAComboInTheCell) {
  Ref<TLayer> layer = OpenLayer(kChoiceAlias);
  layer->Customizer()->SetEditable(true);
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  // The grid needs a real size and must be shown, since the cell editor and its popup list are
  // used as visible widgets below.
  grid->resize(800, 300);
  grid->show();
  data.Append();
  data.FieldByName("Обязательное")->SetAsString("да");
  data.FieldByName("Книга")->SetAsInteger(9);
  data.Post();
  TGridColumn* column = grid->Columns()->FindByFieldName("Книга");
  ASSERT_NE(column, nullptr);
  EXPECT_FALSE(column->PickSearchByMask()) << "a reference, not a classifier code";
  // Brings the grid's current cell to the data set's record and to the reference column before
  // opening the editor there. The cast gives null if the cell got some other editor, so callers
  // assert the result before using it.
  auto openEditor = [&]() -> TGridPickEdit* {
    grid->SyncWithCursor();
    grid->SetSelectedColumn(column);
    grid->edit(grid->currentIndex());
    return qobject_cast<TGridPickEdit*>(grid->indexWidget(grid->currentIndex()));
  };
  TGridPickEdit* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  QComboBox& combo = *editor->Combo();
  ASSERT_EQ(combo.count(), 4);
  EXPECT_TRUE(combo.itemText(0).startsWith("1 - Книга 1 - Север"))
      << combo.itemText(0).toStdString();
  // The text is the stored key alone, not the list line that belongs to it.
  EXPECT_EQ(combo.currentText(), "9") << "the editor opens on the cell's text";
  ASSERT_NE(editor->EllipsisButton(), nullptr) << "the edit button stays beside the list";

  // The typed text searches the list; what it does not find leaves the first line marked.
  struct Typed {
    const char* text;
    const char* line;
  } typed[] = {{"10", "10 - Книга 10"}, {"2", "2 - Книга 2"}, {"77", "1 - Книга 1"}};
  combo.showPopup();
  for (const Typed& t : typed) {
    combo.lineEdit()->clear();
    QTest::keyClicks(combo.lineEdit(), t.text);
    ASSERT_GE(editor->Found(), 0) << t.text;
    EXPECT_TRUE(combo.itemText(editor->Found()).startsWith(t.line)) << t.text;
    EXPECT_EQ(combo.view()->currentIndex().row(), editor->Found()) << t.text;
    // The search moves the mark in the list but must not complete or replace what the user is
    // typing.
    EXPECT_EQ(combo.currentText().toStdString(), t.text) << "the typed text stays";
  }
  // Enter on the line the typed text found picks it: its key goes into the record.
  combo.lineEdit()->clear();
  combo.showPopup();
  QTest::keyClicks(combo.lineEdit(), "2");
  ASSERT_TRUE(combo.view()->isVisible());
  // Sent to the list and not to the input line, as the open popup is what receives the keys.
  // Picking writes 2 to the field at once, while the record is still being edited.
  QTest::keyClick(combo.view(), Qt::Key_Return);
  EXPECT_TRUE(editor->Picked());
  EXPECT_EQ(data.FieldByName("Книга")->AsInteger(), 2);
  EXPECT_EQ(combo.currentText(), "2");
  // A second Enter, now in the input line, confirms the editor and must not change the picked key.
  QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(data.FieldByName("Книга")->AsInteger(), 2);

  // A key typed and confirmed without the list is taken as typed.
  data.Post();
  // A new editor is opened after the post. `combo` still refers to the box of the first one, so
  // from here on the box is reached through the new pointer.
  editor = openEditor();
  ASSERT_NE(editor, nullptr);
  // Selecting the old text makes the typed \"10\" replace the 2 and not extend it.
  editor->Combo()->lineEdit()->selectAll();
  QTest::keyClicks(editor->Combo()->lineEdit(), "10");
  QTest::keyClick(editor->Combo()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(data.FieldByName("Книга")->AsInteger(), 10);
  // Confirming may or may not have posted the record already, and the record must not be left open
  // when the grid is unbound.
  if (data.State() != dsBrowse) data.Post();
  grid->SetDataSet(nullptr);
}

// The field stores a classifier record's ID while the user reads and types its code through a
// mask. The test goes both ways: from ID to formatted code with DisplayText, and from typed code
// to ID with SetEditText.
TEST(GenIDClsFieldLink, ShowsTheCodeOfTheIdentifierAndStoresTheIdentifierOfACode) {
  Ref<TStaticSet> classifier = MakeRef<TStaticSet>();
  classifier->CreateField("ID", ftInteger);
  classifier->CreateField("Code", ftInteger);
  classifier->CreateField("Name", ftString, 50);
  classifier->Open();
  // Identifiers and codes are kept apart, 5 for 101 and 6 for 102, so a mix-up of the two would
  // show.
  for (auto [id, code] : {std::pair{5, 101}, std::pair{6, 102}}) {
    classifier->Append();
    classifier->FieldByName("ID")->SetAsInteger(id);
    classifier->FieldByName("Code")->SetAsInteger(code);
    classifier->Post();
  }
  auto books = MakeRef<THandBookCollection>();
  books->AddHandbook("ТестКлс", Ref<IHandbook>(MakeRef<THandbook>(classifier)));
  auto info = MakeRef<TClsLinkedFieldInfo>();
  info->FieldName = "Клс";
  // The parameter has to repeat the name under which the classifier was added to the collection,
  // since that is how the link finds it. The context must be set before the link is made.
  info->SetParam("ClsName", Variant("ТестКлс"));
  info->SetContext(Ref<IInterface>(Ref<IHandBookCollection>(books)));

  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("Клс", ftInteger);
  data->Open();
  data->Append();
  auto columns = MakeRef<TGridColumns>(data);
  TGridColumn& column = columns->Add();
  column.SetFieldName("Клс");
  auto link = MakeRef<TGenIDClsFieldLink>(Ref<TLinkedFieldInfo>(info), column, "99.99");
  ASSERT_TRUE(link->Classifier());
  // Under the mask 99.99 the code 101 is filled up to four digits, 0101, and shown as 01.01. An ID
  // the classifier does not have gives an error text that names it, while an empty field stays
  // empty.
  struct Row {
    Variant stored;
    std::string shown;
  } rows[] = {
      {Variant::Null(), ""}, {Variant(5), "01.01"}, {Variant(77), "Ошибка! Не найден ID=77"}};
  for (const Row& r : rows) {
    data->FieldByName("Клс")->SetValue(r.stored);
    EXPECT_EQ(column.DisplayText(), r.shown) << VarToStr(r.stored);
  }
  // The way back: 01.02 is the code 102, which belongs to ID 6, and 6 is what gets stored.
  column.SetEditText("01.02");
  EXPECT_EQ(data->FieldByName("Клс")->AsInteger(), 6);
  // No record has the code 909. The edit is refused with an exception and the field must keep the
  // 6 stored just before; the empty text, in contrast, is accepted and clears the field.
  EXPECT_THROW(column.SetEditText("09.09"), EBaseException);
  EXPECT_EQ(data->FieldByName("Клс")->AsInteger(), 6);
  column.SetEditText("");
  EXPECT_TRUE(data->FieldByName("Клс")->IsNull());
  // Without the link the column shows the stored number again.
  link = nullptr;
  data->FieldByName("Клс")->SetAsInteger(5);
  EXPECT_EQ(column.DisplayText(), "5");
}

// The rows of a handbook of the host's collection: columns (name, type) and rows.
Ref<IHandbook> Book(const std::vector<std::pair<std::string, TFieldType>>& columns,
                    const std::vector<std::vector<Variant>>& rows) {
  // The fields are created before the set is opened and then filled by position, so the values of
  // a row must stand in the order of the columns. A shorter row leaves its last fields empty; a
  // longer one would reach past the fields. The size 50 is passed for number columns too.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (const auto& [name, type] : columns) set->CreateField(name, type, 50);
  set->Open();
  for (const auto& row : rows) {
    set->Append();
    for (size_t i = 0; i < row.size(); ++i) set->Fields(static_cast<int>(i))->SetValue(row[i]);
    set->Post();
  }
  return Ref<IHandbook>(MakeRef<THandbook>(set));
}

// The user's answer in the record-choice dialog: the row (-1: cancel) and, to check, the IDs
// the dialog offers.
TScriptedModalHost::TFormAction Answer(int row, std::vector<int> offered = {}) {
  // Captures by value because the action runs later, when the dialog opens, long after Answer has
  // returned.
  return [row, offered](const Ref<IInterface>& form) {
    auto* choice = dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form());
    ASSERT_TRUE(choice);
    QAbstractItemModel* model = choice->cgChoice->model();
    // An empty list means the test does not care what is offered. Otherwise the dialog's rows are
    // walked in order, so both the filter and the order are compared, and the cursor goes back to
    // the first row before a choice is made.
    if (!offered.empty()) {
      std::vector<int> ids;
      TStaticSet* rows = choice->cgChoice->DataSet().get();
      for (rows->First(); !rows->Eof(); rows->Next())
        ids.push_back(static_cast<int>(rows->FieldByName("ID")->AsInteger()));
      rows->First();
      EXPECT_EQ(ids, offered);
    }
    if (row < 0) {
      QTest::mouseClick(choice->btnCancel, Qt::LeftButton);
      return;
    }
    // Rows count from 0 in what the dialog shows, so Answer(1) picks the second offered record,
    // whatever its ID. The row has to be made current before OK, which takes the current record.
    choice->cgChoice->selectionModel()->setCurrentIndex(
        model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(choice->btnOK, Qt::LeftButton);
  };
}

// Organizations 1..3 (3 of type 20600), accounts 10 and 11 of organization 1 and 12 of 2, and
// the classifier "ТестКлс".
Ref<THandBookCollection> ChoiceBooks() {
  // A new collection for each call, so a property set by one test, such as 85, does not reach
  // another.
  auto books = MakeRef<THandBookCollection>();
  books->AddHandbook("Organizations",
                     Book({{"ID", ftInteger}, {"Name", ftString}, {"Org_Type", ftInteger}},
                          {{Variant(1), Variant("Альфа"), Variant(100)},
                           {Variant(2), Variant("Бета"), Variant(100)},
                           {Variant(3), Variant("Гамма"), Variant(20600)}}));
  books->AddHandbook("Accounts",
                     Book({{"ID", ftInteger}, {"Acc", ftString}, {"Org_ref", ftInteger}},
                          {{Variant(10), Variant("40702810"), Variant(1)},
                           {Variant(11), Variant("40702811"), Variant(1)},
                           {Variant(12), Variant("40702812"), Variant(2)}}));
  books->AddHandbook("ТестКлс",
                     Book({{"ID", ftInteger}, {"Name", ftString}},
                          {{Variant(12), Variant("Первый")}, {Variant(305), Variant("Второй")}}));
  return books;
}

// Follows the edit button of an organization field, its account field and a classifier field. The
// queue on the host fixes both the dialogs and their order, and Answer checks which records each
// one offers. A click that should open nothing has no expectation, so an unexpected dialog would
// fail the test.
TEST_F(LayerGridSetupTest, OrganizationAccountAndClassifierFieldsAreChosenInTheChoiceDialog) {
  Ref<THandBookCollection> books = ChoiceBooks();
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  for (const char* name : {"Org", "AccRef", "OrgRef", "Клс", "Прочее"})
    data->CreateField(name, ftInteger);
  data->CreateField("AccNumber", ftString, 50);
  data->Open();
  // The buttons write into the current record, so an empty one is posted first.
  data->Append();
  data->Post();
  auto org = MakeRef<TOrgLinkedFieldInfo>();
  org->FieldName = "Org";
  // Each link pairs a value of the chosen account with the field of the data that receives it. The
  // second one has different names on its two sides: the account's number goes to \"AccNumber\".
  org->AddLink("AccRef", "AccRef", 0);
  org->AddLink("acc", "AccNumber", 0);
  org->AddLink("OrgRef", "OrgRef", 0);
  org->SetContext(Ref<IInterface>(Ref<IHandBookCollection>(books)));
  auto cls = MakeRef<TClsLinkedFieldInfo>();
  cls->FieldName = "Клс";
  cls->SetParam("ClsName", Variant("ТестКлс"));
  cls->SetContext(Ref<IInterface>(Ref<IHandBookCollection>(books)));
  EXPECT_TRUE(org->HasEditButton("Org"));
  EXPECT_TRUE(cls->HasEditButton("Клс"));
  auto value = [&](const char* name) { return VarToStr(data->FieldByName(name)->Value()); };

  // With an "AccRef" link: an organization (type 20600 left out under property 85 = 1), then
  // one of its accounts.
  books->SetIntProperty(85, 1);
  // Organization 3 has the type 20600 and is left out, so 1 and 2 are offered and row 1 is ID 2.
  // That organization has the single account 12, which is why the second dialog offers one record.
  Modal->ExpectFormAction("Организации", Answer(1, {1, 2}))
      .ExpectFormAction("Счета", Answer(0, {12}));
  org->EditButtonClick(*data, "Org", false);
  EXPECT_EQ(value("Org") + "/" + value("AccRef"), "2/12");
  data->Post();
  // From the account field with an organization there: one of its accounts; the organization
  // and "OrgRef" follow the account.
  data->Edit();
  // With an organization already in the record the account button skips the first dialog and
  // offers only that organization's accounts, 10 and 11; row 1 is account 11.
  data->FieldByName("Org")->SetAsInteger(1);
  Modal->ExpectFormAction("Счета", Answer(1, {10, 11}));
  org->EditButtonClick(*data, "AccNumber", false);
  EXPECT_EQ(value("Org") + "/" + value("AccRef") + "/" + value("OrgRef"), "1/11/1");
  data->Post();
  // Without property 85 every organization is offered; cancel writes nothing, nor does the
  // account dialog's cancel.
  books->SetIntProperty(85, 0);
  // Three dialogs for two clicks: the first click is cancelled at the organization, the second
  // gets as far as the accounts and is cancelled there. The record must still read 1/11 after
  // both, so a half-made choice is not written.
  Modal->ExpectFormAction("Организации", Answer(-1, {1, 2, 3}))
      .ExpectFormAction("Организации", Answer(0))
      .ExpectFormAction("Счета", Answer(-1, {10, 11}));
  org->EditButtonClick(*data, "Org", false);
  org->EditButtonClick(*data, "Org", false);
  EXPECT_EQ(value("Org") + "/" + value("AccRef"), "1/11");
  // A classifier record's code; cancel keeps it.
  Modal->ExpectFormAction("ТестКлс", Answer(1, {12, 305})).ExpectFormAction("ТестКлс", Answer(-1));
  cls->EditButtonClick(*data, "Клс", false);
  cls->EditButtonClick(*data, "Клс", false);
  EXPECT_EQ(value("Клс"), "305");
  if (data->State() != dsBrowse) data->Post();
  // A field the info does not serve, or no collection: nothing is shown.
  org->EditButtonClick(*data, "Прочее", false);
  // Without the collection there is nothing to choose from, so the button has to do nothing and
  // not fail.
  cls->SetContext(nullptr);
  cls->EditButtonClick(*data, "Клс", false);
}

TEST_F(LayerGridSetupTest, TheEditButtonOfAClassifierColumnWritesTheChosenCode) {
  // Kept across runs of the test in one program, since the layer stays in the database and must
  // not be added a second time.
  static int layerId = 0;
  if (!layerId) {
    layerId = Builder->AddLayer("Тест.Грид.Классификатор", "Поле классификатора");
    Builder->AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    TFieldSpec code = FieldSpec("КБК", "INTFIELD00", 6, 2);
    code.ClsName = "ТестКлс";
    const int field = Builder->AddField(layerId, code);
    // The handler is named directly in the field's row, and AddField's answer gives the ID to
    // update. It must be there before the layer is opened and its customizer looks for the field's
    // link.
    Database->ExecQuery("update LayerFields set HandlerName = 'Cls' where ID = " +
                        std::to_string(field));
  }
  Ref<THandBookCollection> books = ChoiceBooks();
  Project->Offer(IHandBookCollection::IID, Ref<IInterface>(Ref<IHandBookCollection>(books)));
  // Withdraws the collection in its destructor, so this happens also when an ASSERT leaves the
  // test early. It is declared before the layer and the grid and is therefore destroyed after
  // them, so they still have the collection while they are released.
  struct TWithdraw {
    TTestProject* Project;
    ~TWithdraw() { Project->Withdraw(IHandBookCollection::IID); }
  } withdraw{Project};
  Ref<TLayer> layer = OpenLayer("Тест.Грид.Классификатор");
  TStaticSet& data = *layer->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(layer);
  TGridColumn* column = grid->Columns()->FindByFieldName("КБК");
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(column->HasEditStyle(gesEllipsis));
  Modal->ExpectFormAction("ТестКлс", Answer(1, {12, 305}));
  grid->EditButtonClick(*column);
  EXPECT_EQ(data.FieldByName("КБК")->AsInteger(), 305);
  Modal->ExpectFormAction("ТестКлс", Answer(-1));
  grid->EditButtonClick(*column);
  EXPECT_EQ(data.FieldByName("КБК")->AsInteger(), 305) << "cancelled: kept";
  grid->SetDataSet(nullptr);
}

// Runs without the fixture, so it installs its own host and checks the expected dialogs itself.
// Row 2 is organization 3, offered because property 85 is not set here. It has no accounts, so no
// second dialog opens and the account comes back as -1, while the call still counts as a
// successful choice.
TEST(HandbookCollectionChoice, AnOrganizationWithoutAccountsIsChosenWithoutOne) {
  Ref<THandBookCollection> books = ChoiceBooks();
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectFormAction("Организации", Answer(2));
  TModalHostScope scope{Ref<IModalHost>(host)};
  int64_t organization = 0, account = 0;
  EXPECT_TRUE(books->ChooseOrganizationAccount({}, {}, organization, account));
  EXPECT_EQ(organization, 3);
  EXPECT_EQ(account, -1);
  // A classifier the collection does not have is refused with an exception before a dialog is
  // shown.
  EXPECT_THROW(books->ChooseClassifier("НетТакого", organization), EBaseException);
  host->VerifyAllShown();
}

}  // namespace
