/*
 * Carries tasks from any thread to the GLib main loop in posting order. post appends under the
 * mutex and schedules at most one idle source, whose run_pending takes the whole batch. After
 * close, posts and any pending drain do nothing.
 */
#include "shell/gtk/main_thread_queue.h"

#include <glib.h>

namespace brenvale::gtk {

void MainThreadQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
    // One idle source drains the whole queue, which keeps the order of the posts.
    auto* self = new std::shared_ptr<MainThreadQueue>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<MainThreadQueue>*>(data))->run_pending();
            return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<MainThreadQueue>*>(data); });
}

void MainThreadQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
}

void MainThreadQueue::run_pending() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        if (closed_) return;
        tasks.swap(tasks_);
    }
    // The tasks run outside the lock, so a task may post again.
    for (auto& task : tasks) task();
}

}  // namespace brenvale::gtk
