// Property value strings and property settings applied to objects by path.
#include "controllers/ComponentSetup.h"

#include <gtest/gtest.h>

#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"

namespace {

class ComponentSetupTest : public testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

Ref<IParamValues> Container() {
  Ref<IParamValues> inner = TParamValues::Create({{"b", Variant("значение b")}});
  return TParamValues::Create({{"a", Variant(Ref<IInterface>(inner))}});
}

TEST_F(ComponentSetupTest, ValueStringsGiveTextOrTheValueTheyName) {
  struct Case {
    const char* text;
    Variant value;
  } cases[] = {
      {"", Variant("")},
      {"   ", Variant("")},
      {"  текст  ", Variant("текст")},
      {"Фабрика:", Variant("Фабрика:")},  // without ">" it is literal text
      {">Контейнер:a.b", Variant("значение b")},
      {" >Контейнер:a.b ", Variant("значение b")},
      {">Контейнер:нет", Variant()},  // nothing there: no value
  };
  auto parser = MakeRef<TPropValueParser>();
  for (const Case& c : cases) {
    Variant value;
    parser->Parse(c.text, Ref<IInterface>(Container()), value);
    if (c.value.IsClear()) {
      EXPECT_TRUE(value.IsClear()) << c.text;
    } else {
      EXPECT_EQ(value.VarType(), c.value.VarType()) << c.text;
      EXPECT_EQ(value.AsString(), c.value.AsString()) << c.text;
    }
  }
}

TEST_F(ComponentSetupTest, MalformedValueStringsRaiseTheirMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {">Фабрика:", "Не указано имя объекта в строке значения: >Фабрика:"},
      {">Контейнер", "Неверный формат строки значения: >Контейнер"},
      {"> Контейнер:x", "Неизвестный источник \" Контейнер\" в строке значения: > Контейнер:x"},
      {">Прочее:x ", "Неизвестный источник \"Прочее\" в строке значения: >Прочее:x "},
  };
  auto parser = MakeRef<TPropValueParser>();
  for (const Case& c : cases) {
    Variant value;
    try {
      parser->Parse(c.text, nullptr, value);
      ADD_FAILURE() << c.text;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(ComponentSetupTest, SettingsAreWrittenInOrderUntilOneFails) {
  Ref<IParamValues> target = TParamValues::Create({{"x", Variant(1)}, {"y", Variant(2)}});
  Ref<IList> settings = MakeRef<TArrayList>();
  auto add = [&](const char* name, const char* value) {
    settings->Add(Ref<IInterface>(
        Ref<IPropertyValueDef>(MakeRef<TPropertyValueDefImpl>(name, Variant(value)))));
  };
  add("x", "");
  add("y", ">Контейнер:a.b");
  Ucomponentsetup::ApplyPropertySettings(Variant(Ref<IInterface>(target)), settings,
                                         Ref<IInterface>(Container()));
  EXPECT_EQ(target->Get_Value("x").VarType(), Variant("").VarType()) << "blank is \"\", not Null";
  EXPECT_EQ(target->Get_Value("y").AsString(), "значение b");

  target = TParamValues::Create({{"x", Variant(1)}, {"y", Variant(2)}});
  settings->Clear();
  add("x", "первое");
  add("y", ">Фабрика:");
  add("x", "после сбоя");
  EXPECT_THROW(
      Ucomponentsetup::ApplyPropertySettings(Variant(Ref<IInterface>(target)), settings, nullptr),
      EBaseException);
  EXPECT_EQ(target->Get_Value("x").AsString(), "первое");
  EXPECT_EQ(target->Get_Value("y").AsInteger(), 2);
}

}  // namespace
