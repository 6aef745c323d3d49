# End to end: the rights of the account that runs the program on the demo budget layer. First
# his facial accounts as the demo user "sidorov"; then he is mapped to the user "ivanov" in the
# settings beside the database; a rights record lets him see the rows with Сумма2025 under 100000
# and change none. `quillon open`, a script through quillon.layers_manager() and the demo then
# show only those rows, and every save is refused with one line, the stored sums as they were.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/demo/quillon.fdb")
set(folder "Бюджет\\Скрипты")

# The budget rows as `quillon open` prints them, one "name sum" line each.
function(stored_rows result)
  run(0 open --database "${db}" Демо.Бюджет.Расходы)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

demo_copy("${db}")
stored_rows(everything)
if(NOT everything MATCHES "\\(строк: 4\\)")
  message(FATAL_ERROR "before any rights record every row is open:\n${everything}")
endif()

execute_process(COMMAND id -un OUTPUT_VARIABLE account OUTPUT_STRIP_TRAILING_WHITESPACE)

# Facial accounts first: the account is mapped to the demo user "sidorov", who works with the
# accounts of 1230000 only. `quillon open` shows his line and the line without account; an added
# line of another account, and a script's change of his own line to another account or to none,
# are refused in one line with exit 1, the stored rows as they were.
run(0 open --database "${db}" Платформа.Права.Пользователи --all-columns)
string(REGEX MATCH "\n([0-9]+) +[0-9]+ +sidorov " found "${out}")
set(sidorov_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "\n([0-9]+) +[0-9]+ +SYSDBA " found "${out}")
set(sysdba_id "${CMAKE_MATCH_1}")
if(NOT sidorov_id OR NOT sysdba_id)
  message(FATAL_ERROR "the demo has no user sidorov or SYSDBA:\n${out}")
endif()
run(0 settings --database "${db}" set "Хост\\Права\\Пользователи\\${account}" ИД integer
    ${sidorov_id})

# His line of 1230005 and the line without account only.
stored_rows(facial_permitted)
if(NOT facial_permitted MATCHES "\\(строк: 2\\)" OR NOT facial_permitted MATCHES "Субсидии школам"
   OR NOT facial_permitted MATCHES "Закупка оргтехники" OR facial_permitted MATCHES "Ремонт дорог"
   OR facial_permitted MATCHES "Субсидии библиотекам")
  message(FATAL_ERROR "open showed lines of accounts sidorov does not hold:\n${facial_permitted}")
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
if(NOT after STREQUAL facial_permitted)
  message(FATAL_ERROR "a refused save changed the stored rows:\n${facial_permitted}\n---\n${after}")
endif()

# Back to the demo's administrator, who adds the user "ivanov"; then rights on layers: the
# account works as "ivanov".
run(0 settings --database "${db}" set "Хост\\Права\\Пользователи\\${account}" ИД integer
    ${sysdba_id})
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
if(NOT out MATCHES "(^|\n)Субсидии библиотекам\n" OR NOT out MATCHES "(^|\n)Закупка оргтехники\n"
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
