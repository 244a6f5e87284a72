// The libcurl client against the local HTTPS server, which has its own test authority.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <variant>

#include "platform/curl/curl_https.h"
#include "support/https_test_server.h"

namespace brenvale::curl {
namespace {

using testing::HttpsTestServer;

// A response's status and its whole body.
struct Fetched {
    int status = 0;
    std::string body;
};

// Reads the body in 8 KiB pieces until a read returns 0. A failure from the request or from any
// read is returned in place of the result, so a body cut short yields no Fetched at all.
Result<Fetched> fetch(HttpsClient& client, const std::string& url) {
    auto response = client.get(url);
    if (!response) return fail(response.error());
    Fetched fetched{response->status, {}};
    std::array<std::uint8_t, 8192> buffer{};
    for (;;) {
        auto count = response->body->read(buffer);
        if (!count) return fail(count.error());
        if (*count == 0) return fetched;
        fetched.body.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

// One HTTPS server serves every test in the suite. It starts once before the first test and stops
// after the last, and each test checks that it bound a port, since 0 means it did not start.
class CurlHttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsTestServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { ASSERT_NE(server->port(), 0) << "the test server did not start"; }

    // A client with the server's settings, changed only in its read time-out.
    static CurlHttps client_with(std::chrono::milliseconds read_timeout) {
        auto settings = server->settings();
        settings.read_timeout = read_timeout;
        return CurlHttps(settings);
    }

    static inline std::unique_ptr<HttpsTestServer> server;
};

TEST_F(CurlHttpsTest, FinalResponsesRedirectsAndBodies) {
    std::string large;
    // 300,000 bytes cycling through the values 0 to 250, NUL included. The 251-byte period does
    // not divide the 8192-byte read buffer, so each read begins at a different point in the
    // pattern.
    for (int i = 0; i < 300'000; ++i) large += static_cast<char>(i % 251);
    std::string decoded;
    // 5000 repeats of the 13-byte phrase: 65,000 bytes.
    for (int i = 0; i < 5000; ++i) decoded += "decoded body ";
    struct Fails {
        std::string text;  // empty: in libcurl's own words, which change with its version
    };
    struct Case {
        std::string path;
        std::variant<Fetched, Fails> expected;
    };
    // The redirect cases expect four hops followed for each of the codes 301, 302, 303, 307 and
    // 308, and a fifth hop refused.
    const Case cases[] = {
        {"/ok", Fetched{200, "hello"}},
        {"/missing", Fetched{404, "not here"}},
        {"/redirect/4/301", Fetched{200, "arrived"}},
        {"/redirect/4/302", Fetched{200, "arrived"}},
        {"/redirect/4/303", Fetched{200, "arrived"}},
        {"/redirect/4/307", Fetched{200, "arrived"}},
        {"/redirect/4/308", Fetched{200, "arrived"}},
        {"/redirect/5/302", Fails{"https: too many redirects"}},
        {"/choice", Fetched{300, "choices"}},     // a 300 is final, Location or not
        {"/no-location", Fetched{302, "stay"}},   // nothing to follow
        {"/to-plain-http", Fails{}},              // never leaves HTTPS
        {"/gzip", Fetched{200, decoded}},
        {"/coded?x-gzip", Fetched{200, decoded}},
        {"/coded?GZIP", Fetched{200, decoded}},
        {"/gzip-cut", Fails{"https: the compressed body ends early"}},
        {"/gzip-empty", Fetched{200, ""}},
        {"/gzip-members", Fetched{200, "first member, second member"}},  // an empty member between
        // Bytes after the member that begin no other, zero padding as some servers send included.
        {"/gzip-trailing", Fails{"https: the compressed body is damaged"}},
        {"/gzip-zeros", Fails{"https: the compressed body is damaged"}},
        // Only gzip is decoded: any other coding is left as it came, known or not.
        {"/coded?deflate", Fetched{200, "left as it came"}},
        {"/coded?br", Fetched{200, "left as it came"}},
        {"/coded?frobnicate", Fetched{200, "left as it came"}},
        {"/coded?gzip,%20deflate", Fetched{200, "left as it came"}},
        {"/large", Fetched{200, large}},
        {"/short", Fails{}},                      // closed before its Content-Length
        {"/bad-chunked", Fails{}},
    };
    CurlHttps client(server->settings());
    for (const auto& [path, expected] : cases) {
        const auto fetched = fetch(client, server->url(path));
        if (const auto* fails = std::get_if<Fails>(&expected)) {
            // gtest evaluates the streamed message only when the assertion fails, so
            // fetched->status is read only if the fetch wrongly succeeded.
            ASSERT_FALSE(fetched.has_value()) << path << ": " << fetched->status;
            const auto text = display_text(fetched.error());
            if (fails->text.empty()) {
                // A failure worded by libcurl is only required to carry the client's "https: "
                // prefix.
                EXPECT_TRUE(text.starts_with("https: ")) << path << ": " << text;
            } else {
                EXPECT_EQ(text, fails->text) << path;
            }
            continue;
        }
        const auto& wanted = std::get<Fetched>(expected);
        // As above, error() is read only when the fetch failed.
        ASSERT_TRUE(fetched.has_value()) << path << ": " << display_text(fetched.error());
        EXPECT_EQ(fetched->status, wanted.status) << path;
        // Compared with EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch prints the body's
        // size and not up to 300,000 bytes of it.
        EXPECT_TRUE(fetched->body == wanted.body) << path << ": " << fetched->body.size() << " bytes";
    }
}

// The size of a body read to its end, its bytes not kept.
Result<std::uint64_t> body_size(HttpsClient& client, const std::string& url) {
    auto response = client.get(url);
    if (!response) return fail(response.error());
    std::uint64_t size = 0;
    std::array<std::uint8_t, 8192> buffer{};
    for (;;) {
        auto count = response->body->read(buffer);
        if (!count) return fail(count.error());
        // A read of 0 ends the body and returns the count of bytes read so far.
        if (*count == 0) return size;
        size += *count;
    }
}

TEST_F(CurlHttpsTest, ABodyThatDecodesPastTheLimitFails) {
    constexpr std::uint64_t shipped_limit = 64 * 1024 * 1024;
    struct Case {
        std::optional<std::uint64_t> limit;  // nothing: the shipped one
        std::string path;
        std::string failure;                 // empty: the whole body arrives
    };
    // Each limit is tried at its exact size and one byte over. The gzip cases send zeros, which
    // compress to very little, so their failure shows that the limit counts decoded bytes, not
    // bytes on the wire.
    const Case cases[] = {
        {std::nullopt, "/zeros?" + std::to_string(shipped_limit) + "&gzip", ""},
        {std::nullopt, "/zeros?" + std::to_string(shipped_limit + 1) + "&gzip", "https: the body is larger than 64 MiB"},
        {1000, "/zeros?1000", ""},
        {1000, "/zeros?1001", "https: the body is larger than 1000 bytes"},
        {1000, "/zeros?1001&gzip", "https: the body is larger than 1000 bytes"},
    };
    for (const auto& [limit, path, failure] : cases) {
        auto settings = server->settings();
        // With no limit given, the server's settings keep their own max_body_bytes, which these
        // cases expect to be 64 MiB.
        if (limit) settings.max_body_bytes = *limit;
        CurlHttps client(settings);
        const auto size = body_size(client, server->url(path));
        if (failure.empty()) {
            ASSERT_TRUE(size.has_value()) << path << ": " << display_text(size.error());
            // A body that passes is exactly as large as the limit. For example, a limit of 1000
            // with /zeros?1000 reads 1000 bytes.
            EXPECT_EQ(*size, limit.value_or(shipped_limit)) << path;
        } else {
            ASSERT_FALSE(size.has_value()) << path << ": " << *size << " bytes";
            EXPECT_EQ(display_text(size.error()), failure) << path;
        }
    }
}

// /headers returns the request it received as its body. The client must send exactly these four
// headers, in this order, and nothing more.
TEST_F(CurlHttpsTest, SendsExactlyTheFourHeadersInOrder) {
    CurlHttps client(server->settings());
    const auto fetched = fetch(client, server->url("/headers"));
    ASSERT_TRUE(fetched.has_value()) << display_text(fetched.error());
    const std::string expected = "GET /headers HTTP/1.1\r\n"
                                 "Host: localhost:" + std::to_string(server->port()) + "\r\n"
                                 "User-Agent: libcurl/" + curl_version_info(CURLVERSION_NOW)->version + "\r\n"
                                 "Accept: */*\r\n"
                                 "accept-encoding: gzip\r\n\r\n";
    EXPECT_EQ(fetched->body, expected);
}

TEST_F(CurlHttpsTest, TheReadTimeOutCountsFromTheLastDataNotTheWholeDownload) {
    // With a 1500 ms read time-out, the full 20-byte body must arrive through 0.5 s stalls. With
    // 300 ms, a 2 s stall must fail.
    auto patient = client_with(std::chrono::milliseconds(1500));
    const auto slow_but_alive = fetch(patient, server->url("/stall?0.5"));
    ASSERT_TRUE(slow_but_alive.has_value()) << display_text(slow_but_alive.error());
    EXPECT_EQ(slow_but_alive->body, std::string(10, 'a') + std::string(10, 'b'));

    auto impatient = client_with(std::chrono::milliseconds(300));
    EXPECT_FALSE(fetch(impatient, server->url("/stall?2")).has_value());
}

// The handshake waits for data: it has the read time-out, not the connect time-out, which ends
// with the TCP connect.
TEST_F(CurlHttpsTest, AStalledHandshakeFailsAfterTheReadTimeOut) {
    auto settings = server->settings();
    settings.connect_timeout = std::chrono::milliseconds(200);
    settings.read_timeout = std::chrono::milliseconds(1200);
    CurlHttps client(settings);
    const auto started = std::chrono::steady_clock::now();
    const auto response = client.get("https://localhost:" + std::to_string(server->silent_port()) + "/ok");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(display_text(response.error()), "https: no data from the server in time");
    // Waiting at least 1200 ms shows that the read time-out ended the attempt, not the 200 ms
    // connect time-out.
    EXPECT_GE(waited, std::chrono::milliseconds(1200));
}

TEST_F(CurlHttpsTest, TrustsOnlyTheRootsItIsGiven) {
    // The server's certificate comes from its own test authority. A client given only the embedded
    // roots, or none, must refuse it, so an empty set of roots does not fall back to any other
    // trust store.
    for (std::string roots : {std::string(embedded_root_certificates()), std::string()}) {
        auto settings = server->settings();
        settings.trusted_roots = roots;
        CurlHttps client(settings);
        EXPECT_FALSE(client.get(server->url("/ok")).has_value()) << roots.size() << " bytes of roots";
    }
}

TEST_F(CurlHttpsTest, ReadsNoProxyFromTheEnvironment) {
#ifdef _WIN32
    // Points HTTPS_PROXY at port 9 on loopback. If the client read it, the fetch would go there
    // and fail.
    _putenv_s("HTTPS_PROXY", "http://127.0.0.1:9");
#else
    setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
#endif
    CurlHttps client(server->settings());
    const auto fetched = fetch(client, server->url("/ok"));
#ifdef _WIN32
    // The variable is cleared before the assertions, so a failed ASSERT cannot leave it set for
    // later tests. On Windows, _putenv_s with an empty value removes the variable.
    _putenv_s("HTTPS_PROXY", "");
#else
    unsetenv("HTTPS_PROXY");
#endif
    ASSERT_TRUE(fetched.has_value()) << display_text(fetched.error());
    EXPECT_EQ(fetched->body, "hello");
}

}  // namespace
}  // namespace brenvale::curl
