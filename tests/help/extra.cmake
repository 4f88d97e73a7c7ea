# The offscreen GUI test of the help window (labels help and gui): its own main() creates the QApplication and
# installs the help keys, so it is not one of the *_test.cpp programs.
if(TARGET kz_frontend_widgets)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(help_gui_help_window ${CMAKE_CURRENT_SOURCE_DIR}/help/gui_help_window.cpp)
  target_link_libraries(help_gui_help_window PRIVATE kz_frontend_widgets Qt6::Test kz_test_support GTest::gtest)
  set_target_properties(help_gui_help_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  kz_discover_gui_tests(help_gui_help_window help 60)
endif()
