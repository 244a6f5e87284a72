// The host's stand-in for the Windows registry: a small store of our own, one readable JSON
// file per root in one folder. HKEY_LOCAL_MACHINE is read-only for the program, as for a
// user without administrator rights. Each change is atomic (temporary file, then rename) and
// made under a file lock, so that two processes of the program never lose each other's changes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace brenvale::host {

class HostRegistry final : public Registry {
public:
    // With `system_web_view_version`, HKEY_LOCAL_MACHINE also answers for the WebView2 runtime's
    // client key, unless the store holds that key: the system's own web view renders the page
    // here, so it is the runtime as far as the installer is concerned.
    // A write waits up to `lock_wait` for another process to release the store, then fails.
    explicit HostRegistry(std::filesystem::path folder, std::optional<std::string> system_web_view_version = {},
                          std::chrono::milliseconds lock_wait = default_lock_wait);

    static constexpr std::chrono::milliseconds default_lock_wait{5000};

    // $BRENVALE_REGISTRY_DIR, else $XDG_STATE_HOME/brenvale-registry, else ~/.local/state/brenvale-registry.
    [[nodiscard]] static std::filesystem::path default_folder();

    [[nodiscard]] Result<std::unique_ptr<WritableRegistryKey>> create_user_key(std::string_view path) override;
    [[nodiscard]] Result<std::unique_ptr<RegistryKey>> open_key(RegistryRoot root, std::string_view path) override;
    [[nodiscard]] Result<void> delete_tree(RegistryRoot root, std::string_view path) override;

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> system_web_view_version_;
    std::chrono::milliseconds lock_wait_;
};

// The file that holds a root's keys.
[[nodiscard]] std::filesystem::path registry_file(const std::filesystem::path& folder, RegistryRoot root);

}  // namespace brenvale::host
