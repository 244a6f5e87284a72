/*
 * Declares the host's Processes and Sleeper, which are implemented with POSIX process calls and
 * the /proc folder.
 */
#pragma once

#include "platform/processes.h"

namespace brenvale::host {

class HostProcesses final : public Processes {
public:
    [[nodiscard]] Result<std::unique_ptr<ChildProcess>> start(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments,
                                                              StartOptions options) override;
    [[nodiscard]] Result<std::filesystem::path> current_executable() override;
    // Sends SIGKILL to the current user's processes with that executable file name, and to all
    // their descendants.
    [[nodiscard]] Result<void> close_processes_named(std::string_view image_name) override;
};

class HostSleeper final : public Sleeper {
public:
    void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace brenvale::host
