// The wizard over one layer, through the running system on a layer of the test database whose
// fields lie at three step positions: the fields of a position, one step per position built by
// the step controller the metadata describes (a pipeline making the demo interface), the field
// values saved and restored, and the edit-or-add menu before the wizard, answered by script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/ControllerDefLists.h"
#include "controllers/ObjectPath.h"
#include "layer-forms/LayerMasterControllers.h"
#include "layer-forms/MasterDlg.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/StdControls.h"

namespace Ulayermastertest {

using namespace Ucontroltest;
using namespace Ucontrollerdefs;

// Both layers get the same fields from AddRows and differ in one thing: this one has a record. A
// test that swaps one alias for the other therefore changes only whether there is a row to edit.
constexpr const char* kLayer = "Тест.Мастер.Слой";
constexpr const char* kEmptyLayer = "Тест.Мастер.Пусто";

Variant S(const std::string& text) {
  return Variant(text);
}

class LayerMasterTest : public LayerControlTest {
 protected:
  // The base SetUp comes first, because AddRows works through Builder and Manager, which this
  // class does not declare itself.
  void SetUp() override {
    LayerControlTest::SetUp();
    // A function-local static is initialised once per process, so the first test adds the rows and
    // later ones find them there. The tests share these rows, which is why those that edit or
    // insert end with Cancel.
    static const bool added = (AddRows(), true);
    (void)added;
  }

  //! Two layers of one field set (step 1: the key, a name, a memory field and the system
  //! fields; step 2: a sum; step 3: a note), one with a record; the step controller as a
  //! pipeline that makes "Демо.Интерфейс.Расходы" into "Интерфейс".
  void AddRows() {
    for (const char* alias : {kLayer, kEmptyLayer}) {
      const int id = Builder->AddLayer(alias, alias, "LayerData");
      auto field = [&](const char* name, const char* column, int type, int role, int position) {
        TFieldSpec spec = FieldSpec(name, column, type, role);
        // The leading digit is the step and the rest is the order within it: 10000002 is the
        // second field of step 1, and 20000001 is found under position "2".
        spec.Position = position;
        Builder->AddField(id, spec);
      };
      // These two and the memory field below also lie in step 1, so a split of position "1" has to
      // leave them out by something other than their position.
      field("ID", "ID", 1, 0, 10000000);
      field("LayerRef", "LayerRef", 1, 0, 10000000);
      field("Код", "INTFIELD00", 1, 1, 10000001);
      field("Имя", "STRFIELD00", 3, 2, 10000002);
      field("Память", "STRFIELD01", 3, -1, 10000003);
      field("Сумма", "FLOATFIELD00", 2, 2, 20000001);
      field("Примечание", "STRFIELD02", 3, 2, 30000001);
      if (std::string(alias) == kLayer)
        Builder->AddRow(id, {{"INTFIELD00", 7}, {"STRFIELD00", S("Первая")}});
    }
    // Rows are added parents first, since each returned id goes into later rows: the controller's
    // id into its parameters and the step, then the ids of the step and the parameters into the
    // step parameters.
    const int pipeline =
        Row(kControllersAlias, {{"STRFIELD00", S(Ulayermaster::kBuildStepController)},
                                {"INTFIELD00", 1},
                                {"INTFIELD01", 0}});
    const int create =
        Row(kControllersAlias, {{"STRFIELD00", S("Платформа.Интерфейсы.СоздатьИнтерфейсПоИмени")},
                                {"INTFIELD00", 0},
                                {"INTFIELD01", 0}});
    auto param = [&](const char* name, int direction) {
      return Row(kParamsAlias, {{"INTFIELD00", create},
                                {"STRFIELD00", S(name)},
                                {"STRFIELD01", S("Variant")},
                                {"INTFIELD01", direction},
                                {"INTFIELD02", 0}});
    };
    // Direction 0 marks what the controller is given, 1 what it hands back. The step parameters
    // below repeat the same numbers in their own INTFIELD02.
    const int name = param("ИмяИнтерфейса", 0), view = param("Представление", 1);
    const int step = Row(kPipelineStepsAlias, {{"INTFIELD00", pipeline},
                                               {"INTFIELD01", create},
                                               {"STRFIELD00", S("Создание")},
                                               {"INTFIELD02", 10}});
    // A constant source: the text in STRFIELD01 is itself the value passed as the interface name.
    Row(kStepParamsAlias, {{"INTFIELD00", step},
                           {"INTFIELD01", name},
                           {"STRFIELD00", S("Константа")},
                           {"STRFIELD01", S("Демо.Интерфейс.Расходы")},
                           {"INTFIELD02", 0}});
    // Here STRFIELD01 is not a value but the name of the parameter that receives the finished
    // interface.
    Row(kStepParamsAlias, {{"INTFIELD00", step},
                           {"INTFIELD01", view},
                           {"STRFIELD00", S("Параметры")},
                           {"STRFIELD01", S("Интерфейс")},
                           {"INTFIELD02", 1}});
    // Both calls stay after the last row so that they see all of them. The aliases listed are the
    // four that Row wrote to above.
    Manager->RefreshCache();
    Uentitymanager::ReloadSystemLayers(
        {kControllersAlias, kParamsAlias, kPipelineStepsAlias, kStepParamsAlias});
  }

