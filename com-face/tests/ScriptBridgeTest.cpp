// Scripts reaching the system through the script libraries: the executor makes the libraries the
// server registers (CoreBase; the others are not built and are named as missing), each is a
// global of its name, and names bind to their numbered declarations.
#include <gtest/gtest.h>

#include "com-face/LayersMan.h"
#include "com-face/MainImpl.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/Collections.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/Variables.h"

namespace {

//! Runs a script text with `args` (element 0 is the caller's slot); answers its `result`.
Variant RunScript(const std::string& text, std::vector<Variant> args = {}) {
  static const bool registered = [] {
    // The libraries come from the server's own registration, as libquillon.so makes it.
    Ulayersman::RegisterComServer();
    return true;
  }();
  (void)registered;
  Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
  args.insert(args.begin(), Variant(0));
  executor->SetArguments(Variant::ArrayOf(std::move(args)));
  executor->LoadScriptText(text);
  executor->Run(armNormal);
  return executor->GetResult();
}

//! The message of the script error a text raises ("" when it runs).
std::string Failure(const std::string& text, std::vector<Variant> args = {}) {
  try {
    RunScript(text, std::move(args));
  } catch (const EScriptError& e) {
    return e.what();
  }
  return "";
}

TEST(ScriptBridgeTest, TheLibrariesAreMadeByClassIdAndTheMissingOnesAreNamed) {
  RunScript("");
  const TScriptLibrarySet& libraries = Uscriptengine::ScriptLibraries();
  ASSERT_EQ(libraries.Libraries().size(), 1u);
  EXPECT_EQ(libraries.Libraries()[0]->Name, "CoreBase");
  EXPECT_EQ(libraries.Libraries()[0]->Id, 20000);
  EXPECT_EQ(Uscriptengine::MissingLibraries(),
            (std::vector<std::string>{"Versions", "Views", "Locks", "States", "LayersDataFlow",
                                      "Import", "Encoding", "Ops"}));
  // A missing library raises when used, naming it; the script goes on when it catches that.
  EXPECT_EQ(RunScript("import quillon\n"
                      "try:\n"
                      "    Versions.опцКопироватьВерсии\n"
                      "except quillon.Error as e:\n"
                      "    result = str(e) + ' | ' + str(CoreBase.ВозвестиВСтепень(2, 3))\n")
                .AsString(),
            "Библиотека скриптов Versions не создана: класс не зарегистрирован | 8.0");
}

TEST(ScriptBridgeTest, NamesBindToTheDeclarationsOfTheObjectsType) {
  struct {
    const char* what;
    const char* script;
    Variant expected;
  } const cases[] = {
      {"a root function", "result = CoreBase.ВозвестиВСтепень(2, 10)", Variant(1024.0)},
      {"letter case and NFKC",
       "l = CoreBase.создатьсписок()\n"
       "it = l.Итератор()\n"
       "result = [getattr(l, 'РАЗМЕР')(), getattr(it, 'ЕстьСледующии\u0306')()]",
       Variant::ArrayOf({Variant(0), Variant(0)})},
      {"a declared script type is taken as it is",
       "result = repr(CoreBase.СоздатьСписок().Итератор())",
       Variant("<quillon.Object CoreBase.Итератор>")},
      {"a result typed 5 takes the most derived type",
       "l = CoreBase.СоздатьСписок()\n"
       "l.Добавить(CoreBase.СоздатьХэшКартуОбъектов())\n"
       "result = repr(l.ВзятьОбъект(0))",
       Variant("<quillon.Object CoreBase.КартаОбъектов>")},
      {"a parent's member under the child",
       "l = CoreBase.СоздатьСписок()\n"
       "result = [l.Добавить(CoreBase.СоздатьСписок()), l.Пустая(), l.Размер()]",
       Variant::ArrayOf({Variant(1), Variant(0), Variant(1)})},
      {"a cast", "result = repr(CoreBase.Коллекция(CoreBase.СоздатьСписок()))",
       Variant("<quillon.Object CoreBase.Коллекция>")},
      {"a cast hides the members of the more derived type",
       "try:\n"
       "    CoreBase.Коллекция(CoreBase.СоздатьСписок()).ВзятьОбъект(0)\n"
       "except AttributeError as e:\n"
       "    result = str(e)",
       Variant("Неизвестный член \"ВзятьОбъект\" объекта типа CoreBase.Коллекция")},
      {"collections iterate",
       "l = CoreBase.СоздатьСписок()\n"
       "for i in range(3): l.Добавить(CoreBase.СоздатьСписок())\n"
       "result = [repr(x) for x in l]",
       Variant::ArrayOf({Variant("<quillon.Object CoreBase.Список>"),
                         Variant("<quillon.Object CoreBase.Список>"),
                         Variant("<quillon.Object CoreBase.Список>")})},
      {"string keys iterate as texts",
       "m = CoreBase.СоздатьХэшКартуОбъектовПоСтрКлючам()\n"
       "m.Добавить('б', CoreBase.СоздатьСписок())\n"
       "m.Добавить('а', CoreBase.СоздатьСписок())\n"
       "result = [k for k in m.ИтераторКлючей()] + [m.Размер(), m.ПроверитьКлюч('Б')]",
       Variant::ArrayOf({Variant("б"), Variant("а"), Variant(2), Variant(1)})},
      {"an empty object is false and equal to None",
       "e = CoreBase.Сущность(None)\n"
       "result = [bool(e), e == None, repr(e)]",
       Variant::ArrayOf(
           {Variant(false), Variant(true), Variant("<quillon.Object CoreBase.Сущность (пусто)>")})},
      {"a member on an empty object reaches the library's check",
       "import quillon\n"
       "try:\n"
       "    CoreBase.Сущность(None).Атрибут['Сумма']\n"
       "except quillon.Error as e:\n"
       "    result = str(e)",
       Variant("АБЛ: попытка вызвать метод у несуществующего объекта [Сущность.Атрибут]")},
      {"a failed call raises quillon.Error with its message",
       "import quillon\n"
       "try:\n"
       "    CoreBase.СоздатьСписок().ВзятьОбъект(5)\n"
       "except quillon.Error as e:\n"
       "    result = [str(e), isinstance(e, RuntimeError)]",
       Variant::ArrayOf({Variant("Индекс вне диапазона: 5"), Variant(true)})},
      {"a wrong count names the member and its counts",
       "try:\n"
       "    CoreBase.ВозвестиВСтепень(2)\n"
       "except TypeError as e:\n"
       "    result = str(e)",
       Variant("CoreBase.ВозвестиВСтепень: неверное число аргументов 1 (обязательных 2, всего 2)")},
      {"optional arguments may be left out",
       "result = [CoreBase.ПолучитьСистемноеСвойство('Мост.Нет'),\n"
       "          CoreBase.ПолучитьСистемноеСвойство('Мост.Нет', 'умолч')]",
       Variant::ArrayOf({Variant(""), Variant("умолч")})},
      {"an unknown root name",
       "try:\n"
       "    CoreBase.НетТакого()\n"
       "except AttributeError as e:\n"
       "    result = str(e)",
       Variant("В библиотеке CoreBase нет члена \"НетТакого\"")},
  };
  for (const auto& c : cases) {
    Variant result;
    try {
      result = RunScript(c.script);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    EXPECT_TRUE(result == c.expected) << c.what << ": " << VarToStr(result);
  }
}

TEST(ScriptBridgeTest, AttributesAreIndexersAndAssignmentsReachTheRecord) {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("Сумма", ftFloat);
  data->SetCachedUpdates(true);
  data->Open();
  data->Append();
  data->FieldByName("Сумма")->SetAsFloat(10);
  data->Post();
  data->CommitUpdates();
  Ref<TRecordAdapter> entity = MakeRef<TRecordAdapter>(data);
  Variant result = RunScript(
      "e = args[1]\n"
      "before = e.Атрибут['Сумма']\n"
      "e.Атрибут['Сумма'] = before + 5\n"
      "try:\n"
      "    e.Источник = 1\n"
      "except AttributeError as x:\n"
      "    refused = str(x)\n"
      "result = [repr(e), before, e.Атрибут['Сумма'], e.АтрибутСуществует('Нет'), refused]",
      {Variant(Ref<IInterface>(static_cast<IEntity*>(entity.get())))});
  EXPECT_TRUE(result == Variant::ArrayOf({Variant("<quillon.Object CoreBase.Сущность>"),
                                          Variant(10.0), Variant(15.0), Variant(false),
                                          Variant("CoreBase.Сущность.Источник: член не "
                                                  "присваивается")}))
      << VarToStr(result);
  EXPECT_EQ(data->UpdateStatusOf(entity->GetRecordBuffer()), usModified);
}

TEST(ScriptBridgeTest, AMemberDeclaredWithCountsOnlyTakesItsArgumentsByPosition) {
  // "ОбработатьСобытие" declares one required and one optional argument and no parameters.
  Ref<TEventedObject> object = MakeRef<TEventedObject>();
  int fired = 0;
  object->ConnectController(
      "Пересчёт",
      Ref<IController>(MakeRef<TFunctionController>([&fired](const Ref<IParamValues>& p) {
        ++fired;
        if (p->Exists("Вход")) p->Set_Value("Выход", Variant(p->Get_Value("Вход").AsInteger() + 1));
      })));
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("Вход", Variant(41));
  Variant result = RunScript(
      "ev = CoreBase.РасширенияОбъекта(args[1])\n"
      "ev.ОбработатьСобытие('Пересчёт')\n"
      "ev.ОбработатьСобытие('Пересчёт', args[2])\n"
      "try:\n"
      "    ev.ОбработатьСобытие()\n"
      "except TypeError as e:\n"
      "    result = str(e)",
      {Variant(Ref<IInterface>(static_cast<IConnectionPoints*>(object.get()))), Variant(vars)});
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(vars->GetValue("Выход").AsInteger(), 42);
  EXPECT_EQ(result.AsString(),
            "CoreBase.РасширенияОбъекта.ОбработатьСобытие: неверное число аргументов 0 "
            "(обязательных 1, всего 2)");
}

TEST(ScriptBridgeTest, AnUncaughtErrorFailsTheScriptNamingItsLine) {
  EXPECT_EQ(Failure("l = CoreBase.СоздатьСписок()\n"
                    "l.ВзятьОбъект(3)\n"),
            "Ошибка в скрипте \"<текст скрипта>\", строка 2: Error: Индекс вне диапазона: 3");
  EXPECT_EQ(Failure("x = 1\n"
                    "CoreBase.СоздатьСписок().НетЧлена()\n"),
            "Ошибка в скрипте \"<текст скрипта>\", строка 2: AttributeError: Неизвестный член "
            "\"НетЧлена\" объекта типа CoreBase.Список");
}

}  // namespace
