cmake_minimum_required(VERSION 3.25)
# Checks that every source file includes only headers of its own floor and of floors below it
# (cmake/Floors.cmake). Run as a script:
#   cmake -DROOT=<repository root> [-DPROBE=<file> -DPROBE_AS=<repository path> [-DPROBE_ONLY=ON]]
#         -P CheckFloors.cmake
# PROBE checks one more file as if it stood at PROBE_AS (the check's own test uses it), PROBE_ONLY
# that file alone. Fails printing each offending include, and each file that lies in no floor.
include(${CMAKE_CURRENT_LIST_DIR}/Floors.cmake)

set(files)
if(NOT PROBE_ONLY)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "(^|/)(tests|testing)/|^(bench|build|cmake|docs|db|scripts)/|^\\.")
  foreach(source IN LISTS sources)
    list(APPEND files "${source}|${ROOT}/${source}")
  endforeach()
endif()
if(PROBE)
  list(APPEND files "${PROBE_AS}|${PROBE}")
endif()

set(violations "")
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 where)
  list(GET parts 1 path)
  quillon_floor_of("${where}" own)
  if(own EQUAL -1)
    string(APPEND violations "\n  ${where}: lies in no floor of cmake/Floors.cmake")
    continue()
  endif()
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(header "${CMAKE_MATCH_1}")
    if(NOT EXISTS "${ROOT}/${header}")
      continue()  # an outside library's header
    endif()
    quillon_floor_of("${header}" floor)
    if(floor GREATER own)
      list(GET QUILLON_FLOORS ${own} own_name)
      list(GET QUILLON_FLOORS ${floor} floor_name)
      string(APPEND violations "\n  ${where}: ${header} (${own_name} is below ${floor_name})")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "files include folders above their own:${violations}")
endif()
