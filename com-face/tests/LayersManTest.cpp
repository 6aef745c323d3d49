// The layers-manager facade and the adapters of layers over a real layers manager on a test
// database, reached the way the host reaches them: by late-bound calls through IDispatch.
#include "com-face/LayersMan.h"

#include <gtest/gtest.h>

#include "com-face/LayersAdapters.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/MainImpl.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ObjectHandles.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using Ucomobj::CallMethod;
using Ucomobj::GetProperty;

//! The message of the automation error a call raises ("" when it raises none).
template <class F>
std::string FailureOf(F&& call) {
  try {
    call();
  } catch (const EOleException& e) {
    return e.what();
  }
  return "";
}

class LayersManTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Project) return;
    Database = SharedTestDatabase().Connect();
    Project = MakeRef<TTestProject>(Database);
    TMetadataBuilder builder(*Database);
    LayerID = builder.AddLayer("Тест.Фасад.Слой", "Слой фасада");
    builder.AddField(LayerID, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(LayerID, FieldSpec("Name", "STRFIELD00", 3, 2));
    builder.AddRow(LayerID, {{"STRFIELD00", Variant("Первая строка")}});
    builder.AddRow(LayerID, {{"STRFIELD00", Variant("Вторая строка")}});
    const int calculated = builder.AddLayer("Тест.Фасад.Вычисляемый", "Вычисляемый слой");
    builder.AddField(calculated, FieldSpec("ID", "ID", 1, 0));
    TFieldSpec sum = FieldSpec("Сумма", "FLOATFIELD00", 2, 2);
    sum.Formula = "1+1";
    builder.AddField(calculated, sum);
    // The suite holds one use of the manager, so that a facade's done action does not end it.
    GetLayersManager(Ref<IInterface>(Project))->AddRef();
    Ulayersman::RegisterComServer();
    // A controller the facade runs by name: doubles "a", adds "Итог".
    auto* controllers = dynamic_cast<TControllerFactory*>(
        Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName).get());
    ASSERT_NE(controllers, nullptr);
    controllers->RegisterInstance(
        "Тест.Фасад.Удвоить",
        Ref<IInterface>(
            Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
              const int a = p->Exists("a") ? p->Get_Value("a").AsInteger() : 0;
              p->Set_Value("a", Variant(a * 2));
              p->Set_Value("Итог", Variant("готово"));
            }))));
  }

  //! A new facade made by its class factory, handed the project and initialised.
  static Ref<IDispatch> NewFacade() {
    Ref<IDispatch> facade =
        Supports<IDispatch>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan));
    Ref<IProjectItem> item = Supports<IProjectItem>(facade);
    EXPECT_TRUE(item);
    EXPECT_EQ(item->Set_Project(Ref<IInterface>(Project)), Ucomerr::S_OK);
    Variant result;
    EXPECT_EQ(item->ExecAction(paInit, Variant(0), result), Ucomerr::S_OK);
    return facade;
  }

  static Ref<IDispatch> LayerFace(const Ref<IDispatch>& facade) {
    return Ucomobj::VarToDispatch(
        CallMethod(facade, "CreateLayerByAlias", {Variant("Тест.Фасад.Слой")}));
  }

  static inline Ref<TQueryManager> Database;
  static inline Ref<TTestProject> Project;
  static inline int LayerID = 0;
};

TEST_F(LayersManTest, GetLayerDataReturnsAnIndependentCopyFreedWithItsAdapter) {
  Ref<IDispatch> facade = NewFacade();
  Variant data = CallMethod(facade, "GetLayerData", {Variant("Тест.Фасад.Слой"), Variant()});
  Ref<IDispatch> rows = Ucomobj::VarToDispatch(data);
  ASSERT_TRUE(rows);
  EXPECT_EQ(GetProperty(rows, "RecordCount").AsInteger(), 2);
  std::vector<std::string> names;
  for (CallMethod(rows, "First"); !GetProperty(rows, "Eof").AsBoolean(); CallMethod(rows, "Next"))
    names.push_back(GetProperty(rows, "FieldValue", {Variant("Name")}).AsString());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Вторая строка", "Первая строка"}));
  // The copy lives as long as the adapter and no longer.
  Ref<IStaticSet> adapter = Supports<IStaticSet>(rows);
  ASSERT_TRUE(adapter && adapter->OwnsDataSet());
  WeakRef<TStaticSet> copy = adapter->GetDataSet();
  adapter = nullptr;
  data = Variant();
  EXPECT_TRUE(copy.Lock());
  rows = nullptr;
  EXPECT_FALSE(copy.Lock());
}

