// The data-forming steps of layers and the evaluators of formulas, over layers described in a
// test database and reached through the running layers manager: the expression calculator over
// a record, classifier levels and grouping by keys merged through the data set, dereferences of
// reference books stored in the database, and formulas evaluated over layers.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "layer-controllers/LayerExpressionCalculator.h"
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
  Ref<TLayer> OpenDescribedLayer(int id) {
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    description->SetQueryManager(Database);
    description->Open(id);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 0);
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

}  // namespace
