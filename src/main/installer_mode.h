// The process-wide installer mode: set once by start-up, read by the commands.
#pragma once

#include <atomic>
#include <string_view>

namespace brenvale {

inline constexpr std::string_view MODE_INSTALL = "install";
inline constexpr std::string_view MODE_UNINSTALL = "uninstall";

// A set-once cell: the first write wins, later writes change nothing, and reading the empty
// cell yields "install". Safe to read from any thread.
class InstallerModeCell {
public:
    // Returns whether this call set the cell.
    bool set(std::string_view mode);
    [[nodiscard]] std::string_view get() const;

private:
    std::atomic<const std::string_view*> value_{nullptr};  // one of the two constants, or null
};

// The one cell of the process; tests use cells of their own.
extern InstallerModeCell INSTALLER_MODE;

}  // namespace brenvale