TEST_F(LayersManTest, ParamsThatAreNoVariablesFailBeforeTheLayerIsMade) {
  Ref<IDispatch> facade = NewFacade();
  // A dispatch object that is not a variables object: the call fails at the argument, before
  // the unknown layer name would be looked up.
  EXPECT_EQ(FailureOf([&] {
              CallMethod(facade, "GetLayerData", {Variant("Нет.Такого.Слоя"), Variant(facade)});
            }),
            "Интерфейс не поддерживается");
  EXPECT_NE(FailureOf([&] {
              CallMethod(facade, "GetLayerData", {Variant("Нет.Такого.Слоя"), Variant()});
            }),
            "");
  // Variables are the layer's context.
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("Год", Variant(2009));
  EXPECT_TRUE(Ucomobj::VarToDispatch(
      CallMethod(facade, "GetLayerData", {Variant("Тест.Фасад.Слой"), Variant(vars)})));
}

TEST_F(LayersManTest, OpeningWithCalculationRefusesALayerWithSomethingToCalculate) {
  Ref<IDispatch> facade = NewFacade();
  const std::string message = FailureOf([&] {
    CallMethod(facade, "GetLayerData", {Variant("Тест.Фасад.Вычисляемый"), Variant()});
  });
  EXPECT_NE(message.find("ILayer.OpenWithCalculate"), std::string::npos) << message;
  // Without calculation it opens.
  Ref<IDispatch> layer = Ucomobj::VarToDispatch(
      CallMethod(facade, "CreateLayerByAlias", {Variant("Тест.Фасад.Вычисляемый")}));
  EXPECT_NO_THROW(CallMethod(layer, "Open"));
  EXPECT_NE(FailureOf([&] { CallMethod(layer, "OpenWithCalculate"); }), "");
}

TEST_F(LayersManTest, MembersFailWithoutAProjectAndAfterTheDoneAction) {
  Ref<IDispatch> bare = Supports<IDispatch>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan));
  const std::string noProject = "TLayersMan: не установлена ссылка на project";
  EXPECT_EQ(FailureOf([&] { CallMethod(bare, "GetLayerIDByAlias", {Variant("Тест.Фасад.Слой")}); }),
            noProject);
  Ref<IDispatch> facade = NewFacade();
  EXPECT_EQ(CallMethod(facade, "GetLayerIDByAlias", {Variant("Тест.Фасад.Слой")}).AsInteger(),
            LayerID);
  EXPECT_EQ(CallMethod(facade, "GetLayerIDByAlias", {Variant("Нет.Такого")}).AsInteger(), -1);
  Variant result;
  ASSERT_EQ(Supports<IProjectItem>(facade)->ExecAction(paDone, Variant(0), result), Ucomerr::S_OK);
  EXPECT_EQ(
      FailureOf([&] { CallMethod(facade, "GetLayerIDByAlias", {Variant("Тест.Фасад.Слой")}); }),
      noProject);
}

