// The first parameter panel on the real inspector, offscreen, over the demo metadata and the
// layers manager of the real start-up: a stored assembly's model announced to the panel view,
// whose row-adding events reach the row builders through the assembly's stored connections; the
// row of each kind; a parameter made in code after its template; the failures of a builder; the
// rows tied to their parameters by the stored binds, what is typed reaching the model and back, and
// the model's variables filtering the demo layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/ProjectAutoObject.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/ui/HandbookChoiceForm.h"
#include "params/ParamsPanelBinds.h"
#include "params/ParamsPanelDefs.h"
#include "params/ParamsPanelLayerParams.h"
#include "params/ParamsPanelModel.h"
#include "params/ParamsPanelResults.h"
#include "params/ParamsPanelRows.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerConnection.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/StdControls.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/ViewKinds.h"

namespace {

namespace I = Uparamsinspector;

// Shared ground for the cases below: a panel view on an initialised layers manager, plus helpers
// that run registered controllers by name. What a case creates is handed to Made or Ends, so
// teardown can undo it in an order the objects allow. A new helper that creates binds or
// parameters has to do the same.
class ParamsPanelRowsTest : public TLayersManagerFixture {
 protected:
  // A fatal assertion here returns at once, and googletest then skips the case but still runs
  // TearDown. That is why each member set on the way is checked for null there.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The view is found by its registered name and built from its kind, as a stored view would be,
    // so a broken registration already fails here and not in some later row check.
    const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(Uinspectorviews::kParamsPanelName);
    ASSERT_TRUE(kind);
    // The factory result is a temporary that lives until the end of this statement, long enough
    // for View to take its own reference. The cast to the concrete class is needed for
    // Inspector(); a view of another class gives null and stops at the next check.
    View = Ref<TParamsObjectInspectorView>(
        dynamic_cast<TParamsObjectInspectorView*>(Uviewkinds::CreateViewOfKind(*kind).get()));
    ASSERT_TRUE(View);
    Panel = View->Inspector();
    Panel->resize(400, 500);
    Panel->show();
    // The project offers the layers-manager facade as the program's host session does: the
    // enumeration rows read the enumeration store through it.
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    // Offer and Withdraw belong to the test project class, so the manager's project has to be one.
    // With any other project the pointer is null and nothing has been offered yet.
    ASSERT_TRUE(Project);
    Ulayersman::RegisterComServer();
    Ref<IInterface> facade = Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan);
    Facade = Supports<IProjectItem>(facade);
    ASSERT_TRUE(Facade);
    // The facade is given its project first and initialised second; TearDown goes the opposite
    // way, paDone and then a null project. Both calls must answer S_OK before the facade is used.
    ASSERT_EQ(Facade->Set_Project(Manager->GetProject()), Ucomerr::S_OK);
    Variant done;
    ASSERT_EQ(Facade->ExecAction(paInit, Variant(0), done), Ucomerr::S_OK);
    // Offered last, after paInit has succeeded, so a row builder that asks the project for the
    // layers manager gets an initialised facade.
    Project->Offer(ILayersMan::IID, facade);
  }
  // Undoes the set-up from the outside in: first the project stops offering the facade, then the
  // facade is closed, the stored connections are cut, the collected objects end, and the view goes
  // last because rows and binds still refer to it.
  void TearDown() override {
    // One case withdraws the same interface itself to provoke an error, so this call may come when
    // it is already gone.
    if (Project) Project->Withdraw(ILayersMan::IID);
    if (Facade) {
      Variant done;
      Facade->ExecAction(paDone, Variant(0), done);
      Facade->Set_Project(nullptr);
    }
    // Made is filled only by cases that connect the assembly's handlers; for the others it stays
    // null and there is nothing to cut.
    if (Made) Ucontrollerconnections::DisconnectControllers(Made, false, "");
    // Runs from front to back, and the order carries meaning: binds were inserted at the front,
    // models and parameters appended at the back, so a bind lets go of its two ends before either
    // of them is finalized.
    for (const Ref<IObject>& object : Ends) object->Finalize();
    if (View) View->Finalize();
  }

  // Controllers take the view as an interface inside a Variant. Going through IViewControl fixes
  // which interface of the view is handed over, the same for each caller.
  Ref<IInterface> ViewItf() { return Ref<IInterface>(Ref<IViewControl>(View.get())); }

  // Each call appends an entry to Ends, also for a name asked for before, so callers need not
  // finalize what they get.
  Ref<IParamsConstraint> Model(const std::string& name) {
    Ref<IParamsConstraint> model = Uparamspanelmodel::ModelOf(name);
    Ends.push_back(Supports<IObject>(model));
    return model;
  }

  //! A parameter made in code.
  Ref<IParamBase> Param(const std::string& name, int type, const std::string& mask = {},
                        const std::string& list = {}) {
    // The definition carries the settings and the parameter is created from it. No model is given,
    // so the parameter is put in Ends by itself instead of being ended along with an owner.
    auto def = MakeRef<TParamBaseDefImpl>();
    def->SetName(name);
    def->SetCaption(name);
    def->SetValueType(type);
    def->SetMask(mask);
    def->SetValueList(list);
    def->SetPosition(-1);
    Ref<IParamBase> param(TParamBase::Create(Ref<IParamBaseDef>(def), nullptr));
    Ends.push_back(Supports<IObject>(param));
    return param;
  }

  //! Runs a registered builder on the panel; answers its "Результат".
  Variant Add(const char* builder, const Ref<IParamBase>& param, Ref<IInterface> view = nullptr) {
    // A null view means the fixture's own panel. The argument exists so that a case can pass an
    // object that is no panel and watch the builder refuse it.
    Ref<IParamValues> params =
        TParamValues::Create({{"Представление", Variant(view ? view : ViewItf())},
                              {"МодельПараметра", Variant(Ref<IInterface>(param))}});
    // Callers give only the last part of the registered name; "ДобавитьПараметрЦелое" becomes
    // "Платформа.ПанельПараметров.ДобавитьПараметрЦелое". A builder that made a row leaves an
    // interface in the answer, otherwise the answer is no interface.
    Ucontrollersitf::CreateController(std::string("Платформа.ПанельПараметров.") + builder)
        ->Perform(params);
    return params->Get_Value("Результат");
  }

  //! The demo assembly's panel, its rows tied to the model as the window ties them.
  Ref<IParamsConstraint> TiedDemo() {
    // Three steps that depend on each other: the handlers are connected, the model is announced so
    // that they add the rows, and only then are rows tied, since a bind needs an existing row.
    // Call it once in a case: a second call would overwrite Made and lose the first connections.
    Ref<IParamsConstraint> model = Model("Демо.Сборка.Расходы");
    Made = Uparamspanel::ConnectAssemblyHandlers("Демо.Сборка.Расходы", ViewItf());
    Ucontrollersitf::CreateController(TBuildParamsViewFromModel::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Модель", Variant(Ref<IInterface>(model))}, {"Представление", Variant(ViewItf())}}));
    // Put at the front of Ends so that the bind is finalized before the model, which Model()
    // appended a moment earlier.
    Ends.insert(Ends.begin(), Supports<IObject>(Uparamspanelbinds::TieRows(model, ViewItf())));
    return model;
  }

  //! The variables of "СчитатьОграничения" as "name = value" lines.
  std::vector<std::string> Variables(const Ref<IParamsConstraint>& model,
                                     Ref<IVariables>* out = nullptr) {
    // The controller writes its answer back into the same parameter set, under "Параметры". The
    // lines keep the order of the variables, and the cases compare that order too.
    Ref<IParamValues> params = TParamValues::Create(
        {{"Модель", Variant(Ref<IInterface>(model))}, {"Представление", Variant(ViewItf())}});
    Ucontrollersitf::CreateController(TReadParamsFromModelVules::RegisteredName)->Perform(params);
    Ref<IVariables> vars = Supports<IVariables>(params->Get_Value("Параметры").AsInterface());
    std::vector<std::string> lines;
    // If the controller left no variables object, the check on vars makes the result an empty list
    // instead of a call on null.
    for (int i = 0; vars && i < vars->Count(); ++i)
      lines.push_back(vars->GetName(i) + " = " + VarToStr(vars->GetValueByIndex(i)));
    // Hands out the very object the lines were read from, so a case can open a layer with exactly
    // the filter it has just checked.
    if (out) *out = vars;
    return lines;
  }

  //! A stored bind made by name, ended with the case.
  Ref<IObjectsBind> Bind(const std::string& name) {
    // The bind comes from the object factory by its stored name and is not connected here; the
    // case does that. It goes to the front of Ends because it must end before the objects it will
    // tie.
    Ref<IObjectsBind> bind = Uglobalvars::ObjectFactory()
                                 ->GetChild(Uobjectbinds::kFactoryName)
                                 ->CreateObjectAs<IObjectsBind>(name);
    Ends.insert(Ends.begin(), Supports<IObject>(bind));
    return bind;
  }

  //! Runs a registered controller of the panel on the given parameters; answers them.
  Ref<IParamValues> Run(const std::string& name,
                        std::initializer_list<std::pair<std::string, Variant>> given) {
    // The set passed in is also the answer: controllers write results such as "Результат" or
    // "Текст" into it, and the caller reads them from the returned reference.
    Ref<IParamValues> params = TParamValues::Create(given);
    Ucontrollersitf::CreateController("Платформа.ПанельПараметров." + name)->Perform(params);
    return params;
  }

  // A row's tab is its full key, for example "$Layer.Вид.Текущие", so this list shows at once
  // which rows exist and in which order they stand.
  std::vector<std::string> Tabs() {
    std::vector<std::string> tabs;
    for (int i = 0; i < Panel->Count(); ++i) tabs.push_back(Panel->Property(i)->Tab());
    return tabs;
  }

  Ref<TParamsObjectInspectorView> View;
  // Borrowed from View and not counted, so it must not be used once the view has been finalized.
  TParamsObjectInspector* Panel = nullptr;
  // The connections made for an assembly, kept only so that TearDown can disconnect them.
  Ref<IList> Made;
  // Objects to finalize after the case, in this order from the front. Insert at the front whatever
  // refers to others, append whatever is referred to.
  std::vector<Ref<IObject>> Ends;
  // A plain pointer into the manager's project; the manager keeps the object alive. It stays null
  // if SetUp fails before reaching it.
  TTestProject* Project = nullptr;
  // Kept beyond SetUp because the facade that received paInit also has to receive paDone.
  Ref<IProjectItem> Facade;
};

