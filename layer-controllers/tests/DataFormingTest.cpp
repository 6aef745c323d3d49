// The data-forming steps of layers and the evaluators of formulas, over layers described in a
// test database and reached through the running layers manager: the expression calculator over
// a record, classifier levels and grouping by keys merged through the data set, dereferences of
// reference books stored in the database, and formulas evaluated over layers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "controllers/ControllerFactory.h"
#include "controllers/VariablesObject.h"
#include "layer-controllers/CalcFormulaInLayers.h"
#include "layer-controllers/LayerExpressionCalculator.h"
#include "layer-controllers/LayerGroupingControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerConnection.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

TFieldSpec Field(const std::string& name, const std::string& column, int type, int role,
                 const std::string& formula = {}) {
  TFieldSpec spec = FieldSpec(name, column, type, role);
  spec.Formula = formula;
  return spec;
}

class DataFormingTest : public TLayersManagerFixture {
 protected:
  //! Lets a layer number its new records from the database's generators.
  void GiveGenerators(TLayer& layer) {
    layer.Customizer()->SetHostObject(
        Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
  }
  static std::string UniqueAlias(const std::string& base) {
    static int counter = 0;
    return base + "." + std::to_string(++counter);
  }
  //! A layer over the description of layer `id` read from the database, open with no rows.
  Ref<TLayer> OpenDescribedLayer(int id, uint8_t options = 0) {
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    description->SetQueryManager(Database);
    description->Open(id);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, options);
    GiveGenerators(*layer);
    layer->OpenEmpty();
    return layer;
  }
};

// ---- The expression calculator over a record ---------------------------------------------------

struct TExpressionCase {
  const char* Expression;
  std::optional<double> Number;     // the expected number
  std::optional<std::string> Text;  // the expected text
  std::string Error = {};           // part of the expected message
};

TEST_F(DataFormingTest, ExpressionCalculatorReadsTheCurrentRecordsFields) {
  const int id = Builder->AddLayer(UniqueAlias("Тест.Выражения"), "Выражения");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("Код", "STRFIELD00", 3, 2));
  Builder->AddField(id, Field("Сумма", "FLOATFIELD00", 2, 2));
  Builder->AddField(id, Field("Кол", "INTFIELD00", 1, 2));
  Builder->AddField(id, Field("Пусто", "INTFIELD01", 1, 2));
  Ref<TLayer> layer = OpenDescribedLayer(id);
  // An in-memory Boolean column beside the stored ones.
  TStaticSet& data = *layer->GetData();
  data.Close();
  data.CreateField("Признак", ftBoolean);
  data.OpenEmpty();
  for (auto [code, sum, count, flag] :
       {std::tuple{"0012", 10.5, 3, true}, std::tuple{"9", 1.0, 4, false}}) {
    data.Append();
    data.FieldByName("Код")->SetAsString(code);
    data.FieldByName("Сумма")->SetAsFloat(sum);
    data.FieldByName("Кол")->SetAsInteger(count);
    data.FieldByName("Признак")->SetAsBoolean(flag);
    data.Post();
  }
  data.First();

  const std::vector<TExpressionCase> cases = {
      {"TRUE", 1, {}},
      {"FALSE", 0, {}},
      {"Сумма * Кол", 31.5, {}},
      {"Кол + TRUE", 4, {}},
      // A text field holding digits compares as text: "0012" is not 12 and sorts before "9".
      {"Код = '0012'", 1, {}},
      {"Код = '12'", 0, {}},
      {"Код < '9'", 1, {}},
      {"Код + 'x'", {}, "0012x"},
      {"Признак", 1, {}},
      {"Признак + 1", 2, {}},
      {"Пусто is null", 1, {}},
      {"Кол is null", 0, {}},
      {"Нет + 1", {}, {}, "поле с именем Нет не найдено в слое"},
  };
  auto calculator = MakeRef<TLayerExpressionCalculator>(Ref<ILayer>(layer));
  for (const TExpressionCase& c : cases) {
    SCOPED_TRACE(c.Expression);
    Variant value;
    if (!c.Error.empty()) {
      EXPECT_THAT([&] { calculator->Calculate(c.Expression, value); },
                  testing::ThrowsMessage<std::exception>(
                      "TLayerExpressionCalculator: Ошибка вычисления выражения: " + c.Error));
      continue;
    }
    calculator->Calculate(c.Expression, value);
    if (c.Number) {
      ASSERT_TRUE(value.IsNumeric()) << VarToStr(value);
      EXPECT_DOUBLE_EQ(value.AsDouble(), *c.Number);
    } else if (c.Text) {
      ASSERT_TRUE(value.IsString());
      EXPECT_EQ(value.AsString(), *c.Text);
    }
  }

  // The second record: the calculator reads wherever the cursor stands.
  data.Next();
  Variant value;
  calculator->Calculate("Признак", value);
  EXPECT_DOUBLE_EQ(value.AsDouble(), 0);
  calculator->Calculate("Код < '10'", value);
  EXPECT_DOUBLE_EQ(value.AsDouble(), 0) << "\"9\" is after \"10\" as text";
}

