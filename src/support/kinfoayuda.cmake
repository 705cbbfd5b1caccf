# The label links (target zor_kinfoayuda). Included by whichever folder needs
# it first (src/report/form.cmake, tests/links, src/support itself); the target
# is defined once per configure however often the file is included.
include_guard(GLOBAL)
if(TARGET zor_kinfoayuda)
  return()
endif()
add_library(zor_kinfoayuda STATIC ${CMAKE_CURRENT_LIST_DIR}/kinfoayuda.cpp ${CMAKE_CURRENT_LIST_DIR}/kinfoayuda.h)
set_target_properties(zor_kinfoayuda PROPERTIES AUTOMOC ON)
target_include_directories(zor_kinfoayuda PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/companions/include)
target_link_libraries(zor_kinfoayuda PUBLIC zor_vcl zor_db_controls zor_db zor_os zor_session zor_rtl Qt6::Widgets)