// Follows one model from announcement to finished rows with nothing but the stored connections in
// between, then checks the three sides of the result: the rows on the panel, the operators written
// into the parameters, and the links from parameter back to row.
TEST_F(ParamsPanelRowsTest, TheDemoAssemblyBuildsItsRowsThroughItsStoredConnections) {
  Ref<IParamsConstraint> model = Model("Демо.Сборка.Расходы");
  ASSERT_TRUE(model);
  // Connected before the model is announced. In the other order the row events would find no
  // handlers and the panel would stay empty.
  Made = Uparamspanel::ConnectAssemblyHandlers("Демо.Сборка.Расходы", ViewItf());
  Ucontrollersitf::CreateController(TBuildParamsViewFromModel::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Модель", Variant(Ref<IInterface>(model))}, {"Представление", Variant(ViewItf())}}));
  // Three parameters give seven rows: the name and its condition, the kind and a flag for each of
  // its two values, the sum and its condition, so 2 + 3 + 2. An extra row follows its main row
  // directly, which the index checks below rely on.
  EXPECT_EQ(Tabs(),
            (std::vector<std::string>{"$Layer.Наименование", "$Layer.Наименование.Ограничение",
                                      "$Layer.Вид", "$Layer.Вид.Текущие", "$Layer.Вид.Капитальные",
                                      "$Layer.Сумма2025", "$Layer.Сумма2025.Ограничение"}));
  // Fatal because the rows are read by index from here on.
  ASSERT_EQ(Panel->Count(), 7);
  TParamsProperty* name = Panel->Property(0);
  TParamsProperty* condition = Panel->Property(1);
  TParamsProperty* kind = Panel->Property(2);
  EXPECT_EQ(name->Caption(), "Наименование");
  EXPECT_EQ(name->ValueType(), I::ptString);
  EXPECT_EQ(condition->Caption(), "Тип ограничения");
  EXPECT_EQ(condition->Level(), 1);
  EXPECT_TRUE(condition->ReadOnly());
  EXPECT_EQ(condition->StoredValue(), "Содержит строку");
  // A pick line is the caption, "=", and the operator, so "Равно==" means caption "Равно" with
  // operator "=". The row stores the caption, the parameter stores the operator.
  EXPECT_EQ(
      condition->PickListTexts(),
      (std::vector<std::string>{"Содержит строку=containing", "Начинается с=starting", "Равно=="}));
  // Nobody chose an operator here. Building the condition row sets the first one of the list,
  // "containing" for a string, while the integer below starts with "=".
  EXPECT_EQ(model->FindParam("$Layer.Наименование")->GetConditionType(), "containing");
  // The enumeration: the kinds from the project's enumeration store, a flag row per kind.
  EXPECT_EQ(kind->PickListTexts(), (std::vector<std::string>{"Текущие=1", "Капитальные=2"}));
  EXPECT_TRUE(kind->Options() & I::Bit(I::poPickListNames));
  // Rows 3 and 4 are the flags under the kind in row 2, one level deeper and edited with a check
  // mark.
  for (int i : {3, 4}) {
    EXPECT_EQ(Panel->Property(i)->Level(), 1);
    EXPECT_TRUE(Panel->Property(i)->EditStyle() & I::Bit(I::ebsCheck));
  }
  EXPECT_EQ(Panel->Property(3)->Caption(), "Текущие");
  EXPECT_EQ(Panel->Property(5)->ValueType(), I::ptInteger);
  EXPECT_EQ(Panel->Property(6)->StoredValue(), "Равно");
  EXPECT_EQ(model->FindParam("$Layer.Сумма2025")->GetConditionType(), "=");
  // Each row has its adapter in the view, bound to its parameter; the parameter keeps the
  // handle of its last row and the position of its main row.
  EXPECT_EQ(View->GetParamList()->Size(), 7);
  // The view looks adapters up by the row's tab, and for a main row the tab equals the parameter's
  // name. Comparing pointers shows that the adapter holds the model's own parameter and not a
  // copy.
  Ref<IParamsPropertyItf> adapter = View->FindParam("$Layer.Наименование");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->GetParam().get(), model->FindParam("$Layer.Наименование").get());
  // The sum owns rows 5 and 6. The handle belongs to row 6, its condition row, built last, while
  // the position checked next stays 5, the main row.
  EXPECT_EQ(Supports<IParamRowLink>(model->FindParam("$Layer.Сумма2025"))->GetRowHandle(),
            reinterpret_cast<intptr_t>(Panel->Property(6)));
  EXPECT_EQ(model->FindParam("$Layer.Сумма2025")->GetPosition(), 5);
}

// Table of builders against parameters. The name "$Layer" is compared whole: the integer and
// condition builders pass it over, yet "$LayerX" of the same type gets its integer row. A string
// parameter given to the integer builder also yields no row.
TEST_F(ParamsPanelRowsTest, EachBuilderMakesTheRowOfItsKindOrNoneForAnotherParameter) {
  // One line for each builder call. When Row is false the two last columns are not looked at.
  struct {
    const char* Builder;
    const char* Name;
    int Type;
    const char* Mask;
    bool Row;
    int ValueType;
    const char* EditMask;
  } cases[] = {
      {"ДобавитьПараметрЦелое", "$Layer", 1, "", false, 0, ""},
      {"ДобавитьПараметрОграничение", "$Layer", 1, "", false, 0, ""},
      {"ДобавитьПараметрЦелое", "$LayerX", 1, "", true, I::ptInteger, ""},
      {"ДобавитьПараметрЦелое", "Ссылка", 9, "", true, I::ptInteger, ""},
      {"ДобавитьПараметрЦелое", "Строка", 3, "", false, 0, ""},
      {"ДобавитьПараметрДробное", "Сумма", 4, "", true, I::ptFloat, ""},
      {"ДобавитьПараметрДата", "Дата", 5, "99.99.9999", true, I::ptDate, "99.99.9999"},
      {"ДобавитьПараметрКлассификатор", "Код", 22, "00.0A", true, I::ptString, "99.9A"},
      {"ДобавитьПараметрФлаг", "Флаг", 7, "", true, I::ptInteger, ""},
      {"ДобавитьПараметрСлой", "$Layer", 15, "", true, I::ptString, ""},
  };
  // The panel is not emptied between the cases, so the count is compared with the one before each
  // call. The rows that pile up are used again after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Builder) + " " + c.Name);
    const int before = Panel->Count();
    Variant answer = Add(c.Builder, Param(c.Name, c.Type, c.Mask));
    // Fatal, because the last row of the panel is taken below as the one just built; with a wrong
    // count that would be the row of an earlier case.
    ASSERT_EQ(Panel->Count(), before + (c.Row ? 1 : 0));
    EXPECT_EQ(answer.IsInterface(), c.Row);
    if (!c.Row) continue;
    TParamsProperty* row = Panel->Property(Panel->Count() - 1);
    EXPECT_EQ(row->Tab(), c.Name);
    EXPECT_EQ(row->ValueType(), c.ValueType);
    // Each 0 of a mask is shown as 9 and the other characters stay: "00.0A" becomes "99.9A", while
    // the date mask, already written with 9, comes out unchanged.
    EXPECT_EQ(row->EditMask(), c.EditMask);
  }
  // The layer row: a bold name, a pick list and a "…" button, one line to clear.
  TParamsProperty* layer = Panel->FindProperty("$Layer");
  // This must be the row of the last case, because the first two calls for "$Layer" added nothing.
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->NameStyle(), TParamsProperty::nsBold);
  EXPECT_EQ(layer->EditStyle(), I::Bit(I::ebsPickList) | I::Bit(I::ebsEllipsis));
  EXPECT_EQ(layer->PickListTexts(), std::vector<std::string>{"Очистить="});
  // "$LayerX" gets its condition row as well; an integer of type 9 takes the string operators.
  Ref<IParamBase> reference = Param("Ссылка9", 9);
  // Called without a main row for this parameter. The condition builder works from the parameter
  // alone, adds its row and writes the starting operator back into the parameter.
  Add("ДобавитьПараметрОграничение", reference);
  EXPECT_EQ(Panel->Property(Panel->Count() - 1)->StoredValue(), "Содержит строку");
  EXPECT_EQ(reference->GetConditionType(), "containing");
}

// Two separate promises: a single enumeration raises exactly one event, and a builder that fails
// halfway leaves the panel as it found it.
TEST_F(ParamsPanelRowsTest, AnEnumerationRaisesItsOwnEventAloneAndAFailedRowLeavesNothing) {
  // One parameter: the enumeration's own event; a whole model: the generic one.
  std::vector<std::string> heard;
  // Both events are listened to, so that an extra generic event would show up in the list as well.
  // The event name is copied into the handler, because the loop variable is gone by the time the
  // handler runs.
  for (const char* event : {"ДобавлениеПараметраПеречисление", "ДобавлениеПараметра"})
    View->ConnectController(
        event, MakeRef<TFunctionController>(
                   [&heard, event](const Ref<IParamValues>&) { heard.push_back(event); }));
  Ref<IParamBase> kinds = Param("Вид", 8, "", "1");
  Ref<IParamValues> single = TParamValues::Create(
      {{"Модель", Variant(Ref<IInterface>(kinds))}, {"Представление", Variant(ViewItf())}});
  Ucontrollersitf::CreateController(TBuildParamViewFromModel::RegisteredName)->Perform(single);
  EXPECT_EQ(heard, std::vector<std::string>{"ДобавлениеПараметраПеречисление"});
  // An enumeration whose value list is no identifier: the row is taken out again.
  const int before = Panel->Count();
  // Caught by hand and not with EXPECT_THROW because the message is checked too. ADD_FAILURE
  // covers the case where the builder returns normally.
  try {
    Add("ДобавитьПараметрПеречисление", Param("Плохой", 8, "", "не число"));
    ADD_FAILURE() << "no error";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_NE(std::string(e.what()).find("Не могу добавить параметр на Панель"), std::string::npos);
  }
  // Count and name are both checked: the count shows that nothing was left over, the name that the
  // row removed was the right one.
  EXPECT_EQ(Panel->Count(), before);
  EXPECT_FALSE(Panel->FindProperty("Плохой"));
  // A view that is not the inspector: the invalid-cast error, before any row.
  Ref<IInterface> notPanel(Ref<IParamBase>(Param("Чужой", 1)));
  // A live parameter stands in for the view, so the error comes from the wrong type and not from a
  // null reference.
  EXPECT_THROW(Add("ДобавитьПараметрЦелое", Param("Целое", 1), notPanel), EInvalidCast);
}

