# A server database used by a second login with his own configuration folder, as a new user
# meets it: his settings lack the demo's scripts, so his first command stops with the one message
# naming `quillon settings import`; his `quillon demo` stores the demo's settings for him and shows
# the rows the administrator's demo left. The database's settings exported by the administrator
# and imported by the user into a fresh configuration folder serve as well.
# Called through cmake/server-test.sh with -DQUILLON=<program> -DWORK=<scratch folder>.
cmake_minimum_required(VERSION 3.21)
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
find_program(ISQL isql-fb REQUIRED)
file(CHMOD "${WORK}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

string(RANDOM LENGTH 8 ALPHABET abcdefghijklmnopqrstuvwxyz tag)
set(db "$ENV{QUILLON_TEST_SERVER}:$ENV{QUILLON_TEST_SERVER_FOLDER}/quillon-test-second-${tag}.fdb")
set(admin_password_file "$ENV{QUILLON_PASSWORD_FILE}")
string(TOUPPER "qsecond_${tag}" login)
# The second login's password: made here, kept in a file of the test only, never printed.
string(RANDOM LENGTH 24 user_password)
set(user_password_file "${WORK}/user-password")
file(TOUCH "${user_password_file}")
file(CHMOD "${user_password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
file(WRITE "${user_password_file}" "${user_password}")
set(budget Демо.Бюджет.Расходы)

# The login and configuration folder of the next commands: admin, user, or user in a fresh folder.
macro(as who folder)
  if("${who}" STREQUAL "admin")
    set(QUILLON_RUN_ENV ISC_USER=SYSDBA "QUILLON_PASSWORD_FILE=${admin_password_file}")
  else()
    set(QUILLON_RUN_ENV "ISC_USER=${login}" "QUILLON_PASSWORD_FILE=${user_password_file}")
  endif()
  list(APPEND QUILLON_RUN_ENV "XDG_CONFIG_HOME=${WORK}/${folder}" --unset=QUILLON_SETTINGS
       --unset=ISC_PASSWORD)
endmacro()

as(admin admin-config)
run(0 db create "${db}")
run(0 demo --database "${db}")  # the line of 0801 0810100590 611 holds 49200 afterwards
run(0 add --database "${db}" Платформа.Права.Пользователи ЛогинПользователя=${login}
    ИмяПользователя=${login})
file(READ "${admin_password_file}" admin_password)
string(STRIP "${admin_password}" admin_password)
file(WRITE "${WORK}/login.sql" "connect '${db}' role QUILLON_ADMIN;\ncreate user ${login} password '${user_password}';\ngrant QUILLON_USER to ${login};\ncommit;\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "ISC_PASSWORD=${admin_password}" ISC_USER=SYSDBA
                        "${ISQL}" -q -i "${WORK}/login.sql"
                OUTPUT_VARIABLE made ERROR_VARIABLE made_err)
file(REMOVE "${WORK}/login.sql")
if(made MATCHES "SQLSTATE" OR made_err MATCHES "SQLSTATE")
  message(FATAL_ERROR "the second login was not made:\n${made}${made_err}")
endif()
run(0 open --database "${db}" ${budget})
set(admin_rows "${out}")

# The second login's settings are empty: one line, exit 1.
as(user user-config)
run(1 open --database "${db}" ${budget})
expect_one_line_error("узел \"Бюджет\\\\Объекты\\\\Контроллеры\\\\Демо\\\\ПослеОткрытия\" не найден в настройках пользователя \\(база данных .*\\): загрузите настройки базы данных командой quillon settings import ФАЙЛ")
# His demo stores the demo's settings in his folder and shows what the administrator's left.
run(0 demo --database "${db}")
if(NOT out MATCHES "Записываю в настройки ${WORK}/user-config/quillon/settings.xml скрипт контроллера Демо.ПослеОткрытия" OR
   NOT out MATCHES "было: 49200, стало: 50200")
  message(FATAL_ERROR "the second login's demo:\n${out}\n${err}")
endif()
run(0 open --database "${db}" ${budget})
string(REPLACE "49 200,00" "50 200,00" expected "${admin_rows}")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the second login sees another demo:\n${admin_rows}\n---\n${out}")
endif()

# The administrator's export, imported by the user into a fresh configuration folder.
as(admin admin-config)
run(0 settings --database "${db}" export --database-nodes "${WORK}/main.settings.xml")
as(user fresh-config)
run(1 open --database "${db}" ${budget})
run(0 settings --database "${db}" import "${WORK}/main.settings.xml")
run(0 open --database "${db}" ${budget})
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "with the imported settings the second login sees:\n${out}")
endif()

as(admin admin-config)
file(WRITE "${WORK}/drop.sql" "connect '${db}' role QUILLON_ADMIN;\ndrop user ${login};\ncommit;\ndrop database;\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "ISC_PASSWORD=${admin_password}" ISC_USER=SYSDBA
                        "${ISQL}" -q -i "${WORK}/drop.sql" OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${WORK}")
