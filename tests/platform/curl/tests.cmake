# The client tests compare the User-Agent with the library's own version.
target_link_libraries(brenvale_tests PRIVATE brenvale::curl)
