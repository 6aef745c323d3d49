// The layer-description editor over a test database, in the workplace window as the program
// shows it (the window's parameter panel and project): the list filtered by the panel against the
// raw client's select with the same bound conditions, formulas split into their two columns, the
// editability of the fields grid, natural keys, column types from the database, and saves that
// write every page or none.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <map>
#include <random>
#include <set>

#include <QFocusEvent>
#include <QPushButton>
#include "host/ui/HostMainWindow.h"
#include "host/ui/HostParamsPanel.h"
#include "interface-forms/handbooks/Enums.h"
#include "interface-forms/handbooks/LayerHandBook.h"
#include "interface-forms/layers/LayerRights.h"
#include "interface-forms/layers/Layers.h"
#include "platform/com/ProjectItem.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/FormDataSets.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/host/ParamsCollection.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/SharedParams.h"
#include "platform/sql/RowGuardsService.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ProjectSection.h"

namespace {

//! The server the handbook forms are registered with in this process.
class TTestServer : public TaxComServerObject {
 public:
  std::string ServerName() override { return "velmar"; }
  std::string ServerFileName() override { return {}; }
};

//! Layer IDs of the fixture (the generator's values stay far below them).
constexpr int kType = 1010000;   // "01.01.00.00"
// The quote and the percent sign are deliberate. Filter text pasted straight into a statement
// would end the literal at the quote, so the filter cases search for fragments that contain both
// characters.
constexpr int kLayerA = 910001;  // "Тест'50%.Один": fields, a rule, a required control
constexpr int kLayerB = 910002;  // "Тест.Два": on a table of its own with a stored row
// Starts with no fields, rules or required controls, which lets the save test count exactly what
// it writes. Its table name 'A.B' gives the column list nothing to offer.
constexpr int kLayerC = 910003;  // "Прочее.Три"

// The connection and the rows in it are shared by the tests of a suite, while the window, host and
// form are made for each test. What a test saves stays for the next one, so a test that stores
// something either puts it back, removes its own rows, or leaves a change the later tests can live
// with.
class LayersFormTest : public ::testing::Test {
 protected:
  // Also called by the derived suite, so it runs more than once in the program: every run makes
  // and registers a new connection, but only the first inserts rows.
  static void SetUpTestSuite() {
    db_ = new Ref<TQueryManager>(SharedTestDatabase().Connect());
    // The test never hands the form a connection. The form's statements show up in the log set
    // through Db(), so both must work through this registered manager.
    Uquerymanager::RegisterQueryManager(*db_);
    // The rows are made once for every suite of the program (the database is shared).
    static bool made = false;
    // Must stay below the registration: a second suite has to register its own connection even
    // though the rows exist already.
    if (made) return;
    made = true;
    TQueryManager& db = **db_;
    db.ExecQuery("insert into LAYERTYPES (ID, NAME) values (1010000, 'Тестовые')");
    db.ExecQuery("insert into LAYERTYPES (ID, NAME) values (1030000, 'Пустой тип')");
    db.ExecQuery("insert into ENUMS (ID, NAME) values (910101, 'Вид теста')");
    db.ExecQuery("insert into LAYERTYPES (ID, NAME) values (1020000, 'Второй тип')");
    // A doubled quote in SQL is one quote, so the stored name is Один '50%' слой and the alias
    // Тест'50%.Один.
    db.ExecQuery(
        "insert into LAYERS (ID, NAME, ALIAS, LAYERTYPE, TABLENAME) values (910001, "
        "'Один ''50%'' слой', 'Тест''50%.Один', 1010000, 'LayerData')");
    db.ExecQuery(
        "insert into LAYERS (ID, NAME, ALIAS, LAYERTYPE, TABLENAME) values (910002, 'Два', "
        "'Тест.Два', 1020000, 'TEST_LAYER_TWO')");
    db.ExecQuery(
        "insert into LAYERS (ID, NAME, ALIAS, LAYERTYPE, TABLENAME) values (910003, 'Три 50', "
        "'Прочее.Три', 1010000, 'A.B')");
    // The column types come in pairs on purpose: KVSR and KVSR1 are both integer, STR1 and DATE2
    // both double precision. The column test expects four different field types from them, so the
    // database type alone cannot decide.
    db.ExecQuery(
        "create table TEST_LAYER_TWO (ID integer, KVSR integer, KVSR1 integer, STR1 double "
        "precision, DATE2 double precision)");
    // This single row is what makes the form ask before a field of layer B is moved to another
    // column.
    db.ExecQuery("insert into TEST_LAYER_TWO (ID, KVSR) values (1, 2)");
    // On layer A the natural keys are 1, none and 3. The gap at 2 is what the natural key test
    // expects to be filled, so a new key here changes that test.
    const char* fields[] = {
        "(910011, 910001, 602, 'Код', 'INTFIELD00', 1, 1, 1)",
        "(910012, 910001, 602, 'Сумма', 'FLOATFIELD00', 4, 2, NULL)",
        "(910013, 910001, 602, 'Имя', 'STRFIELD00', 3, 2, 3)",
        "(910021, 910002, 602, 'Раздел', 'KVSR', 6, 1, NULL)",
        "(910022, 910002, 602, 'Родитель', 'ID', 13, 2, NULL)",
    };
    for (const char* row : fields)
      db.ExecQuery(std::string("insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, "
                               "DBNAME, FIELDTYPE, FIELDROLE, NATURALKEY) values ") +
                   row);
    db.ExecQuery(
        "insert into LAYERCONTROLRULES (ID, RECORDINDEX, PROGINDEX, CONTROLRULE, CONTROLMESSAGE) "
        "values (910031, 910001, 602, 'Сумма >= 0', 'Сумма отрицательна')");
    db.ExecQuery(
        "insert into LayerNeedControl (ID, ControlRef, SoftControl, LayerRef) values (910041, "
        "910002, 0, 910001)");
    // Same layer as the row before, but with a TaskRef. The required controls page must leave it
    // out and show one row, not two.
    db.ExecQuery(
        "insert into LayerNeedControl (ID, ControlRef, SoftControl, LayerRef, TaskRef) values "
        "(910042, 910003, 0, 910001, 5)");
  }
  // Db() has nothing to work with after this until the next suite's set-up assigns db_ again.
  static void TearDownTestSuite() { delete db_; }

  //! Clicks a modal form's choice button "Выбрать" or "Отмена".
  void Choose(bool ok) const {
    // A failed assertion in a helper leaves only the helper; the calling test is marked as failed
    // but runs on.
    QWidget* control = Control();
    ASSERT_TRUE(control);
    auto* button = control->findChild<QPushButton*>(ok ? "btModalOk" : "btModalCancel");
    ASSERT_TRUE(button);
    button->click();
  }
  //! The widget of the form the host's modal forms show now.
  QWidget* Control() const {
    // Null when the form shown does not offer IViewControl, which Choose turns into a failed
    // assertion.
    Ref<IViewControl> view = Supports<IViewControl>(forms_->GetFormObject());
    return view ? view->GetControl() : nullptr;
  }
  //! A data set of the form the host's modal forms show now.
  Ref<TStaticSet> DataSetOf(int index) const {
    // Null when the form offers no data sets. The callers dereference the result at once, so they
    // must run while a modal form with that data set is up.
    Ref<IFormDataSets> sets = Supports<IFormDataSets>(forms_->GetFormObject());
    return sets ? sets->DataSet(index) : nullptr;
  }

  void SetUp() override {
    // The handbook forms the pickers open, made by class identifier as the library serves them.
    static const Ref<TTestServer> server = [] {
      // The static's initialiser runs once in the process, so the two handbook classes are
      // registered once however many tests and suites use this set-up.
      auto made = MakeRef<TTestServer>();
      TaxBaseForm::Register<TaxEnums>(Ref<TaxComServerObject>(made), 0);
      TaxBaseForm::Register<TaxLayerHandBook>(Ref<TaxComServerObject>(made), 0);
      return made;
    }();
    // Made first, because ProjectRef below reads the project out of this window.
    window_ = std::make_unique<TWorkplaceWindow>();
    host_ = THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
    forms_ = MakeRef<THostModalForms>();
    forms_->SetProject(ProjectRef());
    // The pickers reach the modal forms through the host project, so the service is offered there
    // before the window's project is given the host.
    host_->Offer<IModalFormX>(Ref<IModalFormX>(forms_));
    window_->Project()->SetHostProject(Ref<IInterface>(host_));
  }
  void TearDown() override {
    // The form is told to finish while faces_ still holds it; form_ is a plain pointer and must
    // not be used after the clear. It is null when a test opened no form.
    if (form_) form_->ExecAction(paDone, Variant(0));
    faces_.clear();
    // Edits a test left pending are dropped here instead of being saved or asked about.
    window_->FinishWithoutSaving();
    window_.reset();
  }

