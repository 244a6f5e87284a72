// The installer's Win32 window: a frameless popup with a shadow whose client area the web view
// fills, sized in logical pixels times the monitor's factor and centred on its monitor. It can
// be minimised and closed but neither resized nor maximised; it moves when the page asks.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "shell/app_context.h"

namespace brenvale::webview2 {

class UniqueIcon {
public:
    explicit UniqueIcon(HICON icon = nullptr) : icon_(icon) {}
    UniqueIcon(UniqueIcon&& other) noexcept : icon_(other.release()) {}
    UniqueIcon& operator=(UniqueIcon&& other) noexcept;
    UniqueIcon(const UniqueIcon&) = delete;
    UniqueIcon& operator=(const UniqueIcon&) = delete;
    ~UniqueIcon();

    [[nodiscard]] HICON get() const { return icon_; }
    HICON release() { return std::exchange(icon_, nullptr); }

private:
    HICON icon_;
};

// An icon from 32 x 32 RGBA pixels, rows top down.
[[nodiscard]] Result<UniqueIcon> make_icon(const IconPixels& pixels);

// A logical length in device pixels at `dpi` (96 is 100 %).
[[nodiscard]] int scale_to_dpi(int logical, UINT dpi);

// The window's rectangle: `width` x `height` centred in the monitor's work area.
[[nodiscard]] RECT centred(const RECT& work_area, int width, int height);

struct WindowEvents {
    std::function<void(const RECT& client)> resized;
    std::function<void()> focused;
    std::function<void()> moved;
    // Last call while the window still exists, before it is destroyed.
    std::function<void()> closing;
};

class MainWindow {
public:
    [[nodiscard]] static Result<std::unique_ptr<MainWindow>> create(const WindowConfig& config,
                                                                    const std::optional<IconPixels>& icon,
                                                                    WindowEvents events);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    [[nodiscard]] HWND handle() const { return window_; }
    // False once the window is destroyed, by its user's close or the program's.
    [[nodiscard]] bool exists() const { return window_ != nullptr && ::IsWindow(window_) != FALSE; }
    void show();
    void minimize();
    void close();
    // A new client size in logical pixels, scaled by the window's monitor factor.
    void resize(int width, int height);
    // Moves the window with the pointer, as a press on a title bar would.
    void start_dragging();

private:
    MainWindow(WindowEvents events) : events_(std::move(events)) {}
public:
    // The window class's procedure; routes to the window's own handler.
    static LRESULT dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    WindowEvents events_;
    UniqueIcon icon_;
    bool focus_on_show_ = true;
};

}  // namespace brenvale::webview2
