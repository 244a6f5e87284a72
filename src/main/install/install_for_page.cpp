// The production wiring of the install engine. Steps that are not built yet only report
// their progress point.
#include "main/engines.h"
#include "main/install/install_engine.h"
#include "main/install/payload.h"
#include "main/registration/register_app.h"
#include "main/shortcuts/create_shortcuts.h"

namespace brenvale {

Result<std::string> install_for_page(AppHandle& app, const Platform& platform, bool desktop_shortcut) {
    const InstallSteps steps{
        .ensure_webview2_runtime = [] {},
        .create_shortcuts =
            [&app, &platform](const std::filesystem::path& install_dir, bool desktop) {
                create_shortcuts(app, platform, install_dir, desktop);
            },
        .register_app = [&app, &platform](const std::filesystem::path& install_dir) {
            return register_app(app, platform.registry, install_dir);
        },
    };
    return run_install(app, platform, desktop_shortcut, steps, app_payload());
}

}  // namespace brenvale