TEST_F(LayersManTest, PerformController1BuildsTheVariables) {
  Ref<IDispatch> facade = NewFacade();
  struct Case {
    const char* names;
    Variant values;
    std::string failure;
    int a;  // "a" after the run; -1 when it is not set
  };
  const std::string wrongCount =
      "PerformController1: Число имён параметров не совпадает с числом параметров";
  const std::string noParams = "PerformController1: Не заданы параметры вызова!";
  const Case cases[] = {
      {"a,b", Variant::ArrayOf({Variant(3), Variant("бэ")}), "", 6},
      {"a,b", Variant::ArrayOf({Variant(1), Variant(2), Variant(3)}), wrongCount, -1},
      {"a,b", Variant(5), noParams, -1},
      {"a", Variant::Null(), noParams, -1},
      {"a", Variant(21), "", 42},
      {"", Variant(), "", 0},
      {"a,b", Variant::ArrayOf({Variant(4), Variant(5)}, 1), "", 8},  // low bound 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    Variant answer;
    const std::string failure = FailureOf([&] {
      answer = CallMethod(facade, "PerformController1",
                          {Variant("Тест.Фасад.Удвоить"), Variant(c.names), c.values});
    });
    EXPECT_EQ(failure, c.failure);
    if (!c.failure.empty()) continue;
    Ref<IVariables> vars = Supports<IVariables>(answer.AsInterface());
    ASSERT_TRUE(vars);
    EXPECT_EQ(vars->GetValue("a").AsInteger(), c.a);
    EXPECT_EQ(vars->GetValue("Итог").AsString(), "готово");
    if (std::string(c.names) == "a,b") EXPECT_TRUE(vars->Exists("b"));
  }
  // PerformController writes back into the caller's own variables.
  Ref<IVariables> own = CoVariables::Create();
  own->SetValue("a", Variant(10));
  CallMethod(facade, "PerformController", {Variant("Тест.Фасад.Удвоить"), Variant(own)});
  EXPECT_EQ(own->GetValue("a").AsInteger(), 20);
  EXPECT_EQ(own->GetValue("Итог").AsString(), "готово");
  EXPECT_NE(FailureOf([&] {
              CallMethod(facade, "PerformController", {Variant("Нет.Контроллера"), Variant()});
            }),
            "");
}

TEST_F(LayersManTest, TheLayerAdapterForwardsToTheLayer) {
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> layer = LayerFace(facade);
  ASSERT_TRUE(layer);
  EXPECT_EQ(GetProperty(layer, "LayerId").AsInteger(), LayerID);
  Ref<IDispatch> description = Ucomobj::VarToDispatch(GetProperty(layer, "Description"));
  EXPECT_EQ(GetProperty(description, "Params", {Variant("Alias")}).AsString(), "Тест.Фасад.Слой");
  // EditMode reads and writes the customizer's edit mode.
  Ucomobj::SetProperty(layer, "EditMode", Variant(1));
  EXPECT_EQ(GetProperty(layer, "EditMode").AsInteger(), 1);
  Ucomobj::SetProperty(layer, "EditMode", Variant(0));
  EXPECT_EQ(GetProperty(layer, "EditMode").AsInteger(), 0);
  // SetOptions answers the options as they were.
  const int before = CallMethod(layer, "GetOptions").AsInteger();
  EXPECT_EQ(CallMethod(layer, "SetOptions", {Variant(before | 0x100 | 1)}).AsInteger(), before);
  EXPECT_EQ(CallMethod(layer, "GetOptions").AsInteger(), (before | 1) & 0xFF);
  CallMethod(layer, "SetOptions", {Variant(before)});
  // A detail the layer does not have is nil, not an adapter over nil.
  Variant detail = CallMethod(layer, "GetDetail", {Variant("НетТакой")});
  EXPECT_FALSE(Ucomobj::VarToDispatch(detail));
  // The manager of an adapter is the facade that made it.
  EXPECT_EQ(Ucomobj::VarToDispatch(GetProperty(layer, "Manager")).get(), facade.get());
  // Open, then the rows of the layer's own data set.
  CallMethod(layer, "Open");
  Ref<IDispatch> rows = Ucomobj::VarToDispatch(GetProperty(layer, "LayerData"));
  EXPECT_EQ(GetProperty(rows, "RecordCount").AsInteger(), 2);
  EXPECT_FALSE(CallMethod(layer, "IsGeneralized").AsBoolean());
  // The change brackets fire the layer's events; the extended context holds the context.
  auto* adapter = dynamic_cast<TLayerAdapter*>(layer.get());
  ASSERT_NE(adapter, nullptr);
  std::vector<std::string> fired;
  for (const char* event : {"НачалоИзменений", "ОкончаниеИзменений"})
    adapter->Layer()->ConnectController(
        event,
        Ref<IController>(MakeRef<TFunctionController>([&fired, event](const Ref<IParamValues>& p) {
          if (p->Exists("Слой")) fired.push_back(event);
        })));
  CallMethod(layer, "BeginUpdates");
  CallMethod(layer, "EndUpdates");
  EXPECT_EQ(fired, (std::vector<std::string>{"НачалоИзменений", "ОкончаниеИзменений"}));
  adapter->Layer()->GetContextParams()->SetValue("Год", Variant(2026));
  Ref<IVariables> extended =
      Supports<IVariables>(CallMethod(layer, "GetExtendedContext").AsInterface());
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->GetValue("Год"), Variant(2026));
  EXPECT_EQ(CallMethod(layer, "ReplaceConstsInText", {Variant("Год <Год>")}).AsString(),
            "Год 2026");
}