// Walks the controller through its branches on one model: following a template, making a style in
// memory, finding an existing name, and replacing it. The text of the templates before and after
// shows that none of these steps wrote into the shared definitions.
TEST_F(ParamsPanelRowsTest, AParameterMadeInCodeFollowsItsTemplateWithoutWritingIt) {
  Ref<IParamsConstraint> model = Model("Демо.Сборка.Расходы");
  // Asks for the templates model anew on each call and flattens its definitions into one string,
  // so a changed name, caption, position or edit style in the cache shows up as a difference
  // between two calls.
  auto templateText = [&] {
    // The template definitions as the cached metadata holds them.
    Ref<IParamsConstraint> templates = Model(Uparamspaneldefs::kTemplatesAssembly);
    std::string text;
    Ref<IList> defs = templates->GetParamDefs();
    for (int i = 0; i < defs->Size(); ++i) {
      Ref<IParamBaseDef> def = Supports<IParamBaseDef>(defs->Get(i));
      // A definition may have no style; it then contributes an empty text instead of a call on
      // null.
      Ref<IParamBaseStyleDef> style = def->Get_fParamStyle();
      text += def->GetName() + "/" + def->GetCaption() + "/" + std::to_string(def->GetPosition()) +
              "/" + (style ? style->GetEditStyleText() : "") + ";";
    }
    return text;
  };
  const std::string before = templateText();
  // The model goes in as the collection and the caller adds only what matters to its step. Leaving
  // out "Перезаписать" or "Значение" is part of what is being tried.
  auto add = [&](std::initializer_list<std::pair<std::string, Variant>> extra) {
    Ref<IParamValues> params =
        TParamValues::Create({{"КоллекцияПараметров", Variant(Ref<IInterface>(model))}});
    for (const auto& [name, value] : extra) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(TAdditionCustomParamController::RegisteredName)
        ->Perform(params);
    return params->Get_AsItf<IParamBase>("Результат");
  };
  Ref<IParamBase> date = add({{"ТипПараметра", Variant(5)},
                              {"Имя", Variant("Дата")},
                              {"Подпись", Variant("Дата документа")},
                              {"Уровень", Variant(2)}});
  ASSERT_TRUE(date);
  // The answer is the object the model now holds, so later changes through either reference
  // concern the same parameter.
  EXPECT_EQ(model->FindParam("Дата").get(), date.get());
  EXPECT_EQ(date->GetCaption(), "Дата документа");
  EXPECT_EQ(date->GetLevel(), 2);
  ASSERT_TRUE(date->GetStyle());
  // No edit style was passed in; the calendar comes from the template for the date type.
  EXPECT_EQ(date->GetStyle()->GetEditStyleText(), "ebsCalendar");
  // A reference book is a classifier; without a template of that type it is made in memory,
  // with the "…" button.
  Ref<IParamBase> book = add({{"ТипПараметра", Variant(7)},
                              {"Имя", Variant("Справочник")},
                              {"Подпись", Variant("Справочник")},
                              {"ЭтоСправочник", Variant(1)}});
  ASSERT_TRUE(book && book->GetStyle());
  // Type 7 was asked for, but "ЭтоСправочник" overrides it and the parameter ends up with value
  // type 0.
  EXPECT_EQ(book->GetValueType(), 0);
  EXPECT_EQ(TParamStyle(book->GetStyle()).EditStyle(), I::Bit(I::ebsEllipsis));
  // A whole number follows the integer template: its row edits it in a spin box.
  Ref<IParamBase> count = add({{"ТипПараметра", Variant(1)},
                               {"Имя", Variant("Количество")},
                               {"Подпись", Variant("Количество")}});
  ASSERT_TRUE(count && count->GetStyle());
  EXPECT_EQ(count->GetStyle()->GetEditStyleText(), "ebsUpDown");
  ASSERT_TRUE(Add("ДобавитьПараметрЦелое", count).IsInterface());
  TParamsProperty* countRow = Panel->FindProperty("Количество");
  ASSERT_TRUE(countRow);
  // The value is set before the editor is opened, so the spin box has to take its starting number
  // from the row.
  countRow->SetValue("3");
  Panel->FocusEditor(countRow);
  // The spin box is looked for among the editor's children. A row without an editor gives null
  // here and fails at the next check instead of crashing.
  auto* spin = Panel->Editor() ? Panel->Editor()->findChild<QSpinBox*>() : nullptr;
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->value(), 3);
  // An existing name without "Перезаписать": the same parameter, only the value applied.
  Ref<IParamBase> again = add({{"ТипПараметра", Variant(3)},
                               {"Имя", Variant("дата")},
                               {"Подпись", Variant("Другая")},
                               {"Значение", Variant("01.01.2025")}});
  // "дата" finds "Дата", since names are compared without regard to letter case. The type and
  // caption sent along are ignored, and only "Значение" reaches the existing parameter.
  EXPECT_EQ(again.get(), date.get());
  EXPECT_EQ(date->GetCaption(), "Дата документа");
  EXPECT_EQ(VarToStr(date->GetValue()), "01.01.2025");
  // With "Перезаписать": a new one in its place.
  Ref<IParamBase> replaced = add({{"ТипПараметра", Variant(3)},
                                  {"Имя", Variant("Дата")},
                                  {"Подпись", Variant("Текст")},
                                  {"Перезаписать", Variant(true)}});
  // The local reference still holds the old parameter, so the two pointers can be compared
  // although the model has already let the old one go from that name.
  EXPECT_NE(replaced.get(), date.get());
  EXPECT_EQ(model->FindParam("Дата").get(), replaced.get());
  // The template rows of the metadata cache are as they were.
  EXPECT_EQ(templateText(), before);
}

// The whole round trip: text typed into rows, values and operators in the model, variables read
// from the model, and finally the records a layer selects with them. Later steps build on the rows
// as earlier ones left them, so their order matters.
TEST_F(ParamsPanelRowsTest, TiedRowsCarryWhatIsTypedToTheModelAndTheVariablesFilterTheLayer) {
  Ref<IParamsConstraint> model = TiedDemo();
  using Uinspectorviews::TypeIntoRow;
  for (const auto& [tab, text] : {std::pair{"$Layer.Наименование", "Субсидии"},
                                  {"$Layer.Вид.Текущие", "1"},
                                  {"$Layer.Сумма2025.Ограничение", "Больше или равно"}}) {
    SCOPED_TRACE(tab);
    // TypeIntoRow answers an empty text on success and otherwise the reason, which the assertion
    // then prints. It is fatal because the rest depends on these three entries.
    ASSERT_EQ(TypeIntoRow(*Panel, tab, text), "");
  }
  EXPECT_EQ(VarToStr(model->FindParam("$Layer.Наименование")->GetValue()), "Субсидии");
  // The row was given the caption "Больше или равно"; the model holds the operator ">=".
  EXPECT_EQ(model->FindParam("$Layer.Сумма2025")->GetConditionType(), ">=");
  // What the model changes is shown in the row and does not travel back (it would recurse).
  Ref<IParamBase> sum = model->FindParam("$Layer.Сумма2025");
  sum->SetValue(Variant("5"));
  EXPECT_EQ(Panel->FindProperty("$Layer.Сумма2025")->StoredValue(), "5");
  // Switching off in the model greys the row. It also takes the sum out of the variables below,
  // although it has both the value 5 and the operator ">=" by now.
  sum->SetEnabled(false);
  EXPECT_FALSE(Panel->FindProperty("$Layer.Сумма2025")->Enabled());
  EXPECT_FALSE(sum->GetEnabled());
  sum->SetCaption("Сумма на 2025");
  EXPECT_EQ(Panel->FindProperty("$Layer.Сумма2025")->Caption(), "Сумма на 2025");
  // A disabled parameter writes nothing; the enumeration reads its ticked flag row.
  Ref<IVariables> vars;
  // One ticked kind gives the plain value 1 with no operator line, whereas the string brings its
  // "containing" along as a second variable.
  EXPECT_EQ(
      Variables(model, &vars),
      (std::vector<std::string>{"$Layer.Наименование = Субсидии",
                                "$Layer.Наименование.Ограничение = containing", "$Layer.Вид = 1"}));
  Ref<ILayer> keep = Manager->CreateLayer(Variant("Демо.Бюджет.Расходы"));
  // A plain pointer to the concrete class, needed for Open and GetData; keep is what holds the
  // layer alive.
  auto* layer = dynamic_cast<TLayer*>(keep.get());
  ASSERT_TRUE(layer);
  layer->Open(Ref<IInterface>(vars), false);
  std::vector<int> ids;
  for (Ref<TStaticSet> data = layer->GetData(); !data->Eof(); data->Next())
    ids.push_back(data->FieldByName("ID")->AsInteger());
  // The layer's own record order is of no interest here, so the IDs are sorted to match the "order
  // by" of the comparison query.
  std::sort(ids.begin(), ids.end());
  // The same filter written by hand as SQL on the tables, with the name in STRFIELD00 and the kind
  // in INTFIELD01. It goes past the layer code, so both sides cannot share a mistake of that code.
  Ref<TStaticSet> oracle = Database->OpenQuery(
      "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef "
      "where l.Alias = 'Демо.Бюджет.Расходы' and d.STRFIELD00 containing 'Субсидии' "
      "and d.INTFIELD01 = 1 order by d.ID");
  std::vector<int> expected;
  for (oracle->First(); !oracle->Eof(); oracle->Next())
    expected.push_back(oracle->FieldByName("ID")->AsInteger());
  // Without this, two empty lists would count as equal and the filter would seem to work on demo
  // data that no longer matches.
  EXPECT_FALSE(expected.empty()) << "the demo lines changed";
  EXPECT_EQ(ids, expected);

  // Both kinds ticked: the list is compared item by item, so every line of either kind shows.
  ASSERT_EQ(TypeIntoRow(*Panel, "$Layer.Наименование", ""), "");
  ASSERT_EQ(TypeIntoRow(*Panel, "$Layer.Вид.Капитальные", "1"), "");
  // Emptying the name removes its value and its operator line together. With two kinds ticked the
  // value becomes the list "1,2", and now an operator is written, "in".
  EXPECT_EQ(Variables(model, &vars),
            (std::vector<std::string>{"$Layer.Вид = 1,2", "$Layer.Вид.Ограничение = in"}));
  layer->Open(Ref<IInterface>(vars), false);
  Ref<TStaticSet> both = Database->OpenQuery(
      "select count(*) N from LayerData d join Layers l on l.ID = d.LayerRef "
      "where l.Alias = 'Демо.Бюджет.Расходы' and d.INTFIELD01 in (1, 2)");
  // Keeps the count comparison from passing as 0 = 0.
  EXPECT_GT(both->FieldByName("N")->AsInteger(), 0);
  EXPECT_EQ(layer->GetData()->RecordCount(), both->FieldByName("N")->AsInteger());
  // Unticks the second kind; the first follows a few lines below. With both off, the name is the
  // only condition left for the next select.
  ASSERT_EQ(TypeIntoRow(*Panel, "$Layer.Вид.Капитальные", "0"), "");

  // A hostile text reaches the select only as a bound value.
  ASSERT_EQ(TypeIntoRow(*Panel, "$Layer.Наименование", "x' or '1'='1"), "");
  ASSERT_EQ(TypeIntoRow(*Panel, "$Layer.Вид.Текущие", "0"), "");
  // Called for its second result only: vars is refreshed from the changed model, the lines are not
  // needed.
  Variables(model, &vars);
  std::vector<std::string> statements;
  Manager->GetQueryManager()->SetStatementLog(
      [&statements](const std::string& sql) { statements.push_back(sql); });
  // Takes the log off again on each way out, including a failed assertion. The logging function
  // refers to the local list of statements, and because this guard is declared after that list it
  // is destroyed first.
  struct TStop {
    TLayersManager* Manager;
    ~TStop() { Manager->GetQueryManager()->SetStatementLog(nullptr); }
  } stop{Manager};
  layer->Open(Ref<IInterface>(vars), false);
  EXPECT_EQ(layer->GetData()->RecordCount(), 0);
  bool selected = false;
  for (const std::string& sql : statements) {
    // The typed text must not be part of any statement; a single fragment of it in the SQL would
    // mean it was pasted in.
    EXPECT_EQ(sql.find("1'='1"), std::string::npos) << sql;
    // The layer's select is recognised by the comment with its alias at the start and must carry a
    // placeholder after "containing". Without this check the loop would also pass if no select had
    // been logged.
    selected = selected || (sql.starts_with("/*Демо.Бюджет.Расходы*/") &&
                            sql.find("containing ?") != std::string::npos);
  }
  EXPECT_TRUE(selected);
  // This layer was not put in Ends, so the case finalizes it itself.
  keep->Finalize();
}

