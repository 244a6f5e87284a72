// The runtime presence test and the provisioning step, against the fakes.
#include "main/webview2/webview2.h"

#include <gtest/gtest.h>

#include "main/progress.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/links.h"
#include "support/registry_bytes.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

using testing::FakeRegistry;
using testing::read_text;
using testing::write_text;

// The 32-bit view under local_machine, looked at first.
const std::string place_1 = R"(SOFTWARE\WOW6432Node\)" + std::string(WEBVIEW2_CLIENT_KEY);
const std::string place_2 = R"(SOFTWARE\)" + std::string(WEBVIEW2_CLIENT_KEY);
// The same path as place_2. The tests use it under current_user, which makes it the third place
// searched.
const std::string place_3 = place_2;

// One pv value to write at a root and key before a check.
struct Seed {
    RegistryRoot root;
    std::string key;
    RegistryValue pv;
};

TEST(Webview2Installed, LooksThroughTheThreePlacesUntilOneHoldsAVersion) {
    constexpr auto machine = RegistryRoot::local_machine;
    constexpr auto user = RegistryRoot::current_user;
    struct Case {
        const char* name;
        std::vector<Seed> seeds;
        bool installed;
    };
    const Case cases[] = {
        {"nothing anywhere", {}, false},
        {"current user only", {{user, place_3, string_value("131.0.2.9")}}, true},
        {"empty version first, real one later",
         {{machine, place_1, string_value("0.0.0.0")}, {user, place_3, string_value("131.0.2.9")}}, true},
        {"empty version with blanks", {{machine, place_2, string_value(" \t0.0.0.0\u00a0\n")}}, false},
        {"blank", {{machine, place_1, string_value(" \u3000 ")}}, false},
        {"a number", {{machine, place_2, dword_value(131)}}, false},
        {"an unexpanded reference", {{machine, place_1, testing::utf16_registry_value(u"%VERSION%\0", registry_type::expand_sz)}}, true},
        {"a list", {{user, place_3, testing::utf16_registry_value(std::u16string(u"1.0\0\0", 5), registry_type::multi_sz)}}, true},
        {"binary text", {{machine, place_2, testing::utf16_registry_value(u"1.0", registry_type::binary)}}, false},
        {"the 32-bit view", {{machine, place_1, string_value("120.0.1")}}, true},
    };
    // Each case gets a fresh registry, so no seed carries over into the next case.
    for (const auto& [name, seeds, installed] : cases) {
        FakeRegistry registry;
        for (const auto& seed : seeds) registry.seed(seed.root, seed.key, "pv", seed.pv);
        EXPECT_EQ(webview2_installed(registry), installed) << name;
    }
}

// A failed read at place 1 and a missing pv at place 2 are skipped like empty places, leaving
// place 3 to answer. Once place 3 also fails to open, nothing is left and the check is false.
TEST(Webview2Installed, APlaceThatFailsToOpenOrReadDoesNotEndTheSearch) {
    FakeRegistry registry;
    registry.seed(RegistryRoot::local_machine, place_1, "pv", string_value("1.0"));
    registry.seed(RegistryRoot::local_machine, place_2, "other", string_value("1.0"));  // no pv
    registry.seed(RegistryRoot::current_user, place_3, "pv", string_value("2.0"));
    registry.fail(FakeRegistry::Operation::query_value, place_1, 5);
    EXPECT_TRUE(webview2_installed(registry));

    registry.fail(FakeRegistry::Operation::open_key, place_3, 5);
    EXPECT_FALSE(webview2_installed(registry));
}

// Exactly two recorded calls, both on place 1, prove that no later place is opened once a version
// is found.
TEST(Webview2Installed, StopsAtTheFirstPlaceThatCounts) {
    FakeRegistry registry;
    registry.seed(RegistryRoot::local_machine, place_1, "pv", string_value("1.0"));
    EXPECT_TRUE(webview2_installed(registry));
    ASSERT_EQ(registry.calls.size(), 2u);  // open and read of place 1 only
    EXPECT_EQ(registry.calls[0].key, place_1);
}

// ---- the step ------------------------------------------------------------------------------

std::vector<int> percentages(const testing::FakeApp& app) {
    // Collects each event's pct, checking on the way that every event is an install progress event
    // carrying the WebView2 label. Callers then compare only the numbers.
    std::vector<int> result;
    for (const auto& event : app.events()) {
        // value() assumes every payload parses as JSON.
        const int pct = parse_json(event.payload).value()["pct"].get<int>();
        EXPECT_EQ(event.name, INSTALL_PROGRESS);
        EXPECT_EQ(event.payload, progress_json({pct, std::string(WEBVIEW2_PROGRESS_LABEL)}));
        result.push_back(pct);
    }
    return result;
}