// ---- Classifier levels ------------------------------------------------------------------------

//! "Код: field=value …" of every row, in data order.
std::vector<std::string> Rows(TStaticSet& data, const std::vector<std::string>& fields) {
  std::vector<std::string> rows;
  for (data.First(); !data.Eof(); data.Next()) {
    std::string row;
    for (const std::string& name : fields) {
      TField* field = data.FieldByName(name);
      row += (row.empty() ? "" : " ") + name + "=" + (field->IsNull() ? "null" : field->AsString());
    }
    rows.push_back(row);
  }
  return rows;
}

Ref<IParamValues> LayerParams(const char* name, const Ref<ILayer>& layer,
                              std::vector<std::pair<std::string, Variant>> more = {}) {
  Ref<IParamValues> params = TParamValues::Create({{name, Variant(Ref<IInterface>(layer))}});
  for (const auto& [key, value] : more) params->Set_Value(key, value);
  return params;
}

TEST_F(DataFormingTest, ClassifierLevelsAreMergedFromTheLevelFormulas) {
  const int id = Builder->AddLayer(UniqueAlias("Тест.Уровни"), "Уровни");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  TFieldSpec code = Field("КБК", "INTFIELD00", 1, 1);
  code.Mask = "9.99.999";
  Builder->AddField(id, code);
  Builder->AddField(id, Field("Сумма", "FLOATFIELD00", 2, 2));
  Ref<TLayer> layer = OpenDescribedLayer(id, loClsGeneralizationFields);
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.FindField("КБК.Уровень01"));
  ASSERT_TRUE(data.FindField("КБК.Уровень02"));
  const std::vector<int> codes = {102003, 305009, 102999, 999999, 1};
  for (size_t i = 0; i < codes.size(); ++i) {
    data.Append();
    data.FieldByName("КБК")->SetAsInteger(codes[i]);
    data.FieldByName("Сумма")->SetAsFloat(10.0 * static_cast<double>(i + 1));
    data.Post();
  }
  // The description's own filter is what it was after the step.
  Ref<TStaticSet> fieldsData = layer->GetDescription()->GetFieldsDescription()->Data();
  fieldsData->SetFilter("FieldRole=1");
  fieldsData->SetFiltered(true);
  const int keyFields = fieldsData->RecordCount();

  Ref<IController> step =
      Ucontrollersitf::CreateController(TLayerCalcClsLevelController::RegisteredName);
  ASSERT_TRUE(Supports<TLayerCalcClsLevelController>(step));
  step->Perform(LayerParams("Layer", Ref<ILayer>(layer)));

  // The generalized codes: the first level keeps the first digit, the second the first three.
  std::vector<std::string> expected;
  for (size_t i = 0; i < codes.size(); ++i)
    expected.push_back("КБК=" + std::to_string(codes[i]) +
                       " КБК.Уровень01=" + std::to_string(codes[i] / 100000 * 100000) +
                       " КБК.Уровень02=" + std::to_string(codes[i] / 1000 * 1000) +
                       " Сумма=" + std::to_string((i + 1) * 10));
  EXPECT_EQ(Rows(data, {"КБК", "КБК.Уровень01", "КБК.Уровень02", "Сумма"}), expected);
  EXPECT_EQ(fieldsData->Filter(), "FieldRole=1");
  EXPECT_TRUE(fieldsData->Filtered());
  EXPECT_EQ(fieldsData->RecordCount(), keyFields);

  // A level formula that cannot be merged: the error comes out, the rows and the filter stay.
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  fieldsData->SetFiltered(false);
  ASSERT_TRUE(fields->Find("КБК.Уровень02"));
  fields->Edit();
  fields->SetFormula("\"Нет div 1000 * 1000\"");
  fields->Post();
  fieldsData->SetFilter("FieldRole=2");
  fieldsData->SetFiltered(true);
  EXPECT_THAT([&] { step->Perform(LayerParams("Layer", Ref<ILayer>(layer))); },
              testing::Throws<std::exception>());
  EXPECT_EQ(Rows(data, {"КБК", "КБК.Уровень01", "КБК.Уровень02", "Сумма"}), expected);
  EXPECT_EQ(fieldsData->Filter(), "FieldRole=2");
  EXPECT_TRUE(fieldsData->Filtered());
}

TEST_F(DataFormingTest, GroupingStepsRefuseALayerWithoutInMemoryData) {
  // A layer not built yet has no data set.
  Ref<ILayer> unbuilt(MakeRef<TLayer>());
  ASSERT_FALSE(unbuilt->GetData());
  EXPECT_THAT([&] { TLayerCalcClsLevelController().Perform(LayerParams("Layer", unbuilt)); },
              testing::ThrowsMessage<std::exception>(
                  "TLayerCalcClsLevelController.Perform: в Layer.Data требуется TStaticSet"));
  EXPECT_THAT([&] { TLayerInnerGroupDataController().Perform(LayerParams("Слой", unbuilt)); },
              testing::ThrowsMessage<std::exception>(
                  "TLayerInnerGroupDataController.Perform: в Layer.Data требуется TStaticSet"));
  // The grouping step takes its layer under "Слой", not "Layer".
  EXPECT_THAT([&] { TLayerInnerGroupDataController().Perform(LayerParams("Layer", unbuilt)); },
              testing::Throws<std::exception>());
}