  //! A form handed the window's project, initialised and activated.
  TaxLayers& Open() {
    // A second call in one test would replace form_, and TearDown would then send paDone to the
    // newer form alone.
    form_ = new TaxLayers;
    faces_.push_back(TProjectSection::Face(form_));
    // The project comes before initialisation and activation, so that both already run with the
    // panel and the host in reach.
    form_->SetProject(ProjectRef());
    form_->ExecAction(paInit, Variant(0));
    form_->ExecAction(paActivate, Variant(0));
    return *form_;
  }
  IParamsCollection& Panel() const { return *window_->ParamsPanel(); }
  Ref<IInterface> ProjectRef() const {
    // The cast picks the IProjectManager base as the one the interface reference is made from.
    return Ref<IInterface>(static_cast<IProjectManager*>(window_->Project().get()));
  }
  static TQueryManager& Db() { return **db_; }

  //! The IDs of the caption's rows, sorted.
  static std::vector<int64_t> IDs(TStaticSet& set) {
    // Walks the set to its end, so the current row is lost and a caller that needs a certain layer
    // must locate it afterwards. Sorting makes the comparison independent of the order of the
    // rows.
    std::vector<int64_t> ids;
    for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID")->AsLargeInt());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  //! The raw client's answer to a select of layer IDs with bound values.
  static std::vector<int64_t> Oracle(const std::string& where, const TSqlParams& params) {
    // The condition must name the table by its alias l, and its values must be named parameters,
    // as the form is being compared with a select that binds too.
    return IDs(*Db().OpenQuery("select l.ID from LAYERS l where " + where, params));
  }
  // Gives Null both when no row is found and when the first column is null. A check for Null
  // therefore means "row gone" or "field empty" depending on the select, and the test has to know
  // which one it asks.
  static Variant Stored(const std::string& sql) {
    Ref<TStaticSet> rows = Db().OpenQuery(sql);
    return rows->IsEmpty() ? Variant::Null() : rows->Fields(0)->Value();
  }
  // Moves the caption of the form made by Open, so Open must come first. The detail pages the
  // tests read next are those of the layer found here.
  void LocateLayer(int id) { ASSERT_TRUE(form_->ssCaption()->Locate("ID", Variant(id))); }

  // A pointer to the reference, so that the connection is released in TearDownTestSuite and not at
  // some point of static destruction.
  static Ref<TQueryManager>* db_;
  Ref<THostProject> host_;
  Ref<THostModalForms> forms_;
  std::unique_ptr<TWorkplaceWindow> window_;
  // The form of the last Open, not owned through this pointer.
  TaxLayers* form_ = nullptr;
  // Holds the references to the opened forms until TearDown.
  std::vector<Ref<TProjectSectionItem>> faces_;
};

Ref<TQueryManager>* LayersFormTest::db_ = nullptr;

// For each case the panel is filled, the caption reopened, and its IDs compared with a select
// written by hand. The statement log shows as well that the typed text never travels inside the
// SQL.
TEST_F(LayersFormTest, TheListFilterBindsWhatThePanelHoldsAndMatchesTheRawSelect) {
  TaxLayers& form = Open();
  TStaticSet& caption = *form.ssCaption();
  EXPECT_EQ(form.CaptionFilter(), "(1=1)");
  EXPECT_EQ(IDs(caption), Oracle("(1=1)", {}));
  ASSERT_TRUE(Panel().FindParam(TaxLayers::kNameParam));
  ASSERT_TRUE(Panel().FindParam(TaxLayers::kAliasParam));
  const struct {
    const char* Name;
    const char* Alias;
    const char* Type;
    bool Exact;
    const char* Where;
  } cases[] = {
      {"'50%'", "", "", false, "l.Name CONTAINING ?"},
      {"", "Тест'50%", "", false, "l.Alias CONTAINING ?"},
      {"50", "Тест", "", false, "l.Name CONTAINING ? and l.Alias CONTAINING ?"},
      {"", "", "91.00.00.00", false, "l.LayerType between 91000000 and 91999999"},
      {"", "", "01.01.00.00", true, "l.LayerType = 1010000"},
      {"", "", "01.00.00.00", false, "l.LayerType between 1000000 and 1999999"},
  };
  std::vector<std::string> sent;
  Db().SetStatementLog([&](const std::string& sql) { sent.push_back(sql); });
  for (const auto& c : cases) {
    // Set in every case, also to an empty text, since the panel would otherwise keep the value of
    // the case before.
    Panel().FindParam(TaxLayers::kNameParam)->SetValueText(c.Name);
    Panel().FindParam(TaxLayers::kAliasParam)->SetValueText(c.Alias);
    Ref<IParam> type = Usharedparams::FindParam(ProjectRef(), 3601);
    ASSERT_TRUE(type);
    type->SetValueText(c.Type);
    type->SetChecked(c.Exact);
    // Cleared after the panel is filled and just before the reopening, so statements caused by
    // changing the parameters are not judged.
    sent.clear();
    form.OpenCaption();
    TSqlParams params;
    std::vector<Variant> values;
    // Name before alias, the same order in which the conditions stand in Where; the question marks
    // are matched to the values by position.
    if (*c.Name) values.emplace_back(c.Name);
    if (*c.Alias) values.emplace_back(c.Alias);
    std::string where = c.Where;
    // The oracle's own bound values, in order.
    for (size_t i = 0; i < values.size(); ++i) {
      // Each replacement removes a question mark, so the next search finds the following one. The
      // third case becomes l.Name CONTAINING @p0 and l.Alias CONTAINING @p1.
      const size_t at = where.find('?');
      where.replace(at, 1, "@p" + std::to_string(i));
      params.SetParam("p" + std::to_string(i), values[i]);
    }
    EXPECT_EQ(IDs(caption), Oracle(where, params)) << c.Where;
    ASSERT_FALSE(sent.empty());
    for (const std::string& sql : sent) {
      // Looks for the text exactly as typed, with its quote and percent sign, and expects it in
      // none of the statements.
      if (*c.Name) EXPECT_EQ(sql.find(c.Name), std::string::npos) << sql;
      if (*c.Alias) EXPECT_EQ(sql.find(c.Alias), std::string::npos) << sql;
    }
  }
  // The log refers to the local vector sent, so it has to be taken off before the test returns.
  Db().SetStatementLog(nullptr);
  // The layer type that made the list is highlighted.
  EXPECT_TRUE(Usharedparams::FindParam(ProjectRef(), 3601)
                  ->GetExtended(Usharedparams::kHighlight)
                  .AsBoolean());
}

// The form shows one FORMULA but stores it in FORMULA1 and FORMULA2, 512 characters in each. The
// limit is therefore 1024, and the cases stand on both sides of these borders.
TEST_F(LayersFormTest, AFormulaIsSplitByCharactersAndOneTooLongIsRefused) {
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  TStaticSet& fields = *form.ssDetail(1);
  ASSERT_TRUE(fields.Locate("ID", Variant(910012)));
  // Takes a string and not a char, because the Cyrillic letter is two bytes in UTF-8.
  const auto repeat = [](const std::string& letter, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += letter;
    return text;
  };
  // The last case proves that characters are counted and not bytes: 700 Cyrillic letters are 1400
  // bytes, more than 1024, yet they are accepted and split into 512 and 188.
  const struct {
    std::string Formula;
    size_t First, Second;  // characters
  } cases[] = {{repeat("a", 512), 512, 0},
               {repeat("a", 513), 512, 1},
               {repeat("b", 1024), 512, 512},
               {repeat("ж", 700), 512, 188}};
  for (const auto& c : cases) {
    fields.Edit();
    fields.FieldByName("FORMULA")->SetAsString(c.Formula);
    EXPECT_EQ(Text::Length(fields.FieldByName("FORMULA1")->AsString()), c.First);
    // A formula that fits into the first column may leave the second one null, which counts as
    // length 0 here.
    EXPECT_EQ(fields.FieldByName("FORMULA2")->IsNull()
                  ? 0u
                  : Text::Length(fields.FieldByName("FORMULA2")->AsString()),
              c.Second);
    fields.Post();
  }
  fields.Edit();
  try {
    // One character over 2 * 512. The refusal has to come from the assignment itself, before any
    // post or save.
    fields.FieldByName("FORMULA")->SetAsString(repeat("c", 1025));
    ADD_FAILURE() << "a formula of 1025 characters was taken";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(TaxLayers::kFormulaTooLong), std::string::npos);
  }
  EXPECT_EQ(Text::Length(fields.FieldByName("FORMULA")->AsString()), 700u) << "the last one stays";
  fields.Cancel();
  // What is stored reads back joined.
  ASSERT_TRUE(form.ApplyAll());
  // Asks the database and not the form, so it is the stored half that is measured: 700 - 512 =
  // 188. Nothing takes this formula back, so field 910012 keeps it in the following tests.
  EXPECT_EQ(Text::Length(VarToStr(Stored("select FORMULA2 from LAYERFIELDS where ID = 910012"))),
            188u);
  // Reads the layers again, so that the joined text below is put together from stored columns and
  // not left over from the edit.
  form.OpenCaption();
  LocateLayer(kLayerA);
  ASSERT_TRUE(fields.Locate("ID", Variant(910012)));
  EXPECT_EQ(fields.FieldByName("FORMULA")->AsString(), repeat("ж", 700));
}

// First the bare rule is checked for all 6 * 23 = 138 pairs of role and type, without a form. Then
// one record shows that changing the type or the role empties the columns the new pair no longer
// allows.
TEST_F(LayersFormTest, EditabilityFollowsRoleAndTypeAndAChangeClearsWhatTheNewPairForbids) {
  // The table of the fields grid: the roles and types under which each column may be edited.
  for (int role = 0; role <= 5; ++role)
    for (int type = 0; type <= 22; ++type) {
      const auto in = [](int v, std::set<int> s) { return s.count(v) > 0; };
      // The rule written out a second time, apart from the form's own. For role 2 and type 3 it
      // allows ReadOnly, Required, FieldSize, Mask, AggregateFunc, AGGREGATIONTYPE and NaturalKey,
      // and forbids EnumName, ClsName and ClsStoredName. Type 15 forbids a natural key whatever
      // the role.
      const std::map<std::string, bool> expected = {
          {"ReadOnly", in(role, {1, 2, 4}) || in(type, {14, 19})},
          {"Required", in(role, {1, 2})},
          {"FieldSize", in(type, {3, 10, 20})},
          {"Mask", in(type, {1, 2, 3, 4, 6, 10, 20})},
          {"EnumName", in(type, {8, 18})},
          {"AggregateFunc", in(role, {2, 3})},
          {"ClsName", in(type, {6, 13, 14, 15, 19})},
          {"AGGREGATIONTYPE",
           in(type, {6, 13, 14, 19}) || (in(role, {1, 2}) && in(type, {1, 3, 5, 6, 10, 12}))},
          {"NaturalKey", (in(role, {1, 2}) || in(type, {6, 13})) && type != 15},
          {"ClsStoredName", type == 13}};
      // A column added to the form's list fails here until the table above gets a line for it, so
      // it cannot go unchecked.
      ASSERT_EQ(expected.size(), TaxLayers::RoleTypeColumns().size());
      for (const auto& [column, editable] : expected)
        EXPECT_EQ(TaxLayers::ColumnEditable(column, role, type), editable)
            << column << " role " << role << " type " << type;
    }
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  TStaticSet& fields = *form.ssDetail(1);
  ASSERT_TRUE(fields.Locate("ID", Variant(910013)));  // a string parameter
  fields.Edit();
  // Four columns that role 2 with type 3 allows are filled, so that the changes below have
  // something to clear and something to keep.
  fields.FieldByName("FIELDSIZE")->SetAsInteger(40);
  fields.FieldByName("MASK")->SetAsString("000");
  fields.FieldByName("REQUIRED")->SetAsInteger(1);
  fields.FieldByName("AGGREGATEFUNC")->SetAsString("Сумма");
  // A parameter of type "Флаг": no size, no mask; required and aggregate stay.
  fields.FieldByName("FIELDTYPE")->SetAsInteger(7);
  // Type 7 is in neither the size list nor the mask list, so both values go. Required and the
  // aggregate depend on role 2, which has not changed.
  EXPECT_TRUE(fields.FieldByName("FIELDSIZE")->IsNull());
  EXPECT_TRUE(fields.FieldByName("MASK")->IsNull());
  EXPECT_EQ(fields.FieldByName("REQUIRED")->AsInteger(), 1);
  EXPECT_EQ(fields.FieldByName("AGGREGATEFUNC")->AsString(), "Сумма");
  EXPECT_FALSE(form.CanModifyColumn(1, "FieldSize"));
  // A system field: neither required nor aggregated; its natural key goes too.
  fields.FieldByName("FIELDROLE")->SetAsInteger(0);
  // Role 0 is in no list for these columns, and type 7 does not allow a natural key by itself, so
  // the stored key 3 is cleared with the other two.
  EXPECT_TRUE(fields.FieldByName("REQUIRED")->IsNull());
  EXPECT_TRUE(fields.FieldByName("AGGREGATEFUNC")->IsNull());
  EXPECT_TRUE(fields.FieldByName("NaturalKey")->IsNull());
  // The record is still being edited: the edit is cancelled first, then whatever the form holds
  // pending. The stored row keeps its type, role and key for the later tests.
  fields.Cancel();
  form.CancelAll();
}

// Toggling the column gives out the lowest unused number or takes the key away. A number typed by
// hand is not checked until the save, which then refuses duplicates as a whole.
TEST_F(LayersFormTest, ANaturalKeyTakesTheNextFreeNumberAndDuplicatesAreNotSaved) {
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  TStaticSet& fields = *form.ssDetail(1);
  ASSERT_TRUE(fields.Locate("ID", Variant(910012)));  // the others hold 1 and 3
  TGridColumn* key = form.Column(1, "NaturalKey");
  ASSERT_TRUE(key);
  // With 1 and 3 taken the free number is 2, not 4: gaps are filled before the numbering goes on.
  ASSERT_TRUE(key->Toggle());
  EXPECT_EQ(fields.FieldByName("NaturalKey")->AsInteger(), 2);
  EXPECT_EQ(fields.State(), dsBrowse) << "posted";
  ASSERT_TRUE(key->Toggle());
  EXPECT_TRUE(fields.FieldByName("NaturalKey")->IsNull());
  // Two fields holding 3: the save raises and writes nothing.
  fields.Edit();
  // Goes past Toggle on purpose, since Toggle would not give out a number in use. Posting is
  // allowed, so the check must lie in ApplyAll.
  fields.FieldByName("NaturalKey")->SetAsInteger(3);
  // A harmless change in the same record. It must not reach the table either, which shows that the
  // check comes before anything is kept.
  fields.FieldByName("DISPLAYLABEL")->SetAsString("Сумма документа");
  fields.Post();
  try {
    form.ApplyAll();
    ADD_FAILURE() << "saved with equal natural keys";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(TaxLayers::kDuplicateKeys), std::string::npos);
  }
  // The field was stored without a key and without a label, and both must still be null after the
  // refusal.
  EXPECT_TRUE(Stored("select NATURALKEY from LAYERFIELDS where ID = 910012").IsNull());
  EXPECT_TRUE(Stored("select DISPLAYLABEL from LAYERFIELDS where ID = 910012").IsNull());
  EXPECT_TRUE(fields.UpdatesPending()) << "the edits stay";
  form.CancelAll();
}

