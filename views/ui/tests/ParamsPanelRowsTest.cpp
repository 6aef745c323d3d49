// The first parameter panel on the real inspector, offscreen, over the demo metadata and the
// layers manager of the real start-up: a stored assembly's model announced to the panel view,
// whose row-adding events reach the row builders through the assembly's stored connections; the
// row of each kind; a parameter made in code after its template; the failures of a builder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/ProjectAutoObject.h"
#include "controllers/ControllerConnections.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/ParamsPanelDefs.h"
#include "params/ParamsPanelModel.h"
#include "params/ParamsPanelRows.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/StdControls.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/ViewKinds.h"

namespace {

namespace I = Uparamsinspector;

class ParamsPanelRowsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(Uinspectorviews::kParamsPanelName);
    ASSERT_TRUE(kind);
    View = Ref<TParamsObjectInspectorView>(
        dynamic_cast<TParamsObjectInspectorView*>(Uviewkinds::CreateViewOfKind(*kind).get()));
    ASSERT_TRUE(View);
    Panel = View->Inspector();
    Panel->resize(400, 500);
    Panel->show();
    // The project offers the layers-manager facade as the program's host session does: the
    // enumeration rows read the enumeration store through it.
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_TRUE(Project);
    Ulayersman::RegisterComServer();
    Ref<IInterface> facade = Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan);
    Facade = Supports<IProjectItem>(facade);
    ASSERT_TRUE(Facade);
    ASSERT_EQ(Facade->Set_Project(Manager->GetProject()), Ucomerr::S_OK);
    Variant done;
    ASSERT_EQ(Facade->ExecAction(paInit, Variant(0), done), Ucomerr::S_OK);
    Project->Offer(ILayersMan::IID, facade);
  }
  void TearDown() override {
    if (Project) Project->Withdraw(ILayersMan::IID);
    if (Facade) {
      Variant done;
      Facade->ExecAction(paDone, Variant(0), done);
      Facade->Set_Project(nullptr);
    }
    if (Made) Ucontrollerconnections::DisconnectControllers(Made, false, "");
    for (const Ref<IObject>& object : Ends) object->Finalize();
    if (View) View->Finalize();
  }

  Ref<IInterface> ViewItf() { return Ref<IInterface>(Ref<IViewControl>(View.get())); }

  Ref<IParamsConstraint> Model(const std::string& name) {
    Ref<IParamsConstraint> model = Uparamspanelmodel::ModelOf(name);
    Ends.push_back(Supports<IObject>(model));
    return model;
  }

  //! A parameter made in code.
  Ref<IParamBase> Param(const std::string& name, int type, const std::string& mask = {},
                        const std::string& list = {}) {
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
    Ref<IParamValues> params =
        TParamValues::Create({{"Представление", Variant(view ? view : ViewItf())},
                              {"МодельПараметра", Variant(Ref<IInterface>(param))}});
    Ucontrollersitf::CreateController(std::string("Платформа.ПанельПараметров.") + builder)
        ->Perform(params);
    return params->Get_Value("Результат");
  }

  std::vector<std::string> Tabs() {
    std::vector<std::string> tabs;
    for (int i = 0; i < Panel->Count(); ++i) tabs.push_back(Panel->Property(i)->Tab());
    return tabs;
  }

  Ref<TParamsObjectInspectorView> View;
  TParamsObjectInspector* Panel = nullptr;
  Ref<IList> Made;
  std::vector<Ref<IObject>> Ends;
  TTestProject* Project = nullptr;
  Ref<IProjectItem> Facade;
};

TEST_F(ParamsPanelRowsTest, TheDemoAssemblyBuildsItsRowsThroughItsStoredConnections) {
  Ref<IParamsConstraint> model = Model("Демо.Сборка.Расходы");
  ASSERT_TRUE(model);
  Made = Uparamspanel::ConnectAssemblyHandlers("Демо.Сборка.Расходы", ViewItf());
  Ucontrollersitf::CreateController(TBuildParamsViewFromModel::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Модель", Variant(Ref<IInterface>(model))}, {"Представление", Variant(ViewItf())}}));
  EXPECT_EQ(Tabs(),
            (std::vector<std::string>{"$Layer.Наименование", "$Layer.Наименование.Ограничение",
                                      "$Layer.Вид", "$Layer.Вид.Текущие", "$Layer.Вид.Капитальные",
                                      "$Layer.Сумма2025", "$Layer.Сумма2025.Ограничение"}));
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
  EXPECT_EQ(
      condition->PickListTexts(),
      (std::vector<std::string>{"Содержит строку=containing", "Начинается с=starting", "Равно=="}));
  EXPECT_EQ(model->FindParam("$Layer.Наименование")->GetConditionType(), "containing");
  // The enumeration: the kinds from the project's enumeration store, a flag row per kind.
  EXPECT_EQ(kind->PickListTexts(), (std::vector<std::string>{"Текущие=1", "Капитальные=2"}));
  EXPECT_TRUE(kind->Options() & I::Bit(I::poPickListNames));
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
  Ref<IParamsPropertyItf> adapter = View->FindParam("$Layer.Наименование");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->GetParam().get(), model->FindParam("$Layer.Наименование").get());
  EXPECT_EQ(Supports<IParamRowLink>(model->FindParam("$Layer.Сумма2025"))->GetRowHandle(),
            reinterpret_cast<intptr_t>(Panel->Property(6)));
  EXPECT_EQ(model->FindParam("$Layer.Сумма2025")->GetPosition(), 5);
}

