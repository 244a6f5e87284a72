// An update on the host layer with the demo app running from the install folder: the app and
// its child are ended before the folder is cleared, and the new files are in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "main/install/install_engine.h"
#include "main/install/payload.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/scratch_folder.h"

// The bystander process is spawned with this process's full environment.
extern char** environ;

namespace brenvale {
namespace {

namespace fs = std::filesystem;

// A process counts as ended when its /proc stat entry can no longer be read, or when its state
// field, right after the parenthesised name, is Z (exited but not yet reaped).
bool has_ended(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return true;
    return line.find(") Z ") != std::string::npos;
}

// Installs into a scratch Local folder twice: the second install is the update that has to deal
// with the app started from the first.
class RealUpdateTest : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    testing::FakePlatform fake;
    fs::path folder = scratch / "Local" / "Brenvale";
    fs::path record = scratch / "record.txt";
    pid_t app_pid = -1;
    pid_t child_pid = -1;

    void SetUp() override {
        fs::create_directories(scratch / "Local");
        fake.folders.known[KnownFolder::local_app_data] = scratch / "Local";
    }
    void TearDown() override {
        // Kills whichever of the app and its child are still recorded. Only the app is this
        // process's own child, so only the app is reaped, and without waiting.
        for (const pid_t pid : {app_pid, child_pid}) {
            if (pid > 0) ::kill(pid, SIGKILL);
        }
        if (app_pid > 0) ::waitpid(app_pid, nullptr, WNOHANG);
    }

    // Keeps the fake folders, registry, files and the rest, but uses the system's real process
    // handling. The engine can then find and end the running app, while file operations are still
    // counted by the fake.
    Platform platform_with_real_processes() {
        Platform platform = fake.platform();
        return Platform{platform.folders, platform.registry,      platform.files, system_platform().processes,
                        platform.sleeper, platform.https, platform.signatures};
    }

    Result<std::string> install() {
        // Uses a fresh FakeApp and no-op steps with no desktop shortcut. Only the engine's effect
        // on the folder and on processes is checked.
        testing::FakeApp app;
        const InstallSteps steps{[] {}, [](const fs::path&, bool) {}, [](const fs::path&) -> Result<void> { return {}; }};
        return run_install(app, platform_with_real_processes(), false, steps, app_payload());
    }

    // Starts the installed app so that it stays running with a child, and learns both ids.
    void start_installed_app() {
        const std::string program = (folder / "brenvale.exe").string();
        // The environment holds only these two variables. With them the demo stays running with a
        // child and writes "child <pid>" into the record file.
        std::vector<std::string> environment = {"BRENVALE_DEMO_STAY=child", "BRENVALE_DEMO_RECORD=" + record.string()};
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(::posix_spawn(&app_pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        // Polls the record up to 500 times at 10 ms (about five seconds) until it names the child.
        for (int tries = 0; tries < 500 && child_pid <= 0; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(record);
            for (std::string word; in >> word;) {
                if (word == "child") in >> child_pid;
            }
        }
        ASSERT_GT(child_pid, 0) << "the demo app did not report its child";
    }
};

TEST_F(RealUpdateTest, EndsTheRunningAppAndItsChildThenReplacesTheFolder) {
    ASSERT_TRUE(install());
    start_installed_app();
    // A process of another name that is no descendant of the app is left alone.
    pid_t bystander = -1;
    char sleep_program[] = "/bin/sleep";
    char seconds[] = "30";
    char* bystander_argv[] = {sleep_program, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&bystander, sleep_program, nullptr, nullptr, bystander_argv, environ), 0);
    std::ofstream(folder / "notes.txt") << "from the old version";

    const auto result = install();
    ASSERT_TRUE(result) << display_text(result.error());

    int status = 0;
    // The app is reaped here and its pid cleared, so TearDown never signals a pid the system may
    // have reused.
    ASSERT_EQ(::waitpid(app_pid, &status, 0), app_pid);
    app_pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The app's child is not this process's child and cannot be waited for, so its end is polled
    // up to 200 times at 10 ms.
    for (int tries = 0; tries < 200 && !has_ended(child_pid); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(has_ended(child_pid));
    EXPECT_FALSE(has_ended(bystander));
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
    // notes.txt existed only in the old folder. Its absence, together with exactly one
    // remove_tree, shows the folder was cleared before the new files went in.
    EXPECT_FALSE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "brenvale.exe"));
    EXPECT_EQ(fake.files.count(testing::FakeFileSystem::Operation::remove_tree), 1);
}

}  // namespace
}  // namespace brenvale
