# Amendment rows under a user's rights, on the loopback server with two logins: the
# administrator (SYSDBA) and a user made for the test. The user may change the lines of the demo
# expense layer whose sum stays under 100000 and may only view the incomes layer. An amendment
# row is judged by its own columns as a base row of its layer is: he records an operation on his
# line through `quillon amendments record`; a recorded value past his filter and any recording on
# the incomes are refused by the program, and the same rows written by his own database client
# (the server's tool under his login) are refused by the database's guard, naming the layer and
# the right, as is the row written by his script through the program's connection with the
# layer's events off; what he may write, his client writes too.
# Called through cmake/server-test.sh with -DQUILLON=<program> -DWORK=<scratch folder>.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(CHMOD "${WORK}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
find_program(ISQL isql-fb REQUIRED)

string(RANDOM LENGTH 8 ALPHABET abcdefghijklmnopqrstuvwxyz tag)
set(db "$ENV{QUILLON_TEST_SERVER}:$ENV{QUILLON_TEST_SERVER_FOLDER}/quillon-test-amend-${tag}.fdb")
set(admin_settings "${WORK}/admin-settings.xml")
set(user_settings "${WORK}/user-settings.xml")
set(admin_password_file "$ENV{QUILLON_PASSWORD_FILE}")
string(TOUPPER "qamend_${tag}" login)
string(RANDOM LENGTH 24 user_password)
set(user_password_file "${WORK}/user-password")
file(TOUCH "${user_password_file}")
file(CHMOD "${user_password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
file(WRITE "${user_password_file}" "${user_password}")

include("${CMAKE_CURRENT_LIST_DIR}/ServerLogins.cmake")

set(expenses Демо.Поправки.Расходы)
set(incomes Демо.Поправки.Доходы)
set(libraries "КБК.Код=0801 0810100590 611")

# The administrator makes the database, the demo, both users and their rights.
as(admin)
run(0 db create "${db}")
run(0 demo --database "${db}" --settings "${settings}")
foreach(user SYSDBA ${login})
  run(0 add --database "${db}" --settings "${settings}" Платформа.Права.Пользователи
      ЛогинПользователя=${user} ИмяПользователя=${user})
endforeach()
# layer | login | rights
set(rights
    "${expenses}|SYSDBA|Просмотр=1|Изменение=1"
    "${incomes}|SYSDBA|Просмотр=1|Изменение=1"
    "${expenses}|${login}|Просмотр=1|Изменение=1|Фильтр=Сумма<100000"
    "${incomes}|${login}|Просмотр=1|Изменение=0")
foreach(right IN LISTS rights)
  string(REPLACE "|" ";" right "${right}")
  list(GET right 0 layer)
  list(GET right 1 who)
  list(SUBLIST right 2 -1 kinds)
  run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаСлои
      АлиасСлоя=${layer} ЛогинПользователя=${who} ${kinds})
endforeach()
sql(made QUILLON_ADMIN "create user ${login} password '${user_password}'"
    "grant QUILLON_USER to ${login}" "commit")
if(made MATCHES "SQLSTATE")
  message(FATAL_ERROR "the user's login was not made:\n${made}")
endif()
file(COPY_FILE "${admin_settings}" "${user_settings}")
# The layers, the line of the libraries, and the demo's changed copy of the schools' line
# (operation 1, a sum past the user's filter).
sql(found QUILLON_ADMIN
    "select 'LAYER=' || trim(Alias) || '=' || ID || ';' from Layers where Alias in ('${expenses}', '${incomes}')"
    "select 'KBK=' || ID || ';' from LayerData where LayerRef = (select ID from Layers where Alias = 'Демо.Справочник.КБК') and STRFIELD00 = '0801 0810100590 611'"
    "select 'COPY=' || d.ID || ';' from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = '${expenses}' and d.UpdateGroupIndex = 1 and d.UpdateStatus = 1")
string(REGEX MATCH "LAYER=${expenses}=([0-9]+);" parts "${found}")
set(expenses_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "LAYER=${incomes}=([0-9]+);" parts "${found}")
set(incomes_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "KBK=([0-9]+);" parts "${found}")
set(kbk "${CMAKE_MATCH_1}")
string(REGEX MATCH "COPY=([0-9]+);" parts "${found}")
set(hidden_copy "${CMAKE_MATCH_1}")
if(NOT expenses_id OR NOT incomes_id OR NOT kbk OR NOT hidden_copy)
  message(FATAL_ERROR "the layers, the line or the demo's amendment row were not found:\n${found}")
endif()

# The rows of operation 3 in both layers, as the administrator reads them.
function(operation_rows result)
  as(admin)
  sql(rows QUILLON_ADMIN
      "select 'ROW=' || LayerRef || ':' || ID || ':' || cast(FLOATFIELD00 as integer) || ':' || UpdateStatus || ';' from LayerData where LayerRef in (${expenses_id}, ${incomes_id}) and UpdateGroupIndex = 3 order by ID")
  string(REGEX MATCHALL "ROW=[0-9:]+" rows "${rows}")
  set(${result} "${rows}" PARENT_SCOPE)
  as(user)
endfunction()

