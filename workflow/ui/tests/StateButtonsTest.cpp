// The state buttons and the state column of a document grid worked with QTest (offscreen) over
// the demo scheme "Демо.Согласование" on the budget layer of the started system: the buttons on
// a real tool bar in its tool-bar view, the real grid set up by the layer's customizer.
#include <unistd.h>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>

#include "controllers/ObjectCache.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/controls/PictureCollection.h"
#include "platform/controls/SidePictures.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/Field.h"
#include "platform/events/EventedObject.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"
#include "views/Bitmap.h"
#include "views/ui/ButtonViews.h"
#include "workflow/StateButtons.h"
#include "workflow/StateDocControllers.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/StdDocContext.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/WorkflowDefs.h"
#include "workflow/tests/DemoDatabase.h"
#include "workflow/ui/StateErrorsWindow.h"

namespace {

constexpr const char* kBudget = "Демо.Бюджет.Расходы";
// Both paths keep the %root% macro. SetUp expands it to write the pictures, while the controllers
// and the picture collection are given the path as it stands and have to expand it themselves.
const std::string kPictures = "%root%\\Тест\\Состояния";
const std::string kStatePictures = "%root%\\Тест\\КартинкиСостояний";

// Builds a 16 by 16 picture of one colour, four bytes a pixel: the high, middle and low byte of
// rgb, then 255 for opaque. For example, 0x204080 gives 0x20, 0x40, 0x80, 255, repeated 256 times,
// or 1024 bytes before encoding.
std::string Icon(uint32_t rgb) {
  Ubitmap::TPicture picture;
  picture.Width = picture.Height = 16;
  for (int i = 0; i < 16 * 16; ++i)
    picture.Pixels.insert(picture.Pixels.end(),
                          {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                           static_cast<uint8_t>(rgb), 255});
  return Ubitmap::EncodeBitmap(picture);
}

// Gives each test an opened budget layer, a grid bound to it and a tool bar with 40 pictures,
// along with a registry of pictures and a user with rights. The helpers work on the current values
// of the layer and Workflow members, so a test may put its own layer or scheme there and then call
// AddButtons, Select or StateOf as usual.
class StateButtons : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    Uworkflowtests::WriteDemoOnce();
    TFaultyDatabaseFixture::SetUp();
    project = Project().get();
    file = Utesting::ScratchPath("state-buttons.xml");
    // A file left by an interrupted run would bring its old values along and shift the picture
    // positions the tests count on.
    std::filesystem::remove(file);
    registry = TSettingsRegistry::Open(file.string());
    // The project now hands out this registry to code that asks for IRegistry; TearDown has to
    // withdraw it again.
    project->Offer(IRegistry::IID, Ref<IInterface>(static_cast<IRegistry*>(registry.get())));
    {
      // Ten pictures, the first action's at 3.
      TSettingsUpdate update(*registry);
      Ref<IRegistryNode> node =
          registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(kPictures));
      // The order is part of the tests: counted from zero, Отправить is 3 and Вернуть is 6, and
      // the button pictures are expected at those offsets.
      const char* names[] = {"А",         "Б",       "В", "Отправить", "Утвердить",
                             "Отклонить", "Вернуть", "Г", "Д",         "Е"};
      // Each picture gets its own grey, from 0x101010 for the first to 0xA0A0A0 for the tenth, so
      // no colour byte overflows into its neighbour.
      for (int i = 0; i < 10; ++i) node->GetValue(names[i])->SetData(Icon(0x101010 * (i + 1)));
      Ref<IRegistryNode> states =
          registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(kStatePictures));
      // The order matters here as well: Черновик is written third, and the test of the current
      // row's picture expects index 2 for it.
      for (const char* name : {"Утверждён", "НаРассмотрении", "Черновик"})
        states->GetValue(name)->SetData(Icon(0x204080));
      update.Commit();
    }
    // The demo's SYSDBA, who may take every jump: a document saved in a later state than its
    // first needs a user who may move it there.
    {
      // The user's ID is looked up in the demo data by layer alias and name, because the database
      // assigns it and it can't be written down here.
      Ref<TStaticSet> user = Db()->OpenQuery(
          "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = "
          "'Платформа.Права.Пользователи' and d.STRFIELD00 = 'SYSDBA'");
      auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "SYSDBA");
      rights->AddUser("SYSDBA", user->Fields(0)->AsInteger(), "SYSDBA", {});
      project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
      // The manager is a singleton that outlives the test, so it has to read the users again once
      // the rights are offered, and once more in TearDown after they are withdrawn.
      if (Ref<IRefreshable> users = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
              Uusers::kUserAndGroupsManagerName))
        users->Refresh();
    }
    Workflow = Ustatefuldocuments::GetWorkflow("Демо.Согласование");
    // Maps each state's name to its code, so the tests name states and don't depend on the numbers
    // the demo data got. Codes.at throws for a name the scheme lacks, which shows a misspelt state
    // at once.
    for (int i = 0; i < Workflow->GetStates()->Size(); ++i) {
      Ref<IState> state = Supports<IState>(Workflow->GetStates()->Get(i));
      Codes[state->GetName()] = state->GetCode();
    }
    layer = Manager->CreateLayer(Variant(std::string(kBudget)));
    dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
    // The grid shows the layer's own set, not a copy, so a record located or changed through the
    // layer is the one the grid stands on.
    grid->SetDataSet(layer->GetData());
    dynamic_cast<TLayer&>(*layer).Customizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
    // A tool bar of 40 pictures in its view.
    for (int i = 0; i < 40; ++i) barImages->AddFromData(Icon(0x030303 * i));
    // The property takes the image list as an integer, so the pointer is cast. The list is a child
    // of the form and lives as long as the bar.
    bar->SetImages(reinterpret_cast<qlonglong>(barImages));
    barView = MakeRef<TToolBarView>(bar, false);
  }
  // Takes back what SetUp offered before the base fixture closes. The registry and the rights go
  // first, then the user manager is refreshed so that it doesn't keep the test's user.
  void TearDown() override {
    project->Withdraw(IRegistry::IID);
    project->Withdraw(IRightInfo::IID);
    if (Ref<IRefreshable> users = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
            Uusers::kUserAndGroupsManagerName))
      users->Refresh();
    std::filesystem::remove(file);
    // Unexpected modal requests are gathered by the scripted host while a test runs and reported
    // here, so a stray message box fails a test that doesn't check for it.
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
    TFaultyDatabaseFixture::TearDown();
  }

  // Goes through the controller by its registered name, as the running system does. It passes the
  // members as they are now, so a test that brings its own layer or Workflow must set it before
  // this call.
  void AddButtons() {
    Ucontrollersitf::CreateController("Платформа.Состояния.ДобавитьКнопкиСостояний")
        ->Perform(
            TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                  {"Представление", Ref<IInterface>(Ref<ICompositeView>(barView))},
                                  {"Грид", Ref<IInterface>(grid->Face())},
                                  {"СхемаДокументооборота", Ref<IInterface>(Workflow)},
                                  {"ПутьККартинкам", Variant(kPictures)}}));
  }
  //! The pictures of the attached files, which the demo's side-picture schema reads.
  void WriteGridPictures() {
    TSettingsUpdate update(*registry);
    registry->GetRootNode()
        ->GetNode(Uprojectutils::ExpandRootMacro("%root%\\Ресурсы\\Наборы картинок\\Файлы"))
        ->GetValue("Файлы")
        ->SetData(Icon(0x00A000));
    update.Commit();
  }
  //! The buttons on the bar by name, in creation order.
  std::vector<std::string> ButtonNames() {
    std::vector<std::string> names;
    for (TToolButton* button : bar->findChildren<TToolButton*>(Qt::FindDirectChildrenOnly))
      names.push_back(button->objectName().toStdString());
    return names;
  }
  // Answers null when the bar has no direct child of that name, so the tests compare ButtonNames
  // with the expected list before they use a button.
  TToolButton* Button(const char* name) {
    return bar->findChild<TToolButton*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
  }
  //! New budget lines in a state; answers their IDs.
  std::vector<int> Lines(int count, const std::string& state) {
    // Each line is appended, given its state by code and posted. The lines stay in the layer's set
    // as pending changes, which is why the test of the state column saves the layer before it adds
    // its field.
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
      layer->GetData()->Append();
      layer->GetData()->FieldByName("Наименование")->SetAsString("Кнопки " + std::to_string(i));
      layer->GetData()->FieldByName("DocStateRef")->SetAsInteger(Codes.at(state));
      layer->GetData()->Post();
      ids.push_back(layer->GetData()->FieldByName("ID")->AsInteger());
    }
    return ids;
  }
  // Replaces the grid's selection with the rows of these IDs. Finding a row moves the set's
  // current record, so afterwards the set stands on the last ID given. A failed ASSERT leaves this
  // helper but not the calling test.
  void Select(const std::vector<int>& ids) {
    // Without goMultiSelect the grid is not set up for more than one selected row, and the click
    // test needs two.
    grid->SetOptions(grid->Options() | TCoolGrid::goMultiSelect);
    grid->selectionModel()->clearSelection();
    Ref<TStaticSet> data = layer->GetData();
    for (int id : ids) {
      ASSERT_TRUE(data->Locate("ID", Variant(id)));
      // RecNo counts from 1 and model rows from 0, so record 3 is row 2. Select without a clearing
      // flag adds to the rows chosen by earlier turns of the loop.
      grid->selectionModel()->select(grid->model()->index(data->RecNo() - 1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  //! A document in Черновик owning two lines whose control results are set, on a layer asked (or
  //! not) to clear them with a jump and whose control rule the document passes (or fails); the
  //! document is sent by its button. Answers the lines' results afterwards.
  std::vector<std::string> LinesResultsAfterAJump(bool clearOnJump, bool passesControl) {
    // Three tests call this helper, and the counter gives each call its own pair of layer aliases,
    // ending in 1, 2 and 3 within one run, so a layer made for one call is never taken for
    // another's.
    static int counter = 0;
    const std::string suffix = std::to_string(++counter);
    const std::string docsAlias = "Тест.Кнопки.Документы" + suffix;
    const std::string linesAlias = "Тест.Кнопки.Строки" + suffix;
    const int docs = Builder->AddLayer(docsAlias, "Документы со строками");
    Builder->AddField(docs, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(docs, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(docs, FieldSpec("Наименование", "STRFIELD00", 3, 1));
    Builder->AddField(docs, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    Builder->AddField(docs, FieldSpec("Сумма", "FLOATFIELD00", 4, 2));
    // The lines belong to a document where their Документ equals its Наименование. The rows below
    // all carry "Д", so both lines are owned by the one document.
    Builder->AddDetailField(docs, "Строки", linesAlias, "Документ=Наименование", 2);
    // The rule is bound to the new layer by its ID and demands Сумма > 0. The document is stored
    // with 10.0 to pass it or 0.0 to fail it, so passesControl decides the control run through the
    // data alone.
    TSqlParams rule;
    rule.SetParam("L", Variant(docs));
    Db()->ExecQuery(
        "insert into LayerControlRules (ID, RecordIndex, ControlRule, ControlMessage, SoftControl) "
        "values (gen_id(G_Shared, 1), @L, 'Сумма > 0', 'Сумма не задана', 0)",
        rule);
    const int lines = Builder->AddLayer(linesAlias, "Строки документов");
    Builder->AddField(lines, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(lines, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(lines, FieldSpec("Документ", "STRFIELD00", 3, 2));
    const int doc = Builder->AddRow(docs, {{"STRFIELD00", Variant("Д")},
                                           {"DocStateRef", Variant(Codes.at("Черновик"))},
                                           {"FLOATFIELD00", Variant(passesControl ? 10.0 : 0.0)}});
    for (int i = 0; i < 2; ++i) Builder->AddRow(lines, {{"STRFIELD00", Variant("Д")}});

    // Takes the place of the budget layer from SetUp, so that AddButtons, Select and StateOf below
    // work on the document layer.
    layer = Manager->CreateLayer(Variant(docsAlias));
    dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
    // Set on the layer's context before the jump, since it is read in the course of it.
    layer->GetContextParams()->SetValue("$Control.DisableOnJump", Variant(clearOnJump));
    grid->SetDataSet(layer->GetData());
    dynamic_cast<TLayer&>(*layer).Customizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
    AddButtons();
    EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(doc)));
    // The document was located just above, so the detail set shows its lines.
    Ref<TStaticSet> rows = layer->GetDetail("Строки", 0, false)->GetData();
    // Both lines get a result and a message, so the test can tell cleared values from ones that
    // were never there.
    for (rows->First(); !rows->Eof(); rows->Next()) {
      rows->Edit();
      rows->FieldByName("ControlResult")->SetAsInteger(2);
      rows->FieldByName("ControlMessage")->SetAsString("Не сходится");
      rows->Post();
    }
    Select({doc});
    form->show();
    // button1 is the first action, Отправить, which moves the document from Черновик to На
    // рассмотрении.
    QTest::mouseClick(Button("button1"), Qt::LeftButton);
    // The jump must succeed in all three uses of the helper, including the one whose document
    // fails the control rule. StateOf also leaves the set on the document, so the rows read next
    // are still its lines.
    EXPECT_EQ(StateOf(doc), Codes.at("На рассмотрении"));
    // One string a line, result and message joined by a bar: "2|Не сходится" when kept, a lone "|"
    // when both fields are empty.
    std::vector<std::string> results;
    for (rows->First(); !rows->Eof(); rows->Next())
      results.push_back(rows->FieldByName("ControlResult")->AsString() + "|" +
                        rows->FieldByName("ControlMessage")->AsString());
    return results;
  }
  // Moves the layer's current record to the row asked about, so a caller that needs another row
  // current has to locate it again.
  int StateOf(int id) {
    EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
    return layer->GetData()->FieldByName("DocStateRef")->AsInteger();
  }

  TTestProject* project = nullptr;
  std::filesystem::path file;
  Ref<TSettingsRegistry> registry;
  Ref<IStateWorkflow> Workflow;
  std::map<std::string, int> Codes;
  Ref<ILayer> layer;
  // Declared before the host, whose callback writes into it: members are built in order and
  // destroyed in reverse, so the list outlives the callback.
  std::vector<std::string> failures;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([this](const std::string& m) { failures.push_back(m); });
  // Follows the host it installs, and so is taken down before the host is released.
  TModalHostScope scope{Ref<IModalHost>(host)};
  // Owns the grid, the bar and the image list declared below as its children. It has to come
  // before them because their initializers pass form.get() as the parent, and they must not be
  // deleted on their own.
  std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  TCoolGrid* grid =
      static_cast<TCoolGrid*>(Ucontrolclasses::CreateControl("TCoolGrid", nullptr, form.get()));
  TToolBar* bar = new TToolBar(form.get());
  TImageList* barImages = new TImageList(form.get());
  Ref<TToolBarView> barView;
};

TEST_F(StateButtons, OneSetOfButtonsPerGridWithTheirPicturesAmongTheBarsImages) {
  // Called twice on purpose. The second call has to recognise the grid as already served and add
  // neither buttons nor pictures.
  AddButtons();
  AddButtons();
  const std::vector<std::string> expected = {"IncidentSeparator1",
                                             "buttonIncidents",
                                             "IncidentSeparator2",
                                             "button1",
                                             "button2",
                                             "button3",
                                             "button4"};
  EXPECT_EQ(ButtonNames(), expected);
  // The mark left in the grid's Tag is what tells that the grid has its buttons.
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(grid, "Tag").AsInteger(),
            Ustatebuttons::kButtonsMarker);
  // The actions by their positions: Отправить, Утвердить, Отклонить, Вернуть.
  EXPECT_EQ(Button("button1")->toolTip().toStdString(), "Отправить строку на рассмотрение");
  EXPECT_EQ(Button("buttonIncidents")->toolTip().toStdString(), Ustatebuttons::kHistoryHint);
  // The history button takes a fixed index in the bar's own pictures, so it isn't shifted by 40 as
  // the action buttons are.
  EXPECT_EQ(Button("buttonIncidents")->ImageIndex(), Ustatebuttons::kHistoryImage);
  EXPECT_EQ(Button("IncidentSeparator1")->Style(), TToolButton::tbsSeparator);
  // 40 pictures on the bar, 10 appended once: the first action's picture at 3 is 43.
  EXPECT_EQ(barImages->Count(), 50);
  EXPECT_EQ(Button("button1")->ImageIndex(), 43);
  // Вернуть stands at 6 among the appended pictures, so its index is 40 + 6 = 46. The pictures of
  // the buttons are found by name, not by the number of the button, which would give 43 + 3 only
  // by the order of the list.
  EXPECT_EQ(Button("button4")->ImageIndex(), 46);
  EXPECT_FALSE(Button("button1")->icon().isNull());
  // Each button is a view of the container under its name.
  EXPECT_TRUE(barView->GetElement("button4"));
  EXPECT_TRUE(barView->GetElement("buttonIncidents"));
}

TEST_F(StateButtons, AHandlerMaySuppressAButtonAndTheNumberingLeavesNoGap) {
  // Called once for each button about to be made. Setting СоздаватьКнопку to false for Утвердить
  // drops that button; for the other actions the handler leaves the parameters alone. Keys are
  // matched letter for letter, so they must be spelled as the caller passes them.
  Ref<IController> refuse(MakeRef<TFunctionController>([](const Ref<IParamValues>& params) {
    EXPECT_TRUE(params->Get_AsItf<IStateWorkflow>("СхемаСосотяний"));
    if (params->Get_AsString("ИмяПерехода") == "Утвердить")
      params->Set_AsBoolean("СоздаватьКнопку", false);
  }));
  // The handler has to be connected before AddButtons, because the event is raised while the
  // buttons are being made.
  Supports<IConnectionPoints>(Workflow)->ConnectController(Ustateworkflow::kBeforeJumpButton,
                                                           refuse);
  AddButtons();
  const std::vector<std::string> expected = {"IncidentSeparator1",
                                             "buttonIncidents",
                                             "IncidentSeparator2",
                                             "button1",
                                             "button2",
                                             "button3"};
  EXPECT_EQ(ButtonNames(), expected);
  // With Утвердить refused, Отклонить moves up from button3 to button2 and Вернуть from button4 to
  // button3.
  EXPECT_EQ(Button("button2")->toolTip().toStdString(), "Отклонить строку");
  EXPECT_EQ(Button("button3")->toolTip().toStdString(),
            "Вернуть отклонённую строку на рассмотрение");
}

TEST_F(StateButtons, AnActionWithoutAPictureGetsNoButton) {
  // A scheme of its own, stored as the running system reads schemes: of its two actions only the
  // one with a picture gets a button.
  auto row = [&](const char* alias, std::vector<std::pair<std::string, Variant>> values) {
    return Builder->AddRow(Builder->LayerIdOf(alias), values);
  };
  const int scheme =
      row(Uworkflowdefs::kWorkflowsAlias, {{"STRFIELD00", Variant("Тест.Кнопки.БезКартинки")}});
  auto state = [&](const char* title) {
    return row(Uworkflowdefs::kStatesAlias,
               {{"STRFIELD00", Variant(title)}, {"INTFIELD00", Variant(scheme)}});
  };
  const int draft = state("Черновик");
  const int sent = state("Отправлен");
  // The jump leads from draft to sent. The reference fields hold row IDs, so the states must be
  // stored before it.
  const int jump = row(Uworkflowdefs::kJumpsAlias, {{"STRFIELD00", Variant("Отправка")},
                                                    {"INTFIELD00", Variant(draft)},
                                                    {"INTFIELD01", Variant(sent)},
                                                    {"INTFIELD02", Variant(scheme)}});
  // Stores two rows: the action itself, then its link to the jump. An empty picture name is the
  // one thing, besides name and position, in which the two actions below differ.
  auto action = [&](const char* name, const char* picture, int position) {
    const int id = row(Uworkflowdefs::kActionsAlias, {{"STRFIELD00", Variant(name)},
                                                      {"STRFIELD01", Variant(name)},
                                                      {"STRFIELD02", Variant(picture)},
                                                      {"INTFIELD03", Variant(position)},
                                                      {"INTFIELD04", Variant(scheme)}});
    row(Uworkflowdefs::kActionsOfJumpAlias,
        {{"INTFIELD00", Variant(id)}, {"INTFIELD01", Variant(jump)}});
  };
  action("Отправить", "Отправить", 10);
  action("Переслать", "", 20);
  // The rows were written straight to the database, while the system layers may already be loaded,
  // so they are read again before the scheme is asked for.
  Uentitymanager::ReloadSystemLayers({Uworkflowdefs::kWorkflowsAlias, Uworkflowdefs::kStatesAlias,
                                      Uworkflowdefs::kJumpsAlias, Uworkflowdefs::kActionsAlias,
                                      Uworkflowdefs::kActionsOfJumpAlias});
  // AddButtons passes this member, so from here on the buttons are made for the new scheme.
  Workflow = Ustatefuldocuments::GetWorkflow("Тест.Кнопки.БезКартинки");
  // Shows that the action did load, so its missing button below comes from the missing picture and
  // not from a scheme read in part.
  ASSERT_TRUE(Workflow->GetActionByName("Переслать"));
  AddButtons();
  const std::vector<std::string> expected = {"IncidentSeparator1", "buttonIncidents",
                                             "IncidentSeparator2", "button1"};
  EXPECT_EQ(ButtonNames(), expected);
  EXPECT_EQ(Button("button1")->toolTip().toStdString(), "Отправить");
}

TEST_F(StateButtons, AClickMovesTheSelectedRowsAndKeepsTheFilterWhateverHappens) {
  const std::vector<int> drafts = Lines(3, "Черновик");
  AddButtons();
  // The first and third rows are chosen and the second left out, so a click that took the whole
  // range or just the current row would fail the checks below.
  Select({drafts[0], drafts[2]});
  form->show();
  QTest::mouseClick(Button("button1"), Qt::LeftButton);
  EXPECT_EQ(StateOf(drafts[0]), Codes.at("На рассмотрении"));
  EXPECT_EQ(StateOf(drafts[1]), Codes.at("Черновик"));
  EXPECT_EQ(StateOf(drafts[2]), Codes.at("На рассмотрении"));
  // Checks that the grid is not left with its painting switched off after the jump.
  EXPECT_TRUE(grid->updatesEnabled());

  // A handler of the action raises: the message is shown, the filter stays as it was.
  Ref<TStaticSet> data = layer->GetData();
  // The filter keeps to Черновик. The two rows moved above no longer match it, while drafts[1]
  // does and can still be located.
  data->SetFilter("DocStateRef = " + std::to_string(Codes.at("Черновик")));
  data->SetFiltered(true);
  Ref<IAction> send = Workflow->GetActionByName("Отправить");
  // Connected after the successful jump above, so it stops just the second click.
  Supports<IConnectionPoints>(send)->ConnectController(
      Ustateworkflow::kBeforeAction,
      Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {
        throw EBaseException("Тест", "Отправка запрещена", "Perform");
      })));
  // The expectation must be in place before the click, because the message box is answered from
  // inside it.
  host->ExpectMessageBox("Отправка запрещена", mrOK);
  ASSERT_TRUE(data->Locate("ID", Variant(drafts[1])));
  Select({drafts[1]});
  QTest::mouseClick(Button("button1"), Qt::LeftButton);
  EXPECT_TRUE(host->VerifyAllShown());
  // The filter's text and its switch are checked apart, since either could be lost without the
  // other.
  EXPECT_EQ(data->Filter(), "DocStateRef = " + std::to_string(Codes.at("Черновик")));
  EXPECT_TRUE(data->Filtered());
  EXPECT_TRUE(grid->updatesEnabled());
  EXPECT_EQ(StateOf(drafts[1]), Codes.at("Черновик"));
}

// The lines' control results go with a jump when the layer asks for it by "$Control.DisableOnJump"
// or when the layer passes its control run; otherwise they stay.
const std::vector<std::string> kCleared = {"|", "|"};
// One entry for each of the two lines the helper adds, in its form of result, bar, message; here
// they are the 2 and the text it wrote before the jump.
const std::vector<std::string> kKept = {"2|Не сходится", "2|Не сходится"};

TEST_F(StateButtons, AJumpClearsTheOwnedDetailsControlResultsWhenTheLayerAsksForIt) {
  // The document's sum is 0.0 and fails the control rule, so the clearing can come only from the
  // layer's parameter.
  EXPECT_EQ(LinesResultsAfterAJump(true, false), kCleared);
}

TEST_F(StateButtons, AJumpClearsTheOwnedDetailsControlResultsWhenTheLayerPassesItsControl) {
  // The parameter is off and the sum of 10.0 passes the rule, so the passed control run is the
  // sole reason to clear.
  EXPECT_EQ(LinesResultsAfterAJump(false, true), kCleared);
}

TEST_F(StateButtons, AJumpKeepsTheOwnedDetailsControlResultsOtherwise) {
  // The parameter is off and the sum of 0.0 fails the rule, so neither reason holds, yet the
  // document still moves to its new state.
  EXPECT_EQ(LinesResultsAfterAJump(false, false), kKept);
}

TEST_F(StateButtons, TheStateColumnShowsTheNameOfEachRowsState) {
  const std::vector<int> ids = Lines(1, "На рассмотрении");
  // The name field joins a set without changes waiting to be saved.
  dynamic_cast<TLayer&>(*layer).Save(false);
  Ref<TStaticSet> data = layer->GetData();
  // The record buffers and the memory used are noted before the field is added, to be compared
  // with the same figures afterwards.
  const std::vector<TRecordBuffer> records = data->Relation().Records();
  ASSERT_FALSE(records.empty());
  const size_t memory = data->Relation().MemoryUsed();
  Ucontrollersitf::CreateController("Платформа.Состояния.ДобавитьПолеРазыменовкиПоСостоянию")
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                      {"Грид", Ref<IInterface>(grid->Face())},
                                      {"СхемаСостояний", Ref<IInterface>(Workflow)}}));
  // The name joins the rows as they lie: the set is not copied, its records keep their buffers
  // and hold nothing more (the name is looked up by the state's code).
  EXPECT_EQ(data->Relation().Records(), records);
  EXPECT_EQ(data->Relation().MemoryUsed(), memory);
  // The column is still bound to the code field DocStateRef; only what it displays becomes the
  // state's name.
  TGridColumn* column = grid->Columns()->FindByFieldName("DocStateRef");
  ASSERT_TRUE(column);
  EXPECT_EQ(column->TitleCaption(), Ustatecontrollers::kStateColumnTitle);
  EXPECT_TRUE(column->ReadOnly());
  EXPECT_EQ(column->Width(), 110);
  // The first column, as a reset of the columns puts it: a wide layer keeps it in sight.
  EXPECT_EQ(grid->Columns()->IndexOf(column), 0);
  ASSERT_TRUE(data->Locate("ID", Variant(ids[0])));
  EXPECT_EQ(column->DisplayText(), "На рассмотрении");
  EXPECT_EQ(data->FieldByName(Ustatecontrollers::kStateNameField)->AsString(), "На рассмотрении");
  // What the grid draws in the row.
  int shown = -1;
  // The model's column numbers need not be those of the Columns collection, so the place is
  // searched by comparing columns. The starting -1 means the column isn't shown, and the ASSERT
  // below stops on it.
  for (int i = 0; i < grid->model()->columnCount(); ++i)
    if (grid->ColumnAt(i) == column) shown = i;
  ASSERT_GE(shown, 0);
  const QModelIndex cell = grid->model()->index(data->RecNo() - 1, shown);
  EXPECT_EQ(grid->model()->data(cell, Qt::DisplayRole).toString().toStdString(), "На рассмотрении");
  // A code the scheme lacks shows nothing; a changed state renames the row.
  data->Edit();
  data->FieldByName("DocStateRef")->SetAsInteger(987654);
  // Read while the row is still being edited: the name has to follow the code in the edit buffer,
  // without waiting for Post.
  EXPECT_EQ(column->DisplayText(), "");
  EXPECT_EQ(data->FieldByName(Ustatecontrollers::kStateNameField)->AsString(), "");
  data->FieldByName("DocStateRef")->SetAsInteger(Codes.at("Утверждён"));
  data->Post();
  EXPECT_EQ(column->DisplayText(), "Утверждён");
  EXPECT_EQ(data->FieldByName(Ustatecontrollers::kStateNameField)->AsString(), "Утверждён");
  // Drops the changed state, so no pending change is left on the layer when the fixture closes.
  data->CancelUpdates();
}