// Covers the life of the child binds of one parameter: created under a parent bind, found in its
// cache, working, then released. It ends with the inputs for which creating or releasing is
// refused.
TEST_F(ParamsPanelRowsTest, AnIntegerBindsItsConditionRowFirstAndOnlyThoseBindsRelease) {
  Ref<IParamBase> sum = Param("Сумма", 1);
  Add("ДобавитьПараметрЦелое", sum);
  // An integer needs both rows before it can be tied, the main one and the one for its condition.
  Add("ДобавитьПараметрОграничение", sum);
  Ref<IParamsPropertyItf> row = View->FindParam("Сумма");
  ASSERT_TRUE(row);
  Ref<IObjectsBind> parent = Bind(Uparamspanelbinds::kPanelBindName);
  const Variant parentItf{Ref<IInterface>(parent)};
  // Only the parent bind, the parameter and its main row are given. The controller finds the
  // condition row by itself and leaves both child binds in the parent's cache.
  Run("СоединитьПодчиненнуюСвзяьСГлавной", {{"Модель", Variant(Ref<IInterface>(sum))},
                                            {"Представление", Variant(Ref<IInterface>(row))},
                                            {"Связь", parentItf}});
  const std::string condition =
      "Платформа.ПанельПараметров.Параметр.Ограничение.СвязьСМоделью.Сумма";
  const std::string main = "Платформа.ПанельПараметров.Параметр.СвязьСМоделью.Сумма";
  // Under the parameter's name the parent's cache holds a map, and the keys of that map are
  // themselves paths into the same cache, one for each child bind.
  Ref<IStringKeyMap> map =
      Supports<IStringKeyMap>(Uobjectpath::GetValueByPath(parentItf, "Кэш[Сумма]").AsInterface());
  ASSERT_TRUE(map);
  ASSERT_EQ(map->Size(), 2);
  // The condition bind stands first in the map; the order is part of what is promised here.
  EXPECT_EQ(map->KeyAt(0), "Кэш[" + condition + "]");
  EXPECT_EQ(map->KeyAt(1), "Кэш[" + main + "]");
  std::vector<Ref<IObjectsBind>> binds;
  for (const std::string& key : {condition, main}) {
    // Each bind can be reached in two ways, by its own key in the parent's cache and through the
    // parameter's map. Both have to lead to the same object, or a release through one would leave
    // the other connected.
    Ref<IObjectsBind> bind = Supports<IObjectsBind>(
        Uobjectpath::GetValueByPath(parentItf, "Кэш[" + key + "]").AsInterface());
    ASSERT_TRUE(bind) << key;
    EXPECT_TRUE(bind->IsConnected());
    EXPECT_EQ(bind.get(), Supports<IObjectsBind>(map->Get("Кэш[" + key + "]")).get());
    // The references are kept so that the binds can still be questioned after the release has
    // cleared the cache.
    binds.push_back(bind);
  }
  // Tied: the condition row's caption sets the operator, a caption outside the list is refused.
  ASSERT_EQ(Uinspectorviews::TypeIntoRow(*Panel, "Сумма.Ограничение", "Меньше"), "");
  EXPECT_EQ(sum->GetConditionType(), "<");

  // Release needs only the parent bind and the parameter: the parameter's name leads to the map,
  // and the map to the binds.
  Run("Параметр.СвязьРазъединить",
      {{"СвязьПредставления", parentItf}, {"МодельПараметра", Variant(Ref<IInterface>(sum))}});
  for (const Ref<IObjectsBind>& bind : binds) EXPECT_FALSE(bind->IsConnected());
  // Besides being disconnected, the binds must be gone from the cache, otherwise a later lookup
  // would return a dead one.
  for (const std::string& key : {condition, main})
    EXPECT_TRUE(Uobjectpath::GetValueByPath(parentItf, "Кэш[" + key + "]").IsClear()) << key;
  // The row still accepts the text, so typing succeeds, yet the operator stays "<" from before the
  // release because nothing carries the change to the parameter any more.
  ASSERT_EQ(Uinspectorviews::TypeIntoRow(*Panel, "Сумма.Ограничение", "Больше"), "");
  EXPECT_EQ(sum->GetConditionType(), "<") << "released";

  // Binds of the whole view (one entry per row) cannot be released; a missing row is said.
  Ref<IObjectsBind> whole = Bind(Uparamspanelbinds::kPanelBindName);
  Run("СоздатьПодчиненныеСвязи", {{"Модель", Variant(Ref<IInterface>(sum))},
                                  {"Представление", Variant(ViewItf())},
                                  {"Связь", Variant(Ref<IInterface>(whole))}});
  // Turns a controller's failure into its message and a normal return into "no error", so each
  // refusal below is a single comparison. Exceptions of another type pass through and fail the
  // case.
  auto failure = [&](const std::string& name,
                     std::initializer_list<std::pair<std::string, Variant>> given) {
    try {
      Run(name, given);
    } catch (const EIllegalArgumentException& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Compared letter for letter as the controller spells it; a change of wording there has to be
  // made here too.
  EXPECT_EQ(
      failure("Параметр.СвязьРазъединить", {{"СвязьПредставления", Variant(Ref<IInterface>(whole))},
                                            {"МодельПараметра", Variant(Ref<IInterface>(sum))}}),
      "Не могу освоюодить связь");
  EXPECT_EQ(failure("СоздатьПодчиненнуюСвязь", {{"Модель", Variant(Ref<IInterface>(sum))},
                                                {"Представление", Variant::Null()},
                                                {"Связь", parentItf}}),
            "ParamAdapter");
  // A number whose condition-type row is missing stops at that row.
  Ref<IParamBase> lone = Param("Одно", 2);
  // Builds the main row only. The adapter for "Одно" therefore exists, and the failure that
  // follows can come only from the condition row it lacks.
  Add("ДобавитьПараметрДробное", lone);
  EXPECT_EQ(failure("СоздатьПодчиненнуюСвязь",
                    {{"Модель", Variant(Ref<IInterface>(lone))},
                     {"Представление", Variant(Ref<IInterface>(View->FindParam("Одно")))},
                     {"Связь", parentItf}}),
            "ParamAdapter");
}

// Checks the small conversions between row and parameter one at a time: caption to operator, typed
// code to stored number, check state to operator, and the way back from the model to the row.
TEST_F(ParamsPanelRowsTest, ClassifierRowsAndModelSettersTransferAsTheTablesSay) {
  // The operator captions, letter case ignored; anything else is refused.
  Ref<IParamBase> code = Param("Код", 6, "00.0");
  // Each pass overwrites the operator of the same parameter, so a caption that was ignored would
  // leave the previous operator and be noticed.
  for (const auto& [caption, op] : {std::pair{"Больше или равно", ">="},
                                    {"равно", "="},
                                    {"Не равно", "<>"},
                                    {"Начинается с", "starting"}}) {
    Run("Параметр.Ограничение.МодельОбработчикУстановитьТипОграниченияПараметра",
        {{"Модель", Variant(Ref<IInterface>(code))}, {"Текст", Variant(caption)}});
    EXPECT_EQ(code->GetConditionType(), op) << caption;
  }
  try {
    Run("Параметр.Ограничение.МодельОбработчикУстановитьТипОграниченияПараметра",
        {{"Модель", Variant(Ref<IInterface>(code))}, {"Текст", Variant("Что-то")}});
    ADD_FAILURE() << "no error";
  } catch (const EIllegalArgumentException& e) {
    // The refused caption is appended to the message, so the user can see which text was not
    // understood.
    EXPECT_STREQ(e.what(), "операция не поддерживается:Что-то");
  }
  // The classifier row tied by its bind: a typed code, blanks as zeros, is unformatted.
  Add("ДобавитьПараметрКлассификатор", code);
  Ref<IParamsPropertyItf> row = View->FindParam("Код");
  Ref<IObjectsBind> parent = Bind(Uparamspanelbinds::kPanelBindName);
  Run("СоздатьПодчиненнуюСвязь", {{"Модель", Variant(Ref<IInterface>(code))},
                                  {"Представление", Variant(Ref<IInterface>(row))},
                                  {"Связь", Variant(Ref<IInterface>(parent))}});
  // Under the mask "00.0" the blank in "1 .2" counts as a zero, giving "10.2"; without the point
  // that is stored as 102.
  Panel->FindProperty("Код")->SetValue("1 .2");
  EXPECT_EQ(VarToStr(code->GetValue()), "102");
  // A blank where the mask has its point stands for the point; a code longer than the mask is
  // refused and the value stays.
  Panel->FindProperty("Код")->SetValue("01 2");
  // Here the blank stands third, where the mask has its point, so "01 2" reads as "01.2" and is
  // stored as 12 without the leading zero.
  EXPECT_EQ(VarToStr(code->GetValue()), "12");
  Panel->FindProperty("Код")->SetValue("1 .2");
  // The value was put back to 102 just before, so the check that follows can tell a kept value
  // from the 12 of the previous step. The text has five characters, the mask four.
  EXPECT_THROW(Panel->FindProperty("Код")->SetValue("01 23"), EClsMaskError);
  EXPECT_EQ(VarToStr(code->GetValue()), "102");
  // Typed codes under a shown mask, blanks as zeros.
  Ref<IParamBase> shown = Param("Показанный", 6, "99.9");
  for (const auto& [typed, stored] :
       {std::pair{"01 2", "12"}, {" 1.2", "12"}, {"1 . ", "100"}, {"", ""}, {"  2", "2"}}) {
    // Calls the setter directly, without a row or a bind. " 1.2" becomes "01.2" and then 12, "1 .
    // " becomes "10.0" and then 100, and an empty text stays empty instead of turning into zeros.
    Run("Параметр.Классификатор.МодельОбработчикУстановитьЗначение",
        {{"Модель", Variant(Ref<IInterface>(shown))}, {"Текст", Variant(typed)}});
    EXPECT_EQ(VarToStr(shown->GetValue()), stored) << '"' << typed << '"';
  }
  // This conversion has no mask to go by: blanks become zeros, the text keeps its length, and the
  // leading zero survives.
  EXPECT_EQ(Run("Параметр.МодельОбработчикПолучитьЗначениеКл", {{"Текст", Variant(" 1 ")}})
                ->Get_AsString("Текст"),
            "010");
  // Check states: 0 none, 1 "=", 4 "in", any other leaves the operator.
  for (const auto& [state, type] : {std::pair{1, "="}, {0, ""}, {4, "in"}, {2, "in"}}) {
    Run("Параметр.Классификатор.МодельОбработчикУстановитьЧек",
        {{"Модель", Variant(Ref<IInterface>(code))}, {"Состояние", Variant(state)}});
    EXPECT_EQ(code->GetConditionType(), type) << state;
  }
  // The operator shown on the row: "between" takes the mark off, "in" sets it with state 4.
  code->SetConditionType("=");
  // Nobody touches the row here. Its mark follows the operator through the bind made above.
  EXPECT_TRUE(row->GetChecked());
  code->SetConditionType("between");
  EXPECT_FALSE(row->GetChecked());
  code->SetConditionType("in");
  EXPECT_TRUE(row->GetChecked());
  EXPECT_EQ(row->GetCheckState(), 4);
  EXPECT_EQ(code->GetConditionType(), "in") << "the row's change did not travel back";
  // Several codes from the model are shown formatted.
  Run("Параметр.Классификатор.ПредставлениеУстановитьЗначение",
      {{"Представление", Variant(Ref<IInterface>(row))},
       {"Модель", Variant(Ref<IInterface>(code))},
       {"Текст", Variant("12,305")}});
  // Each code of the list is filled up with zeros to the three digits of the mask and then
  // formatted: 12 becomes 012 and "01.2", 305 becomes "30.5".
  EXPECT_EQ(row->GetValue(), "01.2,30.5");
}

// First part: which parameters of a model become variables, and how. Second part: what each kind
// of row answers when its controller is asked for a value, where Null, an empty text and a number
// mean different things.
TEST_F(ParamsPanelRowsTest, TheModelsVariablesAndTheRowsResultsFollowTheirTables) {
  auto model = MakeRef<TParamsConstraint>();
  Ends.push_back(Ref<IObject>(model));
  // Adds a parameter to this model and then sets value, operator, enabled state and tag directly,
  // so each line below isolates one rule of the table.
  auto add = [&](const std::string& name, int type, const Variant& value, const std::string& op,
                 bool enabled = true, int tag = 0) {
    auto def = MakeRef<TParamBaseDefImpl>();
    def->SetName(name);
    def->SetCaption(name);
    def->SetValueType(type);
    def->SetEnabled(true);
    Ref<IParamBase> param = model->AddParamFromDef(Ref<IParamBaseDef>(def));
    param->SetValue(value);
    param->SetConditionTypeSilent(op);
    param->SetEnabled(enabled);
    param->SetTag(tag);
    return param;
  };
  add("Выключен", 1, Variant(5), "=", false);
  add("Пусто", 3, Variant(""), "containing");
  add("Нет", 3, Variant::Null(), "");
  add("Один", 6, Variant(12), "between");
  add("Два", 6, Variant("12,13"), "in");
  add("$Layer", 15, Variant("Бюджет расходов"), "", true, 42);
  add("Текст", 3, Variant("а"), "");
  // Seven parameters leave four with variables. The disabled, the empty and the Null one drop out.
  // "between" with a single code is written as the bare value, "in" adds its operator line, and
  // the layer gives its tag 42 instead of its shown name.
  EXPECT_EQ(Variables(Ref<IParamsConstraint>(model.get())),
            (std::vector<std::string>{"Один = 12", "Два = 12,13", "Два.Ограничение = in",
                                      "$Layer = 42", "Текст = а"}));
  Ref<IParamValues> found =
      Run("ПоискПараметраПоИмени",
          {{"Параметры", Variant(Ref<IInterface>(Ref<IParamsConstraint>(model.get())))},
           {"Имя", Variant("текст")}});
  // Asked for as "текст" and found as "Текст": the search ignores letter case and returns the
  // model's own parameter.
  EXPECT_EQ(found->Get_AsItf<IParamBase>("Параметр").get(), model->FindParam("Текст").get());

  // Rows: an enumeration with nothing ticked answers "", not Null; the extended flag by its text;
  // the extended pick list by the line it shows; a flag by its mark.
  Ref<IParamsConstraint> demo = TiedDemo();
  Ref<IParamsPropertyItf> kind = View->FindParam("$Layer.Вид");
  // "Результат" goes in as Null on purpose, so an empty string coming back proves that the
  // controller wrote an answer.
  const Variant answer =
      Run("Параметр.Перечисление.МодельПолучитьЗначениеПараметраИзПредст",
          {{"Представление", Variant(Ref<IInterface>(kind))}, {"Результат", Variant::Null()}})
          ->Get_Value("Результат");
  EXPECT_TRUE(answer.IsString()) << "not Null";
  EXPECT_EQ(VarToStr(answer), "");
  ASSERT_EQ(Uinspectorviews::TypeIntoRow(*Panel, "$Layer.Вид.Текущие", "1"), "");
  ASSERT_EQ(Uinspectorviews::TypeIntoRow(*Panel, "$Layer.Вид.Капитальные", "1"), "");
  // The enumeration's value is put together from its ticked flag rows, in row order and separated
  // by a comma.
  EXPECT_EQ(VarToStr(demo->FindParam("$Layer.Вид")->GetValue()), "1,2");
  Ref<IParamsPropertyItf> flag = View->FindParam("$Layer.Вид.Капитальные");
  EXPECT_EQ(VarToStr(Run("Параметр.Флаг.ПредставлениеПолучитьЗначение",
                         {{"Параметр", Variant(Ref<IInterface>(flag))}, {"Результат", Variant()}})
                         ->Get_Value("Результат")),
            "1");
  Ref<IParamsPropertyItf> name = View->FindParam("$Layer.Наименование");
  // Gives an ordinary string row a list of "text=value" lines. The first entry contains a blank
  // and is therefore quoted, and its value after "=" is empty.
  Run("Параметр.ПредставлениеУстановитьСписокЗначений",
      {{"Параметр", Variant(Ref<IInterface>(name))},
       {"СписокЗначений", Variant("\"Все годы=\",Первый=1")}});
  // Sets the row's text quietly, then asks the given controller what the text means. Null is
  // returned as "(null)", so that it cannot be confused with an empty string in the table.
  auto result = [&](const char* controller, const std::string& text) {
    name->Quietly([&] { name->SetValue(text); });
    const Variant value = Run(controller, {{"Представление", Variant(Ref<IInterface>(name))},
                                           {"Результат", Variant::Null()}})
                              ->Get_Value("Результат");
    return value.IsNull() ? std::string("(null)") : VarToStr(value);
  };
  const char* flagEx = "Параметр.ФлагРасш.МодельПолучитьЗначениеПараметраИзПредст";
  const char* pickEx = "Параметр.ПикЛистРасш.МодельПолучитьЗначениеПараметраИзПредст";
  // For the extended flag "не ограничивать" means no value at all, hence Null. The extended pick
  // list answers the value of the matching line, and an empty string both for "Все годы", whose
  // value is empty, and for a text it does not list.
  struct {
    const char* Controller;
    const char* Text;
    const char* Result;
  } cases[] = {{flagEx, "не ограничивать", "(null)"},
               {flagEx, "Да", "1"},
               {flagEx, "Нет", "0"},
               {pickEx, "Первый", "1"},
               {pickEx, "Все годы", ""},
               {pickEx, "Другой", ""}};
  for (const auto& c : cases) EXPECT_EQ(result(c.Controller, c.Text), c.Result) << c.Text;
  EXPECT_EQ(VarToStr(demo->FindParam("$Layer.Наименование")->GetValue()), "")
      << "written quietly, the row's text did not reach the model";
}

//! A layer parameter over a model of its own, as a panel of one layer parameter holds it.
class LayerParamTest : public ParamsPanelRowsTest {
 protected:
  // The base set-up comes first because the model made here is handed to Ends, which TearDown
  // walks through. The layer parameter starts at position 10, from which the expected positions of
  // its fields are counted.
  void SetUp() override {
    ParamsPanelRowsTest::SetUp();
    Model_ = MakeRef<TParamsConstraint>();
    Ends.push_back(Ref<IObject>(Model_));
    Layer = AddParam("$Layer", 15, 10);
  }

  // Adds the parameter to the model at hand, unlike Param(), which makes one outside any model.
  // For that reason it is not put in Ends.
  Ref<IParamBase> AddParam(const std::string& name, int type, int position) {
    auto def = MakeRef<TParamBaseDefImpl>();
    def->SetName(name);
    def->SetCaption(name);
    def->SetValueType(type);
    def->SetPosition(position);
    def->SetEnabled(true);
    return Model_->AddParamFromDef(Ref<IParamBaseDef>(def));
  }

  // Gives "name@position" in the order of the model's list, so one comparison covers which
  // parameters exist, their order and their numbering.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    Ref<IList> params = Model_->GetParams();
    for (int i = 0; i < params->Size(); ++i) {
      Ref<IParamBase> param = Supports<IParamBase>(params->Get(i));
      names.push_back(param->GetName() + "@" + std::to_string(param->GetPosition()));
    }
    return names;
  }

  //! "/event:name=text,..." of each connection of a list.
  static std::string Mappings(const Ref<IList>& connections) {
    // A null list of connections or mappings gives no text, so a definition without handlers can
    // be compared like any other.
    std::string text;
    for (int i = 0; connections && i < connections->Size(); ++i) {
      Ref<IControllerConnectionDef> connection =
          Supports<IControllerConnectionDef>(connections->Get(i));
      text += "/" + connection->Get_ConnectionPointName() + ":";
      Ref<IList> mappings = connection->Get_ParamsMapping();
      for (int j = 0; mappings && j < mappings->Size(); ++j) {
        Ref<ICallerParamMappingDef> mapping = Supports<ICallerParamMappingDef>(mappings->Get(j));
        text += (j ? "," : "") + mapping->Get_ParamName() + "=" + mapping->Get_SourceString();
      }
    }
    return text;
  }

  // The underscore keeps it apart from the fixture's Model() method. It is the concrete class
  // because the cases call AddParamFromDef on it.
  Ref<TParamsConstraint> Model_;
  // A parameter of Model_, held here for convenience and ended by no one separately.
  Ref<IParamBase> Layer;
};

// The same button is pressed twice, first cancelled and then confirmed, on a layer parameter that
// already has a layer and a field. Cancelling must leave the tag, value and children untouched,
// and the following build must add nothing.
TEST_F(LayerParamTest, TheLayersBookChoosesTheLayerAndCancellingKeepsItAndBuildsNothing) {
  Ref<THostModalForms> forms = MakeRef<THostModalForms>();
  // The forms read their lists through the function passed in, here a query on the test database.
  Umodalformx::RegisterLayerHandbooks(
      *forms, [this](const std::string& sql) { return Database->OpenQuery(sql); });
  Project->Offer(IModalFormX::IID, Ref<IInterface>(Ref<IModalFormX>(forms)));
  // Takes the forms back from the project on each way out of the case, also when an assertion ends
  // it early.
  struct TWithdraw {
    TTestProject* Project;
    ~TWithdraw() { Project->Offer(IModalFormX::IID, nullptr); }
  } withdraw{Project};
  Layer->SetTag(7);
  Layer->SetValue(Variant("Старый"));
  Ref<IParamBase> child = AddParam("$Layer.Старое", 1, 11);
  // The field is registered in two places, in the model and among the layer's children. The second
  // choice has to remove it from both.
  Layer->GetChildren()->Put("$Layer.Старое", Ref<IInterface>(child));
  // A message box nobody announced counts as a failure, so an error shown to the user cannot pass
  // unnoticed.
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  auto* chooser = host.get();
  int chosen = 0;
  std::string chosenName;
  // The answers are used up in the order given, so the first click meets the cancelling one and
  // the second the choosing one.
  host->ExpectFormAction("Справочник слоев",
                         [](const Ref<IInterface>& form) {
                           QTest::mouseClick(dynamic_cast<TfHandbookChoiceForm*>(
                                                 Supports<TFormModalAdapter>(form)->Form())
                                                 ->btnCancel,
                                             Qt::LeftButton);
                         })
      .ExpectFormAction("Справочник слоев", [&](const Ref<IInterface>& form) {
        auto* choice =
            dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form());
        Ref<TStaticSet> layers = choice->cgChoice->DataSet();
        // The loop stops on the wanted record and leaves the cursor there; OK then takes the
        // current record as the choice.
        for (layers->First(); !layers->Eof(); layers->Next())
          if (layers->FieldByName("ALIAS")->AsString() == "Демо.Бюджет.Расходы") break;
        ASSERT_FALSE(layers->Eof());
        // ID and name are copied before OK is pressed, since the form and its data need not
        // outlive the click.
        chosen = layers->FieldByName("ID")->AsInteger();
        chosenName = layers->FieldByName("NAME")->AsString();
        QTest::mouseClick(choice->btnOK, Qt::LeftButton);
      });
  TModalHostScope scope{Ref<IModalHost>(host)};
  auto click = [&] {
    Run("Параметр.Слой.ОбработчикХэндбук", {{"Модель", Variant(Ref<IInterface>(Layer))}});
  };
  click();
  // After the cancelled dialog: the tag 7, the old text and the single child are as set above, and
  // the flag that allows building by layer stays off.
  EXPECT_EQ(Layer->GetTag(), 7);
  EXPECT_EQ(VarToStr(Layer->GetValue()), "Старый");
  EXPECT_EQ(Layer->GetChildren()->Size(), 1);
  EXPECT_FALSE(Uparamspanellayers::AddByLayer(Layer));
  // The list of names is compared as a whole, because a build that should not happen could add
  // parameters or merely renumber them.
  const std::vector<std::string> before = Names();
  Run("Параметр.Слой.МодельПостроитьПараметрыПоСлою",
      {{"ПараметрСлой", Variant(Ref<IInterface>(Layer))}});
  EXPECT_EQ(Names(), before) << "cancelled: nothing built";
  click();
  EXPECT_EQ(Layer->GetTag(), chosen);
  EXPECT_EQ(VarToStr(Layer->GetValue()), chosenName);
  EXPECT_EQ(Layer->GetChildren()->Size(), 0);
  EXPECT_FALSE(Model_->FindParam("$Layer.Старое")) << "the previous layer's fields left";
  // The confirmed choice switches the flag on, so the next build would create the fields of the
  // new layer.
  EXPECT_TRUE(Uparamspanellayers::AddByLayer(Layer));
  // Fails if one of the two prepared dialogs was not opened, for instance because a click did
  // nothing.
  chooser->VerifyAllShown();
}

