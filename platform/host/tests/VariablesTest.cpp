#include "platform/host/Variables.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

namespace {

TEST(VariablesTest, AMissingNameReadsEmptyNeverAnError) {
  Ref<IVariables> v = CoVariables::Create();
  EXPECT_TRUE(v->GetValue("Нет такой").IsEmpty());
  v->SetValue("Было", 1);
  EXPECT_TRUE(v->Delete("Было"));
  EXPECT_TRUE(v->GetValue("Было").IsEmpty());
  EXPECT_FALSE(v->Exists("Было"));
  EXPECT_FALSE(v->Delete("Было"));
  v->SetValue("Null", Variant::Null());
  EXPECT_TRUE(v->Exists("Null"));
  EXPECT_TRUE(v->GetValue("Null").IsNull()) << "a held Null is not a missing name";
}

TEST(VariablesTest, NamesIgnoreCaseKeepOrderAndReplaceInPlace) {
  Ref<IVariables> v = CoVariables::Create();
  v->SetValue("Слой", 1);
  v->SetValue("$Layer.Alias", "Документ");
  v->SetValue("Ёлка", true);
  v->SetValue("СЛОЙ", 2);
  v->SetValue("ёЛКА", false);
  ASSERT_EQ(v->Count(), 3);
  EXPECT_EQ(v->GetName(0), "Слой") << "the first spelling of a name stays";
  EXPECT_EQ(v->GetValue("слой"), Variant(2));
  EXPECT_EQ(v->GetValueByIndex(2), Variant(false));
  EXPECT_EQ(v->GetValue("$LAYER.alias"), Variant("Документ"));

  EXPECT_TRUE(v->Delete("слой"));
  EXPECT_EQ(v->GetName(0), "$Layer.Alias") << "later indexes shift";
  EXPECT_THROW(v->GetName(2), EIndexOutOfBoundsException);
  EXPECT_THROW(v->GetValueByIndex(-1), EIndexOutOfBoundsException);
  v->Clear();
  EXPECT_EQ(v->Count(), 0);
}

TEST(VariablesTest, AddAllReplacesHeldNamesInPlaceAndAppendsNewOnes) {
  Ref<IVariables> target = CoVariables::Create();
  target->SetValue("A", 1);
  target->SetValue("B", 2);
  Ref<IVariables> source = CoVariables::Create();
  source->SetValue("C", 3);
  source->SetValue("a", 10);
  target->AddAll(source);
  ASSERT_EQ(target->Count(), 3);
  EXPECT_EQ(target->GetName(0), "A");
  EXPECT_EQ(target->GetValueByIndex(0), Variant(10));
  EXPECT_EQ(target->GetName(2), "C");

  target->AddAll(target);  // adding itself changes nothing
  EXPECT_EQ(target->Count(), 3);

  target->Assign(source);
  ASSERT_EQ(target->Count(), 2);
  EXPECT_EQ(target->GetName(0), "C");
  target->Assign(target);
  EXPECT_EQ(target->Count(), 2);
}

TEST(VariablesTest, PackAndUnpackKeepNestedVariables) {
  Ref<IVariables> inner = CoVariables::Create();
  inner->SetValue("Фильтр", "ID > 5");
  Ref<IVariables> outer = CoVariables::Create();
  outer->SetValue("Число", 7);
  outer->SetValue("$Grid.ColumnFilters", inner);
  outer->SetValue("Массив", Variant::ArrayOf({Variant(1), Variant("два")}));

  Variant packed = outer->Pack();
  Ref<IVariables> loaded = CoVariables::Create();
  loaded->SetValue("Старое", 1);
  loaded->Unpack(packed);
  ASSERT_EQ(loaded->Count(), 3);
  EXPECT_FALSE(loaded->Exists("Старое")) << "loading replaces the contents";
  EXPECT_EQ(loaded->GetValue("Число"), Variant(7));
  auto nested = Supports<IVariables>(loaded->GetValue("$grid.columnfilters").AsInterface());
  ASSERT_TRUE(nested);
  EXPECT_NE(nested.get(), inner.get()) << "loading makes new objects";
  EXPECT_EQ(nested->GetValue("Фильтр"), Variant("ID > 5"));
  EXPECT_EQ(loaded->GetValue("Массив"), outer->GetValue("Массив"));

  EXPECT_THROW(loaded->Unpack(Variant("не упаковано")), EIllegalArgumentException);
  EXPECT_EQ(loaded->Count(), 3) << "a refused load keeps the contents";

  outer->SetValue("Сам", outer);  // a cycle cannot be packed
  EXPECT_THROW(outer->Pack(), EBaseException);
  outer->Delete("Сам");  // break the cycle so the objects go
}

}  // namespace
