// The runtime step on the host layer: the registry stand-in answering for the system's web
// view, and the step with the real client and OpenSSL check against the local server.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <utility>

#include "base/json.h"
#include "main/webview2/webview2.h"
#include "platform/curl/curl_https.h"
#include "platform/host/registry.h"
#include "platform/host/signature.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/https_test_server.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

const std::string client_key = R"(SOFTWARE\)" + std::string(WEBVIEW2_CLIENT_KEY);

TEST(Webview2OnHost, TheStandInReportsTheSystemWebViewAsTheRuntime) {
    testing::ScratchFolder store;
    host::HostRegistry with_web_view(store.path(), "2.50.6");
    host::HostRegistry without(store.path());
    EXPECT_TRUE(webview2_installed(with_web_view));
    EXPECT_FALSE(webview2_installed(without));

    // Still read-only, and nothing but the version is there.
    EXPECT_FALSE(with_web_view.delete_tree(RegistryRoot::local_machine, client_key).has_value());
    auto key = with_web_view.open_key(RegistryRoot::local_machine, client_key);
    ASSERT_TRUE(key.has_value());
    // The version is answered under "PV" as a string value, and no other value name is answered.
    EXPECT_EQ((*key)->query_value("PV").value(), string_value("2.50.6"));
    EXPECT_FALSE((*key)->query_value("name").has_value());

    // A key seeded in the store speaks for itself.
    Json seeded;
    seeded[client_key]["pv"] = {{"type", "REG_SZ"}, {"text", "0.0.0.0"}};
    std::ofstream(host::registry_file(store.path(), RegistryRoot::local_machine)) << seeded.dump();
    EXPECT_FALSE(webview2_installed(with_web_view));
}

// Each served file runs through the real curl client and OpenSSL check against the test signing
// root. Only the Microsoft-signed file is started, while the tampered file and the one signed by
// another party are dropped.
TEST(Webview2OnHost, DownloadsAndChecksTheBootstrapperFromTheServer) {
    testing::HttpsTestServer server;
    ASSERT_NE(server.port(), 0);
    std::ifstream roots_file(testing::HttpsTestServer::fixtures() / "signing-root.pem");
    const std::string roots{std::istreambuf_iterator<char>(roots_file), std::istreambuf_iterator<char>()};
    for (const auto& [served, started] : {std::pair{"signed-microsoft.exe", true}, std::pair{"tampered.exe", false},
                                          std::pair{"signed-other.exe", false}}) {
        testing::FakePlatform fake;
        testing::ScratchFolder temporary;
        fake.folders.temporary = temporary.path();
        curl::CurlHttps client(server.settings());
        host::OpenSslSignatures signatures(roots);
        testing::LocalLink link(client, server.url(std::string("/file/") + served));
        Platform platform = fake.platform();
        // The fake's folders, registry, files, processes and sleeper are kept, with only the link
        // and signature checker swapped for the real ones.
        Platform real{platform.folders, platform.registry, platform.files, platform.processes, platform.sleeper, link,
                      signatures};
        testing::FakeApp app;
        ensure_webview2_runtime(app, real);
        EXPECT_EQ(app.events().size(), 2u) << served;
        EXPECT_EQ(fake.processes.starts.size(), started ? 1u : 0u) << served;
        // The downloaded file is gone from the temporary folder in every case, started or not.
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << served;
    }
}

// With a limit of 2,000,000 the whole decompressed body fits: both events come and one signature
// check runs. With 100,000 the download fails after the first event and no check runs.
TEST(Webview2OnHost, ADownloadPastTheBodyLimitFailsAndItsPartialFileIsDeleted) {
    testing::HttpsTestServer server;
    ASSERT_NE(server.port(), 0);
    // Two megabytes of zeros in a gzip body of about two kilobytes.
    const std::string served = "/zeros?2000000&gzip";
    for (const auto& [limit, events] : {std::pair{std::uint64_t{2'000'000}, std::size_t{2}},
                                        std::pair{std::uint64_t{100'000}, std::size_t{1}}}) {
        testing::FakePlatform fake;
        testing::ScratchFolder temporary;
        fake.folders.temporary = temporary.path();
        auto settings = server.settings();
        // The limit counts decompressed bytes: the gzip body is only about two kilobytes, yet it
        // fails at 100,000.
        settings.max_body_bytes = limit;
        curl::CurlHttps client(settings);
        testing::LocalLink link(client, server.url(served));
        Platform platform = fake.platform();
        Platform real{platform.folders, platform.registry, platform.files, platform.processes, platform.sleeper, link,
                      platform.signatures};
        testing::FakeApp app;
        ensure_webview2_runtime(app, real);
        EXPECT_EQ(app.events().size(), events) << limit;  // 12 only after a whole download
        // The file is created once in both cases, so a failed download still leaves a partial file
        // for the step to delete.
        EXPECT_EQ(fake.files.count(testing::FakeFileSystem::Operation::create_file), 1) << limit;
        EXPECT_EQ(fake.signatures.checked.size(), events - 1) << limit;
        // The partial file from the failed download is deleted too.
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << limit;
    }
}

}  // namespace
}  // namespace brenvale