// ---- Grouping by keys ---------------------------------------------------------------------------

TEST_F(DataFormingTest, GroupingByKeysSumsDuplicateKeysLikeAGroupBy) {
  const int id = Builder->AddLayer(UniqueAlias("Тест.Группировка"), "Группировка");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(id, Field("Код", "INTFIELD00", 1, 1));
  Builder->AddField(id, Field("Сумма", "FLOATFIELD00", 2, 2));
  Ref<TLayer> layer = OpenDescribedLayer(id);
  TStaticSet& data = *layer->GetData();
  auto fill = [&](const std::vector<std::pair<int, double>>& rows) {
    data.Clear();
    for (auto [key, sum] : rows) {
      data.Append();
      data.FieldByName("Код")->SetAsInteger(key);
      data.FieldByName("Сумма")->SetAsFloat(sum);
      data.Post();
    }
  };
  std::vector<std::pair<int, double>> rows;
  std::map<int, double> groupBy;  // the oracle
  for (int i = 0; i < 60; ++i) {
    const int key = (i * 7) % 11;
    const double sum = 0.5 * static_cast<double>(i) + 1;
    rows.emplace_back(key, sum);
    groupBy[key] += sum;
  }
  auto sums = [&] {
    std::map<int, double> result;
    int count = 0;
    for (data.First(); !data.Eof(); data.Next(), ++count)
      result[data.FieldByName("Код")->AsInteger()] += data.FieldByName("Сумма")->AsFloat();
    return std::pair{count, result};
  };
  Ref<IController> step =
      Ucontrollersitf::CreateController(TLayerInnerGroupDataController::RegisteredName);
  ASSERT_TRUE(Supports<TLayerInnerGroupDataController>(step));

  // The default specification: one row per key with the sum of its rows.
  fill(rows);
  step->Perform(LayerParams("Слой", Ref<ILayer>(layer)));
  EXPECT_EQ(sums(), std::pair(static_cast<int>(groupBy.size()), groupBy));

  // "Удалять" false: the old rows stay, and the merge adds each key's sum to every row of it.
  fill({{1, 10}, {2, 5}, {1, 7}});
  step->Perform(LayerParams("Слой", Ref<ILayer>(layer), {{"Удалять", Variant(false)}}));
  EXPECT_EQ(Rows(data, {"Код", "Сумма"}),
            (std::vector<std::string>{"Код=1 Сумма=27", "Код=2 Сумма=10", "Код=1 Сумма=24"}));

  // A given specification is used as it stands.
  fill({{1, 10}, {2, 5}, {1, 7}});
  step->Perform(LayerParams("Слой", Ref<ILayer>(layer),
                            {{"СтрокаГруппировки", Variant("keys=Код;Код=Код;Сумма=max(Сумма)")}}));
  EXPECT_EQ(Rows(data, {"Код", "Сумма"}),
            (std::vector<std::string>{"Код=1 Сумма=10", "Код=2 Сумма=5"}));

  // A specification the merge refuses: the error comes out and the rows are as they were.
  fill({{1, 10}, {2, 5}, {1, 7}});
  EXPECT_THAT(
      [&] {
        step->Perform(LayerParams("Слой", Ref<ILayer>(layer),
                                  {{"СтрокаГруппировки", Variant("keys=Код;Сумма=sum(Нет)")}}));
      },
      testing::Throws<std::exception>());
  EXPECT_EQ(Rows(data, {"Код", "Сумма"}),
            (std::vector<std::string>{"Код=1 Сумма=10", "Код=2 Сумма=5", "Код=1 Сумма=7"}));
}

// ---- Dereferences of reference books ---------------------------------------------------------

