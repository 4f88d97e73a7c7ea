# Extra wiring of the guest tests: the runner test calls the runner's parsing functions and runs the built program;
# the golden-image test reads and writes PNG files through kz_media and serves banked images through its device.
if(TARGET guest_runner_test)
  target_link_libraries(guest_runner_test PRIVATE kz_headless)
  add_dependencies(guest_runner_test coleco-headless)
endif()
if(TARGET guest_golden_test)
  target_link_libraries(guest_golden_test PRIVATE kz_media)
endif()
if(TARGET guest_savestate_test)
  target_link_libraries(guest_savestate_test PRIVATE kz_headless)
endif()
