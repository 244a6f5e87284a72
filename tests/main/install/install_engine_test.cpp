/*
 * Drives run_install against a fake platform and a fake app, and checks the progress events, the
 * folder it leaves and the order of its side effects. The fixture supplies steps for the runtime,
 * shortcuts and registration that record their calls and emit progress the way the real ones do.
 * The event list therefore shows where each step runs among the engine's own 5, 20 and 100. The
 * fake file system and process list record removals, closes and sleeps, and can be told to fail an
 * operation on a path, which drives the update, retry and failure cases. Folder contents are
 * compared as sorted name lists.
 */
#include "main/install/install_engine.h"

#include <gtest/gtest.h>


#include "base/text.h"
#include "main/install/payload.h"
#include "main/install/zip_builder.h"
#include "platform/os_error.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/links.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;
using testing::FakeFileSystem;

// These are the entries expected in the embedded payload. They are compared only through with(),
// which sorts, so their order here does not matter.
const std::vector<std::string> PAYLOAD_NAMES = {
    "brenvale.exe",          "concrt140.dll",           "msvcp140.dll",     "msvcp140_1.dll",
    "msvcp140_2.dll",        "onnxruntime.dll",         "onnxruntime_providers_shared.dll",
    "sherpa-onnx-c-api.dll", "sherpa-onnx-cxx-api.dll", "vcruntime140.dll", "vcruntime140_1.dll"};

using testing::read_text;
using testing::write_text;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Appends `more` and sorts, so the result lines up with names_in's sorted listing. For example,
// with(PAYLOAD_NAMES, {"uninstall.exe"}) gives the twelve names a finished install should hold.
std::vector<std::string> with(std::vector<std::string> names, std::initializer_list<std::string> more) {
    names.insert(names.end(), more);
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the exact JSON text expected in a payload, compared byte for byte. For example,
// progress(5, "Preparing…") gives {"pct":5,"label":"Preparing…"}.
std::string progress(int pct, const std::string& label) {
    return R"({"pct":)" + std::to_string(pct) + R"(,"label":")" + label + R"("})";
}

class InstallEngineTest : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    testing::FakePlatform fake;
    testing::FakeApp app;
    fs::path local = scratch / "Local";
    fs::path folder = local / "Brenvale";
    // The fake process list reports this file as the running executable, so uninstall.exe should
    // end up as a copy of its text.
    fs::path installer = scratch / "installer.exe";
    fs::path outside = scratch / "outside.txt";  // a file of someone else's, elsewhere

    // What the placed steps saw and did.
    std::vector<std::pair<fs::path, bool>> shortcut_calls;
    // Each call to the register step records the folder it was given.
    std::vector<fs::path> register_calls;
    // Each value becomes one runtime progress event, sent before the engine's 20.
    std::vector<int> runtime_events;
    // When set, the register step fails with this error after emitting its 85.
    std::optional<Error> register_error;

    void SetUp() override {
        fs::create_directories(local);
        fake.folders.known[KnownFolder::local_app_data] = local;
        write_text(installer, "the running installer");
        // CopyFailuresAreDropped resets this to show what happens when no executable is known.
        fake.processes.executable = installer;
    }

    // The placed steps, reporting to `to` as the real ones do.
    InstallSteps steps(AppHandle& to) {
        // The lambdas capture the fixture and `to` by reference, so the returned steps must not
        // outlive either of them.
        return InstallSteps{
            .ensure_webview2_runtime =
                [this, &to] {
                    for (int pct : runtime_events) {
                        (void)to.emit("install_progress", progress(pct, "Installing the Microsoft WebView2 runtime…"));
                    }
                },
            .create_shortcuts =
                [this, &to](const fs::path& dir, bool desktop) {
                    shortcut_calls.emplace_back(dir, desktop);
                    (void)to.emit("install_progress", progress(70, "Creating shortcuts…"));
                },
            .register_app =
                [this, &to](const fs::path& dir) -> Result<void> {
                    register_calls.push_back(dir);
                    (void)to.emit("install_progress", progress(85, "Registering…"));
                    if (register_error) return fail(*register_error);
                    return {};
                },
        };
    }

    // The desktop shortcut defaults to on, which EngineEventsCarryTheirLabels checks through the
    // shortcut call.
    Result<std::string> install(bool desktop_shortcut = true) {
        return run_install(app, fake.platform(), desktop_shortcut, steps(app), app_payload());
    }

    // Expects every event to be an install_progress event, and collects each one's pct in order.
    std::vector<int> percents() const {
        std::vector<int> found;
        for (const auto& event : app.events()) {
            EXPECT_EQ(event.name, "install_progress");
            found.push_back(Json::parse(event.payload)["pct"].get<int>());
        }
        return found;
    }
    // Throws through at(0) when no event was sent.
    std::string first_label() const { return Json::parse(app.events().at(0).payload)["label"].get<std::string>(); }
    // A brenvale.exe in the folder is what makes this an old install.
    // OldFilesWithoutTheAppAreInstalledOver shows that, without it, nothing is closed or cleared.
    void make_old_install(const std::string& foreign = "notes.txt") {
        fs::create_directories(folder);
        write_text(folder / "brenvale.exe", "old app");
        write_text(folder / foreign, "left by the old version");
    }

    // Installs over a folder with a link at `name` to `outside`, which must not change.
    void install_over_a_link_at(const std::string& name) {
        // Afterwards the outside file must still read "theirs", and the name in the folder must be
        // a plain file that no longer shares its data with the outside file (each has a link count
        // of 1).
        const auto result = install();
        ASSERT_TRUE(result) << display_text(result.error());
        EXPECT_EQ(read_text(outside), "theirs");
        EXPECT_FALSE(testing::is_symbolic_link(folder / name));
        EXPECT_EQ(testing::link_count(folder / name), 1u);
        EXPECT_EQ(testing::link_count(outside), 1u);
        EXPECT_EQ(names_in(folder), with(PAYLOAD_NAMES, {"uninstall.exe"}));
        EXPECT_EQ(read_text(folder / "uninstall.exe"), "the running installer");
    }
};

