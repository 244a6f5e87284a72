# The real window under Xvfb, driven through WebKitWebDriver: the shell with a test page.
if(BRENVALE_LAYER STREQUAL "host")
    brenvale_app_context(brenvale_app_context_window_test PAGE "${CMAKE_CURRENT_LIST_DIR}/page.html")
    add_executable(brenvale-window-test-app "${CMAKE_CURRENT_LIST_DIR}/window_test_app.cpp")
    target_link_libraries(brenvale-window-test-app PRIVATE brenvale_app_context_window_test brenvale_shell_gtk)

    add_test(NAME shell_window
             COMMAND xvfb-run -a -s "-screen 0 1280x800x24"
                     "${BRENVALE_PYTHON}" -W ignore::DeprecationWarning "${CMAKE_CURRENT_LIST_DIR}/window_test.py" $<TARGET_FILE:brenvale-window-test-app>)
    set_tests_properties(shell_window PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
                         ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support;PYTHONDONTWRITEBYTECODE=1")
endif()
