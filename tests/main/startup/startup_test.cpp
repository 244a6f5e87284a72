/*
 * Covers start-up: parsing the two start flags, and which installer mode the shell sees. It tests
 * the uninstall hand-over, which copies the running executable to the temporary folder and starts
 * the copy. It also tests the silent fallback to an in-place uninstall when any hand-over step
 * fails, and exit code 101 with a message for fatal failures. Last comes the window-corner
 * request, which drops every error. The Startup helper wires run_startup to fakes and records what
 * the shell was given.
 */
#include "main/startup/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/os_error.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

using testing::FakeApp;
using testing::FakeFileSystem;
using testing::FakePlatform;
using testing::ScratchFolder;

AppContext runnable_context() {
    static const std::uint8_t empty_page[] = {0x3b};  // the Brotli stream of an empty text
    AppContext context;
    context.bridge_script = "/* bridge */";
    // An empty AppContext lacks this page, which is how a test makes building the context fail.
    context.assets.push_back(EmbeddedAsset{"/index.html", "text/html", empty_page, {}, {}});
    return context;
}

// Start-up over fakes: the staged copy really lands in a scratch temporary folder, the start
// is only recorded, and the shell's run records the mode it saw.
struct Startup {
    ScratchFolder scratch;
    FakePlatform fakes;
    InstallerModeCell mode;
    std::ostringstream errors;
    // Replaced per test to make building the context fail.
    std::function<AppContext()> build_context = runnable_context;
    // What the shell returns; success unless a test sets a failure.
    Result<void> run_result;
    int runs = 0;
    std::string mode_seen;

    Startup() {
        // The running executable is a real file. Its content, "program", lets a test confirm that
        // the staged copy came from it.
        fakes.processes.executable = scratch / "setup.exe";
        std::ofstream(scratch / "setup.exe") << "program";
        std::filesystem::create_directory(scratch / "temp");
        fakes.folders.temporary = scratch / "temp";
    }

    int run(std::vector<std::string> arguments) {
        // A fresh Platform over the fakes on every run, so changes made to the fakes before the
        // run take effect.
        Platform platform = fakes.platform();
        StartupServices services{
            .platform = platform,
            .mode = mode,
            .build_context = build_context,
            .run_shell =
                [this](const AppContext&, ShellParts parts) {
                    ++runs;
                    // Reads the mode while the shell runs, the point by which start-up must have
                    // set it.
                    mode_seen = std::string(mode.get());
                    EXPECT_TRUE(parts.setup);
                    return run_result;
                },
            .invoke = [](AppHandle&, Invocation) { return false; },
            .errors = errors,
        };
        return run_startup(arguments, services);
    }

    [[nodiscard]] std::filesystem::path staged() const { return scratch / "temp" / "brenvale-uninstall.exe"; }
};

TEST(StartFlags, MatchWholeArgumentsByteForByte) {
    struct Case {
        std::vector<std::string> arguments;
        bool uninstall;
        bool staged;
    };
    // Only whole, exact arguments count. Different case, a single dash, no prefix, a value after
    // '=', a trailing space or a shortened word all leave both flags off. A flag may sit anywhere,
    // with other arguments between.
    const Case cases[] = {
        {{"setup.exe"}, false, false},
        {{"setup.exe", "--uninstall"}, true, false},
        {{"setup.exe", "/uninstall"}, true, false},
        {{"setup.exe", "--staged"}, false, true},
        {{"setup.exe", "--staged", "x", "--uninstall"}, true, true},
        {{"--uninstall"}, true, false},  // the program path position counts
        {{"setup.exe", "--Uninstall", "--UNINSTALL", "-uninstall", "uninstall", "--uninstall=1", "/Uninstall",
          "--uninstal", "--uninstall ", "", "--Staged", "--staged=yes"},
         false, false},
    };
    for (const auto& c : cases) {
        const StartFlags flags = read_start_flags(c.arguments);
        EXPECT_EQ(flags.uninstall, c.uninstall) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(flags.staged, c.staged) << ::testing::PrintToString(c.arguments);
    }
}

TEST(Startup, ModeFollowsTheSwitchesWhenNoHandOverIsMade) {
    struct Case {
        std::vector<std::string> arguments;
        std::string mode;
    };
    // With --staged, uninstall runs in place without a hand-over; without --uninstall the mode is
    // install either way.
    const Case cases[] = {
        {{"setup.exe"}, "install"},
        {{"setup.exe", "--staged"}, "install"},
        {{"setup.exe", "--uninstall", "--staged"}, "uninstall"},
        {{"setup.exe", "--staged", "/uninstall"}, "uninstall"},
    };
    for (const auto& c : cases) {
        Startup startup;
        EXPECT_EQ(startup.run(c.arguments), 0);
        EXPECT_EQ(startup.mode_seen, c.mode) << ::testing::PrintToString(c.arguments);
        EXPECT_TRUE(startup.fakes.processes.starts.empty());
        EXPECT_TRUE(startup.errors.str().empty());
    }
}

