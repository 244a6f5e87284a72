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

    add_test(NAME webview2_stand_in_shell_wine
             COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/stand_in_shell_test.py"
                     "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh" $<TARGET_FILE:run_answering_dialogs>
                     $<TARGET_FILE:brenvale-setup> $<TARGET_FILE_DIR:stand_in_runtime>)
    set_tests_properties(webview2_stand_in_shell_wine PROPERTIES TIMEOUT 600
                         ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()
