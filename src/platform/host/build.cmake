# The host layer's own needs: OpenSSL for signatures, and the version of the system's web view,
# which the registry stand-in reports as the installed web-view runtime.
if(BRENVALE_LAYER STREQUAL "host")
    target_link_libraries(brenvale_platform PRIVATE brenvale::openssl)
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/platform.cpp APPEND PROPERTY COMPILE_DEFINITIONS
                 "BRENVALE_SYSTEM_WEB_VIEW_VERSION=\"${WEBKITGTK_webkit2gtk-4.1_VERSION}\"")
endif()
