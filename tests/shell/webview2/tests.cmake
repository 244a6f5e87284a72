# The WebView2 backend's own logic runs in the Windows test program under Wine.
if(BRENVALE_LAYER STREQUAL "win32")
    target_link_libraries(brenvale_tests PRIVATE brenvale_shell_webview2)
endif()

# The page's end of the channel with the bridge script, in Node (it needs no Windows).
if(BRENVALE_LAYER STREQUAL "host" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_test(NAME webview2_channel_script COMMAND node --test "${CMAKE_CURRENT_LIST_DIR}/channel_script.test.mjs")
    set_tests_properties(webview2_channel_script PROPERTIES TIMEOUT 60)
endif()
