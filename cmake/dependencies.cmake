# Libraries, as one target each (brenvale::<name>): Debian's packages on the host; on Windows the
# same libraries compiled from Debian's source packages by scripts/windows-deps.sh into
# BRENVALE_WINDOWS_DEPS, and header-only ones taken from the host's include tree.

if(BRENVALE_LAYER STREQUAL "win32")
    # nlohmann/json is header-only: the host's copy, placed in the build folder so that the
    # cross compiler sees it without the rest of the host's headers.
    set(BRENVALE_HEADER_ONLY "${CMAKE_BINARY_DIR}/header-only")
    file(COPY /usr/include/nlohmann DESTINATION "${BRENVALE_HEADER_ONLY}")
    add_library(nlohmann_json INTERFACE)
    target_include_directories(nlohmann_json SYSTEM INTERFACE "${BRENVALE_HEADER_ONLY}")
    add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

    set(deps "${BRENVALE_WINDOWS_DEPS}")
    if(NOT EXISTS "${deps}/lib/libcurl.a" OR NOT EXISTS "${deps}/lib/libisal.a")
        message(FATAL_ERROR "Windows libraries missing in ${deps}: run scripts/windows-deps.sh first")
    endif()
    set(mingw_zlib /usr/x86_64-w64-mingw32/lib/libz.a)

    function(brenvale_static_library name)
        cmake_parse_arguments(arg "" "" "LIBRARIES;DEFINITIONS" ${ARGN})
        add_library(brenvale_${name} INTERFACE)
        target_include_directories(brenvale_${name} SYSTEM INTERFACE "${deps}/include")
        target_link_libraries(brenvale_${name} INTERFACE ${arg_LIBRARIES})
        target_compile_definitions(brenvale_${name} INTERFACE ${arg_DEFINITIONS})
        add_library(brenvale::${name} ALIAS brenvale_${name})
    endfunction()

    brenvale_static_library(brotli LIBRARIES "${deps}/lib/libbrotlienc-static.a" "${deps}/lib/libbrotlidec-static.a"
                            "${deps}/lib/libbrotlicommon-static.a")
    # ISA-L's headers sit under isa-l/ as in Debian's host package.
    brenvale_static_library(isal LIBRARIES "${deps}/lib/libisal.a")
    brenvale_static_library(zlib LIBRARIES ${mingw_zlib})
    brenvale_static_library(curl DEFINITIONS CURL_STATICLIB
                            LIBRARIES "${deps}/lib/libcurl.a" "${deps}/lib/libmbedtls.a" "${deps}/lib/libmbedx509.a"
                            "${deps}/lib/libmbedcrypto.a" ${mingw_zlib} ws2_32 crypt32 bcrypt advapi32)
else()
    find_package(nlohmann_json 3 REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
    pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
    pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
    pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
    pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
    pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
    add_library(brenvale::brotli ALIAS PkgConfig::BROTLI)
    add_library(brenvale::isal ALIAS PkgConfig::ISAL)
    add_library(brenvale::zlib ALIAS PkgConfig::ZLIB)
    add_library(brenvale::curl ALIAS PkgConfig::CURL)
    add_library(brenvale::openssl ALIAS PkgConfig::OPENSSL)
    add_library(brenvale::webkitgtk ALIAS PkgConfig::WEBKITGTK)
endif()