// The list of DBNAME follows the table of the current layer and is empty when that table has no
// columns. Choosing a column in a new field also sets its type; in a field already stored the type
// is left alone.
TEST_F(LayersFormTest, TheColumnsOfTheLayersTableAreOfferedAndGiveANewFieldItsType) {
  TaxLayers& form = Open();
  LocateLayer(kLayerC);  // "A.B": no columns
  TGridColumn* dbName = form.Column(1, "DBNAME");
  ASSERT_TRUE(dbName);
  EXPECT_TRUE(dbName->PickList().empty());
  // With nothing to offer, the column must drop the pick list style too, and get it back on the
  // next layer that has columns.
  EXPECT_FALSE(dbName->HasEditStyle(gesPickList));
  LocateLayer(kLayerA);  // LayerData
  std::vector<std::string> offered = TaxLayers::PickTexts(*dbName);
  EXPECT_NE(std::find(offered.begin(), offered.end(), "INTFIELD00"), offered.end());
  EXPECT_TRUE(dbName->HasEditStyle(gesPickList));
  LocateLayer(kLayerB);
  // The columns come in the order of the create table statement, not sorted by name.
  EXPECT_EQ(TaxLayers::PickTexts(*dbName),
            (std::vector<std::string>{"ID", "KVSR", "KVSR1", "STR1", "DATE2"}));
  TStaticSet& fields = *form.ssDetail(1);
  // KVSR becomes type 6 while KVSR1, also an integer, becomes type 1. STR1 and DATE2 are both
  // double precision and become 4 and 5. The name of the column has its say next to the database
  // type.
  const struct {
    const char* Column;
    int Type;
  } cases[] = {{"KVSR", 6}, {"KVSR1", 1}, {"STR1", 4}, {"DATE2", 5}};
  for (const auto& c : cases) {
    // A fresh record for each column, since the type is derived for new fields; cancelling it
    // leaves nothing pending for the next round.
    fields.Append();
    fields.FieldByName("FIELDNAME")->SetAsString(std::string("Поле ") + c.Column);
    fields.FieldByName("DBNAME")->SetAsString(c.Column);
    EXPECT_EQ(fields.FieldByName("FIELDTYPE")->AsInteger(), c.Type) << c.Column;
    fields.Cancel();
  }
  // An existing field keeps its type.
  ASSERT_TRUE(fields.Locate("ID", Variant(910021)));
  fields.Edit();
  // The same column gave a new field type 4 above. Here the stored type 6 has to survive the
  // change.
  fields.FieldByName("DBNAME")->SetAsString("STR1");
  EXPECT_EQ(fields.FieldByName("FIELDTYPE")->AsInteger(), 6);
  fields.Cancel();
}

