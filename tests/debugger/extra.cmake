# The runner's --debug-script mode: a console session over the cpu test cartridge, compared with its golden
# transcript (tests/debugger/data/cpu_session.golden; regenerate it by running the same command and look at the diff).
if(TARGET coleco-headless)
  add_test(NAME debugger_script_transcript
    COMMAND sh -c "$<TARGET_FILE:coleco-headless> --bios ${CMAKE_BINARY_DIR}/openboot.rom --cart ${CMAKE_BINARY_DIR}/guest/cpu.rom --debug-script ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/cpu_session.dbg | diff -u ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/cpu_session.golden -")
  set_tests_properties(debugger_script_transcript PROPERTIES LABELS debugger)
endif()

# The cartridge and memory-map reports over every mapper kind the runner serves (its banked device, the plain image,
# the adapter cartridge): tests/debugger/data/cart_map_session.sh runs the script over each and the transcript is
# compared with cart_map_session.golden.
if(TARGET coleco-headless)
  add_test(NAME debugger_cart_map_transcript
    COMMAND sh -c "sh ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/cart_map_session.sh $<TARGET_FILE:coleco-headless> ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/cart_map_session.dbg | diff -u ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/cart_map_session.golden -")
  set_tests_properties(debugger_cart_map_transcript PROPERTIES LABELS debugger)
endif()
