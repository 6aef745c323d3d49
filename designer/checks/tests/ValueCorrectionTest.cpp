// The correction by SQL of one layer's faulty columns as one unit of work on the test database:
// the rows after it equal the values corrected in memory, and a fault at any of its statements
// leaves every column of the layer as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "designer/checks/AppliedTypeCheck.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace {

using namespace Uappliedtypecheck;

class ValueCorrectionTest : public TFaultyDatabaseFixture {
 protected:
  //! The two columns of the layer's rows, by ID, read by a plain select.
  std::map<int64_t, std::pair<std::string, std::string>> Rows(int layer) {
    TSqlParams params;
    params.SetParam("pLayer", Variant(layer));
    Ref<TStaticSet> rows = Db()->OpenQuery(
        "[PumpData]{SELECT ID, STRFIELD00, STRFIELD01 FROM LayerData WHERE LayerRef=@pLayer}",
        params);
    auto text = [&](int i) {
      return rows->Fields(i)->IsNull() ? std::string("<NULL>") : rows->Fields(i)->AsString();
    };
    std::map<int64_t, std::pair<std::string, std::string>> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out[rows->Fields(0)->AsLargeInt()] = {text(1), text(2)};
    return out;
  }
};

TEST_F(ValueCorrectionTest, CorrectsEveryColumnOfTheLayerOrNone) {
  const TValueRules rules = MakeValueRules(5, -6, 1, "");
  const int layer = Builder->AddLayer("Тест.ИсправлениеЗначений", "Исправление");
  const int other = Builder->AddLayer("Тест.ИсправлениеЗначений.Другой", "Другой");
  const std::vector<std::pair<const char*, const char*>> values = {
      {"12", "1234567"}, {"ABCDEFGH", "аб"}, {"12345", nullptr}, {nullptr, "123"}};
  for (const auto& [a, b] : values)
    Builder->AddRow(layer, {{"STRFIELD00", a ? Variant(a) : Variant::Null()},
                            {"STRFIELD01", b ? Variant(b) : Variant::Null()}});
  Builder->AddRow(other, {{"STRFIELD00", Variant("12")}, {"STRFIELD01", Variant("12")}});
  const auto before = Rows(layer);
  const auto otherBefore = Rows(other);
  auto corrected = [&](const std::string& v) {
    return v == "<NULL>" ? v : CorrectValue(rules, v, ValueFaults(rules, v));
  };

  // Two statements a column: the fill of short values and the cut of long ones.
  const std::vector<std::string> columns = {"STRFIELD00", "STRFIELD01"};
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    Statements.clear();
    FailAt = k;
    EXPECT_THROW(RunValueCorrection(*Db(), rules, "LayerData", columns, layer, std::nullopt),
                 EBaseException);
    FailAt = 0;
    EXPECT_EQ(Rows(layer), before);
  }
  Statements.clear();
  EXPECT_EQ(RunValueCorrection(*Db(), rules, "LayerData", columns, layer, std::nullopt), 5);
  EXPECT_EQ(Statements.size(), 4u);  // the faults above hit each of them
  const auto after = Rows(layer);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [id, pair] : before) {
    EXPECT_EQ(after.at(id).first, corrected(pair.first)) << id;
    EXPECT_EQ(after.at(id).second, corrected(pair.second)) << id;
  }
  EXPECT_EQ(Rows(other), otherBefore);
  EXPECT_THROW(RunValueCorrection(*Db(), rules, "LayerData", {"STRFIELD00", "X Y"}, layer, {}),
               EBaseException);
}

}  // namespace
