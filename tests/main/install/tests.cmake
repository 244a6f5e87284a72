# The install tests build their own archives with zlib.
target_link_libraries(brenvale_tests PRIVATE brenvale::zlib)
