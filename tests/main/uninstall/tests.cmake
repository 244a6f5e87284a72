# Install through the page, then uninstall through the staged copy, in the real window.
# Host build only: the sanitizer build would run the same round trip again.
if(BRENVALE_LAYER STREQUAL "host" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(BRENVALE_ROUND_TRIP_SCRATCH ${CMAKE_BINARY_DIR}/round-trip-tmp)
    file(MAKE_DIRECTORY ${BRENVALE_ROUND_TRIP_SCRATCH})
    add_test(NAME uninstall_round_trip
             COMMAND "${BRENVALE_PYTHON}" -m unittest -v round_trip_test
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(uninstall_round_trip PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "BRENVALE_SETUP=$<TARGET_FILE:brenvale-setup>;TMPDIR=${BRENVALE_ROUND_TRIP_SCRATCH};PYTHONDONTWRITEBYTECODE=1")
endif()
