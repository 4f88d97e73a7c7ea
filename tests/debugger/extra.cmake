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

# The video inspector's golden pictures are PNG files.
if(TARGET debugger_vidtab_golden_test)
  find_package(PNG REQUIRED)
  target_link_libraries(debugger_vidtab_golden_test PRIVATE PNG::PNG)
endif()

# The runner's --inspect over the fifth-sprite cartridge: a pixel of the hidden fifth sprite explained, the line rows
# and the colours (tests/debugger/data/inspect_sprites_5s.golden; regenerate it with the same command).
if(TARGET coleco-headless)
  add_test(NAME debugger_inspect_transcript
    COMMAND sh -c "$<TARGET_FILE:coleco-headless> --bios ${CMAKE_BINARY_DIR}/openboot.rom --cart ${CMAKE_BINARY_DIR}/guest/sprites_5s.rom --frames 30 --inspect 216,90 --inspect-text lines,colours | grep -v '^frames=' | diff -u ${CMAKE_CURRENT_SOURCE_DIR}/debugger/data/inspect_sprites_5s.golden -")
  set_tests_properties(debugger_inspect_transcript PROPERTIES LABELS debugger)
endif()

# Inspector options the runner refuses before it runs anything: an unknown picture or section, a pixel outside.
if(TARGET coleco-headless)
  add_test(NAME debugger_inspect_refusals
    COMMAND sh -c "r='$<TARGET_FILE:coleco-headless> --bios ${CMAKE_BINARY_DIR}/openboot.rom --cart ${CMAKE_BINARY_DIR}/guest/vdp_text.rom --frames 2'; \
      $r --inspect 1,1 --inspect-picture tiles 2>&1 | grep -q \"not 'tiles'\" && \
      $r --inspect-text lines,fonts 2>&1 | grep -q \"unknown section 'fonts'\" && \
      $r --inspect 300,10 2>&1 | grep -q 'outside the display picture (256 x 212)' && \
      ! $r --inspect 1,1 --inspect-picture sprites >/dev/null 2>&1 && \
      ! $r --inspect-dir /nonexistent/dir >/dev/null 2>&1")
  set_tests_properties(debugger_inspect_refusals PROPERTIES LABELS debugger)
endif()
