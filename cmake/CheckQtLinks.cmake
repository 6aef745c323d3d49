# Fails when one of FILES ("|"-separated binaries) needs a Qt library or one of the UI libraries
# (libquillon_ui.so and every subsystem's libquillon_*_ui.so, such as libquillon_views_ui.so):
# only the UI libraries, the window plug-in and UI programs may link them, so batch work and
# servers run without Qt.
string(REPLACE "|" ";" files "${FILES}")
set(offenders "")
foreach(file IN LISTS files)
  execute_process(COMMAND readelf -d "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  if(dynamic MATCHES "NEEDED[^\n]*\\[(libQt[^]]*|libquillon_([a-z_]+_)?ui[.][^]]*)\\]")
    string(APPEND offenders "\n  ${file}: ${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH files count)
if(offenders)
  message(FATAL_ERROR "programs that must not link Qt do:${offenders}")
endif()
message(STATUS "${count} binaries checked: none links Qt")
