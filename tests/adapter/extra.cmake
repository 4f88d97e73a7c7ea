# The CONFIG client end to end: the built-in client on the open boot ROM, the adapter runtime (libkorvane.so) in a
# scratch runtime root, and the runner's controller-script parser for the presses. Registered again under the name
# config_boot_e2e, the test the CONFIG client's work is judged by.
if(TARGET adapter_config_e2e_test)
  if(TARGET korvane)
    target_link_libraries(adapter_config_e2e_test PRIVATE korvane kz_headless kz_media)
    add_test(NAME config_boot_e2e COMMAND adapter_config_e2e_test WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(config_boot_e2e PROPERTIES LABELS "adapter;guest")
  else()
    target_link_libraries(adapter_config_e2e_test PRIVATE kz_headless kz_media)
    target_compile_definitions(adapter_config_e2e_test PRIVATE KZ_NO_RUNTIME=1)
  endif()
endif()

# The runner with the adapter: runs the built coleco-headless, which loads libkorvane.so from its own folder.
if(TARGET adapter_runner_adapter_test)
  add_dependencies(adapter_runner_adapter_test coleco-headless)
  if(TARGET korvane)
    add_dependencies(adapter_runner_adapter_test korvane)
  endif()
endif()