// Covers the two places that keep the layers used so far, the row's pick list and the parameter's
// choices, and how a text picked from that list is turned back into a layer.
TEST_F(LayerParamTest, AChoiceFromTheListAndTheHistoryKeepOneLinePerLayer) {
  Add("ДобавитьПараметрСлой", Layer);
  Ref<IParamsPropertyItf> row = View->FindParam("$Layer");
  ASSERT_TRUE(row);
  auto history = [&] {
    Run("ДобавитьВИсториюСлоевЗначенияПараметра", {{"Представление", Variant(Ref<IInterface>(row))},
                                                   {"Модель", Variant(Ref<IInterface>(Layer))}});
  };
  auto choose = [&](const std::string& text) {
    Run("Параметр.Слой.МодельОбработчикУстановитьЗначение",
        {{"Модель", Variant(Ref<IInterface>(Layer))}, {"Текст", Variant(text)}});
  };
  Layer->SetTag(5);
  Layer->SetValue(Variant("Бюджет"));
  history();
  history();
  Layer->SetTag(6);
  Layer->SetValue(Variant("План"));
  history();
  // "Бюджет" was recorded twice and stands there once. The latest layer comes first, directly
  // below the line that clears, and each line is the name, "=" and the tag.
  EXPECT_EQ(Panel->FindProperty("$Layer")->PickListTexts(),
            (std::vector<std::string>{"Очистить=", "План=6", "Бюджет=5"}));
  std::vector<std::string> choices;
  for (int i = 0; i < Layer->GetChoices()->Size(); ++i)
    choices.push_back(Supports<IStringValue>(Layer->GetChoices()->Get(i))->GetValue());
  // The parameter's choices must match the row's list line for line; a change to one that forgets
  // the other shows here.
  EXPECT_EQ(choices, Panel->FindProperty("$Layer")->PickListTexts());
  // A listed name (letter case ignored) gives its layer; another keeps the tag; children go.
  choose("бюджет");
  EXPECT_EQ(Layer->GetTag(), 5);
  Layer->GetChildren()->Put("$Layer.Код", Ref<IInterface>(AddParam("$Layer.Код", 1, 11)));
  choose("Другой");
  // "Другой" is not in the list, so there is no tag to take: the text changes and the tag remains
  // 5. The children go all the same, and the build flag is on again.
  EXPECT_EQ(Layer->GetTag(), 5);
  EXPECT_EQ(VarToStr(Layer->GetValue()), "Другой");
  EXPECT_EQ(Layer->GetChildren()->Size(), 0);
  EXPECT_FALSE(Model_->FindParam("$Layer.Код"));
  EXPECT_TRUE(Uparamspanellayers::AddByLayer(Layer));
  choose("Очистить");
  // The line "Очистить=" has nothing after its sign, and choosing it sets the tag to -1, the value
  // the version case uses for no layer.
  EXPECT_EQ(Layer->GetTag(), -1);
}

