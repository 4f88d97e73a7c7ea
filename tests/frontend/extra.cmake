# The offscreen GUI test of the real main window (labels frontend and gui). It has its own main() that creates the
# QApplication, so it is not one of the *_test.cpp programs.
if(TARGET kz_frontend_widgets)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(frontend_gui_main_window ${CMAKE_CURRENT_SOURCE_DIR}/frontend/gui_main_window.cpp)
  target_link_libraries(frontend_gui_main_window PRIVATE kz_frontend_widgets Qt6::Test kz_test_support GTest::gtest)
  set_target_properties(frontend_gui_main_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  gtest_discover_tests(frontend_gui_main_window
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "frontend;gui" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
