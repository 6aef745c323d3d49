# Formatted field classes (sums, yyyymmdd dates, classifier codes): their own platform library,
# built beside the data set (this file is included from the folder's CMakeLists.txt).
quillon_platform_library(dataset_fields
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatFields.cpp
  DEPS dataset dataset_text
)

quillon_add_test(dataset_fields_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FormatFieldsTest.cpp
  LIBS dataset_fields
)
