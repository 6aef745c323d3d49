/*
 * Runs Python scripts through the host's script executor and checks what comes back: the result,
 * the args array and the raised EScriptError. The fixture puts scripts into a settings registry
 * kept in memory and asks a host project built over that registry for the executor. A run is
 * prepared on the executor by Open, SetScriptNode or LoadScriptText, optionally with a name and
 * arguments, then started by Run; RunScript takes a full path and the arguments in one call. The
 * interpreter and the signal handlers belong to the whole process, so tests that alter them put
 * them back before they end.
 */
#include "platform/host/ScriptExecutor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "platform/com/AutoObject.h"

#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"

namespace {

// Four nested nodes with no trailing separator, so callers add one before a script name.
const char kFolder[] = "Бюджет\\Объекты\\Контроллеры\\Тест";

// A new fixture object is built for each test, so scripts stored by one test are not found by
// another. The Python interpreter outlives the fixture.
class ScriptExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = MakeRef<TSettingsRegistry>();
    // The project gets the same registry object the test keeps, so a script stored after this
    // point is still found by a later run.
    project_ = THostProject::CreateStandard(Ref<IRegistry>(registry_), "tester");
  }
  // The kind is set before the text because a stored kind stays and later writes convert to it.
  // SetText on a new entry would make it plain text, which the executor refuses to run.
  void Store(const std::string& name, const std::string& text, int kind = rekScript) {
    Ref<IRegistryEntry> e = registry_->GetRootNode()->GetNode(kFolder)->GetValue(name);
    e->SetKind(kind);
    e->SetText(text);
  }
  Ref<IABLScriptExecutor> Executor() {
    // EXPECT is used because ASSERT needs a function returning void. When the interface is missing
    // the failure is recorded and an empty reference goes back to the caller.
    auto executor = Supports<IABLScriptExecutor>(Ref<IInterface>(project_));
    EXPECT_TRUE(executor);
    return executor;
  }
  //! Runs through the second interface the way the system's ExecABL does; answers the error.
  std::string RunFailing(const std::string& name) {
    auto executor2 = Supports<IABLScriptExecutor2>(Executor());
    // Stored scripts find their variables object at args[1]; args[0] is only a filler here.
    Variant args = Variant::ArrayOf({Variant(0), Variant(CoVariables::Create())});
    try {
      executor2->RunScript(Variant(std::string(kFolder) + "\\" + name), args, armNormal);
    } catch (const EScriptError& e) {
      // The text is copied into the returned string before the exception object goes away.
      return e.what();
    }
    // Reached only when the script ran through. The failure is not fatal, so the caller goes on
    // and compares an empty message.
    ADD_FAILURE() << name << " did not fail";
    return "";
  }

  // Held by its concrete type beside the project, so that tests can write entries and also build a
  // TScriptExecutor directly over it.
  Ref<TSettingsRegistry> registry_;
  Ref<THostProject> project_;
};

TEST_F(ScriptExecutorTest, AStoredScriptSetsAnOutputVariableTheCallerReadsBack) {
  // With Сумма = 21 the script stores 42. Имя was never set, so get answers its default, and
  // indexing a missing name gives None, which makes the last line store true.
  Store("Расчёт",
        "vars = args[1]\n"
        "vars['Результат'] = vars['Сумма'] * 2\n"
        "vars.Комментарий = 'готово: ' + vars.get('Имя', 'без имени')\n"
        "vars.set('Отсутствует', vars['Нет такой'] is None)\n");
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("Сумма", 21);

  auto executor2 = Supports<IABLScriptExecutor2>(Executor());
  ASSERT_TRUE(executor2) << "the second interface is asked of the executor";
  Variant args = Variant::ArrayOf({Variant(0), Variant(vars)});
  executor2->RunScript(Variant(std::string(kFolder) + "\\Расчёт"), args, armNormal);

  // Looked up in lower case although the script wrote Результат: variable names ignore case. The
  // value arrives in the caller's own object, not in a copy.
  EXPECT_EQ(vars->GetValue("результат"), Variant(42));
  EXPECT_EQ(vars->GetValue("Комментарий"), Variant("готово: без имени"));
  EXPECT_EQ(vars->GetValue("Отсутствует"), Variant(true)) << "a missing name reads None";
  ASSERT_TRUE(args.IsArray());
  EXPECT_EQ(args.ArrayCount(), 2);
}

