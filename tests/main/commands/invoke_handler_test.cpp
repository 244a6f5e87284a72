/*
 * Tests the command dispatcher built by make_invoke_handler. Each test sends page calls through
 * it, using a fake platform and a fake app, then checks the boolean it returns to the shell and
 * the replies gathered by Replies. Quick commands must be answered inside the call. Long ones
 * (installer_install, installer_uninstall) become app tasks: the fixture holds these until
 * run_held_tasks so the open promise can be seen, or lets them run on threads to be awaited with
 * join_tasks. Recording engines report their decoded flags as progress events.
 */
#include "main/commands/invoke_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "main/progress.h"
#include "platform/os_error.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/scratch_folder.h"

#ifdef _WIN32
#include "platform/win32/processes.h"
using LayerProcesses = brenvale::win32::Win32Processes;
#else
#include "platform/host/processes.h"
using LayerProcesses = brenvale::host::HostProcesses;
#endif

namespace brenvale {
namespace {

using Reply = std::pair<bool, std::string>;  // resolved?, JSON text

// The answers of the page's calls, from whichever thread gives them.
class Replies {
public:
    Invocation call(std::string name, CallArguments arguments) {
        // The responder may run on a task's thread, so each reply is appended under the mutex;
        // replies keep arrival order, which the tests compare exactly.
        Responder responder(name, [this](bool ok, std::string json) {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(ok, std::move(json));
        });
        return Invocation{std::move(name), std::move(arguments), std::move(responder)};
    }
    // Returns a copy taken under the lock, so a caller can inspect it while tasks keep answering.
    [[nodiscard]] std::vector<Reply> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Mutable so that the const seen() can lock it.
    mutable std::mutex mutex_;
    std::vector<Reply> seen_;
};

Json args(const char* text) { return Json::parse(text); }

class Dispatcher : public ::testing::Test {
protected:
    // Points local application data at the scratch folder so launch_app resolves below it, and
    // holds spawned tasks so a test decides when long commands run.
    Dispatcher() {
        fake.folders.known[KnownFolder::local_app_data] = scratch.path();
        app.hold_tasks = true;
    }

    // Sends one call and returns the dispatcher's answer to the shell.
    bool send(std::string name, CallArguments arguments = Json::object()) {
        // True means the dispatcher took the call; false leaves it to the shell. The reply lands
        // in replies, either now or when a task runs.
        return handler(app, replies.call(std::move(name), std::move(arguments)));
    }

    // Recording engines: they emit one event each, so a test sees whether they ran.
    Engines recording_engines() {
        // The install label tells whether desktop_shortcut was true; the uninstall label joins
        // both flags, so removeModels false and eraseData true give "-" + "+data" = "-+data". A
        // value set in install_error or uninstall_error makes that engine fail after its event.
        return Engines{
            [this](AppHandle& a, const Platform&, bool desktop_shortcut) -> Result<std::string> {
                emit_progress(a, INSTALL_PROGRESS, 5, desktop_shortcut ? "shortcut" : "no shortcut");
                if (install_error) return fail(*install_error);
                return installed_path;
            },
            [this](AppHandle& a, const Platform&, bool remove_models, bool erase_data) -> Result<void> {
                emit_progress(a, UNINSTALL_PROGRESS, 10,
                              std::string(remove_models ? "models" : "-") + (erase_data ? "+data" : "+-"));
                if (uninstall_error) return fail(*uninstall_error);
                return {};
            },
        };
    }

