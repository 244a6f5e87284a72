/*
 * Runs the uninstall as four steps in a fixed order: the install folder, the shortcuts, the
 * registry keys, then user data. Each step reports its percentage before it acts. Every removal
 * result is dropped, so a failure never stops a later step.
 */
#include "main/uninstall/run_uninstall.h"

#include <cstdint>
#include <string_view>

#include "main/product.h"
#include "main/progress.h"
#include "main/uninstall/removal_targets.h"

namespace brenvale {
namespace {

void report(AppHandle& app, std::int32_t pct, std::string_view label) {
    emit_progress(app, UNINSTALL_PROGRESS, pct, label);
}

// A folder with everything in it; a link inside goes as a link, its target untouched.
void remove_folder(FileSystem& files, const RemovalTarget& folder) {
    // An empty target (an unresolved known folder) is skipped, and the remove_tree result is
    // ignored.
    if (folder) (void)files.remove_tree(*folder);
}

void remove_file(FileSystem& files, const RemovalTarget& file) {
    if (file) (void)files.delete_file(*file);
}

void remove_application_files(AppHandle& app, const Platform& platform) {
    report(app, 10, "Removing application files\u2026");
    remove_folder(platform.files, install_folder_target(platform.folders));
}

void remove_shortcuts(AppHandle& app, const Platform& platform) {
    report(app, 45, "Removing shortcuts\u2026");
    remove_file(platform.files, start_menu_shortcut_target(platform.folders));
    remove_file(platform.files, desktop_shortcut_target(platform.folders));
}

void unregister(AppHandle& app, const Platform& platform) {
    report(app, 65, "Unregistering brenvale:// protocol\u2026");
    // The machine-wide scheme key goes too where the rights allow; without them it stays.
    (void)platform.registry.delete_tree(RegistryRoot::current_user, URL_SCHEME_KEY_PATH);
    (void)platform.registry.delete_tree(RegistryRoot::local_machine, URL_SCHEME_KEY_PATH);
    (void)platform.registry.delete_tree(RegistryRoot::current_user, UNINSTALL_KEY_PATH);
}

// With both flags false nothing is removed and no 82% event is sent. erase_data wins because the
// roaming data folder already contains "models" and "bin".
void remove_data(AppHandle& app, const Platform& platform, bool remove_models, bool erase_data) {
    if (erase_data) {
        report(app, 82, "Deleting projects & media\u2026");
        remove_folder(platform.files, roaming_data_target(platform.folders));
        remove_folder(platform.files, local_data_target(platform.folders));
    } else if (remove_models) {
        report(app, 82, "Removing downloaded models\u2026");
        // Removes "models" and then "bin"; a target that is empty is skipped.
        for (const auto& folder : model_folder_targets(platform.folders)) remove_folder(platform.files, folder);
    }
}

}  // namespace

void run_uninstall(AppHandle& app, const Platform& platform, bool remove_models, bool erase_data) {
    remove_application_files(app, platform);
    remove_shortcuts(app, platform);
    unregister(app, platform);
    remove_data(app, platform, remove_models, erase_data);
    // Sent even when some removals failed, since their results were dropped.
    report(app, 100, "Done");
}

}  // namespace brenvale
