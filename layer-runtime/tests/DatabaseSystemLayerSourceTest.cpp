// System layers read straight from the database, before any layers manager: each layer hands out
// its own rows only (layers share their data tables), aliases match ignoring case, and unknown or
// hostile aliases find nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "layer-runtime/layer/DatabaseSystemLayerSource.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// Stores system layers through the builder, then asks a source on the same connection whether an
// alias exists and what data it has. The layers keep their rows in one table, so a source that did
// not select by layer would return foreign rows and fail the comparison. SetUp must come before
// AddSystemLayer, which needs the builder and the suffix.
class DatabaseSystemLayerSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = SharedTestDatabase().Connect();
    Builder = std::make_unique<TMetadataBuilder>(*Database);
    // A new ID as suffix keeps aliases apart between tests: with 512 the first layer is
    // "Test.System.First.512".
    Suffix = std::to_string(Builder->NewID());
  }

  //! A system layer (Name, Amount) in the shared data table with `rows`; answers its alias.
  std::string AddSystemLayer(const std::string& name,
                             const std::vector<std::pair<std::string, int>>& rows) {
    const std::string alias = "Test.System." + name + "." + Suffix;
    const int id = Builder->AddSystemLayer(alias, name);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // Must name the same column the row loop below fills, since Rows reads the value back by field
    // name.
    Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 1));
    Builder->AddField(id, FieldSpec("Amount", "INTFIELD00", 1, 2));
    for (const auto& [text, amount] : rows)
      Builder->AddRow(id, {{"STRFIELD00", Variant(text)}, {"INTFIELD00", Variant(amount)}});
    return alias;
  }

  //! The rows of a data set as (Name, Amount), sorted.
  static std::vector<std::pair<std::string, int>> Rows(TStaticSet& data) {
    std::vector<std::pair<std::string, int>> rows;
    for (data.First(); !data.Eof(); data.Next())
      rows.emplace_back(data.FieldByName("Name")->AsString(),
                        data.FieldByName("Amount")->AsInteger());
    // The database's row order does not matter, but expected lists have to be written in sorted
    // order.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  Ref<TQueryManager> Database;
  std::unique_ptr<TMetadataBuilder> Builder;
  std::string Suffix;
};

TEST_F(DatabaseSystemLayerSourceTest, EachLayerHandsOutItsOwnRowsWhateverTheCaseOfTheAlias) {
  const std::string first = AddSystemLayer("First", {{"альфа «ё»", 1}, {"бета", 2}});
  const std::string second = AddSystemLayer("Second", {{"гамма", 30}});
  const std::string empty = AddSystemLayer("Empty", {});
  Ref<TDatabaseSystemLayerSource> source = MakeRef<TDatabaseSystemLayerSource>(Database);

  struct TCase {
    std::string alias;
    std::vector<std::pair<std::string, int>> rows;
  };
  // The layer without rows still has to give an active, empty data set, unlike an unknown alias,
  // which gives none.
  const std::vector<TCase> cases = {
      {first, {{"альфа «ё»", 1}, {"бета", 2}}},
      {second, {{"гамма", 30}}},
      {empty, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.alias);
    EXPECT_TRUE(source->LayerExists(c.alias));
    Ref<TStaticSet> data = source->OpenLayerData(c.alias);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->Active());
    EXPECT_EQ(Rows(*data), c.rows);
  }
  // Matched ignoring case, through the process's slot as the manager's start-up reads it.
  std::string shouted = second;
  // Changing case byte by byte is enough because the alias is plain ASCII.
  std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                 [](unsigned char ch) { return std::toupper(ch); });
  Ulayersmanager::SetSystemLayerSource(Ref<ISystemLayerSource>(source));
  EXPECT_TRUE(Ulayersmanager::GetSystemLayerSource()->LayerExists(shouted));
  Ref<TStaticSet> data = Ulayersmanager::GetSystemLayerSource()->OpenLayerData(shouted);
  // Cleared before the assertion, which leaves the test on failure and would otherwise keep this
  // source in the slot for later tests.
  Ulayersmanager::SetSystemLayerSource(nullptr);
  ASSERT_TRUE(data);
  EXPECT_EQ(Rows(*data), (std::vector<std::pair<std::string, int>>{{"гамма", 30}}));
}

TEST_F(DatabaseSystemLayerSourceTest, UnknownAndHostileAliasesFindNoLayer) {
  // Gives a condition widened by a quote or a wildcard a row to find; with no layer stored, the
  // checks below could pass for the wrong reason.
  const std::string known = AddSystemLayer("Known", {{"строка", 1}});
  Ref<TDatabaseSystemLayerSource> source = MakeRef<TDatabaseSystemLayerSource>(Database);
  for (const std::string& alias :
       {std::string("Test.System.Missing." + Suffix), std::string(), std::string("x' or '1'='1"),
        known + "' or ''='", std::string("%")}) {
    SCOPED_TRACE(alias);
    EXPECT_FALSE(source->LayerExists(alias));
    EXPECT_FALSE(source->OpenLayerData(alias));
  }
  // Shows that the refusals above do not come from a source that finds nothing at all.
  EXPECT_TRUE(source->LayerExists(known));
}

}  // namespace
