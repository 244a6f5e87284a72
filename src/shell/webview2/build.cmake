# The Windows window backend: a Win32 window with a WebView2 web view, the runtime found from
# its own registration. It takes the place of the stand-in whose run fails.
if(BRENVALE_LAYER STREQUAL "win32")
    file(GLOB BRENVALE_SHELL_WEBVIEW2_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
    # The page's end of the channel is kept as a script of its own, so that it can be tested as one.
    file(READ "${CMAKE_CURRENT_LIST_DIR}/channel.js" BRENVALE_CHANNEL_SCRIPT)
    configure_file("${CMAKE_CURRENT_LIST_DIR}/channel_script.cpp.in" "${CMAKE_BINARY_DIR}/generated/channel_script.cpp"
                   @ONLY)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${CMAKE_CURRENT_LIST_DIR}/channel.js" "${CMAKE_CURRENT_LIST_DIR}/channel_script.cpp.in")
    add_library(brenvale_shell_webview2 STATIC ${BRENVALE_SHELL_WEBVIEW2_SOURCES}
                "${CMAKE_BINARY_DIR}/generated/channel_script.cpp")
    target_link_libraries(brenvale_shell_webview2 PUBLIC brenvale_shell brenvale_platform ole32 shell32 shlwapi
                                                         user32 gdi32 advapi32)
    target_link_libraries(brenvale-setup PRIVATE brenvale_shell_webview2)
endif()
