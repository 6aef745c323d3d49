cmake_minimum_required(VERSION 3.25)
# The architecture page check's own test: pages spoilt one way each fail with the fault named,
# and the page of the tree passes. Run as a script with -DROOT=<repository root>.
string(RANDOM LENGTH 12 tag)
set(probe_dir "/tmp/quillon-docs-probe-${tag}")
file(MAKE_DIRECTORY "${probe_dir}")
file(READ "${ROOT}/docs/architecture.md" page)

# check(NAME PAGE-TEXT EXPECTED): the check over PAGE-TEXT; EXPECTED empty: it passes, else it
# fails printing EXPECTED.
function(check name text expected)
  set(doc "${probe_dir}/${name}.md")
  file(WRITE "${doc}" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DDOC=${doc}
                          -P ${CMAKE_CURRENT_LIST_DIR}/CheckArchitectureDoc.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "" AND NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed:\n${out}")
  endif()
  if(NOT expected STREQUAL "")
    if(status EQUAL 0)
      message(FATAL_ERROR "${name}: the check passed")
    endif()
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the check did not print \"${expected}\":\n${out}")
    endif()
  endif()
endfunction()

check(as-is "${page}" "")

# A floor left out of the floor table.
string(REGEX REPLACE "\n\\| `platform/crypto` \\|[^\n]*" "" text "${page}")
check(floor-missing "${text}" "the floor table differs from cmake/Floors.cmake")

# Two floors in the wrong order.
string(REPLACE "| `workflow` |" "| `@swap@` |" text "${page}")
string(REPLACE "| `handbooks` |" "| `workflow` |" text "${text}")
string(REPLACE "| `@swap@` |" "| `handbooks` |" text "${text}")
check(floors-swapped "${text}" "the floor table differs from cmake/Floors.cmake")

# A folder with sources named nowhere.
string(REGEX REPLACE "\n\\| `handbooks/requests` \\|[^\n]*" "" text "${page}")
check(folder-missing "${text}" "does not name handbooks/requests (it holds handbooks/requests/")

# A folder that does not exist.
string(REPLACE "| `exchange/sync` |" "| `exchange/syncing` |" text "${page}")
check(folder-unknown "${text}" "names exchange/syncing, which is no folder of the tree")

file(REMOVE_RECURSE "${probe_dir}")
