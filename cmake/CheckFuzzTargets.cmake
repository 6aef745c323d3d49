# The test fuzz_target_list: the fuzz targets `scripts/fuzz.sh --list` names are the tests
# labelled "fuzz" of the build (those scripts/test.sh runs in CI), no more and no fewer.
# Called with -DROOT=<source folder> -DBUILD=<build folder> -DCTEST=<ctest>.
execute_process(COMMAND "${ROOT}/scripts/fuzz.sh" --list RESULT_VARIABLE rc OUTPUT_VARIABLE listed
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/fuzz.sh --list: exit ${rc}\n${err}")
endif()
execute_process(COMMAND "${CTEST}" -N -L fuzz WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE tests)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N -L fuzz: exit ${rc}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [A-Za-z0-9_]+" found "${tests}")
set(labelled)
foreach(item IN LISTS found)
  string(REGEX REPLACE ".*: " "" name "${item}")
  list(APPEND labelled ${name})
endforeach()
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
list(SORT listed)
list(SORT labelled)
list(LENGTH listed count)
if(count EQUAL 0 OR NOT listed STREQUAL labelled)
  message(FATAL_ERROR "scripts/fuzz.sh --list names\n  ${listed}\nCI runs the fuzz tests\n  ${labelled}")
endif()
message(STATUS "${count} fuzz targets, the same in scripts/fuzz.sh and CI")
