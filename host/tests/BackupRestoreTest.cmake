# A database backed up and restored as docs/backup-and-restore.md says, its shell steps run as
# they are written there: the demo's database backed up with gbak and its settings exported beside
# the backup, then restored into another folder and the settings imported. The copy works:
# `quillon demo` finds the saved sum and needs to store nothing, `grid` draws the budget layer and
# `action` moves a document. A copy restored without the settings stops at its first command with
# the one message that names the node, the database and `quillon settings import`.
# Called with -DQUILLON=<program> -DWORK=<scratch folder> -DGUIDE=<docs/backup-and-restore.md>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
cmake_minimum_required(VERSION 3.21)
find_program(GBAK gbak REQUIRED)
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)
set(db "${WORK}/original/budget.fdb")
set(backup "${WORK}/backup")
set(restored "${WORK}/restored/budget.fdb")
file(MAKE_DIRECTORY "${backup}" "${WORK}/restored" "${WORK}/bare")

# The shell blocks of the guide's section on a database on this computer, in order.
file(READ "${GUIDE}" guide)
string(FIND "${guide}" "## A database on this computer" at)
string(FIND "${guide}" "## A database on a server" next)
if(at LESS 0 OR next LESS at)
  message(FATAL_ERROR "the guide has no section on a database on this computer")
endif()
math(EXPR length "${next} - ${at}")
string(SUBSTRING "${guide}" ${at} ${length} section)
set(blocks "")
while(TRUE)
  string(FIND "${section}" "```sh\n" begin)
  if(begin LESS 0)
    break()
  endif()
  math(EXPR begin "${begin} + 6")
  string(SUBSTRING "${section}" ${begin} -1 section)
  string(FIND "${section}" "```" end)
  string(SUBSTRING "${section}" 0 ${end} block)
  list(LENGTH blocks n)
  file(WRITE "${WORK}/step${n}.sh" "set -e\n${block}")
  list(APPEND blocks "${WORK}/step${n}.sh")
  math(EXPR end "${end} + 3")
  string(SUBSTRING "${section}" ${end} -1 section)
endwhile()
list(LENGTH blocks count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "the guide's local section has ${count} shell blocks, not the backup and the restore")
endif()
list(GET blocks 0 backup_steps)
list(GET blocks 1 restore_steps)

# Runs a block with bash, `quillon` on the PATH, DB, BACKUP and RESTORED set.
get_filename_component(program_folder "${QUILLON}" DIRECTORY)
function(steps script)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${program_folder}:$ENV{PATH}"
                          "DB=${db}" "BACKUP=${backup}" "RESTORED=${restored}" bash "${script}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the guide's steps ${script}: exit ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

demo_copy("${db}")  # the line of 0801 0810100590 611 holds 49200 afterwards
steps("${backup_steps}")
foreach(made "${backup}/budget.fbk" "${backup}/budget.settings.xml")
  if(NOT EXISTS "${made}")
    message(FATAL_ERROR "the backup steps made no ${made}:\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "Бюджет\\\\Объекты\\\\Контроллеры\\\\Демо\\\\ПослеОткрытия\n" OR
   NOT out MATCHES "Бюджет\\\\Ресурсы\\\\Наборы картинок\\\\Грид\n")
  message(FATAL_ERROR "the export did not name the demo's scripts and pictures:\n${out}")
endif()

# Restored without its settings: one line, the first command stops (the grid window is made
# before its layer is read, so its pictures are the first settings it misses).
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "FIREBIRD_LOCK=/tmp/quillon-firebird-${uid}"
                        "${GBAK}" -c "${backup}/budget.fbk" "${WORK}/bare/budget.fdb"
                RESULT_VARIABLE rc ERROR_VARIABLE gbak_err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gbak -c: ${rc} ${gbak_err}")
endif()
run(1 grid --database "${WORK}/bare/budget.fdb" Демо.Бюджет.Расходы --screenshot "${WORK}/bare.png")
expect_one_line_error("узел \"Бюджет\\\\Ресурсы\\\\Наборы картинок\\\\Грид\" не найден в настройках пользователя \\(база данных \"${WORK}/bare/budget.fdb\"\\): загрузите настройки базы данных командой quillon settings import ФАЙЛ")
if(EXISTS "${WORK}/bare.png")
  message(FATAL_ERROR "a grid that stopped left a picture")
endif()

# Restored with its settings, as the guide says.
steps("${restore_steps}")
if(NOT out MATCHES "Настройки загружены из .*budget.settings.xml в .*restored/budget.settings.xml")
  message(FATAL_ERROR "the import said:\n${out}")
endif()
run(0 demo --database "${restored}")
if(NOT out MATCHES "было: 49200, стало: 50200" OR out MATCHES "Записываю в настройки")
  message(FATAL_ERROR "the demo on the restored copy:\n${out}")
endif()
run(0 grid --database "${restored}" Демо.Бюджет.Расходы --screenshot "${WORK}/restored.png")
if(NOT out MATCHES "Снимок записан: .*restored.png \\(800×500, записей: 4\\)" OR
   NOT out MATCHES "Субсидии библиотекам")
  message(FATAL_ERROR "the grid of the restored copy:\n${out}")
endif()
run(0 open --database "${restored}" Платформа.Состояния.СостоянияДокументов Название=Черновик
    --all-columns)
string(REGEX MATCH "\n([0-9]+) +[0-9]+ +[0-9]+ +Черновик " found "${out}")
set(draft "${CMAKE_MATCH_1}")
if(draft STREQUAL "")
  message(FATAL_ERROR "no draft state in the restored copy:\n${out}")
endif()
run(0 add --database "${restored}" Демо.Бюджет.Расходы Наименование=Восстановленная Вид=1
    DocStateRef=${draft})
string(REGEX MATCH "ID=([0-9]+)" found "${out}")
set(line "${CMAKE_MATCH_1}")
run(0 action --database "${restored}" Демо.Бюджет.Расходы ID=${line} Отправить)
if(NOT out MATCHES "(^|\n)ID=${line}: Черновик -> На рассмотрении \\(Отправка\\)\n$")
  message(FATAL_ERROR "action on the restored copy:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
