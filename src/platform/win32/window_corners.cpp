/*
 * Passes the corner preference for the given window handle to the Desktop Window Manager and turns
 * a failing HRESULT into an error result.
 */
#include "platform/window_corners.h"

#include <windows.h>
#include <dwmapi.h>

#include "platform/os_error.h"

namespace brenvale {

Result<void> request_round_corners(void* native_window) {
    constexpr DWORD corner_preference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE, Windows 11 and later
    const DWORD round = 2;                   // DWMWCP_ROUND
    const HRESULT result =
        ::DwmSetWindowAttribute(static_cast<HWND>(native_window), corner_preference, &round, sizeof round);
    if (FAILED(result)) return fail(os_error(static_cast<int>(result)));
    return {};
}

}  // namespace brenvale
