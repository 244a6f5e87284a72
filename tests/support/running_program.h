// Host only: a program started from a file for a test, so that the file is in use (a write to
// it is refused as "text file busy") until the test ends, when it is ended by its own id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace brenvale::testing {

class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& program, std::string argument) : program_(program) {
        std::string path = program.string();
        char* argv[] = {path.data(), argument.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // Waits up to two seconds for the program to run from its file; false if it never does.
    [[nodiscard]] bool holds_its_file() const {
        if (pid_ <= 0) return false;
        for (int tries = 0; tries < 200; ++tries) {
            const int fd = ::open(program_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 && errno == ETXTBSY) return true;
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::filesystem::path program_;
    pid_t pid_ = -1;
};

}  // namespace brenvale::testing
