// The production wiring of the install engine: the real steps in the engine's order.
#include "main/engines.h"
#include "main/install/install_engine.h"
#include "main/install/payload.h"
#include "main/registration/register_app.h"
#include "main/shortcuts/create_shortcuts.h"
#include "main/webview2/webview2.h"

namespace brenvale {

Result<std::string> install_for_page(AppHandle& app, const Platform& platform, bool desktop_shortcut) {
    // Each step captures app and platform by reference; steps lives only for this call, so the
    // lambdas never outlive what they capture.
    const InstallSteps steps{
        .ensure_webview2_runtime = [&app, &platform] { ensure_webview2_runtime(app, platform); },
        .create_shortcuts =
            [&app, &platform](const std::filesystem::path& install_dir, bool desktop) {
                create_shortcuts(app, platform, install_dir, desktop);
            },
        .register_app = [&app, &platform](const std::filesystem::path& install_dir) {
            // Only this step returns a result, and run_install turns its failure into the
            // install's error.
            return register_app(app, platform.registry, install_dir);
        },
    };
    // app_payload() spans the archive built into this executable, which extraction reads in place.
    return run_install(app, platform, desktop_shortcut, steps, app_payload());
}

}  // namespace brenvale