class DereferenceTest : public DataFormingTest {
 protected:
  //! A reference book of codes and names in the database; answers its alias and fills the row
  //! identifiers of the codes.
  std::string Book(const std::string& stem, const std::vector<std::pair<int, std::string>>& rows,
                   std::map<int, int>& ids) {
    const std::string alias = UniqueAlias("Тест.Разыменовка." + stem);
    const int id = Builder->AddLayer(alias, stem);
    Builder->AddField(id, Field("ID", "ID", 1, 0));
    Builder->AddField(id, Field("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(id, Field("Код", "INTFIELD00", 1, 1));
    Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
    for (const auto& [code, name] : rows)
      ids[code] =
          Builder->AddRow(id, {{"INTFIELD00", Variant(code)}, {"STRFIELD00", Variant(name)}});
    return alias;
  }
  //! A reference field of `host` into `book` by "Код" and its name field.
  void Reference(int host, const std::string& field, const std::string& column,
                 const std::string& nameField, const std::string& nameColumn,
                 const std::string& book) {
    TFieldSpec reference = Field(field, column, 1, 2, "@" + book);
    const int referenceId = Builder->AddField(host, reference);
    // Role 4: a value the reference book gives, not a key of it.
    const int nameId = Builder->AddField(host, Field(nameField, nameColumn, 3, 4));
    TSqlParams p;
    p.SetParam("id", referenceId);
    Database->ExecQuery(
        "update LayerFields set HandlerName = 'LayerData', LinkedName = 'Код' where ID = @id", p);
    TSqlParams q;
    q.SetParam("master", referenceId);
    q.SetParam("id", nameId);
    Database->ExecQuery(
        "update LayerFields set LinkedField = @master, LinkedName = 'Name' where ID = @id", q);
  }
  void Rename(int row, const std::string& name) {
    TSqlParams p;
    p.SetParam("n", name);
    p.SetParam("id", row);
    Database->ExecQuery("update LayerData set STRFIELD00 = @n where ID = @id", p);
  }
  //! A layer of the alias made by the layers manager and opened, calculated, from the database.
  Ref<TLayer> OpenCalculated(const std::string& alias) {
    Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
    Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
    layer->Open(Ref<IInterface>(CoVariables::Create()), true);
    return layer;
  }
  static void Perform(const char* name, const Ref<ILayer>& layer) {
    Ucontrollersitf::CreateController(name)->Perform(LayerParams("Layer", layer));
  }
};

TEST_F(DereferenceTest, LinkedFieldsFollowTheReferenceBooksOnRequest) {
  std::map<int, int> orgIds, regionIds;
  const std::string orgs = Book("Орг", {{1, "Первая"}, {2, "Вторая"}, {3, "Третья"}}, orgIds);
  const std::string regions = Book("Регион", {{10, "Север"}, {20, "Юг"}}, regionIds);
  const std::string alias = UniqueAlias("Тест.Разыменовка.Документы");
  const int host = Builder->AddLayer(alias, "Документы");
  for (const char* name : {"ID", "LayerRef", "DocStateRef", "AcceptDate"})
    Builder->AddField(host, Field(name, name, 1, 0));
  Reference(host, "Org", "INTFIELD00", "OrgName", "STRFIELD00", orgs);
  Reference(host, "Region", "INTFIELD01", "RegionName", "STRFIELD01", regions);
  const std::vector<std::pair<int, int>> documents = {{1, 10}, {2, 20}, {3, 10}, {1, 20}, {2, 10}};
  for (auto [org, region] : documents)
    Builder->AddRow(host, {{"INTFIELD00", Variant(org)}, {"INTFIELD01", Variant(region)}});

  auto expected = [&](const std::map<int, std::string>& orgNames,
                      const std::map<int, std::string>& regionNames) {
    std::vector<std::string> rows;
    for (auto [org, region] : documents)
      rows.push_back("Org=" + std::to_string(org) + " OrgName=" + orgNames.at(org) +
                     " Region=" + std::to_string(region) + " RegionName=" + regionNames.at(region));
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto actual = [](TLayer& layer) {
    std::vector<std::string> rows =
        Rows(*layer.GetData(), {"Org", "OrgName", "Region", "RegionName"});
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  std::map<int, std::string> orgNames = {{1, "Первая"}, {2, "Вторая"}, {3, "Третья"}};
  std::map<int, std::string> regionNames = {{10, "Север"}, {20, "Юг"}};

  // Calculated through the layers manager: every record has both names.
  Ref<TLayer> layer = OpenCalculated(alias);
  EXPECT_EQ(actual(*layer), expected(orgNames, regionNames));

  // The reference books change in the database; the cached books still answer the old names.
  Rename(orgIds[2], "Вторая новая");
  Rename(regionIds[10], "Северо-Запад");
  Perform(TLayerDereferenceController::RegisteredName, Ref<ILayer>(layer));
  EXPECT_EQ(actual(*layer), expected(orgNames, regionNames));

  // Dropping the cache first reads the books again.
  std::vector<std::string> statements;
  Ref<TQueryManager> server = Manager->GetQueryManager();
  server->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  struct TLogEnd {
    Ref<TQueryManager> Server;
    ~TLogEnd() { Server->SetStatementLog(nullptr); }
  } end{server};
  Perform(TLayerDereferenceController::UpdatingName, Ref<ILayer>(layer));
  EXPECT_FALSE(statements.empty()) << "the books were read again";
  orgNames[2] = "Вторая новая";
  regionNames[10] = "Северо-Запад";
  EXPECT_EQ(actual(*layer), expected(orgNames, regionNames));

  // An empty layer is left alone: nothing is read, nothing is added.
  Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
  created->OpenEmpty();
  statements.clear();
  Perform(TLayerDereferenceController::UpdatingName, created);
  Perform(TLayerDereferenceController::RegisteredName, created);
  EXPECT_TRUE(statements.empty());
  EXPECT_EQ(created->GetData()->RecordCount(), 0);
}

// Most layers have nothing to calculate: their pipeline is the post-filter alone. The restrictions
// the select cannot apply (fields it does not read, names a dereference gives) still remove the
// rows they refuse, whether the post-filter runs alone or after other steps, and a step a
// listener adds runs beside it.
TEST_F(DereferenceTest, RowsTheSelectCannotRestrictArePostFilteredWhateverTheSteps) {
  std::map<int, int> orgIds;
  const std::string orgs = Book("ПостФильтр", {{1, "Первая"}, {2, "Вторая"}}, orgIds);
  auto layerWithStates = [&](const std::string& alias) {
    const int id = Builder->AddLayer(alias, "ПостФильтр");
    for (const char* name : {"ID", "LayerRef", "DocStateRef", "AcceptDate"})
      Builder->AddField(id, Field(name, name, 1, 0));
    return id;
  };
  const std::string plain = UniqueAlias("Тест.ПостФильтр.Простой");
  const int plainId = layerWithStates(plain);
  Builder->AddField(plainId, Field("Код", "INTFIELD00", 1, 1));
  // Role 3: not read by the select, so it holds nothing in memory.
  Builder->AddField(plainId, Field("Пометка", "STRFIELD00", 3, 3));
  const std::string linked = UniqueAlias("Тест.ПостФильтр.Ссылки");
  const int linkedId = layerWithStates(linked);
  Reference(linkedId, "Org", "INTFIELD00", "OrgName", "STRFIELD00", orgs);
  for (int code : {1, 2, 1}) {
    Builder->AddRow(plainId, {{"INTFIELD00", Variant(code)}});
    Builder->AddRow(linkedId, {{"INTFIELD00", Variant(code)}});
  }

  // A step of a registered controller that a listener of the layer adds (priority 60: before
  // the post-filter); it notes how many rows it saw.
  const char* kStep = "Тест.ПостФильтр.Шаг";
  std::vector<int> seen;
  Ref<IClassRegistrator> registrator = Ucontrollerfactory::ControllersRegistrator();
  registrator->RegisterInstance(
      kStep, Ref<IInterface>(
                 Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
                   seen.push_back(p->Get_AsItf<ILayer>("Layer")->GetData()->RecordCount());
                 }))));
  struct TUnregister {
    Ref<IClassRegistrator> Registrator;
    const char* Name;
    ~TUnregister() { Registrator->UnregisterClass(Name); }
  } unregister{registrator, kStep};
  auto addStep = [&](ILayer& layer) {
    layer.ConnectController(
        "ФормированиеОписанияКонвейераДляВычисленияНаСлое",
        Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
          auto step = MakeRef<TPipelineControllerDefImpl>(kStep, "", 60);
          step->Get_ParamsPassing()->Add(Ref<IInterface>(Ref<ICallerParamMappingDef>(
              MakeRef<TCallerParamMappingDefImpl>("Layer", "Параметры", "Layer", 0))));
          p->Get_AsItf<IList>("Описание")->Add(Ref<IInterface>(Ref<IPipelineControllerDef>(step)));
        })));
  };
  auto rows = [&](const std::string& alias, std::vector<std::pair<std::string, Variant>> context,
                  bool withStep = false) {
    Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
    if (withStep) addStep(*created);
    Ref<IVariables> vars = CoVariables::Create();
    for (const auto& [name, value] : context) vars->SetValue(name, value);
    dynamic_cast<TLayer&>(*created).Open(Ref<IInterface>(vars), true);
    return created->GetData()->RecordCount();
  };

  for (bool withStep : {false, true}) {
    SCOPED_TRACE(withStep ? "a step added" : "the post-filter alone");
    seen.clear();
    EXPECT_EQ(rows(plain, {}, withStep), 3);
    EXPECT_EQ(rows(plain, {{"$Layer.Код", Variant(1)}}, withStep), 2);
    EXPECT_EQ(rows(plain, {{"$Layer.Пометка", Variant("x")}}, withStep), 0);
    EXPECT_EQ(seen, withStep ? std::vector<int>({3, 2, 3}) : std::vector<int>());
  }
  // Dereferenced first, the names pass the post-filter or not.
  EXPECT_EQ(rows(linked, {{"$Layer.OrgName", Variant("Первая")}}), 2);
  EXPECT_EQ(rows(linked, {{"$Layer.OrgName", Variant("Третья")}}), 0);
  EXPECT_EQ(rows(linked, {{"$Layer.OrgName", Variant("Вторая")}}, true), 1);
  EXPECT_EQ(seen.back(), 3);
}