    testing::ScratchFolder scratch;
    testing::FakePlatform fake;
    testing::FakeApp app;
    InstallerModeCell mode;
    Replies replies;
    // Holds quotes, backslashes and a space, so the install reply checks that the returned path is
    // escaped as JSON text.
    std::string installed_path = R"(C:\Users\a "b"\AppData\Local\Brenvale\brenvale.exe)";
    std::optional<Error> install_error;
    std::optional<Error> uninstall_error;
    // Declared last so that fake and mode exist before the handler is built; the engines capture
    // this and read the error fields only when they run.
    InvokeHandler handler = make_invoke_handler(fake.platform(), mode, recording_engines());
};

TEST_F(Dispatcher, AnswersTheQuickCommandsInsideTheCall) {
    EXPECT_TRUE(send("install_status", RawBytes{{1, 2}}));  // a quick command's arguments are ignored
    EXPECT_TRUE(send("installer_mode"));
    // Switching the cell changes what both quick commands report; the fourth call shows that a
    // mode argument to installer_mode does not set it.
    mode.set(MODE_UNINSTALL);
    EXPECT_TRUE(send("install_status"));
    EXPECT_TRUE(send("installer_mode", args(R"({"mode":"install"})")));
    // No task was held, so all four replies were given synchronously.
    EXPECT_EQ(app.held_task_count(), 0u);
    const std::vector<Reply> expected = {
        {true, R"({"mode":"install","version":"0.5.3","installedVersion":null})"},
        {true, R"("install")"},
        {true, R"({"mode":"uninstall","version":"0.5.3","installedVersion":null})"},
        {true, R"("uninstall")"},
    };
    EXPECT_EQ(replies.seen(), expected);
}

TEST_F(Dispatcher, LaunchesTheInstalledAppWithNoArguments) {
    EXPECT_TRUE(send("launch_app"));
    // Only the second start fails; its rejection carries the display text of the OS error as a
    // JSON string.
    fake.processes.start_error = os_code(OsCondition::access_denied);
    EXPECT_TRUE(send("launch_app"));
    ASSERT_EQ(fake.processes.starts.size(), 2u);
    // The program is local application data joined with Brenvale/brenvale.exe, started with no
    // arguments, with a window, and with the standard handles passed on.
    EXPECT_EQ(fake.processes.starts[0].program, scratch / "Brenvale" / "brenvale.exe");
    EXPECT_TRUE(fake.processes.starts[0].arguments.empty());
    EXPECT_FALSE(fake.processes.starts[0].options.no_window);
    EXPECT_TRUE(fake.processes.starts[0].options.pass_standard_handles);
    const std::vector<Reply> expected = {
        {true, "null"},
        {false, to_json_text(Json(display_text(os_error(os_code(OsCondition::access_denied)))))},
    };
    EXPECT_EQ(replies.seen(), expected);
}


TEST_F(Dispatcher, NeverLaunchesFromTheCurrentFolderWhenLocalAppDataIsUnresolved) {
    // Without the folder the command must reject rather than build a relative path, so no process
    // start may be recorded.
    fake.folders.known.erase(KnownFolder::local_app_data);
    EXPECT_TRUE(send("launch_app"));
    EXPECT_TRUE(fake.processes.starts.empty());
    const std::vector<Reply> expected = {
        {false, R"("Cannot start Brenvale: the folder for local application data could not be found")"},
    };
    EXPECT_EQ(replies.seen(), expected);
}
TEST_F(Dispatcher, LeavesUnknownNamesToTheShell) {
    // Each name differs from a real command only by case, a space, a prefix, a suffix or
    // emptiness, so matching must be exact.
    for (const char* name : {"Install_status", "install_status ", " installer_mode", "launch", "launch_app_",
                             "INSTALLER_INSTALL", "installer", ""}) {
        EXPECT_FALSE(send(name)) << name;
    }
    // Eleven bytes ending in a NUL: a comparison that stopped at the NUL would see launch_app.
    const std::string nul_inside("launch_app\0", 11);
    EXPECT_FALSE(send(nul_inside));
    EXPECT_EQ(app.held_task_count(), 0u);
    EXPECT_TRUE(fake.processes.starts.empty());
    EXPECT_TRUE(fake.registry.calls.empty());
    // Each of the nine unknown names still yields one rejection that names the command as sent,
    // trailing space included.
    const auto seen = replies.seen();
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0], (Reply{false, R"("Command Install_status not found")"}));
    EXPECT_EQ(seen[1], (Reply{false, R"("Command install_status  not found")"}));
}

