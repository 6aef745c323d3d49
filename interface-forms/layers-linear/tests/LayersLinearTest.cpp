// The one-layer form over layers of the test database, in the workplace window as the program
// shows it: the window's parameter panel and its panel object, the layers manager the host
// offers, the layer grid form. A project that hides or replaces one of the services shows what
// the form does without it.
#include <gtest/gtest.h>

#include <QApplication>
#include <map>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "host/ui/HostMainWindow.h"
#include "interface-forms/layers-linear/LayersLinear.h"
#include "interface-forms/layers-linear/LayersLinearControllers.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "layer-runtime/ui/LayerGridForm.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/host/ModalHost.h"
#include "platform/host/ParamsCollection.h"
#include "platform/host/SharedParams.h"
#include "platform/ui/ProjectSection.h"

namespace {

// This layer has a code and a sum but no user fields, while kOwners has both of them; the
// new-record test needs one of each kind.
constexpr const char* kAlias = "Линейно.Расходы";
constexpr const char* kOwners = "Линейно.Поручения";

//! A project that answers as another one does, but for the services it hides or replaces.
class TFilteringProject : public TInterfacedObject, public virtual IInterfaceProvider {
 public:
  explicit TFilteringProject(Ref<IInterface> inner) : inner_(std::move(inner)) {}
  // The null entry is itself an answer: ProvideInterface finds it and returns null without asking
  // the inner project, so the service looks missing to the form.
  void Hide(const TGUID& iid) { offered_[iid] = nullptr; }
  void Replace(const TGUID& iid, Ref<IInterface> object) { offered_[iid] = std::move(object); }
  Ref<IInterface> ProvideInterface(const TGUID& iid) override {
    if (auto it = offered_.find(iid); it != offered_.end()) return it->second;
    Ref<IInterface> answer;
    return Ucomobj::QueryInterface(inner_, iid, answer) == 0 ? answer : nullptr;
  }