// ---- Formulas over layers -----------------------------------------------------------------------

class FormulaInLayersTest : public DataFormingTest {
 protected:
  //! A stored layer of codes and sums in the database; answers its alias.
  std::string StoredSums(const std::vector<std::pair<int, double>>& rows) {
    const std::string alias = UniqueAlias("Тест.Источник");
    const int id = Builder->AddLayer(alias, "Источник");
    for (const char* name : {"ID", "LayerRef", "DocStateRef", "AcceptDate"})
      Builder->AddField(id, Field(name, name, 1, 0));
    Builder->AddField(id, Field("Код", "INTFIELD00", 1, 1));
    Builder->AddField(id, Field("Сумма", "FLOATFIELD00", 2, 2));
    for (auto [code, sum] : rows)
      Builder->AddRow(id, {{"INTFIELD00", Variant(code)}, {"FLOATFIELD00", Variant(sum)}});
    return alias;
  }
  //! The formula that totals "Сумма" of a source layer into one row.
  static std::string SumOf(const std::string& alias) {
    return "ВзятьИз(\"" + alias + "\",\"Сумма\",\"\",да)";
  }
  //! How many formula prototypes the manager lists.
  int FormulaPrototypes() {
    int count = 0;
    for (int i = 0; i < Manager->Prototypes()->Size(); ++i)
      if (Text::StartsText(TCalcFormulaInLayers::PrototypePrefix,
                           LayerAliasOf(Supports<ILayer>(Manager->Prototypes()->Get(i)))))
        ++count;
    return count;
  }
  static double Evaluate(TCalcFormulaInLayers& formula, const std::string& text,
                         const Ref<IInterface>& context = nullptr) {
    Variant value;
    formula.ParseValue(text, context, value);
    EXPECT_TRUE(value.IsNumeric());
    return value.AsDouble();
  }
};

