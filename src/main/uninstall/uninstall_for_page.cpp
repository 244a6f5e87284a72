#include "main/engines.h"
#include "main/uninstall/run_uninstall.h"

namespace brenvale {

// No removal failure reaches the page: once the arguments are decoded the command succeeds.
Result<void> uninstall_for_page(AppHandle& app, const Platform& platform, bool remove_models, bool erase_data) {
    run_uninstall(app, platform, remove_models, erase_data);
    return {};
}

}  // namespace brenvale