TEST_F(ScriptExecutorTest, SyntaxErrorsAndExceptionsNameTheScriptAndTheLine) {
  Store("Синтаксис", "x = 1\nif x ==\n    pass\n");
  Store("Деление", "def f(n):\n    return 10 / n\n\nresult = f(0)\n");
  Store("Имя", "a = 1\nb = 2\nc = неизвестное + 1\n");
  Store("Своя", "raise ValueError('не задан бюджет')\n");
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"Синтаксис",
       "Ошибка в скрипте \"Бюджет\\Объекты\\Контроллеры\\Тест\\Синтаксис\", строка 2: "
       "SyntaxError: invalid syntax"},
      {"Деление",
       "Ошибка в скрипте \"Бюджет\\Объекты\\Контроллеры\\Тест\\Деление\", строка 2: "
       "ZeroDivisionError: division by zero"},
      {"Имя",
       "Ошибка в скрипте \"Бюджет\\Объекты\\Контроллеры\\Тест\\Имя\", строка 3: NameError: "
       "name 'неизвестное' is not defined"},
      {"Своя",
       "Ошибка в скрипте \"Бюджет\\Объекты\\Контроллеры\\Тест\\Своя\", строка 1: "
       "ValueError: не задан бюджет"},
  };
  // Whole messages are compared, which fixes the path, the line, the exception type and Python's
  // own wording together.
  for (auto& c : cases) EXPECT_EQ(RunFailing(c.script), c.expected) << c.script;
}

TEST_F(ScriptExecutorTest, AMissingScriptOrAnEntryOfAnotherKindIsAnError) {
  // The text is valid Python, so the refusal below can come only from the kind of the entry.
  Store("Текст", "result = 1", rekText);
  EXPECT_EQ(RunFailing("Нет"), "Скрипт не найден: \"Бюджет\\Объекты\\Контроллеры\\Тест\\Нет\"");
  EXPECT_EQ(RunFailing("Текст"),
            "Значение \"Бюджет\\Объекты\\Контроллеры\\Тест\\Текст\" не является скриптом");
  EXPECT_THROW(Executor()->Run(armNormal), EScriptError) << "nothing opened";
}

TEST_F(ScriptExecutorTest, AScriptADatabaseNamesIsMissingWithTheCommandThatLoadsIt) {
  // The quotation marks are part of the stored value and appear unchanged in the expected message.
  Usettingsregistry::SetServedDatabase("\"/data/копия.fdb\"");
  // The setting is not tied to the fixture's registry, so a destructor puts it back even when an
  // exception leaves the test.
  struct TServedGuard {
    ~TServedGuard() { Usettingsregistry::SetServedDatabase(""); }
  } guard;
  EXPECT_EQ(RunFailing("Нет"),
            "узел \"Бюджет\\Объекты\\Контроллеры\\Тест\\Нет\" не найден в настройках "
            "пользователя (база данных \"/data/копия.fdb\"): загрузите настройки базы данных "
            "командой quillon settings import ФАЙЛ");
  // A script outside the nodes a database names is only missing.
  auto executor2 = Supports<IABLScriptExecutor2>(Executor());
  // RunFailing puts kFolder before each name, so a path outside that folder has to be run by hand.
  Variant args = Variant::ArrayOf({Variant(0), Variant(CoVariables::Create())});
  try {
    executor2->RunScript(Variant("Бюджет\\Скрипты\\Нет"), args, armNormal);
    ADD_FAILURE() << "a missing script ran";
  } catch (const EScriptError& e) {
    EXPECT_STREQ(e.what(), "Скрипт не найден: \"Бюджет\\Скрипты\\Нет\"");
  }
}

