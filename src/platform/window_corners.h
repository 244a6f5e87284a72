// The window manager's rounded-corner preference for a top-level window.
#pragma once

#include "base/error.h"

namespace brenvale {

// Asks for the system's rounded corners (DWMWA_WINDOW_CORNER_PREFERENCE = DWMWCP_ROUND on
// Windows). Fails where the system has no such preference, as on the host.
[[nodiscard]] Result<void> request_round_corners(void* native_window);

}  // namespace brenvale
