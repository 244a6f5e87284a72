// Process entry of Brenvale Setup.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "main/commands/invoke_handler.h"
#include "main/installer_mode.h"
#include "main/startup/startup.h"
#include "platform/arguments.h"
#include "platform/dll_search.h"
#include "platform/platform.h"
#include "shell/runner.h"

namespace {

// From whichever thread needed the library: nothing of the run can go on without it.
[[noreturn]] void end_for_missing_library(const brenvale::Error& error) {
    brenvale::report_failed_run(std::cerr, error);
    std::cerr.flush();
    std::_Exit(brenvale::EXIT_SHELL_FAILED);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brenvale;
    restrict_dll_search();
    on_missing_system_library(end_for_missing_library);
    const std::vector<std::string> arguments = process_arguments(argc, argv);
    Platform& platform = system_platform();
    StartupServices services{
        .platform = platform,
        .mode = INSTALLER_MODE,
        .build_context = compiled_app_context,
        .run_shell = run_shell,
        .invoke = make_invoke_handler(platform),
        .errors = std::cerr,
    };
    const int exit_code = run_startup(arguments, services);
    // A long command may still run on a worker once the window has closed, and it uses the
    // platform's statics: the process ends here, the command with it, without destroying them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exit_code);
}
