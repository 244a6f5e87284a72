# The app payload: a demo archive made from the demo app fixture (payload/), or any archive
# given as BRENVALE_PAYLOAD, embedded into brenvale_core with an assembler .incbin.
enable_language(ASM)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(BRENVALE_PAYLOAD "" CACHE FILEPATH "ZIP archive to embed as the app payload (empty: the demo payload)")
set(payload_source "${PROJECT_SOURCE_DIR}/payload")
set(payload_build "${CMAKE_BINARY_DIR}/payload")

# The stand-in app, built for the target under the app's own file name.
add_executable(brenvale_demo_app "${payload_source}/demo_app/demo_app.cpp")
set_target_properties(brenvale_demo_app PROPERTIES OUTPUT_NAME brenvale SUFFIX ".exe" WIN32_EXECUTABLE ON
                      RUNTIME_OUTPUT_DIRECTORY "${payload_build}/demo")

set(demo_payload "${payload_build}/demo-payload.zip")
add_custom_command(OUTPUT "${demo_payload}"
                   COMMAND Python3::Interpreter "${payload_source}/make_demo_payload.py"
                           "$<TARGET_FILE:brenvale_demo_app>" "${demo_payload}"
                   DEPENDS brenvale_demo_app "${payload_source}/make_demo_payload.py"
                   COMMENT "Packing the demo payload" VERBATIM)
# Built even when another payload is embedded: the payload check's test passes it through the check.
add_custom_target(brenvale_demo_payload ALL DEPENDS "${demo_payload}")

if(BRENVALE_PAYLOAD)
    set(BRENVALE_PAYLOAD_ARCHIVE "${BRENVALE_PAYLOAD}")
else()
    set(BRENVALE_PAYLOAD_ARCHIVE "${demo_payload}")
endif()
# Checked before it is embedded, by the installer's own extraction (check_payload.cpp): a payload
# that cannot be installed fails the build, not an update. The Windows build runs the checker
# under the cross-compiling emulator, which CMake puts before a target's command.
add_executable(brenvale_check_payload "${CMAKE_CURRENT_LIST_DIR}/check_payload.cpp")
target_link_libraries(brenvale_check_payload PRIVATE brenvale_extract brenvale_platform)

# The check as a build step: <folder>/checked.stamp is written only when `archive` passes, and
# <folder>/unpacked is the checker's scratch folder. `stamp_variable` receives the stamp's path.
function(brenvale_payload_check_step archive folder stamp_variable)
    set(stamp "${folder}/checked.stamp")
    add_custom_command(OUTPUT "${stamp}"
                       COMMAND brenvale_check_payload "${archive}" "${folder}/unpacked" "${stamp}"
                       DEPENDS "${archive}" brenvale_check_payload
                       COMMENT "Checking the app payload" VERBATIM)
    set(${stamp_variable} "${stamp}" PARENT_SCOPE)
endfunction()

brenvale_payload_check_step("${BRENVALE_PAYLOAD_ARCHIVE}" "${payload_build}/check" payload_checked)
add_custom_target(brenvale_payload_archive DEPENDS "${payload_checked}")

set(payload_assembly "${payload_build}/payload.S")
configure_file("${CMAKE_CURRENT_LIST_DIR}/payload.S.in" "${payload_assembly}" @ONLY)
set_source_files_properties("${payload_assembly}" PROPERTIES OBJECT_DEPENDS "${BRENVALE_PAYLOAD_ARCHIVE}")
target_sources(brenvale_core PRIVATE "${payload_assembly}")
add_dependencies(brenvale_core brenvale_payload_archive)
