// Stored view property texts: plain texts, value strings naming objects of the object factory
// and object paths from a context view, and every malformed form with its message.
#include <gtest/gtest.h>

#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/ViewInterfaces.h"
#include "views/ValueStrings.h"

namespace {

class ValueStringsTest : public testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }

  //! The value of `text` in `context_`, or the message it raised (prefixed with "!").
  std::string Parse(const std::string& text) {
    try {
      Variant value;
      MakeRef<TStdValueParser>()->Parse(text, context_, value);
      if (value.IsNull()) return "Null";
      return VarToStrDef(value, "?");
    } catch (const EBaseException& e) {
      return "!" + e.Message();
    }
  }

  Ref<IInterface> context_ = TParamValues::Create(
      {{"Имя", Variant("Кнопка1")},
       {"Панель", Variant(Ref<IInterface>(TParamValues::Create({{"Ширина", Variant(120)}})))}});
};

TEST_F(ValueStringsTest, TextsAndMalformedValueStrings) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  текст ", "текст"},
      {"", ""},
      {"   ", ""},
      {" 5", "5"},
      {"a>b:c", "a>b:c"},  // ">" only counts at the start
      {">Фабрика", "!Неверный формат строки значения: >Фабрика"},
      {" >Фабрика ", "!Неверный формат строки значения:  >Фабрика "},  // the text as passed
      {">Фабрика:", "!Не указано имя объекта в строке значения: >Фабрика:"},
      {"> Фабрика:X", "!Неизвестный источник \" Фабрика\" в строке значения: > Фабрика:X"},
      {">Реестр:X", "!Неизвестный источник \"Реестр\" в строке значения: >Реестр:X"},
      {">Фабрика:X(IView", "!Ошибка разбора строки: \"X(IView\" [отсутствует закрывающая скобка]"},
      {">Фабрика:X)(", "!Ошибка разбора строки: \"X)(\" [отсутствует закрывающая скобка]"},
      {">Фабрика:Прочее(Нет)",
       "!Ошибка разбора строки: \"Прочее(Нет)\" [объект с именем \"Нет\" не зарегистрирован]"},
      {">Представление:Имя", "Кнопка1"},
      {">представление:Панель.Ширина", "120"},  // source words ignore case
      {">Представление:Нет.Имя", "Null"},
      {">Представление:Панель.Нет", "Null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

TEST_F(ValueStringsTest, TheRegisteredSourceParserReadsAPathFromItsSourceObject) {
  Uvaluestrings::RegisterValueStringControllers();
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {{"Имя", "Кнопка1"}, {"Панель.Ширина", "120"}, {"Нет.Имя", "Null"}};
  for (const auto& c : cases) {
    Ref<IParamValues> params(
        TParamValues::Create({{"Значение", Variant(c.path)}, {"ИсходныйОбъект", context_}}));
    Ucontrollersitf::CreateController(TViewSourceStringParser::RegisteredName)->Perform(params);
    const Variant value = params->Get_Value("Результат");
    EXPECT_EQ(value.IsNull() ? std::string("Null") : VarToStrDef(value, "?"), c.expected) << c.path;
  }
}

TEST_F(ValueStringsTest, ObjectsOfTheObjectFactory) {
  Ref<IInterface> object = TParamValues::Create({{"а", Variant(1)}});
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance("Тест.Объект", object);
  const Ref<IInterface> identity = Ucorebase::FixReference(object);

  // A plain name and "ТувалкОбъект" in any case give a live handle of the object.
  for (const char* text : {">Фабрика:Тест.Объект", ">Фабрика:ТувалкОбъект(Тест.Объект)",
                           ">Фабрика:тувалкобъект(Тест.Объект)хвост"}) {
    Variant value;
    MakeRef<TStdValueParser>()->Parse(text, nullptr, value);
    ASSERT_TRUE(value.IsOrdinal()) << text;
    const int64_t handle = value.AsInt64();
    EXPECT_TRUE(Ucorebase::FixReference(ObjectHandles::Resolve(handle)) == identity) << text;
    ObjectHandles::Release(handle);
  }

  // Another kind asks for any interface and gives the object itself.
  Variant value;
  MakeRef<TStdValueParser>()->Parse(">Фабрика:Прочее(Тест.Объект)", nullptr, value);
  EXPECT_TRUE(Ucorebase::FixReference(value.AsInterface()) == identity);

  // A kind of the table asks for its interface: the object is no view.
  EXPECT_EQ(Parse(">Фабрика:Представление(Тест.Объект)"),
            "!Ошибка разбора строки: \"Представление(Тест.Объект)\" [объект с именем "
            "\"Тест.Объект\" не зарегистрирован]");
  // The "ТувалкОбъект" kind is not looked up in the table: an unknown name fails in the factory,
  // not with the parser's own message.
  const std::string unknown = Parse(">Фабрика:ТУВАЛКОБЪЕКТ(Нет)");
  EXPECT_EQ(unknown.find("Ошибка разбора строки"), std::string::npos) << unknown;
  EXPECT_EQ(unknown.substr(0, 1), "!");
}

TEST_F(ValueStringsTest, KindTableRegistersAndLooksUpIgnoringCase) {
  auto parser = MakeRef<TObjFactoryParser>();
  EXPECT_STREQ(parser->LookupKind("представление").Name, TInterfaceQuery::Of<IView>().Name);
  EXPECT_STREQ(parser->LookupKind("Нечто").Name, TInterfaceQuery::Of<IInterface>().Name);
  parser->RegisterKind("объект", TInterfaceQuery::Of<IParamValues>());
  EXPECT_STREQ(parser->LookupKind("Объект").Name, TInterfaceQuery::Of<IParamValues>().Name);

  // With the kind registered, a parameter set answers to it.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance("Тест.Набор",
                                                                TParamValues::Create());
  Variant value;
  parser->Parse("Объект(Тест.Набор)", nullptr, value);
  EXPECT_TRUE(Supports<IParamValues>(value.AsInterface()));
}

}  // namespace
