# Fixtures made at build time for the tests of downloads and signatures: the local HTTPS
# server's own authority, code-signing test roots and programs signed with osslsigncode. Paths
# reach the tests as compile definitions (through drive Z: under Wine).
find_program(BRENVALE_MINGW_CC x86_64-w64-mingw32-gcc-posix REQUIRED)
find_program(BRENVALE_OSSLSIGNCODE osslsigncode REQUIRED)
set(BRENVALE_FIXTURES ${CMAKE_BINARY_DIR}/test-fixtures)
set(BRENVALE_TEST_BOOTSTRAPPER ${BRENVALE_FIXTURES}/test_bootstrapper.exe)
add_custom_command(
    OUTPUT ${BRENVALE_TEST_BOOTSTRAPPER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BRENVALE_FIXTURES}
    COMMAND ${BRENVALE_MINGW_CC} -municode -O2 -s -static -o ${BRENVALE_TEST_BOOTSTRAPPER}
            ${CMAKE_CURRENT_SOURCE_DIR}/main/webview2/test_bootstrapper.c -ladvapi32
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/main/webview2/test_bootstrapper.c
    COMMENT "Building the test bootstrapper")
add_custom_command(
    OUTPUT ${BRENVALE_FIXTURES}/.done
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/make_test_certificates.sh ${BRENVALE_FIXTURES} ${BRENVALE_TEST_BOOTSTRAPPER}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/make_test_certificates.sh ${BRENVALE_TEST_BOOTSTRAPPER}
    COMMENT "Making test certificates and signed programs")
add_custom_target(brenvale_test_fixtures DEPENDS ${BRENVALE_FIXTURES}/.done)
add_dependencies(brenvale_tests brenvale_test_fixtures)

if(BRENVALE_LAYER STREQUAL "win32")
    set(unix_root "Z:")
else()
    set(unix_root "")
endif()
target_compile_definitions(brenvale_tests PRIVATE
    BRENVALE_TEST_FIXTURES="${unix_root}${BRENVALE_FIXTURES}"
    BRENVALE_TEST_SOURCE_DIR="${unix_root}${CMAKE_CURRENT_SOURCE_DIR}"
    BRENVALE_TEST_PYTHON="${unix_root}/usr/bin/python3")
