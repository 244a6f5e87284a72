// The runtime step on the real Windows layer (under Wine): the presence test on the system
// registry, and the whole step with a signed test bootstrapper served by the local server.
#include <windows.h>

#include <gtest/gtest.h>

#include "main/progress.h"
#include "main/webview2/webview2.h"
#include "platform/curl/curl_https.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/processes.h"
#include "platform/win32/registry.h"
#include "platform/win32/signature.h"
#include "support/fake_app.h"
#include "support/https_test_server.h"
#include "support/trusted_test_root.h"

namespace brenvale {
namespace {

const std::wstring client_key = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring place_1 = L"SOFTWARE\\WOW6432Node\\" + client_key;
// Used under both HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, standing for the second and third
// places.
const std::wstring place_2 = L"SOFTWARE\\" + client_key;

// Writes `pv` the way Windows stores it (HKEY_LOCAL_MACHINE is writable under Wine).
void set_pv(HKEY root, const std::wstring& path, DWORD type, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 131;
    const LSTATUS status =
        type == REG_DWORD
            ? ::RegSetValueExW(key, L"pv", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number))
            : ::RegSetValueExW(key, L"pv", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    // Asserted only after the key is closed, so a failed write still releases the handle.
    ASSERT_EQ(status, ERROR_SUCCESS);
}

// Removes all three places so each case starts from nothing. The results are not checked, since
// most places are absent between cases.
void clear_places() {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, place_1.c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, place_2.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, place_2.c_str());
}

TEST(Webview2OnWindows, PresenceOnTheSystemRegistry) {
    struct Pv {
        HKEY root;
        const std::wstring* path;
        DWORD type;
        std::wstring text;
    };
    struct Case {
        const char* name;
        std::vector<Pv> values;
        bool installed;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"current user only", {{HKEY_CURRENT_USER, &place_2, REG_SZ, L"131.0.2.9"}}, true},
        {"empty first, real later",
         {{HKEY_LOCAL_MACHINE, &place_1, REG_SZ, L"0.0.0.0"}, {HKEY_CURRENT_USER, &place_2, REG_SZ, L"131.0.2.9"}},
         true},
        {"empty with blanks", {{HKEY_LOCAL_MACHINE, &place_2, REG_SZ, L"  0.0.0.0\t"}}, false},
        {"a number", {{HKEY_LOCAL_MACHINE, &place_1, REG_DWORD, L""}}, false},
        {"an unexpanded reference", {{HKEY_LOCAL_MACHINE, &place_2, REG_EXPAND_SZ, L"%SystemRoot%"}}, true},
    };
    // One registry object serves every case and reads the live system registry each time.
    win32::Win32Registry registry;
    for (const auto& [name, values, installed] : cases) {
        clear_places();
        // Passes on set_pv's failed assertions, so a value that cannot be written stops the case.
        for (const auto& pv : values) ASSERT_NO_FATAL_FAILURE(set_pv(pv.root, *pv.path, pv.type, pv.text)) << name;
        EXPECT_EQ(webview2_installed(registry), installed) << name;
    }
    // Leaves the places empty for the tests that follow.
    clear_places();
}

// Keeps its own handle on the started bootstrapper, so that a sleep can wait for it to end: the
// runtime's key is then in place and the file no longer in use, and the test does not race it.
class WatchedProcesses final : public Processes, public Sleeper {
public:
    // Starts the real process but keeps its child for itself. The step gets a child whose wait
    // returns at once, and a failed start is returned unchanged.
    Result<std::unique_ptr<ChildProcess>> start(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                StartOptions options) override {
        started.push_back({program, arguments, options.no_window});
        auto child = processes_.start(program, arguments, options);
        if (!child) return child;
        watched_ = std::move(*child);
        return std::make_unique<UnwatchedChild>();
    }
    Result<std::filesystem::path> current_executable() override { return processes_.current_executable(); }
    Result<void> close_processes_named(std::string_view image_name) override {
        return processes_.close_processes_named(image_name);
    }
    // The first sleep lasts until the bootstrapper exits, so the following check sees its registry
    // key. Later sleeps wait on a process already ended.
    void sleep(std::chrono::milliseconds) override {
        ++sleeps;
        if (watched_) (void)watched_->wait();
    }

    struct Started {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        bool no_window;
    };
    std::vector<Started> started;
    int sleeps = 0;

private:
    // Handed to the step in place of the real child. Its wait returns at once without blocking.
    struct UnwatchedChild final : ChildProcess {
        Result<void> wait() override { return {}; }
    };
    win32::Win32Processes processes_;
    std::unique_ptr<ChildProcess> watched_;
};

TEST(Webview2OnWindows, InstallsTheRuntimeWithASignedBootstrapper) {
    clear_places();
    // Makes the test signing root trusted, so the Win32 signature check can accept the served
    // files.
    ASSERT_TRUE(testing::trust_test_signing_root());
    testing::HttpsTestServer server;
    ASSERT_NE(server.port(), 0);
    curl::CurlHttps client(server.settings());

    struct Case {
        const char* served;
        std::vector<int> events;
        bool started;
        bool installed;
    };
    // The Microsoft-signed case comes last, since after it the runtime is registered and any later
    // case would find it and download nothing. The missing file fails the download, so only 8 is
    // sent.
    const Case cases[] = {
        {"signed-other.exe", {8, 12}, false, false},
        {"no-such-file.exe", {8}, false, false},
        {"signed-microsoft.exe", {8, 12}, true, true},
    };
    for (const auto& [served, events, started, installed] : cases) {
        testing::LocalLink link(client, server.url(std::string("/file/") + served));
        win32::Win32Folders folders;
        win32::Win32Registry registry;
        win32::Win32FileSystem files;
        WatchedProcesses processes;
        win32::Win32Signatures signatures;
        // One object serves as both the Processes and the Sleeper, so its sleeps can wait on the
        // child it started.
        Platform platform{folders, registry, files, processes, processes, link, signatures};
        testing::FakeApp app;

        ensure_webview2_runtime(app, platform);

        std::vector<int> percentages;
        for (const auto& event : app.events()) {
            percentages.push_back(parse_json(event.payload).value()["pct"].get<int>());
        }
        EXPECT_EQ(percentages, events) << served;
        // The link records the address asked for, which is BOOTSTRAPPER_LINK whichever file the
        // server returns.
        EXPECT_EQ(link.requested, std::vector<std::string>{std::string(BOOTSTRAPPER_LINK)});
        // Assumes the real temporary folder is available, as the step needs it to download at all.
        const auto bootstrapper = *folders.temporary_folder() / std::string(BOOTSTRAPPER_FILE_NAME);
        EXPECT_FALSE(std::filesystem::exists(bootstrapper)) << served;
        EXPECT_EQ(webview2_installed(registry), installed) << served;
        ASSERT_EQ(processes.started.size(), started ? 1u : 0u) << served;
        if (started) {
            EXPECT_EQ(processes.started[0].program, bootstrapper);
            EXPECT_TRUE(processes.started[0].no_window);
            EXPECT_EQ(processes.sleeps, 1) << "found by the second test, after the bootstrapper ended";
        }
    }
    clear_places();
}

}  // namespace
}  // namespace brenvale
