// The hand-over on the real host layer: a real copy that keeps its execute permission and a
// real start of it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "main/startup/startup.h"
#include "platform/host/files.h"
#include "platform/host/processes.h"
#include "support/fake_platform.h"
#include "support/running_program.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

using testing::FakePlatform;
using testing::ScratchFolder;

// The real layer's processes, with a chosen program standing in for the running executable.
class ProcessesRunning final : public Processes {
public:
    // Starts and closes go to the real host processes. Only current_executable is replaced, so the
    // hand-over copies the given program instead of the test binary.
    explicit ProcessesRunning(std::filesystem::path executable) : executable_(std::move(executable)) {}
    Result<std::unique_ptr<ChildProcess>> start(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                StartOptions options) override {
        return real_.start(program, arguments, options);
    }
    Result<std::filesystem::path> current_executable() override { return executable_; }
    Result<void> close_processes_named(std::string_view image_name) override {
        return real_.close_processes_named(image_name);
    }

private:
    host::HostProcesses real_;
    std::filesystem::path executable_;
};

// Polls for a sibling "<path>.done" marker up to 500 times at 10 ms, about five seconds. It then
// reads the file whether or not the marker came. A missing file reads as empty text, so a timeout
// shows as a mismatch rather than a hang.
std::string wait_for_file(const std::filesystem::path& path) {
    for (int i = 0; i < 500 && !std::filesystem::exists(path.string() + ".done"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HandOver, StartsARealCopyWithExactlyItsTwoArguments) {
    ScratchFolder scratch;
    const auto program = scratch / "setup";
    const auto record = scratch / "arguments";
    {
        std::ofstream script(program);
        // The script writes every argument in brackets to the record before touching the marker,
        // so once the marker exists the record is complete.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >'" << record.string() << "'\n"
               << "touch '" << record.string() << ".done'\n";
    }
    // owner_all sets the execute bit, and the staged copy can only run if the copy keeps it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(scratch / "temp");

    FakePlatform fakes;
    fakes.folders.temporary = scratch / "temp";
    host::HostFileSystem files;
    ProcessesRunning processes(program);
    Platform platform{fakes.folders, fakes.registry, files, processes, fakes.sleeper, fakes.https, fakes.signatures};

    ASSERT_TRUE(hand_over_uninstall(platform));
    EXPECT_EQ(wait_for_file(record), "[--uninstall][--staged]");
}

TEST(HandOver, FailsWhileAnEarlierStagedCopyStillRuns) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "temp");
    const auto staged = scratch / "temp" / "brenvale-uninstall.exe";
    // The staged name is taken by a running copy of sleep, kept alive for 30 seconds.
    std::filesystem::copy_file("/bin/sleep", staged);
    const testing::RunningProgram earlier(staged, "30");
    ASSERT_TRUE(earlier.holds_its_file());

    FakePlatform fakes;
    fakes.folders.temporary = scratch / "temp";
    // Processes are fakes here, so any start would only be recorded in `starts`; the host file
    // system makes the real copy attempt.
    fakes.processes.executable = "/bin/true";
    host::HostFileSystem files;
    Platform platform{fakes.folders, fakes.registry, files, fakes.processes, fakes.sleeper, fakes.https, fakes.signatures};

    // The running file cannot be replaced (text file busy), so nothing is started.
    EXPECT_FALSE(hand_over_uninstall(platform));
    EXPECT_TRUE(fakes.processes.starts.empty());
}

}  // namespace
}  // namespace brenvale
