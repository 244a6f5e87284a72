#include "main/shortcuts/create_shortcuts.h"

#include "main/locations.h"
#include "main/product.h"
#include "main/progress.h"
#include "main/shortcuts/shell_link.h"

namespace brenvale {
namespace {

// Each shortcut gets a link made afresh from the target as it is at that moment.
void write_shortcut(FileSystem& files, const std::filesystem::path& target, const std::filesystem::path& shortcut) {
    const auto link = make_shell_link(files, target);
    if (!link) return;
    (void)write_shell_link(files, shortcut, *link);
}

}  // namespace

void create_shortcuts(AppHandle& app, const Platform& platform, const std::filesystem::path& install_dir,
                      bool desktop_shortcut) {
    emit_progress(app, INSTALL_PROGRESS, 70, "Creating shortcuts…");
    const std::filesystem::path target = join(install_dir, APP_EXE_NAME);

    if (const auto roaming = known_folder_path(platform.folders, KnownFolder::roaming_app_data)) {
        const std::filesystem::path programs = join(*roaming, START_MENU_PROGRAMS);
        (void)platform.files.create_directories(programs);  // a missing folder fails the write below
        write_shortcut(platform.files, target, join(programs, SHORTCUT_FILE_NAME));
    }

    if (!desktop_shortcut) return;
    // The Desktop folder itself is never created.
    if (const auto desktop = known_folder_path(platform.folders, KnownFolder::desktop)) {
        write_shortcut(platform.files, target, join(*desktop, SHORTCUT_FILE_NAME));
    }
}

}  // namespace brenvale
