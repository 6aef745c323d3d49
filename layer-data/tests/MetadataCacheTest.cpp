// The table-column cache of compatibility mode as the layer selects use it: one probe per table
// whatever the letter case, select lists with nulls for missing columns.
#include <gtest/gtest.h>

#include "layer-data/LayerSaveQueries.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "layer-model/MetadataCache.h"
#include "platform/core/Text.h"

namespace {

// Checks two things that layer reading and saving rely on: a column cache that spends one
// statement per table, and query parameters that split a long text into column-sized chunks. The
// fixture supplies the query manager and the recorded Statements, whose count shows when the cache
// went to the database. The chunk test uses no fixture and works on a data set it fills itself.
class MetadataCacheTest : public TLayerDataTest {};

TEST_F(MetadataCacheTest, ProbesEachTableOnceAndNullsMissingColumns) {
  auto cache = MakeRef<TMetadataCache>();
  LogStatements();
  // The three calls spell the table in three letter cases yet leave one statement, so the cache
  // key must ignore case.
  EXPECT_TRUE(cache->FieldExists("LayerBlobs", "valueindex", *QueryManager));
  EXPECT_TRUE(cache->FieldExists("LAYERBLOBS", "RecordID", *QueryManager));
  EXPECT_FALSE(cache->FieldExists("layerblobs", "NoSuchColumn", *QueryManager));
  EXPECT_EQ(Statements.size(), 1u);
  // The blank entry between the commas is dropped, and the missing column becomes a typed null
  // under its own name, so readers still find that column in the result.
  EXPECT_EQ(cache->FilterColumns("LayerBlobs", "RecordID, ,NoSuchColumn", *QueryManager),
            "RecordID,cast(null as varchar(32)) NoSuchColumn");
  EXPECT_EQ(Statements.size(), 1u);
  // A table whose probe fails is not cached and the error reaches the caller.
  EXPECT_THROW(cache->FieldExists("NoSuchTable", "ID", *QueryManager), EBaseException);
  EXPECT_THROW(cache->FieldExists("NoSuchTable", "ID", *QueryManager), EBaseException);
  // One good probe plus two failed ones makes 3, as a failure leaves nothing to reuse.
  EXPECT_EQ(Statements.size(), 3u);
}

TEST(LongStringSectorQueryParamTest, ChunksNeverOverflowTheirColumns) {
  auto data = MakeRef<TStaticSet>();
  data->CreateField("Текст", ftString, 4096);
  data->Open();
  data->Append();
  struct Case {
    int characters;
    int size;
    std::vector<size_t> chunks;
  };
  const std::vector<Case> cases = {
      {2500, 1024, {1024, 1024, 452}},
      {100, 1024, {100, 0, 0}},
      {1100, 512, {512, 512, 76}},
  };
  for (const Case& c : cases) {
    std::string text;
    // In UTF-8 the two letters take one and two bytes, so a cut by bytes would not give the
    // expected character counts: 2500 splits into 1024, 1024 and 452.
    for (int i = 0; i < c.characters; ++i) text += i % 2 ? "ж" : "z";
    data->FieldByName("Текст")->SetAsString(text);
    std::string joined;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      auto param =
          MakeRef<TLongStringSectorQueryParam>(*data, "Текст", static_cast<int>(i), c.size);
      EXPECT_EQ(param->GetName(), "ls_Текст" + std::to_string(i));
      const std::string chunk = param->GetValue(data->ActiveBuffer()).AsString();
      EXPECT_EQ(Text::Length(chunk), c.chunks[i]) << c.characters << " chunk " << i;
      joined += chunk;
    }
    EXPECT_EQ(joined, text);
  }
}

}  // namespace
