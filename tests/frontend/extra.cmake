# The offscreen GUI test of the real main window (labels frontend and gui). It has its own main() that creates the
# QApplication, so it is not one of the *_test.cpp programs.
if(TARGET kz_frontend_widgets)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(frontend_gui_main_window ${CMAKE_CURRENT_SOURCE_DIR}/frontend/gui_main_window.cpp)
  target_link_libraries(frontend_gui_main_window PRIVATE kz_frontend_widgets Qt6::Test kz_test_support GTest::gtest)
  set_target_properties(frontend_gui_main_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  kz_discover_gui_tests(frontend_gui_main_window frontend 60)
endif()
# The real main window over the real session, offscreen: key presses into the controller word, bad drops through the
# real media import. Needs the session, the input library and the guest images (open boot ROM, CPU test cartridge).
if(TARGET kz_frontend_backend AND TARGET kz_input AND TARGET kz_guest_images)
  add_executable(frontend_gui_real_session ${CMAKE_CURRENT_SOURCE_DIR}/frontend/gui_real_session.cpp)
  target_link_libraries(frontend_gui_real_session PRIVATE kz_frontend_widgets kz_frontend_backend kz_guest_images
                        Qt6::Test kz_test_support GTest::gtest)
  set_target_properties(frontend_gui_real_session PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  kz_discover_gui_tests(frontend_gui_real_session frontend 60)
endif()
# Closing the real program's window under Xvfb (Alt+F4) while the emulator, audio and the runtime run: it must end
# within the shutdown bound, with exit code 0 and no sanitizer report. Skipped (77) without Xvfb or xdotool. Serial:
# it measures a time bound, which other tests running beside it on two cores would blur. Its runtime takes free
# ports (the script sets COLECO_KORVANE_PORT=0 and COLECO_KORVANE_WEB_PORT=0).
if(TARGET korvane-zu-coleco AND TARGET guest_cpu)
  set(kz_expect_runtime 0)
  if(TARGET korvane)
    set(kz_expect_runtime 1)
  endif()
  add_test(NAME frontend_shutdown_under_xvfb
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frontend/shutdown_under_xvfb.sh $<TARGET_FILE:korvane-zu-coleco>
            ${CMAKE_BINARY_DIR}/openboot ${CMAKE_BINARY_DIR}/guest/cpu.rom ${kz_expect_runtime})
  set_tests_properties(frontend_shutdown_under_xvfb PROPERTIES LABELS "frontend;gui" SKIP_RETURN_CODE 77
                       RUN_SERIAL TRUE TIMEOUT 60)
endif()
# The Settings and Controllers windows over the real session and the real main window, offscreen.
if(TARGET kz_frontend_widgets AND TARGET kz_guest_images)
  foreach(gui_test gui_controllers gui_prefs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/frontend/${gui_test}.cpp)
      add_executable(frontend_${gui_test} ${CMAKE_CURRENT_SOURCE_DIR}/frontend/${gui_test}.cpp)
      target_link_libraries(frontend_${gui_test} PRIVATE kz_frontend_widgets kz_guest_images Qt6::Test
                            kz_test_support GTest::gtest)
      set_target_properties(frontend_${gui_test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
      kz_discover_gui_tests(frontend_${gui_test} frontend 60)
    endif()
  endforeach()
endif()
# The players' controls (states, pause, full screen, sizes, screenshots) on the real main window and session.
if(TARGET kz_frontend_backend AND TARGET kz_input AND TARGET kz_guest_images)
  add_executable(frontend_gui_player ${CMAKE_CURRENT_SOURCE_DIR}/frontend/gui_player.cpp)
  target_link_libraries(frontend_gui_player PRIVATE kz_frontend_widgets kz_frontend_backend kz_guest_images
                        Qt6::Test kz_test_support GTest::gtest)
  set_target_properties(frontend_gui_player PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  kz_discover_gui_tests(frontend_gui_player frontend 60)
endif()
# The debugger's Video page over the real session and its debugger, offscreen, in a plain QWidget.
if(TARGET kz_frontend_widgets AND TARGET kz_guest_images AND TARGET kz_debugger)
  add_executable(frontend_gui_debugger_video ${CMAKE_CURRENT_SOURCE_DIR}/frontend/gui_debugger_video.cpp)
  target_link_libraries(frontend_gui_debugger_video PRIVATE kz_frontend_widgets kz_debugger kz_guest_images Qt6::Test
                        kz_test_support GTest::gtest)
  set_target_properties(frontend_gui_debugger_video PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  kz_discover_gui_tests(frontend_gui_debugger_video frontend 60)
endif()
# The debugger window over the real session and debugger, offscreen. The open/close cycles test is one test; the
# sanitizer stage of tools/test.sh runs it (as every GUI test) under AddressSanitizer and LeakSanitizer.
if(TARGET kz_frontend_widgets AND TARGET kz_guest_images AND TARGET kz_debugger)
  foreach(gui_test gui_debugger_window gui_debugger_window_cycles)
    add_executable(frontend_${gui_test} ${CMAKE_CURRENT_SOURCE_DIR}/frontend/${gui_test}.cpp)
    target_link_libraries(frontend_${gui_test} PRIVATE kz_frontend_widgets kz_guest_images Qt6::Test
                          kz_test_support GTest::gtest)
    set_target_properties(frontend_${gui_test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  endforeach()
  kz_discover_gui_tests(frontend_gui_debugger_window frontend 120)
  add_test(NAME frontend_gui_debugger_window_cycles COMMAND frontend_gui_debugger_window_cycles
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(frontend_gui_debugger_window_cycles PROPERTIES LABELS "frontend;gui"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy" TIMEOUT 300)
endif()