TEST_F(LayersFormTest, TheRequiredControlsOfTheLayerItselfAreShownByName) {
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  // Rows of LayerNeedControl store just the reference. LayerName is looked up through it:
  // ControlRef 910002 is the layer named Два.
  TStaticSet& needs = *form.ssDetail(3);
  ASSERT_EQ(needs.RecordCount(), 1) << "the task's row is not the layer's";
  EXPECT_EQ(needs.FieldByName("LayerName")->AsString(), "Два");
  EXPECT_EQ(form.ssDetail(2)->RecordCount(), 1);
  EXPECT_EQ(form.FieldNames(), (std::vector<std::string>{"Код", "Сумма", "Имя"}));
  // Pages 4 and 5 list users and groups, so rows are neither added nor deleted there even by
  // someone who may do so on page 3.
  EXPECT_FALSE(form.CanInsertRow(4));
  EXPECT_FALSE(form.CanDeleteRow(5));
  EXPECT_TRUE(form.CanInsertRow(3)) << "an administrator of the embedded database";
}

// A save that touches the layer, two fields and a control rule, its k-th statement failing: the
// tables are as before and the edits pending; the retry saves once.
TEST_F(LayersFormTest, ASaveWritesEveryPageOrNone) {
  TaxLayers& form = Open();
  // One text of everything the save could touch on layer C, read from the database. Equal texts
  // before and after a failed save mean that no part of it stayed.
  const auto snapshot = [] {
    std::string text;
    for (const char* sql : {"select NAME from LAYERS where ID = 910003",
                            "select count(*) from LAYERFIELDS where RECORDINDEX = 910003",
                            "select list(FIELDNAME) from LAYERFIELDS where RECORDINDEX = 910003",
                            "select count(*) from LAYERCONTROLRULES where RECORDINDEX = 910003",
                            "select count(*) from LayerNeedControl where LayerRef = 910003"})
      text += VarToStr(Stored(sql)) + "|";
    return text;
  };
  const std::string before = snapshot();
  LocateLayer(kLayerC);
  TStaticSet& caption = *form.ssCaption();
  caption.Edit();
  caption.FieldByName("NAME")->SetAsString("Три изменён");
  caption.Post();
  // Two fields, so that a failure can also fall between two statements of the same page and not
  // just between pages.
  for (const char* name : {"Первое", "Второе"}) {
    form.ssDetail(1)->Append();
    form.ssDetail(1)->FieldByName("FIELDNAME")->SetAsString(name);
    form.ssDetail(1)->FieldByName("FIELDTYPE")->SetAsInteger(1);
    form.ssDetail(1)->FieldByName("FIELDROLE")->SetAsInteger(2);
    form.ssDetail(1)->Post();
  }
  form.ssDetail(2)->Append();
  form.ssDetail(2)->FieldByName("CONTROLRULE")->SetAsString("Первое > 0");
  form.ssDetail(2)->FieldByName("ControlMessage")->SetAsString("Нет");
  form.ssDetail(2)->Post();
  int writes = 0;
  // Each round lets a later write fail. With four writes, k = 1 to 4 fail in turn; at k = 5 the
  // fifth write never comes, the save succeeds and writes becomes 5 - 1 = 4. The edits are made
  // once, before the loop, so every round retries what the failed one left pending.
  for (int k = 1;; ++k) {
    int seen = 0;
    Db().SetStatementLog([&](const std::string& sql) {
      // INSERT, UPDATE and DELETE all have six letters, so the first six characters are enough.
      // Selects are not counted, because seen is raised only after the word has matched.
      const std::string head = Text::UpperCase(sql.substr(0, 6));
      if ((head == "INSERT" || head == "UPDATE" || head == "DELETE") && ++seen == k)
        throw EDatabaseError("сбой записи " + std::to_string(k));
    });
    bool saved = false;
    try {
      saved = form.ApplyAll();
    } catch (const std::exception&) {
      saved = false;
    }
    // Taken off in each round: the log refers to seen, which lives for one round.
    Db().SetStatementLog(nullptr);
    if (saved) {
      writes = k - 1;
      break;
    }
    EXPECT_EQ(snapshot(), before) << "statement " << k;
    EXPECT_TRUE(form.HasPendingUpdates()) << "statement " << k;
    // Stops the loop if the save never succeeds; without it a save that fails for another reason
    // would run forever.
    ASSERT_LT(k, 20);
  }
  EXPECT_EQ(writes, 4) << "the layer, two fields, a rule";
  // The new name and the two fields stay in the database, so later tests must not count on the
  // original name of layer C.
  EXPECT_EQ(VarToStr(Stored("select NAME from LAYERS where ID = 910003")), "Три изменён");
  EXPECT_EQ(VarToStr(Stored("select count(*) from LAYERFIELDS where RECORDINDEX = 910003")), "2");
  EXPECT_FALSE(form.HasPendingUpdates());
}

// Moving a stored field to another column would leave the values of existing rows behind, so the
// form asks. No stops the save and keeps the edit, Yes writes it, and a layer without rows of its
// own is saved without a question.
TEST_F(LayersFormTest, ChangingTheColumnOfAFieldWithStoredRowsAsksFirst) {
  TaxLayers& form = Open();
  LocateLayer(kLayerB);
  TStaticSet& fields = *form.ssDetail(1);
  ASSERT_TRUE(fields.Locate("ID", Variant(910021)));
  fields.Edit();
  fields.FieldByName("DBNAME")->SetAsString("KVSR1");
  fields.Post();
  {
    // The scripted host answers the expected box and reports whatever it did not expect as a test
    // failure, so no real window can stop the run.
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectMessageBox(TaxLayers::kStoredRowsQuestion, mrNo);
    // The scripted host is in force until the end of the block, which is why each answer gets a
    // block of its own.
    TModalHostScope scope{Ref<IModalHost>(host)};
    EXPECT_FALSE(form.ApplyAll());
  }
  EXPECT_EQ(VarToStr(Stored("select DBNAME from LAYERFIELDS where ID = 910021")), "KVSR");
  // The refused change must still be pending, since the next block saves that same edit with the
  // other answer.
  EXPECT_TRUE(fields.UpdatesPending());
  {
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectMessageBox(TaxLayers::kStoredRowsQuestion, mrYes);
    TModalHostScope scope{Ref<IModalHost>(host)};
    EXPECT_TRUE(form.ApplyAll());
  }
  EXPECT_EQ(VarToStr(Stored("select DBNAME from LAYERFIELDS where ID = 910021")), "KVSR1");
  // Written past the form to restore the shared row. The form still shows the old state, so the
  // caption is reopened next.
  Db().ExecQuery("update LAYERFIELDS set DBNAME = 'KVSR' where ID = 910021");
  // A layer without rows of its own in LayerData: nothing is asked.
  form.OpenCaption();
  LocateLayer(kLayerA);
  ASSERT_TRUE(fields.Locate("ID", Variant(910011)));
  fields.Edit();
  fields.FieldByName("DBNAME")->SetAsString("INTFIELD01");
  fields.Post();
  EXPECT_TRUE(form.ApplyAll());
  // Restores the fixture's column for field 910011, which the save above has really changed.
  Db().ExecQuery("update LAYERFIELDS set DBNAME = 'INTFIELD00' where ID = 910011");
}

