/*
 * Exercises TParamValues as an ordered map from names to Variants, where lookup ignores letter
 * case and entries keep the order in which their names were first set. Values go in through the
 * setters, Create or Assign and come out by name, by index, as typed reads, or as property records
 * through IObjectPropsAccessor. The tests also pin ownership: a clone has its own entries but
 * points to the same nested objects, and Clear drops the references it held. Small and large sets
 * must answer alike, so the last test goes past kWalkedEntries, where an index of folded names
 * serves the lookups.
 */
#include <gtest/gtest.h>

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"

namespace {

TEST(ParamValuesTest, MissingNamesReadAsEmptyValuesNotErrors) {
  auto p = MakeRef<TParamValues>();
  p->Set_Value("Null", Variant::Null());
  // The first name was not set at all and the second holds Null; the typed getters must give the
  // same zero, empty text, false or empty reference for both.
  for (const char* name : {"Отсутствует", "Null"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(p->Get_AsInteger(name), 0);
    EXPECT_EQ(p->Get_AsFloat(name), 0.0);
    EXPECT_EQ(p->Get_AsString(name), "");
    EXPECT_FALSE(p->Get_AsBoolean(name));
    EXPECT_EQ(p->Get_AsObject(name), 0);
    EXPECT_FALSE(p->Get_AsItf(name));
  }
  EXPECT_TRUE(p->Get_Value("Отсутствует").IsEmpty());
  EXPECT_FALSE(p->Exists("Отсутствует"));
  // A Null value still counts as an entry, so Exists tells it from an unset name, here through
  // another letter case.
  EXPECT_TRUE(p->Exists("null"));
}

TEST(ParamValuesTest, TypedAccessorsRoundTrip) {
  auto p = MakeRef<TParamValues>();
  auto object = MakeRef<TStringValue>("x");
  p->Set_AsInteger("Целое", 42);
  p->Set_AsFloat("Дробное", 2.5);
  p->Set_AsString("Текст", "привет");
  p->Set_AsBoolean("Флаг", true);
  // The number takes 41 bits, so a path through a 32-bit integer would keep just 0x456789AB.
  p->Set_AsObject("Указатель", static_cast<intptr_t>(0x123456789AB));
  p->Set_AsItf("Объект", object);
  EXPECT_EQ(p->Get_AsInteger("целое"), 42);
  EXPECT_EQ(p->Get_AsFloat("ДРОБНОЕ"), 2.5);
  EXPECT_EQ(p->Get_AsString("Текст"), "привет");
  EXPECT_TRUE(p->Get_AsBoolean("Флаг"));
  EXPECT_EQ(p->Get_AsObject("Указатель"), static_cast<intptr_t>(0x123456789AB));  // 64-bit
  EXPECT_TRUE(p->Get_AsItf("Объект") == Ref<IInterface>(object));
  EXPECT_EQ(p->Get_AsItf<IStringValue>("Объект")->GetValue(), "x");
  // The typed read asks the stored object for the interface; a TStringValue gives no IList, so the
  // result is an empty reference and not an exception.
  EXPECT_FALSE(p->Get_AsItf<IList>("Объект"));
  // Reading under another type converts: the integer 42 comes back as its decimal text.
  EXPECT_EQ(p->Get_AsString("Целое"), "42");
}

TEST(ParamValuesTest, SetReplacesInPlaceAndNamesKeepInsertionOrder) {
  auto p = TParamValues::Create({{"Первый", 1}, {"Второй", 2}, {"Ёжик", 3}});
  // The entry is found ignoring case: index 0 keeps its place and its spelling "Первый", and its
  // value goes from 1 to 10.
  p->Set_Value("ПЕРВЫЙ", 10);
  p->Set_Value("ёЖИК", Variant::Null());  // "removing" sets Null
  p->Set_Value("С пробелом", "a");
  // Three created names plus the one with a space; the entry set to Null stays in the count.
  EXPECT_EQ(p->Count(), 4);
  EXPECT_EQ(p->GetNames(), "Первый,Второй,Ёжик,\"С пробелом\"");
  EXPECT_EQ(p->Get_Name(0), "Первый");
  EXPECT_EQ(p->Get_ValueByIndex(0).AsInteger(), 10);
  EXPECT_TRUE(p->Get_ValueByIndex(2).IsNull());
  EXPECT_THROW(p->Get_Name(4), EIndexOutOfBoundsException);
  EXPECT_THROW(p->Get_ValueByIndex(-1), EIndexOutOfBoundsException);
  p->Clear();
  EXPECT_EQ(p->Count(), 0);
  EXPECT_EQ(p->GetNames(), "");
}

TEST(ParamValuesTest, ParallelArraysMustHaveEqualLengths) {
  auto p =
      MakeRef<TParamValues>(std::vector<std::string>{"А", "Б"}, std::vector<Variant>{1, "два"});
  EXPECT_EQ(p->Get_AsString("Б"), "два");
  try {
    MakeRef<TParamValues>(std::vector<std::string>{"А", "Б"}, std::vector<Variant>{1});
    // FAIL records the failure and returns from the test, so the handler below runs just when the
    // constructor throws; there the message must show the number of names given, 2.
    FAIL() << "no exception";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_NE(std::string(e.what()).find("(2)"), std::string::npos) << e.what();
  }
}

TEST(ParamValuesTest, CloneIsIndependentButSharesNestedObjects) {
  auto nested = TParamValues::Create({{"Вложенный", 1}});
  auto source = TParamValues::Create({{"Число", 1}, {"Набор", Variant(nested)}});
  Ref<IParamValues> copy = source->CloneParams();
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy == Ref<IParamValues>(source));
  // Writes on both sides after the cloning show that neither set sees the other's changes.
  copy->Set_Value("Число", 2);
  copy->Set_Value("Новое", "x");
  source->Set_Value("Число", 3);
  EXPECT_EQ(copy->Get_AsInteger("Число"), 2);
  EXPECT_EQ(source->Get_AsInteger("Число"), 3);
  EXPECT_FALSE(source->Exists("Новое"));
  // Nested sets are shared, not copied.
  EXPECT_TRUE(copy->Get_AsItf("Набор") == Ref<IInterface>(nested));
  EXPECT_EQ(copy->GetClass()->ClassName(), "TParamValues");
}

TEST(ParamValuesTest, AssignReplacesEveryEntry) {
  auto target = TParamValues::Create({{"Старое", 1}});
  auto source = TParamValues::Create({{"А", 1}, {"Б", 2}});
  target->Assign(source);
  EXPECT_EQ(target->GetNames(), "А,Б");
  target->Assign(target);  // self-assignment keeps the entries
  EXPECT_EQ(target->Count(), 2);
  // A null source counts as an empty set, so the target loses its two entries.
  target->Assign(nullptr);
  EXPECT_EQ(target->Count(), 0);
}

TEST(ParamValuesTest, EntriesAreReachableAsPropertiesWithRecords) {
  auto p = TParamValues::Create(
      {{"Число", 5}, {"Текст", "а"}, {"Объект", Variant(MakeRef<TParamValues>())}});
  Ref<IObjectPropsAccessor> accessor = p;
  EXPECT_EQ(accessor->GetValue("число").AsInteger(), 5);
  // An unknown name adds an entry at the end, which is why four records are expected below though
  // the set was created with three.
  accessor->SetValue("Новое", 7);
  EXPECT_EQ(p->Get_AsInteger("Новое"), 7);
  EXPECT_TRUE(accessor->GetValue("Нет").IsEmpty());  // a missing entry reads Empty
  Ref<IList> records = accessor->GetPropNames();
  ASSERT_EQ(records->Size(), 4);
  struct Row {
    const char* name;
    int type;
  } rows[] = {
      {"Число", ptInteger}, {"Текст", ptString}, {"Объект", ptObject}, {"Новое", ptInteger}};
  for (int i = 0; i < 4; ++i) {
    // A record is itself a parameter set; the first two names in accPropParams are the keys of the
    // entry's name and of its type code.
    auto record = Supports<IParamValues>(records->Get(i));
    EXPECT_EQ(record->Get_AsString(Ucorecollection::accPropParams[0]), rows[i].name);
    EXPECT_EQ(record->Get_AsInteger(Ucorecollection::accPropParams[1]), rows[i].type);
  }
}

// A set filled again after Clear keeps the names of the earlier filling for reuse: whatever order
// the names come back in, each is found ignoring case, none is doubled, and the values of the
// earlier filling are gone.
TEST(ParamValuesTest, ASetFilledAgainAfterClearFindsEachNameOnceInTheNewOrder) {
  struct Case {
    const char* trace;
    std::vector<std::string> names;  // the second filling, set to 10, 11, 12, ...
    std::string expected;            // its GetNames
    std::vector<int> values;         // its values by index
  } cases[] = {
      {"same order", {"Грид", "Индекс", "Хинт"}, "Грид,Индекс,Хинт", {10, 11, 12}},
      {"fewer", {"Грид"}, "Грид", {10}},
      {"other case", {"ГРИД", "индекс"}, "ГРИД,индекс", {10, 11}},
      {"renamed first", {"Хинт", "Грид", "Индекс"}, "Хинт,Грид,Индекс", {10, 11, 12}},
      {"a new name between",
       {"Грид", "Новое", "Индекс", "Хинт"},
       "Грид,Новое,Индекс,Хинт",
       {10, 11, 12, 13}},
      {"twice in other case", {"Грид", "Индекс", "ИНДЕКС", "грид"}, "Грид,Индекс", {13, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    auto p = TParamValues::Create({{"Грид", 1}, {"Индекс", 2}, {"Хинт", "текст"}});
    p->Clear();
    EXPECT_EQ(p->Count(), 0);
    for (const char* name : {"Грид", "индекс", "ХИНТ"}) {
      EXPECT_FALSE(p->Exists(name)) << name;
      EXPECT_EQ(p->Find(name), nullptr) << name;
    }
    // The value is 10 plus the position in the list. In "twice in other case" ИНДЕКС overwrites 11
    // with 12 and грид overwrites 10 with 13, so two entries stay, holding 13 and 12.
    for (size_t i = 0; i < c.names.size(); ++i) p->Set_Value(c.names[i], static_cast<int>(10 + i));
    EXPECT_EQ(p->GetNames(), c.expected);
    ASSERT_EQ(p->Count(), static_cast<int>(c.values.size()));
    for (int i = 0; i < p->Count(); ++i) {
      EXPECT_EQ(p->Get_ValueByIndex(i).AsInteger(), c.values[i]);
      EXPECT_EQ(p->Get_AsInteger(Text::LowerCase(p->Get_Name(i))), c.values[i]);
    }
    // A name of the first filling that the second did not set is absent.
    EXPECT_EQ(p->Exists("хинт"), c.expected.find("Хинт") != std::string::npos);
  }
}

// Clear releases what the values hold at once, though the names stay for the next filling.
TEST(ParamValuesTest, ClearReleasesTheValues) {
  auto nested = TParamValues::Create();
  const int before = nested->RefCount();
  auto p = TParamValues::Create({{"Набор", Variant(nested)}});
  // The temporary Variants of the initializer list are gone by now, so the one extra reference is
  // the set's own.
  EXPECT_EQ(nested->RefCount(), before + 1);
  p->Clear();
  EXPECT_EQ(nested->RefCount(), before);
  EXPECT_TRUE(p->Get_Value("Набор").IsEmpty());
}

// Sets larger than the walked size keep an index of folded names: the same answers as a walk with
// SameText, in the order of appending, with replacement in place, after Clear, Assign and Clone.
TEST(ParamValuesTest, LargeSetsFindEveryNameIgnoringCaseInTheirOrder) {
  const size_t n = TParamValues::kWalkedEntries * 4 + 3;
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i)
    names.push_back((i % 2 ? "Параметр" : "Name") + std::to_string(i) + (i % 3 ? "ё" : "Ж"));
  auto p = MakeRef<TParamValues>();
  for (size_t i = 0; i < n; ++i) p->Set_Value(names[i], static_cast<int>(i));
  // Even entries are set again under upper-case names: entry 2 becomes 1002 while its spelling and
  // place stay, and entry 3 keeps the value 3.
  for (size_t i = 0; i < n; i += 2)
    p->Set_Value(Text::UpperCase(names[i]), static_cast<int>(i + 1000));
  auto check = [&](const Ref<IParamValues>& set, const char* trace) {
    SCOPED_TRACE(trace);
    ASSERT_EQ(set->Count(), static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(set->Get_Name(static_cast<int>(i)), names[i]);
      const int expected = static_cast<int>(i % 2 ? i : i + 1000);
      EXPECT_EQ(set->Get_AsInteger(Text::LowerCase(names[i])), expected) << names[i];
      EXPECT_EQ(set->Get_AsInteger(Text::UpperCase(names[i])), expected) << names[i];
    }
    // Entry 1 is "Параметр1ё", so this mix of parts from different entries must not be found.
    EXPECT_FALSE(set->Exists("Name1Ж"));
    EXPECT_FALSE(set->Exists(names[0] + "x"));
  };
  check(p, "filled");
  check(p->CloneParams(), "clone");
  auto target = TParamValues::Create({{"Старое", 1}});
  target->Assign(p);
  check(target, "assigned");
  // Filled again after Clear, in reverse: the index is built again for the new order.
  p->Clear();
  EXPECT_FALSE(p->Exists(names[0]));
  // The old value is compared before it counts, so the unsigned index runs from n - 1 down to 0
  // and stops without a wrapped pass.
  for (size_t i = n; i-- > 0;) p->Set_Value(names[i], static_cast<int>(i));
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(p->Get_AsInteger(Text::UpperCase(names[i])), static_cast<int>(i));
  EXPECT_EQ(p->Get_Name(0), names[n - 1]);
}

}  // namespace