# Through the program: his line recorded under operation 3; a sum past his filter and any
# recording on the layer he may only view are refused, nothing written.
as(user)
set(refused "Сохранение слоя \"LAYER\" запрещено: запись( ID=[0-9]+)? недоступна пользователю ${login} по праву \"RIGHT\"")
run(0 amendments --database "${db}" --settings "${settings}" record ${expenses} 3 "${libraries}"
    Сумма=50000)
if(NOT out MATCHES "^ID=([0-9]+), UpdateStatus=1, UpdateGroupIndex=3, КБК=${kbk}, Сумма=50000, ")
  message(FATAL_ERROR "the user's recording on his line printed:\n${out}\n${err}")
endif()
set(own "${CMAKE_MATCH_1}")
operation_rows(recorded)
if(NOT recorded STREQUAL "ROW=${expenses_id}:${own}:50000:1")
  message(FATAL_ERROR "the user's recording stored:\n${recorded}")
endif()
# layer | value | the right the refusal names
set(program_cases
    "${expenses}|Сумма=150000|Просмотр"
    "${incomes}|Сумма=41500|Изменение")
foreach(case IN LISTS program_cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 layer)
  list(GET case 1 value)
  list(GET case 2 right)
  run(1 amendments --database "${db}" --settings "${settings}" record ${layer} 3 "${libraries}"
      ${value})
  string(REPLACE "LAYER" "${layer}" expected "${refused}")
  string(REPLACE "RIGHT" "${right}" expected "${expected}")
  if(NOT err MATCHES "${expected}")
    message(FATAL_ERROR "the program did not refuse ${value} on ${layer} by \"${right}\":\n${out}\n${err}")
  endif()
endforeach()
operation_rows(after_program)
if(NOT after_program STREQUAL recorded)
  message(FATAL_ERROR "a refused recording was written:\n${recorded}\n---\n${after_program}")
endif()

set(raw_insert "insert into LayerData (ID, LayerRef, INTFIELD00, FLOATFIELD00, UpdateGroupIndex, UpdateStatus) values (gen_id(G_Shared, 1), ${expenses_id}, ${kbk}, 150000, 3, 1)")
# Around the program: his own client writes amendment rows (each with its identifier from the
# shared generator, as the program writes them) and is refused by the database's guard.
# statement | layer | the right the refusal names
set(writes
    "${raw_insert}|${expenses}|Просмотр"
    "insert into LayerData (ID, LayerRef, INTFIELD00, FLOATFIELD00, UpdateGroupIndex, UpdateStatus) values (gen_id(G_Shared, 1), ${incomes_id}, ${kbk}, 41500, 3, 1)|${incomes}|Изменение"
    "update LayerData set FLOATFIELD00 = 150000 where ID = ${own}|${expenses}|Просмотр"
    "update LayerData set UpdateGroupIndex = 3 where ID = ${hidden_copy}|${expenses}|Просмотр"
    "delete from LayerData where ID = ${hidden_copy}|${expenses}|Просмотр")
foreach(case IN LISTS writes)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 statement)
  list(GET case 1 layer)
  list(GET case 2 right)
  sql(said QUILLON_USER "${statement}" "commit")
  string(REPLACE "LAYER" "${layer}" expected "${refused}")
  string(REPLACE "RIGHT" "${right}" expected "${expected}")
  if(NOT said MATCHES "${expected}")
    message(FATAL_ERROR "the user's own client was not refused by \"${right}\": ${statement}\n${said}")
  endif()
endforeach()
operation_rows(after_client)
if(NOT after_client STREQUAL recorded)
  message(FATAL_ERROR "a refused write of the user's client was stored:\n${recorded}\n---\n${after_client}")
endif()
# His script writes the same row through the program's own connection, the layer's events
# switched off: the guard refuses it as well.
file(WRITE "${WORK}/Вписать.py" "import quillon

слой = quillon.layers_manager().CreateLayerByAlias(\"${expenses}\")
слой.DisableEvents(\"ДоСохраненияИзменений,ПередЗакрытиемТранзакции\")
слойница = LayersDataFlow.ПолучитьСлойницу()
слойница.НачатьИзменения()
слойница.ОработатьЗапрос(\"${raw_insert}\")
слойница.ЗавершитьИзменения()
")
run(0 settings --database "${db}" --settings "${settings}" put-script "Бюджет\\Скрипты" Вписать
    "${WORK}/Вписать.py")
run(1 script --database "${db}" --settings "${settings}" "Бюджет\\Скрипты" Вписать)
string(REPLACE "LAYER" "${expenses}" expected "${refused}")
string(REPLACE "RIGHT" "Просмотр" expected "${expected}")
operation_rows(after_script)
if(NOT err MATCHES "${expected}" OR NOT after_script STREQUAL recorded)
  message(FATAL_ERROR "the user's script wrote an amendment row his rights refuse:\n${err}\n"
                      "${after_script}")
endif()

# What his rights allow, his client writes: his recorded row within his filter.
sql(said QUILLON_USER "update LayerData set FLOATFIELD00 = 51000 where ID = ${own}" "commit")
operation_rows(allowed)
if(said MATCHES "SQLSTATE" OR NOT allowed STREQUAL "ROW=${expenses_id}:${own}:51000:1")
  message(FATAL_ERROR "the user's own client could not change his amendment row:\n${said}\n${allowed}")
endif()

as(admin)
sql(dropped QUILLON_ADMIN "drop user ${login}" "commit" "drop database")
file(REMOVE_RECURSE "${WORK}")
