# Shared build helpers: one static library per folder, tests beside the code.

# Precompiled headers (QUILLON_PCH): the standard library headers most files include are parsed
# once per build into one precompiled header for the libraries and one, with GoogleTest, for the
# test programs, which every such target reuses. The Qt libraries and the programs that build with
# Qt have their own two, with the Qt headers they include most (and QTest for the programs).
set(QUILLON_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <stdexcept> <string> <string_view> <tuple> <unordered_map> <unordered_set>
    <utility> <vector>)
set(QUILLON_QT_PCH_HEADERS
    <QAction> <QApplication> <QComboBox> <QEvent> <QFrame> <QHBoxLayout> <QHeaderView> <QKeyEvent>
    <QLabel> <QLineEdit> <QMenu> <QMouseEvent> <QObject> <QPainter> <QPixmap> <QPointer>
    <QPushButton> <QString> <QStyle> <QTimer> <QToolButton> <QTreeWidget> <QVBoxLayout> <QWidget>)
# The test programs' two also hold the project headers most test sources include: a test unit
# spent about a quarter of its compile time parsing them anew. Test programs use the whole system,
# so these may come from any floor; the libraries' headers stay out of the libraries' own
# precompiled headers, where they would hide an include across floors.
set(QUILLON_TEST_PCH_HEADERS
    [["platform/core/GlobalVars.h"]] [["platform/core/Text.h"]] [["platform/core/ParamValues.h"]]
    [["platform/core/CoreBase.h"]] [["platform/core/Exceptions.h"]]
    [["platform/events/Controller.h"]] [["platform/dataset/StaticSet.h"]]
    [["platform/dataset/Field.h"]] [["platform/sql/QueryManager.h"]]
    [["platform/sql/testing/TestDatabase.h"]] [["platform/sql/testing/MetadataBuilder.h"]]
    [["platform/host/Variables.h"]] [["platform/host/ModalHost.h"]]
    [["platform/host/SettingsRegistry.h"]] [["platform/host/HostInterfaces.h"]]
    [["layer-model/LayerDescription.h"]] [["layer-model/LayerFieldsDescription.h"]]
    [["layer-model/LayersEntityManager.h"]] [["layer-model/ProjectUtils.h"]]
    [["controllers/ControllerFactory.h"]] [["controllers/ObjectCache.h"]]
    [["layer-runtime/layer/Layer.h"]] [["layer-runtime/customizer/LayerCustomizer.h"]]
    [["layer-runtime/manager/LayersManager.h"]] [["layer-runtime/testing/TestProject.h"]])
set(QUILLON_QT_TEST_PCH_HEADERS
    [["platform/ui/ControlClasses.h"]] [["platform/ui/StdControls.h"]] [["platform/ui/CoolGrid.h"]]
    [["platform/ui/ExtControls.h"]])

# quillon_use_pch(TARGET lib|test|qt|qt_test): TARGET reuses the precompiled header of its kind,
# made by the first target that asks for it.
function(quillon_use_pch target kind)
  if(NOT QUILLON_PCH)
    return()
  endif()
  set(host quillon_pch_${kind})
  if(NOT TARGET ${host})
    # The host compiles an empty file with the flags of its kind: position-independent code
    # for libraries (-fPIC), for programs (-fPIE).
    add_library(${host} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    set(headers ${QUILLON_PCH_HEADERS})
    if(kind MATCHES "^qt")
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
      list(APPEND headers ${QUILLON_QT_PCH_HEADERS})
    endif()
    if(kind MATCHES "test$")
      set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${host} PRIVATE -fPIE)
      target_link_libraries(${host} PRIVATE GTest::gtest)
      target_include_directories(${host} PRIVATE ${PROJECT_SOURCE_DIR})
      list(APPEND headers <gtest/gtest.h> ${QUILLON_TEST_PCH_HEADERS})
      if(kind STREQUAL "qt_test")
        # Qt6::Test's usage names each program's own folders in macros (QFINDTESTDATA's), which
        # no shared header may fix; its headers and its own macro are enough here.
        target_include_directories(${host} SYSTEM PRIVATE
                                   $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${host} PRIVATE QT_TESTLIB_LIB)
        list(APPEND headers <QTest> ${QUILLON_QT_TEST_PCH_HEADERS})
      endif()
    elseif(kind STREQUAL "lib")
      target_compile_options(${host} PRIVATE ${QUILLON_COVERAGE_OPTIONS})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# quillon_static_library(NAME SOURCES... [DEPS libs...] [TEST_SUPPORT])
