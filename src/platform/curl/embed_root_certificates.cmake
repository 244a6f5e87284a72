# Writes a C++ source holding every certificate of FOLDER (PEM, sorted by name) as one text.
file(GLOB certificates ${FOLDER}/*.crt)
list(SORT certificates)
set(bundle "")
foreach(certificate IN LISTS certificates)
    file(READ ${certificate} pem)
    string(APPEND bundle "${pem}")
endforeach()
file(WRITE ${OUTPUT} "// Generated from Debian's ca-certificates at build time.\n"
                     "#include \"platform/curl/curl_https.h\"\n\n"
                     "namespace brenvale::curl {\n\n"
                     "std::string_view embedded_root_certificates() {\n"
                     "    static constexpr char roots[] = R\"pem(${bundle})pem\";\n"
                     "    return {roots, sizeof(roots) - 1};\n"
                     "}\n\n"
                     "}  // namespace brenvale::curl\n")