TEST_F(ScriptExecutorTest, ArgumentsResultAndProceduresOfTheCallState) {
  // The same text runs twice with different arguments. The isinstance test lets the first run
  // replace its string, and keeps the second from overwriting the variables object it receives in
  // args[0].
  Store("Обработчики",
        "calls = []\n"
        "def Подключение(params):\n"
        "    params['Вызвано'] = 'Подключение'\n"
        "    return 7\n"
        "if isinstance(args[0], str):\n"
        "    args[0] = 'изменён'\n"
        "result = 'тело'\n");
  Ref<IABLScriptExecutor> executor = Executor();
  Ref<IVariables> params = CoVariables::Create();

  executor->Reset();
  executor->Open(kFolder, "Обработчики");
  // A name equal to the entry's own selects the body alone. Подключение is defined by that run but
  // not called, and the result is the body's 'тело'.
  executor->SetScriptName("Обработчики");
  // The array starts at 3, so its elements are 3 and 4 for the caller, while the script still
  // counts args from 0. The change to args[0] therefore comes back as back[3].
  executor->SetArguments(Variant::ArrayOf({Variant("исходный"), Variant(params)}, 3));
  executor->Run(armNormal);
  EXPECT_EQ(executor->GetResult(), Variant("тело"));
  Variant back = executor->GetArguments();
  EXPECT_EQ(back.ArrayLowBound(), 3) << "the bounds of the arguments stay";
  EXPECT_EQ(back[3], Variant("изменён")) << "what the script left in args is read back";
  EXPECT_FALSE(params->Exists("Вызвано")) << "the script's own name runs only its body";

  executor->Reset();
  auto entry = registry_->GetRootNode()->GetNode(kFolder)->GetValue("Обработчики");
  executor->SetScriptNode(Variant(entry));
  // This name differs from the entry's, so the body runs first to define the procedure, which is
  // then called with the arguments. Its return value 7 becomes the result instead of 'тело'.
  executor->SetScriptName("Подключение");
  executor->SetArguments(Variant(params));  // one value counts as a one-element array
  executor->Run(armNormal);
  EXPECT_EQ(executor->GetResult(), Variant(7));
  EXPECT_EQ(params->GetValue("Вызвано"), Variant("Подключение"));

  // Only the name changes; the node and the arguments of the previous run stay in force until
  // Reset.
  executor->SetScriptName("НетТакой");
  try {
    executor->Run(armNormal);
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("процедура \"НетТакой\" не найдена"), std::string::npos)
        << e.what();
  }

  executor->Reset();
  EXPECT_TRUE(executor->GetResult().IsEmpty());
  EXPECT_TRUE(executor->GetArguments().IsEmpty());
}

TEST_F(ScriptExecutorTest, ALoadedTextComputesIntoItsArguments) {
  // The shape of the formula compiler: [field, "", operations]; the answer comes back in args[1].
  Ref<IABLScriptExecutor> executor = Executor();
  executor->SetArguments(Variant::ArrayOf({Variant("Сумма"), Variant(""), Variant::Null()}));
  // Loading a text after SetArguments keeps the arguments: 'Сумма' + '*2' lands in args[1].
  executor->LoadScriptText("args[1] = args[0] + '*2'\n");
  executor->Run(armNormal);
  EXPECT_EQ(executor->GetArguments()[1], Variant("Сумма*2"));

  executor->LoadScriptText("x = (\n");
  try {
    executor->Run(armNormal);
    FAIL();
  } catch (const EScriptError& e) {
    // A loaded text has no registry path, so the error carries a fixed label in its place.
    EXPECT_EQ(e.Script(), "<текст скрипта>");
    EXPECT_EQ(e.Line(), 1);
  }
}