 private:
  Ref<IInterface> inner_;
  std::map<TGUID, Ref<IInterface>> offered_;
};

//! Rights information of one user who holds the data-change right or not.
class TFixedRights : public TInterfacedObject, public virtual IRightInfo {
 public:
  TFixedRights(std::string login, bool holds) : login_(std::move(login)), holds_(holds) {}
  // Gives the same verdict for every object and user, but logs the right and the object kind, so a
  // test can check what was asked as well as what came of it.
  bool CheckRight(int right, const Variant&, int64_t, int objectKind, int) override {
    asked_.push_back({right, objectKind});
    return holds_;
  }
  int32_t GetCurrentUserID() override { return 77; }
  std::string GetCurrentUserLogin() override { return login_; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
  const std::vector<std::pair<int, int>>& Asked() const { return asked_; }

 private:
  std::string login_;
  bool holds_;
  std::vector<std::pair<int, int>> asked_;
};

// Puts a fresh workplace window over a shared host project. The layers manager and the two test
// layers are made once, so a test that changes their rows must put them back; panel rows go with
// the window and need no such care.
class LayersLinearTest : public Ucontroltest::LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    static bool made = false;
    if (!made) {
      made = true;
      Ulayersman::RegisterComServer();
      Ref<IInterface> manager = Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan);
      Ref<IProjectItem> item = Supports<IProjectItem>(manager);
      Variant result;
      // The manager is given its project before paInit, and is offered as a service after both
      // calls have succeeded; forms then reach it through the window's project.
      Ucomerr::OleCheck(item->Set_Project(Ref<IInterface>(Project)));
      Ucomerr::OleCheck(item->ExecAction(paInit, Variant(0), result));
      Project->SetService(ILayersMan::IID, manager);
      const int sums = AddLayer(kAlias, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
      // Gives codes 1, 2 and 3 the sums 10, 20 and 30. INTFIELD00 stores the code and FLOATFIELD00
      // the sum, which the save test relies on when it reads the table directly.
      for (auto [code, sum] : {std::pair{1, 10.0}, {2, 20.0}, {3, 30.0}})
        Builder->AddRow(sums, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}});
      AddLayer(kOwners, {{"Код", 1, 1, ""}, {"OwnerUser", 1, 2, ""}, {"ExecuterUser", 1, 2, ""}});
    }
    Window = std::make_unique<TWorkplaceWindow>();
    Window->Project()->SetHostProject(Ref<IInterface>(Project));
  }
  void TearDown() override {
    // The faces of the forms go before the window whose project the forms were handed, and the
    // base fixture is torn down last. Window is null here when SetUp stopped before making it,
    // hence the check.
    Faces.clear();
    if (Window) Window->FinishWithoutSaving();
    Window.reset();
    LayerControlTest::TearDown();
  }

  Ref<IInterface> WindowProject() const {
    return Ref<IInterface>(static_cast<IProjectManager*>(Window->Project().get()));
  }
  IParamsCollection& Panel() const { return *Window->ParamsPanel(); }

  //! A new form handed `project` (the window's by default), the alias fixed when one is given.
  TaxLayersLinear* MakeForm(Ref<IInterface> project = nullptr, const Variant& fixed = Variant()) {
    auto* form = new TaxLayersLinear;
    Faces.push_back(TProjectSection::Face(form));
    form->SetProject(project ? project : WindowProject());
    // Empty means no fixed layer; Null or "" would still run the action, with an empty alias as
    // the result. The alias is in place before OpenForm runs paInit.
    if (!fixed.IsEmpty()) form->ExecAction(paInterfaceName, fixed);
    return form;
  }
  //! A form initialised and activated.
  TaxLayersLinear* OpenForm(Ref<IInterface> project = nullptr, const Variant& fixed = Variant()) {
    TaxLayersLinear* form = MakeForm(std::move(project), fixed);
    form->ExecAction(paInit, Variant(0));
    form->ExecAction(paActivate, Variant(0));
    return form;
  }
  //! The panel's layer row.
  Ref<IParam> LayerRow() const { return Panel().FindParam("$Layer"); }
  //! Chooses a layer on the panel as the user does: its row keeps the layer's ID.
  void ChooseOnPanel(int id, const std::string& name) {
    Ref<IParam> row = LayerRow();
    // A failed assertion leaves this helper and not the test that called it, so the calls after it
    // still run.
    ASSERT_TRUE(row);
    row->SetIntValue(-1);
    row->SetValueText(name);
    row->SetIntValue(id);
  }

  std::unique_ptr<TWorkplaceWindow> Window;
  std::vector<Ref<TProjectSectionItem>> Faces;
};

TEST_F(LayersLinearTest, TheHostFixesTheLayerByItsTrimmedAlias) {
  const struct {
    Variant Given;
    std::string Kept;
  } cases[] = {{Variant("  Линейно.Расходы "), kAlias},
               {Variant(""), ""},
               {Variant::Null(), ""},
               {Variant(), ""}};
  for (const auto& c : cases) {
    auto* form = MakeForm();
    EXPECT_TRUE(form->CanAction(paInterfaceName, c.Given));
    EXPECT_EQ(form->ExecAction(paInterfaceName, c.Given), Variant(c.Kept));
    EXPECT_EQ(form->FixedAlias(), c.Kept);
  }
  // Allowed before the project is handed in, unlike the other codes.
  auto* bare = new TaxLayersLinear;
  Faces.push_back(TProjectSection::Face(bare));
  EXPECT_TRUE(bare->CanAction(paInterfaceName, Variant("x")));
  EXPECT_FALSE(bare->CanAction(paPrimary, Variant()));
}

TEST_F(LayersLinearTest, AFixedLayerIsShownReadOnlyOnThePanelAndAnUnknownAliasIsMinusOne) {
  auto* fixed = OpenForm(nullptr, Variant(std::string(" ") + kAlias));
  EXPECT_EQ(fixed->FixedLayerID(), Variant(LayerId(kAlias)));
  Ref<IParam> row = LayerRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->GetIntValue(), LayerId(kAlias));
  EXPECT_EQ(row->GetEditKind(), 0) << "the user cannot choose another layer";
  // The three forms share one panel, so each of the first two is ended before the next opens. The
  // last form then proves that the row's read-only state does not outlast the form that set it.
  fixed->ExecAction(paDone, Variant(0));

  auto* unknown = OpenForm(nullptr, Variant("Нет.Такого.Слоя"));
  // An unknown alias gives -1 and not Null. LayerInUse tests for Null, so -1 counts as a fixed
  // layer and the panel's choice is not used in its place.
  EXPECT_EQ(unknown->FixedLayerID().AsInteger(), -1);
  EXPECT_EQ(unknown->LayerInUse().AsInteger(), -1);
  unknown->ExecAction(paDone, Variant(0));

  auto* free = OpenForm();
  EXPECT_TRUE(free->FixedLayerID().IsNull());
  ASSERT_TRUE(LayerRow());
  EXPECT_NE(LayerRow()->GetEditKind(), 0) << "the user chooses the layer";
}