TEST_F(StateButtons, TheCurrentRowsStatePictureAndTheSidePicturesMessages) {
  const std::vector<int> ids = Lines(1, "Черновик");
  Ref<IPictureCollection> pictures;
  // The object factory makes the collection from a name that carries the registry path after the
  // dot, so the path reaches it with its %root% macro.
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IPictureCollection>(
      "КоллекцииКартинок." + kStatePictures, pictures));
  // Each call starts from fresh parameters, so an answer of an earlier call can't be taken for a
  // new one. The picture is that of the layer's current row, so the row has to be located first.
  auto index = [&] {
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                              {"КоллекцияКартинок", Ref<IInterface>(pictures)},
                              {"СхемаДокументооборота", Ref<IInterface>(Workflow)}});
    Ucontrollersitf::CreateController("Платформа.Состояния.ПолучитьИндексКартинки")
        ->Perform(params);
    return params;
  };
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(ids[0])));
  Ref<IParamValues> draft = index();
  // Черновик is the third picture SetUp wrote, which is index 2 counted from zero.
  EXPECT_EQ(draft->Get_Value("Индекс").AsInteger(), 2);
  EXPECT_EQ(draft->Get_AsString("Хинт"), "Черновик");
  // A code that is no state leaves the answers as they were.
  layer->GetData()->Edit();
  layer->GetData()->FieldByName("DocStateRef")->SetAsInteger(987654);
  layer->GetData()->Post();
  // An unknown code is told by the absence of Индекс, so a caller has to ask Exists before reading
  // it.
  EXPECT_FALSE(index()->Exists("Индекс"));

  WriteGridPictures();
  Ref<ISidePicturesSchema> schema;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISidePicturesSchema>(
      "БоковыеКартинки.Демо.Документы", schema));
  // Answers an empty string when the controller succeeds and the exception's text when it raises,
  // so both outcomes can be compared as strings. Every call brings a new cache, so nothing found
  // by one call can help the next.
  auto side = [&](const std::string& path) {
    try {
      Ucontrollersitf::CreateController("Платформа.Состояния.ПолучитьМетаданныеБоковыхКартинок")
          ->Perform(TParamValues::Create(
              {{"СхемаБоковыхКартинок", Ref<IInterface>(schema)},
               {"СхемаСостояний", Ref<IInterface>(Workflow)},
               {"ПутьВРеестре", Variant(path)},
               {"Кэш", Ref<IInterface>(Ref<IObjectCache>(MakeRef<TObjectCache>()))},
               {"Слой", Ref<IInterface>(layer)}}));
      return std::string();
    } catch (const EBaseException& e) {
      return std::string(e.what());
    }
  };
  // The message names the path as it was given, with %root% not expanded.
  EXPECT_EQ(side("%root%\\Нет"),
            "Не удалось получить коллекцию картинок из ветки реестра : %root%\\Нет");
  const int before = schema->PictureCount();
  // This path exists, so the call gets past the picture collection and stops at the bind that
  // isn't stored. The first failure and this one are thus told apart by their texts.
  EXPECT_EQ(side(kStatePictures),
            "Не удалось найти связь Платформа.Состояния.Аспекты.БоковыеКартинкиВнутренний");
  // The failed call must leave the schema as it was, with none of the state pictures appended.
  EXPECT_EQ(schema->PictureCount(), before);
}

