// The production wiring of the install engine. Steps that are not built yet only report
// their progress point.
#include "main/engines.h"
#include "main/install/install_engine.h"
#include "main/install/payload.h"
#include "main/progress.h"

namespace brenvale {

Result<std::string> install_for_page(AppHandle& app, const Platform& platform, bool desktop_shortcut) {
    const InstallSteps steps{
        .ensure_webview2_runtime = [] {},
        .create_shortcuts =
            [&app](const std::filesystem::path&, bool) {
                emit_progress(app, INSTALL_PROGRESS, 70, "Creating shortcuts…");
            },
        .register_app =
            [&app](const std::filesystem::path&) -> Result<void> {
                emit_progress(app, INSTALL_PROGRESS, 85, "Registering…");
                return {};
            },
    };
    return run_install(app, platform, desktop_shortcut, steps, app_payload());
}

}  // namespace brenvale