TEST_F(FormulaInLayersTest, AFormulaGetsOnePrototypePerFieldTypeAndTotalFunction) {
  const std::vector<std::pair<int, double>> rows = {{1, 10}, {2, 20.5}, {3, 30}};
  double total = 0;  // the oracle
  for (auto [code, sum] : rows) total += sum;
  const std::string formula = SumOf(StoredSums(rows));

  auto evaluator = MakeRef<TCalcFormulaInLayers>();
  EXPECT_EQ(evaluator->PrototypeAlias(formula), "ФормулыВычислений.Авто.4SUM" + formula);
  const int before = FormulaPrototypes();
  // A nil context: the formula layer runs with an empty one.
  EXPECT_DOUBLE_EQ(Evaluate(*evaluator, formula), total);
  Ref<ILayer> prototype = Manager->FindPrototype(Variant(evaluator->PrototypeAlias(formula)));
  ASSERT_TRUE(prototype);
  EXPECT_LE(prototype->LayerID(), -10001) << "a temporary layer";
  EXPECT_TRUE(Text::SameText(prototype->GetDescription()->TableName(), "CalcData"));
  EXPECT_EQ(FormulaPrototypes(), before + 1);

  // The same formula again reuses the prototype.
  EXPECT_DOUBLE_EQ(Evaluate(*evaluator, formula), total);
  EXPECT_EQ(FormulaPrototypes(), before + 1);
  EXPECT_EQ(Manager->FindPrototype(Variant(evaluator->PrototypeAlias(formula))), prototype);

  // Another field type, set by its name, registers a second one.
  evaluator->SetValue("ТипПоля", Variant(2));
  EXPECT_EQ(evaluator->FieldType, 2);
  EXPECT_DOUBLE_EQ(Evaluate(*evaluator, formula), total);
  EXPECT_EQ(FormulaPrototypes(), before + 2);
  EXPECT_NE(Manager->FindPrototype(Variant(evaluator->PrototypeAlias(formula))), prototype);

  // Another total function: the biggest of the rows.
  evaluator->SetValue("АгрегирующаяФункция", Variant("MAX"));
  EXPECT_EQ(evaluator->GetValue("АгрегирующаяФункция"), Variant("MAX"));
  EXPECT_DOUBLE_EQ(Evaluate(*evaluator, formula), 30);
  EXPECT_EQ(FormulaPrototypes(), before + 3);

  // A copy keeps the settings.
  Ref<TCalcFormulaInLayers> copy =
      Ref<TCalcFormulaInLayers>(dynamic_cast<TCalcFormulaInLayers*>(evaluator->Clone().get()));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), evaluator.get());
  EXPECT_EQ(copy->FieldType, 2);
  EXPECT_EQ(copy->AgrFunc, "MAX");
}

