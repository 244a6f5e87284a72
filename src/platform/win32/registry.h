/*
 * Declares the Windows registry behind the Registry interface: keys created under the current
 * user, keys opened read-only under either root, and subtree deletion.
 */
#pragma once

#include "platform/registry.h"

namespace brenvale::win32 {

class Win32Registry final : public Registry {
public:
    [[nodiscard]] Result<std::unique_ptr<WritableRegistryKey>> create_user_key(std::string_view path) override;
    [[nodiscard]] Result<std::unique_ptr<RegistryKey>> open_key(RegistryRoot root, std::string_view path) override;
    [[nodiscard]] Result<void> delete_tree(RegistryRoot root, std::string_view path) override;
};

}  // namespace brenvale::win32
