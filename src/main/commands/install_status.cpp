#include "main/commands/install_status.h"

#include "base/json.h"
#include "base/text.h"
#include "main/locations.h"
#include "main/registry_text.h"

namespace brenvale {
namespace {

// Any failure (no value, another type, a blank text) reads as a version that is unknown.
std::string display_version(const RegistryKey& key) {
    const auto value = key.query_value("DisplayVersion");
    if (!value) return "";
    auto text = registry_text(*value);
    if (!text || is_blank(*text)) return "";
    return std::move(*text);
}

}  // namespace

std::string install_status_json(const InstallStatus& status) {
    Json json;
    json["mode"] = status.mode;
    json["version"] = status.version;
    json["installedVersion"] = status.installed_version ? Json(*status.installed_version) : Json(nullptr);
    return to_json_text(json);
}

std::optional<std::string> installed_version(const Platform& platform, std::string_view uninstall_key) {
    for (RegistryRoot root : {RegistryRoot::current_user, RegistryRoot::local_machine}) {
        const auto key = platform.registry.open_key(root, uninstall_key);
        // The first root whose key opens answers, even without a readable version.
        if (key) return display_version(**key);
    }
    if (platform.files.metadata(join(install_dir(platform.folders), APP_EXE_NAME))) return "";
    return std::nullopt;
}

InstallStatus install_status(const Platform& platform, const InstallerModeCell& mode) {
    return InstallStatus{std::string(mode.get()), std::string(INSTALLER_VERSION), installed_version(platform)};
}

}  // namespace brenvale
