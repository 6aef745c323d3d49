# The script of the README's "Writing a script", as written there: put into the settings of a demo
# database and run with the arguments the README gives; it adds the sum to the line of the code
# and saves. Called with -DQUILLON=<program> -DWORK=<scratch folder> -DREADME=<README.md>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/demo/quillon.fdb")

# The first python block after the section's title.
file(READ "${README}" readme)
string(FIND "${readme}" "## Writing a script" at)
if(at LESS 0)
  message(FATAL_ERROR "the README has no section \"Writing a script\"")
endif()
string(SUBSTRING "${readme}" ${at} -1 section)
string(FIND "${section}" "```python\n" begin)
if(begin LESS 0)
  message(FATAL_ERROR "the section has no python example")
endif()
math(EXPR begin "${begin} + 10")
string(SUBSTRING "${section}" ${begin} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} script)
file(WRITE "${WORK}/Прибавить.py" "${script}")

run(0 demo --database "${db}")  # the line of 0801 0810100590 611 holds 49200 afterwards
run(0 settings --database "${db}" put-script "Бюджет\\Скрипты" Прибавить "${WORK}/Прибавить.py")
run(0 script --database "${db}" "Бюджет\\Скрипты" Прибавить "Код=0801 0810100590 611" Сумма=500)
# (The demo layer's after-open script speaks first.)
if(NOT out MATCHES "\nКод=0801 0810100590 611\nСумма=500\nСтало=49700\n$")
  message(FATAL_ERROR "the README's script printed '${out}' (stderr '${err}')")
endif()
run(0 open --database "${db}" Демо.Бюджет.Расходы Сумма2025=49700)
if(NOT out MATCHES "Субсидии библиотекам" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "the script's change was not saved:\n${out}")
endif()
# A code of no line changes nothing and says nothing of a new sum.
run(0 script --database "${db}" "Бюджет\\Скрипты" Прибавить "Код=9999" Сумма=500)
if(NOT out MATCHES "\nКод=9999\nСумма=500\n$")
  message(FATAL_ERROR "the script changed something for a code of no line: '${out}'")
endif()
file(REMOVE_RECURSE "${WORK}")
