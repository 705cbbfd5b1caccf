# The notes store, the notes form with its mail dispatch and printing.
add_library(zor_notes_form STATIC
  ${CMAKE_CURRENT_LIST_DIR}/notasreglas.cpp ${CMAKE_CURRENT_LIST_DIR}/notasreglas.h
  ${CMAKE_CURRENT_LIST_DIR}/notascorreo.cpp ${CMAKE_CURRENT_LIST_DIR}/notascorreo.h
  ${CMAKE_CURRENT_LIST_DIR}/prioridadbox.cpp ${CMAKE_CURRENT_LIST_DIR}/prioridadbox.h
  ${CMAKE_CURRENT_LIST_DIR}/frmnotas.cpp ${CMAKE_CURRENT_LIST_DIR}/frmnotas.h ${CMAKE_CURRENT_LIST_DIR}/frmnotas.ui ${CMAKE_CURRENT_LIST_DIR}/frmnotas_ui.h
  ${CMAKE_CURRENT_LIST_DIR}/zornotalector.h)
set_target_properties(zor_notes_form PROPERTIES AUTOUIC ON AUTOMOC ON)
# ui_frmnotas.h (generated from the form file) is public too: a test reaches
# the window's controls by the members it declares.
target_include_directories(zor_notes_form PUBLIC ${CMAKE_SOURCE_DIR}/src
  $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/zor_notes_form_autogen/include>)
target_link_libraries(zor_notes_form PUBLIC zor_notes zor_controls zor_vcl zor_db_controls zor_data zor_os zor_rtl Qt6::Widgets
  PRIVATE PkgConfig::CURL)
