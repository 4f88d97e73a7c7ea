# The long sound-and-picture run: a million frames of the demo, a minute or more, so it is labelled slow.
# Included from kz_add_test_folder(session ...): CMAKE_CURRENT_SOURCE_DIR is tests/.
add_executable(session_sound_sync_long ${CMAKE_CURRENT_SOURCE_DIR}/session/sound_sync_long.cpp)
target_link_libraries(session_sound_sync_long PRIVATE kz_session kz_test_support GTest::gtest_main)
set_target_properties(session_sound_sync_long PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
add_test(NAME session_sound_sync_long COMMAND session_sound_sync_long)
set_tests_properties(session_sound_sync_long PROPERTIES LABELS "session;slow")

# The zip bomb test builds its hostile archives with zlib's deflate (the reader under test has its own inflate).
find_package(ZLIB REQUIRED)
target_link_libraries(session_zip_bomb_test PRIVATE ZLIB::ZLIB)

# Two copies of the program side by side: copy_program runs the real session (no window) over the folders it is
# given; two_copies_test starts two of them beside a third runtime that holds the ports they want.
if(TARGET session_two_copies_test AND TARGET korvane)
  add_executable(session_copy_program ${CMAKE_CURRENT_SOURCE_DIR}/session/copy_program.cpp)
  target_link_libraries(session_copy_program PRIVATE kz_session kz_guest_images)
  set_target_properties(session_copy_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
  add_dependencies(session_two_copies_test session_copy_program korvane)
  target_link_libraries(session_two_copies_test PRIVATE korvane)
  target_compile_definitions(session_two_copies_test PRIVATE
    KZ_COPY_PROGRAM="$<TARGET_FILE:session_copy_program>" KZ_RUNTIME_LIBRARY="$<TARGET_FILE:korvane>")
endif()

# The save-state and rewind tests play the demo cartridge from the guest images.
if(TARGET session_states_test)
  target_link_libraries(session_states_test PRIVATE kz_guest_images)
endif()
