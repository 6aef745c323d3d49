/*
 * Checks the enumeration store: lookups by value and by name, the lists and texts built from them,
 * and the reading behind them. The test metadata supplies the IDs of two enumerations, one with
 * the values 1 and 2, the other with 0 and 5. Each test makes its own store over the test
 * connection and compares the answers. Some also check the number of statements sent or the range
 * left on the cache, which correct answers alone would not reveal.
 */
#include "layer-model/EnumStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layer-model/tests/DescriptionTestSupport.h"

namespace {

// Gives each test a store of its own, so values read by one test cannot answer for another.
Ref<TEnumStore> NewStore() {
  TestMetadata();
  auto store = MakeRef<TEnumStore>();
  store->SetQueryManager(TestConnection());
  return store;
}

TEST(EnumStoreTest, EnumerationsAreReadOnceAndAgainAfterRefresh) {
  const TDescriptionMetadata& m = TestMetadata();
  Ref<TEnumStore> store = NewStore();
  // Made after NewStore(), so statements run while the store is set up stay out of the counts
  // below.
  TStatementCounter counter(*TestConnection());
  EXPECT_EQ(store->GetValueName(m.StatesEnum, 1), "Открыт");
  EXPECT_EQ(store->GetValueName(m.KindsEnum, 5), "with, comma");
  EXPECT_EQ(store->GetValueName(m.StatesEnum, 2), "Закрыт");
  EXPECT_EQ(store->GetValueName(m.KindsEnum, 0), "plain");
  EXPECT_EQ(store->FindValueByName(m.StatesEnum, "закрыт"), 2);
  // Five lookups over two enumerations cost two selects. The lookups alternate, so reading one
  // enumeration must not drop the other.
  EXPECT_EQ(counter.Count("from EnumValues"), 2);
  store->Refresh();
  EXPECT_EQ(store->GetValueName(m.StatesEnum, 1), "Открыт");
  EXPECT_EQ(store->GetValueName(m.StatesEnum, 2), "Закрыт");
  // Only the states are asked for again, which gives 2 + 1 = 3; a refresh that reread both
  // enumerations would give 4.
  EXPECT_EQ(counter.Count("from EnumValues"), 3);
}

TEST(EnumStoreTest, LookupsByValueAndByNameInAnyCase) {
  const TDescriptionMetadata& m = TestMetadata();
  Ref<TEnumStore> store = NewStore();
  // One name is Cyrillic and one Latin, so folding case for ASCII letters alone would fail here.
  EXPECT_EQ(store->FindEnumByName("состояния"), m.StatesEnum);
  EXPECT_EQ(store->FindEnumByName("KINDS"), m.KindsEnum);
  EXPECT_EQ(store->GetEnumName(m.StatesEnum), "Состояния");
  EXPECT_EQ(store->FindValueByName(m.StatesEnum, "ОТКРЫТ"), 1);
  EXPECT_EQ(store->FindValueByEnumAndName("kinds", "WITH, COMMA"), 5);
  EXPECT_EQ(store->FindValueByEnumAndName("Состояния", "открыт"), 1);
  std::string name;
  store->GetValueNameByEnumName("состояния", 2, name);
  EXPECT_EQ(name, "Закрыт");
  // The variant may hold either the name or the ID of an enumeration.
  EXPECT_EQ(store->EnumIDFromVariant(Variant("Kinds")), m.KindsEnum);
  EXPECT_EQ(store->EnumIDFromVariant(Variant(m.StatesEnum)), m.StatesEnum);
  // The order is by value: by name, "Закрыт" would come first.
  EXPECT_EQ(store->GetItems("состояния"), (std::vector<TStoreItem>{{"Открыт", 1}, {"Закрыт", 2}}));
  // A range left on the cache would hide the rows of other enumerations from the next lookup.
  EXPECT_FALSE(store->Cache().HasRange());
}

TEST(EnumStoreTest, UnknownEnumerationsAndValuesGiveEmptyAnswers) {
  const TDescriptionMetadata& m = TestMetadata();
  Ref<TEnumStore> store = NewStore();
  EXPECT_EQ(store->GetValueName(m.StatesEnum, 7), "");
  // -1 is also what a failed FindEnumByName() returns, so its result can be passed on without a
  // check.
  EXPECT_EQ(store->GetValueName(-1, 1), "");
  EXPECT_EQ(store->GetValueName(987654, 1), "");
  EXPECT_EQ(store->FindEnumByName("Нет такого"), -1);
  EXPECT_EQ(store->FindValueByName(m.StatesEnum, "Нет такого"), -1);
  EXPECT_EQ(store->FindValueByName(-1, "Открыт"), -1);
  EXPECT_EQ(store->FindValueByEnumAndName("Нет такого", "Открыт"), -1);
  EXPECT_EQ(store->GetEnumName(987654), "");
  // An unknown ID gives an empty data set, not a null reference.
  EXPECT_EQ(store->GetEnumValues(987654)->RecordCount(), 0);
  EXPECT_TRUE(store->GetItems("Нет такого").empty());
  // Starts filled to show that the text is cleared when nothing is found.
  std::string text = "x";
  store->GetPairsText(Variant("Нет такого"), true, text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(store->EnumIDFromVariant(Variant::Null()), -1);
  // A failed lookup leaves no restriction behind.
  EXPECT_FALSE(store->Cache().HasRange());
  EXPECT_EQ(store->GetValueName(m.StatesEnum, 1), "Открыт");
}

TEST(EnumStoreTest, PairsTextListsValuesInAscendingOrder) {
  const TDescriptionMetadata& m = TestMetadata();
  Ref<TEnumStore> store = NewStore();
  std::string text;
  // True puts the value before the name, false the name before the value.
  store->GetPairsText(Variant(m.StatesEnum), true, text);
  EXPECT_EQ(text, "1=Открыт,2=Закрыт");
  store->GetPairsText(Variant("Состояния"), false, text);
  EXPECT_EQ(text, "Открыт=1,Закрыт=2");
  store->GetPairsText(Variant(m.KindsEnum), true, text);
  // A pair with a comma in it is quoted as a whole, so the bare commas still separate pairs.
  EXPECT_EQ(text, "0=plain,\"5=with, comma\"");
}

TEST(EnumStoreTest, EnumValuesAreACopy) {
  const TDescriptionMetadata& m = TestMetadata();
  Ref<TEnumStore> store = NewStore();
  Ref<TStaticSet> values = store->GetEnumValues(m.StatesEnum);
  ASSERT_EQ(values->RecordCount(), 2);
  // Moves to the row of value 1, the one edited below and then looked up in the store.
  values->First();
  EXPECT_EQ(values->FieldByName("Val")->AsInteger(), 1);
  EXPECT_EQ(values->FieldByName("EnumRef")->AsInteger(), m.StatesEnum);
  values->Edit();
  values->FieldByName("Name")->SetAsString("Изменено");
  values->Post();
  EXPECT_EQ(store->GetValueName(m.StatesEnum, 1), "Открыт");
  EXPECT_EQ(store->GetEnumValuesByName("kinds")->RecordCount(), 2);
}

//! The base store over a plain table of names.
class TNamesTableStore : public TTableStore {
 public:
  // Adds no behaviour, so the test below exercises TTableStore itself.
  TNamesTableStore() : TTableStore({}) {}
};

TEST(EnumStoreTest, TheBaseStoreListsTheNamesOfATable) {
  const TDescriptionMetadata& m = TestMetadata();
  auto store = MakeRef<TNamesTableStore>();
  store->SetQueryManager(TestConnection());
  std::vector<TStoreItem> items = store->GetItems("Enums");
  // The list is searched, not compared whole, so other rows in the table do no harm.
  EXPECT_NE(std::find(items.begin(), items.end(), TStoreItem{"Состояния", m.StatesEnum}),
            items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), TStoreItem{"Kinds", m.KindsEnum}), items.end());
  // The table name goes into the select text: only a plain identifier is taken.
  EXPECT_THROW(store->GetItems("Enums where 1=1"), EBaseException);
}

}  // namespace
