# Libraries: Debian's packages on the host; on Windows the same libraries compiled from Debian's
# source packages by scripts/windows-deps.sh, and header-only ones taken from the host's include tree.

if(BRENVALE_LAYER STREQUAL "win32")
    # nlohmann/json is header-only: the host's copy, placed in the build folder so that the
    # cross compiler sees it without the rest of the host's headers.
    set(BRENVALE_HEADER_ONLY "${CMAKE_BINARY_DIR}/header-only")
    file(COPY /usr/include/nlohmann DESTINATION "${BRENVALE_HEADER_ONLY}")
    add_library(nlohmann_json INTERFACE)
    target_include_directories(nlohmann_json SYSTEM INTERFACE "${BRENVALE_HEADER_ONLY}")
    add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
    find_package(nlohmann_json 3 REQUIRED)
endif()
