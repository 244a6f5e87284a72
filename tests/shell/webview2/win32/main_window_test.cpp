/*
 * Tests window sizing and creation: scale_to_dpi converts logical pixels to the monitor's DPI, and
 * centred places a frame of a given size in the middle of a rectangle. MainWindow::create builds a
 * frameless, minimisable popup with the context's title, size and both icons, and make_icon must
 * keep colour and alpha.
 */
#include "shell/webview2/main_window.h"

#include <gtest/gtest.h>

#include "shell/app_context.h"

namespace brenvale::webview2 {
namespace {

// The factor is dpi / 96: 460 × 144 / 96 = 690 and 500 × 192 / 96 = 1000.
TEST(WindowSize, LogicalPixelsTimesTheMonitorsFactor) {
    EXPECT_EQ(scale_to_dpi(460, 96), 460);
    EXPECT_EQ(scale_to_dpi(460, 144), 690);  // 150 %
    EXPECT_EQ(scale_to_dpi(500, 144), 750);
    EXPECT_EQ(scale_to_dpi(500, 192), 1000);
    // The rectangle is 1000 by 800, so left is 100 + (1000 − 460) / 2 = 370 and top is 0 + (800 −
    // 500) / 2 = 150.
    const RECT frame = centred(RECT{100, 0, 1100, 800}, 460, 500);
    EXPECT_EQ(frame.left, 370);
    EXPECT_EQ(frame.top, 150);
    EXPECT_EQ(frame.right - frame.left, 460);
    EXPECT_EQ(frame.bottom - frame.top, 500);
}

TEST(MainWindow, AFramelessPopupThatCanBeMinimisedButNotResizedOrMaximised) {
    const AppContext context = compiled_app_context();
    auto window = MainWindow::create(context.window, context.icon, WindowEvents{});
    ASSERT_TRUE(window.has_value()) << display_text(window.error());
    const HWND handle = (*window)->handle();

    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(handle, GWL_STYLE));
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    // Without a caption, thick frame or maximise box the window has no title bar and the user
    // cannot resize or maximise it.
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX));

    wchar_t title[64] = {};
    ::GetWindowTextW(handle, title, 64);
    EXPECT_STREQ(title, L"Brenvale Setup");

    // Wine's screen has 96 DPI: the client area is the logical size, with no frame around it.
    RECT client{};
    ::GetClientRect(handle, &client);
    EXPECT_EQ(client.right, 460);
    EXPECT_EQ(client.bottom, 500);

    EXPECT_NE(::SendMessageW(handle, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(handle, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST(MakeIcon, KeepsTheColoursAndTheTransparency) {
    IconPixels pixels{};
    // The top left pixel opaque red, the rest fully transparent.
    pixels[0] = 0xFF;
    // Byte 0 is red and byte 3 is alpha, so the input pixels are in RGBA order while the bitmap
    // read back below is BGRA.
    pixels[3] = 0xFF;
    auto icon = make_icon(pixels);
    ASSERT_TRUE(icon.has_value());

    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon->get(), &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = ICON_SIDE;
    // A negative height asks GetDIBits for top-down rows, so read[0] is the top left pixel.
    format.bmiHeader.biHeight = -static_cast<LONG>(ICON_SIDE);
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> read(ICON_SIDE * ICON_SIDE);
    HDC screen = ::GetDC(nullptr);
    const int rows = ::GetDIBits(screen, info.hbmColor, 0, ICON_SIDE, read.data(), &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ASSERT_EQ(rows, static_cast<int>(ICON_SIDE));
    EXPECT_EQ(read[0], 0xFFFF0000u);  // BGRA in memory: opaque red
    // Only the alpha byte of the second pixel is checked: it must stay fully transparent.
    EXPECT_EQ(read[1] >> 24, 0u);
}

}  // namespace
}  // namespace brenvale::webview2
