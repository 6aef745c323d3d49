# The helpers of the tests run with two logins of the loopback server: the administrator (SYSDBA)
# and a user's login. Included after the including test has set QUILLON, WORK, ISQL, db, login,
# admin_password_file, user_password_file, admin_settings and user_settings.

# The login the next commands run as: "admin" or "user".
macro(as who)
  if("${who}" STREQUAL "admin")
    set(ENV{ISC_USER} SYSDBA)
    set(ENV{QUILLON_PASSWORD_FILE} "${admin_password_file}")
    set(settings "${admin_settings}")
  else()
    set(ENV{ISC_USER} "${login}")
    set(ENV{QUILLON_PASSWORD_FILE} "${user_password_file}")
    set(settings "${user_settings}")
  endif()
  set(current "${who}")
endmacro()

function(run expect_rc)
  execute_process(COMMAND "${QUILLON}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "quillon ${ARGN} (${current}): exit ${rc}, expected ${expect_rc}\n"
                        "${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Runs SQL statements (each given without its ";") through the server's interactive tool as the
# current login in `role` (the password through the environment, the script in a file of the test
# only); `result` gets all it printed.
function(sql result role)
  set(script "${WORK}/statements.sql")
  file(TOUCH "${script}")
  file(CHMOD "${script}" PERMISSIONS OWNER_READ OWNER_WRITE)
  set(statements "")
  foreach(statement IN LISTS ARGN)
    string(APPEND statements "${statement};\n")
  endforeach()
  file(WRITE "${script}" "set names utf8;\nconnect '${db}' role ${role};\n${statements}")
  file(READ "$ENV{QUILLON_PASSWORD_FILE}" password)
  string(STRIP "${password}" password)
  set(ENV{ISC_PASSWORD} "${password}")
  execute_process(COMMAND "${ISQL}" -q -i "${script}" OUTPUT_VARIABLE out ERROR_VARIABLE err)
  unset(ENV{ISC_PASSWORD})
  file(REMOVE "${script}")
  set(${result} "${out}${err}" PARENT_SCOPE)
endfunction()
