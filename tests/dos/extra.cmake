# The DOS tool tests that talk to the real adapter runtime link its shared library.
if(TARGET korvane)
  foreach(test_target dos_slotmount_test dos_netdrive_runtime_test dos_urlsend_test)
    if(TARGET ${test_target})
      target_link_libraries(${test_target} PRIVATE korvane)
    endif()
  endforeach()
endif()
