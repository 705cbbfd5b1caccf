# The about box (target zor_about). Included by whichever folder is configured
# first (src/framework, which is added before src/support, and src/support
# itself: include(${CMAKE_CURRENT_SOURCE_DIR}/about.cmake)); the target is
# defined once per configure however often the file is included.
include_guard(GLOBAL)
if(TARGET zor_about)
  return()
endif()
add_library(zor_about STATIC ${CMAKE_CURRENT_LIST_DIR}/about.cpp ${CMAKE_CURRENT_LIST_DIR}/about.h
  ${CMAKE_CURRENT_LIST_DIR}/frmgnacerc.ui ${CMAKE_CURRENT_LIST_DIR}/frmgnacerc_ui.h)
# ui_frmgnacerc.h (generated from the form file) is public too: a test reaches
# the box's controls by the members it declares.
target_include_directories(zor_about PUBLIC ${CMAKE_SOURCE_DIR}/src
  $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/zor_about_autogen/include>)
target_link_libraries(zor_about PUBLIC zor_vcl zor_os zor_rtl Qt6::Widgets)
