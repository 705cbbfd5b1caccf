# The batch run (batch.cpp) goes into the plug-in with the form's registrar
# objects: nothing refers to it, a host finds it by its registered type name.
target_sources(zor_report_registrar PRIVATE ${CMAKE_CURRENT_LIST_DIR}/batch.cpp ${CMAKE_CURRENT_LIST_DIR}/batch.h)
set_target_properties(zor_report_registrar PROPERTIES AUTOMOC ON)
