# The client tests compare the User-Agent with the library's own version.
target_link_libraries(brenvale_tests PRIVATE brenvale::curl)
# The gzip tests make their bodies with zlib.
target_link_libraries(brenvale_tests PRIVATE brenvale::zlib)
