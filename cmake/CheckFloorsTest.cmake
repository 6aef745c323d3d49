cmake_minimum_required(VERSION 3.25)
# The floor check's own test: a file that includes a folder above its own, or lies in no floor,
# fails the check with its name and include; one that includes below passes. Run as a script with
# -DROOT=<repository root>.
# The probe lives outside the tree, so that the check sees it only as PROBE.
string(RANDOM LENGTH 12 tag)
set(probe_dir "/tmp/quillon-floors-probe-${tag}")
file(MAKE_DIRECTORY "${probe_dir}")
set(probe "${probe_dir}/FloorProbe.cpp")

# check(PLACE INCLUDE EXPECT_FAIL EXPECTED_TEXT)
function(check place include expect_fail expected)
  file(WRITE "${probe}" "#include \"${include}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DPROBE=${probe} -DPROBE_AS=${place}
                          -DPROBE_ONLY=ON -P ${CMAKE_CURRENT_LIST_DIR}/CheckFloors.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_fail AND status EQUAL 0)
    message(FATAL_ERROR "${place} including ${include} passed the check")
  endif()
  if(NOT expect_fail AND NOT status EQUAL 0)
    message(FATAL_ERROR "${place} including ${include} failed the check:\n${out}")
  endif()
  if(expected)
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the check did not print \"${expected}\":\n${out}")
    endif()
  endif()
endfunction()

# A Qt-free subsystem reaching the program, the layer runtime reaching the start-up list, and a
# platform package reaching a subsystem.
check(layer-model/FloorProbe.cpp host/HostSession.h TRUE
      "layer-model/FloorProbe.cpp: host/HostSession.h (layer-model is below host)")
check(layer-runtime/manager/FloorProbe.cpp startup/StartupList.h TRUE
      "layer-runtime/manager/FloorProbe.cpp: startup/StartupList.h")
check(platform/dataset/FloorProbe.cpp layer-model/LayerDescription.h TRUE
      "platform/dataset/FloorProbe.cpp: layer-model/LayerDescription.h")
# Inside the layer runtime: the layer object reaching the registers, the manager reaching the
# checker of control rules, the customizer reaching the solver, and the conditions reaching the
# manager (each is one floor below the other).
check(layer-runtime/layer/FloorProbe.cpp layer-runtime/registers/LayerRegister.h TRUE
      "layer-runtime/layer/FloorProbe.cpp: layer-runtime/registers/LayerRegister.h (layer-runtime is below layer-runtime/registers)")
check(layer-runtime/manager/FloorProbe.cpp layer-runtime/control/LayerChecker.h TRUE
      "layer-runtime/manager/FloorProbe.cpp: layer-runtime/control/LayerChecker.h")
check(layer-runtime/customizer/FloorProbe.cpp layer-runtime/solver/LayerSolver.h TRUE
      "layer-runtime/customizer/FloorProbe.cpp: layer-runtime/solver/LayerSolver.h")
check(layer-runtime/conditions/FloorProbe.cpp layer-runtime/manager/LayersManager.h TRUE
      "layer-runtime/conditions/FloorProbe.cpp: layer-runtime/manager/LayersManager.h")
# The manager reaching the layer object above it (the layer reaches the manager below).
check(layer-runtime/manager/FloorProbe.cpp layer-runtime/layer/Layer.h TRUE
      "layer-runtime/manager/FloorProbe.cpp: layer-runtime/layer/Layer.h (layer-runtime/manager is below layer-runtime)")
check(layer-runtime/layer/FloorProbe.cpp layer-runtime/manager/LayersManager.h FALSE "")
# A folder missing from the list.
check(nowhere/FloorProbe.cpp platform/core/Text.h TRUE "nowhere/FloorProbe.cpp: lies in no floor")
# Including below and within one's own floor passes. (Each check reads the probe alone: the test
# "floors" checks the whole tree, which took three seconds per check here.)
check(host/FloorProbe.cpp layer-model/LayerDescription.h FALSE "")
check(layer-runtime/solver/FloorProbe.cpp layer-runtime/layer/Layer.h FALSE "")
check(layer-runtime/registers/FloorProbe.cpp layer-runtime/layer/LayerKind.h FALSE "")
file(REMOVE_RECURSE "${probe_dir}")