TEST_F(ScriptExecutorTest, ValuesCrossTheBoundaryUnchanged) {
  Ref<IVariables> nested = CoVariables::Create();
  Ref<IInterface> opaque(MakeRef<THostProject>());
  // Each value goes into Python as args[0] and comes straight back as the result. Among them are 1
  // << 40, which needs more than 32 bits, bytes that are not valid UTF-8, a nested array, and two
  // objects.
  Variant values[] = {Variant(),
                      Variant::Null(),
                      Variant(true),
                      Variant(-5),
                      Variant(static_cast<long long>(1) << 40),
                      Variant(2.5),
                      Variant(TCurrency{123456}),
                      Variant(EncodeDateTime(2024, 2, 29, 13, 45, 10)),
                      Variant("Текст с ё и \"кавычками\""),
                      Variant(std::string("\xFF\xFE не UTF-8")),
                      Variant::ArrayOf({Variant(1), Variant::ArrayOf({Variant("в")})}),
                      Variant(nested),
                      Variant(opaque),
                      Variant(TVarErrorCode{-2147352572})};
  Ref<IABLScriptExecutor> executor = Executor();
  // Loaded once and run for every value: the text stays in the executor between runs.
  executor->LoadScriptText("result = args[0]\n");
  for (size_t i = 0; i < std::size(values); ++i) {
    executor->SetArguments(Variant::ArrayOf({values[i]}));
    executor->Run(armNormal);
    Variant expected = values[i].IsEmpty() ? Variant::Null() : values[i];  // None is Null
    EXPECT_EQ(executor->GetResult(), expected) << "value " << i;
    // Objects must keep their identity, so the interface pointers are compared as well as the
    // values.
    if (values[i].IsInterface()) {
      EXPECT_TRUE(executor->GetResult().AsInterface() == values[i].AsInterface())
          << "the same object comes back, value " << i;
    }
  }

  executor->LoadScriptText(
      "import quillon\n"
      "v = quillon.Variables()\n"
      "v['Вложенный'] = {'a': 1}\n"
      "result = v\n");
  executor->Run(armNormal);
  auto made = Supports<IVariables>(executor->GetResult().AsInterface());
  ASSERT_TRUE(made);
  auto inner = Supports<IVariables>(made->GetValue("вложенный").AsInterface());
  ASSERT_TRUE(inner) << "a dict becomes a nested variables object";
  EXPECT_EQ(inner->GetValue("A"), Variant(1));

  // 2 ** 70 does not fit a 64-bit integer. The conversion has to raise instead of cutting the
  // number down, just as it does below for a plain Python object with no Variant form.
  executor->LoadScriptText("result = 2 ** 70\n");
  EXPECT_THROW(executor->Run(armNormal), EScriptError);
  executor->LoadScriptText("result = object()\n");
  EXPECT_THROW(executor->Run(armNormal), EScriptError);
}

TEST_F(ScriptExecutorTest, EditModeRecordsTheRequestAndDebugModeLogsCalls) {
  Store("Макрос", "def Шаг():\n    return 1\nresult = Шаг()\n");
  // Created directly rather than asked of the project, because EditRequests and DebugLog are read
  // from the concrete type.
  auto executor = MakeRef<TScriptExecutor>(Ref<IRegistry>(registry_));
  executor->Open(kFolder, "Макрос");
  executor->Run(armEdit);
  ASSERT_EQ(executor->EditRequests().size(), 1u);
  EXPECT_EQ(executor->EditRequests()[0], std::string(kFolder) + "\\Макрос");
  EXPECT_TRUE(executor->GetResult().IsEmpty()) << "editing does not run the script";

  executor->Open(kFolder, "Нет");
  EXPECT_THROW(executor->Run(armEdit), EScriptError) << "a missing macro cannot be edited";

  executor->Open(kFolder, "Макрос");
  executor->Run(armDebug);
  EXPECT_EQ(executor->GetResult(), Variant(1));
  ASSERT_EQ(executor->DebugLog().size(), 2u);
  EXPECT_EQ(executor->DebugLog()[1], "Отладка: вызов Шаг, строка 1");
}

