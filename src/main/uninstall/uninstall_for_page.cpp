#include "main/engines.h"

namespace brenvale {

Result<void> uninstall_for_page(AppHandle& /*app*/, const Platform& /*platform*/, bool /*remove_models*/,
                                bool /*erase_data*/) {
    return fail(Error::reason("the uninstall engine is not built yet"));
}

}  // namespace brenvale
