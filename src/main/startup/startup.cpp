/*
 * Runs a process start from arguments to exit code. An unstaged uninstall first tries to pass
 * itself to a staged copy and ends with 0 if that copy starts. Otherwise the mode cell is set, the
 * context is built by the injected builder and checked, and the injected runner starts the shell
 * with the window-corner hook and the invoke handler. A failed check or a failed run prints one
 * line to the error stream and gives EXIT_SHELL_FAILED.
 */
#include "main/startup/startup.h"

#include <algorithm>

#include "main/locations.h"
#include "main/product.h"
#include "platform/window_corners.h"

namespace brenvale {
namespace {

// Exact match: "--Uninstall" or "--uninstall=1" do not count.
bool has_argument(std::span<const std::string> arguments, std::string_view wanted) {
    return std::ranges::any_of(arguments, [wanted](const std::string& argument) { return argument == wanted; });
}

// A context that fails the check is dropped and only its error comes back.
Result<AppContext> build_context_checked(const std::function<AppContext()>& build) {
    AppContext context = build();
    if (auto checked = check_app_context(context); !checked) return fail(checked.error());
    return context;
}

}  // namespace

StartFlags read_start_flags(std::span<const std::string> arguments) {
    return StartFlags{
        .uninstall = has_argument(arguments, "--uninstall") || has_argument(arguments, "/uninstall"),
        .staged = has_argument(arguments, "--staged"),
    };
}

bool hand_over_uninstall(Platform& platform) {
    auto executable = platform.processes.current_executable();
    // Each missing piece ends the hand-over early, with nothing copied or started.
    if (!executable) return false;
    auto temporary = platform.folders.temporary_folder();
    if (!temporary) return false;
    const std::filesystem::path staged = join(*temporary, STAGED_UNINSTALLER_NAME);
    if (!platform.files.copy_file(*executable, staged)) return false;
    // The child's handles are closed when `child` goes out of scope; it is not waited for.
    auto child =
        platform.processes.start(staged, {"--uninstall", "--staged"}, StartOptions{.pass_standard_handles = true});
    return child.has_value();
}

Result<void> apply_window_corners(AppHandle& app) {
    ShellWindow* window = app.window("main");
    // A missing window or native handle is not an error; the hook still succeeds.
    if (window == nullptr) return {};
    auto handle = window->native_handle();
    if (!handle) return {};
    // Systems without the preference keep their square corners; nothing to report.
    [[maybe_unused]] auto ignored = request_round_corners(*handle);
    return {};
}

int run_startup(std::span<const std::string> arguments, StartupServices& services) {
    const StartFlags flags = read_start_flags(arguments);
    // With --staged the copy never hands over again. A failed hand-over falls through, and this
    // process runs the uninstall itself.
    if (flags.uninstall && !flags.staged && hand_over_uninstall(services.platform)) return 0;

    // Set before the shell starts, so commands read the mode chosen here; a cell already set keeps
    // its old value.
    services.mode.set(flags.uninstall ? MODE_UNINSTALL : MODE_INSTALL);

    ShellParts parts{.setup = apply_window_corners, .invoke = services.invoke};
    auto context = build_context_checked(services.build_context);
    if (!context) {
        services.errors << "error while building the Brenvale Setup application context: "
                        << display_text(context.error()) << '\n';
        return EXIT_SHELL_FAILED;
    }
    // Returns only once the shell has ended; 0 needs both the check and the run to succeed.
    if (auto ran = services.run_shell(*context, std::move(parts)); !ran) {
        report_failed_run(services.errors, ran.error());
        return EXIT_SHELL_FAILED;
    }
    return 0;
}

void report_failed_run(std::ostream& errors, const Error& error) {
    errors << "error while running Brenvale Setup: " << display_text(error) << '\n';
}

}  // namespace brenvale
