# Shared build helpers: one static library per folder, tests beside the code.

# quillon_static_library(NAME SOURCES... [DEPS libs...])
# Builds the folder's static library; its headers are reached as "folder/Header.h" from the
# repository root, so the root is the include directory of every library.
function(quillon_static_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# quillon_platform_library(NAME ...) builds a static library that becomes part of libplatform.so.
function(quillon_platform_library name)
  quillon_static_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUILLON_PLATFORM_LIBS ${name})
endfunction()

# quillon_add_test(NAME SOURCES... [LIBS libs...] [LEAKS_OFF])
# A GoogleTest program registered with ctest. LEAKS_OFF turns LeakSanitizer off for programs
# that open an embedded database or run a script (both keep memory until exit by design).
function(quillon_add_test name)
  if(NOT QUILLON_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "LEAKS_OFF" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env "")
  if(ARG_LEAKS_OFF)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  list(APPEND env "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # One ctest entry per program: ctest runs the programs in parallel, each program its cases.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()
