/*
 * Keeps the mode as a pointer to one of the two constants. A compare-exchange from null lets only
 * the first set change it.
 */
#include "main/installer_mode.h"

namespace brenvale {

InstallerModeCell INSTALLER_MODE;

bool InstallerModeCell::set(std::string_view mode) {
    // Any text but exactly "uninstall" stores install; "Uninstall" or "" both give install.
    const std::string_view* value = mode == MODE_UNINSTALL ? &MODE_UNINSTALL : &MODE_INSTALL;
    const std::string_view* expected = nullptr;
    return value_.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
}

std::string_view InstallerModeCell::get() const {
    const std::string_view* value = value_.load(std::memory_order_acquire);
    return value == nullptr ? MODE_INSTALL : *value;
}

}  // namespace brenvale
