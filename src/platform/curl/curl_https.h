// The HTTPS client over libcurl, the same on both layers. It trusts only the roots it is given
// (never a system store or a compiled-in path) and reads no proxy setting. Redirects follow our
// own rule rather than libcurl's, which would also follow a 300.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/https.h"

namespace brenvale::curl {

struct HttpsSettings {
    std::string trusted_roots;  // PEM certificates: the only trust anchors
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds read_timeout{60'000};  // for each wait for data
    std::vector<std::string> pinned_addresses;       // "host:port:address" entries (tests)
    // The most a body may give, decoded: far above the bootstrapper's few megabytes, so that a
    // small compressed body cannot fill the disk.
    std::uint64_t max_body_bytes = 64 * 1024 * 1024;
};

class CurlHttps final : public HttpsClient {
public:
    explicit CurlHttps(HttpsSettings settings);
    [[nodiscard]] Result<HttpsResponse> get(std::string_view url) override;

private:
    HttpsSettings settings_;
};

// Debian's ca-certificates bundle, built into the program.
[[nodiscard]] std::string_view embedded_root_certificates();

// The program's own settings: the built-in roots and the standard time-outs.
[[nodiscard]] HttpsSettings production_https_settings();

}  // namespace brenvale::curl
