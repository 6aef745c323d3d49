# Classifier masks, edit masks, date and number text: their own platform library, built beside the data
# set (this file is included from the folder's CMakeLists.txt).
quillon_platform_library(dataset_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ClsMasks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DateUtils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditMask.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberText.cpp
  DEPS core
)

quillon_add_test(dataset_text_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ClsMasksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DateUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/EditMaskTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/NumberTextTest.cpp
  LIBS dataset_text
)