TEST_F(LayersLinearTest, MissingServicesStopTheFormWithItsMessages) {
  // No panel object: said once at initialisation, raised at every activation.
  {
    auto project = MakeRef<TFilteringProject>(WindowProject());
    project->Hide(Ulayerstlb::IID_IspLayer);
    // The host's own complaints become test failures; the scope below installs it for this block,
    // so the next block runs without it.
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectShowMessage(
        "TaxLayersLinear.axTemplateDBInitializeItf: Не могу получить интерфейс IspLayer");
    TModalHostScope scope{Ref<IModalHost>(host)};
    auto* form = MakeForm(Ref<IInterface>(project));
    form->ExecAction(paInit, Variant(0));
    try {
      form->ExecAction(paActivate, Variant(0));
      ADD_FAILURE() << "activated without a panel";
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(),
                   "TaxLayerLinear.axTemplateDBActivateInterface: отсутствует интерфейс IspLayer");
    }
  }
  // No parameter collection.
  {
    auto project = MakeRef<TFilteringProject>(WindowProject());
    project->Hide(IParamsCollection::IID);
    auto* form = MakeForm(Ref<IInterface>(project));
    // This call stands outside the try: initialisation must get through without the collection,
    // and activation is where its absence raises.
    form->ExecAction(paInit, Variant(0));
    try {
      form->ExecAction(paActivate, Variant(0));
      ADD_FAILURE() << "activated without a collection";
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), "Интерфейс ZuradediVidadov_TLB.IParamsCollection не найден");
    }
  }
  // No layer on the panel: nothing is opened.
  auto* form = OpenForm();
  try {
    form->ExecAction(paPrimary, Variant(0));
    ADD_FAILURE() << "opened without a layer";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Слой не задан. Укажите слой на панели параметров.");
  }
  EXPECT_FALSE(form->Layer());
  // The cache reset of the layers needs the manager.
  auto project = MakeRef<TFilteringProject>(WindowProject());
  project->Hide(ILayersMan::IID);
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectShowMessage(
      "TaxLayersLinear.axTemplateDBInitializeItf: Не могу получить интерфейс ILayersMan");
  TModalHostScope scope{Ref<IModalHost>(host)};
  auto* alone = MakeForm(Ref<IInterface>(project));
  alone->ExecAction(paInit, Variant(0));
  try {
    // RefreshAll resets the settings first and the layers second; it is the second step that
    // raises.
    alone->RefreshAll();
    ADD_FAILURE() << "the layers' cache reset without a manager";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "модуль TaxLayersLinear: не могу получить интерфейс ILayerMan");
  }
}