TEST_F(StateButtons, TheErrorsGridsSidePictureNeedsItsStoredBind) {
  WriteGridPictures();
  Ref<ISidePicturesSchema> schema;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISidePicturesSchema>(
      "БоковыеКартинки.Демо.Документы", schema));
  // One cache serves both runs, unlike in the test above, so that it can be inspected after the
  // failure.
  Ref<IObjectCache> cache = MakeRef<TObjectCache>();
  auto run = [&](const Ref<IInterface>& given) {
    try {
      Ucontrollersitf::CreateController(
          "Платформа.Состояния.Ошибки.ПолучитьКоллекциюБоковыхКартинок")
          ->Perform(TParamValues::Create({{"СхемаБоковыхКартинок", given},
                                          {"Кэш", Ref<IInterface>(cache)},
                                          {"Слой", Ref<IInterface>(layer)}}));
      return std::string();
    } catch (const EBaseException& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(run(Ref<IInterface>(schema)),
            "Не удалось найти связь Платформа.Состояния.Ошибки.АспектыБоковыеКартинкиВнутренний");
  // A bind that wasn't found must not be remembered, or later calls would take the empty entry for
  // a result.
  EXPECT_FALSE(cache->Contains("SidePicturesBind"));
  // The layer is passed where the schema belongs; the error has to name the parameter at fault,
  // while the rest of its wording is left open.
  EXPECT_NE(run(Ref<IInterface>(layer)).find("СхемаБоковыхКартинок"), std::string::npos);
}

TEST_F(StateButtons, TheErrorsWindowListsTheErrorsAndItsAnswerDecidesWhetherTheActionGoesOn) {
  EXPECT_TRUE(Umodalhost::DialogClassRegistered(Ustateerrors::kErrorsWindowClass));
  const std::vector<int> ids = Lines(2, "Черновик");
  Ref<TArrayList> contexts = MakeRef<TArrayList>();
  std::vector<std::string> texts;
  // The document is made from the layer's current record, so each row is located first. Its text
  // is kept to be compared with the window's first column.
  for (int id : ids) {
    ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
    Ref<IStatefulDocument> document =
        Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, Workflow);
    texts.push_back(Supports<IObject>(document)->ToString());
    contexts->Add(Ref<IInterface>(Ref<IStateDocContext>(MakeRef<TStdDocContext>(document))));
  }
  // The flag separates the two levels: false is listed below as Ошибка, true as Предупреждение.
  // Each context gets one error, so the window should have two rows.
  Supports<IStateDocContext>(contexts->Get(0))->AddError("Поле заблокировано", false, 1);
  Supports<IStateDocContext>(contexts->Get(1))->AddError("Нет причины", true, 2);
  // The window shows every error with its document and the picture of its level; the answer
  // is the button clicked.
  auto answer = [&](QPushButton* TfStateErrors::*button) {
    // Hides the fixture's host of the same name: this one expects just the errors window and
    // reports a surprise at once.
    Ref<TScriptedModalHost> host =
        MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectFormAction("Ошибки", [&](const Ref<IInterface>& object) {
      Ref<TFormModalAdapter> adapter = Supports<TFormModalAdapter>(object);
      auto* window = adapter ? qobject_cast<TfStateErrors*>(adapter->Form()) : nullptr;
      ASSERT_NE(window, nullptr);
      window->show();
      QAbstractItemModel* model = window->cgErrors->model();
      ASSERT_EQ(model->rowCount(), 2);
      // Read row by row, three columns each, so the six strings lie in the order document, error,
      // level for the first row and then the second.
      std::vector<std::string> cells;
      for (int row = 0; row < 2; ++row)
        for (int column = 0; column < model->columnCount(); ++column)
          cells.push_back(model->index(row, column).data().toString().toStdString());
      // The document, the error and its level in words, under their titles.
      std::vector<std::string> titles;
      for (int column = 0; column < model->columnCount(); ++column)
        titles.push_back(model->headerData(column, Qt::Horizontal).toString().toStdString());
      EXPECT_EQ(titles, (std::vector<std::string>{"Документ", "Ошибка", "Уровень"}));
      EXPECT_EQ(cells, (std::vector<std::string>{texts[0], "Поле заблокировано", "Ошибка", texts[1],
                                                 "Нет причины", "Предупреждение"}));
      EXPECT_NE(std::find(cells.begin(), cells.end(), texts[0]), cells.end());
      EXPECT_NE(std::find(cells.begin(), cells.end(), "Поле заблокировано"), cells.end());
      EXPECT_NE(std::find(cells.begin(), cells.end(), "Нет причины"), cells.end());
      // The expected picture index and hint for each row, in row order: the error has picture 1
      // and the warning picture 0.
      const std::pair<int, const char*> pictures[] = {{1, "Ошибка"}, {0, "Предупреждение"}};
      for (int row = 0; row < 2; ++row) {
        std::vector<int> indexes;
        std::string hint;
        // Fills the indexes and the hint for the row; exactly one picture is expected, so an extra
        // one would fail as well.
        window->cgErrors->RecordImage(row, indexes, hint);
        EXPECT_EQ(indexes, std::vector<int>{pictures[row].first}) << row;
        EXPECT_EQ(hint, pictures[row].second);
      }
      EXPECT_EQ(window->Images->Count(), 2);
      QTest::mouseClick(window->*button, Qt::LeftButton);
    });
    TModalHostScope scope{Ref<IModalHost>(host)};
    // New parameters for each click, so the answer read below belongs to this run.
    Ref<IParamValues> params =
        TParamValues::Create({{"ИмяИнтерфейса", Variant("Ошибки")},
                              {"ИмяФормы", Variant("Форма")},
                              {"Документы", Ref<IInterface>(Ref<IList>(contexts))}});
    Ucontrollersitf::CreateController(
        "Платформа.Состояния.Ошибки.НеобходимоСоздатьИПоказатьИнтерфейсОшибок")
        ->Perform(params);
    EXPECT_TRUE(host->VerifyAllShown());
    // A missing answer gets a text of its own, so it can't pass for either button.
    if (!params->Exists("Результат")) return std::string("нет ответа");
    return std::string(params->Get_AsBoolean("Результат") ? "дальше" : "стоп");
  };
  // The same contexts serve both runs, so the button clicked is the only thing that differs
  // between going on and stopping.
  EXPECT_EQ(answer(&TfStateErrors::btnOK), "дальше");
  EXPECT_EQ(answer(&TfStateErrors::btnCancel), "стоп");
}

}  // namespace
