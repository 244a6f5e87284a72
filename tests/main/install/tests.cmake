# The install tests build their own archives with zlib.
target_link_libraries(brenvale_tests PRIVATE brenvale::zlib)

# An install from the page in the real window, under Xvfb and WebDriver.
if(BRENVALE_LAYER STREQUAL "host")
    add_test(NAME install_from_the_page
             COMMAND xvfb-run -a -s "-screen 0 1280x800x24"
                     "${BRENVALE_PYTHON}" -W ignore::DeprecationWarning
                     "${CMAKE_CURRENT_LIST_DIR}/install_window_test.py" $<TARGET_FILE:brenvale-setup>)
    set_tests_properties(install_from_the_page PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()

# The build-time check of the payload (one script serves both builds).
if(BRENVALE_LAYER STREQUAL "host")
    add_test(NAME check_payload_tool
             COMMAND "${BRENVALE_PYTHON}" -m unittest -v check_payload_test
             WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
    set_tests_properties(check_payload_tool PROPERTIES
                         ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/src/main/install;PYTHONDONTWRITEBYTECODE=1"
                         TIMEOUT 60)
endif()
