# The runtime's web page in a real browser: a small host program starts libkorvane on free ports, and
# tests/web/browser_test.mjs drives Debian's headless Chromium through playwright-core against it. The npm step runs
# once per build tree as a fixture (npm ci from the committed package-lock.json). Without node or /usr/bin/chromium
# the test reports itself skipped (exit 77).
add_executable(runtime_web_host ${CMAKE_CURRENT_SOURCE_DIR}/runtime/web_host.cpp)
target_link_libraries(runtime_web_host PRIVATE korvane kz_test_support)
set_target_properties(runtime_web_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})

set(KZ_WEB_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/web)
add_test(NAME runtime_web_npm_ci
  COMMAND sh -c "command -v npm >/dev/null || exit 0; [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund"
  WORKING_DIRECTORY ${KZ_WEB_TEST_DIR})
set_tests_properties(runtime_web_npm_ci PROPERTIES FIXTURES_SETUP korvane_web_npm LABELS "runtime;gui")
add_test(NAME runtime_web_browser
  COMMAND sh -c "command -v node >/dev/null || exit 77; exec node browser_test.mjs \"$0\"" $<TARGET_FILE:runtime_web_host>
  WORKING_DIRECTORY ${KZ_WEB_TEST_DIR})
set_tests_properties(runtime_web_browser PROPERTIES
  FIXTURES_REQUIRED korvane_web_npm
  LABELS "runtime;gui"
  SKIP_RETURN_CODE 77
  TIMEOUT 120)

# The image stream to the real adapter cartridge device runs the core with the mailbox test cartridge.
if(TARGET runtime_cart_stream_test)
  target_link_libraries(runtime_cart_stream_test PRIVATE kz_adapter kz_guest_images kz_core)
endif()
