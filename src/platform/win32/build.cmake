if(BRENVALE_LAYER STREQUAL "win32")
    target_link_libraries(brenvale_platform PUBLIC wintrust crypt32)

    # The program runs from a downloads folder, where a DLL planted under a system DLL's name is
    # the classic attack. The system DLLs that Windows does not protect as known DLLs, and those
    # that load such a DLL themselves (Wine's shell32 and shlwapi load shcore.dll), are bound on
    # first use instead of at start: by then start-up has restricted the DLL search to the system
    # folder. The program's -lNAME finds these delay-load libraries before the import libraries.
    find_program(BRENVALE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    set(BRENVALE_DELAY_LOAD_DIR "${CMAKE_BINARY_DIR}/delay-load")
    set(BRENVALE_DELAY_LOAD_LIBRARIES)
    foreach(library IN ITEMS shell32 shlwapi dwmapi wintrust crypt32 bcrypt)
        find_library(BRENVALE_IMPORT_LIBRARY_${library} ${library} REQUIRED)
        set(delay_library "${BRENVALE_DELAY_LOAD_DIR}/lib${library}.a")
        add_custom_command(
            OUTPUT "${delay_library}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${BRENVALE_DELAY_LOAD_DIR}"
            COMMAND "${BRENVALE_PYTHON}" "${PROJECT_SOURCE_DIR}/tools/make_delay_import_library.py" "${CMAKE_NM}"
                    "${CMAKE_DLLTOOL}" "${BRENVALE_IMPORT_LIBRARY_${library}}" "${delay_library}"
            DEPENDS "${PROJECT_SOURCE_DIR}/tools/make_delay_import_library.py" "${BRENVALE_IMPORT_LIBRARY_${library}}"
            VERBATIM)
        list(APPEND BRENVALE_DELAY_LOAD_LIBRARIES "${delay_library}")
    endforeach()
    add_custom_target(brenvale_delay_load_libraries DEPENDS ${BRENVALE_DELAY_LOAD_LIBRARIES})
    add_dependencies(brenvale-setup brenvale_delay_load_libraries)
    target_link_directories(brenvale-setup BEFORE PRIVATE "${BRENVALE_DELAY_LOAD_DIR}")

    # The shipped program carries no symbol table and no debugging sections.
    target_link_options(brenvale-setup PRIVATE -s)
endif()