TEST_F(InstallEngineTest, FirstInstallSendsItsEventsAndReturnsTheExecutable) {
    struct Case {
        std::vector<int> runtime;
        std::vector<int> expected;
    };
    // Runtime events fall between the engine's 5 and 20. Case two, for example, gives 5, 8, 12,
    // 20, 70, 85, 100.
    const std::vector<Case> cases = {
        {{}, {5, 20, 70, 85, 100}},               // runtime present
        {{8, 12}, {5, 8, 12, 20, 70, 85, 100}},   // downloaded and installed
        {{8}, {5, 8, 20, 70, 85, 100}},           // download failed
    };
    for (const auto& test_case : cases) {
        // Removing the folder first makes each round a first install, which is why nothing is
        // closed. A fresh FakeApp keeps earlier events out of the count.
        fs::remove_all(folder);
        testing::FakeApp fresh;
        runtime_events = test_case.runtime;
        const auto result = run_install(fresh, fake.platform(), false, steps(fresh), app_payload());
        ASSERT_TRUE(result) << display_text(result.error());
        EXPECT_EQ(*result, path_text(folder / "brenvale.exe"));
        std::vector<int> found;
        for (const auto& event : fresh.events()) found.push_back(Json::parse(event.payload)["pct"].get<int>());
        EXPECT_EQ(found, test_case.expected);
        EXPECT_EQ(Json::parse(fresh.events().at(0).payload)["label"], "Preparing…");
    }
    EXPECT_EQ(names_in(folder), with(PAYLOAD_NAMES, {"uninstall.exe"}));
    EXPECT_EQ(read_text(folder / "uninstall.exe"), "the running installer");
    EXPECT_TRUE(fake.processes.closed_names.empty());
    ASSERT_FALSE(shortcut_calls.empty());
    EXPECT_EQ(shortcut_calls.back(), std::make_pair(folder, false));
    EXPECT_EQ(register_calls.back(), folder);
}

TEST_F(InstallEngineTest, EngineEventsCarryTheirLabels) {
    ASSERT_TRUE(install());
    const auto events = app.events();
    // Five events in total. Events 2 and 3 come from the shortcut and register steps, so only the
    // engine's own labels are checked here.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].payload, progress(5, "Preparing…"));
    EXPECT_EQ(events[1].payload, progress(20, "Extracting application files…"));
    EXPECT_EQ(events[4].payload, progress(100, "Done"));
    EXPECT_EQ(shortcut_calls.back(), std::make_pair(folder, true));
}