TEST(Startup, UninstallHandsOverToTheStagedCopyAndEnds) {
    for (const std::string switch_used : {"--uninstall", "/uninstall"}) {
        Startup startup;
        // An older file at the staged path must be overwritten, neither kept nor a cause of
        // failure.
        std::ofstream(startup.staged()) << "an older copy that is replaced";

        EXPECT_EQ(startup.run({"setup.exe", "x", switch_used}), 0);

        EXPECT_EQ(startup.runs, 0) << "no window after a hand-over";
        EXPECT_EQ(startup.mode.get(), "install") << "the mode stays unset";
        std::ifstream copied(startup.staged());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "program");
        ASSERT_EQ(startup.fakes.processes.starts.size(), 1u);
        const auto& start = startup.fakes.processes.starts[0];
        EXPECT_EQ(start.program, startup.staged());
        // Exactly the two flags, not the original arguments such as "x".
        EXPECT_EQ(start.arguments, (std::vector<std::string>{"--uninstall", "--staged"}));
        EXPECT_FALSE(start.options.no_window);
        // The copy gets a window and this process's standard handles.
        EXPECT_TRUE(start.options.pass_standard_handles);
    }
}

TEST(Startup, FailedHandOverRunsTheUninstallInPlaceSilently) {
    // Each injection breaks one hand-over step: no known executable, no temporary folder, a
    // failing copy of setup.exe, or a failing start.
    const std::function<void(Startup&)> failures[] = {
        [](Startup& s) { s.fakes.processes.executable.reset(); },
        [](Startup& s) { s.fakes.folders.temporary.reset(); },
        [](Startup& s) { s.fakes.files.fail(FakeFileSystem::Operation::copy_file, s.scratch / "setup.exe", 32); },
        [](Startup& s) { s.fakes.processes.start_error = os_code(OsCondition::access_denied); },
    };
    for (const auto& inject : failures) {
        Startup startup;
        inject(startup);
        // Every failure ends the same way: exit 0, the shell run once in uninstall mode, and
        // nothing written to errors.
        EXPECT_EQ(startup.run({"setup.exe", "--uninstall"}), 0);
        EXPECT_EQ(startup.runs, 1);
        EXPECT_EQ(startup.mode_seen, "uninstall");
        EXPECT_TRUE(startup.errors.str().empty());
    }
}

TEST(Startup, FailuresThatEndTheProcessExitWith101AndSayWhy) {
    Startup shell_fails;
    // The shell's failure text follows a fixed prefix and ends with a newline.
    shell_fails.run_result = fail(Error::reason("cannot open the display"));
    EXPECT_EQ(shell_fails.run({"setup.exe"}), 101);
    EXPECT_EQ(shell_fails.errors.str(), "error while running Brenvale Setup: cannot open the display\n");

    Startup context_fails;
    context_fails.build_context = [] { return AppContext{}; };  // its page is not embedded
    EXPECT_EQ(context_fails.run({"setup.exe"}), 101);
    // The shell never runs when the context cannot be built.
    EXPECT_EQ(context_fails.runs, 0);
    EXPECT_TRUE(context_fails.errors.str().starts_with("error while building the Brenvale Setup application context: "))
        << context_fails.errors.str();
}

// Counts how often the native handle is asked for and answers with whatever `handle` holds.
class FakeWindow final : public ShellWindow {
public:
    Result<void*> handle;
    int asked = 0;
    Result<void*> native_handle() override {
        ++asked;
        return handle;
    }
};

TEST(WindowCorners, EveryFailureIsDropped) {
    FakeApp no_window;
    // A FakeApp left as constructed still gives success.
    EXPECT_TRUE(apply_window_corners(no_window).has_value());

    FakeWindow failing;
    failing.handle = fail(Error::reason("no handle"));
    FakeApp app_with_failing_handle;
    app_with_failing_handle.window_ = &failing;
    EXPECT_TRUE(apply_window_corners(app_with_failing_handle).has_value());
    // The handle is asked for exactly once, and its failure is not passed on.
    EXPECT_EQ(failing.asked, 1);

    // A handle that the system cannot use makes the corner request fail, which is dropped too.
    FakeWindow bogus;
    bogus.handle = static_cast<void*>(nullptr);
    FakeApp app_with_bogus_handle;
    app_with_bogus_handle.window_ = &bogus;
    EXPECT_TRUE(apply_window_corners(app_with_bogus_handle).has_value());
}

}  // namespace
}  // namespace brenvale
