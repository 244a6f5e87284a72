#include "main/engines.h"

namespace brenvale {

Result<std::string> install_for_page(AppHandle& /*app*/, const Platform& /*platform*/, bool /*desktop_shortcut*/) {
    return fail(Error::reason("the install engine is not built yet"));
}

}  // namespace brenvale
