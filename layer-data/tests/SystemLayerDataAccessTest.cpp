// System layers: read once per cache life, served from the cache until ResetCache.
#include <gtest/gtest.h>

#include "layer-data/SystemLayerDataAccess.h"
#include "layer-data/tests/LayerDataTestSupport.h"

namespace {

// Exercises the cached reading of system layers: the first open of a layer runs a load statement,
// later opens are served from memory, and ResetCache makes the next open load again. The helpers
// build layers that share the same two columns and count load statements in the log. Each test
// creates its layers first, then describes them and opens data sets through one access object,
// whose cache is the state under test.
class SystemLayerDataAccessTest : public TLayerDataTest {
 protected:
  int MakeSystemLayer(const std::string& alias) {
    const int id = Builder->AddSystemLayer(alias, "Системный " + alias);
    Builder->AddField(id, Spec("Имя", "STRFIELD03", 3, 1, 200));
    Builder->AddField(id, Spec("Порядок", "INTFIELD03", 1, 2));
    return id;
  }
  // Recognises a load by the marker text inside the statement, so a change to that text in the
  // access class would make this count 0.
  int Loads() const {
    int n = 0;
    for (const std::string& s : Statements)
      if (s.find("Загрузка системного слоя") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(SystemLayerDataAccessTest, ReadsEachLayerOnceUntilResetCache) {
  const int a = MakeSystemLayer("Система.Первый");
  const int b = MakeSystemLayer("Система.Второй");
  const int rowA = Builder->AddRow(a, {{"STRFIELD03", "альфа"}, {"INTFIELD03", 1}});
  Builder->AddRow(a, {{"STRFIELD03", "бета"}, {"INTFIELD03", 2}});
  Builder->AddRow(b, {{"STRFIELD03", "гамма"}, {"INTFIELD03", 3}});
  Ref<TLayerDescription> da = Describe(a), db = Describe(b);
  TSystemLayerDataAccess access(QueryManager.get());
  // The access object and the log start after the layers are built and described, so setup
  // statements stay out of the counts.
  LogStatements();

  auto open = [&](const Ref<TLayerDescription>& d) {
    Ref<TStaticSet> data = LayerDataSet(d);
    // Sorting by this column fixes the row order, so the expected lists do not depend on the order
    // in which the database returns rows.
    data->SetIndexFieldNames("Порядок");
    access.OpenData(d, *data);
    return ColumnTexts(*data, "Имя");
  };
  EXPECT_EQ(open(da), (std::vector<std::string>{"альфа", "бета"}));
  EXPECT_EQ(open(db), (std::vector<std::string>{"гамма"}));
  EXPECT_EQ(open(da), (std::vector<std::string>{"альфа", "бета"}));
  EXPECT_EQ(open(db), (std::vector<std::string>{"гамма"}));
  EXPECT_EQ(Loads(), 2);  // one per layer
  // No statement may carry the first layer's ID as literal digits in its text.
  for (const std::string& s : Statements)
    EXPECT_EQ(s.find(std::to_string(a)), std::string::npos) << s;

  // A change saved meanwhile is not seen until the cache is reset.
  TSqlParams p;
  p.SetParam("id", rowA);
  // The update goes straight to the table, past the access object, so nothing tells the cache that
  // its rows are out of date.
  QueryManager->ExecQuery("update LayerData set STRFIELD03 = 'изменено' where ID = @id", p);
  EXPECT_EQ(open(da), (std::vector<std::string>{"альфа", "бета"}));
  access.ResetCache();
  EXPECT_FALSE(access.Cache());
  EXPECT_EQ(open(da), (std::vector<std::string>{"изменено", "бета"}));
  // Two loads before the reset plus one for the single layer opened after it.
  EXPECT_EQ(Loads(), 3);
  // The column list covers the columns of every system layer of the table.
  EXPECT_NE(access.ColumnList().find("STRFIELD03"), std::string::npos);
  EXPECT_NE(access.ColumnList().find("INTFIELD03"), std::string::npos);
}

TEST_F(SystemLayerDataAccessTest, LayerWithoutRowsIsQueriedAgainAtEveryOpen) {
  const int filled = MakeSystemLayer("Система.Заполненный");
  Builder->AddRow(filled, {{"STRFIELD03", "строка"}});
  const int empty = MakeSystemLayer("Система.Пустой");
  TSystemLayerDataAccess access(QueryManager.get());
  Ref<TLayerDescription> df = Describe(filled), de = Describe(empty);
  Ref<TStaticSet> data = LayerDataSet(df);
  // Opening the filled layer first puts rows in the cache, so the later loads cannot be explained
  // by a cache that was still unused.
  access.OpenData(df, *data);
  LogStatements();
  for (int i = 0; i < 2; ++i) {
    Ref<TStaticSet> rows = LayerDataSet(de);
    access.OpenData(de, *rows);
    EXPECT_EQ(rows->RecordCount(), 0);
  }
  // Two opens give two loads: an empty result does not mark the layer as cached.
  EXPECT_EQ(Loads(), 2);
}

TEST_F(SystemLayerDataAccessTest, UnconnectedAccessFails) {
  // Built without a query manager; construction succeeds and the error comes at OpenData.
  TSystemLayerDataAccess access;
  Ref<TLayerDescription> d = Describe(MakeSystemLayer("Система.БезБазы"));
  Ref<TStaticSet> data = LayerDataSet(d);
  EXPECT_THROW(access.OpenData(d, *data), EBaseException);
}

}  // namespace
