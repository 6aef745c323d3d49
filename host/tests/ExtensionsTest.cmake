# End to end: extension libraries named in the ini file. A missing library and one whose
# InitModule fails are reported on stderr and in the log, one line each with the library and the
# reason; the program goes on, the good library's controller runs and the exit code is 0. A
# library without InitModule is reported the same way, and so is a system name an extension
# registered first.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(db "${WORK}/quillon.fdb")
set(ext "test-extensions")

# Runs quillon with the ini file `ini` and its own log folder.
function(run ini)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "QUILLON_INI=${ini}"
                          "XDG_STATE_HOME=${WORK}/state" "${QUILLON}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "quillon ${ARGN}: exit ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Every line of `err` matches one pattern, in order, and there are no other lines.
function(expect_lines)
  string(REGEX REPLACE "\n$" "" text "${err}")
  string(REPLACE "\n" ";" lines "${text}")
  list(LENGTH lines count)
  list(LENGTH ARGN expected)
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "expected ${expected} lines on stderr, got:\n${err}")
  endif()
  if(expected EQUAL 0)
    return()
  endif()
  foreach(i RANGE 1 ${expected})
    math(EXPR at "${i} - 1")
    list(GET lines ${at} line)
    list(GET ARGN ${at} pattern)
    if(NOT line MATCHES "^quillon: .*${pattern}")
      message(FATAL_ERROR "stderr line '${line}' does not match '${pattern}'")
    endif()
  endforeach()
endfunction()

function(expect_in_log pattern)
  file(GLOB logs "${WORK}/state/quillon/*.log")
  set(all "")
  foreach(log IN LISTS logs)
    file(READ "${log}" text)
    string(APPEND all "${text}")
  endforeach()
  if(NOT all MATCHES "${pattern}")
    message(FATAL_ERROR "the log does not hold '${pattern}':\n${all}")
  endif()
endfunction()

run("" db create "${db}")

# A missing library, a broken one and a good one.
file(WRITE "${WORK}/bad.ini"
     "[Layers]\nExtensions=${ext}/missing.so; ${ext}/host_ThrowingExtension.so; "
     "${ext}/host_GoodExtension.so\n")
run("${WORK}/bad.ini" run --database "${db}" Тест.Расширение.Привет Имя=Анна)
if(NOT out STREQUAL "Имя=Анна\nОтвет=привет, Анна\n")
  message(FATAL_ERROR "the good library's controller printed '${out}'")
endif()
expect_lines("missing.so: файл не найден"
             "host_ThrowingExtension.so: нет лицензии на модуль")
expect_in_log("missing.so: файл не найден")
expect_in_log("host_ThrowingExtension.so: нет лицензии на модуль")

# A library without InitModule.
file(WRITE "${WORK}/noinit.ini"
     "[Layers]\nExtensions=${ext}/host_NoInitExtension.so;${ext}/host_GoodExtension.so\n")
run("${WORK}/noinit.ini" run --database "${db}" Тест.Расширение.Привет Имя=Борис)
if(NOT out MATCHES "Ответ=привет, Борис\n")
  message(FATAL_ERROR "the good library's controller printed '${out}'")
endif()
expect_lines("host_NoInitExtension.so не содержит функцию InitModule")

# A name of the system that an extension registered first: the extension's stands, the system's
# registration is reported.
file(WRITE "${WORK}/override.ini" "[Layers]\nExtensions=${ext}/host_OverridingExtension.so\n")
run("${WORK}/override.ini" run --database "${db}" Платформа.КонтроллерБезДействия)
if(NOT out MATCHES "Заменён=")
  message(FATAL_ERROR "the extension's controller did not run: '${out}'")
endif()
expect_lines("\"Платформа.КонтроллерБезДействия\" уже зарегистрировано библиотекой расширения")

# An entry naming a FIFO is refused before it is opened: the program neither waits for a writer
# nor ignores its end.
get_filename_component(program_dir "${QUILLON}" DIRECTORY)
set(fifo "${program_dir}/${ext}/fifo-extension.so")
file(REMOVE "${fifo}")
execute_process(COMMAND mkfifo "${fifo}" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkfifo ${fifo} failed")
endif()
file(WRITE "${WORK}/fifo.ini" "[Layers]\nExtensions=${ext}/fifo-extension.so\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "QUILLON_INI=${WORK}/fifo.ini"
                        "XDG_STATE_HOME=${WORK}/state" "${QUILLON}" layers --database "${db}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
file(REMOVE "${fifo}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "quillon layers with a FIFO entry: exit ${rc}\n${out}\n${err}")
endif()
expect_lines("fifo-extension.so не является обычным файлом")

# Without extensions nothing is reported.
file(WRITE "${WORK}/none.ini" "[Layers]\n")
run("${WORK}/none.ini" layers --database "${db}")
expect_lines()
file(REMOVE_RECURSE "${WORK}")
