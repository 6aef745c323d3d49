// A process that runs Python before the first script (a host embedding the system): the scripts
// run in that interpreter, which the executor neither starts again nor reconfigures, and the
// host object types reach them all the same. A program of its own: the interpreter is per
// process.
#include <Python.h>
#include <gtest/gtest.h>

#include "platform/host/ScriptExecutor.h"
#include "platform/host/Variables.h"

namespace {

TEST(ScriptEngineInAPythonProcess, ScriptsRunInTheInterpreterTheHostStarted) {
  ASSERT_FALSE(Py_IsInitialized());
  Py_InitializeEx(0);
  ASSERT_EQ(PyRun_SimpleString("import sys\nsys.quillon_host_mark = 41\n"), 0);

  Variant args = Variant::ArrayOf({Variant(1)});
  Variant result = Uscriptengine::RunText(
      "import sys, quillon\n"
      "v = quillon.Variables()\n"
      "v.set('Сумма', sys.quillon_host_mark + args[0])\n"
      "args[0] = 'прочитано'\n"
      "result = v\n",
      "<скрипт хоста>", args, 0, "", nullptr);
  auto vars = Supports<IVariables>(result.AsInterface());
  ASSERT_TRUE(vars);
  EXPECT_EQ(vars->GetValue("Сумма").AsInteger(), 42);
  EXPECT_EQ(args[0].AsString(), "прочитано");

  // The host's interpreter stays usable by the host, its lock held by its thread as before.
  EXPECT_TRUE(PyGILState_Check());
  EXPECT_EQ(PyRun_SimpleString("assert sys.quillon_host_mark == 41\n"), 0);

  // A failing script is reported the same way.
  Variant none;
  EXPECT_THROW(
      Uscriptengine::RunText("raise ValueError('нет')", "<скрипт хоста>", none, 0, "", nullptr),
      EScriptError);
}

}  // namespace
