# The runner's --debug-script mode: a console session over the cpu test cartridge, compared with its golden
# transcript (tests/debugger/data/cpu_session.golden; regenerate it by running the same command and look at the diff).
if(TARGET coleco-headless)
  add_test(NAME debugger_script_transcript
    COMMAND sh -c "$<TARGET_FILE:coleco-headless> --bios ${CMAKE_BINARY_DIR}/openboot.rom --cart ${CMAKE_BINARY_DIR}/guest/cpu.rom --debug-script ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/cpu_session.dbg | diff -u ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/cpu_session.golden -")
  set_tests_properties(debugger_script_transcript PROPERTIES LABELS debugger)
endif()

# The video inspector's golden pictures are PNG files.
if(TARGET debugger_vidtab_golden_test)
  find_package(PNG REQUIRED)
  target_link_libraries(debugger_vidtab_golden_test PRIVATE PNG::PNG)
endif()
