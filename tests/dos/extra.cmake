# The DOS tool tests that talk to the real adapter runtime link its shared library.
if(TARGET korvane)
  foreach(test_target dos_slotmount_test dos_netdrive_runtime_test dos_urlsend_test)
    if(TARGET ${test_target})
      target_link_libraries(${test_target} PRIVATE korvane)
    endif()
  endforeach()
endif()

# The example session of docs/dos.md runs the tool programs themselves.
if(TARGET dos_docs_examples_test)
  target_compile_definitions(dos_docs_examples_test PRIVATE KZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                            KZ_DOS_TOOLS_DIR="$<TARGET_FILE_DIR:urlsend>")
  add_dependencies(dos_docs_examples_test slotmount urlsend hotcfg netdrive)
  if(TARGET korvane)
    target_link_libraries(dos_docs_examples_test PRIVATE korvane)
  endif()
endif()
