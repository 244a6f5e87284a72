/*
 * Tests ShellBase through RecordingShell, a backend that queues posted tasks until run_ui and
 * writes replies, events and window operations into one log. Messages enter through route_message,
 * are checked against the context's permissions, and then run a window operation, change
 * listeners, or go to the ShellParts invoke hook. Work reaching the page from other threads is
 * posted, so it shows in the log only after run_ui drains the queue; the cases check both the
 * log's contents and its order.
 */
#include "shell/shell_base.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvale {
namespace {

// A backend whose UI thread is the test: posted tasks wait until run_ui, and every reply,
// event and window operation lands in one log, in the order the page would see them.
class RecordingShell final : public ShellBase {
public:
    // ShellParts defaults to empty, which gives a shell with no invoke hook.
    RecordingShell(const AppContext& context, ShellParts parts = {}) : ShellBase(context, std::move(parts)) {}

    void receive(std::string_view text) { route_message(text, recorder()); }
    void receive_from_elsewhere() { refuse_foreign_page(recorder()); }
    using ShellBase::attach_window;
    using ShellBase::detach_window;
    using ShellBase::forget_listeners;

    // Takes the queue under the lock and runs it outside, so tasks can post more; those run in the
    // next round, and the loop ends only when a round finds nothing queued.
    void run_ui() {
        for (;;) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard lock(mutex_);
                tasks.swap(posted_);
            }
            if (tasks.empty()) return;
            for (auto& task : tasks) task();
        }
    }

    std::vector<std::string> log;
    bool drag_fails = false;

private:
    PageReply recorder() {
        return [this](const std::string& reply) { log.push_back("reply " + reply); };
    }
    // Only queues the task; nothing runs until run_ui, which is how the tests observe what was
    // posted from other threads.
    void post_to_ui(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    void deliver_event(std::int64_t listener, const std::string& payload) override {
        log.push_back("event " + std::to_string(listener) + " " + payload);
    }
    void minimize_window() override { log.push_back("minimize"); }
    void close_window() override { log.push_back("close"); }
    // With drag_fails set the failure's reason becomes the page's rejection text and nothing is
    // logged as dragged.
    Result<void> start_dragging() override {
        if (drag_fails) return fail(Error::reason("no pointer press to drag from"));
        log.push_back("drag");
        return {};
    }
    void resize_view(int width, int height) override {
        log.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    }

    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

// A context whose only window is labelled main, with the given operations granted to that label
// alone.
AppContext context_granting(std::vector<std::string> operations) {
    AppContext context;
    context.window.label = "main";
    context.permissions = PermissionSet{{"main"}, std::move(operations)};
    return context;
}

const std::string ACCEPTED = R"(reply {"ok":true,"value":null})";
// Builds the expected reply by plain concatenation, so only reasons that need no JSON escaping can
// be compared this way.
std::string rejected(std::string_view text) { return R"(reply {"ok":false,"value":")" + std::string(text) + "\"}"; }

TEST(ShellRouting, ChecksPermissionsThenRunsWindowOperations) {
    const AppContext context = context_granting({"window:minimize", "window:close", "window:start_dragging",
                                                 "window:set_size", "window:spin", "event:listen"});
    struct Case {
        std::string message;
        std::vector<std::string> log;
        bool drag_fails = false;
    };
    // window:spin is granted yet unknown, showing the permission check passes before the operation
    // lookup fails; a close reply is logged before the close itself.
    const Case cases[] = {
        {"not json", {rejected("bridge message is not a JSON object")}},
        {R"({"kind":"window","operation":"show"})", {rejected("window:show not allowed")}},
        {R"({"kind":"unlisten","listener":1})", {rejected("event:unlisten not allowed")}},
        {R"({"kind":"window","operation":"minimize"})", {"minimize", ACCEPTED}},
        {R"({"kind":"window","operation":"start_dragging"})", {"drag", ACCEPTED}},
        {R"({"kind":"window","operation":"start_dragging"})", {rejected("no pointer press to drag from")}, true},
        {R"({"kind":"window","operation":"set_size","args":{"width":300,"height":200}})", {"resize 300x200", ACCEPTED}},
        {R"({"kind":"window","operation":"set_size","args":{"width":300.5,"height":200}})",
         {rejected("set_size needs whole-number width and height")}},
        {R"({"kind":"window","operation":"set_size"})", {rejected("set_size needs whole-number width and height")}},
        {R"({"kind":"window","operation":"spin"})", {rejected("unknown window operation spin")}},
        // The page's promise settles before the window goes.
        {R"({"kind":"window","operation":"close"})", {ACCEPTED, "close"}},
        {R"({"kind":"listen","event":"tick","listener":1})", {ACCEPTED}},
    };
    for (const Case& c : cases) {
        // A fresh shell per case keeps logs and listeners from carrying over.
        RecordingShell shell(context);
        shell.drag_fails = c.drag_fails;
        shell.receive(c.message);
        shell.run_ui();
        EXPECT_EQ(shell.log, c.log) << c.message;
    }
}

