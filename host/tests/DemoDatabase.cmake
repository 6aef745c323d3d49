# The demo database the program tests start from (demo_copy of ProgramTest.cmake): made once by
# `quillon demo` as a new user's first run makes it, with its settings beside it and the library
# of forms registered in the store of servers of this folder.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
run(0 demo --database "${WORK}/quillon.fdb")
foreach(made "${WORK}/quillon.fdb" "${WORK}/quillon.settings.xml" "$ENV{QUILLON_COM_STORE}")
  if(NOT EXISTS "${made}")
    message(FATAL_ERROR "the demo made no ${made}:\n${out}\n${err}")
  endif()
endforeach()