TEST_F(LayersFormTest, TheMenuAndTheOldCheckButtonSayWhatTheyCannotDo) {
  TaxLayers& form = Open();
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // Expected before the click, because the message is shown while the click is being handled.
  host->ExpectShowMessage(TaxLayers::kCheckFormulaGone);
  TModalHostScope scope{Ref<IModalHost>(host)};
  form.btnCheckFormulaClick();
  try {
    form.nClearClick();
    ADD_FAILURE() << "no layers manager here";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(TaxLayers::kNoLayersMan), std::string::npos);
  }
}

// The pickers open the library's own forms modally through the host's modal forms: a confirmed
// enumeration fills EnumRef and EnumName; a layer chosen on the detail of its type fills
// ControlRef and LayerName; a choice without a chosen layer raises and changes nothing.
TEST_F(LayersFormTest, ThePickersCopyTheChosenRecordOfTheModalForm) {
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  TStaticSet& fields = *form.ssDetail(1);
  ASSERT_TRUE(fields.Locate("ID", Variant(910013)));
  fields.Edit();
  // The enumeration column is editable for types 8 and 18, so the string field is turned into type
  // 8 before its picker is opened.
  fields.FieldByName("FIELDTYPE")->SetAsInteger(8);
  fields.Post();
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The scripted actions run while the modal form is open and act as its user: they find a record
  // and press a button. Two of them wait for the same title, so they must stand in the order of
  // the picker calls below.
  host->ExpectFormAction("Выбор перечисления", [this](const Ref<IInterface>&) {
    ASSERT_TRUE(DataSetOf(0)->Locate("ID", Variant(910101)));
    Choose(true);
  });
  host->ExpectFormAction("Выбор слоя", [this](const Ref<IInterface>&) {
    // Every layer on the linear page, the detail worked in.
    auto* handbook = dynamic_cast<TaxLayerHandBook*>(Control());
    ASSERT_TRUE(handbook);
    handbook->tsMain()->setCurrentIndex(1);
    // The record is located in data set 1, the detail, since the picker takes the layer from
    // there.
    ASSERT_TRUE(DataSetOf(1)->Locate("ID", Variant(kLayerC)));
    Choose(true);
  });
  host->ExpectFormAction("Выбор слоя", [this](const Ref<IInterface>&) {
    // The tree's first node, a group of types without layers of its own; its detail worked in.
    auto* handbook = dynamic_cast<TaxLayerHandBook*>(Control());
    ASSERT_TRUE(handbook);
    // The point of this case is an empty detail, so the assertion makes sure that the first node
    // really has no layers.
    ASSERT_TRUE(DataSetOf(1)->IsEmpty());
    auto* grid = handbook->findChild<TCoolGrid*>("cgDetail");
    ASSERT_TRUE(grid);
    // The focus event is sent by hand, as no user clicks into the grid. It makes the detail the
    // grid worked in, so the choice is looked for there and finds no layer.
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(grid, &focus);
    Choose(true);
  });
  TModalHostScope scope{Ref<IModalHost>(host)};
  form.StdGridHandBook(1, *form.Column(1, "EnumName"));
  EXPECT_EQ(fields.FieldByName("ENUMREF")->AsInteger(), 910101);
  EXPECT_EQ(fields.FieldByName("EnumName")->AsString(), "Вид теста");
  fields.Post();

  TStaticSet& needs = *form.ssDetail(3);
  ASSERT_FALSE(needs.IsEmpty());
  form.StdGridHandBook(3, *form.Column(3, "LayerName"));
  EXPECT_EQ(needs.FieldByName("ControlRef")->AsInteger(), kLayerC);
  // The name is read from the table and not written out, since the save test renames this layer.
  EXPECT_EQ(needs.FieldByName("LayerName")->AsString(),
            VarToStr(Stored("select NAME from LAYERS where ID = 910003")));
  needs.Post();
  try {
    // The same picker on the same row, now with the empty detail. It must raise before it copies
    // anything, so the layer chosen a moment ago stays.
    form.StdGridHandBook(3, *form.Column(3, "LayerName"));
    ADD_FAILURE() << "an empty detail was taken";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(TaxLayers::kNoLayerChosen), std::string::npos);
  }
  EXPECT_EQ(needs.FieldByName("ControlRef")->AsInteger(), kLayerC) << "nothing changed";
  // Fails if one of the three expected forms was never opened.
  EXPECT_TRUE(host->VerifyAllShown());
  form.CancelAll();
}

// LINKEDNAME: a detail field (type 14) without CLSNAME offers nothing; with the detail layer's
// alias, that layer's fields referring back; a reference (13) the referenced layer's fields but
// its dereferences.
TEST_F(LayersFormTest, TheDereferenceKindsComeFromTheLinkedLayer) {
  // The five rows below are for this test alone and are deleted at its end. 910014 is the detail
  // field, still without a linked layer, so that the empty list can be seen first.
  Db().ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, FIELDTYPE, FIELDROLE, "
      "CLSNAME) values (910014, 910001, 602, 'Строки', 14, 2, NULL)");
  Db().ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, FIELDTYPE, FIELDROLE, "
      "LINKEDFIELD) values (910015, 910001, 602, 'Раздел.Имя', 1, 4, 910016)");
  // The alias is in small letters while layer B is called Тест.Два, so the lookup must ignore case
  // to find it. Field 910015 has this reference as its main field.
  Db().ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, FIELDTYPE, FIELDROLE, "
      "CLSNAME) values (910016, 910001, 602, 'Ссылка', 13, 2, 'тест.два')");
  // The one field of layer B whose CLSNAME is the alias of layer A. It is therefore the only kind
  // offered to the detail field.
  Db().ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, FIELDTYPE, FIELDROLE, "
      "CLSNAME) values (910023, 910002, 602, 'Владелец', 13, 2, 'Тест''50%.Один')");
  // A dereference (role 4) on layer B, present in order to be left out of the list for the
  // reference.
  Db().ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, FIELDTYPE, FIELDROLE) "
      "values (910024, 910002, 602, 'Раздел.Код', 1, 4)");
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  TStaticSet& fields = *form.ssDetail(1);
  TGridColumn* kinds = form.Column(1, "LINKEDNAME");
  ASSERT_TRUE(kinds);
  ASSERT_TRUE(fields.Locate("ID", Variant(910014)));
  // Opening the list is what fills it from the current record, so it is called again after each
  // change of record or CLSNAME.
  kinds->DropDown();
  EXPECT_TRUE(kinds->PickList().empty());
  fields.Edit();
  fields.FieldByName("CLSNAME")->SetAsString("Тест.Два");
  kinds->DropDown();
  EXPECT_EQ(TaxLayers::PickTexts(*kinds), (std::vector<std::string>{"Владелец"}));
  fields.Cancel();
  ASSERT_TRUE(fields.Locate("ID", Variant(910015)));
  kinds->DropDown();
  std::vector<std::string> offered = TaxLayers::PickTexts(*kinds);
  // Sorted because the order in which the kinds are offered is not part of what is checked.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"Владелец", "Раздел", "Родитель"}));
  // The main-field list: the references and the fields with a handler, then "Очистить".
  EXPECT_EQ(TaxLayers::PickTexts(*form.Column(1, "LinkedFieldName")),
            (std::vector<std::string>{"Ссылка", "Очистить"}));
  for (const char* id : {"910014", "910015", "910016", "910023", "910024"})
    Db().ExecQuery(std::string("delete from LAYERFIELDS where ID = ") + id);
}

