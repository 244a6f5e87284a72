// Process entry of Brenvale Setup.
#include <iostream>

#include "main/installer_mode.h"
#include "main/startup/startup.h"
#include "platform/arguments.h"
#include "platform/platform.h"
#include "shell/runner.h"

int main(int argc, char** argv) {
    using namespace brenvale;
    const std::vector<std::string> arguments = process_arguments(argc, argv);
    StartupServices services{
        .platform = system_platform(),
        .mode = INSTALLER_MODE,
        .build_context = compiled_app_context,
        .run_shell = run_shell,
        // No page command is known yet: each call is answered "Command <name> not found".
        .invoke = [](AppHandle&, Invocation) { return false; },
        .errors = std::cerr,
    };
    return run_startup(arguments, services);
}
