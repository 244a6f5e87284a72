if(BRENVALE_LAYER STREQUAL "win32")
    target_link_libraries(brenvale_platform PUBLIC wintrust crypt32)
endif()
