// The command dispatcher that start-up registers with the shell: the page's five commands.
#pragma once

#include <functional>
#include <string>

#include "main/installer_mode.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace brenvale {

// The bodies of the two long commands, as their tasks call them once the arguments decode.
struct Engines {
    std::function<Result<std::string>(AppHandle&, const Platform&, bool desktop_shortcut)> install;
    std::function<Result<void>(AppHandle&, const Platform&, bool remove_models, bool erase_data)> uninstall;
};

// The production dispatcher: the process's INSTALLER_MODE and the real engines.
[[nodiscard]] InvokeHandler make_invoke_handler(const Platform& platform);

// `install_status`, `installer_mode` and `launch_app` are answered inside the call;
// `installer_install` and `installer_uninstall` move the whole call into a task on the
// shell's run time and return at once, and these run one at a time in the order they came
// (a later one waits on its worker); any other name is dropped (the shell then rejects it
// as not found) and gives false. `mode` must outlive the handler and its tasks.
[[nodiscard]] InvokeHandler make_invoke_handler(const Platform& platform, const InstallerModeCell& mode,
                                                Engines engines);

}  // namespace brenvale
