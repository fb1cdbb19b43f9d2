# GUI tests: the main window and the about box, driven by object name on Qt's offscreen
# platform, so they need no display: every test in tests/ui.
find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
file(GLOB gui_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
add_executable(gui_tests ${gui_test_sources})
target_include_directories(gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# GoogleTest without its main: the tests' own main creates the QApplication.
target_link_libraries(gui_tests PRIVATE velmora_gui Qt6::Test GTest::gtest)
set_target_properties(gui_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME gui_tests COMMAND gui_tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
set_tests_properties(gui_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)

# The error box's title bar under a window manager (openbox on Xvfb), through a helper that
# shows one box as the window does: `ctest -R error_box`. Skipped without Xvfb, openbox and
# xprop.
add_executable(velmora-show-error ${CMAKE_CURRENT_SOURCE_DIR}/ui/error_box/ShowError.cpp)
target_link_libraries(velmora-show-error PRIVATE velmora_gui)
set_target_properties(velmora-show-error PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME error_box_frame_tests
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ui/error_box_frame_test.sh $<TARGET_FILE:velmora-show-error>)
set_tests_properties(error_box_frame_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
