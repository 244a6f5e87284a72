/*
 * Tests that WindowQueue::post hands work from any thread to the thread that created the queue.
 * The work runs there while that thread pumps messages, in each poster's order. close stops all
 * further work, including work posted before it.
 */
#include "shell/webview2/window_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brenvale::webview2 {
namespace {

// Runs the calling thread's message loop until `done` holds or about 10 s have passed.
void pump_until(const std::function<bool()>& done) {
    // At most 1000 rounds, each draining the queued messages and then waiting up to 10 ms for new
    // input, give the roughly 10 s limit.
    for (int round = 0; round < 1000 && !done(); ++round) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TEST(WindowQueue, WorkFromOtherThreadsRunsOnTheLoopsThreadInTheOrderItCame) {
    auto queue = WindowQueue::create();
    ASSERT_TRUE(queue.has_value());
    const std::thread::id loop_thread = std::this_thread::get_id();
    constexpr int THREADS = 4;
    constexpr int TASKS = 200;
    std::vector<std::vector<int>> seen(THREADS);  // touched on the loop's thread only
    std::atomic<int> off_thread{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < THREADS; ++worker) {
        workers.emplace_back([&, worker] {
            for (int task = 0; task < TASKS; ++task) {
                (*queue)->post([&, worker, task] {
                    if (std::this_thread::get_id() != loop_thread) ++off_thread;
                    seen[worker].push_back(task);
                });
            }
        });
    }
    auto all_ran = [&] {
        std::size_t count = 0;
        for (const auto& tasks : seen) count += tasks.size();
        return count == THREADS * TASKS;
    };
    // The first pump runs while the workers are still posting; after they are joined, a second
    // pump picks up whatever arrived late.
    pump_until(all_ran);
    for (auto& worker : workers) worker.join();
    pump_until(all_ran);

    ASSERT_TRUE(all_ran());
    EXPECT_EQ(off_thread.load(), 0);
    for (const auto& tasks : seen) {
        // Indexing by task is valid only because all_ran was asserted, so each list holds TASKS
        // entries; equality with the index proves each thread's order was kept.
        for (int task = 0; task < TASKS; ++task) ASSERT_EQ(tasks[task], task);
    }
}

TEST(WindowQueue, NothingRunsOnceClosed) {
    auto queue = WindowQueue::create();
    ASSERT_TRUE(queue.has_value());
    int ran = 0;
    (*queue)->post([&] { ++ran; });
    (*queue)->close();
    std::thread([&] { (*queue)->post([&] { ++ran; }); }).join();
    int rounds = 0;
    // Twenty rounds of pumping give both posted tasks a chance to run; ran staying 0 shows that
    // close also dropped the task posted before it.
    pump_until([&] { return ++rounds > 20; });
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace brenvale::webview2