  // Results come back in the same params object that was passed in, so a caller that needs them
  // must keep its reference, as the field list test does.
  static void Perform(const char* name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }

  // Each call makes a new list, so whatever survives from one controller to the next, such as the
  // saved field values, is kept by the wizard and not by the parameters.
  static Ref<IParamValues> Set(const Ref<IMasterDlg>& wizard, const Ref<ILayer>& layer) {
    return TParamValues::Create(
        {{"Мастер", Variant(Ref<IInterface>(wizard))}, {"Слой", Variant(Ref<IInterface>(layer))}});
  }

  // The menu test waits for a form with exactly this caption, so the two texts must change
  // together.
  static Ref<IMasterDlg> Wizard() {
    auto wizard = MakeRef<TMasterDlg>();
    wizard->Set_Caption("Мастер слоя");
    return Ref<IMasterDlg>(wizard);
  }
};

TEST_F(LayerMasterTest, APositionListsItsFieldsButNoMemoryOrSystemOnes) {
  Ref<ILayer> layer = Open(kLayer);
  struct Case {
    const char* positions;
    const char* fields;
  };
  // Positions are separated by commas and their fields joined into one list. A position without
  // fields, here 4, gives an empty text and no exception.
  for (const Case& c : {Case{"1", "Код,Имя"}, Case{"2", "Сумма"}, Case{"1,3", "Код,Имя,Примечание"},
                        Case{"4", ""}}) {
    SCOPED_TRACE(c.positions);
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(layer))}, {"Позиция", S(c.positions)}});
    Perform(TSplitFieldsDef::RegisteredName, params);
    EXPECT_EQ(params->Get_AsString("СписокПолей"), c.fields);
  }
  // The description keeps its order; a position that is no number is refused, naming it.
  Ref<TStaticSet> fields = layer->GetDescription()->GetFieldsDescription()->Data();
  // Read just before the failing call, so the comparison at the end covers the way out by
  // exception.
  const std::string order = fields->IndexFieldNames();
  try {
    // The first position is valid and the second is not, so the refusal must also hold when part
    // of the list is good.
    Perform(
        TSplitFieldsDef::RegisteredName,
        TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}, {"Позиция", S("1,x")}}));
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("\"x\""), std::string::npos) << e.what();
  }
  // The field set belongs to the layer's description, which others read too; an order or filter
  // left behind by the split would change what they see.
  EXPECT_EQ(fields->IndexFieldNames(), order);
  EXPECT_FALSE(fields->Filtered());
}

