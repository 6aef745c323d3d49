# End to end, as a user runs scripts with "quillon script" and "quillon run":
# - a value that holds itself, handed to the system, fails the script naming the value's path;
# - a thread a script starts and leaves running is waited for when the script ends, and one that
#   still runs then is refused any further call into the system: the process ends cleanly;
# - a stored script controller that calls itself stops with one error naming the loop, long
#   before the stack ends, reported once;
# - a daemon thread still busy in the script libraries when the program ends reaches nothing the
#   end frees.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
# How many times the program ends with a thread still busy in the libraries (-DQUILLON_EXIT_RUNS=200
# for a long check; the barrier makes every run meet the thread inside them).
if(NOT QUILLON_EXIT_RUNS)
  set(QUILLON_EXIT_RUNS 3)
endif()
set(settings "${WORK}/settings.xml")
set(folder "Бюджет\\Скрипты")

# A script stored under the folder from a file of the work folder (`where`: --settings FILE or
# --database FILE).
function(store where file node name text)
  file(WRITE "${WORK}/${name}.py" "${text}")
  run(0 settings ${where} "${file}" put-script "${node}" ${name} "${WORK}/${name}.py")
endfunction()

# ---- Values that hold themselves ----------------------------------------------------------------
store(--settings "${settings}" "${folder}" СписокВСебе [=[
l = [1]
l.append(l)
args[1]['Список'] = l
]=])
run(1 script --settings "${settings}" "${folder}" СписокВСебе)
if(NOT err MATCHES "СписокВСебе\", строка 3: ValueError: значение содержит само себя по пути \\[1\\]")
  message(FATAL_ERROR "a list holding itself reported:\n${err}")
endif()

store(--settings "${settings}" "${folder}" СловарьВСебе [=[
d = {'а': [1, {'б': None}]}
d['а'][1]['б'] = d
result = d
]=])
run(1 script --settings "${settings}" "${folder}" СловарьВСебе)
if(NOT err MATCHES "значение содержит само себя по пути \\['а'\\]\\[1\\]\\['б'\\]")
  message(FATAL_ERROR "a dict holding itself reported:\n${err}")
endif()

# A value nested deeper than the limit, without a cycle, is refused the same way.
store(--settings "${settings}" "${folder}" Глубокое [=[
v = None
for i in range(100000):
    v = [v]
args[1]['Глубокое'] = v
]=])
run(1 script --settings "${settings}" "${folder}" Глубокое)
if(NOT err MATCHES "значение вложено глубже 256 уровней")
  message(FATAL_ERROR "a deep value reported:\n${err}")
endif()

# ---- Threads a script started --------------------------------------------------------------
# A thread that ends soon after its script is waited for: what it wrote is there.
store(--settings "${settings}" "${folder}" КороткийПоток [=[
import threading, time
v = args[1]
def work():
    time.sleep(0.3)
    v['Поток'] = 'готово'
threading.Thread(target=work).start()
]=])
run(0 script --settings "${settings}" "${folder}" КороткийПоток)
if(NOT out MATCHES "Поток=готово\n")
  message(FATAL_ERROR "the script's thread was not waited for:\n${out}\n${err}")
endif()

# A thread that never ends keeps calling into the system: once its script has ended (and the wait
# is over) each call is refused, and the process still ends cleanly, while the thread runs.
store(--settings "${settings}" "${folder}" ВечныйПоток [=[
import sys, threading, time, quillon
v = args[1]
def work():
    told = False
    while True:
        try:
            quillon.layers_manager()
            CoreBase.ЛогинТекущегоПользователя()
        except quillon.Error as e:
            if not told and 'завершён' in str(e):
                # One write: the program prints the script's variables meanwhile, and a print of
                # several parts could be split by them.
                sys.stdout.write('отказ: ' + str(e) + '\n')
                sys.stdout.flush()
                told = True
        time.sleep(0.001)
threading.Thread(target=work).start()
v['Запущен'] = 1
]=])
run(0 script --settings "${settings}" "${folder}" ВечныйПоток)
if(NOT out MATCHES "Запущен=1\n")
  message(FATAL_ERROR "the script printed:\n${out}\n${err}")
endif()
string(REGEX MATCHALL "отказ:[^\n]*" refusals "${out}")
foreach(line IN LISTS refusals)
  if(NOT line STREQUAL
     "отказ: Скрипт, запустивший этот поток, завершён: поток больше не обращается к системе")
    message(FATAL_ERROR "the thread was refused with '${line}'")
  endif()
endforeach()

# ---- A script controller that calls itself ---------------------------------------------------
set(db "${WORK}/demo/quillon.fdb")
demo_copy("${db}")
store(--database "${db}" "Бюджет\\Объекты\\Контроллеры\\Демо" Удвоить [=[
# Демо.Удвоить calls itself without end.
CoreBase.ВызватьКонтроллер('Демо.Удвоить', args[1])
]=])
run(1 run --database "${db}" Демо.Удвоить Значение=5)
# The loop, whichever of its two calls met the limit: the controller by name and its script.
set(script "скрипт [^\n]*Демо.Удвоить")
set(loop "(${script} -> Демо\\.Удвоить -> ${script}|Демо\\.Удвоить -> ${script} -> Демо\\.Удвоить)")
if(NOT err MATCHES "Слишком глубокая вложенность вызовов контроллеров \\(более 100\\): ${loop}\n")
  message(FATAL_ERROR "the loop reported:\n${err}")
endif()
string(REGEX MATCHALL "Слишком глубокая вложенность" mentions "${err}")
list(LENGTH mentions count)
string(LENGTH "${err}" length)
if(NOT count EQUAL 1 OR length GREATER 1000)
  message(FATAL_ERROR "the loop must be reported once, in one short line (${length} bytes):\n${err}")
endif()

# ---- Threads still busy in the system when the program ends ------------------------------------
# A daemon thread runs a script controller again and again: each call is a run of its own, so the
# script's end does not wait for it and the thread is never refused. A barrier holds the script
# until the thread is inside its loop, so each run of the program ends while the thread is busy in
# the libraries; the program unloads them and ends: no crash, no sanitizer report, the script's
# output intact.
# The demo's script controller, stored anew as one that keeps the thread in library calls.
store(--database "${db}" "Бюджет\\Объекты\\Контроллеры\\Демо" Удвоить [=[
for i in range(20):
    CoreBase.СоздатьСписок()
]=])
store(--database "${db}" "${folder}" ПотокДоКонца [=[
import threading, quillon
v = args[1]
started = threading.Barrier(2)
def work():
    first = True
    while True:
        CoreBase.ВызватьКонтроллер('Демо.Удвоить', v)
        if first:
            first = False
            started.wait()
threading.Thread(target=work, daemon=True).start()
started.wait()
v['Запущен'] = 1
]=])
foreach(attempt RANGE 1 ${QUILLON_EXIT_RUNS})
  run(0 script --database "${db}" "${folder}" ПотокДоКонца)
  if(NOT out MATCHES "Запущен=1\n")
    message(FATAL_ERROR "run ${attempt}: the script printed:\n${out}\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