// Builds parameters from the fields of a layer made for this purpose, then checks positions,
// masks, levels and handler mappings. The templates are compared before and after, because the
// build fills in layer and field names that must not end up in them.
TEST_F(LayerParamTest, TheChosenLayersFieldsBecomeParametersByTypeOverUnchangedTemplates) {
  // Static, so the layer is added once in a process; a repetition of the case finds the ID set and
  // uses the same layer.
  static int layerId = 0;
  if (!layerId) {
    layerId = Builder->AddLayer("Тест.ПоляДляПараметров", "Поля для параметров", "LayerData");
    Builder->AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    int position = 10;
    // Positions rise by ten in the order of the calls, which fixes the order of the parameters.
    // The field "Скрыт" is hidden and must not become a parameter.
    auto add = [&](const char* name, const char* column, int type, int hidden, const char* mask) {
      TFieldSpec field = FieldSpec(name, column, type, 1);
      field.Position = position;
      field.Hidden = hidden;
      field.Mask = mask;
      position += 10;
      Builder->AddField(layerId, field);
    };
    add("Код", "INTFIELD00", 1, 0, "");
    add("Скрыт", "INTFIELD01", 1, 1, "");
    add("Дата", "INTFIELD02", 5, 0, "");
    add("Номер", "INTFIELD03", 1, 0, "");
    add("КБК", "INTFIELD04", 6, 0, "000.00");
  }
  // Goes further than the similar text in the earlier case: mask, value type and handler mappings
  // are included, since those are what a build by layer could alter.
  auto templateText = [&] {
    Ref<IParamsConstraint> templates = Model(Uparamspaneldefs::kTemplatesAssembly);
    std::string text;
    Ref<IList> defs = templates->GetParamDefs();
    for (int i = 0; i < defs->Size(); ++i) {
      Ref<IParamBaseDef> def = Supports<IParamBaseDef>(defs->Get(i));
      Ref<IParamBaseStyleDef> style = def->Get_fParamStyle();
      text += def->GetName() + "/" + std::to_string(def->GetPosition()) + "/" + def->GetMask() +
              "/" + std::to_string(def->GetValueType()) + "/" +
              (style ? style->GetEditStyleText() : "") + Mappings(def->GetHandlerConnections()) +
              ";";
    }
    return text;
  };
  const std::string before = templateText();
  Layer->SetTag(layerId);
  Layer->SetValue(Variant("Поля для параметров"));
  Layer->SetLevel(1);
  // The flag has to be on, as the cancelled-choice case shows; the tag says which layer to read,
  // and the level set above is the one its fields are placed under.
  Uparamspanellayers::SetAddByLayer(Layer, true);
  // Starting from 10, "Код" takes 11 and keeps 12 free for its condition row, the date takes 13,
  // "Номер" takes 14 and keeps 15 free, and the classifier lands on 16.
  Run("Параметр.Слой.МодельПостроитьПараметрыПоСлою",
      {{"ПараметрСлой", Variant(Ref<IInterface>(Layer))}});
  // Integer, date, integer: p+1, p+3 (room for the condition row), p+4; the classifier after.
  EXPECT_EQ(Names(), (std::vector<std::string>{"$Layer@10", "$Layer.Код@11", "$Layer.Дата@13",
                                               "$Layer.Номер@14", "$Layer.КБК@16"}));
  // Five fields were added besides "ID", and the hidden one is left out, which makes four. "ID"
  // gets no parameter either.
  EXPECT_EQ(Layer->GetChildren()->Size(), 4);
  Ref<IParamBase> code = Model_->FindParam("$Layer.КБК");
  EXPECT_EQ(code->GetValueType(), 6);
  EXPECT_EQ(code->GetMask(), "999.99");
  // One deeper than the layer parameter, whose level was set to 1.
  EXPECT_EQ(code->GetLevel(), 2);
  ASSERT_TRUE(code->GetStyle());
  EXPECT_EQ(TParamStyle(code->GetStyle()).EditStyle(),
            I::Bit(I::ebsEllipsis) | I::Bit(I::ebsCheck));
  EXPECT_EQ(Model_->FindParam("$Layer.Код")->GetCaption(), "Код");
  // Its classifier choice names the layer and the field.
  EXPECT_EQ(Mappings(code->GetHandlerConnections()),
            "/РедактироватьПоКлику:ИмяСлоя=Тест.ПоляДляПараметров,ИмяПоля=КБК");
  // The template's mapping has both names empty, while the parameter's own mapping above has them
  // filled in. This makes sure that the comparison after it really covers the mapping.
  EXPECT_NE(before.find("/РедактироватьПоКлику:ИмяСлоя=,ИмяПоля=;"), std::string::npos) << before;
  EXPECT_EQ(templateText(), before) << "the cached templates stay as stored";
  // Without a layers manager on the host object the build is refused.
  Project->Withdraw(ILayersMan::IID);
  try {
    Run("Параметр.Слой.МодельПостроитьПараметрыПоСлою",
        {{"ПараметрСлой", Variant(Ref<IInterface>(Layer))}});
    ADD_FAILURE() << "no error";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "не могу получить менеждер слоев");
  }
}

