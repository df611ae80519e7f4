# Menus, toolbars, controls, dialog tables and the message box, with their
# control backends, and their tests. Included by the toolkit's CMakeLists.txt.
target_sources(toolkit PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/xwmenu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xwcontrol.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xwdialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xwpicker.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xwctl_headless.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xwctl_gtk.cpp)

velmora_test(xwctl_tests LABEL toolkit GUI
  SOURCES tests/menu_test.cpp tests/control_test.cpp tests/xwdialog_test.cpp tests/toolbar_test.cpp
          tests/filechooser_test.cpp
  LIBS toolkit)

velmora_test(xwctl_display_tests LABEL toolkit DISPLAY GUI
  SOURCES tests/xwctl_display_test.cpp
  LIBS toolkit)
if(NOT VELMORA_FUZZ)
  target_compile_definitions(xwctl_display_tests PRIVATE SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()

# Pop-up lists chosen through XTest, as a user's pointer chooses them.
find_package(X11)
if(X11_FOUND AND X11_XTest_FOUND)
  velmora_test(xwctl_xtest_display_tests LABEL toolkit DISPLAY GUI
    SOURCES tests/xwctl_xtest_display_test.cpp
    LIBS toolkit ${X11_LIBRARIES} ${X11_XTest_LIB})
  if(TARGET xwctl_xtest_display_tests)
    target_include_directories(xwctl_xtest_display_tests PRIVATE ${X11_INCLUDE_DIR})
  endif()
endif()

velmora_test(filechooser_display_tests LABEL toolkit DISPLAY GUI
  SOURCES tests/filechooser_display_test.cpp
  LIBS toolkit)
