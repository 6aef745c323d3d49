// The first parameter panel's definitions and model over the demo metadata and the layers manager
// of the real start-up: the style texts of rows as sets, the stored assemblies made into models by
// name, the order of parameters, the lookups by name, and the events of a parameter with its own
// stored connections.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/ParamsPanelDefs.h"
#include "params/ParamsPanelModel.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

namespace P = Uparamsinspector;
using namespace Uparamspaneldefs;

// ---- Style texts -------------------------------------------------------------------------------

TEST(ParamsPanelStyles, StyleAndOptionTextsBecomeSetsOrFailNamingTheItem) {
  struct {
    const char* Text;
    bool Options;
    uint32_t Set;
    const char* Error;
  } cases[] = {
      {"ebsPickList,ebsEllipsis", false, 6, nullptr},
      {"ebsPickList ebsEllipsis", false, 6, nullptr},
      {"\"ebsCheck\", ebscalendar", false, P::Bit(P::ebsCheck) | P::Bit(P::ebsCalendar), nullptr},
      {"", false, 0, nullptr},
      {"", true, 0, nullptr},
      {"poPickListNames", true, 4, nullptr},
      {"poNoSuch", true, 0, "Значение poNoSuch не поддерживается объктом TPropOptions"},
      {"ebsCheck,ebsNoSuch", false, 0,
       "Значение ebsNoSuch не поддерживается объктом TEditorButtonStyles"},
      // An option name is no editor button.
      {"poLocked", false, 0, "Значение poLocked не поддерживается объктом TEditorButtonStyles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    auto convert = [&] {
      return c.Options ? TParamStyle::ConvParamStyletoOptions(c.Text)
                       : TParamStyle::ConvParamStyletoEditStyle(c.Text);
    };
    if (!c.Error) {
      EXPECT_EQ(convert(), c.Set);
      continue;
    }
    try {
      convert();
      ADD_FAILURE() << "no error";
    } catch (const EIllegalArgumentException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
    }
  }
  // A bad options text fails the converter even though the rows apply only the buttons.
  auto def = MakeRef<TParamBaseStyleDefImpl>();
  def->SetEditStyleText("ebsCheck");
  def->SetOptionsText("poNoSuch");
  EXPECT_THROW(
      TParamStyle(Ref<IParamBaseStyle>(MakeRef<TParamBaseStyle>(Ref<IParamBaseStyleDef>(def)))),
      EIllegalArgumentException);
}

// ---- Stored assemblies and models --------------------------------------------------------------

class ParamsPanelModelTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
    AddOrderAssembly();
  }
  void TearDown() override {
    for (const Ref<IParamsConstraint>& model : models_)
      if (Ref<IObject> object = Supports<IObject>(model)) object->Finalize();
    TLayersManagerFixture::TearDown();
  }

  Ref<TParamsConstraint> Model(const std::string& name) {
    Ref<IParamsConstraint> model = Uparamspanelmodel::ModelOf(name);
    models_.push_back(model);
    return Ref<TParamsConstraint>(dynamic_cast<TParamsConstraint*>(model.get()));
  }

  static std::vector<std::string> Names(const Ref<IList>& params) {
    std::vector<std::string> names;
    for (int i = 0; i < params->Size(); ++i)
      names.push_back(Supports<IParamBase>(params->Get(i))->GetName());
    return names;
  }

  //! "Тест.Сборка.Порядок": a, b, c, d at positions 3, 1, 3, 2; "b" holds a stored condition
  //! type and a stored connection of its value event to a controller that needs a model, so
  //! that the connection is heard only as a failure.
  void AddOrderAssembly() {
    static bool added = false;
    if (added) return;
    added = true;
    auto exec = [&](const std::string& sql) { Database->ExecQuery(sql, TSqlParams()); };
    const std::string layer = "(select ID from Layers where Alias = '";
    exec("insert into LayerData (ID, LayerRef, STRFIELD00) values (900001, " + layer +
         kAssembliesAlias + "'), 'Тест.Сборка.Порядок')");
    const char* rows[][2] = {{"a", "3"}, {"b", "1"}, {"c", "3"}, {"d", "2"}};
    int id = 900010;
    for (const auto& row : rows)
      exec(
          "insert into LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, "
          "INTFIELD03, INTFIELD04, INTFIELD08, STRFIELD05) values (" +
          std::to_string(id++) + ", " + layer + kParamsAlias + "'), '" + row[0] + "', '" + row[0] +
          "', 3, " + row[1] + ", 1, 1, 900001, '" +
          (std::string(row[0]) == "b" ? "containing" : "") + "')");
    exec(
        "insert into LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01) values "
        "(900020, " +
        layer +
        "Платформа.Контроллеры.ОписаниеКонтроллеров'), "
        "'Платформа.ПанельПараметров.ПредставлениеПостроитьПараметрыПоМодели', 0, 0)");
    exec(
        "insert into LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, "
        "INTFIELD01, INTFIELD02) values (900021, " +
        layer +
        "Платформа.Компоненты.ОписаниеПодключенийОбработчиков'), '', '', 900011, "
        "'УстановитьЗначениеПараметра', 900020, 0)");
    Uentitymanager::ReloadSystemLayers({kAssembliesAlias, kParamsAlias,
                                        "Платформа.Контроллеры.ОписаниеКонтроллеров",
                                        "Платформа.Компоненты.ОписаниеПодключенийОбработчиков"});
  }

  std::vector<Ref<IParamsConstraint>> models_;
};

