# The README and the pages of docs/ show only what exists: every `quillon COMMAND` they show (in a
# code block or in running text) is a command of `quillon help`, and every path of the tree they
# name (in backticks, as a link, or as the program of a code line) exists. Called with
# -DQUILLON=<program> -DROOT=<repository root>.
cmake_minimum_required(VERSION 3.25)
include("${ROOT}/cmake/Floors.cmake")

execute_process(COMMAND "${QUILLON}" help RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "quillon help: exit ${rc}\n${err}")
endif()

# check_command(WORD WHERE): a failure into `failures` unless WORD is a command of the help.
macro(check_command word where)
  if("${word}" MATCHES "^[a-z][a-z-]*$" AND NOT help MATCHES "\n  ${word}( |\n)")
    list(APPEND failures "${where}: \"quillon ${word}\" is no command of quillon help")
  endif()
endmacro()

# check_path(PATH BASE WHERE): a failure unless PATH, read from BASE, exists. What the build or a
# user makes (build/…), absolute paths, variables and placeholders (DIR/lib) are not paths of the tree; a
# floor of cmake/Floors.cmake not built yet has no folder.
macro(check_path path base where)
  if(NOT "${path}" MATCHES "^(build/|/|~|\\$|https?:|[A-Z]+/)" AND NOT "${path}" MATCHES "[*<>…%:]"
     AND NOT "${path}" IN_LIST QUILLON_FLOORS AND NOT EXISTS "${base}/${path}")
    list(APPEND failures "${where}: ${path} does not exist")
  endif()
endmacro()

# check_page(FILE TEXT): the commands and paths of one page into `failures`.
function(check_page file text)
  get_filename_component(page_dir "${file}" DIRECTORY)
  file(RELATIVE_PATH where "${ROOT}" "${file}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(fenced FALSE)
  set(prose "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *```")
      if(fenced)
        set(fenced FALSE)
      else()
        set(fenced TRUE)
        set(code_kind "")
        if(line MATCHES "^ *```([a-z]+)")
          set(code_kind "${CMAKE_MATCH_1}")
        endif()
      endif()
      continue()
    endif()
    if(fenced)
      if(code_kind STREQUAL "" OR code_kind STREQUAL "sh")
        if(line MATCHES "^ *quillon +([^ ]+)")
          check_command("${CMAKE_MATCH_1}" "${where}")
        elseif(line MATCHES "^ *([A-Za-z0-9_.][A-Za-z0-9_./-]*/[A-Za-z0-9_./-]+)( |$)")
          check_path("${CMAKE_MATCH_1}" "${ROOT}" "${where}")
        endif()
      endif()
    else()
      string(APPEND prose " ${line}")
    endif()
  endforeach()
  string(REGEX MATCHALL "`[^`]+`" spans "${prose}")
  foreach(span IN LISTS spans)
    string(REGEX REPLACE "^`(.*)`$" "\\1" span "${span}")
    if(span MATCHES "^quillon +([^ ]+)")
      check_command("${CMAKE_MATCH_1}" "${where}")
    elseif(span MATCHES "^[A-Za-z0-9_.][A-Za-z0-9_./-]*/[A-Za-z0-9_./-]*$")
      check_path("${span}" "${ROOT}" "${where}")
    endif()
  endforeach()
  string(REGEX MATCHALL "\\]\\([^) ]+\\)" links "${prose}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\]\\(([^)#]*).*$" "\\1" target "${link}")
    if(NOT target STREQUAL "")
      check_path("${target}" "${page_dir}" "${where}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The check itself: a page with an unknown command, a missing file and a broken link fails on
# each, and what is no path of the tree passes.
set(failures)
check_page("${ROOT}/docs/probe.md" [=[
Run `quillon nosuchcommand ALIAS` or `quillon open X`; read `docs/no-such-page.md`, the log in
`build/demo/x.log`, `$XDG_DATA_HOME/quillon/quillon.fdb` and [a page](no-such-link.md).
```sh
quillon layers
scripts/no-such-script.sh start
```
]=])
set(expected "docs/probe.md: \"quillon nosuchcommand\" is no command of quillon help"
             "docs/probe.md: docs/no-such-page.md does not exist"
             "docs/probe.md: no-such-link.md does not exist"
             "docs/probe.md: scripts/no-such-script.sh does not exist")
list(SORT failures)
list(SORT expected)
if(NOT failures STREQUAL expected)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "the check over its probe page found:\n  ${failures}")
endif()

set(failures)
file(GLOB pages "${ROOT}/docs/*.md")
foreach(page IN ITEMS "${ROOT}/README.md" ${pages})
  file(READ "${page}" text)
  check_page("${page}" "${text}")
endforeach()
if(failures)
  foreach(failure IN LISTS failures)
    message(NOTICE "${failure}")
  endforeach()
  message(FATAL_ERROR "the pages show commands or paths that do not exist")
endif()