TEST_F(LayersLinearTest, ThePanelsVersionChoiceBecomesTheCondition) {
  Ref<IParam> version = Panel().AddParam(Panel().GetCount());
  version->SetName("$Version.ВерсияДанных");
  Ref<IParam> any = Panel().AddParam(Panel().GetCount());
  any->SetName("$Version.ВыбратьБезОграничений");
  const struct {
    bool Checked;
    const char* Text;
    // An empty Variant means that the key must be absent from the condition. With the text "7" the
    // check mark decides: set, it gives the key without a version limit; clear, it gives version
    // 7. The texts "-1", "abc" and "" give neither key.
    Variant Any;
    Variant Version;
  } cases[] = {
      {true, "7", Variant(1), Variant()},  {false, "7", Variant(), Variant(7)},
      {false, "-1", Variant(), Variant()}, {false, "abc", Variant(), Variant()},
      {false, "", Variant(), Variant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    any->SetChecked(c.Checked);
    version->SetValueText(c.Text);
    Ref<IVariables> condition = CoVariables::Create();
    TaxLayersLinear::AddVersionCondition(Panel(), *condition);
    EXPECT_EQ(condition->Exists("$Version.ВыбратьБезОграничений"), !c.Any.IsEmpty());
    EXPECT_EQ(condition->Exists("$Version.ВерсияДанных"), !c.Version.IsEmpty());
    if (!c.Version.IsEmpty())
      EXPECT_EQ(condition->GetValue("$Version.ВерсияДанных").AsInteger(), c.Version.AsInteger());
  }
  // Without the version row the condition gets nothing.
  Panel().DeleteParam("$Version.ВерсияДанных");
  // The mark is set, yet the version row is gone: the mark counts only together with that row, so
  // the condition stays empty.
  any->SetChecked(true);
  Ref<IVariables> condition = CoVariables::Create();
  TaxLayersLinear::AddVersionCondition(Panel(), *condition);
  EXPECT_EQ(condition->Count(), 0);
}

// Runs all 16 combinations and expects editing in 7: four where the user holds the right and has
// administrator access, four for sysdba with the setting on, less the one counted twice.
TEST_F(LayersLinearTest, TheRightTheAdministratorAccessAndTheSysdbaSettingDecideEditing) {
  Ref<IRegistryNode> rights =
      Supports<IRegistry>(Ref<IInterface>(Project))->GetRootNode()->GetNode("Хост\\Права");
  const Ref<TQueryManager> database = Database;
  for (bool holds : {false, true})
    for (bool admin : {false, true})
      for (const char* login : {"tester", "sysdba"})
        for (bool setting : {false, true}) {
          SCOPED_TRACE(std::string(login) + (holds ? " holds" : "") + (admin ? " admin" : "") +
                       (setting ? " setting" : ""));
          // Project, rights and form are new in each pass because a form keeps the first rights
          // information it gets, and the log must start empty.
          auto project = MakeRef<TFilteringProject>(WindowProject());
          auto fixed = MakeRef<TFixedRights>(login, holds);
          project->Replace(IRightInfo::IID, Ref<IInterface>(static_cast<IRightInfo*>(fixed.get())));
          rights->GetValue("SYSDBAБезПроверкиПрав")->SetInteger(setting ? 1 : 0);
          auto* form = MakeForm(Ref<IInterface>(project));
          // The query manager decides the administrator access: the test database's user has it,
          // and with none set the access is missing.
          form->SetQueryManager(admin ? database : nullptr);
          // The login is given in small letters while the form's rule names "SYSDBA", so the
          // comparison must ignore case.
          const bool expected = (holds && admin) || (std::string(login) == "sysdba" && setting);
          EXPECT_EQ(form->CanChangeData(LayerId(kAlias)), expected);
          // The setting can grant editing before the right is asked, so the log is not checked
          // then. In the other passes the right must have been asked, even when editing is refused
          // for lack of administrator access.
          if (!(std::string(login) == "sysdba" && setting)) {
            ASSERT_FALSE(fixed->Asked().empty());
            EXPECT_EQ(fixed->Asked().back(), (std::pair{7, 14000000}));
          }
        }
  // The setting lives in the shared host project, so it is removed to leave the default, off, for
  // other tests.
  rights->DeleteValue("SYSDBAБезПроверкиПрав");
}

TEST_F(LayersLinearTest, ThePrimaryActionShowsTheChosenLayerEditableAsTheRightsSay) {
  auto fixed = MakeRef<TFixedRights>("tester", true);
  auto project = MakeRef<TFilteringProject>(WindowProject());
  project->Replace(IRightInfo::IID, Ref<IInterface>(static_cast<IRightInfo*>(fixed.get())));
  auto* form = OpenForm(Ref<IInterface>(project));
  ChooseOnPanel(LayerId(kAlias), kAlias);
  form->ExecAction(paPrimary, Variant(0));
  ASSERT_TRUE(form->Layer());
  EXPECT_EQ(form->Layer()->LayerID(), LayerId(kAlias));
  TSqlParams p;
  p.SetParam("Layer", LayerId(kAlias));
  // The expected number is counted in the table instead of being written as 3, and is compared
  // with both the data set and the grid, so a layer opened but not bound to the grid would fail.
  Ref<TStaticSet> stored =
      Database->OpenQuery("select count(*) from LayerData where LayerRef = @Layer", p);
  EXPECT_EQ(form->Layer()->GetData()->RecordCount(), stored->Fields(0)->AsInteger());
  EXPECT_EQ(form->View()->Grid()->model()->rowCount(), stored->Fields(0)->AsInteger());
  // The embedded database's user administers it and holds the right: editable; the lock
  // fields only with the access the form names with "0" (the administrator's).
  EXPECT_TRUE(form->Layer()->GetCustomizer()->GetEditable());
  EXPECT_TRUE(form->Layer()->GetCustomizer()->GetLockFieldsEditable());
  // The menu "Слои" with its three resets.
  TMenuItem* layers = form->mmLayers->Items()->Items(0);
  std::vector<std::string> captions;
  for (int i = 0; i < layers->Count(); ++i)
    captions.push_back(Ucontrolclasses::ToUtf8(layers->Items(i)->Caption()));
  EXPECT_EQ(captions, (std::vector<std::string>{"Сбросить кэш", "-", "Сбросить кэш слоев",
                                                "Сбросить кэш настроек"}));

  // Without the right nothing may be changed.
  auto refused = MakeRef<TFixedRights>("tester", false);
  // Overwrites the entry in the same project. The first form has kept its rights, so a new form is
  // needed to meet the refusal.
  project->Replace(IRightInfo::IID, Ref<IInterface>(static_cast<IRightInfo*>(refused.get())));
  auto* other = OpenForm(Ref<IInterface>(project));
  ChooseOnPanel(LayerId(kAlias), kAlias);
  other->ExecAction(paPrimary, Variant(0));
  ASSERT_TRUE(other->Layer());
  // The layer still opens for reading. Administrator access is unchanged from the first form, so
  // the missing right alone turns editing off.
  EXPECT_FALSE(other->Layer()->GetCustomizer()->GetEditable());
}

TEST_F(LayersLinearTest, TheSaveKeySavesOnceAndTheCancelKeyNothing) {
  auto* form = OpenForm();
  ChooseOnPanel(LayerId(kAlias), kAlias);
  form->ExecAction(paPrimary, Variant(0));
  Ref<TStaticSet> data = form->Layer()->GetData();
  ASSERT_TRUE(data->Locate("Код", Variant(2)));
  data->Edit();
  data->FieldByName("Сумма")->SetValue(Variant(25.0));
  // Post leaves the change pending in the data set; the table is written by the save.
  data->Post();
  EXPECT_FALSE(form->KeyMission(true));
  EXPECT_TRUE(data->UpdatesPending()) << "the cancel key saves nothing";
  EXPECT_TRUE(form->KeyMission(false));
  EXPECT_FALSE(data->UpdatesPending());
  TSqlParams p;
  p.SetParam("Layer", LayerId(kAlias));
  // Reads the table and not the data set, which would show 25 even if nothing had been saved.
  Ref<TStaticSet> stored = Database->OpenQuery(
      "select FLOATFIELD00 from LayerData where LayerRef = @Layer and INTFIELD00 = 2", p);
  EXPECT_DOUBLE_EQ(stored->Fields(0)->AsFloat(), 25.0);
  // Puts 20 back, since the layer is made once for all tests. The parameter set still carries the
  // layer's ID.
  Database->ExecQuery(
      "update LayerData set FLOATFIELD00 = 20 where LayerRef = @Layer and INTFIELD00 = 2", p);
}

TEST_F(LayersLinearTest, ANewRecordGetsTheCurrentUserAsOwnerAndExecuterWhereTheyAre) {
  auto fixed = MakeRef<TFixedRights>("tester", true);
  auto project = MakeRef<TFilteringProject>(WindowProject());
  project->Replace(IRightInfo::IID, Ref<IInterface>(static_cast<IRightInfo*>(fixed.get())));
  // Not initialised or activated: the controller asks the form for nothing but its rights
  // information, which comes from the project.
  auto* form = MakeForm(Ref<IInterface>(project));
  auto controller = MakeRef<TLayersLinearNewRecordController>(form);
  // kOwners has both fields and must receive 77; kAlias has neither, so Perform has to return
  // without raising.
  for (const char* alias : {kOwners, kAlias}) {
    SCOPED_TRACE(alias);
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    layer->OpenEmpty();
    Ref<TStaticSet> data = layer->GetData();
    data->Append();
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_Value("Слой", Variant(layer));
    controller->Perform(params);
    for (const char* field : {"OwnerUser", "ExecuterUser"})
      if (TField* f = data->FindField(field)) EXPECT_EQ(f->AsInteger(), 77) << field;
    data->Cancel();
  }
}

}  // namespace

