# The zip bomb test builds its hostile archives with zlib's deflate (the reader under test has its own inflate).
find_package(ZLIB REQUIRED)
target_link_libraries(session_zip_bomb_test PRIVATE ZLIB::ZLIB)
