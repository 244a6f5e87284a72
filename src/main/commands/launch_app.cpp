#include "main/commands/launch_app.h"

#include "main/locations.h"
#include "main/product.h"

namespace brenvale {

Result<void> launch_app(const Platform& platform) {
    const auto child = platform.processes.start(join(install_dir(platform.folders), APP_EXE_NAME), {}, StartOptions{});
    if (!child) return fail(child.error());
    return {};  // the child's handles close here; the app is not waited for
}

}  // namespace brenvale
