# The long sound-and-picture run: a million frames of the demo, a minute or more, so it is labelled slow.
# Included from kz_add_test_folder(session ...): CMAKE_CURRENT_SOURCE_DIR is tests/.
add_executable(session_sound_sync_long ${CMAKE_CURRENT_SOURCE_DIR}/session/sound_sync_long.cpp)
target_link_libraries(session_sound_sync_long PRIVATE kz_session kz_test_support GTest::gtest_main)
set_target_properties(session_sound_sync_long PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
add_test(NAME session_sound_sync_long COMMAND session_sound_sync_long)
set_tests_properties(session_sound_sync_long PROPERTIES LABELS "session;slow")

# The save-state and rewind tests play the demo cartridge from the guest images.
if(TARGET session_states_test)
  target_link_libraries(session_states_test PRIVATE kz_guest_images)
endif()
