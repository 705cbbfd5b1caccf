# The about box (target zor_about). Included from src/support/CMakeLists.txt.
add_library(zor_about STATIC ${CMAKE_CURRENT_LIST_DIR}/about.cpp ${CMAKE_CURRENT_LIST_DIR}/about.h)
target_include_directories(zor_about PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zor_about PUBLIC zor_vcl zor_os zor_rtl Qt6::Widgets)
