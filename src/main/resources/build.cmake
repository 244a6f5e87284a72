# The Windows executable's resources (version information, icon group 32512, manifest 1).
if(BRENVALE_LAYER STREQUAL "win32")
    set(BRENVALE_ICON_FILE "${PROJECT_SOURCE_DIR}/icons/icon.ico")
    set(BRENVALE_MANIFEST_FILE "${CMAKE_CURRENT_LIST_DIR}/brenvale-setup.manifest")
    configure_file("${CMAKE_CURRENT_LIST_DIR}/brenvale-setup.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/brenvale-setup.rc" @ONLY)
    target_sources(brenvale-setup PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/brenvale-setup.rc")
    set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/brenvale-setup.rc" APPEND PROPERTY OBJECT_DEPENDS
                 "${BRENVALE_ICON_FILE}" "${BRENVALE_MANIFEST_FILE}")
endif()