// The two version parameters are only switched off while no layer is chosen, but lose their list
// for a layer without versions. The two situations look alike on the panel and differ in what is
// kept.
TEST_F(LayerParamTest, VersionParametersFollowTheLayerAndNoLayerDisablesThemKeepingTheirLists) {
  Ref<IParamBase> version = AddParam(Uparamspanellayers::kVersionParam, 13, 20);
  Ref<IParamBase> all = AddParam(Uparamspanellayers::kUnrestrictedParam, 7, 21);
  version->SetValueList("\"Текущая версия=1\"");
  Uparamspanellayers::SetAddByLayer(Layer, true);
  // The tag -1 stands for no layer.
  Layer->SetTag(-1);
  Run("Параметр.МодельСкрытьПоказатьПараметрВерсия",
      {{"ПараметрСлой", Variant(Ref<IInterface>(Layer))}});
  EXPECT_FALSE(version->GetEnabled());
  EXPECT_FALSE(all->GetEnabled());
  EXPECT_EQ(version->GetValueList(), "\"Текущая версия=1\"");
  // The demo budget keeps no versions: its list empties and both stay off.
  Ref<ILayer> budget = Manager->CreateLayer(Variant("Демо.Бюджет.Расходы"));
  Run("Параметр.Слой.ИнициализироватьПоСлою", {{"Слой", Variant(Ref<IInterface>(budget))},
                                               {"ПараметрСлой", Variant(Ref<IInterface>(Layer))}});
  // Initialising by a layer copies its ID into the tag and its name into the value, just as a
  // choice in the book would.
  EXPECT_EQ(Layer->GetTag(), budget->GetDescription()->ID());
  EXPECT_EQ(VarToStr(Layer->GetValue()), budget->GetDescription()->Name());
  // Finalized only after its description has been compared; the next controller gets the layer
  // parameter alone and not this object.
  budget->Finalize();
  Run("Параметр.МодельСкрытьПоказатьПараметрВерсия",
      {{"ПараметрСлой", Variant(Ref<IInterface>(Layer))}});
  EXPECT_EQ(version->GetValueList(), "");
  // With the list now empty the value still reads "Текущая версия", and nothing in this case wrote
  // it, so it comes from the controller.
  EXPECT_EQ(VarToStr(version->GetValue()), "Текущая версия");
  EXPECT_FALSE(version->GetEnabled());
}

// The same call is made twice, without and with a layer among the variables, to show that the
// first changes neither the target nor the bind.
TEST_F(LayerParamTest, AChosenLayerBecomesTheInterfacesModelAndTheBindIsTiedToIt) {
  // An object cache stands for the interface: "Модель" is one of its properties.
  auto target = MakeRef<TObjectCache>();
  Ref<IObjectsBind> bind = Bind(Uparamspanelbinds::kPanelBindName);
  Ref<IVariables> vars = CoVariables::Create();
  auto replace = [&] {
    Run("ЗаменитьМодельИнтерфейса",
        {{"Связь", Variant(Ref<IInterface>(bind))},
         {"Параметры", Variant(Ref<IInterface>(vars))},
         {"Интерфейс", Variant(Ref<IInterface>(Ref<IObjectCache>(target.get())))},
         {"Представление", Variant(ViewItf())}});
  };
  replace();
  EXPECT_TRUE(target->Get("Модель").IsClear()) << "no layer chosen: nothing replaced";
  EXPECT_FALSE(bind->IsConnected());
  // The variable carries the layer's ID, looked up by alias, and not its name.
  vars->SetValue("$Layer", Variant(Manager->GetLayerIDByAlias("Демо.Бюджет.Расходы", false)));
  replace();
  Ref<ILayer> model = Supports<ILayer>(target->Get("Модель").AsInterface());
  ASSERT_TRUE(model);
  // Appended at the back, whereas the bind stands at the front of Ends, so the bind is ended
  // before the layer it is tied to.
  Ends.push_back(Supports<IObject>(model));
  EXPECT_EQ(model->GetDescription()->Alias(), "Демо.Бюджет.Расходы");
  // Both sides are brought to IObject before the comparison, so that equal pointers mean the same
  // object.
  EXPECT_EQ(bind->Get_Obj("Модель").get(), Supports<IObject>(model).get());
  EXPECT_EQ(bind->Get_Obj("Представление").get(), Supports<IObject>(ViewItf()).get());
  EXPECT_TRUE(bind->IsConnected());
}

