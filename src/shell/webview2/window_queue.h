// Work from any thread reaches the window's thread through its message loop: tasks wait in one
// queue, and a message to a message-only window of that thread runs them in the order they came.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/error.h"

namespace brenvale::webview2 {

class WindowQueue {
public:
    // Made on the thread whose message loop runs the tasks.
    [[nodiscard]] static Result<std::shared_ptr<WindowQueue>> create();
    WindowQueue(const WindowQueue&) = delete;
    WindowQueue& operator=(const WindowQueue&) = delete;
    ~WindowQueue();

    // Callable from any thread; does nothing once the queue is closed.
    void post(std::function<void()> task);

    // On the loop's thread, when the loop has ended: pending tasks are dropped, later ones refused.
    void close();

private:
    struct Passkey {};

public:
    WindowQueue(Passkey, HWND window) : window_(window) {}

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_pending();

    HWND window_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace brenvale::webview2
