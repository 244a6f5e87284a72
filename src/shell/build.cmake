# The shell's portable part serves Brotli-compressed pages and draws nonces from the system.
target_link_libraries(brenvale_shell PUBLIC brenvale::brotli)
if(BRENVALE_LAYER STREQUAL "win32")
    target_link_libraries(brenvale_shell PUBLIC bcrypt)
endif()

# The application context is generated at build time from the configuration at the top of the
# repository, a page, the icon and the bridge script: brenvale_app_context(TARGET PAGE path)
# makes a library that defines compiled_app_context().
find_program(BRENVALE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# The build inputs are named in the configuration; cached, so that the tests' folder sees them.
set(BRENVALE_SHELL_CONFIG "${PROJECT_SOURCE_DIR}/brenvale-shell.json" CACHE INTERNAL "")
file(READ "${BRENVALE_SHELL_CONFIG}" config_text)
string(JSON page_input GET "${config_text}" build page)
string(JSON icon_input GET "${config_text}" build icon)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${BRENVALE_SHELL_CONFIG}")
set(BRENVALE_EMBED_TOOL "${PROJECT_SOURCE_DIR}/tools/embed_app_context.py" CACHE INTERNAL "")
set(BRENVALE_BRIDGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/bridge.js" CACHE INTERNAL "")
set(BRENVALE_ICON "${PROJECT_SOURCE_DIR}/${icon_input}" CACHE INTERNAL "")
# The icon is optional: a new icon file (a change of its folder) makes CMake look again.
get_filename_component(icon_folder "${BRENVALE_ICON}" DIRECTORY)
if(NOT EXISTS "${icon_folder}")
    set(icon_folder "${PROJECT_SOURCE_DIR}")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${icon_folder}")

function(brenvale_app_context target)
    cmake_parse_arguments(arg "" "PAGE" "" ${ARGN})
    set(output "${CMAKE_BINARY_DIR}/generated/${target}.cpp")
    set(inputs "${BRENVALE_EMBED_TOOL}" "${BRENVALE_SHELL_CONFIG}" "${BRENVALE_BRIDGE_SCRIPT}" "${arg_PAGE}")
    if(EXISTS "${BRENVALE_ICON}")
        list(APPEND inputs "${BRENVALE_ICON}")
    endif()
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${BRENVALE_PYTHON}" "${BRENVALE_EMBED_TOOL}" --config "${BRENVALE_SHELL_CONFIG}"
                --page "${arg_PAGE}" --bridge "${BRENVALE_BRIDGE_SCRIPT}" --icon "${BRENVALE_ICON}"
                --output "${output}"
        DEPENDS ${inputs}
        COMMENT "Embedding ${arg_PAGE} into ${target}"
        VERBATIM)
    add_library(${target} STATIC "${output}")
    target_link_libraries(${target} PUBLIC brenvale_shell)
endfunction()

brenvale_app_context(brenvale_app_context_main PAGE "${PROJECT_SOURCE_DIR}/${page_input}")
target_link_libraries(brenvale-setup PRIVATE brenvale_app_context_main)
