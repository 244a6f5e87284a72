// Whether a symbolic link that an archive entry asks for would stay inside the folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace brenvale {

// Follows `target` from the link's folder (`link_folder`, parts below `root`) as the system
// would: through the links that already stand in the folder, each judged the same way, and
// with ".." stepping back only out of a real folder (a name that is not one yet could become
// a link later). Fails with "Invalid symlink target path" unless it stays inside `root`.
[[nodiscard]] Result<void> check_link_target(FileSystem& files, const std::filesystem::path& root,
                                             const std::vector<std::string>& link_folder, std::string_view target);

}  // namespace brenvale