// One install's view of the step: fakes, a scratch temporary folder, and the page's events.
struct StepRun {
    // Points the fake's temporary folder at a real scratch folder, so the downloaded file can be
    // read and its removal seen.
    StepRun() { fake.folders.temporary = temporary.path(); }
    void run() { ensure_webview2_runtime(app, fake.platform()); }

    testing::ScratchFolder temporary;
    // Computed from temporary, which must stay declared above this member so it is built first.
    std::filesystem::path bootstrapper = temporary / std::string(BOOTSTRAPPER_FILE_NAME);
    testing::FakePlatform fake;
    testing::FakeApp app;
};

// Joins the gtest fixture to StepRun, so each test uses the fakes directly. percentages() reads
// this run's events.
class EnsureWebview2Runtime : public ::testing::Test, public StepRun {
protected:
    std::vector<int> percentages() const { return brenvale::percentages(app); }
};

TEST_F(EnsureWebview2Runtime, DoesNothingWhenTheRuntimeIsThere) {
    fake.registry.seed(RegistryRoot::current_user, place_3, "pv", string_value("131.0.2.9"));
    run();
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(fake.https.requests.empty());
}

TEST_F(EnsureWebview2Runtime, DownloadsChecksStartsAndWaitsForASignedBootstrapper) {
    fake.https.reply = testing::FakeHttps::Reply{200, std::string(20'000, 'P'), {}};
    fake.signatures.organisation = "Microsoft Corporation";
    std::string content_when_started;
    fake.processes.on_start = [&](const auto&) { content_when_started = read_text(bootstrapper); };
    int tests_left = 2;  // the runtime registers after two sleeps: found by the third test
    // Each sleep counts down, and the second one seeds the runtime's version. The third presence
    // check then ends the wait.
    fake.sleeper.on_sleep = [&] {
        if (--tests_left == 0) fake.registry.seed(RegistryRoot::current_user, place_3, "pv", string_value("1.0"));
    };
    run();

    // 8 is sent before the download and 12 after a whole download.
    EXPECT_EQ(percentages(), (std::vector<int>{8, 12}));
    EXPECT_EQ(fake.https.requests, std::vector<std::string>{std::string(BOOTSTRAPPER_LINK)});
    EXPECT_EQ(fake.signatures.checked, std::vector<std::filesystem::path>{bootstrapper});
    ASSERT_EQ(fake.processes.starts.size(), 1u);
    EXPECT_EQ(fake.processes.starts[0].program, bootstrapper);
    EXPECT_EQ(fake.processes.starts[0].arguments, (std::vector<std::string>{"/silent", "/install"}));
    EXPECT_TRUE(fake.processes.starts[0].options.no_window);
    // The started bootstrapper is never waited on. The step polls the registry between sleeps
    // instead.
    EXPECT_EQ(fake.processes.waits, 0);
    EXPECT_EQ(content_when_started, std::string(20'000, 'P'));  // whole and closed before the start
    // Two sleeps of two seconds each, one before each check that still found nothing.
    EXPECT_EQ(fake.sleeper.sleeps, (std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(2))));
    // The bootstrapper is deleted after the runtime is found.
    EXPECT_FALSE(std::filesystem::exists(bootstrapper));
}

TEST(EnsureWebview2RuntimeDownload, AFailedDownloadDeletesTheFileAndStartsNothing) {
    struct Case {
        const char* name;
        std::optional<testing::FakeHttps::Reply> reply;
        bool create_fails = false;
    };
    const Case cases[] = {
        {"no connection", std::nullopt},
        {"404", testing::FakeHttps::Reply{404, "not here", {}}},
        {"cut short", testing::FakeHttps::Reply{200, std::string(30'000, 'x'), 9000}},
        {"file cannot be created", testing::FakeHttps::Reply{200, "body", {}}, true},
    };
    for (const auto& [name, reply, create_fails] : cases) {
        StepRun step;
        // A stale file from an earlier run sits at the bootstrapper's path. The single delete
        // counted below is that file or the partial download, removed whatever the failure.
        write_text(step.bootstrapper, "left by an earlier run");
        step.fake.https.reply = reply;
        if (create_fails) step.fake.files.fail(testing::FakeFileSystem::Operation::create_file, step.bootstrapper, 13);
        step.fake.signatures.organisation = "Microsoft Corporation";
        step.run();
        EXPECT_EQ(percentages(step.app), std::vector<int>{8}) << name;
        EXPECT_EQ(step.fake.files.count(testing::FakeFileSystem::Operation::delete_file), 1) << name;
        EXPECT_TRUE(step.fake.processes.starts.empty()) << name;
        EXPECT_TRUE(step.fake.signatures.checked.empty()) << name;
        // When creating the file fails, the fake refuses the path, so whether the old file remains
        // is left unchecked.
        if (!create_fails) {
            EXPECT_FALSE(std::filesystem::exists(step.bootstrapper)) << name;
        }
    }
}

TEST(EnsureWebview2RuntimeSignature, ABootstrapperNotSignedByMicrosoftIsDeletedUnstarted) {
    // The organisation must match "Microsoft Corporation" exactly. A different name, a longer name
    // that starts with it, and no organisation at all are all refused.
    for (std::optional<std::string> signer : {std::optional<std::string>("Other Software Ltd"),
                                               std::optional<std::string>("Microsoft Corporation Ltd"),
                                               std::optional<std::string>()}) {
        StepRun step;
        step.fake.https.reply = testing::FakeHttps::Reply{200, "MZ not really", {}};
        step.fake.signatures.organisation = signer;
        step.run();
        // 12 still appears, since the download completed before the check refused it. No process
        // is started and no sleep is spent.
        EXPECT_EQ(percentages(step.app), (std::vector<int>{8, 12}));
        EXPECT_TRUE(step.fake.processes.starts.empty());
        EXPECT_TRUE(step.fake.sleeper.sleeps.empty());
        EXPECT_FALSE(std::filesystem::exists(step.bootstrapper));
    }
}

// A file left in the temporary folder may be a second name of someone else's file, or a link to
// one: the download replaces it and leaves that file alone.
class Webview2BootstrapperOverALink : public EnsureWebview2Runtime {
protected:
    // A separate scratch folder holds someone else's file, which the bootstrapper's path is linked
    // to.
    testing::ScratchFolder elsewhere;
    std::filesystem::path outside = elsewhere / "outside.exe";

    // Runs the step over the link at the bootstrapper's path to `outside`, which must not change.
    void download_over_the_link() {
        fake.https.reply = testing::FakeHttps::Reply{200, "MZ the bootstrapper", {}};
        fake.signatures.organisation = "Microsoft Corporation";
        // Seen as started, since the step deletes the bootstrapper afterwards.
        bool symbolic_when_started = true;
        // Filled in by on_start, so the file is seen as it was at the moment of starting, before
        // the step deletes it.
        std::uint64_t names_when_started = 0;
        std::string content_when_started;
        fake.processes.on_start = [&](const auto&) {
            symbolic_when_started = testing::is_symbolic_link(bootstrapper);
            names_when_started = testing::link_count(bootstrapper);
            content_when_started = read_text(bootstrapper);
        };
        run();
        ASSERT_EQ(fake.processes.starts.size(), 1u);
        EXPECT_FALSE(symbolic_when_started);
        // One name at start means a fresh file was written, not the hard-linked one shared with
        // outside.
        EXPECT_EQ(names_when_started, 1u);
        EXPECT_EQ(content_when_started, "MZ the bootstrapper");
        // Outside keeps its own content and a single name, so the link was removed rather than
        // written through.
        EXPECT_EQ(read_text(outside), "theirs");
        EXPECT_EQ(testing::link_count(outside), 1u);
    }
};

TEST_F(Webview2BootstrapperOverALink, AHardLinkAtTheBootstrappersPathIsReplacedNeverWrittenThrough) {
    write_text(outside, "theirs");
    const auto made = testing::make_hard_link(outside, bootstrapper);
    // Reports why the hard link could not be made.
    ASSERT_TRUE(made) << display_text(made.error());
    download_over_the_link();
}

TEST_F(Webview2BootstrapperOverALink, ASymbolicLinkAtTheBootstrappersPathIsReplacedNeverWrittenThrough) {
    write_text(outside, "theirs");
    if (const auto made = testing::make_symbolic_link(outside, bootstrapper); !made) {
        // Symbolic links are not creatable everywhere, so the test is skipped rather than failed.
        GTEST_SKIP() << "no symbolic link can be made here: " << display_text(made.error());
    }
    download_over_the_link();
}

// A start that fails is not treated as the end. The step still sleeps out its whole wait for the
// runtime to appear.
TEST_F(EnsureWebview2Runtime, AFailedStartStillWaitsTheFullCourse) {
    fake.https.reply = testing::FakeHttps::Reply{200, "MZ", {}};
    fake.signatures.organisation = "Microsoft Corporation";
    fake.processes.start_error = 2;
    run();
    EXPECT_EQ(percentages(), (std::vector<int>{8, 12}));
    // Sixty sleeps of the two seconds seen above make two minutes of waiting.
    EXPECT_EQ(fake.sleeper.sleeps.size(), 60u);
    EXPECT_FALSE(std::filesystem::exists(bootstrapper));
}

// With no temporary folder the step sends only 8 and stops before making any request.
TEST_F(EnsureWebview2Runtime, WithoutATemporaryFolderNothingIsDownloaded) {
    fake.folders.temporary.reset();
    run();
    EXPECT_EQ(percentages(), std::vector<int>{8});
    EXPECT_TRUE(fake.https.requests.empty());
}

}  // namespace
}  // namespace brenvale
