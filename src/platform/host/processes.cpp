/*
 * Starts, waits for and kills host processes with posix_spawn, waitpid and signals, reading other
 * processes from /proc. close_processes_named lists the current user's processes with their
 * parents and executable names, widens the named ones to all their descendants, sends SIGKILL,
 * then waits for each to be gone. HostChild owns a started child until it is waited for or handed
 * to a reaper thread.
 */
#include "platform/host/processes.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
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
        // Marks the child as reaped, so the destructor starts no reaper and a second wait returns
        // at once.
        pid_ = -1;
        return {};
    }

private:
    pid_t pid_;
};

struct RunningProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string image_name;  // file name of its executable; empty when it cannot be read
};

std::optional<pid_t> pid_from_name(std::string_view name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The parent's id from /proc/<pid>/stat: the fourth field, after the command name in parentheses.
std::optional<pid_t> parent_of(const std::filesystem::path& proc_entry) {
    std::ifstream stat_file(proc_entry / "stat");
    std::string line;
    if (!std::getline(stat_file, line)) return std::nullopt;
    // rfind is used because the command name itself may hold ')' or spaces. For example, '42 (a)
    // b) S 7 ...' leaves ' S 7 ...', and dropping ' S ' gives 7.
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(line).substr(close_paren + 1);  // " S <ppid> ..."
    if (rest.size() < 4) return std::nullopt;
    rest.remove_prefix(3);
    return pid_from_name(rest.substr(0, rest.find(' ')));
}

std::string image_name_of(const std::filesystem::path& proc_entry) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(proc_entry / "exe", error).string();
    if (error) return {};
    constexpr std::string_view deleted = " (deleted)";
    // The kernel appends ' (deleted)' to the link once the executable file has been removed or
    // replaced.
    if (target.ends_with(deleted)) target.resize(target.size() - deleted.size());
    return std::filesystem::path(target).filename().string();
}

// Every process of the current user but this one.
std::vector<RunningProcess> processes_of_current_user() {
    std::vector<RunningProcess> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto pid = pid_from_name(entry.path().filename().string());
        if (!pid || *pid == ::getpid()) continue;
        struct stat info{};
        // A process's /proc folder is owned by that process's user, so its uid selects the current
        // user's processes.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
        const auto parent = parent_of(entry.path());
        if (!parent) continue;
        found.push_back(RunningProcess{*pid, *parent, image_name_of(entry.path())});
    }
    return found;
}

bool has_ended(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // An unreadable stat means the process is gone. Z (zombie) and X (dead) also count as ended,
    // since a killed child of this process stays a zombie until it is waited for.
    if (!std::getline(stat_file, line)) return true;
    const auto close_paren = line.rfind(')');
    return close_paren == std::string::npos || line.compare(close_paren, 3, ") Z") == 0 ||
           line.compare(close_paren, 3, ") X") == 0;
}

}  // namespace

// The host's stand-in for taskkill /F /T /IM: SIGKILL to the named processes and their descendants.
Result<void> HostProcesses::close_processes_named(std::string_view image_name) {
    const std::vector<RunningProcess> running = processes_of_current_user();
    std::set<pid_t> doomed;
    for (const auto& process : running) {
        if (process.image_name == image_name) doomed.insert(process.pid);
    }
    // Repeats passes until one adds nothing, so a child listed before its parent is still found.
    // For example, with C listed before B, B a child of named A and C a child of B, pass one adds
    // B and pass two adds C.
    for (bool grew = !doomed.empty(); grew;) {
        grew = false;
        for (const auto& process : running) {
            if (doomed.contains(process.parent) && doomed.insert(process.pid).second) grew = true;
        }
    }
    // Failures of kill are ignored, so a process that already ended does no harm; the call always
    // returns success.
    for (const pid_t pid : doomed) ::kill(pid, SIGKILL);
    // SIGKILL is delivered asynchronously; give each process a moment to be gone, as taskkill does.
    for (const pid_t pid : doomed) {
        // Up to 200 checks 10 ms apart, about 2 s per process.
        for (int tries = 0; tries < 200 && !has_ended(pid); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return {};
}

Result<std::unique_ptr<ChildProcess>> HostProcesses::start(const std::filesystem::path& program,
                                                           const std::vector<std::string>& arguments,
                                                           StartOptions /*options*/) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into words, which must stay alive until posix_spawn returns; the list ends with
    // a null entry.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH and returns the error number instead of setting errno; the
    // child inherits this environment.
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
