# The HTTPS client over libcurl, shared by both layers, with Debian's ca-certificates bundle
# built in as its production trust set.
set(BRENVALE_CA_CERTIFICATES_DIR /usr/share/ca-certificates/mozilla)
file(GLOB BRENVALE_CA_CERTIFICATES CONFIGURE_DEPENDS ${BRENVALE_CA_CERTIFICATES_DIR}/*.crt)
if(NOT BRENVALE_CA_CERTIFICATES)
    message(FATAL_ERROR "No root certificates in ${BRENVALE_CA_CERTIFICATES_DIR}: install ca-certificates")
endif()
set(BRENVALE_ROOTS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/embedded_root_certificates.cpp)
add_custom_command(
    OUTPUT ${BRENVALE_ROOTS_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${BRENVALE_CA_CERTIFICATES_DIR} -DOUTPUT=${BRENVALE_ROOTS_SOURCE}
            -P ${CMAKE_CURRENT_LIST_DIR}/embed_root_certificates.cmake
    DEPENDS ${BRENVALE_CA_CERTIFICATES} ${CMAKE_CURRENT_LIST_DIR}/embed_root_certificates.cmake
    COMMENT "Embedding Debian's root certificates")

add_library(brenvale_https STATIC ${CMAKE_CURRENT_LIST_DIR}/curl_https.cpp ${CMAKE_CURRENT_LIST_DIR}/gzip_body.cpp
            ${BRENVALE_ROOTS_SOURCE})
target_link_libraries(brenvale_https PUBLIC brenvale_base PRIVATE brenvale::curl brenvale::zlib)
target_link_libraries(brenvale_platform PUBLIC brenvale_https)
