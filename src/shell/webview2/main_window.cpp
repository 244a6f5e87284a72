/*
 * Creates and runs the frameless Win32 main window. It registers the class once, makes a 32 x 32
 * icon from RGBA pixels, scales the size to the window's DPI, and routes messages to the owning
 * MainWindow. create hands the object to CreateWindowExW so that dispatch can bind the HWND to it
 * on WM_NCCREATE, and handle_message turns messages into WindowEvents calls. WM_CLOSE runs the
 * closing event before DestroyWindow, and WM_DESTROY clears the handle and posts the quit that
 * ends the message loop.
 */
#include "shell/webview2/main_window.h"

#include <array>
#include <cstring>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace brenvale::webview2 {
namespace {

constexpr const wchar_t* CLASS_NAME = L"BrenvaleSetupWindow";
constexpr UINT DEFAULT_DPI = 96;

// GetDpiForWindow exists from Windows 10 1607 on; before that the screen's DPI serves.
UINT window_dpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // The lookup runs once per process, because a function-local static is initialised only on the
    // first call; the cast through void* converts the FARPROC.
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (get_dpi != nullptr) {
        if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DEFAULT_DPI;
}

Result<void> register_class() {
    // The class is registered at most once per process; a failed registration stays in the static,
    // so every later call fails too.
    static const ATOM atom = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        // The system's shadow around a window that has no frame of its own.
        window_class.style = CS_DROPSHADOW;
        window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
            return MainWindow::dispatch(window, message, wparam, lparam);
        };
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        window_class.lpszClassName = CLASS_NAME;
        // No background brush: where the page paints nothing, nothing is painted.
        return ::RegisterClassExW(&window_class);
    }();
    if (atom == 0) return fail(last_os_error());
    return {};
}

}  // namespace

UniqueIcon& UniqueIcon::operator=(UniqueIcon&& other) noexcept {
    if (this != &other) {
        if (icon_ != nullptr) ::DestroyIcon(icon_);
        icon_ = other.release();
    }
    return *this;
}

UniqueIcon::~UniqueIcon() {
    if (icon_ != nullptr) ::DestroyIcon(icon_);
}

Result<UniqueIcon> make_icon(const IconPixels& pixels) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = ICON_SIDE;
    // A negative height makes the DIB top-down, so the first row of pixels becomes the icon's top
    // row.
    header.bV5Height = -static_cast<LONG>(ICON_SIDE);  // rows top down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                       nullptr, 0);
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    if (color == nullptr) return fail(last_os_error());
    auto* out = static_cast<std::uint8_t*>(bits);
    // Reads ICON_SIDE * ICON_SIDE * 4 bytes of pixels. Under the masks above, a little-endian
    // pixel holds blue in byte 0, so red and blue swap places: RGBA (10, 20, 30, 255) is stored as
    // 30, 20, 10, 255.
    for (std::size_t i = 0; i < ICON_SIDE * ICON_SIDE; ++i) {  // RGBA to BGRA
        out[4 * i + 0] = pixels[4 * i + 2];
        out[4 * i + 1] = pixels[4 * i + 1];
        out[4 * i + 2] = pixels[4 * i + 0];
        out[4 * i + 3] = pixels[4 * i + 3];
    }
    // The alpha channel decides; the mask only has to exist.
    const std::array<std::uint8_t, ICON_SIDE * ICON_SIDE / 8> clear{};
    // Each row of a 1-bit, 32-pixel-wide bitmap takes 4 bytes, so 32 * 32 / 8 = 128 zero bytes
    // fill it exactly.
    HBITMAP mask = ::CreateBitmap(ICON_SIDE, ICON_SIDE, 1, 1, clear.data());
    ICONINFO info{.fIcon = TRUE, .xHotspot = 0, .yHotspot = 0, .hbmMask = mask, .hbmColor = color};
    HICON icon = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
    // The error is read before DeleteObject can change the thread's last error, so a failed
    // CreateIconIndirect reports its own code; both bitmaps are deleted either way.
    const Error error = last_os_error();
    ::DeleteObject(color);
    if (mask != nullptr) ::DeleteObject(mask);
    if (icon == nullptr) return fail(error);
    return UniqueIcon(icon);
}

// MulDiv rounds: 800 logical pixels at 144 DPI give 800 * 144 / 96 = 1200, and 100 at 120 DPI give
// 125.
int scale_to_dpi(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), DEFAULT_DPI); }

