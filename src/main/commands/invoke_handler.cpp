#include "main/commands/invoke_handler.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/json.h"
#include "main/commands/arguments.h"
#include "main/commands/install_status.h"
#include "main/commands/launch_app.h"
#include "main/engines.h"

namespace brenvale {
namespace {

constexpr std::string_view INSTALL_COMMAND = "installer_install";
constexpr std::string_view UNINSTALL_COMMAND = "installer_uninstall";

struct CommandContext;
using LongCommand = Result<Json> (*)(AppHandle&, const CommandContext&, const CallArguments&);

struct WaitingCommand {
    AppHandle* app;
    LongCommand command;
    Invocation invocation;
};

// Long commands run one at a time, in the order they arrived: an install and an uninstall
// side by side would work on the same folders and registry keys. Each spawned task runs the
// oldest waiting command, so the order holds whichever worker starts first.
struct LongCommandLine {
    std::mutex one_at_a_time;
    std::mutex waiting_mutex;
    std::deque<WaitingCommand> waiting;
};

// Shared by the handler and every task it starts, so that a task may outlive the handler.
struct CommandContext {
    Platform platform;
    const InstallerModeCell& mode;
    Engines engines;
    mutable LongCommandLine long_commands;
};

// A command's outcome as the page receives it: the value, or the error's display text as a
// JSON string.
void answer(Responder responder, const Result<Json>& outcome) {
    if (outcome) {
        std::move(responder).resolve(to_json_text(*outcome));
    } else {
        std::move(responder).reject(to_json_text(Json(display_text(outcome.error()))));
    }
}

Result<Json> run_install(AppHandle& app, const CommandContext& context, const CallArguments& arguments) {
    const auto desktop_shortcut = bool_argument(arguments, INSTALL_COMMAND, "desktopShortcut");
    if (!desktop_shortcut) return fail(desktop_shortcut.error());
    auto installed = context.engines.install(app, context.platform, *desktop_shortcut);
    if (!installed) return fail(installed.error());
    return Json(std::move(*installed));
}

Result<Json> run_uninstall(AppHandle& app, const CommandContext& context, const CallArguments& arguments) {
    const auto remove_models = bool_argument(arguments, UNINSTALL_COMMAND, "removeModels");
    if (!remove_models) return fail(remove_models.error());
    const auto erase_data = bool_argument(arguments, UNINSTALL_COMMAND, "eraseData");
    if (!erase_data) return fail(erase_data.error());
    auto removed = context.engines.uninstall(app, context.platform, *remove_models, *erase_data);
    if (!removed) return fail(removed.error());
    return Json(nullptr);
}

// Runs on a worker: waits while another long command runs, then runs the oldest waiting one,
// which answers its call when it ends.
void run_oldest_long_command(const CommandContext& context) {
    LongCommandLine& line = context.long_commands;
    std::lock_guard one_at_a_time(line.one_at_a_time);
    WaitingCommand oldest = [&line] {
        std::lock_guard lock(line.waiting_mutex);
        WaitingCommand front = std::move(line.waiting.front());
        line.waiting.pop_front();
        return front;
    }();
    answer(std::move(oldest.invocation.responder), oldest.command(*oldest.app, context, oldest.invocation.arguments));
}

// The line owns the call from here on; one task is spawned for each call that joins it.
void start_task(AppHandle& app, const std::shared_ptr<const CommandContext>& context, LongCommand command,
                Invocation invocation) {
    {
        std::lock_guard lock(context->long_commands.waiting_mutex);
        context->long_commands.waiting.push_back(WaitingCommand{&app, command, std::move(invocation)});
    }
    app.spawn([context] { run_oldest_long_command(*context); });
}

bool dispatch(AppHandle& app, const std::shared_ptr<const CommandContext>& context, Invocation invocation) {
    const std::string_view name = invocation.command;
    if (name == "install_status") {
        const auto status = install_status(context->platform, context->mode);
        std::move(invocation.responder).resolve(install_status_json(status));
        return true;
    }
    if (name == "installer_mode") {
        std::move(invocation.responder).resolve(to_json_text(Json(std::string(context->mode.get()))));
        return true;
    }
    if (name == "launch_app") {
        const auto launched = launch_app(context->platform);
        answer(std::move(invocation.responder), launched ? Result<Json>(Json(nullptr)) : fail(launched.error()));
        return true;
    }
    if (name == INSTALL_COMMAND) {
        start_task(app, context, run_install, std::move(invocation));
        return true;
    }
    if (name == UNINSTALL_COMMAND) {
        start_task(app, context, run_uninstall, std::move(invocation));
        return true;
    }
    return false;  // the invocation is dropped unanswered: the shell's "not found" rejection
}

}  // namespace

InvokeHandler make_invoke_handler(const Platform& platform, const InstallerModeCell& mode, Engines engines) {
    auto context = std::make_shared<const CommandContext>(platform, mode, std::move(engines));
    return [context](AppHandle& app, Invocation invocation) { return dispatch(app, context, std::move(invocation)); };
}

InvokeHandler make_invoke_handler(const Platform& platform) {
    return make_invoke_handler(platform, INSTALLER_MODE, Engines{install_for_page, uninstall_for_page});
}

}  // namespace brenvale
