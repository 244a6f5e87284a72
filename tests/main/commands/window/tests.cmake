# The page commands in the real window under Xvfb, driven through WebKitWebDriver: the program
# itself, and the real shell, page and dispatcher with stand-in engines.
if(BRENVALE_LAYER STREQUAL "host")
    add_executable(brenvale-commands-probe "${CMAKE_CURRENT_LIST_DIR}/probe_app.cpp")
    target_link_libraries(brenvale-commands-probe PRIVATE brenvale_core brenvale_platform brenvale_app_context_main
                                                          brenvale_shell_gtk)

    add_test(NAME commands_window
             COMMAND xvfb-run -a -s "-screen 0 1280x800x24"
                     "${BRENVALE_PYTHON}" -W ignore::DeprecationWarning "${CMAKE_CURRENT_LIST_DIR}/window_test.py"
                     $<TARGET_FILE:brenvale-setup> $<TARGET_FILE:brenvale-commands-probe>)
    set_tests_properties(commands_window PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
                         ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support;PYTHONDONTWRITEBYTECODE=1")
endif()