Ref<TParamBaseDefImpl> CodeDef(const std::string& name, int position) {
  auto def = MakeRef<TParamBaseDefImpl>();
  def->SetName(name);
  def->SetPosition(position);
  return def;
}

TEST_F(ParamsPanelModelTest, AStoredAssemblyBecomesAModelOrderedByPositionWithItsDefinitions) {
  Ref<TParamsConstraint> model = Model("Тест.Сборка.Порядок");
  ASSERT_TRUE(model);
  // Definitions in index order (by name), parameters by position, equal ones in that order.
  EXPECT_EQ(Names(model->GetParams()), (std::vector<std::string>{"b", "d", "a", "c"}));
  ASSERT_EQ(model->GetParamDefs()->Size(), 4);
  EXPECT_EQ(Supports<IParamBaseDef>(model->GetParamDefs()->Get(0))->GetName(), "a");
  // A condition type stored in the definition is not copied.
  Ref<IParamBase> b = model->FindParam("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(Supports<IParamBaseDef>(model->GetParamDefs()->Get(1))->GetConditionType(),
            "containing");
  EXPECT_EQ(b->GetConditionType(), "");
  EXPECT_TRUE(b->GetEnabled());
  // A parameter is a property of its model.
  EXPECT_EQ(model->Get_PropValue("d").AsInterface().get(),
            Ref<IInterface>(model->FindParam("d")).get());
  // A parameter added from a definition of the lowest position still goes to the end, with
  // the model's event.
  std::vector<std::string> added;
  model->ConnectController(
      Uparamspanelmodel::kParamAdded, MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        added.push_back(p->Get_AsItf<IParamBase>("МодельПараметра")->GetName());
      }));
  EXPECT_FALSE(model->AddParamFromDef(nullptr));
  model->AddParamFromDef(Ref<IParamBaseDef>(CodeDef("e", -5)));
  EXPECT_EQ(Names(model->GetParams()), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
  EXPECT_EQ(added, std::vector<std::string>{"e"});
  // Two requests give two models.
  Ref<TParamsConstraint> second = Model("Тест.Сборка.Порядок");
  EXPECT_NE(second.get(), model.get());
  EXPECT_EQ(second->GetParams()->Size(), 4);
  // Finalizing the model finalizes its parameters.
  model->Finalize();
  EXPECT_TRUE(dynamic_cast<TBaseObject*>(b.get())->Finalized());
}

