# The grid command as a new user tries it: a layer of the demo database drawn offscreen into a
# PNG, and an unknown alias refused in one line with exit 1 and no picture.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(db "${WORK}/quillon.fdb")

function(run expect_rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM --unset=DISPLAY
                          "${QUILLON}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "quillon ${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(0 demo --database "${db}")
run(0 grid --database "${db}" Демо.Бюджет.Расходы --screenshot "${WORK}/g.png")
if(NOT out MATCHES "Снимок записан: .*g.png \\(800×500, записей: [1-9][0-9]*\\)")
  message(FATAL_ERROR "unexpected report: ${out}")
endif()
file(READ "${WORK}/g.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "g.png is not a PNG (${signature})")
endif()
file(SIZE "${WORK}/g.png" size)
if(size LESS 2000)
  message(FATAL_ERROR "g.png is too small to show rows (${size} bytes)")
endif()

run(1 grid --database "${db}" Нет.Такого.Слоя --screenshot "${WORK}/none.png")
if(NOT err MATCHES "^quillon: [^\n]*Нет.Такого.Слоя[^\n]*\n$")
  message(FATAL_ERROR "expected one line naming the alias, got '${err}'")
endif()
if(EXISTS "${WORK}/none.png")
  message(FATAL_ERROR "a picture was written for an unknown alias")
endif()
