/*
 * Resolves the known folders from XDG environment variables, falling back to folders under HOME,
 * and the temporary folder from TMPDIR; a known folder must already exist, while the temporary one
 * is not checked.
 */
#include "platform/host/folders.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace brenvale::host {
namespace {

std::optional<std::filesystem::path> from_environment(const char* variable, const char* home_relative) {
    std::filesystem::path folder;
    // An empty variable counts as unset. For example, with XDG_DATA_HOME unset and HOME=/home/u,
    // the result is /home/u/.local/share if that folder exists.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        folder = value;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::filesystem::path(home) / home_relative;
    } else {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> HostFolders::known_folder(KnownFolder folder) const {
    switch (folder) {
        case KnownFolder::local_app_data: return from_environment("XDG_DATA_HOME", ".local/share");
        case KnownFolder::roaming_app_data: return from_environment("XDG_CONFIG_HOME", ".config");
        case KnownFolder::desktop: return from_environment("XDG_DESKTOP_DIR", "Desktop");
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> HostFolders::temporary_folder() const {
    std::string folder = "/tmp";
    if (const char* value = std::getenv("TMPDIR"); value != nullptr && *value != '\0') folder = value;
    // Both sources are non-empty, so back() is safe; the separator is added only when it is
    // missing.
    if (folder.back() != '/') folder += '/';
    return std::filesystem::path(folder);
}

}  // namespace brenvale::host
