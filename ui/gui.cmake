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
  ${CMAKE_CURRENT_SOURCE_DIR}/GroupBox.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/GroupBox.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramIcon.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramIcon.h
  ${CMAKE_CURRENT_SOURCE_DIR}/TitleBar.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TitleBar.h)
set_target_properties(velmora_gui PROPERTIES AUTOMOC ON)
target_include_directories(velmora_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velmora_gui PUBLIC velmora_model velmora_output velmora_text Qt6::Widgets)
# The error box's title bar under openbox asks the X server itself (TitleBar.cpp).
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(velmora_xcb IMPORTED_TARGET xcb)
endif()
if(velmora_xcb_FOUND)
  target_compile_definitions(velmora_gui PRIVATE VELMORA_HAVE_XCB)
  target_link_libraries(velmora_gui PRIVATE PkgConfig::velmora_xcb)
endif()

add_executable(velmora ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
set_target_properties(velmora PROPERTIES AUTOMOC ON)
target_link_libraries(velmora PRIVATE velmora_gui)

# The icon's images for the desktop's icon theme, drawn at build time by the window's own
# icon code through a small helper.
add_executable(velmora-icon-images
  ${CMAKE_CURRENT_SOURCE_DIR}/IconImages.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramIcon.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramIcon.h)
target_include_directories(velmora-icon-images PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(velmora-icon-images PRIVATE Qt6::Gui)
set_target_properties(velmora-icon-images PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(velmora_icon_dir ${CMAKE_BINARY_DIR}/icons)
set(velmora_icon_sizes 16 32 48)
set(velmora_icon_images)
foreach(size IN LISTS velmora_icon_sizes)
  list(APPEND velmora_icon_images ${velmora_icon_dir}/${size}x${size}/velmora.png)
endforeach()
add_custom_command(OUTPUT ${velmora_icon_images}
  COMMAND velmora-icon-images ${velmora_icon_dir}
  DEPENDS velmora-icon-images
  COMMENT "Drawing the program icon's images")
add_custom_target(velmora_icon_images ALL DEPENDS ${velmora_icon_images})

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/velmora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS velmora_icon_sizes)
  install(FILES ${velmora_icon_dir}/${size}x${size}/velmora.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
