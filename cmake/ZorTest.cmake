# zor_add_test(NAME name AREA area SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable; its cases are registered with CTest one by one and
# run headless. AREA is the part of the system the cases check (one of
# ZOR_TEST_AREAS): every case is named "<area>.<Suite>.<Case>" and carries the
# label <area>, so `ctest -R '^report\.'` and `ctest -L report` both select
# exactly the report's cases.
#
# The areas. No area's name is part of another's: `ctest -L` matches labels as
# regular expressions, so "report" must not also select a label "reports".
set(ZOR_TEST_AREAS
  companions controls data db demo engine forms framework host journey language links noise notes
  packaging progress qbe remote report rtl server system vcl
  CACHE INTERNAL "Areas of the test cases (labels and name prefixes)")
foreach(_a IN LISTS ZOR_TEST_AREAS)
  foreach(_b IN LISTS ZOR_TEST_AREAS)
    if(NOT _a STREQUAL _b)
      string(FIND "${_b}" "${_a}" _at)
      if(_at GREATER -1)
        message(FATAL_ERROR "Test area \"${_a}\" is part of \"${_b}\": `ctest -L ${_a}` would select both")
      endif()
    endif()
  endforeach()
endforeach()

function(zor_add_test)
  if(NOT ZOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;AREA" "SOURCES;LIBS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zor_add_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_AREA)
    message(FATAL_ERROR "zor_add_test(${T_NAME}): AREA is missing (one of: ${ZOR_TEST_AREAS})")
  endif()
  if(NOT T_AREA IN_LIST ZOR_TEST_AREAS)
    message(FATAL_ERROR "zor_add_test(${T_NAME}): unknown AREA \"${T_AREA}\" (one of: ${ZOR_TEST_AREAS}; "
                        "a new area goes into ZOR_TEST_AREAS in cmake/ZorTest.cmake)")
  endif()
  # Every listed source is built: a missing one stops the configuration.
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "Test ${T_NAME} (area ${T_AREA}): its source ${src} is missing")
    endif()
  endforeach()
  add_executable(${T_NAME} ${T_SOURCES})
  # scripts/shuffle-tests.sh runs every such binary whole (zor-gtest-binaries.txt).
  set_property(GLOBAL APPEND PROPERTY ZOR_GTEST_TARGETS ${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES ZOR_TEST_AREA ${T_AREA})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Qt values print as text in every failure (tests/support/qt_printers.h).
  target_compile_options(${T_NAME} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/support/qt_printers.h")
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
  # NO_PRETTY_VALUES: a case is named as GoogleTest names it (the parameter's
  # name from the suite's name generator), so a ctest name less its area is
  # the --gtest_filter of the same case; CMake's pretty values would add the
  # printed parameter ("  # GetParam() = ...") to the name of every named case.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    TEST_PREFIX "${T_AREA}."
    PROPERTIES TIMEOUT 300 LABELS ${T_AREA})
endfunction()

# Writes <build>/zor-gtest-binaries.txt: one GoogleTest binary per line, its
# name, its area and its path, for the runs of each binary whole
# (scripts/shuffle-tests.sh).
function(zor_write_test_binaries)
  get_property(_targets GLOBAL PROPERTY ZOR_GTEST_TARGETS)
  set(_lines "")
  foreach(t IN LISTS _targets)
    get_target_property(_area ${t} ZOR_TEST_AREA)
    string(APPEND _lines "${t} ${_area} $<TARGET_FILE:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/zor-gtest-binaries.txt CONTENT "${_lines}")
endfunction()
