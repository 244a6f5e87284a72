# The installer page in Debian's Chromium, driven by Playwright with a scripted bridge, and
# in the program's own window.
# Host build only: the sanitizer build would run the very same page again.
if(BRENVALE_LAYER STREQUAL "host" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(BRENVALE_PAGE_TESTS ${CMAKE_CURRENT_LIST_DIR})
    set(BRENVALE_PAGE_SCRATCH ${CMAKE_BINARY_DIR}/page-tests-tmp)
    file(MAKE_DIRECTORY ${BRENVALE_PAGE_SCRATCH})

    add_test(NAME page_node_modules
        COMMAND sh -c "[ -d node_modules ] || npm ci --no-audit --no-fund"
        WORKING_DIRECTORY ${BRENVALE_PAGE_TESTS})
    set_tests_properties(page_node_modules PROPERTIES FIXTURES_SETUP page_node_modules TIMEOUT 300)

    add_test(NAME page_in_chromium
        COMMAND node --test --test-reporter=spec page.test.mjs
        WORKING_DIRECTORY ${BRENVALE_PAGE_TESTS})
    set_tests_properties(page_in_chromium PROPERTIES
        FIXTURES_REQUIRED page_node_modules
        TIMEOUT 600
        ENVIRONMENT "TMPDIR=${BRENVALE_PAGE_SCRATCH}")

    # The page as the program shows it, in the real window under Xvfb through WebDriver.
    add_test(NAME page_in_real_window
        COMMAND /usr/bin/python3 -m unittest -v window_test
        WORKING_DIRECTORY ${BRENVALE_PAGE_TESTS})
    set_tests_properties(page_in_real_window PROPERTIES
        TIMEOUT 600
        ENVIRONMENT "BRENVALE_SETUP=$<TARGET_FILE:brenvale-setup>;TMPDIR=${BRENVALE_PAGE_SCRATCH};PYTHONDONTWRITEBYTECODE=1")
endif()
