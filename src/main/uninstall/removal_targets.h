// What the uninstall removes, and where. Each target is an absolute path under a resolved
// known folder, or nothing: the relative fallback of an unresolved folder would name something
// in the process's current folder, and that must never be removed.
#pragma once

#include <array>
#include <filesystem>
#include <optional>

#include "platform/folders.h"

namespace brenvale {

using RemovalTarget = std::optional<std::filesystem::path>;

// install_dir: LocalAppData joined with "Brenvale".
[[nodiscard]] RemovalTarget install_folder_target(const Folders& folders);

// RoamingAppData joined with ".../Start Menu/Programs/Brenvale.lnk" as one piece.
[[nodiscard]] RemovalTarget start_menu_shortcut_target(const Folders& folders);

// Desktop joined with "Brenvale.lnk".
[[nodiscard]] RemovalTarget desktop_shortcut_target(const Folders& folders);

// app_data_dir: RoamingAppData joined with "com.brenvale.desktop".
[[nodiscard]] RemovalTarget roaming_data_target(const Folders& folders);

// LocalAppData joined with "com.brenvale.desktop".
[[nodiscard]] RemovalTarget local_data_target(const Folders& folders);

// "models", then "bin", inside the roaming data folder.
[[nodiscard]] std::array<RemovalTarget, 2> model_folder_targets(const Folders& folders);

}  // namespace brenvale