TEST_F(InstallEngineTest, UpdateClosesTheAppThenClearsTheFolder) {
    make_old_install();
    // Runs when the app is closed and checks that no remove_tree has happened yet, which proves
    // the close comes before the clearing.
    fake.processes.on_close = [this] { EXPECT_EQ(fake.files.count(FakeFileSystem::Operation::remove_tree), 0); };
    ASSERT_TRUE(install());
    EXPECT_EQ(first_label(), "Closing the current version…");
    EXPECT_EQ(fake.processes.closed_names, std::vector<std::string>{"brenvale.exe"});
    EXPECT_EQ(fake.files.count(FakeFileSystem::Operation::remove_tree), 1);
    // The first removal succeeds, so there is no retry delay.
    EXPECT_TRUE(fake.sleeper.sleeps.empty());
    EXPECT_EQ(names_in(folder), with(PAYLOAD_NAMES, {"uninstall.exe"}));
    EXPECT_EQ(percents(), (std::vector<int>{5, 20, 70, 85, 100}));
}

TEST_F(InstallEngineTest, ClearingRetriesAtMostFifteenTimesThenInstallsOver) {
    struct Case {
        int failures;
        int removals;
        bool notes_stay;
    };
    // Case one: three failures, then success on the fourth removal, with three 200 ms sleeps, and
    // notes.txt is gone. A negative count makes every removal fail, and the test expects 15
    // removals and 15 sleeps. The install still goes ahead over the old files, which keeps
    // notes.txt.
    for (const Case test_case : {Case{3, 4, false}, Case{-1, 15, true}}) {
        SCOPED_TRACE(test_case.failures);
        // A new fake platform for each case keeps its removal and sleep counts separate.
        testing::FakePlatform platform;
        platform.folders.known[KnownFolder::local_app_data] = local;
        make_old_install();
        platform.files.fail(FakeFileSystem::Operation::remove_tree, folder, os_code(OsCondition::access_denied),
                            test_case.failures);
        testing::FakeApp fresh;
        ASSERT_TRUE(run_install(fresh, platform.platform(), false, steps(fresh), app_payload()));
        EXPECT_EQ(platform.files.count(FakeFileSystem::Operation::remove_tree), test_case.removals);
        const int failed = test_case.failures < 0 ? 15 : test_case.failures;
        EXPECT_EQ(platform.sleeper.sleeps, std::vector<std::chrono::milliseconds>(failed, std::chrono::milliseconds(200)));
        EXPECT_EQ(fs::exists(folder / "notes.txt"), test_case.notes_stay);
        EXPECT_NE(read_text(folder / "brenvale.exe"), "old app");
    }
}

TEST_F(InstallEngineTest, OldFilesWithoutTheAppAreInstalledOver) {
    fs::create_directories(folder);
    write_text(folder / "msvcp140.dll", "stale");
    write_text(folder / "notes.txt", "mine");
    // This file is absent from the expected listing, so the install removes it even though it
    // clears nothing else.
    write_text(folder / "Uninstall brenvale.exe", "legacy");
    write_text(folder / "uninstall.exe", "an older installer");
    ASSERT_TRUE(install());
    EXPECT_EQ(first_label(), "Preparing…");
    EXPECT_TRUE(fake.processes.closed_names.empty());
    // No brenvale.exe means no close and no clearing. notes.txt survives, while the stale dll and
    // the older uninstaller are overwritten.
    EXPECT_EQ(fake.files.count(FakeFileSystem::Operation::remove_tree), 0);
    EXPECT_EQ(names_in(folder), with(PAYLOAD_NAMES, {"notes.txt", "uninstall.exe"}));
    EXPECT_NE(read_text(folder / "msvcp140.dll"), "stale");
    EXPECT_EQ(read_text(folder / "uninstall.exe"), "the running installer");
}

