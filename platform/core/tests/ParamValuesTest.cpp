#include <gtest/gtest.h>

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"

namespace {

TEST(ParamValuesTest, MissingNamesReadAsEmptyValuesNotErrors) {
  auto p = MakeRef<TParamValues>();
  p->Set_Value("Null", Variant::Null());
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
  EXPECT_TRUE(p->Exists("null"));
}

TEST(ParamValuesTest, TypedAccessorsRoundTrip) {
  auto p = MakeRef<TParamValues>();
  auto object = MakeRef<TStringValue>("x");
  p->Set_AsInteger("Целое", 42);
  p->Set_AsFloat("Дробное", 2.5);
  p->Set_AsString("Текст", "привет");
  p->Set_AsBoolean("Флаг", true);
  p->Set_AsObject("Указатель", static_cast<intptr_t>(0x123456789AB));
  p->Set_AsItf("Объект", object);
  EXPECT_EQ(p->Get_AsInteger("целое"), 42);
  EXPECT_EQ(p->Get_AsFloat("ДРОБНОЕ"), 2.5);
  EXPECT_EQ(p->Get_AsString("Текст"), "привет");
  EXPECT_TRUE(p->Get_AsBoolean("Флаг"));
  EXPECT_EQ(p->Get_AsObject("Указатель"), static_cast<intptr_t>(0x123456789AB));  // 64-bit
  EXPECT_TRUE(p->Get_AsItf("Объект") == Ref<IInterface>(object));
  EXPECT_EQ(p->Get_AsItf<IStringValue>("Объект")->GetValue(), "x");
  EXPECT_FALSE(p->Get_AsItf<IList>("Объект"));
  EXPECT_EQ(p->Get_AsString("Целое"), "42");
}

TEST(ParamValuesTest, SetReplacesInPlaceAndNamesKeepInsertionOrder) {
  auto p = TParamValues::Create({{"Первый", 1}, {"Второй", 2}, {"Ёжик", 3}});
  p->Set_Value("ПЕРВЫЙ", 10);
  p->Set_Value("ёЖИК", Variant::Null());  // "removing" sets Null
  p->Set_Value("С пробелом", "a");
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
  target->Assign(nullptr);
  EXPECT_EQ(target->Count(), 0);
}

TEST(ParamValuesTest, EntriesAreReachableAsPropertiesWithRecords) {
  auto p = TParamValues::Create(
      {{"Число", 5}, {"Текст", "а"}, {"Объект", Variant(MakeRef<TParamValues>())}});
  Ref<IObjectPropsAccessor> accessor = p;
  EXPECT_EQ(accessor->GetValue("число").AsInteger(), 5);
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
    auto record = Supports<IParamValues>(records->Get(i));
    EXPECT_EQ(record->Get_AsString(Ucorecollection::accPropParams[0]), rows[i].name);
    EXPECT_EQ(record->Get_AsInteger(Ucorecollection::accPropParams[1]), rows[i].type);
  }
}

}  // namespace
