// The quick command `install_status`: the mode, the installer's version and the version that
// is installed already.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "main/installer_mode.h"
#include "main/product.h"
#include "platform/platform.h"

namespace brenvale {

struct InstallStatus {
    std::string mode;
    std::string version;
    std::optional<std::string> installed_version;  // nothing: no installation found
};

// {"mode":…,"version":…,"installedVersion":…}, compact, keys in that order.
[[nodiscard]] std::string install_status_json(const InstallStatus& status);

// The registered `DisplayVersion` from the first of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
// where the installed-programs key opens ("" when that value is unreadable or blank); without
// a key, "" when the app's executable exists, else nothing.
[[nodiscard]] std::optional<std::string> installed_version(const Platform& platform,
                                                           std::string_view uninstall_key = UNINSTALL_KEY_PATH);

[[nodiscard]] InstallStatus install_status(const Platform& platform, const InstallerModeCell& mode);

}  // namespace brenvale