TEST_F(ParamsPanelModelTest, FindAnswersTheLastMatchRemoveTheFirstAndFinalizesWhatItRemoves) {
  Ref<TParamsConstraint> model = Model("Тест.Сборка.Порядок");
  ASSERT_TRUE(model);
  Ref<IParamBase> early = model->AddParamFromDef(Ref<IParamBaseDef>(CodeDef("Поле", 0)));
  Ref<IParamBase> late = model->AddParamFromDef(Ref<IParamBaseDef>(CodeDef("ПОЛЕ", 0)));
  EXPECT_EQ(model->FindParam("поле").get(), late.get());
  EXPECT_FALSE(model->FindParam(""));
  EXPECT_FALSE(model->FindParam("нет"));
  std::vector<std::string> removed;
  model->ConnectController(
      Uparamspanelmodel::kParamRemoved,
      MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        removed.push_back(p->Get_AsItf<IParamBase>("МодельПараметра")->GetName());
      }));
  // Given the later one: the earlier one is found, leaves the list and ends; the given one is
  // still in the list and lives on.
  model->RemoveParam(late);
  EXPECT_EQ(removed, std::vector<std::string>{"Поле"});
  EXPECT_TRUE(dynamic_cast<TBaseObject*>(early.get())->Finalized());
  EXPECT_FALSE(dynamic_cast<TBaseObject*>(late.get())->Finalized());
  EXPECT_EQ(model->FindParam("поле").get(), late.get());
  // A parameter of no model with a name in the list: the one in the list leaves, the given one
  // ends too.
  Ref<IParamBase> stray(TParamBase::Create(Ref<IParamBaseDef>(CodeDef("ПоЛе", 0)), nullptr));
  model->RemoveParam(stray);
  EXPECT_TRUE(dynamic_cast<TBaseObject*>(late.get())->Finalized());
  EXPECT_TRUE(dynamic_cast<TBaseObject*>(stray.get())->Finalized());
  EXPECT_FALSE(model->FindParam("поле"));
}

TEST_F(ParamsPanelModelTest, AnUnknownAssemblyIsTheFactorysErrorNamingIt) {
  try {
    Uparamspanelmodel::ModelOf("Тест.НетТакойСборки");
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Тест.НетТакойСборки"), std::string::npos) << text;
    EXPECT_EQ(e.Method(), "GetChild");
  }
  // The stored names are the factory's supported names.
  Ref<IDynamicObjectFactory> factory = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uparamspanelmodel::kFactoryName));
  ASSERT_TRUE(factory);
  std::vector<std::string> names;
  for (Ref<IIterator> it = factory->GetSupportedClassNames()->Iterator(); it->HasNext();)
    names.push_back(VarToStr(Ucorebase::UnpackValue(it->Next())));
  for (const char* name : {"Демо.Сборка.Расходы", kTemplatesAssembly})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_F(ParamsPanelModelTest, StoredStylesResolveByCodeAndANullCodeAnswersNone) {
  Ref<TParamsConstraint> templates = Model(kTemplatesAssembly);
  ASSERT_TRUE(templates);
  Ref<IParamBaseDef> flag, text;
  for (int i = 0; i < templates->GetParamDefs()->Size(); ++i) {
    Ref<IParamBaseDef> def = Supports<IParamBaseDef>(templates->GetParamDefs()->Get(i));
    if (def->GetValueType() == 7) flag = def;
    if (def->GetValueType() == 3) text = def;
  }
  ASSERT_TRUE(flag && text);
  ASSERT_TRUE(flag->Get_fParamStyle());
  EXPECT_EQ(flag->Get_fParamStyle()->GetEditStyleText(), "ebsCheck");
  // The column is not required in the demo layer: a null code is no style and no error.
  EXPECT_FALSE(text->Get_fParamStyle());
  // The parameter copies the style; its converter gives the check box.
  Ref<IParamBase> param = templates->FindParam("Шаблон.Флаг");
  ASSERT_TRUE(param && param->GetStyle());
  EXPECT_EQ(TParamStyle(param->GetStyle()).EditStyle(), P::Bit(P::ebsCheck));

  // Where the layer's description requires the column, a null code is an unresolved reference;
  // a stored code still resolves.
  Ref<TLayerEntityList> list = Uentitymanager::SystemEntityManager()->GetEntityList(kParamsAlias);
  Ref<ILayer> layer = Supports<ILayer>(list->GetLayer());
  ASSERT_TRUE(layer && layer->GetDescription());
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  auto require = [&](bool on) {
    fields->FindByName("КодСтиля");
    fields->Edit();
    fields->SetRequired(on);
    fields->Post();
  };
  require(true);
  struct TRestore {
    std::function<void()> Back;
    ~TRestore() { Back(); }
  } restore{[&] { require(false); }};
  ASSERT_TRUE(list->IsFieldRequired("КодСтиля"));
  try {
    text->Get_fParamStyle();
    ADD_FAILURE() << "no error";
  } catch (const EUnresolvRef& e) {
    EXPECT_EQ(e.Method(), "Get_fParamStyle");
  }
  EXPECT_TRUE(flag->Get_fParamStyle());
}