TEST_F(Dispatcher, RunsALongCommandAsATaskAndServesQuickOnesMeanwhile) {
    EXPECT_TRUE(send("installer_install", args(R"({"desktopShortcut":true})")));
    // The install became a held task instead of being answered.
    EXPECT_EQ(app.held_task_count(), 1u);
    EXPECT_TRUE(replies.seen().empty());  // the page's promise stays open
    // A quick command is answered while the install task waits, so its reply comes first.
    EXPECT_TRUE(send("installer_mode"));
    EXPECT_EQ(replies.seen().size(), 1u);
    // Running the task resolves the install with the engine's path, JSON-escaped, and emits the
    // shortcut progress event.
    app.run_held_tasks();
    const std::vector<Reply> expected = {
        {true, R"("install")"},
        {true, R"("C:\\Users\\a \"b\"\\AppData\\Local\\Brenvale\\brenvale.exe")"},
    };
    EXPECT_EQ(replies.seen(), expected);
    EXPECT_EQ(app.events(), (std::vector<testing::FakeApp::Event>{
                                {"install_progress", R"({"pct":5,"label":"shortcut"})"}}));
}

TEST_F(Dispatcher, HandsTheDecodedFlagsToTheEngines) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"eraseData":true,"removeModels":false})", R"({"pct":10,"label":"-+data"})"},
        {R"({"removeModels":true,"eraseData":false,"extra":1})", R"({"pct":10,"label":"models+-"})"},
    };
    // Key order and an extra key do not change decoding; the label depends on the two flags alone.
    for (const auto& [arguments, event] : cases) {
        // Tasks run at once here and join_tasks waits for them, so each case's last event and last
        // reply belong to that call.
        app.hold_tasks = false;
        EXPECT_TRUE(send("installer_uninstall", args(arguments)));
        app.join_tasks();
        EXPECT_EQ(app.events().back().payload, event) << arguments;
        EXPECT_EQ(replies.seen().back(), (Reply{true, "null"})) << arguments;
    }
    EXPECT_TRUE(send("installer_install", args(R"({"desktopShortcut":false})")));
    app.join_tasks();
    EXPECT_EQ(app.events().back().payload, R"({"pct":5,"label":"no shortcut"})");
}

TEST_F(Dispatcher, RejectsWithTheEngineErrorsDisplayText) {
    // The install error carries a prefix and the uninstall reason contains quotes, which the reply
    // must escape.
    install_error = os_error(os_code(OsCondition::access_denied)).with_prefix("i/o error: ");
    uninstall_error = Error::reason("uninstall went \"wrong\"");
    app.hold_tasks = false;
    EXPECT_TRUE(send("installer_install", args(R"({"desktopShortcut":true})")));
    app.join_tasks();
    EXPECT_TRUE(send("installer_uninstall", args(R"({"removeModels":true,"eraseData":true})")));
    app.join_tasks();
    const std::vector<Reply> expected = {
        {false, to_json_text(Json(display_text(*install_error)))},
        {false, R"("uninstall went \"wrong\"")"},
    };
    EXPECT_EQ(replies.seen(), expected);
}

TEST_F(Dispatcher, RejectsBadArgumentsBeforeTheEngineStarts) {
    // Expected texts are JSON string bodies, so the quotes around yes appear escaped. In the
    // second and fifth cases removeModels is reported even though eraseData is bad or unread too,
    // so removeModels is checked first.
    const std::tuple<const char*, CallArguments, const char*> cases[] = {
        {"installer_uninstall", args(R"({"removeModels":true})"),
         "invalid args `eraseData` for command `installer_uninstall`: command installer_uninstall missing "
         "required key eraseData"},
        {"installer_uninstall", args(R"({"eraseData":"no","removeModels":1})"),
         "invalid args `removeModels` for command `installer_uninstall`: invalid type: integer 1, expected a "
         "boolean"},
        {"installer_install", args(R"({"desktopShortcut":"yes"})"),
         "invalid args `desktopShortcut` for command `installer_install`: invalid type: string \\\"yes\\\", "
         "expected a boolean"},
        {"installer_install", args("null"),
         "invalid args `desktopShortcut` for command `installer_install`: command installer_install missing "
         "required key desktopShortcut"},
        {"installer_uninstall", RawBytes{{'{', '}'}},
         "invalid args `removeModels` for command `installer_uninstall`: command installer_uninstall expected a "
         "value for key removeModels but the IPC call used a bytes payload"},
    };
    for (const auto& [command, arguments, text] : cases) {
        EXPECT_TRUE(send(command, arguments));
        // Whether the rejection comes inside the call or from a task, running the held tasks makes
        // it appear before the check.
        app.run_held_tasks();
        EXPECT_EQ(replies.seen().back(), (Reply{false, '"' + std::string(text) + '"'})) << text;
    }
    // Neither engine ran, and no registry or file work was done.
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(fake.registry.calls.empty());
    EXPECT_TRUE(fake.files.calls.empty());
}

