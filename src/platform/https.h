// HTTPS downloads: one GET at a time, redirects followed, the body handed back as a stream so
// that it never has to be held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

namespace brenvale {

// A response body as it arrives, content coding already removed.
class ResponseBody {
public:
    virtual ~ResponseBody() = default;
    // Fills the front of `buffer`; 0 bytes read means the body has ended whole.
    [[nodiscard]] virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

struct HttpsResponse {
    int status = 0;
    std::unique_ptr<ResponseBody> body;
};

class HttpsClient {
public:
    virtual ~HttpsClient() = default;
    // GET of an https address. Gives the final response after the redirects, whatever its
    // status; fails for a request that cannot be made or answered (connection, trust, time-out,
    // a malformed response, too many redirects, a bad redirect location).
    [[nodiscard]] virtual Result<HttpsResponse> get(std::string_view url) = 0;
};

}  // namespace brenvale
