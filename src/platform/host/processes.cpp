#include "platform/host/processes.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/os_error.h"

extern char** environ;

namespace brenvale::host {
namespace {

class HostChild final : public ChildProcess {
public:
    explicit HostChild(pid_t pid) : pid_(pid) {}
    ~HostChild() override {
        // Released without waiting: a reaper thread keeps the child from lingering as a zombie.
        if (pid_ > 0) std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); }).detach();
    }

    Result<void> wait() override {
        if (pid_ <= 0) return {};
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) return fail(last_os_error());
        }
        pid_ = -1;
        return {};
    }

private:
    pid_t pid_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> HostProcesses::start(const std::filesystem::path& program,
                                                           const std::vector<std::string>& arguments,
                                                           StartOptions /*options*/) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int status = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (status != 0) return fail(os_error(status));
    return std::make_unique<HostChild>(pid);
}

Result<std::filesystem::path> HostProcesses::current_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(os_error(error.value()));
    return path;
}

void HostSleeper::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace brenvale::host
