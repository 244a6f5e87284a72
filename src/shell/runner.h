// Running the shell: what start-up registers on it, and the backend's entry.
#pragma once

#include <functional>

#include "base/error.h"
#include "shell/app_context.h"
#include "shell/shell.h"

namespace brenvale {

// What start-up registers on the shell builder: the setup hook, then the command dispatcher.
struct ShellParts {
    SetupHook setup;
    InvokeHandler invoke;
};

// Creates the window from the context, serves the page and runs the event loop on the calling
// (main) thread. Success when the window was closed; an error when the shell cannot run.
using ShellRunner = std::function<Result<void>(const AppContext& context, ShellParts parts)>;

// The backend linked into the program (WebKitGTK on the host).
[[nodiscard]] Result<void> run_shell(const AppContext& context, ShellParts parts);

}  // namespace brenvale
