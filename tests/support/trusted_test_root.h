// Windows only: makes the build's code-signing test root trusted in this run's Wine prefix
// (each run has a fresh one), as Microsoft's roots are on a real machine.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brenvale::testing {

inline bool trust_test_signing_root() {
    std::ifstream in(std::filesystem::path(BRENVALE_TEST_FIXTURES) / "signing-root.der", std::ios::binary);
    const std::string der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) return false;
    const BOOL added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                          reinterpret_cast<const BYTE*>(der.data()),
                                                          static_cast<DWORD>(der.size()),
                                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    ::CertCloseStore(store, 0);
    return added != FALSE;
}

}  // namespace brenvale::testing
