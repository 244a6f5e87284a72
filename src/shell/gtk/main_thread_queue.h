// Work from any thread reaches the GTK main loop through one queue, run in the order it came.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace brenvale::gtk {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
public:
    // Callable from any thread; does nothing once the queue is closed.
    void post(std::function<void()> task);

    // Main thread, when the loop has ended: pending tasks are dropped, later ones refused.
    void close();

private:
    void run_pending();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace brenvale::gtk
