# The Qt desktop program: the main window, the about box and the error display as a
# library (the GUI tests link it too), plus a thin main.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(velmora_gui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/Main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Main.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Unit2.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Unit2.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Controls.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Controls.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ErrorDisplay.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ErrorDisplay.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramIcon.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramIcon.h)
set_target_properties(velmora_gui PROPERTIES AUTOMOC ON)
target_include_directories(velmora_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velmora_gui PUBLIC velmora_model velmora_output velmora_fields Qt6::Widgets)

add_executable(velmora ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
set_target_properties(velmora PROPERTIES AUTOMOC ON)
target_link_libraries(velmora PRIVATE velmora_gui)