TEST_F(LayersManTest, InnerObjectAndLinkedFieldsListAreHandlesHeldByTheirAdapter) {
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> layer = LayerFace(facade);
  const int64_t handle = GetProperty(layer, "InnerObject").AsInt64();
  ASSERT_NE(handle, 0);
  EXPECT_EQ(GetProperty(layer, "InnerObject").AsInt64(), handle) << "one handle per adapter";
  Ref<ILayer> inner = ObjectHandles::ResolveAs<ILayer>(handle);
  auto* adapter = dynamic_cast<TLayerAdapter*>(layer.get());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(inner.get(), adapter->Layer().get());
  inner = nullptr;
  Ref<IDispatch> customizer = Ucomobj::VarToDispatch(GetProperty(layer, "Customizer"));
  const int64_t listHandle = GetProperty(customizer, "LinkedFieldsList").AsInt64();
  if (listHandle) EXPECT_TRUE(ObjectHandles::ResolveAs<IList>(listHandle));
  adapter = nullptr;
  layer = nullptr;
  EXPECT_FALSE(ObjectHandles::IsLive(handle)) << "released with the adapter";
  EXPECT_THROW(ObjectHandles::Resolve(handle), EInvalidCast);
  customizer = nullptr;
  if (listHandle) EXPECT_FALSE(ObjectHandles::IsLive(listHandle));
}

TEST_F(LayersManTest, AnAdapterKeptAfterTheFacadeWorksOrFailsCleanly) {
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> layer = LayerFace(facade);
  Ref<IDispatch> description = Ucomobj::VarToDispatch(GetProperty(layer, "Description"));
  Ref<IDispatch> fields = Ucomobj::VarToDispatch(GetProperty(description, "Fields"));
  // The host lets the facade go after the done action: the adapters keep it counted.
  Variant result;
  Supports<IProjectItem>(facade)->ExecAction(paDone, Variant(0), result);
  facade = nullptr;
  EXPECT_EQ(GetProperty(layer, "LayerId").AsInteger(), LayerID);
  EXPECT_TRUE(Ucomobj::VarToDispatch(GetProperty(layer, "Manager")));
  EXPECT_TRUE(CallMethod(fields, "Find", {Variant("Name")}).AsBoolean());
  // A member that needs the manager says the project is gone.
  Ucomobj::Invoke(fields, "Params", DISPATCH_PROPERTYPUT, {Variant("FieldFlags"), Variant(1)});
  Ucomobj::Invoke(fields, "Params", DISPATCH_PROPERTYPUT, {Variant("FIELDTYPEREF"), Variant(5)});
  EXPECT_EQ(FailureOf([&] { GetProperty(fields, "Params", {Variant("AppliedTypeContextName")}); }),
            "TLayersMan: не установлена ссылка на project");
}

TEST_F(LayersManTest, FormulaIsSplitAt512Characters) {
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> description =
      Ucomobj::VarToDispatch(GetProperty(LayerFace(facade), "Description"));
  Ref<IDispatch> fields = Ucomobj::VarToDispatch(GetProperty(description, "Fields"));
  ASSERT_TRUE(CallMethod(fields, "Find", {Variant("Name")}).AsBoolean());
  auto letters = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "ж";
    return s;
  };
  struct Case {
    size_t length;
    size_t second;
  };
  for (const Case& c : {Case{0, 0}, Case{511, 0}, Case{512, 0}, Case{513, 1}, Case{1000, 488}}) {
    SCOPED_TRACE(c.length);
    const std::string formula = letters(c.length);
    Ucomobj::Invoke(fields, "Params", DISPATCH_PROPERTYPUT, {Variant("formula"), Variant(formula)});
    const Variant second = GetProperty(fields, "Params", {Variant("Formula2")});
    EXPECT_EQ(second.IsClear() ? std::string() : second.AsString(), letters(c.second));
    EXPECT_EQ(GetProperty(fields, "Params", {Variant("Formula")}).AsString(), formula);
  }
}