# Builds the folder's static library; its headers are reached as "folder/Header.h" from the
# repository root, so the root is the include directory of every library. TEST_SUPPORT marks a
# library of test support, linked into test programs only. With QUILLON_UNITY the library
# compiles as a unity build, eight sources per unit (the common headers are parsed once per unit
# instead of once per file).
function(quillon_static_library name)
  cmake_parse_arguments(ARG "TEST_SUPPORT" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUILLON_COVERAGE_OPTIONS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  quillon_use_pch(${name} lib)
  if(QUILLON_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(ARG_TEST_SUPPORT)
    set_property(GLOBAL APPEND PROPERTY QUILLON_TEST_SUPPORT_LIBS ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY QUILLON_FLOOR_LIBS ${name})
  endif()
endfunction()

# quillon_check_floor_links(): no library links a library of a floor above its own
# (cmake/Floors.cmake); fails naming each such link. Call it once, after every folder is added.
function(quillon_check_floor_links)
  include(${PROJECT_SOURCE_DIR}/cmake/Floors.cmake)
  get_property(libs GLOBAL PROPERTY QUILLON_FLOOR_LIBS)
  set(wrong "")
  foreach(lib IN LISTS libs)
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH dir "${PROJECT_SOURCE_DIR}" "${dir}/x")
    quillon_floor_of("${dir}" own)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST libs)
        get_target_property(dep_dir ${dep} SOURCE_DIR)
        file(RELATIVE_PATH dep_dir "${PROJECT_SOURCE_DIR}" "${dep_dir}/x")
        quillon_floor_of("${dep_dir}" floor)
        if(floor GREATER own)
          string(APPEND wrong "\n  ${lib} links ${dep}")
        endif()
      endif()
    endforeach()
  endforeach()
  if(wrong)
    message(FATAL_ERROR "libraries link libraries of floors above their own:${wrong}")
  endif()
endfunction()

# quillon_unity_apart(FILES...): sources of this folder that compile on their own in a unity
# build, because they define file-local helpers under names another file of the library also uses.
function(quillon_unity_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# quillon_platform_library(NAME ...) builds a static library that becomes part of libplatform.so.
function(quillon_platform_library name)
  quillon_static_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUILLON_PLATFORM_LIBS ${name})
endfunction()

# quillon_qt_target(NAME): NAME may link Qt (the UI library, the program, UI tests). Every other
# program and libplatform.so is checked not to (quillon_check_qt_links).
function(quillon_qt_target name)
  set_property(GLOBAL APPEND PROPERTY QUILLON_QT_TARGETS ${name})
endfunction()

