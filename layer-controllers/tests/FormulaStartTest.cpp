// Formulas over layers in the running system: the database holds a layer of sums, calculation
// methods whose calculator is "Платформа.Слои.ВычислитьФормулу" (one with settings) and named
// formulas over them; the system is started the way quillon starts it and the formulas are
// asked for by name.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controllers/NamedFormula.h"
#include "host/HostSession.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A system layer of text fields with "ИД" over the row identifier; answers its identifier.
int TextLayer(TMetadataBuilder& builder, const std::string& alias,
              const std::vector<std::string>& fields) {
  const int id = builder.AddSystemLayer(alias, alias);
  builder.AddField(id, FieldSpec("ID", "ID", 1, 0));
  builder.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
  builder.AddField(id, FieldSpec("ИД", "ID", 1, 2));
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldSpec spec = FieldSpec(fields[i], "STRFIELD0" + std::to_string(i), 3, 2);
    spec.FieldSize = 200;
    builder.AddField(id, spec);
  }
  return id;
}

void AddTexts(TMetadataBuilder& builder, int layer, const std::vector<Variant>& values) {
  std::vector<std::pair<std::string, Variant>> row;
  for (size_t i = 0; i < values.size(); ++i)
    row.emplace_back("STRFIELD0" + std::to_string(i), values[i]);
  builder.AddRow(layer, row);
}

constexpr const char* kSums = "Тест.ФормулыПоСлоям.Суммы";
const std::vector<std::pair<int, double>> kRows = {{1, 12.5}, {2, 40}, {3, 7.5}};

//! The layer of sums, the methods and the named formulas.
void StoreDefinitions(TQueryManager& db) {
  TMetadataBuilder builder(db);
  const int sums = builder.AddLayer(kSums, "Суммы");
  for (const char* name : {"ID", "LayerRef", "DocStateRef", "AcceptDate"})
    builder.AddField(sums, FieldSpec(name, name, 1, 0));
  builder.AddField(sums, FieldSpec("Код", "INTFIELD00", 1, 1));
  builder.AddField(sums, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  for (auto [code, sum] : kRows)
    builder.AddRow(sums, {{"INTFIELD00", Variant(code)}, {"FLOATFIELD00", Variant(sum)}});

  const int methods = TextLayer(builder, "Платформа.ФормулыВычислений.СправочникМетодовВычислений",
                                {"ИмяМетода", "ИмяВычислителя", "НастройкиВычислителя"});
  AddTexts(builder, methods,
           {"Выражение", "Платформа.ФормулыВычислений.ВычислитьВыражение", Variant::Null()});
  AddTexts(builder, methods, {"Слои", "Платформа.Слои.ВычислитьФормулу", Variant::Null()});
  AddTexts(builder, methods,
           {"СлоиМакс", "Платформа.Слои.ВычислитьФормулу", "АгрегирующаяФункция=MAX"});
  const int formulas = TextLayer(builder, "Платформа.ФормулыВычислений.ОписаниеФормул",
                                 {"ИмяФормулы", "ИмяМетодаВычисления", "ТекстФормулы"});
  const std::string total = std::string("ВзятьИз(\"") + kSums + "\",\"Сумма\",\"\",да)";
  AddTexts(builder, formulas, {"ИтогСумм", "Слои", total});
  AddTexts(builder, formulas, {"НаибольшаяСумма", "СлоиМакс", total});
}

Uhostsession::THost& Started() {
  static Uhostsession::THost host = [] {
    TTestDatabase& database = SharedTestDatabase();
    StoreDefinitions(*database.Connect());
    return Uhostsession::Start(Uhostsession::Attach(database.Path()),
                               database.Folder() + "/quillon.settings.xml");
  }();
  return host;
}

//! The value of an expression over named formulas, as the formula controller calculates it.
Variant Calculate(const std::string& expression) {
  Ref<IParamValues> params =
      TParamValues::Create({{"Формула", Variant(expression)}, {"ИмяВычислителя", "Выражение"}});
  Ucontrollersitf::CreateController("Платформа.ФормулыВычислений.ВычислитьФормулу")
      ->Perform(params);
  return params->Get_Value("Результат");
}

TEST(FormulaStartTest, NamedFormulasOverLayersGiveTheTotalsOfTheirSource) {
  Started();
  double total = 0, biggest = 0;  // the oracle
  for (auto [code, sum] : kRows) {
    total += sum;
    biggest = std::max(biggest, sum);
  }
  // The method with settings first: what it sets stays with its own copy of the evaluator.
  EXPECT_EQ(Calculate("НаибольшаяСумма"), Variant(biggest));
  EXPECT_EQ(Calculate("ИтогСумм"), Variant(total));
  EXPECT_EQ(Calculate("ИтогСумм - НаибольшаяСумма"), Variant(total - biggest));

  // A formula asked for by name from the registry of named formulas.
  Ref<INamedFormula> formula;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<INamedFormula>("ИтогСумм", formula));
  Variant value;
  formula->Calculate(nullptr, value);
  EXPECT_EQ(value, Variant(total));
}

}  // namespace
