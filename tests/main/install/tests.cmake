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

# The build's check of the payload, run as the build runs it: a probe target makes the same build
# step for an archive that the test writes, and the test builds that target (under Wine on the
# Windows build, through the cross-compiling emulator). It also runs the checker itself on what no
# build step would make, such as a folder.
set(payload_probe "${CMAKE_CURRENT_BINARY_DIR}/payload_check_probe")
brenvale_payload_check_step("${payload_probe}/payload.zip" "${payload_probe}/check" payload_probe_stamp)
add_custom_target(payload_check_probe DEPENDS "${payload_probe_stamp}")
set_target_properties(payload_check_probe PROPERTIES EXCLUDE_FROM_ALL TRUE)
add_test(NAME payload_check_stops_the_build
         COMMAND "${BRENVALE_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/check_payload_test.py" "${CMAKE_COMMAND}"
                 "${CMAKE_BINARY_DIR}" payload_check_probe "${payload_probe}/payload.zip" "${payload_probe}/check"
                 "${CMAKE_BINARY_DIR}/payload/demo-payload.zip"
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:brenvale_check_payload>)
# It builds in this tree; any other test that does must take the same lock.
set_tests_properties(payload_check_stops_the_build PROPERTIES RESOURCE_LOCK build_tree TIMEOUT 600)
