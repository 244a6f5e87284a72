#include "platform/window_corners.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace brenvale {
namespace {

TEST(WindowCorners, RequestOnARealWindowAndOnNoWindowReturns) {
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"corners", WS_POPUP, 0, 0, 460, 500, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // Either answer is fine where the system has no corner preference; it must only return.
    (void)request_round_corners(window);
    ::DestroyWindow(window);
    (void)request_round_corners(nullptr);
}

}  // namespace
}  // namespace brenvale
