// The solve operations table and the solve info's sources and parameter maps.
#include <gtest/gtest.h>

#include "layer-model/FormulaCompiler.h"
#include "layer-model/LayerSolveInfo.h"
#include "platform/dataset/Field.h"
#include "platform/events/LayerInterfaces.h"

namespace {

// Operation numbers are not reused: two operations get 1 and 2, and the first one added after
// Clear gets 3, so a number from before cannot be mistaken for a new operation.
TEST(LayerSolveOperations, NumberingGoesOnAfterClear) {
  TLayerSolveOperations ops;
  TFormulaOperation op;
  op.OperationType = 1;
  op.FieldName = "А";
  op.SourceLayerName = "Src";
  op.Keys = "K";
  op.InsertFlag = 1;
  ops.AppendOperation(op);
  ops.AppendOperation(op);
  EXPECT_EQ(ops.RecordCount(), 2);
  ops.First();
  EXPECT_EQ(ops.GetOperationID(), 1);
  EXPECT_EQ(ops.GetOperationType(), 1);
  EXPECT_EQ(ops.GetFieldName(), "А");
  EXPECT_EQ(ops.GetSourceLayerName(), "Src");
  EXPECT_EQ(ops.GetKeys(), "K");
  EXPECT_EQ(ops.GetInsertFlag(), 1);
  ops.Next();
  EXPECT_EQ(ops.GetOperationID(), 2);
  ops.Clear();
  EXPECT_EQ(ops.RecordCount(), 0);
  ops.AppendOperation(op);
  ops.First();
  EXPECT_EQ(ops.GetOperationID(), 3);
  // Appending an operation does not fill this column; it stays null.
  EXPECT_TRUE(ops.FieldByName("GroupLevel")->IsNull());
}

// A key list is split at commas. A plain name maps to itself, while in b=c the right side becomes
// the parameter and the left side its source, giving $Layer.c=$Layer.b. Quoted constants give no
// line.
TEST(LayerSolveInfo, LayerParams) {
  const struct {
    std::vector<std::string> keyLists;
    std::vector<std::string> lines;
  } cases[] = {
      {{"a, b=c"}, {"$Layer.a=$Layer.a", "$Layer.c=$Layer.b"}},
      {{"a='x', b=\"y\""}, {}},
      {{""}, {}},
      {{"a", "b=a"}, {"$Layer.a=$Layer.b"}},            // a repeated name replaces its line
      {{"Год", "Код=ГОД"}, {"$Layer.Год=$Layer.Код"}},  // Cyrillic names compare without case
      {{"a", ""}, {"$Layer.a=$Layer.a"}},               // an empty list leaves the map
  };
  for (const auto& c : cases) {
    // Key lists add up within one object, so a case needs its own.
    TLayerSolveInfo info(nullptr);
    for (const auto& k : c.keyLists) info.AddLayerParams("Src", k);
    EXPECT_EQ(info.LayerParams("SRC"), c.lines) << c.keyLists.front();
  }
}

// Names are handed back in capitals, and the three spellings of one name make a single source in
// first place.
TEST(LayerSolveInfo, SourceNamesIgnoreCaseAndKeepTheFirst) {
  TLayerSolveInfo info(nullptr);
  info.AddSourceLayer(nullptr, "Бюджет");
  info.AddSourceLayer(nullptr, "бюджет");
  info.AddSourceLayer(nullptr, "БЮДЖЕТ");
  info.AddSourceLayer(nullptr, "Plan");
  ASSERT_EQ(info.SourceCount(), 2);
  EXPECT_EQ(info.SourceName(0), "БЮДЖЕТ");
  EXPECT_EQ(info.SourceName(1), "PLAN");
  EXPECT_FALSE(info.LayerSpecific);
  EXPECT_FALSE(info.HasResultFields);
}

}  // namespace
