// The page command as the production dispatcher runs it, with the real engine behind it.
#include <gtest/gtest.h>

#include <mutex>

#include "main/commands/invoke_handler.h"
#include "main/uninstall/installed_machine.h"

namespace brenvale {
namespace {

// The responder records each reply with the number of page events seen at that moment, so the test
// can show the reply comes only after the progress has finished.
TEST(UninstallCommand, ResolvesWithNullAfterTheDoneEvent) {
    testing::InstalledMachine machine;
    machine.install();
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> replies;
    std::size_t events_before_reply = 0;
    Responder responder("installer_uninstall", [&](bool ok, std::string json) {
        // The responder takes the mutex because it may run from the handler's task rather than the
        // test thread; the checks below take the same lock.
        std::lock_guard lock(mutex);
        replies.emplace_back(ok, std::move(json));
        events_before_reply = machine.app.events().size();
    });

    const InvokeHandler handler = make_invoke_handler(machine.platform());
    ASSERT_TRUE(handler(machine.app,
                        Invocation{"installer_uninstall", Json::parse(R"({"removeModels":true,"eraseData":false})"),
                                   std::move(responder)}));
    // Waits for the handler's task, so the replies and events checked below are final.
    machine.app.join_tasks();

    std::lock_guard lock(mutex);
    EXPECT_EQ(replies, (std::vector<std::pair<bool, std::string>>{{true, "null"}}));
    // Five events seen at reply time, with Done the last event overall, means the reply followed
    // the completion event.
    EXPECT_EQ(events_before_reply, 5u);
    EXPECT_EQ(machine.app.events().back().payload, R"({"pct":100,"label":"Done"})");
    machine.expect_app_removed();
    // removeModels true takes the models folder; eraseData false keeps settings.json.
    EXPECT_FALSE(testing::is_present(machine.roaming_data() / "models"));
    EXPECT_TRUE(testing::is_present(machine.roaming_data() / "settings.json"));
}

}  // namespace
}  // namespace brenvale
