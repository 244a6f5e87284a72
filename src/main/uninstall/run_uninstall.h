// The uninstall engine: removes the app, its shortcuts and registration, and the data the
// user asked to lose, reporting each step as an uninstall_progress event.
#pragma once

#include "platform/platform.h"
#include "shell/shell.h"

namespace brenvale {

// Every removal is best effort: a failed one is dropped and the next step runs.
// `erase_data` takes precedence over `remove_models`, whose folders lie inside the data.
void run_uninstall(AppHandle& app, const Platform& platform, bool remove_models, bool erase_data);

}  // namespace brenvale
