#include "main/commands/launch_app.h"

#include "main/locations.h"
#include "main/product.h"

namespace brenvale {

Result<void> launch_app(const Platform& platform) {
    const auto folder = install_dir(platform.folders);
    // The relative fallback would start whatever "Brenvale\brenvale.exe" the current folder
    // happens to hold; the install never puts the app there.
    if (folder.is_relative()) {
        return fail(Error::reason("Cannot start Brenvale: the folder for local application data could not be found"));
    }
    const auto child =
        platform.processes.start(join(folder, APP_EXE_NAME), {}, StartOptions{.pass_standard_handles = true});
    if (!child) return fail(child.error());
    return {};  // the child's handles close here; the app is not waited for
}

}  // namespace brenvale
