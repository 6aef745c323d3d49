# The scripts of docs/scripting.md, as written there: each python block put into the settings of a
# demo database and run. The first, with the arguments the page gives, adds the sum to the line of
# the code and saves; the second reaches three script libraries. Called with -DQUILLON=<program>
# -DWORK=<scratch folder> -DPAGE=<docs/scripting.md>.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/demo/quillon.fdb")

# The python blocks of the page, in order, into blocks_<n>; their count into block_count.
file(READ "${PAGE}" rest)
set(block_count 0)
while(TRUE)
  string(FIND "${rest}" "```python\n" begin)
  if(begin LESS 0)
    break()
  endif()
  math(EXPR begin "${begin} + 10")
  string(SUBSTRING "${rest}" ${begin} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block_${block_count})
  math(EXPR end "${end} + 3")
  string(SUBSTRING "${rest}" ${end} -1 rest)
  math(EXPR block_count "${block_count} + 1")
endwhile()
if(block_count LESS 2)
  message(FATAL_ERROR "${PAGE} holds ${block_count} python examples, the test knows two")
endif()

demo_copy("${db}")  # the line of 0801 0810100590 611 holds 49200 afterwards
file(WRITE "${WORK}/Прибавить.py" "${block_0}")
run(0 settings --database "${db}" put-script "Бюджет\\Скрипты" Прибавить "${WORK}/Прибавить.py")
run(0 script --database "${db}" "Бюджет\\Скрипты" Прибавить "Код=0801 0810100590 611" Сумма=500)
if(NOT out STREQUAL "Код=0801 0810100590 611\nСумма=500\nСтало=49700\n")
  message(FATAL_ERROR "the page's first script printed '${out}' (stderr '${err}')")
endif()
run(0 open --database "${db}" Демо.Бюджет.Расходы Сумма2025=49700)
if(NOT out MATCHES "Субсидии библиотекам" OR NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "the script's change was not saved:\n${out}")
endif()
# A code of no line changes nothing and says nothing of a new sum.
run(0 script --database "${db}" "Бюджет\\Скрипты" Прибавить "Код=9999" Сумма=500)
if(NOT out STREQUAL "Код=9999\nСумма=500\n")
  message(FATAL_ERROR "the script changed something for a code of no line: '${out}'")
endif()

# The libraries' example: its rolled back statement leaves the data as it was.
file(WRITE "${WORK}/Библиотеки.py" "${block_1}")
run(0 settings --database "${db}" put-script "Бюджет\\Скрипты" Библиотеки "${WORK}/Библиотеки.py")
run(0 script --database "${db}" "Бюджет\\Скрипты" Библиотеки)
if(NOT out MATCHES "^документ: [^\n]+\nbase64: YWJj\n$")
  message(FATAL_ERROR "the page's second script printed '${out}' (stderr '${err}')")
endif()
run(0 open --database "${db}" Демо.Бюджет.Расходы Сумма2025=49700)
if(NOT out MATCHES "строк: 1")
  message(FATAL_ERROR "the libraries' example changed the data:\n${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
