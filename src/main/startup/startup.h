// Process start-up: the mode switches, the hand-over of an uninstall to a staged copy in the
// temporary folder, the installer mode, then the shell.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "main/installer_mode.h"
#include "platform/platform.h"
#include "shell/app_context.h"
#include "shell/runner.h"

namespace brenvale {

struct StartFlags {
    bool uninstall = false;  // "--uninstall" or "/uninstall"
    bool staged = false;     // "--staged"
};

// Whole arguments, byte for byte; the program path position counts too.
[[nodiscard]] StartFlags read_start_flags(std::span<const std::string> arguments);

// Copies the running executable to the temporary folder as the staged uninstaller and starts
// it with "--uninstall --staged". False, silently, when any step fails.
[[nodiscard]] bool hand_over_uninstall(Platform& platform);

// The setup hook: asks for rounded corners on the window "main"; every failure is dropped.
[[nodiscard]] Result<void> apply_window_corners(AppHandle& app);

// What start-up runs with; main passes the real ones, tests their own.
struct StartupServices {
    Platform& platform;
    InstallerModeCell& mode;
    std::function<AppContext()> build_context;
    ShellRunner run_shell;
    InvokeHandler invoke;
    std::ostream& errors;
};

// The whole start-up sequence; returns the process exit code.
[[nodiscard]] int run_startup(std::span<const std::string> arguments, StartupServices& services);

inline constexpr int EXIT_SHELL_FAILED = 101;

// The report of a failure that ends the run, before the exit with EXIT_SHELL_FAILED.
void report_failed_run(std::ostream& errors, const Error& error);

}  // namespace brenvale