TEST_F(LayerMasterTest, EveryPositionEndingWithASemicolonBecomesAStep) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kEmptyLayer)));
  struct Case {
    const char* positions;
    const char* names;  // nullptr: none given
    std::vector<std::string> steps;
  };
  // A position counts only when a semicolon follows it: "1;2;3" gives two steps, "1;2;3;" three.
  // Default names number the steps from 1. Given names go by order, not by position, so in "1;3;"
  // the second name belongs to position 3.
  for (const Case& c :
       {Case{"1;2;3", nullptr, {"Шаг1", "Шаг2"}}, Case{"1;2;3;", nullptr, {"Шаг1", "Шаг2", "Шаг3"}},
        Case{"1;3;", "Основное,Примечание", {"Основное", "Примечание"}}}) {
    SCOPED_TRACE(c.positions);
    Ref<IMasterDlg> wizard = Wizard();
    Ref<IParamValues> params = Set(wizard, layer);
    params->Set_Value("ПозицииШагов", S(c.positions));
    // Without names the parameter is left out altogether, not set to an empty text.
    if (c.names) params->Set_Value("ИменаШагов", S(c.names));
    Perform(TBuildLayerMaster::RegisteredName, params);
    ASSERT_EQ(wizard->StepCount(), static_cast<int>(c.steps.size()));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // Steps are counted from 1, hence the shift from the vector's index.
      Ref<IMasterDlgStep> step = wizard->GetStep(static_cast<int>(i + 1));
      ASSERT_TRUE(step);
      EXPECT_EQ(step->Get_Name(), c.steps[i]);
      EXPECT_TRUE(step->Get_Interface());
    }
  }
  EXPECT_TRUE(layer->GetData() && layer->GetData()->Active());
  // Fewer names than positions: told before any step is built.
  Ref<IMasterDlg> wizard = Wizard();
  Ref<IParamValues> params = Set(wizard, layer);
  params->Set_Value("ПозицииШагов", S("1;2;3;"));
  params->Set_Value("ИменаШагов", S("А,Б"));
  try {
    Perform(TBuildLayerMaster::RegisteredName, params);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    // The message must hold both counts, two names and three positions.
    const std::string message = e.what();
    EXPECT_NE(message.find('2'), std::string::npos) << message;
    EXPECT_NE(message.find('3'), std::string::npos) << message;
  }
  EXPECT_EQ(wizard->StepCount(), 0);
}

TEST_F(LayerMasterTest, SavedValuesComeBackAndEmptyTextsAreNotKept) {
  Ref<ILayer> layer = Open(kLayer);
  Ref<TStaticSet> data = layer->GetData();
  Ref<IMasterDlg> wizard = Wizard();
  // The wizard is new and nothing has been saved in it, so restoring must fail with this exact
  // text and not quietly do nothing.
  try {
    Perform(TRestoreFieldsValue::RegisteredName, Set(wizard, layer));
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Нет списка сохраненных значений полей");
  }
  data->First();
  Perform(TSaveFieldsValue::RegisteredName, Set(wizard, layer));
  // The saved list hangs on the wizard as a property under this name, which is how the restoring
  // controller can find it later with a fresh parameter list.
  Ref<IParamValues> saved = Supports<IParamValues>(
      Supports<IObjectPropsAccessor>(wizard)->GetValue("ЗначенияПолей").AsInterface());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Get_AsString("Код"), "7");
  EXPECT_EQ(saved->Get_AsString("Имя"), "Первая");
  // The record was added without a note, so the list has no entry for it at all.
  EXPECT_FALSE(saved->Exists("Примечание"));
  data->Edit();
  data->FieldByName("Имя")->SetAsString("Другое");
  // This field has no saved entry, so the restore must empty it. Skipping fields missing from the
  // list would leave "заметка" standing.
  data->FieldByName("Примечание")->SetAsString("заметка");
  Perform(TRestoreFieldsValue::RegisteredName, Set(wizard, layer));
  EXPECT_EQ(data->FieldByName("Имя")->AsString(), "Первая");
  EXPECT_EQ(data->FieldByName("Примечание")->AsString(), "");
  // Drops the edit, so that the second save and the other tests meet the record as it was added.
  data->Cancel();
  // Saving again replaces the list in place.
  Perform(TSaveFieldsValue::RegisteredName, Set(wizard, layer));
  // The same object is compared, not equal contents: a reference taken after the first save goes
  // on showing the current values.
  EXPECT_TRUE(
      Supports<IParamValues>(
          Supports<IObjectPropsAccessor>(wizard)->GetValue("ЗначенияПолей").AsInterface()) ==
      saved);
}

