// Known folders of the current user and the temporary folder.
#pragma once

#include <filesystem>
#include <optional>

namespace brenvale {

enum class KnownFolder { local_app_data, roaming_app_data, desktop };

class Folders {
public:
    virtual ~Folders() = default;

    // The folder's path, or nothing when the system cannot resolve it; a folder that
    // does not exist counts as unresolved (it is never created).
    [[nodiscard]] virtual std::optional<std::filesystem::path> known_folder(KnownFolder folder) const = 0;

    // The user's temporary folder with its trailing separator, or nothing.
    [[nodiscard]] virtual std::optional<std::filesystem::path> temporary_folder() const = 0;
};

}  // namespace brenvale
