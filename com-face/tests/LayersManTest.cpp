// The layers-manager facade and the adapters of layers over a real layers manager on a test
// database, reached the way the host reaches them: by late-bound calls through IDispatch.
#include "com-face/LayersMan.h"

#include <gtest/gtest.h>

#include <functional>

#include "com-face/LayersAdapters.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/MainImpl.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ObjectHandles.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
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
    // New records take their IDs from the database's generator.
    Project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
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
    // One row of its own, its sum not stored.
    builder.AddRow(calculated, {});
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

  //! A header with the records "A" and "B" and the detail "Строки" (linked by the header's "ID"
  //! and "Код": two lines of A, one of B); a line has the detail "Под" (linked by its "ID").
  struct TDetailLayers {
    std::string Header;
    int A = 0, B = 0;
    int LineA1 = 0, LineA2 = 0;
  };
  static TDetailLayers AddDetailLayers() {
    static int counter = 0;
    const std::string n = std::to_string(++counter);
    TMetadataBuilder builder(*Database);
    auto detailField = [&](int layer, const std::string& name, const std::string& alias,
                           const std::string& link) {
      TFieldSpec spec = FieldSpec(name, "", 14, -1);
      spec.ClsName = alias;
      const int field = builder.AddField(layer, spec);
      for (const auto& [column, value] :
           {std::pair<std::string, Variant>{"LinkedName", Variant(link)},
            std::pair<std::string, Variant>{"AggregationType", Variant(2)}}) {
        TSqlParams p;
        p.SetParam("v", value);
        p.SetParam("id", field);
        Database->ExecQuery("update LayerFields set " + column + " = @v where ID = @id", p);
      }
    };
    const std::string sub = "Тест.Фасад.Под." + n;
    const int subID = builder.AddLayer(sub, "Подстроки");
    builder.AddField(subID, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(subID, FieldSpec("СтрID", "INTFIELD00", 1, 1));
    const std::string lines = "Тест.Фасад.Строки." + n;
    const int linesID = builder.AddLayer(lines, "Строки");
    builder.AddField(linesID, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(linesID, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
    builder.AddField(linesID, FieldSpec("Метка", "STRFIELD00", 3, 1));
    builder.AddField(linesID, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    detailField(linesID, "Под", sub, "СтрID=ID");
    TDetailLayers layers;
    layers.Header = "Тест.Фасад.Заголовок." + n;
    const int headerID = builder.AddLayer(layers.Header, "Заголовок");
    builder.AddField(headerID, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(headerID, FieldSpec("Код", "STRFIELD00", 3, 1));
    detailField(headerID, "Строки", lines, "ЗагID=ID,Метка=Код");
    layers.A = builder.AddRow(headerID, {{"STRFIELD00", Variant("A")}});
    layers.B = builder.AddRow(headerID, {{"STRFIELD00", Variant("B")}});
    layers.LineA1 = builder.AddRow(
        linesID, {{"INTFIELD00", layers.A}, {"STRFIELD00", "A"}, {"FLOATFIELD00", 1}});
    layers.LineA2 = builder.AddRow(
        linesID, {{"INTFIELD00", layers.A}, {"STRFIELD00", "A"}, {"FLOATFIELD00", 2}});
    builder.AddRow(linesID, {{"INTFIELD00", layers.B}, {"STRFIELD00", "B"}, {"FLOATFIELD00", 3}});
    return layers;
  }

  //! The internal layer behind a layer face.
  static Ref<ILayer> InnerOf(const Ref<IDispatch>& face) {
    auto* adapter = dynamic_cast<TLayerAdapter*>(face.get());
    return adapter ? adapter->Layer() : nullptr;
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

TEST_F(LayersManTest, OpeningWithCalculationCalculatesTheLayer) {
  Ref<IDispatch> facade = NewFacade();
  auto sumOf = [](const Ref<IDispatch>& rows) {
    CallMethod(rows, "First");
    return GetProperty(rows, "FieldValue", {Variant("Сумма")}).AsDouble();
  };
  Ref<IDispatch> rows = Ucomobj::VarToDispatch(
      CallMethod(facade, "GetLayerData", {Variant("Тест.Фасад.Вычисляемый"), Variant()}));
  ASSERT_TRUE(rows);
  EXPECT_EQ(sumOf(rows), 2);
  Ref<IDispatch> layer = Ucomobj::VarToDispatch(
      CallMethod(facade, "CreateLayerByAlias", {Variant("Тест.Фасад.Вычисляемый")}));
  CallMethod(layer, "Open");
  Ref<IDispatch> data = Ucomobj::VarToDispatch(GetProperty(layer, "LayerData"));
  // The layer reads its own row, whose sum is computed, not stored.
  EXPECT_EQ(GetProperty(data, "RecordCount").AsInteger(), 1);
  CallMethod(data, "First");
  EXPECT_TRUE(GetProperty(data, "FieldValue", {Variant("Сумма")}).IsNull());
  CallMethod(layer, "Calculate");
  EXPECT_EQ(sumOf(data), 2);
  CallMethod(layer, "Open");
  CallMethod(layer, "OpenWithCalculate");
  EXPECT_EQ(sumOf(data), 2);
  EXPECT_FALSE(CallMethod(layer, "IsFixedLineLayer").AsBoolean());
  // Calculating from given sources works on copies of them.
  Ref<IDispatch> source = LayerFace(facade);
  CallMethod(source, "Open");
  Ref<IVariables> sources = CoVariables::Create();
  sources->SetValue("Тест.Фасад.Слой", Variant(source));
  CallMethod(layer, "Open");
  CallMethod(layer, "CalculateFromSource", {Variant(sources)});
  EXPECT_EQ(sumOf(data), 2);
  EXPECT_EQ(GetProperty(Ucomobj::VarToDispatch(GetProperty(source, "LayerData")), "RecordCount")
                .AsInteger(),
            2);
  EXPECT_NE(FailureOf([&] { CallMethod(layer, "CalculateFromSource", {Variant(facade)}); }), "");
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
    if (std::string(c.names) == "a,b") {
      EXPECT_TRUE(vars->Exists("b"));
    }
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
  if (listHandle) {
    EXPECT_TRUE(ObjectHandles::ResolveAs<IList>(listHandle));
  }
  adapter = nullptr;
  layer = nullptr;
  EXPECT_FALSE(ObjectHandles::IsLive(handle)) << "released with the adapter";
  EXPECT_THROW(ObjectHandles::Resolve(handle), EInvalidCast);
  customizer = nullptr;
  if (listHandle) {
    EXPECT_FALSE(ObjectHandles::IsLive(listHandle));
  }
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
  // The description is the manager's own, shared by the other cases: its formula goes back as
  // it was, or a later open would calculate the letters below.
  const Variant stored = GetProperty(fields, "Params", {Variant("Formula")});
  const Variant original = stored.IsClear() ? Variant(std::string()) : stored;
  struct TRestore {
    std::function<void()> Back;
    ~TRestore() { Back(); }
  } restore{[&] {
    Ucomobj::Invoke(fields, "Params", DISPATCH_PROPERTYPUT, {Variant("formula"), original});
  }};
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

TEST_F(LayersManTest, MembersWithoutWhatTheyNeedSaySo) {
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
  // Without the window library the reference-book form is not there: said so, by its class.
  try {
    Ucomobj::Invoke(layer, "ShowModal", DISPATCH_METHOD, {Variant("x"), Variant()});
    ADD_FAILURE() << "no failure";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("не зарегистрирован: TfLayerHandbookForm"),
              std::string::npos)
        << e.what();
  }
  // A layer without reference fields keeps no book: nil, and Found says 0.
  Variant found(7);
  EXPECT_FALSE(Ucomobj::VarToDispatch(Ucomobj::Invoke(
      layer, "GetHandbookForRecord", DISPATCH_METHOD, {Variant("H"), TDispArg::ByRef(found)})));
  EXPECT_EQ(found.AsInteger(), 0);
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

// The detail members of a layer's face reach the header's cached details: by record ID, the
// owner of a detail, the changes of details by name, "*", record and dotted path, and the drop of
// a cached detail, refused while it holds changes.
TEST_F(LayersManTest, ControlsCalculationAndCachesAnswer) {
  Ref<IDispatch> facade = NewFacade();
  // A stored layer of its own: other cases give the suite's layer formulas.
  Ref<IDispatch> layer = Ucomobj::VarToDispatch(
      CallMethod(facade, "CreateLayerByAlias", {Variant(AddDetailLayers().Header)}));
  Ref<IDispatch> calculated = Ucomobj::VarToDispatch(
      CallMethod(facade, "CreateLayerByAlias", {Variant("Тест.Фасад.Вычисляемый")}));
  // ControlData controls nothing and succeeds.
  EXPECT_FALSE(
      CallMethod(facade, "ControlData", {Variant(LayerID), Variant(), Variant("*")}).AsBoolean());
  // The control rules of a layer without rules: an empty data set of the checker.
  Ref<IDispatch> rules =
      Ucomobj::VarToDispatch(CallMethod(facade, "GetControlConditions", {Variant(LayerID)}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(GetProperty(rules, "RecordCount").AsInteger(), 0);
  // A layer with a formula field is calculated; a stored one is not.
  EXPECT_FALSE(CallMethod(layer, "IsCalculatedLayer").AsBoolean());
  EXPECT_TRUE(CallMethod(calculated, "IsCalculatedLayer").AsBoolean());
  // No source was used and no field is a reference: both caches are nil.
  CallMethod(calculated, "OpenWithCalculate");
  EXPECT_FALSE(Ucomobj::VarToDispatch(GetProperty(calculated, "SolverCache")));
  Ref<IDispatch> customizer = Ucomobj::VarToDispatch(GetProperty(layer, "Customizer"));
  EXPECT_FALSE(Ucomobj::VarToDispatch(GetProperty(customizer, "HandbookCache")));
  // Only a register gets a register face.
  EXPECT_NE(FailureOf([&] { CallMethod(facade, "CreateNewRegisterAdapter", {Variant(layer)}); }),
            "");
}

TEST_F(LayersManTest, DetailMembersWorkOnTheHeadersCachedDetails) {
  const TDetailLayers layers = AddDetailLayers();
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> header =
      Ucomobj::VarToDispatch(CallMethod(facade, "CreateLayerByAlias", {Variant(layers.Header)}));
  ASSERT_TRUE(header);
  CallMethod(header, "Open");
  TStaticSet& rows = *InnerOf(header)->GetData();
  auto byID = [&](int id, const char* name) {
    return Ucomobj::VarToDispatch(
        CallMethod(header, "GetDetailByID", {Variant(id), Variant(name)}));
  };
  auto changed = [&](const char* path, int id) {
    return CallMethod(header, "HasChangedDetails", {Variant(path), Variant(id)}).AsBoolean();
  };
  // Nothing is cached yet: no detail by ID, nothing to drop, no changes.
  EXPECT_FALSE(byID(layers.A, "Строки"));
  CallMethod(header, "DeleteDetailByID", {Variant(layers.A), Variant("Строки")});
  EXPECT_FALSE(changed("*", -1));
  ASSERT_TRUE(rows.Locate("ID", Variant(layers.A)));
  Ref<IDispatch> detail =
      Ucomobj::VarToDispatch(CallMethod(header, "GetDetail", {Variant("Строки")}));
  ASSERT_TRUE(detail);
  EXPECT_EQ(InnerOf(detail)->GetData()->RecordCount(), 2);
  // By ID: the same detail in a new face, the name in any case; another record or name is nil.
  Ref<IDispatch> cached = byID(layers.A, "строки");
  ASSERT_TRUE(cached);
  EXPECT_NE(cached.get(), detail.get());
  EXPECT_EQ(InnerOf(cached).get(), InnerOf(detail).get());
  EXPECT_FALSE(byID(layers.B, "Строки"));
  EXPECT_FALSE(byID(layers.A, "НетТакой"));
  // LocateForDetail moves the header to the record that owns the detail.
  ASSERT_TRUE(rows.Locate("ID", Variant(layers.B)));
  EXPECT_TRUE(CallMethod(header, "LocateForDetail", {Variant(detail)}).AsBoolean());
  EXPECT_EQ(rows.FieldByName("ID")->AsInteger(), layers.A);
  // Nil, or a layer that is no cached detail here, answers false and leaves the header in place;
  // an object that is no layer fails.
  ASSERT_TRUE(rows.Locate("ID", Variant(layers.B)));
  for (const Variant& none : {Variant::NilInterface(), Variant(header)})
    EXPECT_FALSE(CallMethod(header, "LocateForDetail", {none}).AsBoolean());
  EXPECT_EQ(rows.FieldByName("ID")->AsInteger(), layers.B);
  EXPECT_EQ(FailureOf([&] { CallMethod(header, "LocateForDetail", {Variant(facade)}); }),
            "Интерфейс не поддерживается");
  // A new row under the first line of A: the dotted path sees it, the plain name does not yet.
  TStaticSet& lines = *InnerOf(detail)->GetData();
  ASSERT_TRUE(lines.Locate("ID", Variant(layers.LineA1)));
  Ref<ILayer> sub =
      InnerOf(Ucomobj::VarToDispatch(CallMethod(detail, "GetDetail", {Variant("Под")})));
  ASSERT_TRUE(sub);
  sub->GetData()->Append();
  sub->GetData()->Post();
  EXPECT_TRUE(changed("Строки.Под", layers.A));
  EXPECT_FALSE(changed("Строки.Под", layers.B));
  // A new line of A; the header stands on B.
  lines.Append();
  lines.FieldByName("Сумма")->SetValue(Variant(9.0));
  lines.Post();
  struct Case {
    const char* path;
    int id;
    bool changed;
  };
  for (const Case& c : {Case{"Строки", -1, false}, Case{"*", -1, false}, Case{"", -1, true},
                        Case{"Строки", layers.A, true}, Case{"Строки", layers.B, false},
                        Case{"НетТакой", layers.A, false}}) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.id));
    EXPECT_EQ(changed(c.path, c.id), c.changed);
  }
  // The record left out is the current one.
  ASSERT_TRUE(rows.Locate("ID", Variant(layers.A)));
  EXPECT_TRUE(CallMethod(header, "HasChangedDetails", {Variant("Строки")}).AsBoolean());
  EXPECT_TRUE(changed("*", -1));
  // A detail with changes stays cached.
  EXPECT_EQ(FailureOf([&] {
              CallMethod(header, "DeleteDetailByID", {Variant(layers.A), Variant("Строки")});
            }),
            "TLayer.DeleteDetailByID: деталь содержит несохраненные изменения и не будет удалена "
            "из кэша!");
  EXPECT_EQ(InnerOf(byID(layers.A, "Строки")).get(), InnerOf(detail).get());
  // Once the changes are dropped it goes, and the next GetDetail makes a new one.
  CallMethod(header, "Rollback");
  EXPECT_FALSE(changed("*", -1));
  CallMethod(header, "DeleteDetailByID", {Variant(layers.A), Variant("Строки")});
  EXPECT_FALSE(byID(layers.A, "Строки"));
  Ref<IDispatch> again =
      Ucomobj::VarToDispatch(CallMethod(header, "GetDetail", {Variant("Строки")}));
  ASSERT_TRUE(again);
  EXPECT_NE(InnerOf(again).get(), InnerOf(detail).get());
}

// FilterDetailForCaption passes the header record's values again to a detail, reaching the header
// of that detail down a dotted path of details; the layer is given as a face or as itself.
TEST_F(LayersManTest, FilterDetailForCaptionRelinksADetailDownItsPath) {
  const TDetailLayers layers = AddDetailLayers();
  Ref<IDispatch> facade = NewFacade();
  Ref<IDispatch> header =
      Ucomobj::VarToDispatch(CallMethod(facade, "CreateLayerByAlias", {Variant(layers.Header)}));
  ASSERT_TRUE(header);
  CallMethod(header, "Open");
  TStaticSet& rows = *InnerOf(header)->GetData();
  ASSERT_TRUE(rows.Locate("ID", Variant(layers.A)));
  Ref<IDispatch> detail =
      Ucomobj::VarToDispatch(CallMethod(header, "GetDetail", {Variant("Строки")}));
  ASSERT_TRUE(detail);
  auto linked = [](const Ref<ILayer>& layer, const char* name) {
    return layer->GetContextParams()->GetValue(name).AsString();
  };
  EXPECT_EQ(linked(InnerOf(detail), "$Layer.Метка"), "A");
  struct Case {
    const char* code;
    Variant layer;
  };
  for (const Case& c :
       {Case{"Z", Variant(detail)}, Case{"Y", Variant(Ref<IInterface>(InnerOf(detail)))}}) {
    SCOPED_TRACE(c.code);
    rows.Edit();
    rows.FieldByName("Код")->SetAsString(c.code);
    rows.Post();
    CallMethod(header, "FilterDetailForCaption", {Variant("Строки"), c.layer});
    EXPECT_EQ(linked(InnerOf(detail), "$Layer.Метка"), c.code);
  }
  // "Строки.Под": the line layer cached for the header's record relinks its detail "Под" to the
  // line it stands on now.
  TStaticSet& lines = *InnerOf(detail)->GetData();
  ASSERT_TRUE(lines.Locate("ID", Variant(layers.LineA1)));
  Ref<IDispatch> sub = Ucomobj::VarToDispatch(CallMethod(detail, "GetDetail", {Variant("Под")}));
  ASSERT_TRUE(sub);
  EXPECT_EQ(linked(InnerOf(sub), "$Layer.СтрID"), std::to_string(layers.LineA1));
  ASSERT_TRUE(lines.Locate("ID", Variant(layers.LineA2)));
  CallMethod(header, "FilterDetailForCaption", {Variant("Строки.Под"), Variant(sub)});
  EXPECT_EQ(linked(InnerOf(sub), "$Layer.СтрID"), std::to_string(layers.LineA2));
  // The layer must be one; a name on the way must be a detail.
  const std::string notALayer =
      "FilterDetailForCaption: Не могу привести переданный слой к ILayer!";
  for (const Variant& wrong : {Variant(facade), Variant::NilInterface(), Variant("Строки")})
    EXPECT_EQ(FailureOf([&] {
                CallMethod(header, "FilterDetailForCaption", {Variant("Строки"), wrong});
              }),
              notALayer);
  EXPECT_EQ(FailureOf([&] {
              CallMethod(header, "FilterDetailForCaption", {Variant("НетТакой.Под"), Variant(sub)});
            }),
            "Слой \"" + layers.Header + "\" не имеет детализации с именем \"НетТакой\"");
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