TEST_F(ScriptExecutorTest, HostErrorsInsideAScriptBecomeScriptErrors) {
  Ref<IABLScriptExecutor> executor = Executor();
  executor->SetArguments(Variant::ArrayOf({Variant(0), Variant(CoVariables::Create())}));
  // Setting 1 works, while the function print has no Variant form. The conversion error surfaces
  // as a Python TypeError on the third line.
  executor->LoadScriptText("v = args[1]\nv.set('x', 1)\nv.set('y', print)\n");
  try {
    executor->Run(armNormal);
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Line(), 3) << e.what();
    EXPECT_NE(std::string(e.what()).find("TypeError"), std::string::npos) << e.what();
  }
}

TEST_F(ScriptExecutorTest, AFolderNodeWithAProcedureNameRunsThatScript) {
  Store("ПриИзменении", "args[0]['Сработал'] = True\n");
  Ref<IABLScriptExecutor> executor = Executor();
  Ref<IVariables> params = CoVariables::Create();
  executor->Reset();
  // The node here is the folder, so the name picks an entry inside it. When the node is the script
  // entry itself, a different name picks a procedure.
  executor->SetScriptNode(Variant(registry_->GetRootNode()->GetNode(kFolder)));
  executor->SetScriptName("ПриИзменении");
  executor->SetArguments(Variant(params));
  executor->Run(armNormal);
  EXPECT_EQ(params->GetValue("Сработал"), Variant(true));

  // Python's usual handling of an uncaught SystemExit ends the process, so the executor has to
  // turn it into an ordinary script error.
  executor->LoadScriptText("raise SystemExit(3)\n");
  EXPECT_THROW(executor->Run(armNormal), EScriptError) << "a script cannot end the process";
}

TEST_F(ScriptExecutorTest, AScriptTextThatIsNotUtf8IsAScriptErrorNamingTheScript) {
  // The byte 0xFF never occurs in UTF-8, so the source cannot be decoded and no line of it runs.
  Store("Байты", "x = 'abc\xff'\nresult = x\n");
  const std::string message = RunFailing("Байты");
  EXPECT_NE(message.find("Ошибка в скрипте \"Бюджет\\Объекты\\Контроллеры\\Тест\\Байты\""),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("UTF-8"), std::string::npos) << message;
}

//! Runs a stored script and answers its result.
Variant RunStored(const Ref<IABLScriptExecutor>& executor, const std::string& name) {
  // Reset comes first so that the arguments, result and procedure name of an earlier run do not
  // carry over.
  executor->Reset();
  executor->Open(kFolder, name);
  executor->Run(armNormal);
  return executor->GetResult();
}

TEST_F(ScriptExecutorTest, WhatOneScriptDefinesOrReplacesIsGoneForTheNext) {
  // Leaves traces in several places: its own globals, a shadowed len, its __builtins__ dictionary
  // and the real builtins module.
  Store("Пишет",
        "Верхний = 1\n"
        "def Функция():\n"
        "    return 2\n"
        "len = lambda x: -1\n"
        "__builtins__['Подложенный'] = 3\n"
        "import builtins\n"
        "builtins.ВМодуле = 4\n"
        "result = len('abc')\n");
  // Collects each name that eval can still resolve. With none left the joined list is empty, and
  // the restored len gives 3, hence ";3".
  Store("Читает",
        "found = []\n"
        "for name in ('Верхний', 'Функция', 'Подложенный', 'ВМодуле'):\n"
        "    try:\n"
        "        eval(name)\n"
        "        found.append(name)\n"
        "    except NameError:\n"
        "        pass\n"
        "result = ','.join(found) + ';' + str(len('abc'))\n");
  Ref<IABLScriptExecutor> executor = Executor();
  EXPECT_EQ(RunStored(executor, "Пишет"), Variant(-1)) << "a script may shadow a builtin";
  EXPECT_EQ(RunStored(executor, "Читает"), Variant(";3"))
      << "names and replaced builtins of the first script must not reach the second";
  // The attribute stays on the process-wide builtins module even though scripts do not see it as a
  // name, so it is deleted for later tests. The del would raise if it were absent.
  executor->LoadScriptText("import builtins\ndel builtins.ВМодуле\n");
  executor->Run(armNormal);
}

