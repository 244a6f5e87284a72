// The install step that registers the brenvale:// URL scheme and the installed-programs entry.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "platform/registry.h"
#include "shell/shell.h"

namespace brenvale {

// Writes the scheme key, its open command and the installed-programs entry under
// HKEY_CURRENT_USER (the only root that `Registry` can write). The first failed registry
// call ends the step with its OS error; what was written before stays. Other values and
// subkeys already under these keys are left as they are.
[[nodiscard]] Result<void> register_app(AppHandle& app, Registry& registry, const std::filesystem::path& install_dir);

}  // namespace brenvale
