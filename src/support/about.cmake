# The about box (target zor_about). Included from src/support/CMakeLists.txt.
add_library(zor_about STATIC ${CMAKE_CURRENT_LIST_DIR}/about.cpp ${CMAKE_CURRENT_LIST_DIR}/about.h
  ${CMAKE_CURRENT_LIST_DIR}/frmgnacerc.ui ${CMAKE_CURRENT_LIST_DIR}/frmgnacerc_ui.h)
# ui_frmgnacerc.h (generated from the form file) is public too: a test reaches
# the box's controls by the members it declares.
target_include_directories(zor_about PUBLIC ${CMAKE_SOURCE_DIR}/src
  $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/zor_about_autogen/include>)
target_link_libraries(zor_about PUBLIC zor_vcl zor_os zor_rtl Qt6::Widgets)