TEST_F(ScriptExecutorTest, ErrorsNameScriptAndLineAfterAScriptReplacedABuiltin) {
  Ref<IABLScriptExecutor> executor = Executor();
  // A script that breaks the interpreter's imports for everyone who uses the builtins module.
  executor->LoadScriptText("import builtins\nbuiltins.__import__ = None\n");
  executor->Run(armNormal);
  struct TRestore {
    Ref<IABLScriptExecutor> executor;
    ~TRestore() {
      // The bare name __import__ still resolves to the original function inside a script, which
      // makes it possible to write it back to the module.
      executor->LoadScriptText("import builtins\nbuiltins.__import__ = __import__\n");
      executor->Run(armNormal);
    }
  } restore{executor};

  Store("ПослеПодмены", "x = 1\nraise ValueError('сумма не задана')\n");
  EXPECT_EQ(RunFailing("ПослеПодмены"),
            "Ошибка в скрипте \"Бюджет\\Объекты\\Контроллеры\\Тест\\ПослеПодмены\", строка 2: "
            "ValueError: сумма не задана");
  Store("Даты", "import datetime\nresult = datetime.date(2025, 1, 1)\n");
  // 1 January 2025 is day 45658 counted from 30 December 1899, the base of TDateTime.
  EXPECT_EQ(RunStored(executor, "Даты"), Variant(TDateTime{45658}))
      << "the script's own imports and the values it hands back still work";
}

//! Counts the SIGINTs that reach the host's own handler.
volatile sig_atomic_t hostInterrupts = 0;
// Does nothing but count, since little else is allowed inside a signal handler.
void HostInterruptHandler(int) {
  hostInterrupts = hostInterrupts + 1;
}

TEST_F(ScriptExecutorTest, SigintDuringAScriptInterruptsTheScriptNotTheHost) {
  struct sigaction host {
  }, previous{};
  host.sa_handler = HostInterruptHandler;
  sigemptyset(&host.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &host, &previous), 0);
  // Puts back the handler found before the test, also when a failed assertion leaves it early.
  struct TRestore {
    struct sigaction saved;
    ~TRestore() { sigaction(SIGINT, &saved, nullptr); }
  } restore{previous};

  // Signals its own process and then sleeps. Without the interrupt the sleep would end after three
  // seconds and the script would finish normally, which RunFailing reports.
  Store("Долгий",
        "import os, signal, time\n"
        "os.kill(os.getpid(), signal.SIGINT)\n"
        "time.sleep(3)\n"
        "result = 'не прервано'\n");
  // Here the script catches KeyboardInterrupt itself, so the run must end as a success with its
  // result.
  Store("Ловит",
        "import os, signal, time\n"
        "try:\n"
        "    os.kill(os.getpid(), signal.SIGINT)\n"
        "    time.sleep(3)\n"
        "    result = 'не прервано'\n"
        "except KeyboardInterrupt:\n"
        "    result = 'прервано'\n");
  const std::string message = RunFailing("Долгий");
  EXPECT_NE(message.find("Долгий\""), std::string::npos) << message;
  EXPECT_NE(message.find("KeyboardInterrupt"), std::string::npos) << message;
  EXPECT_EQ(RunStored(Executor(), "Ловит"), Variant("прервано"));
  EXPECT_EQ(hostInterrupts, 0) << "the interrupt belonged to the script";

  // A null new action makes sigaction only report the current handler.
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &HostInterruptHandler) << "the host's handler is back after the run";
  // raise returns after the handler has run, so the count can be read at once: 0 becomes 1.
  raise(SIGINT);
  EXPECT_EQ(hostInterrupts, 1);
}

}  // namespace

namespace {

const TGUID kCounterIID = TGUID::Parse("{7D2F4A60-3B1C-4E8F-9A75-C0E1D2B3A495}");

//! An automation object for scripts: a property, an indexed property, a method with an out
//! argument and a failing method.
class TScriptCounter : public TAutoObject {
 public:
  TScriptCounter() : TAutoObject(Table()) {}
  int Value = 5;
  std::map<std::string, Variant> Params;

