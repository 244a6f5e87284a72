// Known folders on the host: the XDG folders stand in for the Windows ones.
#pragma once

#include "platform/folders.h"

namespace brenvale::host {

class HostFolders final : public Folders {
public:
    // LocalAppData: $XDG_DATA_HOME (~/.local/share); RoamingAppData: $XDG_CONFIG_HOME (~/.config);
    // Desktop: $XDG_DESKTOP_DIR (~/Desktop). A folder that does not exist is unresolved.
    [[nodiscard]] std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
    // $TMPDIR or /tmp, with a trailing separator.
    [[nodiscard]] std::optional<std::filesystem::path> temporary_folder() const override;
};

}  // namespace brenvale::host
