# End to end on the loopback server, with two logins: the administrator (SYSDBA) and a user made
# for the test and given the users' role. `quillon db create` makes the roles; the user may see
# and change two of the four demo budget rows. His script that lifts his own restriction in
# "Платформа.Права.ПраваПользователейНаСлои", and his records for the users, groups and
# membership layers, are refused by the program with one message naming the layer; his raw SQL
# changes of those rows, of their descriptions and of the rights tables are refused by the server
# itself; nothing is written and he still sees two rows. The administrator's same script works.
# Called through cmake/server-test.sh with -DQUILLON=<program> -DWORK=<scratch folder>.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(CHMOD "${WORK}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
find_program(ISQL isql-fb REQUIRED)

string(RANDOM LENGTH 8 ALPHABET abcdefghijklmnopqrstuvwxyz tag)
set(db "$ENV{QUILLON_TEST_SERVER}:$ENV{QUILLON_TEST_SERVER_FOLDER}/quillon-test-rights-${tag}.fdb")
# Each login has its settings, which map the account running the program to that login's user.
set(admin_settings "${WORK}/admin-settings.xml")
set(user_settings "${WORK}/user-settings.xml")
execute_process(COMMAND id -un OUTPUT_VARIABLE account OUTPUT_STRIP_TRAILING_WHITESPACE)
set(admin_password_file "$ENV{QUILLON_PASSWORD_FILE}")
string(TOUPPER "qtest_${tag}" login)
# The user's password: made here, kept in a file of the test only (mode 0600), never printed.
string(RANDOM LENGTH 24 user_password)
set(user_password_file "${WORK}/user-password")
file(TOUCH "${user_password_file}")
file(CHMOD "${user_password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
file(WRITE "${user_password_file}" "${user_password}")
set(folder "Бюджет\\Скрипты")

include("${CMAKE_CURRENT_LIST_DIR}/ServerLogins.cmake")

function(expect_refused text layer)
  if(NOT text MATCHES "Сохранение слоя \"${layer}\" запрещено: слои пользователей, групп и прав изменяет только администратор")
    message(FATAL_ERROR "the change of \"${layer}\" was not refused with the message:\n${text}")
  endif()
endfunction()

function(budget_rows result)
  run(0 open --database "${db}" --settings "${settings}" Демо.Бюджет.Расходы)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

function(rights_rows result)
  run(0 open --database "${db}" --settings "${settings}"
      Платформа.Права.ПраваПользователейНаСлои)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

# The administrator makes the database with its roles, the demo metadata, both users and their
# rights on the budget layer, and the user's login with the users' role.
as(admin)
run(0 db create "${db}")
run(0 demo --database "${db}" --settings "${settings}")
foreach(user SYSDBA ${login})
  run(0 add --database "${db}" --settings "${settings}" Платформа.Права.Пользователи
      ЛогинПользователя=${user} ИмяПользователя=${user})
  string(REGEX MATCH "ID=([0-9]+)" found "${out}")
  set(id_${user} "${CMAKE_MATCH_1}")
endforeach()
# The user's settings start as the administrator's (the demo's scripts are there).
file(COPY_FILE "${admin_settings}" "${user_settings}")
foreach(pair "${admin_settings}|${id_SYSDBA}" "${user_settings}|${id_${login}}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 id)
  run(0 settings --database "${db}" --settings "${file}" set
      "Хост\\Права\\Пользователи\\${account}" ИД integer ${id})
endforeach()
run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаСлои
    АлиасСлоя=Демо.Бюджет.Расходы ЛогинПользователя=SYSDBA Просмотр=1 Изменение=1)
run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаСлои
    АлиасСлоя=Демо.Бюджет.Расходы ЛогинПользователя=${login} Просмотр=1 Изменение=1
    "Фильтр=Сумма2025<100000")
sql(made QUILLON_ADMIN "create user ${login} password '${user_password}'"
    "grant QUILLON_USER to ${login}" "commit")
if(made MATCHES "SQLSTATE")
  message(FATAL_ERROR "the user's login was not made:\n${made}")
endif()
rights_rows(rights_before)

file(WRITE "${WORK}/Снять.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Платформа.Права.ПраваПользователейНаСлои")
слой.Open()
for запись in слой.ПолучитьОбъект():
    запись.Атрибут["Фильтр"] = ""
    запись.Атрибут["Изменение"] = 1
слой.Commit()
]=])
foreach(file "${admin_settings}" "${user_settings}")
  run(0 settings --database "${db}" --settings "${file}" put-script "${folder}" Снять
      "${WORK}/Снять.py")
endforeach()

as(user)
budget_rows(restricted)
if(NOT restricted MATCHES "\\(строк: 2\\)")
  message(FATAL_ERROR "the user sees other rows than his rights give:\n${restricted}")
endif()

# Through the program: his script and his records of users, groups and memberships.
run(1 script --database "${db}" --settings "${settings}" "${folder}" Снять)
expect_refused("${err}" Платформа.Права.ПраваПользователейНаСлои)
run(1 add --database "${db}" --settings "${settings}" Платформа.Права.Пользователи
    ЛогинПользователя=intruder ИмяПользователя=intruder)
expect_refused("${err}" Платформа.Права.Пользователи)
run(1 add --database "${db}" --settings "${settings}" Платформа.Права.Группы ИмяГруппы=Все)
expect_refused("${err}" Платформа.Права.Группы)
run(1 add --database "${db}" --settings "${settings}" Платформа.Права.ГруппыПользователей
    СсылкаНаПользователя=1 СсылкаНаГруппу=1)
expect_refused("${err}" Платформа.Права.ГруппыПользователей)

# Around the program: his raw SQL through the client is refused by the server.
sql(raw QUILLON_USER
    "update LayerData set STRFIELD02 = null where LayerRef = (select ID from Layers where Alias = 'Платформа.Права.ПраваПользователейНаСлои')"
    "commit")
expect_refused("${raw}" Платформа.Права.ПраваПользователейНаСлои)
sql(raw QUILLON_USER
    "delete from LayerData where LayerRef = (select ID from Layers where Alias = 'Платформа.Права.Пользователи')"
    "commit")
expect_refused("${raw}" Платформа.Права.Пользователи)
sql(raw QUILLON_USER
    "update Layers set Alias = 'Старые.Права' where Alias = 'Платформа.Права.ПраваПользователейНаСлои'"
    "commit")
expect_refused("${raw}" Платформа.Права.ПраваПользователейНаСлои)
sql(raw QUILLON_USER "update DBRights set RightKindRef = 1" "commit")
if(NOT raw MATCHES "no permission for UPDATE access to TABLE DBRIGHTS")
  message(FATAL_ERROR "the user changed a rights table:\n${raw}")
endif()

budget_rows(after)
if(NOT after STREQUAL restricted)
  message(FATAL_ERROR "a refused change widened the user's rows:\n${restricted}\n---\n${after}")
endif()
as(admin)
rights_rows(rights_after)
if(NOT rights_after STREQUAL rights_before)
  message(FATAL_ERROR "a refused change was written:\n${rights_before}\n---\n${rights_after}")
endif()

# The administrator's same script works; the user then sees every row.
run(0 script --database "${db}" --settings "${settings}" "${folder}" Снять)
as(user)
budget_rows(opened)
if(NOT opened MATCHES "\\(строк: 4\\)")
  message(FATAL_ERROR "the administrator's change did not reach the user:\n${opened}")
endif()

as(admin)
sql(dropped QUILLON_ADMIN "drop user ${login}" "commit" "drop database")