TEST_F(ParamsPanelRowsTest, EachBuilderMakesTheRowOfItsKindOrNoneForAnotherParameter) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Builder) + " " + c.Name);
    const int before = Panel->Count();
    Variant answer = Add(c.Builder, Param(c.Name, c.Type, c.Mask));
    ASSERT_EQ(Panel->Count(), before + (c.Row ? 1 : 0));
    EXPECT_EQ(answer.IsInterface(), c.Row);
    if (!c.Row) continue;
    TParamsProperty* row = Panel->Property(Panel->Count() - 1);
    EXPECT_EQ(row->Tab(), c.Name);
    EXPECT_EQ(row->ValueType(), c.ValueType);
    EXPECT_EQ(row->EditMask(), c.EditMask);
  }
  // The layer row: a bold name, a pick list and a "…" button, one line to clear.
  TParamsProperty* layer = Panel->FindProperty("$Layer");
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->NameStyle(), TParamsProperty::nsBold);
  EXPECT_EQ(layer->EditStyle(), I::Bit(I::ebsPickList) | I::Bit(I::ebsEllipsis));
  EXPECT_EQ(layer->PickListTexts(), std::vector<std::string>{"Очистить="});
  // "$LayerX" gets its condition row as well; an integer of type 9 takes the string operators.
  Ref<IParamBase> reference = Param("Ссылка9", 9);
  Add("ДобавитьПараметрОграничение", reference);
  EXPECT_EQ(Panel->Property(Panel->Count() - 1)->StoredValue(), "Содержит строку");
  EXPECT_EQ(reference->GetConditionType(), "containing");
}

TEST_F(ParamsPanelRowsTest, AnEnumerationRaisesItsOwnEventAloneAndAFailedRowLeavesNothing) {
  // One parameter: the enumeration's own event; a whole model: the generic one.
  std::vector<std::string> heard;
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
  try {
    Add("ДобавитьПараметрПеречисление", Param("Плохой", 8, "", "не число"));
    ADD_FAILURE() << "no error";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_NE(std::string(e.what()).find("Не могу добавить параметр на Панель"), std::string::npos);
  }
  EXPECT_EQ(Panel->Count(), before);
  EXPECT_FALSE(Panel->FindProperty("Плохой"));
  // A view that is not the inspector: the invalid-cast error, before any row.
  Ref<IInterface> notPanel(Ref<IParamBase>(Param("Чужой", 1)));
  EXPECT_THROW(Add("ДобавитьПараметрЦелое", Param("Целое", 1), notPanel), EInvalidCast);
}

TEST_F(ParamsPanelRowsTest, AParameterMadeInCodeFollowsItsTemplateWithoutWritingIt) {
  Ref<IParamsConstraint> model = Model("Демо.Сборка.Расходы");
  auto templateText = [&] {
    // The template definitions as the cached metadata holds them.
    Ref<IParamsConstraint> templates = Model(Uparamspaneldefs::kTemplatesAssembly);
    std::string text;
    Ref<IList> defs = templates->GetParamDefs();
    for (int i = 0; i < defs->Size(); ++i) {
      Ref<IParamBaseDef> def = Supports<IParamBaseDef>(defs->Get(i));
      Ref<IParamBaseStyleDef> style = def->Get_fParamStyle();
      text += def->GetName() + "/" + def->GetCaption() + "/" + std::to_string(def->GetPosition()) +
              "/" + (style ? style->GetEditStyleText() : "") + ";";
    }
    return text;
  };
  const std::string before = templateText();
  auto add = [&](std::initializer_list<std::pair<const std::string, Variant>> extra) {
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
  EXPECT_EQ(model->FindParam("Дата").get(), date.get());
  EXPECT_EQ(date->GetCaption(), "Дата документа");
  EXPECT_EQ(date->GetLevel(), 2);
  ASSERT_TRUE(date->GetStyle());
  EXPECT_EQ(date->GetStyle()->GetEditStyleText(), "ebsCalendar");
  // A reference book is a classifier; without a template of that type it is made in memory,
  // with the "…" button.
  Ref<IParamBase> book = add({{"ТипПараметра", Variant(7)},
                              {"Имя", Variant("Справочник")},
                              {"Подпись", Variant("Справочник")},
                              {"ЭтоСправочник", Variant(1)}});
  ASSERT_TRUE(book && book->GetStyle());
  EXPECT_EQ(book->GetValueType(), 0);
  EXPECT_EQ(TParamStyle(book->GetStyle()).EditStyle(), I::Bit(I::ebsEllipsis));
  // An existing name without "Перезаписать": the same parameter, only the value applied.
  Ref<IParamBase> again = add({{"ТипПараметра", Variant(3)},
                               {"Имя", Variant("дата")},
                               {"Подпись", Variant("Другая")},
                               {"Значение", Variant("01.01.2025")}});
  EXPECT_EQ(again.get(), date.get());
  EXPECT_EQ(date->GetCaption(), "Дата документа");
  EXPECT_EQ(VarToStr(date->GetValue()), "01.01.2025");
  // With "Перезаписать": a new one in its place.
  Ref<IParamBase> replaced = add({{"ТипПараметра", Variant(3)},
                                  {"Имя", Variant("Дата")},
                                  {"Подпись", Variant("Текст")},
                                  {"Перезаписать", Variant(true)}});
  EXPECT_NE(replaced.get(), date.get());
  EXPECT_EQ(model->FindParam("Дата").get(), replaced.get());
  // The template rows of the metadata cache are as they were.
  EXPECT_EQ(templateText(), before);
}

}  // namespace