namespace {

// The shared parameters on the window's panel: a form's first call hides every shared row but
// those it names (made when missing, captioned by the table), values and check marks are read
// through the rows, and highlighting is an extended property of the row until it is reset.
TEST_F(LayersLinearTest, SharedParametersAreRowsOfThePanelKnownByTheirNumbers) {
  const Ref<IInterface> project = WindowProject();
  // Makes rows for 241 and 3601; the loop then goes through the whole table to prove that the
  // other numbers got no row, as opposed to a hidden one.
  Usharedparams::FirstSetEnabledParams(project, {241, 3601});
  for (const Usharedparams::TSharedParam& shared : Usharedparams::Table()) {
    SCOPED_TRACE(shared.Number);
    Ref<IParam> row = Panel().FindParam(Usharedparams::ParamName(shared.Number));
    const bool named = shared.Number == 241 || shared.Number == 3601;
    ASSERT_EQ(static_cast<bool>(row), named) << "a row is made only when it is shown";
    if (named) {
      EXPECT_TRUE(row->GetVisible());
      EXPECT_EQ(row->GetCaption(), shared.Caption);
    }
  }
  EXPECT_EQ(Usharedparams::ParamName(241), "Общий.241");
  Usharedparams::FirstSetEnabledParams(project, {3601});
  EXPECT_FALSE(Panel().FindParam("Общий.241")->GetVisible()) << "hidden, not removed";
  EXPECT_TRUE(Panel().FindParam("Общий.3601")->GetVisible());

  Panel().FindParam("Общий.3601")->SetValueText("01.00.00.00");
  Panel().FindParam("Общий.3601")->SetChecked(true);
  EXPECT_EQ(Usharedparams::GetParamValue(project, 3601), Variant("01.00.00.00"));
  EXPECT_TRUE(Usharedparams::GetParamCheck(project, 3601));
  // Number 250 has no row, so its value is Null and its mark false; neither call raises.
  EXPECT_TRUE(Usharedparams::GetParamValue(project, 250).IsNull()) << "no row";
  EXPECT_FALSE(Usharedparams::GetParamCheck(project, 250));

  Usharedparams::HiLightParam(project, 3601);
  Usharedparams::HiLightParam(project, 250);  // no row: nothing
  // After highlighting the property is true; on 241, which was not highlighted, it is Null. The
  // reset writes false on 3601 and does not take the property away.
  EXPECT_EQ(Panel().FindParam("Общий.3601")->GetExtended(Usharedparams::kHighlight), Variant(true));
  EXPECT_TRUE(Panel().FindParam("Общий.241")->GetExtended(Usharedparams::kHighlight).IsNull());
  Usharedparams::ResetColors(project);
  EXPECT_EQ(Panel().FindParam("Общий.3601")->GetExtended(Usharedparams::kHighlight),
            Variant(false));

  // The rows of names a form does not read are hidden (-1); another state shows them again.
  Usharedparams::SetNamedParamsState(project, "НачальнаяДата, КонечнаяДата,НетТакой", -1);
  // The list is split at commas with blanks ignored, and the unknown name НетТакой is passed over.
  // Both date rows are on the panel already, as the test does not add them.
  EXPECT_FALSE(Panel().FindParam("НачальнаяДата")->GetVisible());
  EXPECT_FALSE(Panel().FindParam("КонечнаяДата")->GetVisible());
  Usharedparams::SetNamedParamsState(project, "НачальнаяДата", 0);
  EXPECT_TRUE(Panel().FindParam("НачальнаяДата")->GetVisible());
}

}  // namespace
