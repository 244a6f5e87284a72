if(BRENVALE_LAYER STREQUAL "win32")
    # A GUI-subsystem program: it opens no console; its standard error is seen only where the
    # caller redirects it.
    set_target_properties(brenvale-setup PROPERTIES WIN32_EXECUTABLE TRUE)
    # The setup hook's rounded-corner request goes to the Desktop Window Manager.
    target_link_libraries(brenvale_platform PUBLIC dwmapi)
endif()
