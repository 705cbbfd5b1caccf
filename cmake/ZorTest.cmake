# zor_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One GoogleTest executable; its cases are registered with CTest one by one and
# run headless.
function(zor_add_test)
  if(NOT ZOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZOR_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZOR_LIB_DIR=${CMAKE_BINARY_DIR}/lib;ZOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               LABELS "${T_LABELS}"
               TIMEOUT 300)
endfunction()
