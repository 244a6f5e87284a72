# The setup hook's rounded-corner request goes to the Desktop Window Manager.
if(BRENVALE_LAYER STREQUAL "win32")
    target_link_libraries(brenvale_platform PUBLIC dwmapi)
endif()
