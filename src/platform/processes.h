// Child processes and the running executable.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brenvale {

struct StartOptions {
    bool no_window = false;  // CREATE_NO_WINDOW on Windows; nothing on the host
    // The child gets the installer's standard input, output and error, so that a caller who
    // redirects them sees the child's output too. On the host every child gets them anyway.
    bool pass_standard_handles = false;
};

// A started child; its handles are released when this is destroyed, without waiting.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Waits, without a time-out, for the child to end; its exit code is not read.
    [[nodiscard]] virtual Result<void> wait() = 0;
};

class Processes {
public:
    virtual ~Processes() = default;

    // Starts `program` with `arguments` (program path not included). On Windows the command
    // line is the program in double quotes, then each argument quoted by the standard rules.
    [[nodiscard]] virtual Result<std::unique_ptr<ChildProcess>> start(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& arguments,
                                                                      StartOptions options) = 0;

    // The full path of the running executable.
    [[nodiscard]] virtual Result<std::filesystem::path> current_executable() = 0;

    // Ends, by force, every process of the current user whose executable has this file name,
    // together with its descendants, and returns once that is done.
    [[nodiscard]] virtual Result<void> close_processes_named(std::string_view image_name) = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace brenvale