TEST_F(ParamsPanelModelTest, ValueEventsSkipTheParametersOwnConnectionsAndOthersHearThem) {
  Ref<TParamsConstraint> model = Model("Тест.Сборка.Порядок");
  ASSERT_TRUE(model);
  Ref<IParamBase> b = model->FindParam("b");
  auto* points = dynamic_cast<TParamBase*>(b.get());
  ASSERT_TRUE(points);
  // Its own stored connection hears the event when anything else fires it: it fails without a
  // model.
  EXPECT_THROW(points->FireEvent(Uparamspanelmodel::kSetValue, TParamValues::Create({})),
               EParamNotFoundException);
  // Another party hears the value's own setting; the own connection does not.
  std::vector<std::string> heard;
  bool fail = false;
  points->ConnectController(Uparamspanelmodel::kSetValue,
                            MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
                              heard.push_back(p->Get_AsString("Текст"));
                              if (fail) throw EBaseException("Тест", "отказ", "Perform");
                            }));
  b->SetValue(Variant(42));
  EXPECT_EQ(heard, std::vector<std::string>{"42"});
  EXPECT_EQ(VarToStr(b->GetValue()), "42");
  // A failing handler: the error reaches the caller, and the own connection is back.
  fail = true;
  EXPECT_THROW(b->SetValue(Variant(43)), EBaseException);
  fail = false;
  EXPECT_THROW(points->FireEvent(Uparamspanelmodel::kSetValue, TParamValues::Create({})),
               EParamNotFoundException);
  // A reader may answer another value than the stored one.
  points->ConnectController(Uparamspanelmodel::kGetValue,
                            MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
                              p->Set_Value("Результат", Variant("из обработчика"));
                            }));
  EXPECT_EQ(VarToStr(b->GetValue()), "из обработчика");
  // The condition type, the caption and the enabled flag each fire their event; the property
  // "Разблокировать" writes through the flag.
  std::vector<std::string> events;
  for (const char* name : {Uparamspanelmodel::kSetConditionType, Uparamspanelmodel::kSetCaption,
                           Uparamspanelmodel::kEnable, Uparamspanelmodel::kSetPosition})
    points->ConnectController(
        name, MakeRef<TFunctionController>(
                  [&events, name](const Ref<IParamValues>&) { events.push_back(name); }));
  b->SetConditionType("starting");
  b->SetConditionTypeSilent("=");
  b->SetCaption("Б");
  points->Set_PropValue("Разблокировать", Variant(false));
  b->SetPosition(7);
  EXPECT_EQ(events, (std::vector<std::string>{
                        Uparamspanelmodel::kSetConditionType, Uparamspanelmodel::kSetCaption,
                        Uparamspanelmodel::kEnable, Uparamspanelmodel::kSetPosition}));
  EXPECT_FALSE(b->GetEnabled());
  EXPECT_EQ(b->GetConditionType(), "=");
  EXPECT_TRUE(points->Get_PropValue("Кэш").IsInterface());
  // The standard setter demands the parameter name.
  EXPECT_THROW(b->StdSetValue(TParamValues::Create({})), EIllegalArgumentException);
}

}  // namespace
