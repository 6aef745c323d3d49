# The program as installed: the build tree installed into a folder of its own, then the
# installed program runs the demo and draws a layer through its window plug-in, finding its
# libraries beside it (the build tree's paths are gone from what is installed).
# Called with -DBUILD=<build tree> -DWORK=<scratch folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(prefix "${WORK}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}\n${out}\n${err}")
endif()

function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM --unset=DISPLAY
                          --unset=LD_LIBRARY_PATH "${prefix}/bin/quillon" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed quillon ${ARGN}: exit ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(db "${WORK}/quillon.fdb")
run(demo --database "${db}")
if(NOT out MATCHES "Итог = 42")
  message(FATAL_ERROR "the installed demo did not run its pipeline:\n${out}")
endif()
# The law-text plug-in, named in the ini beside the program, loads from beside it (and its widget
# module with the windows).
file(WRITE "${prefix}/bin/quillon.ini" "[Layers]\nExtensions=libscrivel.so\n")
run(grid --database "${db}" Демо.Бюджет.Расходы --screenshot "${WORK}/g.png")
if(NOT out MATCHES "Снимок записан: .*g.png \\(800×500, записей: [1-9][0-9]*\\)")
  message(FATAL_ERROR "unexpected report: ${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${prefix}/bin/quillon"
                        run --database "${db}"
                        Закон.ТекстыДокументов.Редактор.НачатьОбновлениеДокумента
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES
   "TBeginUpdateDocument: не задан обязательный параметр \"ДокументВорд\"")
  message(FATAL_ERROR "the installed law-text plug-in: exit ${rc}\n${out}\n${err}")
endif()

# The server's script is installed where the program names it, and run from there it keeps its
# server in the user's data folder, not in the folders of the installation.
set(server_script "${prefix}/share/quillon/server.sh")
if(NOT EXISTS "${server_script}")
  message(FATAL_ERROR "the server's script was not installed at ${server_script}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QUILLON_SERVER_DIR
                        "XDG_DATA_HOME=${WORK}/data" "${server_script}" status
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 3 OR NOT out STREQUAL "не запущен (папка сервера: ${WORK}/data/quillon/server)\n")
  message(FATAL_ERROR "the installed server script's status: exit ${rc}\n${out}\n${err}")
endif()
