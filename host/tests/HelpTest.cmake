# The help as a new user reads it: every command the program dispatches ("help --commands", read
# from the command table) is named at the start of a line of "--help"; the program alone without
# a desktop prints the same help and exits 0; a window command without a desktop refuses at once
# in one line naming the picture option.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY --unset=WAYLAND_DISPLAY)

run(0 help --commands)
string(REGEX REPLACE "\n$" "" names "${out}")
string(REPLACE "\n" ";" names "${names}")
list(LENGTH names count)
if(count LESS 20)
  message(FATAL_ERROR "the command table lists too few commands: '${out}'")
endif()
run(0 --help)
set(help "${out}")
foreach(name IN LISTS names)
  if(NOT help MATCHES "\n  ${name}( |\n)")
    message(FATAL_ERROR "the help does not name the command '${name}':\n${help}")
  endif()
endforeach()
cmake_policy(SET CMP0057 NEW)
foreach(name ui workplace)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "the command table has no '${name}': ${names}")
  endif()
endforeach()

run(0)
if(NOT out MATCHES "^quillon [0-9.]+\n" OR NOT out MATCHES "\n  workplace ")
  message(FATAL_ERROR "the program alone without a desktop printed '${out}'")
endif()

# No database is needed to be refused: the display is checked first.
foreach(env "DISPLAY=" "QT_QPA_PLATFORM=offscreen")
  run_env(1 ${env} -- workplace --database "${WORK}/none.fdb")
  expect_one_line_error("нет дисплея: окну нужен сеанс рабочего стола .*--screenshot ФАЙЛ.png")
  if(err MATCHES "offscreen")
    message(FATAL_ERROR "the refusal advises a platform that shows no window: '${err}'")
  endif()
endforeach()
