#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace brenvale {
namespace {

bool wait_for(const std::atomic<bool>& flag) {
    for (int i = 0; i < 1000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag.load();
}

TEST(WorkerPool, LongTasksRunSideBySideAwayFromTheCaller) {
    // Atomics only: a task's last act is a store, so nothing it touches ends before it does.
    std::atomic<bool> on_caller_thread{true};
    std::atomic<bool> second_ran{false};
    std::atomic<bool> first_done{false};
    const auto caller = std::this_thread::get_id();
    WorkerPool pool(2);
    // The first task waits for the second: both need a worker of their own.
    pool.spawn([&] {
        on_caller_thread = std::this_thread::get_id() == caller;
        if (wait_for(second_ran)) first_done = true;
    });
    pool.spawn([&] { second_ran = true; });
    ASSERT_TRUE(wait_for(first_done));
    EXPECT_FALSE(on_caller_thread.load());
}

}  // namespace
}  // namespace brenvale
