# The parameter form of the report (target zor_report_form) and the load's
# factories of the form and of both data modules (OBJECT target
# zor_report_registrar). Included from src/report/CMakeLists.txt.

add_library(zor_report_form STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frmdulvar_rules.cpp ${CMAKE_CURRENT_LIST_DIR}/frmdulvar_rules.h
  ${CMAKE_CURRENT_LIST_DIR}/frmdulvar.cpp ${CMAKE_CURRENT_LIST_DIR}/frmdulvar.h
  ${CMAKE_CURRENT_LIST_DIR}/frmdulvar.ui)
set_target_properties(zor_report_form PROPERTIES AUTOMOC ON AUTOUIC ON)
target_include_directories(zor_report_form PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zor_report_form PUBLIC zor_framework zor_report_layouts zor_report zor_kinfoayuda zor_controls
  zor_db_controls zor_data zor_vcl zor_os zor_session zor_rtl Qt6::Widgets)

# Link these objects where src/host's objects are linked (the plug-in and
# zor_host): $<TARGET_OBJECTS:zor_report_registrar> and zor_report_form.
add_library(zor_report_registrar OBJECT ${CMAKE_CURRENT_LIST_DIR}/form_registrar.cpp)
target_link_libraries(zor_report_registrar PUBLIC zor_report_form Qt6::Widgets)
target_include_directories(zor_report_registrar PRIVATE ${CMAKE_SOURCE_DIR}/src)