TEST_F(LayersManTest, TheLayerCalculatorTotalsThroughItsFace) {
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> layer = LayerFace(facade);
  Ref<IDispatch> calculator =
      Ucomobj::VarToDispatch(CallMethod(layer, "CreateLayerCalculator", {}));
  ASSERT_TRUE(calculator);
  CallMethod(calculator, "CalcSumLayer", {Variant("")});
  // The layer has no money fields: nothing to show.
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectShowMessage("Нет данных");
  TModalHostScope scope{Ref<IModalHost>(host)};
  EXPECT_EQ(CallMethod(calculator, "ShowModal", {Variant("Итоги")}).AsInteger(), -1);
  host->VerifyAllShown();
}

TEST_F(LayersManTest, WaitingMembersRaiseNamingThemselves) {
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> layer = LayerFace(facade);
  Ref<IDispatch> customizer = Ucomobj::VarToDispatch(GetProperty(layer, "Customizer"));
  struct Case {
    Ref<IDispatch> object;
    const char* member;
    uint16_t kind;
    std::vector<TDispArg> args;
    const char* named;  // what the message names
  };
  const Case cases[] = {
      {facade,
       "ControlData",
       DISPATCH_METHOD,
       {Variant(1), Variant(), Variant("*")},
       "ILayer.ControlLayerData"},
      {facade,
       "GetControlConditions",
       DISPATCH_METHOD,
       {Variant(1)},
       "ILayersMan.GetControlConditions"},
      {facade,
       "CreateNewRegisterAdapter",
       DISPATCH_METHOD,
       {Variant()},
       "ILayersMan.CreateNewRegisterAdapter"},
      {layer, "Calculate", DISPATCH_METHOD, {}, "ILayer.Calculate"},
      {layer, "CalculateFromSource", DISPATCH_METHOD, {Variant()}, "ILayer.CalculateFromSource"},
      {layer, "IsCalculatedLayer", DISPATCH_METHOD, {}, "ILayer.IsCalculatedLayer"},
      {layer, "ShowModal", DISPATCH_METHOD, {Variant("x"), Variant()}, "ILayer.ShowModal"},
      {layer, "CheckData", DISPATCH_METHOD, {}, "ILayer.CheckData"},
      {layer,
       "DoControl",
       DISPATCH_METHOD,
       {Variant(), Variant(), Variant(true)},
       "ILayer.DoControl"},
      {layer, "LocateForDetail", DISPATCH_METHOD, {Variant()}, "ILayer.LocateForDetail"},
      {layer, "IsFixedLineLayer", DISPATCH_METHOD, {}, "ILayer.IsFixedLineLayer"},
      {layer, "GetDetailByID", DISPATCH_METHOD, {Variant(1), Variant("F")}, "ILayer.GetDetailByID"},
      {layer,
       "DeleteDetailByID",
       DISPATCH_METHOD,
       {Variant(1), Variant("F")},
       "ILayer.DeleteDetailByID"},
      {layer, "HasChangedDetails", DISPATCH_METHOD, {Variant("D")}, "ILayer.HasChangedDetails"},
      {layer, "SolverCache", DISPATCH_PROPERTYGET, {}, "ILayer.SolverCache"},
      {layer,
       "GetHandbookForRecord",
       DISPATCH_METHOD,
       {Variant("H")},
       "ILayer.GetHandbookForRecord"},
      {layer,
       "FilterDetailForCaption",
       DISPATCH_METHOD,
       {Variant("D"), Variant()},
       "ILayer.FilterDetailForCaption"},
      {customizer, "HandbookCache", DISPATCH_PROPERTYGET, {}, "ILayerCustomizer.HandbookCache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    try {
      Ucomobj::Invoke(c.object, c.member, c.kind, c.args);
      ADD_FAILURE() << "no failure";
    } catch (const EOleException& e) {
      EXPECT_EQ(e.ErrorCode(), Ucomerr::E_NOTIMPL);
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  // A grid is set up through the customizer; anything else is refused.
  try {
    Ucomobj::Invoke(customizer, "CustomizeGrid", DISPATCH_METHOD, {Variant()});
    ADD_FAILURE() << "no failure";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("TLayerCustomizer.CustomizeGrid: нужен TCoolGrid"),
              std::string::npos)
        << e.what();
  }
  // ControlLayerData on a layer without control descriptions runs nothing and answers true.
  EXPECT_TRUE(CallMethod(layer, "ControlLayerData", {Variant("*")}).AsBoolean());
}

// CoreBase's save and delete of data objects: an entity of the alias's list is saved to the
// database; one that is not in that list is refused naming the alias (it used to do nothing).
TEST_F(LayersManTest, CoreBaseSavesAnEntityOfItsListAndRefusesAForeignOne) {
  const std::string alias = "Тест.Фасад.Сущности";
  TMetadataBuilder builder(*Database);
  const int id = builder.AddSystemLayer(alias, "Сущности фасада");
  builder.AddField(id, FieldSpec("ID", "ID", 1, 0));
  builder.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
  builder.AddField(id, FieldSpec("Name", "STRFIELD00", 3, 2));
  builder.AddRow(id, {{"STRFIELD00", Variant("было")}});
  TLayer::ResetSystemLayerCache();
  Ref<ILayersEntityManager> entities;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>(
      "LayersEntityManager", entities));
  Ref<TLayerEntityList> list = entities->GetEntityList(alias);
  ASSERT_EQ(list->Size(), 1);
  Ref<IInterface> entity = list->Get(0);

  Ulayersman::RegisterComServer();
  Ref<IABLLibrary> core = Supports<IABLLibrary>(Ucomobj::CreateComObject(TMainImpl::CLSID));
  ASSERT_TRUE(core);
  auto call = [&](bool assign, int32_t number, uint16_t type, Ref<IInterface> target,
                  std::vector<Variant> args, Variant value = {}) {
    const uint16_t count = static_cast<uint16_t>(args.size());
    Ref<TScriptCallContext> context =
        MakeRef<TScriptCallContext>(std::move(target), std::move(args), std::move(value));
    int16_t handled = 0;
    Ucomerr::ClearErrorInfo();
    HRESULT hr =
        assign ? core->AssignMember(Ref<IABLCallContext>(context), number, type, count, handled)
               : core->CallMember(Ref<IABLCallContext>(context), number, type, count, handled);
    auto info = Ucomerr::TakeErrorInfo();
    return Succeeded(hr) ? std::string() : (info ? info->Description : "?");
  };
  ASSERT_EQ(call(true, 1, 3010, entity, {Variant("Name")}, Variant("стало")), "");
  ASSERT_EQ(call(false, 2, 0, nullptr, {Variant(entity), Variant(alias)}), "");
  Uentitymanager::ReloadSystemLayers({alias});
  Ref<TLayerEntityList> reread = entities->GetEntityList(alias);
  ASSERT_EQ(reread->Size(), 1);
  Variant name;
  Supports<IEntity>(reread->Get(0))->GetFieldValue("Name", name);
  EXPECT_EQ(name.AsString(), "стало");

  // A record of another set is not in the list: both refuse, naming the alias.
  Ref<TStaticSet> copy = MakeRef<TStaticSet>();
  copy->Assign(*reread->GetData());
  Ref<IInterface> foreign(static_cast<IEntity*>(MakeRef<TRecordAdapter>(copy).get()));
  for (int32_t number : {2, 3})
    EXPECT_EQ(call(false, number, 0, nullptr, {Variant(foreign), Variant(alias)}),
              "Объект данных не найден в списке сущностей \"" + alias + "\"")
        << number;
  EXPECT_EQ(reread->Size(), 1);
}

}  // namespace
