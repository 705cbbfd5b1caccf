# The label links (target zor_kinfoayuda). Included from src/support/CMakeLists.txt.
add_library(zor_kinfoayuda STATIC ${CMAKE_CURRENT_LIST_DIR}/kinfoayuda.cpp ${CMAKE_CURRENT_LIST_DIR}/kinfoayuda.h)
set_target_properties(zor_kinfoayuda PROPERTIES AUTOMOC ON)
target_include_directories(zor_kinfoayuda PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/companions/include)
target_link_libraries(zor_kinfoayuda PUBLIC zor_vcl zor_db_controls zor_db zor_os zor_session zor_rtl Qt6::Widgets)
