#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <future>

namespace brenvale {
namespace {

TEST(WorkerPool, LongTasksRunSideBySideAwayFromTheCaller) {
    WorkerPool pool(2);
    std::promise<std::thread::id> first_started;
    std::promise<void> second_ran;
    std::future<void> second = second_ran.get_future();

    // The first task blocks until the second has run: both need a worker of their own.
    pool.spawn([&] {
        first_started.set_value(std::this_thread::get_id());
        second.wait();
    });
    pool.spawn([&] { second_ran.set_value(); });

    auto first_thread = first_started.get_future();
    ASSERT_EQ(first_thread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(first_thread.get(), std::this_thread::get_id());
    EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace brenvale
