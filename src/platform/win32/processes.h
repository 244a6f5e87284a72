#pragma once

#include <string>

#include "platform/processes.h"

namespace brenvale::win32 {

// One argument quoted by the rules that CommandLineToArgvW and the C runtime undo.
[[nodiscard]] std::wstring quote_argument(std::wstring_view argument);

// The program in double quotes, then each argument quoted, separated by blanks.
[[nodiscard]] std::wstring command_line(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments);

class Win32Processes final : public Processes {
public:
    [[nodiscard]] Result<std::unique_ptr<ChildProcess>> start(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments,
                                                              StartOptions options) override;
    [[nodiscard]] Result<std::filesystem::path> current_executable() override;
    [[nodiscard]] Result<void> close_processes_named(std::string_view image_name) override;
};

class Win32Sleeper final : public Sleeper {
public:
    void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace brenvale::win32