TEST_F(FormulaInLayersTest, EveryKindOfContextReachesTheFormulaLayer) {
  const std::string formula = SumOf(StoredSums({{1, 10}, {2, 20}, {3, 30}}));
  TCalcFormulaInLayers evaluator;
  const Variant condition("Код = 2");

  Ref<IParamValues> params = TParamValues::Create({{"$Source.Condition", condition}});
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(params)), 20) << "parameters";

  Ref<IVariables> variables = CoVariables::Create();
  variables->SetValue("$Source.Condition", condition);
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(variables)), 20) << "variables";

  // A layer as the context: it is told about the formula layer and hands on its parameters.
  const int id = Builder->AddLayer(UniqueAlias("Тест.Контекст"), "Контекст");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Ref<TLayer> source = OpenDescribedLayer(id);
  source->GetContextParams()->SetValue("$Source.Condition", Variant("Код = 3"));
  std::string told;
  source->ConnectController(
      "НастройкаСлояИсточника",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        told = LayerAliasOf(p->Get_AsItf<ILayer>("Источник"));
      })));
  source->ConnectController(
      "ПередачаПараметров",
      Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
        Uvariablesobject::PassParamIfPresent(p->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи"),
                                             "$Source.Condition");
      })));
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(Ref<ILayer>(source))), 30);
  EXPECT_EQ(told, evaluator.PrototypeAlias(formula));

  // An empty condition restricts nothing; an object that is none of the three is no context.
  params->Set_Value("$Source.Condition", Variant(""));
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(params)), 60);
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(MakeRef<TArrayList>())), 60);
}

TEST_F(FormulaInLayersTest, TheSourceConditionIsBoundNotPasted) {
  const std::string formula = SumOf(StoredSums({{424242, 7}, {1, 100}}));
  TCalcFormulaInLayers evaluator;
  std::vector<std::string> statements;
  Ref<TQueryManager> server = Manager->GetQueryManager();
  server->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  struct TLogEnd {
    Ref<TQueryManager> Server;
    ~TLogEnd() { Server->SetStatementLog(nullptr); }
  } end{server};
  Ref<IParamValues> params = TParamValues::Create({{"$Source.Condition", Variant("Код = 424242")}});
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(params)), 7);
  ASSERT_FALSE(statements.empty());
  bool sourceRead = false;
  for (const std::string& sql : statements) {
    EXPECT_EQ(sql.find("424242"), std::string::npos) << sql;
    sourceRead = sourceRead || Text::UpperCase(sql).find("LAYERDATA") != std::string::npos;
  }
  EXPECT_TRUE(sourceRead) << "the source layer was read from the database";
}

TEST_F(FormulaInLayersTest, AFormulaOnSeveralLinesIsEvaluatedEveryTime) {
  const std::string alias = StoredSums({{1, 1.5}, {2, 2}});
  TCalcFormulaInLayers evaluator;
  const std::string lines = "ВзятьИз(\"" + alias + "\",\n\t\"Сумма\",\r\n\"\",да)";
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, lines), 3.5);
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, lines), 3.5);
  EXPECT_EQ(evaluator.PrototypeAlias("a\\b\n"), "ФормулыВычислений.Авто.4SUMa\\\\b\\x0A");
  // The same text on one line is another formula with its own prototype and the same value.
  const int before = FormulaPrototypes();
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, SumOf(alias)), 3.5);
  EXPECT_EQ(FormulaPrototypes(), before + 1);
}

TEST_F(FormulaInLayersTest, LongFormulasThatShareTheirBeginningStayApart) {
  const std::string alias = StoredSums({{1, 1}, {2, 10}, {3, 100}});
  TCalcFormulaInLayers evaluator;
  // Two filters differing only at their ends, far past the usual length of an alias.
  std::string common = "Код > 0";
  while (common.size() < 900) common += " and Код <> 999";
  auto formula = [&](int code) {
    return "ВзятьИзСФильтром(\"" + alias + "\",\"Сумма\",\"\",да,\"" + common + " and Код <> " +
           std::to_string(code) + "\")";
  };
  EXPECT_LE(Text::Length(evaluator.PrototypeAlias(formula(1))), 255u);
  EXPECT_NE(evaluator.PrototypeAlias(formula(1)), evaluator.PrototypeAlias(formula(3)));
  const int before = FormulaPrototypes();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula(1)), 110) << pass;
    EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula(3)), 11) << pass;
    EXPECT_EQ(FormulaPrototypes(), before + 2) << "one prototype per text";
  }

  // A digest taken by another text: the prototype of formula 1 listed under the alias of
  // formula 2 does not answer for formula 2.
  Ref<ILayer> first = Manager->FindPrototype(Variant(evaluator.PrototypeAlias(formula(1))));
  ASSERT_TRUE(first);
  Ref<ILayerDescription> taken = Supports<ILayerDescription>(first->GetDescription()->Clone());
  Ref<TStaticSet> row = taken->GetDataSet();
  row->Edit();
  row->FieldByName("ID")->SetAsInteger(NewTemporaryLayerID());
  row->FieldByName("Alias")->SetAsString(evaluator.PrototypeAlias(formula(2)));
  row->Post();
  Manager->RegisterPrototype(taken, false, false);
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula(2)), 101);
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula(2)), 101);
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula(1)), 110);
}

