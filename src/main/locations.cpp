#include "main/locations.h"

#include "base/text.h"
#include "main/product.h"

namespace brenvale {

std::optional<std::filesystem::path> known_folder_path(const Folders& folders, KnownFolder folder) {
    return folders.known_folder(folder);
}

std::filesystem::path join(const std::filesystem::path& folder, std::string_view name) {
    // By text, not path's operator/: that gives "C:Brenvale" for a bare drive and lets a name
    // with a leading slash replace the folder.
    auto text = folder.native();
    if (!text.empty() && text.back() != '/' && text.back() != std::filesystem::path::preferred_separator) {
        text += std::filesystem::path::preferred_separator;
    }
    text += path_from_utf8(name).native();
    return std::filesystem::path(std::move(text));
}

std::filesystem::path known_folder_or_relative(const Folders& folders, KnownFolder folder, std::string_view name) {
    return join(known_folder_path(folders, folder).value_or(std::filesystem::path{}), name);
}

std::filesystem::path install_dir(const Folders& folders) {
    return known_folder_or_relative(folders, KnownFolder::local_app_data, PRODUCT_NAME);
}

std::filesystem::path app_data_dir(const Folders& folders) {
    return known_folder_or_relative(folders, KnownFolder::roaming_app_data, APP_IDENTIFIER);
}

}  // namespace brenvale
