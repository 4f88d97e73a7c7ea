# Z80 exercisers and the per-instruction reference set, run from the third-party programs in tests/data/z80.
# Included from kz_add_test_folder(core ...): CMAKE_CURRENT_SOURCE_DIR is tests/.
add_executable(z80_zex ${CMAKE_CURRENT_SOURCE_DIR}/core/z80_zex.cpp)
target_link_libraries(z80_zex PRIVATE kz_core kz_test_support)
set_target_properties(z80_zex PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
add_test(NAME zexdoc COMMAND z80_zex ${KZ_TESTDATA_DIR}/z80/zex/zexdoc.com)
set_tests_properties(zexdoc PROPERTIES LABELS core)
# The same exerciser as the console runs the CPU: z80_run in slices, memory read through the page table, and with
# and without the board's M1 wait state (timing changes, results must not).
add_test(NAME zexdoc_console_timing COMMAND z80_zex ${KZ_TESTDATA_DIR}/z80/zex/zexdoc.com --console-timing
         --direct-reads --run)
set_tests_properties(zexdoc_console_timing PROPERTIES LABELS "core;slow")
add_test(NAME zexdoc_run COMMAND z80_zex ${KZ_TESTDATA_DIR}/z80/zex/zexdoc.com --direct-reads --run)
set_tests_properties(zexdoc_run PROPERTIES LABELS "core;slow")
add_test(NAME zexall COMMAND z80_zex ${KZ_TESTDATA_DIR}/z80/zex/zexall.com)
set_tests_properties(zexall PROPERTIES LABELS "core;slow")

add_executable(z80_fuse ${CMAKE_CURRENT_SOURCE_DIR}/core/z80_fuse.cpp)
target_link_libraries(z80_fuse PRIVATE kz_core kz_test_support)
set_target_properties(z80_fuse PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KZ_TEST_OUTPUT_DIR})
add_test(NAME z80_fuse COMMAND z80_fuse ${KZ_TESTDATA_DIR}/z80/fuse/tests.in ${KZ_TESTDATA_DIR}/z80/fuse/tests.expected)
set_tests_properties(z80_fuse PROPERTIES LABELS core)
