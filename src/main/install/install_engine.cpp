#include "main/install/install_engine.h"

#include <array>
#include <filesystem>

#include "base/text.h"
#include "main/install/extract.h"
#include "main/locations.h"
#include "main/product.h"
#include "main/progress.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;

// Names that older installers gave their uninstaller; usually one file on a case-blind disk.
constexpr std::array<std::string_view, 3> LEGACY_UNINSTALLERS = {
    "Uninstall brenvale.exe", "uninstall brenvale.exe", "Uninstall Brenvale.exe"};

bool exists(FileSystem& files, const fs::path& path) { return files.metadata(path).has_value(); }

// A relative folder would land under whatever the current folder happens to be.
Result<void> refuse_relative_folder(const fs::path& install_folder) {
    if (install_folder.is_absolute()) return {};
    return fail(Error::reason("Cannot install: the folder for local application data could not be found"));
}

// Failures are dropped: a copy that keeps running only makes the clearing retry.
void close_running_app(Processes& processes) { (void)processes.close_processes_named(APP_EXE_NAME); }

// Removes the old install folder in a bounded number of tries; a folder still held open by
// something is installed over.
void clear_install_folder(FileSystem& files, Sleeper& sleeper, const fs::path& install_folder) {
    for (int attempt = 0; attempt < CLEAR_ATTEMPTS; ++attempt) {
        if (!exists(files, install_folder)) return;
        if (files.remove_tree(install_folder)) return;
        sleeper.sleep(CLEAR_RETRY_DELAY);
    }
}

void delete_legacy_uninstallers(FileSystem& files, const fs::path& install_folder) {
    for (const auto name : LEGACY_UNINSTALLERS) (void)files.delete_file(join(install_folder, name));
}

void copy_uninstaller(const Platform& platform, const fs::path& install_folder) {
    const auto running = platform.processes.current_executable();
    if (!running) return;
    (void)platform.files.copy_file(*running, join(install_folder, UNINSTALLER_EXE_NAME));
}

}  // namespace

Result<std::string> run_install(AppHandle& app, const Platform& platform, bool desktop_shortcut,
                                const InstallSteps& steps, std::span<const std::uint8_t> payload) {
    const fs::path install_folder = install_dir(platform.folders);
    const fs::path app_exe = join(install_folder, APP_EXE_NAME);
    if (auto refused = refuse_relative_folder(install_folder); !refused) return fail(refused.error());

    if (exists(platform.files, app_exe)) {
        emit_progress(app, INSTALL_PROGRESS, 5, "Closing the current version…");
        close_running_app(platform.processes);
        clear_install_folder(platform.files, platform.sleeper, install_folder);
    } else {
        emit_progress(app, INSTALL_PROGRESS, 5, "Preparing…");
    }

    steps.ensure_webview2_runtime();

    if (auto created = platform.files.create_directories(install_folder); !created) return fail(created.error());

    emit_progress(app, INSTALL_PROGRESS, 20, "Extracting application files…");
    if (auto extracted = extract_archive(payload, install_folder, platform.files); !extracted) {
        return fail(extracted.error());
    }

    delete_legacy_uninstallers(platform.files, install_folder);
    copy_uninstaller(platform, install_folder);

    steps.create_shortcuts(install_folder, desktop_shortcut);
    if (auto registered = steps.register_app(install_folder); !registered) return fail(registered.error());

    emit_progress(app, INSTALL_PROGRESS, 100, "Done");
    return path_text(app_exe);
}

}  // namespace brenvale
