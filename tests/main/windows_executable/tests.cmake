# The real Windows executable under Wine, which has no WebView2 runtime: the missing-runtime
# dialog and report, and the hand-over of an uninstall to the staged copy.
if(BRENVALE_LAYER STREQUAL "win32")
    add_executable(run_answering_dialogs "${CMAKE_CURRENT_LIST_DIR}/run_answering_dialogs.cpp")
    target_link_options(run_answering_dialogs PRIVATE -municode)
    add_test(NAME windows_executable_wine
             COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/run_executable_test.py"
                     "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh" $<TARGET_FILE:run_answering_dialogs>
                     $<TARGET_FILE:brenvale-setup>)
    set_tests_properties(windows_executable_wine PROPERTIES TIMEOUT 600)
endif()
