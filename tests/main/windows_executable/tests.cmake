# The real Windows executable under Wine: without a web-view runtime (the missing-runtime dialog
# and report, the hand-over of an uninstall to the staged copy, a planted system DLL), and with
# the stand-in runtime (a whole install and uninstall driven from the page's commands).
if(BRENVALE_LAYER STREQUAL "win32")
    add_executable(run_answering_dialogs "${CMAKE_CURRENT_LIST_DIR}/run_answering_dialogs.cpp")
    target_link_options(run_answering_dialogs PRIVATE -municode)
    add_executable(read_shortcut "${CMAKE_CURRENT_LIST_DIR}/read_shortcut.cpp")
    target_link_options(read_shortcut PRIVATE -municode)
    target_link_libraries(read_shortcut PRIVATE ole32 uuid)
    add_library(planted_dll SHARED "${CMAKE_CURRENT_LIST_DIR}/planted_dll.cpp")
    set_target_properties(planted_dll PROPERTIES PREFIX "")

    add_test(NAME windows_executable_wine
             COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/run_executable_test.py"
                     "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh" $<TARGET_FILE:run_answering_dialogs>
                     $<TARGET_FILE:brenvale-setup> $<TARGET_FILE:planted_dll>)
    set_tests_properties(windows_executable_wine PROPERTIES TIMEOUT 600)

    add_test(NAME windows_whole_install_wine
             COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/whole_install_test.py"
                     "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh" $<TARGET_FILE:run_answering_dialogs>
                     $<TARGET_FILE:brenvale-setup> $<TARGET_FILE:read_shortcut> $<TARGET_FILE_DIR:stand_in_runtime>)
    set_tests_properties(windows_whole_install_wine PROPERTIES TIMEOUT 600 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()
