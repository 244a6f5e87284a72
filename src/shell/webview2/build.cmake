# The Windows window backend: a Win32 window with a WebView2 web view, the runtime found from
# its own registration. It takes the place of the stand-in whose run fails.
if(BRENVALE_LAYER STREQUAL "win32")
    file(GLOB BRENVALE_SHELL_WEBVIEW2_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
    add_library(brenvale_shell_webview2 STATIC ${BRENVALE_SHELL_WEBVIEW2_SOURCES})
    target_link_libraries(brenvale_shell_webview2 PUBLIC brenvale_shell brenvale_platform ole32 shell32 shlwapi
                                                         user32 gdi32 advapi32)
    target_link_libraries(brenvale-setup PRIVATE brenvale_shell_webview2)
    # A GUI program: no console opens; standard error reaches only a caller that redirects it.
    target_link_options(brenvale-setup PRIVATE -mwindows)
endif()
