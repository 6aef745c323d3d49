# End to end: rights on the demo budget layer for the account that runs the program. The account
# is mapped to the user "ivanov" in the settings beside the database; a rights record lets him
# see the rows with Сумма2025 under 100000 and change none. `quillon open`, a script through
# quillon.layers_manager() and the demo then show only those rows, and every save is refused
# with one line, the stored sums as they were.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/demo/quillon.fdb")
set(folder "Бюджет\\Скрипты")

# The budget rows as `quillon open` prints them, one "name sum" line each.
function(stored_rows result)
  run(0 open --database "${db}" Демо.Бюджет.Расходы)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

run(0 demo --database "${db}")
stored_rows(everything)
if(NOT everything MATCHES "\\(строк: 4\\)")
  message(FATAL_ERROR "before any rights record every row is open:\n${everything}")
endif()

execute_process(COMMAND id -un OUTPUT_VARIABLE account OUTPUT_STRIP_TRAILING_WHITESPACE)
run(0 add --database "${db}" Платформа.Права.Пользователи ЛогинПользователя=ivanov
    ИмяПользователя=Иванов)
string(REGEX MATCH "ID=([0-9]+)" found "${out}")
set(user_id "${CMAKE_MATCH_1}")
run(0 settings --database "${db}" set "Хост\\Права\\Пользователи\\${account}" ИД integer
    ${user_id})
run(0 add --database "${db}" Платформа.Права.ПраваПользователейНаСлои
    АлиасСлоя=Демо.Бюджет.Расходы ЛогинПользователя=ivanov Просмотр=1 Изменение=0
    "Фильтр=Сумма2025<100000")

# The layer command shows the permitted rows only.
stored_rows(permitted)
if(NOT permitted MATCHES "\\(строк: 2\\)" OR NOT permitted MATCHES "Субсидии библиотекам"
   OR NOT permitted MATCHES "Закупка оргтехники" OR permitted MATCHES "Ремонт дорог")
  message(FATAL_ERROR "open showed rows ivanov may not see:\n${permitted}")
endif()

# A script sees the same rows; its save of a change is refused.
file(WRITE "${WORK}/Прочитать.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.Open()
for запись in слой.ПолучитьОбъект():
    print(запись.Атрибут["Наименование"])
]=])
file(WRITE "${WORK}/Прибавить.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.Open()
for запись in слой.ПолучитьОбъект():
    запись.Атрибут["Сумма2025"] = запись.Атрибут["Сумма2025"] + 1000
слой.Commit()
]=])
foreach(name Прочитать Прибавить)
  run(0 settings --database "${db}" put-script "${folder}" ${name} "${WORK}/${name}.py")
endforeach()
run(0 script --database "${db}" "${folder}" Прочитать)
if(NOT out MATCHES "\nСубсидии библиотекам\n" OR NOT out MATCHES "\nЗакупка оргтехники\n"
   OR out MATCHES "Ремонт дорог" OR out MATCHES "Субсидии школам")
  message(FATAL_ERROR "the script read rows ivanov may not see:\n${out}")
endif()
run(1 script --database "${db}" "${folder}" Прибавить)
if(NOT err MATCHES "недоступна пользователю ivanov по праву \"Изменение\"")
  message(FATAL_ERROR "the script's save was not refused by the right to change:\n${err}")
endif()

# The demo changes a sum and saves: refused in one line, exit 1.
run(1 demo --database "${db}")
expect_one_line_error("запрещено: запись ID=[0-9]+ недоступна пользователю ivanov по праву \"Изменение\"")

stored_rows(after)
if(NOT after STREQUAL permitted)
  message(FATAL_ERROR "a refused save changed the stored rows:\n${permitted}\n---\n${after}")
endif()
