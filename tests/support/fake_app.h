// A stand-in for the running application: records events and runs spawned tasks.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"

namespace brenvale::testing {

class FakeApp final : public AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload;
        friend bool operator==(const Event&, const Event&) = default;
    };

    ~FakeApp() override { join_tasks(); }

    Result<void> emit(std::string_view event, std::string json_payload) override {
        if (!is_valid_event_name(event)) return fail(Error::reason("invalid event name"));
        std::lock_guard lock(mutex_);
        events_.push_back(Event{std::string(event), std::move(json_payload)});
        return {};
    }

    // Tasks run on their own thread, as on the shell's run time; join_tasks waits for them.
    // With `hold_tasks` they wait instead until run_held_tasks, so that a test can look at
    // what the caller did before any task ran.
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        if (hold_tasks) {
            held_.push_back(std::move(task));
        } else {
            tasks_.emplace_back(std::move(task));
        }
    }

    [[nodiscard]] std::size_t held_task_count() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    // Runs the held tasks, each on its own thread, and waits for them.
    void run_held_tasks() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
            for (auto& task : held) tasks_.emplace_back(std::move(task));
        }
        join_tasks();
    }

    ShellWindow* window(std::string_view /*label*/) override { return window_; }

    void join_tasks() {
        std::vector<std::thread> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task.join();
    }

    [[nodiscard]] std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    ShellWindow* window_ = nullptr;
    bool hold_tasks = false;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::thread> tasks_;
    std::vector<std::function<void()>> held_;
};

}  // namespace brenvale::testing
