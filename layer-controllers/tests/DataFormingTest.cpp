// The data-forming steps of layers and the evaluators of formulas, over layers described in a
// test database and reached through the running layers manager: the expression calculator over
// a record, classifier levels and grouping by keys merged through the data set, dereferences of
// reference books stored in the database, and formulas evaluated over layers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "layer-controllers/LayerExpressionCalculator.h"
#include "layer-controllers/LayerGroupingControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayerCustomizer.h"
#include "layer-runtime/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

std::string Message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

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
      EXPECT_EQ(Message([&] { calculator->Calculate(c.Expression, value); }),
                "TLayerExpressionCalculator: Ошибка вычисления выражения: " + c.Error);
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
  EXPECT_NE(Message([&] { step->Perform(LayerParams("Layer", Ref<ILayer>(layer))); }), "no error");
  EXPECT_EQ(Rows(data, {"КБК", "КБК.Уровень01", "КБК.Уровень02", "Сумма"}), expected);
  EXPECT_EQ(fieldsData->Filter(), "FieldRole=2");
  EXPECT_TRUE(fieldsData->Filtered());
}

TEST_F(DataFormingTest, GroupingStepsRefuseALayerWithoutInMemoryData) {
  // A layer not built yet has no data set.
  Ref<ILayer> unbuilt(MakeRef<TLayer>());
  ASSERT_FALSE(unbuilt->GetData());
  EXPECT_EQ(Message([&] { TLayerCalcClsLevelController().Perform(LayerParams("Layer", unbuilt)); }),
            "TLayerCalcClsLevelController.Perform: в Layer.Data требуется TStaticSet");
  EXPECT_EQ(
      Message([&] { TLayerInnerGroupDataController().Perform(LayerParams("Слой", unbuilt)); }),
      "TLayerInnerGroupDataController.Perform: в Layer.Data требуется TStaticSet");
  // The grouping step takes its layer under "Слой", not "Layer".
  EXPECT_NE(
      Message([&] { TLayerInnerGroupDataController().Perform(LayerParams("Layer", unbuilt)); }),
      "no error");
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
  EXPECT_NE(
      Message([&] {
        step->Perform(LayerParams("Слой", Ref<ILayer>(layer),
                                  {{"СтрокаГруппировки", Variant("keys=Код;Сумма=sum(Нет)")}}));
      }),
      "no error");
  EXPECT_EQ(Rows(data, {"Код", "Сумма"}),
            (std::vector<std::string>{"Код=1 Сумма=10", "Код=2 Сумма=5", "Код=1 Сумма=7"}));
}

}  // namespace