TEST(ShellRouting, RefusesEveryOtherPage) {
    const AppContext context = context_granting({});
    RecordingShell shell(context);
    shell.receive_from_elsewhere();
    EXPECT_EQ(shell.log, std::vector<std::string>{rejected("only the installer's own page may call the installer")});
}

TEST(ShellEvents, ReachTheirListenersOnTheUiThreadSanitised) {
    const AppContext context = context_granting({"event:listen", "event:unlisten"});
    RecordingShell shell(context);
    shell.receive(R"({"kind":"listen","event":"tick","listener":1})");
    shell.receive(R"({"kind":"listen","event":"tock","listener":2})");
    shell.receive(R"({"kind":"listen","event":"tick","listener":3})");
    shell.receive(R"({"kind":"listen","event":"tick","listener":4})");
    // Listener 4 is removed, so only 1 and 3 remain on tick.
    shell.receive(R"({"kind":"unlisten","listener":4})");
    shell.log.clear();

    std::thread worker([&] {
        EXPECT_TRUE(shell.emit("tick", R"({"n":1})").has_value());
        // The invalid byte 0xff reaches listeners as U+FFFD, and an event name with a space makes
        // emit fail.
        EXPECT_TRUE(shell.emit("tick", "\"\xff\"").has_value());
        EXPECT_FALSE(shell.emit("tick tock", "null").has_value());
    });
    worker.join();
    EXPECT_TRUE(shell.log.empty());  // nothing reaches the page off the UI thread
    shell.run_ui();
    // Each emit reaches listeners 1 then 3 before the next emit is delivered.
    EXPECT_EQ(shell.log, (std::vector<std::string>{R"(event 1 {"n":1})", R"(event 3 {"n":1})", "event 1 \"\uFFFD\"",
                                                   "event 3 \"\uFFFD\""}));

    // After forgetting listeners emit still succeeds but reaches nobody.
    shell.forget_listeners();  // a new document
    shell.log.clear();
    ASSERT_TRUE(shell.emit("tick", "null").has_value());
    shell.run_ui();
    EXPECT_TRUE(shell.log.empty());
}

TEST(ShellCommands, AnswerThroughTheUiThreadOrRejectUnknownNames) {
    std::promise<void> answered;
    ShellParts parts{
        .setup = nullptr,
        .invoke =
            [&answered](AppHandle& app, Invocation invocation) {
                // Returning false for any other command makes the shell reject it as not found.
                if (invocation.command != "echo") return false;
                // The responder is held through a shared_ptr so the spawned task can carry it to
                // the worker.
                auto responder = std::make_shared<Responder>(std::move(invocation.responder));
                app.spawn([&answered, responder, args = std::get<Json>(invocation.arguments)] {
                    std::move(*responder).resolve(to_json_text(args));
                    answered.set_value();
                });
                return true;
            },
    };
    const AppContext context = context_granting({});
    RecordingShell shell(context, std::move(parts));

    shell.receive(R"({"kind":"invoke","command":"echo","args":{"a":1}})");
    // Waiting for the worker's signal ensures resolve has run before the log is checked as still
    // empty.
    answered.get_future().wait();
    EXPECT_TRUE(shell.log.empty());  // answered on a worker, not yet on the UI thread
    shell.run_ui();
    EXPECT_EQ(shell.log, std::vector<std::string>{R"(reply {"ok":true,"value":{"a":1}})"});

    shell.log.clear();
    shell.receive(R"({"kind":"invoke","command":"launch"})");
    shell.run_ui();
    EXPECT_EQ(shell.log, std::vector<std::string>{rejected("Command launch not found")});
}

TEST(ShellWindows, TheMainWindowIsFoundByItsLabelWhileAttached) {
    const AppContext context = context_granting({});
    RecordingShell shell(context);
    EXPECT_EQ(shell.window("main"), nullptr);
    int native = 0;
    // Any pointer serves as the native handle; native_handle returns the same address.
    shell.attach_window(&native);
    ASSERT_NE(shell.window("main"), nullptr);
    EXPECT_EQ(shell.window("main")->native_handle().value(), &native);
    EXPECT_EQ(shell.window("other"), nullptr);
    shell.detach_window();
    EXPECT_EQ(shell.window("main"), nullptr);
}

TEST(ShellWorkers, AreTwoToEightWhateverTheMachineSays) {
    // The count is clamped to 2..8, and a hardware count of 0 also gives 2.
    const std::pair<unsigned, std::size_t> cases[] = {{0, 2}, {1, 2}, {4, 4}, {8, 8}, {64, 8}};
    for (auto [hardware, workers] : cases) EXPECT_EQ(shell_worker_count(hardware), workers) << hardware;
}

}  // namespace
}  // namespace brenvale