// A folder left behind may hold links to files elsewhere: the install replaces them with plain
// files and leaves their targets alone.
TEST_F(InstallEngineTest, HardLinksInTheFolderAreReplacedNeverWrittenThrough) {
    // One name comes from the payload and the other is the copied uninstaller, so both ways of
    // writing a file are checked.
    for (const std::string name : {"msvcp140.dll", "uninstall.exe"}) {
        SCOPED_TRACE(name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_text(outside, "theirs");
        const auto made = testing::make_hard_link(outside, folder / name);
        ASSERT_TRUE(made) << display_text(made.error());
        install_over_a_link_at(name);
    }
}

// (A symbolic link on a payload entry's path is refused, as the extraction tests show.)
TEST_F(InstallEngineTest, ASymbolicLinkInTheFolderIsReplacedNeverWrittenThrough) {
    fs::create_directories(folder);
    write_text(outside, "theirs");
    // The test is skipped where the system cannot make a symbolic link.
    if (const auto made = testing::make_symbolic_link(outside, folder / "uninstall.exe"); !made) {
        GTEST_SKIP() << "no symbolic link can be made here: " << display_text(made.error());
    }
    install_over_a_link_at("uninstall.exe");
}

TEST_F(InstallEngineTest, CopyFailuresAreDropped) {
    // With no known executable, copying the uninstaller fails. The install still succeeds, and its
    // progress events are unchanged.
    fake.processes.executable.reset();
    ASSERT_TRUE(install());
    EXPECT_FALSE(fs::exists(folder / "uninstall.exe"));
    EXPECT_EQ(percents(), (std::vector<int>{5, 20, 70, 85, 100}));
}

TEST_F(InstallEngineTest, AFileInTheFoldersPlaceEndsTheInstallBeforeExtraction) {
    // A plain file stands where the install folder should be.
    write_text(folder, "a file, not a folder");
    const auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Error::Kind::os);
    EXPECT_EQ(display_text(result.error()), display_text(os_error(result.error().os_code)));
    // Only the first event is sent, the file is left as it was and no step runs.
    EXPECT_EQ(percents(), std::vector<int>{5});
    EXPECT_TRUE(shortcut_calls.empty());
    EXPECT_EQ(read_text(folder), "a file, not a folder");
}

TEST_F(InstallEngineTest, AnExtractionFailureEndsTheInstall) {
    fs::create_directories(folder);
    // The fake's failures are keyed on the resolved path, so the path is canonicalised before use.
    const fs::path root = fake.files.canonical_path(folder).value();
    // brenvale.exe comes before onnxruntime.dll in the archive, so it is already written when the
    // failure stops extraction after 20, and the uninstaller is never copied.
    fake.files.fail(FakeFileSystem::Operation::create_file, root / "onnxruntime.dll", os_code(OsCondition::access_denied));
    const auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), "i/o error: " + display_text(os_error(os_code(OsCondition::access_denied))));
    EXPECT_EQ(percents(), (std::vector<int>{5, 20}));
    EXPECT_TRUE(fs::exists(folder / "brenvale.exe"));
    EXPECT_FALSE(fs::exists(folder / "uninstall.exe"));
}

TEST_F(InstallEngineTest, ARegistrationFailureEndsTheInstallAndKeepsTheFiles) {
    register_error = os_error(os_code(OsCondition::access_denied));
    const auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), display_text(*register_error));
    // Every step up to registration ran but 100 was never sent. The extracted files and the
    // uninstaller stay in place.
    EXPECT_EQ(percents(), (std::vector<int>{5, 20, 70, 85}));
    EXPECT_EQ(names_in(folder), with(PAYLOAD_NAMES, {"uninstall.exe"}));
}

// Installing under whatever the current folder is would scatter the app anywhere.
TEST_F(InstallEngineTest, AnUnresolvedLocalAppDataFolderIsRefusedBeforeAnyChange) {
    const fs::path previous = fs::current_path();
    // Working from scratch means that an empty or relative folder would resolve to
    // scratch/Brenvale, which the test checks does not appear.
    fs::current_path(scratch.path());
    fake.folders.known.clear();
    const auto result = install();
    // The working folder is restored before any ASSERT can return early and leave it changed for
    // later tests.
    fs::current_path(previous);
    ASSERT_FALSE(result);
    EXPECT_FALSE(display_text(result.error()).empty());
    // No events at all: the install stops before even "Preparing…".
    EXPECT_TRUE(app.events().empty());
    EXPECT_FALSE(fs::exists(scratch / "Brenvale"));
    EXPECT_TRUE(shortcut_calls.empty());
}

}  // namespace
}  // namespace brenvale