//! An aspect connected to an object: its property "Объект" is what it is attached to.
class TTestAspect : public TBaseObject {
 public:
  QUILLON_CLASS(TTestAspect, TBaseObject)
  Ref<IInterface> Object;
  const TPropertyTable* GetPropertyTable() const override {
    static const TPropertyTable table(
        TBaseObject::GetPropertyTable(),
        {PropOf<TTestAspect>(
            "Объект", ptObject, [](TTestAspect& a) { return Variant(a.Object); },
            [](TTestAspect& a, const Variant& v) { a.Object = v.AsInterface(); })});
    return &table;
  }
};

TEST_F(FormulaInLayersTest, AspectsNamedByTheContextAreConnectedForTheCalculationOnly) {
  const std::string formula = SumOf(StoredSums({{1, 5}, {2, 6}}));
  // The aspects controller of the interfaces: it attaches one aspect per listed name and
  // answers them; what it was asked and whether the aspects were attached during the
  // calculation are recorded.
  struct TCall {
    std::string Interface, List;
  };
  std::vector<TCall> calls;
  std::vector<Ref<TTestAspect>> aspects;
  std::vector<bool> attachedWhileCalculating;
  const char* kConnect = "Платформа.Интерфейсы.ПодключитьАспекты";
  Ref<IClassRegistrator> registrator = Ucontrollerfactory::ControllersRegistrator();
  registrator->RegisterInstance(
      kConnect,
      Ref<IInterface>(
          Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
            Ref<ILayer> layer = p->Get_AsItf<ILayer>("Интерфейс");
            calls.push_back({LayerAliasOf(layer), VarToStr(p->Get_Value("СписокАспектов"))});
            auto list = MakeRef<TArrayList>();
            for (const std::string& name : Text::CommaTextSplit(calls.back().List)) {
              auto aspect = MakeRef<TTestAspect>();
              aspect->Object = Ref<IInterface>(layer);
              aspect->SetInternalObjectName(name);
              aspects.push_back(aspect);
              list->Add(Ref<IInterface>(Ref<IObject>(aspect)));
            }
            layer->ConnectController(
                "ФормированиеОписанияКонвейераДляВычисленияНаСлое",
                Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
                  for (const auto& a : aspects) attachedWhileCalculating.push_back(bool(a->Object));
                })));
            p->Set_AsItf("СписокПодключенныхАспектов", Ref<IInterface>(Ref<IList>(list)));
          }))));
  struct TUnregister {
    Ref<IClassRegistrator> Registrator;
    const char* Name;
    ~TUnregister() { Registrator->UnregisterClass(Name); }
  } unregister{registrator, kConnect};

  TCalcFormulaInLayers evaluator;
  // No aspects named: the controller is not asked.
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula), 11);
  EXPECT_TRUE(calls.empty());

  // Named by the formula's own context.
  Ref<IParamValues> params = TParamValues::Create({{"$Source.Aspects", Variant("А,Б")}});
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(params)), 11);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Interface, evaluator.PrototypeAlias(formula));
  EXPECT_EQ(calls[0].List, "А,Б");
  ASSERT_EQ(aspects.size(), 2u);
  EXPECT_EQ(attachedWhileCalculating, (std::vector<bool>{true, true}));
  for (const auto& aspect : aspects) EXPECT_FALSE(aspect->Object) << "detached after the call";

  // Named by a source layer given as the context.
  const int id = Builder->AddLayer(UniqueAlias("Тест.Аспекты"), "Аспекты");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Ref<TLayer> source = OpenDescribedLayer(id);
  source->GetContextParams()->SetValue("$Source.Aspects", Variant("В"));
  aspects.clear();
  EXPECT_DOUBLE_EQ(Evaluate(evaluator, formula, Ref<IInterface>(Ref<ILayer>(source))), 11);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].List, "В");
  ASSERT_EQ(aspects.size(), 1u);
  EXPECT_FALSE(aspects[0]->Object);
}

TEST_F(FormulaInLayersTest, TheRegistryHandsOutCopiesThatAreNoControllers) {
  auto root = Uglobalvars::ObjectFactory();
  Ref<IValueParser> first, second;
  ASSERT_TRUE(root->CreateObjectGetItf<IValueParser>(TCalcFormulaInLayers::RegisteredName, first));
  ASSERT_TRUE(root->CreateObjectGetItf<IValueParser>(TCalcFormulaInLayers::RegisteredName, second));
  EXPECT_NE(first.get(), second.get());
  Supports<IObjectPropsAccessor>(first)->SetValue("ТипПоля", Variant("2"));
  EXPECT_EQ(Supports<IObjectPropsAccessor>(first)->GetValue("ТипПоля"), Variant(2));
  EXPECT_EQ(Supports<IObjectPropsAccessor>(second)->GetValue("ТипПоля"), Variant(4));
  Ref<IController> controller;
  EXPECT_FALSE(
      root->CreateObjectGetItf<IController>(TCalcFormulaInLayers::RegisteredName, controller));
  // As a value parser it evaluates.
  const std::string formula = SumOf(StoredSums({{1, 2.5}, {2, 4}}));
  Variant value;
  first->Parse(formula, nullptr, value);
  EXPECT_EQ(value, Variant(6.5));
}

}  // namespace
