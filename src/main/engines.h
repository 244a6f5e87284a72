// The bodies of the two long page commands, as their tasks call them once the arguments are
// decoded. Each runs to its end on the calling worker thread.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace brenvale {

// Installs or updates the app with the production steps; the installed executable's path as text.
[[nodiscard]] Result<std::string> install_for_page(AppHandle& app, const Platform& platform, bool desktop_shortcut);

// Uninstalls the app; removes the models or all data as asked.
[[nodiscard]] Result<void> uninstall_for_page(AppHandle& app, const Platform& platform, bool remove_models,
                                              bool erase_data);

}  // namespace brenvale
