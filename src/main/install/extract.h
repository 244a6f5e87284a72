// Extraction of a ZIP archive held in memory into a folder, without ever leaving that folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.h"
#include "platform/files.h"

namespace brenvale {

// Opens the archive where it lies (nothing is copied) and writes every entry below `folder`
// in central-directory order. Stops at the first failure; what was written stays.
[[nodiscard]] Result<void> extract_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                                           FileSystem& files);

}  // namespace brenvale
