// The local HTTPS server of the download tests (tests/platform/curl/https_server.py), started
// for one test suite and stopped when this goes away; it also stops by itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl/curl_https.h"
#include "platform/platform.h"

namespace brenvale::testing {

class HttpsTestServer {
public:
    HttpsTestServer() {
        const std::string name = "server-" + std::to_string(std::random_device{}());
        port_file_ = fixtures() / (name + ".port");
        stop_file_ = fixtures() / (name + ".stop");
        auto started = system_platform().processes.start(
            BRENVALE_TEST_PYTHON,
            {unix_form(std::filesystem::path(BRENVALE_TEST_SOURCE_DIR) / "platform/curl/https_server.py"), "--cert",
             unix_form(fixtures() / "localhost.pem"), "--key", unix_form(fixtures() / "localhost.key"), "--port-file",
             unix_form(port_file_), "--stop-file", unix_form(stop_file_), "--max-requests", "100", "--lifetime", "120", "--files",
             unix_form(fixtures())},
            {});
        if (!started) return;
        for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
            std::ifstream(port_file_) >> port_ >> silent_port_;
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;
    ~HttpsTestServer() { std::ofstream{stop_file_}; }

    [[nodiscard]] int port() const { return port_; }
    // A port that accepts connections and never answers, not even the TLS handshake.
    [[nodiscard]] int silent_port() const { return silent_port_; }
    [[nodiscard]] std::string url(std::string_view path) const {
        return "https://localhost:" + std::to_string(port_) + std::string(path);
    }

    // Settings that trust the server's own authority and reach it by name on 127.0.0.1.
    [[nodiscard]] curl::HttpsSettings settings() const {
        curl::HttpsSettings settings;
        std::ifstream in(fixtures() / "https-ca.pem", std::ios::binary);
        settings.trusted_roots.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        settings.pinned_addresses = {"localhost:" + std::to_string(port_) + ":127.0.0.1",
                                     "localhost:" + std::to_string(silent_port_) + ":127.0.0.1"};
        return settings;
    }

    static std::filesystem::path fixtures() { return BRENVALE_TEST_FIXTURES; }

private:
    // The server is a Linux program: under Wine it gets the Unix form of a Z: path.
    static std::string unix_form(const std::filesystem::path& path) {
        std::string text = path.generic_string();
        if (text.starts_with("Z:") || text.starts_with("z:")) text.erase(0, 2);
        return text;
    }

    std::filesystem::path port_file_;
    std::filesystem::path stop_file_;
    int port_ = 0;
    int silent_port_ = 0;
};

// Serves every GET from one address of the local server, as the step's fixed link would be.
class LocalLink final : public HttpsClient {
public:
    LocalLink(HttpsClient& client, std::string local_url) : client_(client), local_url_(std::move(local_url)) {}
    Result<HttpsResponse> get(std::string_view url) override {
        requested.emplace_back(url);
        return client_.get(local_url_);
    }
    std::vector<std::string> requested;

private:
    HttpsClient& client_;
    std::string local_url_;
};

}  // namespace brenvale::testing