// A deleted field goes, and every field whose main field it was loses it, in that order.
TEST_F(LayersFormTest, ADeletedFieldIsRemovedAndItsDependantsLoseTheirMainField) {
  // 910017 is the main field and 910018 depends on it through LINKEDFIELD. Both stand on layer C,
  // away from the fields of layers A and B that other tests name.
  Db().ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, FIELDTYPE, FIELDROLE) "
      "values (910017, 910003, 602, 'Главное', 13, 2)");
  Db().ExecQuery(
      "insert into LAYERFIELDS (ID, RECORDINDEX, PROGINDEX, FIELDNAME, FIELDTYPE, FIELDROLE, "
      "LINKEDFIELD) values (910018, 910003, 602, 'Зависимое', 1, 4, 910017)");
  TaxLayers& form = Open();
  LocateLayer(kLayerC);
  TStaticSet& fields = *form.ssDetail(1);
  ASSERT_TRUE(fields.Locate("ID", Variant(910017)));
  std::vector<std::string> writes;
  // Keeps just deletes and updates of LAYERFIELDS. The exact list below thus fixes their number,
  // their order and the bound ID.
  Db().SetStatementLog([&](const std::string& sql) {
    if (Text::StartsText("delete", sql) || Text::StartsText("update LAYERFIELDS", sql))
      writes.push_back(sql);
  });
  fields.Delete();
  EXPECT_TRUE(form.ApplyAll());
  Db().SetStatementLog(nullptr);
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "delete from LAYERFIELDS where (ID=?)",
                        "update LAYERFIELDS set LINKEDFIELD=null where (LINKEDFIELD=?)"}));
  // Null because the row is gone, while on the next line the row is still there and its reference
  // is empty.
  EXPECT_TRUE(Stored("select ID from LAYERFIELDS where ID = 910017").IsNull());
  EXPECT_TRUE(Stored("select LINKEDFIELD from LAYERFIELDS where ID = 910018").IsNull());
  Db().ExecQuery("delete from LAYERFIELDS where ID = 910018");
}

//! The guards of layer rows as the users-and-rights subsystem serves them, recording each call
//! and failing when told to.
class TRecordingGuards : public TInterfacedObject, public virtual IRowGuardsService {
 public:
  // Counts before it fails, so a call that raises is counted like one that succeeds.
  void Regenerate(TQueryManager&) override {
    ++Calls;
    if (Fail) throw EBaseException("сбой охраны");
  }
  int Calls = 0;
  bool Fail = false;
};

// A save that changes a layer's fields makes the guards of layer rows anew once it has committed;
// a failure then is reported with the layer's name and the description stays saved; a save of a
// control rule alone leaves the guards.
TEST_F(LayersFormTest, ASaveThatChangesFieldsMakesTheRowGuardsAnew) {
  auto guards = MakeRef<TRecordingGuards>();
  // Registered under the service's name, where the save looks it up. It is unregistered at the end
  // so that later tests do not call this recorder.
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      Urowguardsservice::kName, Ref<IInterface>(Ref<IRowGuardsService>(guards)), true);
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  TStaticSet& fields = *form.ssDetail(1);
  ASSERT_TRUE(fields.Locate("ID", Variant(910013)));
  fields.Edit();
  fields.FieldByName("DISPLAYLABEL")->SetAsString("Имя строки");
  fields.Post();
  EXPECT_TRUE(form.ApplyAll());
  EXPECT_EQ(guards->Calls, 1);

  guards->Fail = true;
  ASSERT_TRUE(fields.Locate("ID", Variant(910013)));
  fields.Edit();
  fields.FieldByName("DISPLAYLABEL")->SetAsString("Имя");
  fields.Post();
  {
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    // The message names the layer by its NAME, quotes included, and ends with the text of the
    // exception thrown by the recorder.
    host->ExpectShowMessage(
        "Охрана строк слоя «Один '50%' слой» в базе данных не обновлена: сбой охраны");
    TModalHostScope scope{Ref<IModalHost>(host)};
    // True although the guards failed: the description was committed before they were called, and
    // their failure is reported but does not undo the save.
    EXPECT_TRUE(form.ApplyAll());
  }
  EXPECT_EQ(VarToStr(Stored("select DISPLAYLABEL from LAYERFIELDS where ID = 910013")), "Имя");
  EXPECT_EQ(guards->Calls, 2);

  TStaticSet& rules = *form.ssDetail(2);
  ASSERT_FALSE(rules.IsEmpty());
  rules.Edit();
  rules.FieldByName("ControlMessage")->SetAsString("Сумма меньше нуля");
  rules.Post();
  EXPECT_TRUE(form.ApplyAll());
  // Still 2, one for each of the two saves of a field; the failed call is included.
  EXPECT_EQ(guards->Calls, 2) << "a control rule is no field";
  Uglobalvars::ObjectFactory()->UnregisterClass(Urowguardsservice::kName);
}

// ---- The rights pages
// ----------------------------------------------------------------------------

//! Users, groups and rights on layer A: a user of each kind the pages tell apart.
constexpr int kExecRight = 920101, kModifyRight = 920102;
// The second group holds its task right on layer B only. On layer A it must show none, which
// catches a page that forgets to filter by layer.
constexpr int kGroupPlan = 920301, kGroupOther = 920302;
constexpr int kInherits = 920201;    // in the planners' group (task right), nothing of his own
constexpr int kRejected = 920202;    // a direct rejection of the task right, no group
constexpr int kDirect = 920203;      // a direct data right
constexpr int kNobody = 920204;      // nothing
constexpr int kInhRejects = 920205;  // in the group, rejects its task right
constexpr int kInhGrants = 920206;   // in the group, and a direct task right too

// Reuses the window and form of the base fixture. Users, groups and memberships are made once for
// the suite, while the rights on layers A and B are rewritten before every test.
class LayerRightsTest : public LayersFormTest {
 protected:
  static void SetUpTestSuite() {
    LayersFormTest::SetUpTestSuite();
    TQueryManager& db = Db();
    // Two numbers stand for a right here: the grants store the ID of this row, 920101 or 920102,
    // while the host is asked by the kind, 6 or 7.
    db.ExecQuery(
        "insert into DBRights (ID, RightKindRef, ObjectKindRef) values (920101, 6, 14000000)");
    db.ExecQuery(
        "insert into DBRights (ID, RightKindRef, ObjectKindRef) values (920102, 7, 14000000)");
    db.ExecQuery("insert into DBGroups (ID, Name) values (920301, 'Плановый')");
    db.ExecQuery("insert into DBGroups (ID, Name) values (920302, 'Прочие')");
    const std::pair<int, const char*> users[] = {
        {kInherits, "inherits"}, {kRejected, "rejected"},     {kDirect, "direct"},
        {kNobody, "nobody"},     {kInhRejects, "inhrejects"}, {kInhGrants, "inhgrants"}};
    for (const auto& [id, name] : users)
      db.ExecQuery("insert into DBUsers (ID, UserName) values (" + std::to_string(id) + ", '" +
                   name + "')");
    // Each of the three gets the group's task right on layer A by membership; they differ in their
    // own rows: none, a rejection, and a direct grant.
    for (int user : {kInherits, kInhRejects, kInhGrants})
      db.ExecQuery("insert into UsersInGroups (UserRef, GroupRef) values (" + std::to_string(user) +
                   ", 920301)");
  }
  //! The rights on the layers as the fixture has them (every case starts from them): the
  //! planners' task right on layer A and the other group's on layer B, and the users' rows.
  void SetUp() override {
    LayersFormTest::SetUp();
    ResetRights();
  }
  // Clears layers A and B but not C, whose rights belong to the random test. It writes straight to
  // the tables, so a form already open must read its rights pages again.
  static void ResetRights() {
    Db().ExecQuery("delete from UsersRights where ObjRef in (910001, 910002)");
    Db().ExecQuery("delete from GroupsRights where ObjRef in (910001, 910002)");
    GroupRight(kGroupPlan, kExecRight, kLayerA);
    GroupRight(kGroupOther, kExecRight, kLayerB);
    UserRight(kRejected, kExecRight, 1);
    UserRight(kDirect, kModifyRight, 0);
    UserRight(kInhRejects, kExecRight, 1);
    UserRight(kInhGrants, kExecRight, 0);
  }
  static void GroupRight(int group, int right, int layer) {
    Db().ExecQuery("insert into GroupsRights (GroupRef, RightRef, ObjectKindRef, ObjRef) values (" +
                   std::to_string(group) + ", " + std::to_string(right) + ", 14000000, " +
                   std::to_string(layer) + ")");
  }
  // A reject of 1 takes the right away, 0 grants it. Having no row at all is a third state, in
  // which only the groups decide.
  static void UserRight(int user, int right, int reject, int layer = kLayerA) {
    Db().ExecQuery(
        "insert into UsersRights (UserRef, RightRef, ObjectKindRef, IsReject, ObjRef) "
        "values (" +
        std::to_string(user) + ", " + std::to_string(right) + ", 14000000, " +
        std::to_string(reject) + ", " + std::to_string(layer) + ")");
  }
  //! The host's rights information over the database's tables (as the host wires it).
  static Ref<TRightInfo> TableRightInfo() {
    // Built anew for each question, so an answer cannot stem from the time before a save.
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
    rights->SetTableRights(std::make_shared<const TTableRights>(
        [](const std::string& sql, const std::vector<std::pair<std::string, Variant>>& values) {
          // The named values are handed on as bound parameters, so the host's rights select runs
          // over the same tables and connection as the page.
          TSqlParams params;
          for (const auto& [name, value] : values) params.SetParam(name, value);
          return Db().OpenQuery(sql, params);
        }));
    return rights;
  }
  // The right is the kind, 6 or 7, and not the ID of a DBRights row.
  static bool Holds(int right, int user, int layer = kLayerA) {
    return TableRightInfo()->CheckRight(right, Variant(user), layer, 14000000, 0);
  }
  TStaticSet& Users() { return *form_->ssDetail(4); }
  TStaticSet& Groups() { return *form_->ssDetail(5); }
  void LocateUser(int id) { ASSERT_TRUE(Users().Locate("UserRef", Variant(id))) << id; }
  // Null becomes -1, which keeps "no row of his own" apart from "a row that rejects nothing", 0.
  int At(TStaticSet& set, const char* field) {
    TField* f = set.FieldByName(field);
    return f->IsNull() ? -1 : f->AsInteger();
  }
  //! Saves the pages and answers the write statements sent on the rights tables.
  std::vector<std::string> Save() {
    std::vector<std::string> writes;
    Db().SetStatementLog([&](const std::string& sql) {
      const std::string head = Text::UpperCase(sql.substr(0, 6));
      // Other writes of the same save are let through without being noted, so the tests can count
      // the statements on rights alone.
      if (head == "INSERT" || head == "UPDATE" || head == "DELETE")
        if (Text::UpperCase(sql).find("RIGHTS") != std::string::npos) writes.push_back(sql);
    });
    const bool saved = form_->ApplyAll();
    Db().SetStatementLog(nullptr);
    EXPECT_TRUE(saved);
    return writes;
  }
};