// Sends three answers through the classifier's dialog and checks that the number of marked codes
// decides the operator: one gives "between", several give "in", and cancelling changes nothing.
TEST_F(LayerParamTest, CodesChosenInTheFieldsClassifierSetBetweenForOneAndInForSeveral) {
  static int layerId = 0;
  if (!layerId) {
    layerId = Builder->AddLayer("Тест.ПолеКлассификатора", "Поле классификатора", "LayerData");
    Builder->AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    // The field names its classifier in ClsName. The same name is used below for the handbook and
    // for the dialog's caption, so the three have to agree.
    TFieldSpec code = FieldSpec("КБК", "INTFIELD00", 6, 1);
    code.ClsName = "ТестКлс";
    code.Mask = "00.0";
    const int field = Builder->AddField(layerId, code);
    // HandlerName is written with a separate statement, for which the ID returned by AddField is
    // needed.
    Database->ExecQuery("update LayerFields set HandlerName = 'Cls' where ID = " +
                        std::to_string(field));
  }
  // The host's classifier of three codes.
  Ref<TStaticSet> rows = MakeRef<TStaticSet>();
  rows->CreateField("ID", ftInteger);
  rows->CreateField("Name", ftString, 50);
  rows->Open();
  for (auto [id, name] : {std::pair{12, "Первый"}, {305, "Второй"}, {410, "Третий"}}) {
    rows->Append();
    rows->FieldByName("ID")->SetAsInteger(id);
    rows->FieldByName("Name")->SetAsString(name);
    rows->Post();
  }
  auto books = MakeRef<THandBookCollection>();
  books->AddHandbook("ТестКлс", Ref<IHandbook>(MakeRef<THandbook>(rows)));
  Project->Offer(IHandBookCollection::IID, Ref<IInterface>(Ref<IHandBookCollection>(books)));
  // The collection holds data made for this case, so it is taken back from the project however the
  // case ends.
  struct TWithdraw {
    TTestProject* Project;
    ~TWithdraw() { Project->Offer(IHandBookCollection::IID, nullptr); }
  } withdraw{Project};
  Ref<IParamBase> code = AddParam("$Layer.КБК", 6, 11);
  auto choose = [&](const std::vector<int>& marked) {
    // The row numbers are copied into the function, because it runs when the dialog opens, long
    // after choose has returned.
    return [marked](const Ref<IInterface>& form) {
      auto* choice = dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form());
      ASSERT_TRUE(choice);
      QAbstractItemModel* model = choice->cgChoice->model();
      // The rows marked by the user, in place of the current row's selection.
      auto flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
      // The first row replaces whatever was selected when the form opened, the following ones add
      // to it. For {0, 2} this leaves exactly the codes 12 and 410 selected.
      for (int row : marked) {
        choice->cgChoice->selectionModel()->select(model->index(row, 0), flags);
        flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
      }
      QTest::mouseClick(choice->btnOK, Qt::LeftButton);
    };
  };
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectFormAction("ТестКлс", choose({1}))
      .ExpectFormAction("ТестКлс", choose({0, 2}))
      .ExpectFormAction("ТестКлс", [](const Ref<IInterface>& form) {
        QTest::mouseClick(
            dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form())
                ->btnCancel,
            Qt::LeftButton);
      });
  TModalHostScope scope{Ref<IModalHost>(host)};
  auto click = [&] {
    Run("Параметр.Классификатор.МодельОбработчикХэндбук",
        {{"Модель", Variant(Ref<IInterface>(code))},
         {"ИмяСлоя", Variant("Тест.ПолеКлассификатора")},
         {"ИмяПоля", Variant("КБК")}});
  };
  click();
  // Row 1 is the second record, code 305, stored as a plain number without the mask's point.
  EXPECT_EQ(VarToStr(code->GetValue()), "305");
  EXPECT_EQ(code->GetConditionType(), "between");
  click();
  EXPECT_EQ(VarToStr(code->GetValue()), "12,410");
  EXPECT_EQ(code->GetConditionType(), "in");
  click();
  EXPECT_EQ(VarToStr(code->GetValue()), "12,410") << "cancelled: kept";
  host->VerifyAllShown();
  // The model's variables: one code is compared by value, several by "in".
  EXPECT_EQ(Variables(Ref<IParamsConstraint>(Model_.get())),
            (std::vector<std::string>{"$Layer.КБК = 12,410", "$Layer.КБК.Ограничение = in"}));
}

//! The reference-book form as a user answers it: the records of the codes given are marked (one
//! code: the current record), OK; no code: cancelled. The caption shown is kept.
class TMarkingBookForm : public TBaseObject, public virtual ILayerHandbookDialog {
 public:
  QUILLON_CLASS(TMarkingBookForm, TBaseObject)
  std::vector<std::string> Codes;
  // Points to a variable of the case, not owned. It must be set before the form is shown, because
  // the value is written there without a null check; the same holds for Multi.
  std::string* Caption = nullptr;
  bool* Multi = nullptr;
  bool multi_ = false;

  // The members with an empty body are required by the interface and have no influence on the
  // answer this form gives.
  void SetControlMode(bool) override {}
  void SetMultiSelect(bool on) override { multi_ = on; }
  bool GetMultiSelect() override { return multi_; }
  void SetMultiSelectButtonVisible(bool) override {}
  void SetOwnerEvents(const Ref<IConnectionPoints>&, const std::string&) override {}
  void SetTreeFields(const std::string&, const std::string&, const std::string&) override {}
  void SetRefreshCallback(std::function<void(const Ref<ILayer>&)>) override {}
  // Records what it was shown with, then answers from Codes. For one code it merely leaves the
  // cursor on the record; for several it sets "$Selection" on each. A code that is not found
  // answers as cancelled, so a wrong code in the case shows as a value that did not change.
  int ShowHandbookWithCaption(const Ref<ILayer>& layer, const std::string& caption,
                              const Ref<IVariables>&) override {
    *Caption = caption;
    *Multi = multi_;
    TStaticSet& rows = *layer->GetData();
    if (Codes.empty()) return mrCancel;
    // The records are edited below to mark them, so the data set must first be made writable.
    rows.SetReadOnly(false);
    for (const std::string& code : Codes) {
      if (!rows.Locate("Код", Variant(code))) return mrCancel;
      // Locate has already moved the cursor, and that is the whole answer for a single code. No
      // mark is set, which lets the case cover a choice by current record.
      if (Codes.size() == 1) break;
      rows.Edit();
      rows.FieldByName("$Selection")->SetAsInteger(1);
      rows.Post();
    }
    return mrOK;
  }
};

// The older panel's classifier row over a field the layer links to a reference book (the budget
// lines' "КодКБК", the code of their "КБК"): its button shows the book for a choice of several
// records, and the codes of the records chosen become the row's value, "in" for several and
// "between" for one; a cancelled choice keeps the value.
TEST_F(LayerParamTest, TheClassifierButtonOfABookLinkedFieldFillsTheCodesChosenInTheBook) {
  // These three outlive the forms and are shared with them by reference: the answer goes in, the
  // caption and the selection mode come out.
  std::vector<std::string> answer;
  std::string caption;
  bool multi = false;
  // The function runs each time the dialog is asked for and copies the answer as it is at that
  // moment. A new answer therefore has to be in place before the click.
  Umodalhost::RegisterDialogClass(kLayerHandbookDialogClass, [&] {
    Ref<TMarkingBookForm> form = MakeRef<TMarkingBookForm>();
    form->Codes = answer;
    form->Caption = &caption;
    form->Multi = &multi;
    return Ref<IInterface>(Ref<ILayerHandbookDialog>(form));
  });
  // New records take their IDs from the host's generators, and the user is the administrator
  // the program works as on the demo database.
  Project->Offer(IGEN::IID,
                 Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
  // The user's ID is read from the users layer in the database instead of being written here as a
  // number, so it fits the demo data even if the records are numbered differently.
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "SYSDBA");
  rights->AddUser("SYSDBA",
                  Database
                      ->OpenQuery("select d.ID from LayerData d join Layers l on l.ID = d.LayerRef "
                                  "where l.Alias = 'Платформа.Права.Пользователи' and "
                                  "d.STRFIELD00 = 'SYSDBA'")
                      ->Fields(0)
                      ->AsInteger(),
                  "Администратор", {});
  Project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
  // The dialog class is registered outside this case and its function refers to local variables,
  // so the registration must be gone before they are; the offered services are withdrawn with it.
  struct TUnregister {
    TTestProject* Project;
    ~TUnregister() {
      Umodalhost::RegisterDialogClass(kLayerHandbookDialogClass, nullptr);
      Project->Withdraw(IGEN::IID);
      Project->Withdraw(IRightInfo::IID);
    }
  } unregister{Project};
  Ref<IParamBase> code = AddParam("$Layer.КодКБК", 6, 11);
  // Sets the answer first and presses the button second, since the form takes its codes when it is
  // created. An empty list means cancel.
  auto click = [&](std::vector<std::string> codes) {
    answer = std::move(codes);
    Run("Параметр.Классификатор.МодельОбработчикХэндбук",
        {{"Модель", Variant(Ref<IInterface>(code))},
         {"ИмяСлоя", Variant("Демо.Бюджет.Расходы")},
         {"ИмяПоля", Variant("КодКБК")}});
  };
  click({"0702 0210100590 611", "0801 0810100590 611"});
  EXPECT_EQ(caption, "Коды бюджетной классификации");
  EXPECT_TRUE(multi) << "one field takes the book's code: several records may be chosen";
  // Several codes as comma text (a code with blanks quoted), one code as it stands.
  EXPECT_EQ(VarToStr(code->GetValue()), "\"0702 0210100590 611\",\"0801 0810100590 611\"");
  // Two records were marked, so the codes are compared as a list.
  EXPECT_EQ(code->GetConditionType(), "in");
  click({"0409 1210100010 244"});
  // A single code is stored without quotes although it contains blanks; quoting belongs to the
  // list form only.
  EXPECT_EQ(VarToStr(code->GetValue()), "0409 1210100010 244");
  EXPECT_EQ(code->GetConditionType(), "between");
  click({});
  // The empty answer makes the form return cancel before it touches any record, and the code of
  // the previous choice stays.
  EXPECT_EQ(VarToStr(code->GetValue()), "0409 1210100010 244") << "cancelled: kept";
}

}  // namespace