RECT centred(const RECT& work_area, int width, int height) {
    // Half of the spare space on each side, with integer division. With left 0, right 1920 and
    // width 1200, left is 360; a window wider than the area gets a negative offset and spills over
    // both edges.
    const LONG left = work_area.left + (work_area.right - work_area.left - width) / 2;
    const LONG top = work_area.top + (work_area.bottom - work_area.top - height) / 2;
    return RECT{left, top, left + width, top + height};
}

Result<std::unique_ptr<MainWindow>> MainWindow::create(const WindowConfig& config,
                                                       const std::optional<IconPixels>& icon, WindowEvents events) {
    if (auto registered = register_class(); !registered) return fail(registered.error());
    // The object must exist before its window, because WM_NCCREATE, sent from inside
    // CreateWindowExW, stores this pointer.
    std::unique_ptr<MainWindow> self(new MainWindow(std::move(events)));
    self->focus_on_show_ = config.focus;

    DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU;
    if (config.minimizable) style |= WS_MINIMIZEBOX;
    DWORD extended = 0;
    // Without a surface of its own the window shows the desktop wherever the page is clear.
    if (config.transparent) extended |= WS_EX_NOREDIRECTIONBITMAP;
    if (config.always_on_top) extended |= WS_EX_TOPMOST;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    // Created at 1 x 1 in the work area's corner, because the real size can only be scaled once
    // the window exists and its DPI can be read.
    HWND window = ::CreateWindowExW(extended, CLASS_NAME, win32::wide(config.title).c_str(), style, area.left,
                                    area.top, 1, 1, nullptr, nullptr, ::GetModuleHandleW(nullptr), self.get());
    if (window == nullptr) return fail(last_os_error());

    const UINT dpi = window_dpi(window);
    const int width = scale_to_dpi(config.width, dpi);
    const int height = scale_to_dpi(config.height, dpi);
    const RECT frame = config.center ? centred(area, width, height) : RECT{area.left, area.top, area.left + width,
                                                                          area.top + height};
    ::SetWindowPos(window, nullptr, frame.left, frame.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    if (icon) {
        // A window without its icon still works; the taskbar then shows the default one.
        if (auto made = make_icon(*icon)) {
            // The object keeps the icon, since WM_SETICON does not take it over; the big and the
            // small icon share the one 32 x 32 image.
            self->icon_ = std::move(*made);
            ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->icon_.get()));
            ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->icon_.get()));
        }
    }
    return self;
}

MainWindow::~MainWindow() {
    // Clearing the user data first sends the messages that DestroyWindow produces to
    // DefWindowProcW, so handle_message and the events never run on an object being destroyed.
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

void MainWindow::show() {
    ::ShowWindow(window_, focus_on_show_ ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (focus_on_show_) ::SetForegroundWindow(window_);
}

void MainWindow::minimize() { ::ShowWindow(window_, SW_MINIMIZE); }

void MainWindow::close() {
    // Posted rather than sent, so the close and its closing event run later from the message loop
    // and not inside the caller.
    if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void MainWindow::resize(int width, int height) {
    const UINT dpi = window_dpi(window_);
    ::SetWindowPos(window_, nullptr, 0, 0, scale_to_dpi(width, dpi), scale_to_dpi(height, dpi),
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// Releasing capture and faking a press on the caption lets the system's own move loop take the
// window along with the pointer.
void MainWindow::start_dragging() {
    ::ReleaseCapture();
    ::SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

LRESULT MainWindow::dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is the first message that carries lpCreateParams (self from create); messages
    // before it find no user data and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(window, message, wparam, lparam);
}

LRESULT MainWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED && events_.resized) {
            RECT client{};
            ::GetClientRect(window, &client);
            events_.resized(client);
        }
        return 0;
    case WM_MOVE:
        if (events_.moved) events_.moved();
        return 0;
    case WM_SETFOCUS:
        if (events_.focused) events_.focused();
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor with another factor: the system's suggestion keeps the logical size.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reporting the background as already erased keeps the system from painting over the web
        // view.
        return 1;
    case WM_NCLBUTTONDBLCLK:
        if (wparam == HTCAPTION) return 0;  // a double click on the drag strip does not maximise
        break;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are used by the system, so they are masked off
        // before comparing; maximise and size commands are swallowed.
        if ((wparam & 0xFFF0) == SC_MAXIMIZE || (wparam & 0xFFF0) == SC_SIZE) return 0;
        break;
    case WM_CLOSE:
        if (events_.closing) events_.closing();
        ::DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // A null handle makes exists() false and close() do nothing; the quit message ends the
        // GetMessageW loop in the shell's run.
        window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace brenvale::webview2