TEST_F(LayerMasterTest, TheMenuEditsOrAddsAndAnEmptyLayerAlwaysAdds) {
  struct Case {
    const char* layer;
    int choice;
    TDataSetState state;
  };
  // The choice counts from 0: edit, then add. The last case picks edit on the empty layer and
  // still expects an insert, as there is no record to edit.
  for (const Case& c :
       {Case{kLayer, 0, dsEdit}, Case{kLayer, 1, dsInsert}, Case{kEmptyLayer, 0, dsInsert}}) {
    SCOPED_TRACE(std::string(c.layer) + " " + std::to_string(c.choice));
    Ref<ILayer> layer = Open(c.layer);
    Ref<IMasterDlg> wizard = Wizard();
    // Starts at a state no case expects, so the comparison fails if the wizard's form never
    // appears.
    TDataSetState shown = dsInactive;
    Ref<TScriptedModalHost> script =
        MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    script->ExpectPopupMenu({"Редактировать", "Добавить"}, c.choice);
    // The state is read while the form is open, which shows that the edit or insert begins before
    // the wizard is shown. The cancel result then ends the modal run.
    script->ExpectFormAction("Мастер слоя", [&](const Ref<IInterface>& f) {
      shown = layer->GetData()->State();
      dynamic_cast<TFormModalAdapter&>(*f).Form()->SetModalResult(mrCancel);
    });
    {
      TModalHostScope scope{Ref<IModalHost>(script)};
      Perform(TShowMasterMenu::RegisteredName, Set(wizard, layer));
    }
    EXPECT_EQ(shown, c.state);
    // Leaves the edit or insert unposted; a posted record would make the empty layer no longer
    // empty for later cases.
    layer->GetData()->Cancel();
  }
}

TEST_F(LayerMasterTest, AStepGridShowsOnlyItsFieldsAndAnInterfaceWithoutOneIsTold) {
  Ref<ILayer> layer = Open(kLayer);
  Ref<IUserInterface> ui;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.Расходы", ui));
  auto build = [&](const Ref<IUserInterface>& target, const char* fields) {
    Perform(TBuildViewByFields::RegisteredName,
            TParamValues::Create({{"СписокПолей", S(fields)},
                                  {"Слой", Variant(Ref<IInterface>(layer))},
                                  {"Представление", Variant(Ref<IInterface>(target))}}));
  };
  build(ui, "Код,Имя");
  // The grid is reached by a path through the interface: its view, then the element named "Грид"
  // in it.
  const Variant view =
      Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(ui)), "Представление.Элемент[Грид]",
                                  Supports<IObjectPropsAccessor>(ui));
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(view.AsInterface());
  ASSERT_TRUE(grid);
  EXPECT_TRUE(grid->GetDataSet() == layer->GetData());
  EXPECT_TRUE(grid->GetPlaneView());
  std::vector<std::string> shown;
  // The whole column list is compared, so an extra column, a missing one or another order fails.
  for (int i = 0; i < grid->GetColumns()->Count(); ++i)
    shown.push_back(grid->GetColumns()->Items(i).FieldName());
  EXPECT_EQ(shown, (std::vector<std::string>{"Код", "Имя"}));
  Supports<IObject>(ui)->Finalize();
  // An interface without a grid is told so; an empty field list asks nothing.
  Ref<IView> panel;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>("TPanel", panel));
  auto bare = MakeRef<TStdUserInterface>(panel, nullptr, true);
  Ref<TScriptedModalHost> script =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  script->ExpectShowMessage("Нет грида!");
  {
    TModalHostScope scope{Ref<IModalHost>(script)};
    // The empty list must return before the grid is looked for. Only the second call may speak, so
    // exactly one message is counted below; two would mean that the empty list asked as well.
    build(Ref<IUserInterface>(bare), "");
    build(Ref<IUserInterface>(bare), "Код");
  }
  EXPECT_EQ(script->Shown().size(), 1u);
  bare->Finalize();
}

}  // namespace Ulayermastertest
