# The host's window backend: WebKitGTK in a GTK 3 window.
if(BRENVALE_LAYER STREQUAL "host")
    file(GLOB BRENVALE_SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
    add_library(brenvale_shell_gtk STATIC ${BRENVALE_SHELL_GTK_SOURCES})
    target_link_libraries(brenvale_shell_gtk PUBLIC brenvale_shell brenvale::webkitgtk)
    target_link_libraries(brenvale-setup PRIVATE brenvale_shell_gtk)
endif()
