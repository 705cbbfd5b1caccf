# The report data module and its layouts, one per report kind (compiled in as Qt resources).
# Included from src/report/CMakeLists.txt.
add_library(zor_report_layouts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dtmreporte.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dtmreporte.h
  ${CMAKE_CURRENT_LIST_DIR}/layouts/layouts.qrc)
set_target_properties(zor_report_layouts PROPERTIES AUTORCC ON AUTOMOC ON)
target_include_directories(zor_report_layouts PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zor_report_layouts PUBLIC zor_report zor_reports_db zor_data zor_vcl zor_session zor_support zor_rtl
  Qt6::Widgets)
