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
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.emplace_back(std::move(task));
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

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::thread> tasks_;
};

}  // namespace brenvale::testing