  static std::shared_ptr<const TDispatchTable> Table() {
    using T = TScriptCounter;
    // Built on the first call and shared by all counters. The handlers receive the object as self,
    // so the table holds no state of any one counter.
    static auto table = std::make_shared<const TDispatchTable>(
        "ICounter", kCounterIID,
        std::vector<TDispMember>{
            {"Value", 1, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 0, 0,
             DispHandler<T>([](T& self, TDispCall& call) {
               if (call.IsPut())
                 self.Value = call.PutValue().AsInteger();
               else
                 call.Result = self.Value;
             })},
            {"Params", 2, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 1, 1,
             DispHandler<T>([](T& self, TDispCall& call) {
               const std::string name = call.Arg(0).AsString();
               // One handler serves both directions. An unset name reads as Null, and the count
               // check keeps the read from adding it to the map.
               if (call.IsPut())
                 self.Params[name] = call.PutValue();
               else
                 call.Result = self.Params.count(name) ? self.Params[name] : Variant::Null();
             })},
            {"Split", 3, DISPATCH_METHOD, 2, 2, DispHandler<T>([](T& self, TDispCall& call) {
               // Remainder and half leave by different ways: for Value 7, argument 1 receives 1
               // and the result is 3. Argument 0 is not used.
               call.SetArg(1, Variant(self.Value % 2));
               call.Result = self.Value / 2;
             })},
            {"Fail", 4, DISPATCH_METHOD, 0, 0, DispHandler<T>([](T&, TDispCall&) {
               throw EBaseException("TScriptCounter", "Счётчик сломан", "Fail");
             })},
        });
    return table;
  }
};

}  // namespace

TEST_F(ScriptExecutorTest, AutomationObjectsAnswerByNameInScripts) {
  auto counter = MakeRef<TScriptCounter>();
  Ref<IABLScriptExecutor> executor = Executor();
  executor->SetArguments(Variant::ArrayOf({Variant(Ref<IDispatch>(counter)), Variant::Null()}));
  // Value goes from 5 to 7, so Split gives 3 and leaves 1 in rest. Params is read by call and by
  // index. A missing member arrives as AttributeError, and the host's exception as RuntimeError
  // with its message.
  executor->LoadScriptText(
      "import quillon\n"
      "c = args[0]\n"
      "c.Value = c.Value + 2\n"
      "c.Params['Alias'] = 'Слой'\n"
      "rest = quillon.ByRef(0)\n"
      "half = c.Split(None, rest)\n"
      "errors = []\n"
      "try:\n"
      "    c.NoSuchMember\n"
      "except AttributeError as e:\n"
      "    errors.append(str(e))\n"
      "try:\n"
      "    c.Fail()\n"
      "except RuntimeError as e:\n"
      "    errors.append(str(e))\n"
      "args[1] = [c.Params('Alias'), c.Params['Alias'], half, rest.value] + errors + "
      "[quillon.layers_manager() is None]\n");
  executor->Run(armNormal);
  EXPECT_EQ(counter->Value, 7);
  EXPECT_EQ(counter->Params["Alias"], Variant("Слой"));
  const Variant out = executor->GetArguments()[1];
  ASSERT_TRUE(out.IsArray());
  // Four values, two error texts and the final check for the layers manager.
  ASSERT_EQ(out.ArrayCount(), 7);
  EXPECT_EQ(out[0], Variant("Слой"));
  EXPECT_EQ(out[1], Variant("Слой"));
  EXPECT_EQ(out[2], Variant(3));
  EXPECT_EQ(out[3], Variant(1)) << "the by-reference argument came back";
  EXPECT_EQ(out[4], Variant("Неизвестное имя члена объекта автоматизации: NoSuchMember"));
  EXPECT_EQ(out[5], Variant("Счётчик сломан"));
  EXPECT_EQ(out[6], Variant(true)) << "no facade without a started host";
}
