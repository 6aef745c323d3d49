# End to end: facial-account rights of the demo for the account that runs the program. The account
# is mapped in the settings beside the database to the demo user "sidorov", who works with the
# accounts of 1230000 only. `quillon open` then shows his line and the line without account; an
# added line of another account, and a script's change of his own line to another account or to
# none, are refused in one line with exit 1, the stored rows as they were.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/demo/quillon.fdb")
set(folder "Бюджет\\Скрипты")

function(stored_rows result)
  run(0 open --database "${db}" Демо.Бюджет.Расходы)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

run(0 demo --database "${db}")
stored_rows(everything)
if(NOT everything MATCHES "\\(строк: 4\\)")
  message(FATAL_ERROR "the demo user sees every line:\n${everything}")
endif()

execute_process(COMMAND id -un OUTPUT_VARIABLE account OUTPUT_STRIP_TRAILING_WHITESPACE)
run(0 open --database "${db}" Платформа.Права.Пользователи)
string(REGEX MATCH "\n([0-9]+) +[0-9]+ +sidorov " found "${out}")
set(user_id "${CMAKE_MATCH_1}")
if(NOT user_id)
  message(FATAL_ERROR "the demo has no user sidorov:\n${out}")
endif()
run(0 settings --database "${db}" set "Хост\\Права\\Пользователи\\${account}" ИД integer
    ${user_id})

# His line of 1230005 and the line without account only.
stored_rows(permitted)
if(NOT permitted MATCHES "\\(строк: 2\\)" OR NOT permitted MATCHES "Субсидии школам"
   OR NOT permitted MATCHES "Закупка оргтехники" OR permitted MATCHES "Ремонт дорог"
   OR permitted MATCHES "Субсидии библиотекам")
  message(FATAL_ERROR "open showed lines of accounts sidorov does not hold:\n${permitted}")
endif()

# A line of another account is not added.
run(1 add --database "${db}" Демо.Бюджет.Расходы FacialAccCls=2000000 Наименование=Чужая Вид=1)
expect_one_line_error("Вам не разрешена запись по лицевому счёту 2000000!")

# A script moves his line to another account, then to none: both refused.
file(WRITE "${WORK}/Перенести.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.Open()
for запись in слой.ПолучитьОбъект():
    if запись.Атрибут["FacialAccCls"] == 1230005:
        запись.Атрибут["FacialAccCls"] = СЧЁТ
слой.Commit()
]=])
file(READ "${WORK}/Перенести.py" template)
foreach(target 2000000 None)
  string(REPLACE "СЧЁТ" "${target}" script "${template}")
  file(WRITE "${WORK}/Перенести${target}.py" "${script}")
  run(0 settings --database "${db}" put-script "${folder}" Перенести${target}
      "${WORK}/Перенести${target}.py")
  run(1 script --database "${db}" "${folder}" Перенести${target})
  if(NOT err MATCHES "Вам не разрешена запись по лицевому счёту (2000000|1230005)!")
    message(FATAL_ERROR "the script's move to ${target} was not refused:\n${out}\n${err}")
  endif()
endforeach()

stored_rows(after)
if(NOT after STREQUAL permitted)
  message(FATAL_ERROR "a refused save changed the stored rows:\n${permitted}\n---\n${after}")
endif()
