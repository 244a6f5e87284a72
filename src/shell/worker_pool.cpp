#include "shell/worker_pool.h"

namespace brenvale {
namespace {

// Each worker owns a share of the state, so one that is let go still has what it uses.
template <class Shared>
void run_tasks(std::shared_ptr<Shared> owned) {
    Shared& shared = *owned;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.wake.wait(lock, [&] { return shared.stopping || !shared.tasks.empty(); });
        if (shared.tasks.empty()) return;  // stopping, and nothing left
        std::function<void()> task = std::move(shared.tasks.front());
        shared.tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([shared = shared_] { run_tasks(shared); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->tasks.clear();
    }
    shared_->wake.notify_all();
    for (auto& thread : threads_) thread.detach();
}

void WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->tasks.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

}  // namespace brenvale
