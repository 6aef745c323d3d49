// The script libraries at the program's end. Unloading them first waits for the non-daemon
// threads scripts started, as the interpreter's own shutdown does; while a thread's script is still
// busy in their calls, that call finishes on the library it holds, and every later call, from
// that thread or any other, fails with "библиотека выгружена" instead of reaching a released
// library. Unloading is once per process: this program holds only this test.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <thread>

#include "com-face/LayersMan.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/Variables.h"

namespace {

//! Runs a script text with `args` after the caller's slot; answers its `result`.
Variant RunScript(const std::string& text, std::vector<Variant> args = {}) {
  Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
  args.insert(args.begin(), Variant(0));
  executor->SetArguments(Variant::ArrayOf(std::move(args)));
  executor->LoadScriptText(text);
  executor->Run(armNormal);
  return executor->GetResult();
}

TEST(ScriptExitTest, UnloadedLibrariesRefuseCallsFromEveryThread) {
  // The libraries come from the server's own registration, as libquillon.so makes it.
  Ulayersman::RegisterComServer();
  // What the scripts share across runs lives on the quillon module: an event the busy thread sets
  // once inside its loop, a member and an object of a library taken before the unloading.
  RunScript(
      "import threading, quillon\n"
      "quillon.busy = threading.Event()\n"
      "quillon.working = threading.Event()\n"
      "quillon.member = CoreBase.СоздатьСписок\n"
      "quillon.list = CoreBase.СоздатьСписок()\n");

  // A thread of the host runs a script of its own that calls the library until a call fails: it
  // is still inside that loop when the libraries go.
  Ref<IVariables> seen = CoVariables::Create();
  std::string threadFailure;
  std::thread busy([&] {
    try {
      RunScript(
          "import threading, quillon\n"
          "v = args[1]\n"
          "def work():\n"
          "    # A non-daemon thread working in the library until the interpreter's shutdown "
          "hooks\n"
          "    # (those thread pools register) tell it to stop; unloading waits for its end, so\n"
          "    # its last call still succeeds.\n"
          "    while not quillon.stop.is_set():\n"
          "        CoreBase.СоздатьСписок().Размер()\n"
          "        quillon.working.set()\n"
          "    v['Работа'] = 'готово: ' + str(CoreBase.СоздатьСписок().Размер())\n"
          "quillon.stop = threading.Event()\n"
          "threading._register_atexit(quillon.stop.set)\n"
          // Started from a thread of the host (a daemon to Python), it says it is none.
          "threading.Thread(target=work, daemon=False).start()\n"
          "calls = 0\n"
          "while True:\n"
          "    try:\n"
          "        l = CoreBase.СоздатьСписок()\n"
          "        l.Добавить(CoreBase.СоздатьХэшКартуОбъектов())\n"
          "        repr(l.ВзятьОбъект(0))\n"
          "    except quillon.Error as e:\n"
          "        args[1]['Ошибка'] = str(e)\n"
          "        break\n"
          "    calls += 1\n"
          "    quillon.busy.set()\n"
          "args[1]['Вызовов'] = calls\n",
          {Variant(seen)});
    } catch (const std::exception& e) {
      threadFailure = e.what();
    }
  });
  // The barrier: both threads have made their calls at least once and go on making them. Waited
  // for outside any script run, whose end would wait for the threads started meanwhile.
  {
    pybind11::gil_scoped_acquire gil;
    pybind11::module_ quillon = pybind11::module_::import("quillon");
    quillon.attr("busy").attr("wait")();
    quillon.attr("working").attr("wait")();
  }
  Uscriptengine::UnloadLibraries();
  busy.join();
  EXPECT_EQ(threadFailure, "");
  EXPECT_EQ(VarToStr(seen->GetValue("Ошибка")), "библиотека выгружена");
  EXPECT_GT(seen->GetValue("Вызовов").AsInteger(), 0);
  EXPECT_EQ(VarToStr(seen->GetValue("Работа")), "готово: 0");

  // The thread that unloaded them: a library's root function, a member taken before, an object's
  // member and a typed object handed in all fail with the same message.
  struct {
    const char* what;
    const char* script;
  } const cases[] = {
      {"a root function", "CoreBase.СоздатьСписок()"},
      {"a member taken before", "import quillon\nquillon.member()"},
      {"an object's member", "import quillon\nquillon.list.Размер()"},
      {"a library attribute", "CoreBase.Список"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("import quillon\ntry:\n") + "    exec(" + "'''" +
                             c.script + "''')\n" +
                             "except quillon.Error as e:\n    result = str(e)\n";
    EXPECT_EQ(VarToStr(RunScript(text)), "библиотека выгружена") << c.what;
  }
  // Declarations stay readable: names of what was loaded are still there.
  EXPECT_FALSE(Uscriptengine::ScriptLibraries().Libraries().empty());
  for (const auto& library : Uscriptengine::ScriptLibraries().Libraries())
    EXPECT_FALSE(library->Library) << library->Name;
}

}  // namespace
