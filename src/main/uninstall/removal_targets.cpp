/*
 * Computes the paths that the uninstall removes, each from a known folder resolved at the call. An
 * unresolved or relative folder gives no target, unlike known_folder_or_relative in locations,
 * which falls back to a bare relative name. So no target here is ever a relative path. The two
 * model folders hang off the roaming data target and vanish with it.
 */
#include "main/uninstall/removal_targets.h"

#include <string>
#include <string_view>

#include "main/locations.h"
#include "main/product.h"

namespace brenvale {
namespace {

// The known folder joined with `relative`; nothing unless the folder resolves to an absolute path.
RemovalTarget under_known_folder(const Folders& folders, KnownFolder folder, std::string_view relative) {
    const auto base = known_folder_path(folders, folder);
    if (!base || !base->is_absolute()) return std::nullopt;
    return join(*base, relative);
}

}  // namespace

RemovalTarget install_folder_target(const Folders& folders) {
    return under_known_folder(folders, KnownFolder::local_app_data, PRODUCT_NAME);
}

RemovalTarget start_menu_shortcut_target(const Folders& folders) {
    // One relative piece with forward slashes, which join keeps as written, e.g.
    // ...\Roaming\Microsoft/Windows/Start Menu/Programs/Brenvale.lnk.
    const std::string shortcut = std::string(START_MENU_PROGRAMS) + "/" + std::string(SHORTCUT_FILE_NAME);
    return under_known_folder(folders, KnownFolder::roaming_app_data, shortcut);
}

RemovalTarget desktop_shortcut_target(const Folders& folders) {
    return under_known_folder(folders, KnownFolder::desktop, SHORTCUT_FILE_NAME);
}

RemovalTarget roaming_data_target(const Folders& folders) {
    return under_known_folder(folders, KnownFolder::roaming_app_data, APP_IDENTIFIER);
}

RemovalTarget local_data_target(const Folders& folders) {
    return under_known_folder(folders, KnownFolder::local_app_data, APP_IDENTIFIER);
}

std::array<RemovalTarget, 2> model_folder_targets(const Folders& folders) {
    const RemovalTarget data = roaming_data_target(folders);
    // Both entries are empty whenever the roaming data folder has no target; the order is models,
    // then bin.
    const auto inside_data = [&](std::string_view name) -> RemovalTarget {
        if (!data) return std::nullopt;
        return join(*data, name);
    };
    return {inside_data("models"), inside_data("bin")};
}

}  // namespace brenvale