// Compares three sources for each kind of user: the fields of the page, the title put together
// from them, and the host's own answer. The title and the host must agree for both rights.
TEST_F(LayerRightsTest, TheUsersPageShowsHeldInheritedAndRejectedRightsAsTheHostAnswersThem) {
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  // An inherited right locks the check box and opens the rejection; without one it is the other
  // way round. The user who is in the group and rejects its right has Check 1, Inherited 1 and
  // Reject 1, and the title still says Нет, because the rejection outweighs the group.
  const struct {
    int User;
    int Check, Inherited, Reject, CheckData;
    bool CheckEditable, RejectEditable;
    const char* Collapsed;
  } cases[] = {
      {kInherits, 1, 1, -1, 0, false, true, "Управление задачами - Да и Изменение данных - Нет"},
      {kRejected, 0, 0, 1, 0, true, false, "Управление задачами - Нет и Изменение данных - Нет"},
      {kDirect, 0, 0, -1, 1, true, false, "Управление задачами - Нет и Изменение данных - Да"},
      {kNobody, 0, 0, -1, 0, true, false, "Управление задачами - Нет и Изменение данных - Нет"},
      {kInhRejects, 1, 1, 1, 0, false, true, "Управление задачами - Нет и Изменение данных - Нет"},
      {kInhGrants, 1, 1, 0, 0, false, true, "Управление задачами - Да и Изменение данных - Нет"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    LocateUser(c.User);
    EXPECT_EQ(At(Users(), "CheckExecTask"), c.Check);
    EXPECT_EQ(At(Users(), "InheritedExecTaskRights"), c.Inherited);
    EXPECT_EQ(At(Users(), "ExecTaskIsReject"), c.Reject);
    EXPECT_EQ(At(Users(), "CheckModifyData"), c.CheckData);
    EXPECT_EQ(form.CanModifyColumn(4, "CheckExecTask"), c.CheckEditable);
    EXPECT_EQ(form.CanModifyColumn(4, "ExecTaskIsReject"), c.RejectEditable);
    EXPECT_EQ(form.CollapsedText("CollapsAll"), c.Collapsed);
    TGridColumn* all = form.Column(4, "CollapsAll");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->DisplayText(), c.Collapsed);
    EXPECT_EQ(form.Column(4, "InheritedExecTaskRights")->DisplayText(),
              c.Inherited == 1 ? Ulayerrights::kInherited : "");
    // What the title shows is what the host answers.
    EXPECT_EQ(Holds(6, c.User), Text::StartsText("Управление задачами - Да", c.Collapsed));
    EXPECT_EQ(Holds(7, c.User), std::string(c.Collapsed).find("данных - Да") != std::string::npos);
  }
  // Moving through the users and asking for titles must not leave a change behind, or a mere look
  // at the page would lead to a save.
  EXPECT_FALSE(Users().UpdatesPending());
  // The grid: the user, then "Права " over the two groups of three columns each.
  TCoolGrid* grid = form.GetCoolGrid(4);
  ASSERT_TRUE(grid && grid->Columns());
  std::vector<std::pair<std::string, int>> shown;
  // Hidden columns are passed over, so the expected list holds the visible layout alone, with the
  // depth of each title.
  for (int i = 0; i < grid->Columns()->Count(); ++i)
    if (grid->Columns()->Items(i).Shown())
      shown.push_back(
          {grid->Columns()->Items(i).FieldName(), grid->Columns()->Items(i).TitleLevel()});
  const std::vector<std::pair<std::string, int>> expected = {{"Name", 0},
                                                             {"ClientID", 0},
                                                             {"OrgName", 0},
                                                             {"CollapsAll", 0},
                                                             {"CollapsExec", 1},
                                                             {"CheckExecTask", 2},
                                                             {"ExecTaskIsReject", 2},
                                                             {"InheritedExecTaskRights", 2},
                                                             {"CollapsModify", 1},
                                                             {"CheckModifyData", 2},
                                                             {"ModifyDataIsReject", 2},
                                                             {"InheritedModifyDataRights", 2}};
  EXPECT_EQ(shown, expected);
  // Groups: their own rights on this layer only; no row is added or deleted on either page.
  ASSERT_TRUE(Groups().Locate("GroupRef", Variant(kGroupPlan)));
  EXPECT_EQ(At(Groups(), "CheckExecTask"), 1);
  ASSERT_TRUE(Groups().Locate("GroupRef", Variant(kGroupOther)));
  EXPECT_EQ(At(Groups(), "CheckExecTask"), 0);
  // All four must be false; one that is true makes the whole expression true and fails the check.
  EXPECT_FALSE(form.CanInsertRow(4) || form.CanDeleteRow(4) || form.CanInsertRow(5) ||
               form.CanDeleteRow(5));
}

