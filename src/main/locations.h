// Where the installer's files live. Every function asks the system afresh: nothing is cached,
// so a folder redirected between two calls is seen by the second.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/folders.h"

namespace brenvale {

[[nodiscard]] std::optional<std::filesystem::path> known_folder_path(const Folders& folders, KnownFolder folder);

// The known folder joined with `name`, or the bare relative `name` when it is unresolved.
[[nodiscard]] std::filesystem::path known_folder_or_relative(const Folders& folders, KnownFolder folder,
                                                             std::string_view name);

// LocalAppData joined with "Brenvale".
[[nodiscard]] std::filesystem::path install_dir(const Folders& folders);

// RoamingAppData joined with "com.brenvale.desktop".
[[nodiscard]] std::filesystem::path app_data_dir(const Folders& folders);

// `folder`, one separator unless it already ends in one ("\\" or "/" on Windows), then `name` as
// written, forward slashes included; `name` alone when `folder` is empty.
[[nodiscard]] std::filesystem::path join(const std::filesystem::path& folder, std::string_view name);

}  // namespace brenvale