# quillon_qt_library(NAME SHARED|STATIC SOURCES...): a library of controls or forms over Qt 6
# Widgets (moc on), reached as "folder/Header.h" from the repository root. With QUILLON_PCH it
# reuses the precompiled Qt headers, with QUILLON_UNITY it compiles as a unity build like the
# other libraries.
function(quillon_qt_library name type)
  add_library(${name} ${type} ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Widgets)
  quillon_use_pch(${name} qt)
  if(QUILLON_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(type STREQUAL "SHARED")
    quillon_shared_library_links(${name})
  endif()
  quillon_qt_target(${name})
endfunction()

# quillon_compile_like_tests(TARGET): a helper program of the tests, made with add_executable,
# compiles as the test programs do: a unity build over the precompiled test headers.
function(quillon_compile_like_tests target)
  quillon_use_pch(${target} test)
  if(QUILLON_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# quillon_add_test(NAME SOURCES... [LIBS libs...] [LEAKS_OFF] [QT] [SERVER|SERVER_ONLY] [SHARDS N])
# A GoogleTest program registered with ctest. LeakSanitizer checks every program at exit;
# LEAKS_OFF turns it off for programs that open an embedded database (the engine's client keeps
# its character-set converters until exit, and LeakSanitizer's tracer can crash on the engine's
# threads), run a script (the interpreter keeps memory until exit by design) or show controls
# (Qt keeps its font and style caches until exit). QT marks a program of controls: it may link
# Qt and runs on the offscreen platform.
# SERVER adds the entry NAME_server (label "server"): the same program with its test databases on
# the loopback server of scripts/server.sh, through cmake/server-test.sh, skipped when that
# server is not running. SERVER_ONLY registers that entry alone.
# SHARDS N splits a slow program into N entries NAME_1ofN..NAME_NofN, each running every Nth of
# its cases (GoogleTest's sharding), which ctest runs in parallel like any other entries.
function(quillon_add_test name)
  if(NOT QUILLON_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "LEAKS_OFF;QT;SERVER;SERVER_ONLY" "SHARDS" "SOURCES;LIBS" ${ARGN})
  # The UI test programs' shared main compiles once (the object library ui_test_main).
  set(ui_main ${PROJECT_SOURCE_DIR}/platform/ui/tests/UiTestMain.cpp)
  if(ui_main IN_LIST ARG_SOURCES AND TARGET ui_test_main)
    list(REMOVE_ITEM ARG_SOURCES ${ui_main})
    list(APPEND ARG_LIBS ui_test_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(QUILLON_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Test support shared with other folders' programs compiles on its own: which names it meets
    # in a unit would depend on the program.
    foreach(source IN LISTS ARG_SOURCES)
      if(IS_ABSOLUTE ${source} AND NOT source MATCHES "^${CMAKE_CURRENT_SOURCE_DIR}/")
        quillon_unity_apart(${source})
      endif()
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLON_PROGRAMS ${name})
  if(ARG_QT OR ARG_LIBS MATCHES "(^|;)(Qt6::[^;]*|ui|[^;]*_ui|[^;]*_form)(;|$)")
    quillon_use_pch(${name} qt_test)
  else()
    quillon_use_pch(${name} test)
  endif()
  set(env "")
  set(asan "")
  if(ARG_LEAKS_OFF)
    list(APPEND asan "detect_leaks=0")
  endif()
  if(asan)
    list(JOIN asan ":" asan)
    list(APPEND env "ASAN_OPTIONS=${asan}")
  endif()
  if(ARG_QT)
    quillon_qt_target(${name})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  list(APPEND env "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # A store of servers of the program's own (empty unless a case writes it): an entry of the
  # user's store would load a library of another build beside the one the program links.
  list(APPEND env "QUILLON_COM_STORE=${CMAKE_CURRENT_BINARY_DIR}/${name}-com-servers")
  # One ctest entry per program: ctest runs the programs in parallel, each program its cases.
  if(NOT ARG_SERVER_ONLY AND ARG_SHARDS)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}_${shard}of${ARG_SHARDS} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name}_${shard}of${ARG_SHARDS} PROPERTIES ENVIRONMENT
        "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  elseif(NOT ARG_SERVER_ONLY)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(ARG_SERVER OR ARG_SERVER_ONLY)
    add_test(NAME ${name}_server
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/server-test.sh $<TARGET_FILE:${name}>
                     --gtest_brief=1)
    set_tests_properties(${name}_server PROPERTIES ENVIRONMENT "${env}" LABELS server
                         SKIP_RETURN_CODE 77)
  endif()
endfunction()

# quillon_add_fuzzer(NAME SOURCES... LIBS libs... CORPUS dir [DICT file])
# A libFuzzer target (configured with QUILLON_FUZZ only), built by the target "fuzzers". Its ctest
# entry runs it for QUILLON_FUZZ_SECONDS over the committed seeds in CORPUS; the inputs it finds
# go to the build folder (fuzz-corpus/NAME), never into the seeds, and an input that crashes,
# hangs, leaks or trips a sanitizer is kept in fuzz-findings/.
# The names of cmake/fuzz-targets.txt, the one list of the fuzz targets, into `out`.
function(quillon_listed_fuzzers out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/fuzz-targets.txt lines REGEX "^fuzz_")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[A-Za-z0-9_]+" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(quillon_add_fuzzer name)
  if(NOT QUILLON_FUZZ)
    return()
  endif()
  quillon_listed_fuzzers(listed)
  if(NOT name IN_LIST listed)
    message(FATAL_ERROR "fuzz target ${name} is not listed in cmake/fuzz-targets.txt")
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZERS ${name})
  cmake_parse_arguments(ARG "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUILLON_COVERAGE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(findings ${CMAKE_BINARY_DIR}/fuzz-findings)
  file(MAKE_DIRECTORY ${work} ${findings})
  set(args -max_total_time=${QUILLON_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
           -max_len=4096 -print_final_stats=1 -artifact_prefix=${findings}/${name}-)
  if(ARG_DICT)
    list(APPEND args -dict=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args} ${work} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  math(EXPR limit "${QUILLON_FUZZ_SECONDS} + 120")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${limit}
                       ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# quillon_check_fuzzers(): with QUILLON_FUZZ, fails the configuration when a target of
# cmake/fuzz-targets.txt was not defined; with QUILLON_TESTS too, the test fuzz_target_list
# compares what `scripts/fuzz.sh --list` names with the tests labelled "fuzz" that CI runs. Call it
# once, after every folder is added.
function(quillon_check_fuzzers)
  if(NOT QUILLON_FUZZ)
    return()
  endif()
  quillon_listed_fuzzers(listed)
  get_property(defined GLOBAL PROPERTY QUILLON_FUZZERS)
  foreach(name IN LISTS listed)
    if(NOT name IN_LIST defined)
      message(FATAL_ERROR "fuzz target ${name} of cmake/fuzz-targets.txt is not defined")
    endif()
  endforeach()
  if(QUILLON_TESTS)
    add_test(NAME fuzz_target_list
             COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}
                     -DCTEST=${CMAKE_CTEST_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/CheckFuzzTargets.cmake)
  endif()
endfunction()

# quillon_check_qt_links(): a test that reads the shared libraries each program and
# libplatform.so need and fails when one that is not a Qt target needs Qt. Call it once, after
# every folder is added.
function(quillon_check_qt_links)
  if(NOT QUILLON_TESTS)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY QUILLON_PROGRAMS)
  get_property(allowed GLOBAL PROPERTY QUILLON_QT_TARGETS)
  set(files "$<TARGET_FILE:platform>")
  foreach(target quillon_server quillon)
    if(TARGET ${target})
      list(APPEND files "$<TARGET_FILE:${target}>")
    endif()
  endforeach()
  foreach(program IN LISTS programs)
    if(NOT program IN_LIST allowed)
      list(APPEND files "$<TARGET_FILE:${program}>")
    endif()
  endforeach()
  string(REPLACE ";" "|" files "${files}")
  add_test(NAME qt_links_only_ui
           COMMAND ${CMAKE_COMMAND} "-DFILES=${files}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckQtLinks.cmake)
endfunction()

# quillon_shared_library_links(NAME): link options of our shared libraries and plug-ins. Calls
# between functions of one library bind inside it (there is one copy of each function in the
# process, nothing interposes them), so its vtables need no symbol look-up when it loads, and the
# relative relocations are packed. Both keep the loading program's memory and start-up small.
function(quillon_shared_library_links name)
  target_link_options(${name} PRIVATE "LINKER:-Bsymbolic-functions")
  if(NOT QUILLON_NO_PACKED_RELOCS)
    target_link_options(${name} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
endfunction()

# quillon_outside_libraries(LIB OUT): the libraries outside the project that LIB links, directly
# or through the project's libraries it links.
function(quillon_outside_libraries lib out)
  get_property(seen GLOBAL PROPERTY QUILLON_WALKED)
  set(result "")
  get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS deps)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    if(TARGET ${dep})
      get_target_property(imported ${dep} IMPORTED)
      if(imported)
        list(APPEND result ${dep})
      elseif(NOT dep IN_LIST seen)
        set_property(GLOBAL APPEND PROPERTY QUILLON_WALKED ${dep})
        quillon_outside_libraries(${dep} more)
        list(APPEND result ${more})
      endif()
    elseif(dep)
      list(APPEND result ${dep})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# quillon_usage_of(LIB): an interface target NAME_usage with what compiling against LIB needs (its
# include folders, definitions and options, with those of its dependencies) and the outside
# libraries it links, but none of the project's. The folders of outside packages stay system
# folders.
function(quillon_usage_of lib)
  add_library(${lib}_usage INTERFACE)
  set_property(GLOBAL PROPERTY QUILLON_WALKED ${lib})
  quillon_outside_libraries(${lib} outside)
  target_link_libraries(${lib}_usage INTERFACE ${outside})
  set(dirs "$<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>")
  set_target_properties(${lib}_usage PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${dirs}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
      "$<FILTER:${dirs},EXCLUDE,^(${PROJECT_SOURCE_DIR}|${PROJECT_BINARY_DIR})>"
    INTERFACE_COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>"
    INTERFACE_COMPILE_OPTIONS "$<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>")
endfunction()

# quillon_link_tests_like_program(EXTRA_TARGETS...): the test programs (and EXTRA_TARGETS, the
# helper programs tests start) link as the quillon program does: every platform library through
# libplatform.so and every subsystem library through libquillon.so, so that the process holds one
# copy of each object and one registry with every subsystem's registrations, as the program has.
# The static libraries of test support link the same way. A test program then links only its own
# objects, which keeps the links short and the build folder small. Call it once, after every
# folder is added. Benchmarks link so in every build: the start-up list comes with libquillon.so.
function(quillon_link_tests_like_program)
  if(NOT QUILLON_TESTS AND NOT QUILLON_BENCH)
    return()
  endif()
  get_property(platform_libs GLOBAL PROPERTY QUILLON_PLATFORM_LIBS)
  get_property(subsystem_libs GLOBAL PROPERTY QUILLON_SUBSYSTEM_LIBS)
  get_property(programs GLOBAL PROPERTY QUILLON_PROGRAMS)
  get_property(support_libs GLOBAL PROPERTY QUILLON_TEST_SUPPORT_LIBS)
  foreach(target IN LISTS programs ARGN support_libs)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(property LINK_LIBRARIES)
      # Scripts run in the engine's plug-in, which the program loads from beside libplatform.so.
      if(TARGET quillon_script)
        add_dependencies(${target} quillon_script)
      endif()
    else()
      set(property INTERFACE_LINK_LIBRARIES)
    endif()
    get_target_property(libs ${target} ${property})
    if(NOT libs)
      continue()
    endif()
    set(mapped "")
    foreach(lib IN LISTS libs)
      # A static library's private dependencies reach its users as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" name "${lib}")
      if(name IN_LIST platform_libs)
        set(lib platform ${name}_usage)
      elseif(name IN_LIST subsystem_libs)
        set(lib quillon_server platform ${name}_usage)
      endif()
      if(lib MATCHES "_usage$" AND NOT TARGET ${name}_usage)
        quillon_usage_of(${name})
      endif()
      list(APPEND mapped ${lib})
    endforeach()
    list(REMOVE_DUPLICATES mapped)
    set_property(TARGET ${target} PROPERTY ${property} "${mapped}")
  endforeach()
endfunction()
