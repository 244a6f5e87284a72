/*
 * Queries over the compiled-in context: permission checks, asset lookup by key, and the start-up
 * check that the window has a size, its page is embedded, and a global bridge has a script.
 */
#include "shell/app_context.h"

#include <algorithm>

namespace brenvale {

// Both lists are flat, so an operation granted to the set holds for every window label in it.
bool PermissionSet::permits(std::string_view window_label, std::string_view operation) const {
    const bool granted_window = std::ranges::find(windows, window_label) != windows.end();
    return granted_window && std::ranges::find(operations, operation) != operations.end();
}

const EmbeddedAsset* AppContext::find_asset(std::string_view key) const {
    // A linear search for an exact key; the returned pointer stays valid only while assets is
    // unchanged.
    auto found = std::ranges::find(assets, key, &EmbeddedAsset::key);
    return found == assets.end() ? nullptr : &*found;
}

Result<void> check_app_context(const AppContext& context) {
    if (context.window.width <= 0 || context.window.height <= 0) {
        return fail(Error::reason("the window has no size"));
    }
    // Asset keys begin with a slash, so the page "index.html" is looked up as "/index.html".
    if (context.find_asset("/" + context.window.page) == nullptr) {
        return fail(Error::reason("the page \"" + context.window.page + "\" is not embedded"));
    }
    if (context.global_bridge && context.bridge_script.empty()) {
        return fail(Error::reason("the script bridge is missing"));
    }
    return {};
}

}  // namespace brenvale