// Long commands from several page calls, each task on its own thread as soon as it is spawned.
TEST(LongCommands, RunOneAtATimeInTheOrderTheyCame) {
    testing::FakePlatform fake;
    InstallerModeCell mode;
    testing::FakeApp app;
    Replies replies;
    std::mutex mutex;
    std::vector<std::string> ran;
    int running = 0;
    bool overlapped = false;
    const auto run = [&](std::string label) {
        {
            std::lock_guard lock(mutex);
            overlapped = overlapped || running > 0;
            ++running;
            ran.push_back(label);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // long enough for a rival to start
        std::lock_guard lock(mutex);
        --running;
        return label;
    };
    const Engines engines{
        [&](AppHandle&, const Platform&, bool shortcut) -> Result<std::string> {
            return run(shortcut ? "install+shortcut" : "install");
        },
        [&](AppHandle&, const Platform&, bool models, bool data) -> Result<void> {
            run(std::string("uninstall") + (models ? "+models" : "") + (data ? "+data" : ""));
            return {};
        },
    };
    const InvokeHandler handler = make_invoke_handler(fake.platform(), mode, engines);
    const std::pair<const char*, const char*> calls[] = {
        {"installer_install", R"({"desktopShortcut":true})"},
        {"installer_uninstall", R"({"removeModels":true,"eraseData":false})"},
        {"installer_install", R"({"desktopShortcut":false})"},
        {"installer_uninstall", R"({"removeModels":false,"eraseData":true})"},
        {"installer_uninstall", R"({"removeModels":false,"eraseData":false})"},
        {"installer_install", R"({"desktopShortcut":true})"},
    };
    // All six calls are accepted before any task is joined, so they are in flight together.
    for (const auto& [name, arguments] : calls) EXPECT_TRUE(handler(app, replies.call(name, args(arguments))));
    app.join_tasks();

    EXPECT_FALSE(overlapped);
    EXPECT_EQ(ran, (std::vector<std::string>{"install+shortcut", "uninstall+models", "install", "uninstall+data",
                                             "uninstall", "install+shortcut"}));
    // Installs resolve with the engine's string and uninstalls with null, in the order sent.
    const std::vector<Reply> expected = {
        {true, R"("install+shortcut")"}, {true, "null"}, {true, R"("install")"},
        {true, "null"},                  {true, "null"}, {true, R"("install+shortcut")"},
    };
    EXPECT_EQ(replies.seen(), expected);
}

// The real process layer: starting an executable that is not there.
TEST(LaunchApp, RejectsWithTheSystemsTextWhenTheAppIsMissing) {
    testing::ScratchFolder scratch;
    // The Brenvale folder exists but brenvale.exe does not, so the real start fails with the
    // system's not-found error.
    std::filesystem::create_directories(scratch / "Brenvale");
    testing::FakePlatform fake;
    fake.folders.known[KnownFolder::local_app_data] = scratch.path();
    LayerProcesses processes;
    // Every part is fake except the process layer.
    const Platform platform{fake.folders, fake.registry, fake.files, processes, fake.sleeper, fake.https, fake.signatures};
    InstallerModeCell mode;
    testing::FakeApp app;
    Replies replies;
    // No engines are given, since launch_app does not use them.
    EXPECT_TRUE(make_invoke_handler(platform, mode, Engines{})(app, replies.call("launch_app", Json::object())));
    const std::string text = display_text(os_error(os_code(OsCondition::not_found)));
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    // The text must hold the system's own message before the code suffix, not just the suffix.
    EXPECT_GT(text.size(), std::string_view(" (os error 2)").size());
    EXPECT_EQ(replies.seen(), (std::vector<Reply>{{false, to_json_text(Json(text))}}));
}

}  // namespace
}  // namespace brenvale
