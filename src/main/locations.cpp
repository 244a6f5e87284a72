#include "main/locations.h"

#include "base/text.h"
#include "main/product.h"

namespace brenvale {

std::optional<std::filesystem::path> known_folder_path(const Folders& folders, KnownFolder folder) {
    return folders.known_folder(folder);
}

std::filesystem::path join(const std::filesystem::path& folder, std::string_view name) {
    // path's operator/ already adds one separator unless the folder ends with one.
    return folder / path_from_utf8(name);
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
