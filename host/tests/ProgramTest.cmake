# What the program tests of this folder share (each is a script run with -DQUILLON=<program>
# -DWORK=<scratch folder> and includes this file first): the scratch folder made empty, `run`,
# `run_env`, `expect_one_line_error` and `demo_copy`.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The private runtime folder a user's session has (without one the window library warns on
# stderr, which is not what a user sees).
file(MAKE_DIRECTORY "${WORK}/runtime")
file(CHMOD "${WORK}/runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# run(EXPECT_RC ARGS...): runs the program with ARGS (and the environment settings of the list
# QUILLON_RUN_ENV, NAME=VALUE or --unset=NAME items, when the including script sets it); the test
# fails unless the program exits with EXPECT_RC within 300 s and its stderr holds no sanitizer
# report. Sets out and err.
function(run expect_rc)
  set(command ${CMAKE_COMMAND} -E env "XDG_RUNTIME_DIR=${WORK}/runtime" ${QUILLON_RUN_ENV}
              "${QUILLON}")
  execute_process(COMMAND ${command} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 300)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "quillon ${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}\n${err}")
  endif()
  if(err MATCHES "Sanitizer|runtime error")
    message(FATAL_ERROR "quillon ${ARGN}: a sanitizer reported\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# run_env(EXPECT_RC ENV... -- ARGS...): `run` with the environment settings ENV (NAME=VALUE or
# --unset=NAME items) added for this run.
function(run_env expect_rc)
  set(args "${ARGN}")
  list(FIND args "--" at)
  list(SUBLIST args 0 ${at} env)
  math(EXPR from "${at} + 1")
  list(SUBLIST args ${from} -1 args)
  set(QUILLON_RUN_ENV ${QUILLON_RUN_ENV} ${env})
  run(${expect_rc} ${args})
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# A failure is one line naming what is wrong.
function(expect_one_line_error pattern)
  if(NOT err MATCHES "^quillon: [^\n]*${pattern}[^\n]*\n$")
    message(FATAL_ERROR "expected one line with '${pattern}', got '${err}'")
  endif()
endfunction()

# demo_copy(DB): DB (its folder made) holds what the first run of `quillon demo` leaves, copied
# from the database the entry quillon_demo_database made once (the script is called with
# -DDEMO=<its folder>): the database after the demo's first save, its settings beside it named
# after DB, and the library of forms in this test's store of servers.
function(demo_copy db)
  if(NOT DEMO OR NOT EXISTS "${DEMO}/quillon.fdb")
    message(FATAL_ERROR "no demo database to copy in '${DEMO}' (the entry quillon_demo_database)")
  endif()
  get_filename_component(folder "${db}" DIRECTORY)
  get_filename_component(stem "${db}" NAME_WLE)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${DEMO}/quillon.fdb" "${db}")
  file(COPY_FILE "${DEMO}/quillon.settings.xml" "${folder}/${stem}.settings.xml")
  if(NOT EXISTS "$ENV{QUILLON_COM_STORE}")
    file(COPY_FILE "${DEMO}/com-servers" "$ENV{QUILLON_COM_STORE}")
  endif()
endfunction()
