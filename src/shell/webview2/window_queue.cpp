/*
 * Runs tasks posted from any thread on the thread that made the queue. post appends to a locked
 * deque and, if no wake-up is pending, posts one RUN_TASKS message to a message-only window. The
 * window procedure finds the queue through the window's user data and runs the whole batch.
 * scheduled_ keeps at most one wake-up outstanding, and closed_, checked under the same mutex,
 * refuses new posts and stops a batch that is already running.
 */
#include "shell/webview2/window_queue.h"

#include "platform/os_error.h"

namespace brenvale::webview2 {
namespace {

constexpr UINT RUN_TASKS = WM_APP + 1;
constexpr const wchar_t* CLASS_NAME = L"BrenvaleSetupTasks";

Result<void> register_class(WNDPROC procedure) {
    // The class is registered once per process: later calls reuse the atom the first call got, and
    // every queue shares the one static procedure.
    static const ATOM atom = [procedure] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = CLASS_NAME;
        return ::RegisterClassExW(&window_class);
    }();
    if (atom == 0) return fail(last_os_error());
    return {};
}

}  // namespace

Result<std::shared_ptr<WindowQueue>> WindowQueue::create() {
    if (auto registered = register_class(procedure); !registered) return fail(registered.error());
    HWND window = ::CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return fail(last_os_error());
    auto queue = std::make_shared<WindowQueue>(Passkey{}, window);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
    return queue;
}

WindowQueue::~WindowQueue() {
    close();
    ::DestroyWindow(window_);
}

void WindowQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    // One wake-up message for any number of tasks; a failed post is tried again by the next one.
    scheduled_ = ::PostMessageW(window_, RUN_TASKS, 0, 0) != 0;
}

void WindowQueue::close() {
    // The local is declared before the lock, so the dropped tasks are destroyed after the mutex
    // has been released.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
}

void WindowQueue::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // scheduled_ is cleared before the batch is taken, so a post made while the batch runs
        // sends a fresh wake-up.
        scheduled_ = false;
        batch.swap(tasks_);
    }
    for (auto& task : batch) {
        {
            std::lock_guard lock(mutex_);
            // A close made from inside a task stops the rest of the batch, and the tasks left over
            // are destroyed with batch.
            if (closed_) return;
        }
        task();
    }
}

LRESULT CALLBACK WindowQueue::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == RUN_TASKS) {
        if (auto* queue = reinterpret_cast<WindowQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
            queue->run_pending();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace brenvale::webview2
