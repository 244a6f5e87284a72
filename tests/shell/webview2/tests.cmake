# The WebView2 backend's own logic runs in the Windows test program under Wine.
if(BRENVALE_LAYER STREQUAL "win32")
    target_link_libraries(brenvale_tests PRIVATE brenvale_shell_webview2)
endif()
