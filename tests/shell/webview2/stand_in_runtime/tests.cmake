# The stand-in web-view runtime (EmbeddedBrowserWebView.dll with the record DLL it imports)
# that lets the real executable's window path run under Wine; the tests that use it register it
# in their own fresh prefixes.
if(BRENVALE_LAYER STREQUAL "win32")
    add_library(stand_in_record SHARED "${CMAKE_CURRENT_LIST_DIR}/record.cpp")
    add_library(stand_in_runtime SHARED "${CMAKE_CURRENT_LIST_DIR}/stand_in_runtime.cpp")
    target_link_libraries(stand_in_runtime PRIVATE stand_in_record brenvale_base ole32 user32)
    set_target_properties(stand_in_record PROPERTIES PREFIX "" OUTPUT_NAME brenvale_stand_in_record
                          RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/stand-in-runtime")
    set_target_properties(stand_in_runtime PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
                          RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/stand-in-runtime")

endif()
