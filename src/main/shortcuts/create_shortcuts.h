// The install step that gives the user a Start-menu entry and, when asked, a desktop icon.
#pragma once

#include <filesystem>

#include "platform/platform.h"
#include "shell/shell.h"

namespace brenvale {

// Writes "Brenvale.lnk" to the installed executable in the user's Programs folder (created
// when missing) and, when `desktop_shortcut` is set, on the Desktop. Never fails: a folder
// that is unresolved, a missing target or a failed write only skips that shortcut.
void create_shortcuts(AppHandle& app, const Platform& platform, const std::filesystem::path& install_dir,
                      bool desktop_shortcut);

}  // namespace brenvale