// The statement depends on the row the user already has: none leads to an insert, a rejection to
// be lifted to an update of IsReject, a direct grant to be taken away to a delete. After each save
// the host is asked and the page read again.
TEST_F(LayerRightsTest, EachChangeRunsExactlyTheStatementsItSelectsAndTheHostAgrees) {
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  const struct {
    const char* Name;
    int User;  // 0: a group
    int Group;
    std::function<void(TaxLayers&)> Change;
    std::vector<std::string> Heads;  // the write statements, by their first words
    int Right;
    bool HeldAfter;
  } cases[] = {
      {"a group's right rejected",
       kInherits,
       0,
       [](TaxLayers& f) { f.SetRejectState(true, 1); },
       {"insert into UsersRights"},
       6,
       false},
      {"a direct rejection checked",
       kRejected,
       0,
       [](TaxLayers& f) { f.cgDetail4CheckExecTaskSetCheckState(1); },
       {"update UsersRights set IsReject"},
       6,
       true},
      {"a direct right unchecked",
       kDirect,
       0,
       [](TaxLayers& f) { f.cgDetail4CheckModifyDataSetCheckState(0); },
       {"delete from UsersRights"},
       7,
       false},
      {"a right checked",
       kNobody,
       0,
       [](TaxLayers& f) { f.cgDetail4CheckExecTaskSetCheckState(1); },
       {"insert into UsersRights"},
       6,
       true},
      {"a rejection withdrawn",
       kInhRejects,
       0,
       [](TaxLayers& f) { f.SetRejectState(true, 0); },
       {"update UsersRights set IsReject"},
       6,
       true},
      {"an inherited right cannot be unchecked",
       kInherits,
       0,
       [](TaxLayers& f) { f.cgDetail4CheckExecTaskSetCheckState(0); },
       {},
       6,
       true},
      {"checked and unchecked again",
       kNobody,
       0,
       [](TaxLayers& f) {
         // The two changes cancel each other before anything is posted, so the save has no rights
         // statement to send.
         f.cgDetail4CheckExecTaskSetCheckState(1);
         f.cgDetail4CheckExecTaskSetCheckState(0);
       },
       {},
       6,
       false},
      {"a group's right checked",
       0,
       kGroupOther,
       [](TaxLayers& f) { f.SetGroupCheckState(false, 1); },
       {"insert into GroupsRights"},
       7,
       false},
      {"a group's right unchecked",
       0,
       kGroupPlan,
       [](TaxLayers& f) { f.SetGroupCheckState(true, 0); },
       {"delete from GroupsRights"},
       6,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixture's rights again, read anew.
    ResetRights();
    // The rights were just rewritten behind the form's back, so both pages are read again before
    // the record is located.
    form.OpenDetail(3);
    form.OpenDetail(4);
    if (c.User)
      LocateUser(c.User);
    else
      ASSERT_TRUE(Groups().Locate("GroupRef", Variant(c.Group)));
    c.Change(form);
    // A change may leave its record in edit or insert state, or may have been refused and left it
    // in browse; posting is done only where there is something to post.
    if (Users().State() != dsBrowse) Users().Post();
    if (Groups().State() != dsBrowse) Groups().Post();
    const std::vector<std::string> writes = Save();
    // Stops the test on a different count, because the loop below takes Heads by the same index.
    ASSERT_EQ(writes.size(), c.Heads.size());
    for (size_t i = 0; i < writes.size(); ++i)
      EXPECT_TRUE(Text::StartsText(c.Heads[i], writes[i])) << writes[i];
    EXPECT_FALSE(form_->HasPendingUpdates());
    if (c.User) {
      EXPECT_EQ(Holds(c.Right, c.User), c.HeldAfter);
      // The page read anew shows what was written: the title and the host agree.
      LocateUser(c.User);
      const std::string title =
          form_->CollapsedText(c.Right == 6 ? "CollapsExec" : "CollapsModify");
      // The expected value now has to appear in the title too, so the page and the host are held
      // to the same answer after the save.
      EXPECT_EQ(Text::EndsText("- Да", title), c.HeldAfter) << title;
    } else {
      // Counts the group's rows on layer A alone. The checked group therefore goes from 0 to 1
      // although it already has a row on layer B.
      EXPECT_EQ(Stored("select count(*) from GroupsRights where GroupRef = " +
                       std::to_string(c.Group) + " and ObjRef = 910001")
                    .AsInteger(),
                c.Name == std::string("a group's right checked") ? 1 : 0);
    }
  }
}

// The page's apply is one unit: when the second of two statements fails, the first is undone too
// and both changes stay pending; the retry writes both.
TEST_F(LayerRightsTest, AFailingSecondStatementUndoesTheFirst) {
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  // Number of rows and sum of rejections on layer A, "4:2" in the fixture. The insert alone would
  // make it "5:2" and the delete alone "3:2", so either half of the save would show.
  const auto rows = [] {
    return VarToStr(
        Stored("select count(*) || ':' || sum(IsReject) from UsersRights where ObjRef = "
               "910001"));
  };
  const std::string before = rows();
  // Two users with different changes, one needing an insert and the other a delete, so that the
  // save consists of two statements.
  LocateUser(kNobody);
  form.cgDetail4CheckExecTaskSetCheckState(1);
  Users().Post();
  LocateUser(kDirect);
  form.cgDetail4CheckModifyDataSetCheckState(0);
  Users().Post();
  int seen = 0;
  Db().SetStatementLog([&](const std::string& sql) {
    const std::string head = Text::UpperCase(sql.substr(0, 6));
    // The first write is let through and the second raises, so there is something to roll back.
    if ((head == "INSERT" || head == "DELETE") && ++seen == 2) throw EDatabaseError("сбой записи");
  });
  bool saved = true;
  try {
    saved = form.ApplyAll();
  } catch (const std::exception&) {
    saved = false;
  }
  // Removed before the retry, because Save sets a log of its own and the retry must not fail
  // again.
  Db().SetStatementLog(nullptr);
  EXPECT_FALSE(saved);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(form.HasPendingUpdates());
  // No edit is repeated here: the retry has just the pending changes to work from and must produce
  // both statements.
  EXPECT_EQ(Save().size(), 2u);
  EXPECT_TRUE(Holds(6, kNobody));
  EXPECT_EQ(
      VarToStr(Stored("select IsReject from UsersRights where ObjRef = 910001 and UserRef = " +
                      std::to_string(kNobody))),
      "0")
      << "a new grant rejects nothing";
  EXPECT_FALSE(Holds(7, kDirect));
}

// Over a seeded random fixture (200 users, 20 groups, random memberships, direct grants and
// rejections) the host's answer is, for every user and both rights, what the page's title shows.
TEST_F(LayerRightsTest, TheHostAnswersWhatThePageShowsForEveryUser) {
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
  // builds the same users and rights.
  std::mt19937 random(185);
  // True for remainders below percent: chance(30) holds for 0 to 29. The remainder is taken
  // directly, since the library's distributions may differ from one implementation to another.
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  {
    // The rows are written in one unit and committed together, before the form is opened and reads
    // them.
    TUpdateBlock block(Db());
    for (int g = 0; g < 20; ++g) {
      Db().ExecQuery("insert into DBGroups (ID, Name) values (" + std::to_string(931000 + g) +
                     ", 'Группа " + std::to_string(g) + "')");
      for (int right : {kExecRight, kModifyRight})
        if (chance(30)) GroupRight(931000 + g, right, kLayerC);
    }
    for (int u = 0; u < 200; ++u) {
      // IDs 930000 to 930199 for users and 931000 to 931019 for groups keep these rows apart from
      // the fixture's, and the loop below picks the users by this range.
      const int id = 930000 + u;
      Db().ExecQuery("insert into DBUsers (ID, UserName) values (" + std::to_string(id) + ", 'u" +
                     std::to_string(u) + "')");
      // 20 groups at 8 percent give a user 1.6 groups on average, so users without a group, with
      // one and with several all occur.
      for (int g = 0; g < 20; ++g)
        if (chance(8))
          Db().ExecQuery("insert into UsersInGroups (UserRef, GroupRef) values (" +
                         std::to_string(id) + ", " + std::to_string(931000 + g) + ")");
      for (int right : {kExecRight, kModifyRight})
        if (chance(35)) UserRight(id, right, chance(50) ? 1 : 0, kLayerC);
    }
    block.Commit();
  }
  TaxLayers& form = Open();
  LocateLayer(kLayerC);
  int compared = 0, held = 0;
  for (Users().First(); !Users().Eof(); Users().Next()) {
    const int user = Users().FieldByName("UserRef")->AsInteger();
    // The page lists the fixture's users too; they are left out to keep the count at 400.
    if (user < 930000 || user >= 930200) continue;
    for (int right : {6, 7}) {
      // The title is that of the current row, so it is asked for while the walk stands on the
      // user.
      const std::string title = form.CollapsedText(right == 6 ? "CollapsExec" : "CollapsModify");
      const bool shown = Text::EndsText("- Да", title);
      EXPECT_EQ(Holds(right, user, kLayerC), shown) << user << " " << right << " " << title;
      held += shown ? 1 : 0;
      ++compared;
    }
  }
  // 200 users times 2 rights. A page that lost some of the users would otherwise pass with fewer
  // comparisons.
  EXPECT_EQ(compared, 400);
  // Held between 40 and 360 of 400, so that both answers occur often enough for the agreement to
  // mean something.
  EXPECT_GT(held, 40);
  EXPECT_LT(held, 360);
}

// A save of rights on the layer is an administrator's save of rights: the row guards are made
// anew once, after it has committed; reading the pages alone makes nothing.
TEST_F(LayerRightsTest, SavingARightMakesTheRowGuardsAnewOnce) {
  auto guards = MakeRef<TRecordingGuards>();
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      Urowguardsservice::kName, Ref<IInterface>(Ref<IRowGuardsService>(guards)), true);
  TaxLayers& form = Open();
  LocateLayer(kLayerA);
  // A save with nothing pending succeeds and must not touch the guards, although the rights pages
  // have been read.
  EXPECT_TRUE(form.ApplyAll());
  EXPECT_EQ(guards->Calls, 0);
  ASSERT_TRUE(Groups().Locate("GroupRef", Variant(kGroupOther)));
  // This group has no task right on layer A, so checking it comes down to the single insert
  // counted below.
  form.SetGroupCheckState(true, 1);
  Groups().Post();
  EXPECT_EQ(Save().size(), 1u);
  EXPECT_EQ(guards->Calls, 1);
  Uglobalvars::ObjectFactory()->UnregisterClass(Urowguardsservice::kName);
}

}  // namespace
