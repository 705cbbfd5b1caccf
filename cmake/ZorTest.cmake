# zor_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One GoogleTest executable; its cases are registered with CTest one by one and
# run headless.
function(zor_add_test)
  if(NOT ZOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  # A test whose sources are still being written is left out of a developer's
  # build with a warning; on CI every listed source must be there.
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      if(DEFINED ENV{CI})
        message(FATAL_ERROR "Test ${T_NAME}: missing source ${src}")
      endif()
      message(WARNING "Test ${T_NAME} left out: missing source ${src}")
      return()
    endif()
  endforeach()
  add_executable(${T_NAME} ${T_SOURCES})
  # scripts/shuffle-tests.sh runs every such binary whole (zor-gtest-binaries.txt).
  set_property(GLOBAL APPEND PROPERTY ZOR_GTEST_TARGETS ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The same locations are compiled in, for a test binary started by hand.
  target_compile_definitions(${T_NAME} PRIVATE
    ZOR_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    ZOR_TEST_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
    ZOR_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The environment reaches every discovered case through env(1) as the
  # launcher: a list in ENVIRONMENT would be split by the discovery script.
  # ZOR_LOCALE=C fixes the format settings (separators, currency, short date)
  # whatever the machine's regional settings, so page texts compare as kept.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;QT_QPA_PLATFORM=offscreen;ZOR_LOCALE=C;ZOR_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZOR_LIB_DIR=${CMAKE_BINARY_DIR}/lib;ZOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  set(_props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${_props})
endfunction()

# Writes <build>/zor-gtest-binaries.txt: one GoogleTest binary per line, its
# name and its path, for the runs of each binary whole (scripts/shuffle-tests.sh).
function(zor_write_test_binaries)
  get_property(_targets GLOBAL PROPERTY ZOR_GTEST_TARGETS)
  set(_lines "")
  foreach(t IN LISTS _targets)
    string(APPEND _lines "${t} $<TARGET_FILE:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/zor-gtest-binaries.txt CONTENT "${_lines}")
endfunction()
